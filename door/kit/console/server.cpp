#include "door/kit/console/server.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "door/kit/os/directory_access.h"

namespace plebix::kit::console {

namespace {

// Keys are read from the monitor again only once this much room is free, so
// that a monitor that types faster than the door reads costs few reads.
constexpr std::size_t k_key_room_to_read = 512;
constexpr int k_backlog = 4;
constexpr int k_max_accepts = 8;
// How long the socket is not listened to after an accept failed for want of
// descriptors or memory.
constexpr std::chrono::seconds k_listen_pause{1};

std::string where(const std::string& name) {
  std::error_code ec;
  const auto dir = std::filesystem::current_path(ec);
  return name + " in " + (ec ? std::string(".") : dir.string());
}

std::string system_error(int error) { return std::strerror(error); }

bool fill_address(const std::string& name, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (name.empty() || name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.data(), name.size());
  return true;
}

// Binds with a umask that leaves the socket to its owner alone from the moment
// it exists (the process has one thread, so the umask cannot leak to another).
int bind_private(int fd, const sockaddr_un& address) {
  const mode_t old = ::umask(0177);
  const int result = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::umask(old);
  errno = error;
  return result;
}

// Whether a door listens on the socket: a connection is taken (or would be, but
// for a full backlog). ECONNREFUSED says nobody listens.
enum class Probe { Live, Dead, Unknown };
Probe probe(const sockaddr_un& address, int& error) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return Probe::Unknown;
  }
  const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  error = result == 0 ? 0 : errno;
  ::close(fd);
  if (result == 0 || error == EAGAIN || error == EINPROGRESS) return Probe::Live;
  if (error == ECONNREFUSED) return Probe::Dead;
  return Probe::Unknown;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::unique_ptr<ConsoleServer> ConsoleServer::listen(const std::string& name, int node,
                                                     const LocalScreen* screen, std::string& why) {
  sockaddr_un address{};
  if (!fill_address(name, address)) {
    why = "the socket name " + name + " does not fit a socket address";
    return nullptr;
  }
  std::unique_ptr<ConsoleServer> server(new ConsoleServer());
  server->m_name = name;
  server->m_node = node;
  server->m_screen = screen;
  server->m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (server->m_listen < 0) {
    why = "no socket for " + where(name) + ": " + system_error(errno);
    return nullptr;
  }
  int result = bind_private(server->m_listen, address);
  if (result != 0 && errno == EADDRINUSE) {
    struct stat st {};
    const bool there = ::lstat(name.c_str(), &st) == 0;
    if (there && !S_ISSOCK(st.st_mode)) {
      why = where(name) + " exists and is no socket; it is left alone";
      return nullptr;
    }
    // Another user's socket is neither knocked on nor replaced, live or not: in a
    // directory that others may write, it may have been put there to catch the
    // sysop's monitor, and it is the sysop who must look at it.
    if (there && st.st_uid != ::geteuid()) {
      why = where(name) + " is a socket of another user, " + describe_user(st.st_uid) + "; it is left alone";
      return nullptr;
    }
    int error = 0;
    switch (probe(address, error)) {
      case Probe::Live:
        why = "another running door listens on " + where(name);
        return nullptr;
      case Probe::Unknown:
        why = "cannot tell whether " + where(name) + " is in use: " + system_error(error);
        return nullptr;
      case Probe::Dead:
        // Left by a session that ended without removing it.
        if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
          why = "cannot replace the stale " + where(name) + ": " + system_error(errno);
          return nullptr;
        }
        result = bind_private(server->m_listen, address);
        break;
    }
  }
  if (result != 0) {
    why = "cannot create " + where(name) + ": " + system_error(errno);
    return nullptr;
  }
  // From here on the socket is ours: the destructor removes it.
  server->m_owner = ::getpid();
  server->m_dir = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (server->m_dir < 0 || ::fstatat(server->m_dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    why = "cannot find the new " + where(name) + ": " + system_error(errno);
    ::unlink(name.c_str());
    server->m_owner = 0;
    return nullptr;
  }
  if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
    // Another user renamed something over the new socket at once: not ours to
    // remove, and no monitor could reach this door through it.
    why = where(name) + " was replaced by another user's file as it was made; it is left alone";
    server->m_owner = 0;
    return nullptr;
  }
  server->m_dev = st.st_dev;
  server->m_ino = st.st_ino;
  // The umask made it 0600 already; this covers a file system that went its own
  // way. A name that is a link now is not followed; where the mode cannot be
  // set so, the umask's stands.
  if (::fchmodat(server->m_dir, name.c_str(), 0600, AT_SYMLINK_NOFOLLOW) != 0) {
    // nothing to undo
  }
  if (::listen(server->m_listen, k_backlog) != 0) {
    why = "cannot listen on " + where(name) + ": " + system_error(errno);
    return nullptr;
  }
  server->m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = server->m_listen;
  if (server->m_epoll < 0 || ::epoll_ctl(server->m_epoll, EPOLL_CTL_ADD, server->m_listen, &event) != 0) {
    why = "cannot watch " + where(name) + ": " + system_error(errno);
    return nullptr;
  }
  return server;
}

ConsoleServer::~ConsoleServer() { close(); }

void ConsoleServer::close(std::string_view why, int exit_code) {
  if (m_client && m_client->greeted) {
    publish();  // the last screen, before the goodbye
    // Best effort: a monitor that stopped reading gets no goodbye, only the end
    // of the connection.
    queue_control(Bye{ByeReason::SessionEnded, exit_code, std::string(why)});
    flush();
  }
  drop_client();
  close_fd(m_listen);
  close_fd(m_epoll);
  if (m_dir >= 0 && m_owner == ::getpid()) {
    // Only the socket this server made: a later door's socket of the same name
    // stays.
    struct stat st {};
    if (::fstatat(m_dir, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == m_dev &&
        st.st_ino == m_ino) {
      (void)::unlinkat(m_dir, m_name.c_str(), 0);
    }
  }
  m_owner = 0;
  close_fd(m_dir);
}

void ConsoleServer::service() {
  if (m_epoll < 0) return;
  if (m_listen_paused && std::chrono::steady_clock::now() - *m_listen_paused >= k_listen_pause) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_listen;
    (void)::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen, &event);
    m_listen_paused.reset();
  }
  std::array<epoll_event, 4> events{};
  const int n = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), 0);
  bool knock = false;
  bool readable = false;
  bool hung_up = false;
  for (int i = 0; i < n; ++i) {
    const auto& e = events[static_cast<std::size_t>(i)];
    if (e.data.fd == m_listen) {
      knock = true;
    } else if (m_client && e.data.fd == m_client->fd) {
      readable = readable || (e.events & EPOLLIN) != 0;
      hung_up = hung_up || (e.events & (EPOLLHUP | EPOLLERR)) != 0;
    }
  }
  if (readable || hung_up) read_client();
  // A monitor that has gone away, whatever of it is left unread.
  if (hung_up && m_client) drop_client();
  if (knock) accept_all();
  // A monitor that has just greeted is shown the screen at once, even while the
  // door pauses for long; what changes later goes with the door's next refresh.
  if (attached() && !m_client->sent) publish();
  flush();
  watch_client();
}

void ConsoleServer::accept_all() {
  for (int i = 0; i < k_max_accepts; ++i) {
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        // Out of descriptors or memory: the knock stays in the backlog, and the
        // socket would wake every poll. It is left alone for a while.
        (void)::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_listen, nullptr);
        m_listen_paused = std::chrono::steady_clock::now();
      }
      return;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        (peer.uid != ::geteuid() && peer.uid != 0)) {
      refuse(fd, ByeReason::Refused, "This monitor runs as another user than the door of node " +
                                         std::to_string(m_node) + ".");
      continue;
    }
    // The connection before this one may have greeted meanwhile (two monitors
    // started at once): then it watches, and this one is refused.
    if (m_client && !m_client->greeted) read_client();
    if (attached()) {
      refuse(fd, ByeReason::Busy, busy_text(m_client->pid));
      continue;
    }
    // A connection that has not greeted gives way to the new one (it may never
    // greet), and is told who watches instead, as a monitor refused is told.
    if (m_client) say_goodbye(ByeReason::Busy, busy_text(peer.pid));
    m_client = std::make_unique<Client>();
    m_client->fd = fd;
    m_client->pid = peer.pid;
    queue_control(Hello{k_version, m_node, m_screen == nullptr});
    watch_client();
  }
}

std::string ConsoleServer::busy_text(pid_t watcher) const {
  return "Node " + std::to_string(m_node) + " is already watched by another monitor (process " +
         std::to_string(watcher) + ").";
}

void ConsoleServer::refuse(int fd, ByeReason reason, const std::string& text) {
  const std::string bye = encode(Hello{k_version, m_node, m_screen == nullptr}) + encode(Bye{reason, -1, text});
  (void)!::send(fd, bye.data(), bye.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

void ConsoleServer::read_client() {
  std::array<std::uint8_t, 4096> buffer{};
  while (m_client) {
    const std::size_t held = m_keys.size() + m_client->decoder.buffered();
    const std::size_t room = held < k_max_keys_held ? k_max_keys_held - held : 0;
    if (room == 0) return;
    const ssize_t n = ::recv(m_client->fd, buffer.data(), std::min(room, buffer.size()), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      drop_client();  // the monitor detached (or its connection broke)
      return;
    }
    std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(n));
    while (!bytes.empty() && m_client) {
      bytes = bytes.subspan(m_client->decoder.feed(bytes));
      if (m_client->decoder.failed()) {
        say_goodbye(ByeReason::Refused, "The door of node " + std::to_string(m_node) +
                                            " could not read this monitor: " + m_client->decoder.error() + ".");
        return;
      }
      if (auto message = m_client->decoder.take()) handle(*message);
    }
    if (static_cast<std::size_t>(n) < std::min(room, buffer.size())) return;  // drained
  }
}

void ConsoleServer::handle(const Message& message) {
  Client& client = *m_client;
  if (const auto* hello = std::get_if<Hello>(&message)) {
    if (client.greeted) {
      drop_client();
    } else if (hello->version != k_version) {
      say_goodbye(ByeReason::Refused, "The door of node " + std::to_string(m_node) + " speaks version " +
                                          std::to_string(k_version) + " of the console protocol, this monitor version " +
                                          std::to_string(hello->version) + ".");
    } else {
      client.greeted = true;
    }
    return;
  }
  if (!client.greeted) {
    drop_client();  // keys before the greeting: not a monitor
    return;
  }
  if (const auto* keys = std::get_if<Keys>(&message)) {
    m_keys.insert(m_keys.end(), keys->bytes.begin(), keys->bytes.end());
  } else if (std::holds_alternative<ShellDone>(message)) {
    m_shell = false;
  }
}

void ConsoleServer::say_goodbye(ByeReason reason, const std::string& text) {
  queue_control(Bye{reason, -1, text});
  flush();
  drop_client();
}

bool ConsoleServer::queue_control(const Message& message) {
  if (!m_client) return false;
  const std::string bytes = encode(message);
  if (m_client->out.size() + bytes.size() > k_max_outgoing + k_control_room) return false;
  m_client->out += bytes;
  return true;
}

void ConsoleServer::publish() {
  if (!attached() || m_shell) return;
  Client& client = *m_client;
  auto fits = [&client](const std::string& bytes) {
    return client.out.size() + bytes.size() <= k_max_outgoing;
  };
  // A picture that does not fit now is not kept: the next one covers it.
  if (!client.sent) {
    const ScreenFrame frame = m_screen != nullptr ? ScreenFrame::of(*m_screen) : ScreenFrame{};
    const std::string picture = encode(Picture{frame});
    if (fits(picture)) {
      client.out += picture;
      client.sent = frame;
      client.sent_generation = m_screen != nullptr ? m_screen->generation() : 0;
    }
  } else if (m_screen != nullptr && m_screen->generation() != client.sent_generation) {
    const ScreenFrame frame = ScreenFrame::of(*m_screen);
    const std::string update = encode_update(*client.sent, frame);
    if (fits(update)) {
      client.out += update;
      client.sent = frame;
      client.sent_generation = m_screen->generation();
    }
  }
  if (!client.status_sent || *client.status_sent != m_status) {
    const std::string status = encode(Status{m_status});
    if (fits(status)) {
      client.out += status;
      client.status_sent = m_status;
    }
  }
}

void ConsoleServer::flush() {
  while (m_client && m_client->fd >= 0 && !m_client->out.empty()) {
    std::string& out = m_client->out;
    const ssize_t n = ::send(m_client->fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      drop_client();
      return;
    }
  }
}

void ConsoleServer::watch_client() {
  if (!m_client || m_client->fd < 0 || m_epoll < 0) return;
  Client& client = *m_client;
  const std::size_t held = m_keys.size() + client.decoder.buffered();
  std::uint32_t events = 0;
  if (held + k_key_room_to_read <= k_max_keys_held) events |= EPOLLIN;
  if (!client.out.empty()) events |= EPOLLOUT;
  if (client.registered && events == client.events) return;
  epoll_event event{};
  event.events = events;
  event.data.fd = client.fd;
  if (::epoll_ctl(m_epoll, client.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, client.fd, &event) == 0) {
    client.registered = true;
    client.events = events;
  }
}

void ConsoleServer::drop_client() {
  if (!m_client) return;
  if (m_client->fd >= 0) {
    if (m_epoll >= 0) (void)::epoll_ctl(m_epoll, EPOLL_CTL_DEL, m_client->fd, nullptr);
    ::close(m_client->fd);
  }
  m_client.reset();
  m_shell = false;
}

void ConsoleServer::refresh() {
  if (!attached() || m_shell) return;
  publish();
  flush();
  watch_client();
}

void ConsoleServer::show_status(std::span<const StatusRow> rows) { m_status = status_rows_of(rows); }

void ConsoleServer::bell() {
  if (!attached() || m_shell) return;
  const std::string bytes = encode(Bell{});
  if (m_client->out.size() + bytes.size() > k_max_outgoing) return;
  m_client->out += bytes;
  flush();
  watch_client();
}

std::optional<std::uint8_t> ConsoleServer::take_key() {
  if (m_keys.empty()) return std::nullopt;
  const std::uint8_t key = m_keys.front();
  m_keys.pop_front();
  watch_client();
  return key;
}

bool ConsoleServer::start_shell() {
  if (!attached()) return false;
  if (!queue_control(ShellStart{})) return false;
  m_shell = true;
  flush();
  watch_client();
  return attached();
}

}  // namespace plebix::kit::console
