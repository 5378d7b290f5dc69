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
// Connections that have not greeted yet, at most; the oldest gives way to a new one.
constexpr std::size_t k_max_greeting = 4;
// Bytes read from one connection in one service: a connection that sends without
// pause cannot keep the door from its other work.
constexpr std::size_t k_max_read_per_service = 16 * 1024;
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
  for (auto& client : m_clients) {
    if (client->gone) continue;
    if (watching(*client)) publish(*client);  // the last screen, before the goodbye
    // Best effort: a monitor that stopped reading gets no goodbye, only the end
    // of the connection.
    queue_control(*client, Bye{ByeReason::SessionEnded, exit_code, std::string(why)});
    flush(*client);
  }
  for (auto& client : m_clients) drop(*client);
  sweep();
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

ConsoleServer::Client* ConsoleServer::find(int fd) {
  for (auto& client : m_clients) {
    if (client->fd == fd && !client->gone) return client.get();
  }
  return nullptr;
}

std::size_t ConsoleServer::count(Kind kind) const {
  return static_cast<std::size_t>(std::count_if(m_clients.begin(), m_clients.end(), [kind](const auto& c) {
    return !c->gone && c->kind == kind;
  }));
}

std::size_t ConsoleServer::viewers() const { return count(Kind::Viewer); }
bool ConsoleServer::listed() const { return count(Kind::List) > 0; }

void ConsoleServer::service() {
  if (m_epoll < 0) return;
  if (m_listen_paused && std::chrono::steady_clock::now() - *m_listen_paused >= k_listen_pause) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_listen;
    (void)::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen, &event);
    m_listen_paused.reset();
  }
  std::array<epoll_event, 16> events{};
  const int n = ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), 0);
  bool knock = false;
  for (int i = 0; i < n; ++i) {
    const auto& e = events[static_cast<std::size_t>(i)];
    if (e.data.fd == m_listen) {
      knock = true;
      continue;
    }
    Client* client = find(e.data.fd);
    if (client == nullptr) continue;
    if ((e.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) read_client(*client);
    // A connection that has gone away, whatever of it is left unread.
    if ((e.events & (EPOLLHUP | EPOLLERR)) != 0) drop(*client);
  }
  sweep();
  if (knock) accept_all();
  // A monitor that has just greeted is shown the screen at once, even while the
  // door pauses for long; what changes later goes with the door's next refresh.
  for (auto& client : m_clients) {
    if (watching(*client) && !client->sent) publish(*client);
  }
  for (auto& client : m_clients) {
    flush(*client);
    watch_client(*client);
  }
  sweep();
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
    // The connections before this one may have greeted meanwhile (two monitors
    // started at once): their greetings count first.
    for (auto& client : m_clients) {
      if (!client->gone && client->kind == Kind::Greeting) read_client(*client);
    }
    // The oldest connection that has not greeted gives way to the new one (it
    // may never greet), and is told who watches instead, as a monitor refused is.
    if (count(Kind::Greeting) >= k_max_greeting) {
      for (auto& client : m_clients) {
        if (!client->gone && client->kind == Kind::Greeting) {
          say_goodbye(*client, ByeReason::Busy, busy_text(peer.pid));
          break;
        }
      }
    }
    sweep();
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->pid = peer.pid;
    queue_control(*client, Hello{k_version, m_node, m_screen == nullptr});
    m_clients.push_back(std::move(client));
    flush(*m_clients.back());
    watch_client(*m_clients.back());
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

void ConsoleServer::read_client(Client& client) {
  std::array<std::uint8_t, 4096> buffer{};
  std::size_t read = 0;
  while (!client.gone && read < k_max_read_per_service) {
    // Only the keyed monitor's keys are kept; they wait in its socket when the
    // door has enough of them.
    const std::size_t held = (client.kind == Kind::Keyed ? m_keys.size() : 0) + client.decoder.buffered();
    const std::size_t room = held < k_max_keys_held ? k_max_keys_held - held : 0;
    if (room == 0) return;
    const std::size_t want = std::min(room, buffer.size());
    const ssize_t n = ::recv(client.fd, buffer.data(), want, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      drop(client);  // the monitor detached (or its connection broke)
      return;
    }
    read += static_cast<std::size_t>(n);
    std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(n));
    while (!bytes.empty() && !client.gone) {
      bytes = bytes.subspan(client.decoder.feed(bytes));
      if (client.decoder.failed()) {
        say_goodbye(client, ByeReason::Refused, "The door of node " + std::to_string(m_node) +
                                                    " could not read this monitor: " + client.decoder.error() + ".");
        return;
      }
      if (auto message = client.decoder.take()) handle(client, *message);
    }
    if (static_cast<std::size_t>(n) < want) return;  // drained
  }
}

void ConsoleServer::handle(Client& client, const Message& message) {
  if (const auto* hello = std::get_if<Hello>(&message)) {
    if (client.kind != Kind::Greeting) {
      drop(client);
    } else if (hello->version != k_version) {
      say_goodbye(client, ByeReason::Refused,
                  "The door of node " + std::to_string(m_node) + " speaks version " + std::to_string(k_version) +
                      " of the console protocol, this monitor version " + std::to_string(hello->version) + ".");
    } else if (hello->role == Role::Keys) {
      if (m_keyed != nullptr) {
        say_goodbye(client, ByeReason::Busy, busy_text(m_keyed->pid));
        return;
      }
      client.kind = Kind::Keyed;
      m_keyed = &client;
      // Connections older than this one that have not greeted yet would have
      // been refused as monitors now: they are told who watches, as before.
      for (auto& other : m_clients) {
        if (other.get() == &client) break;
        if (!other->gone && other->kind == Kind::Greeting) {
          say_goodbye(*other, ByeReason::Busy, busy_text(client.pid));
        }
      }
      publish_summary();
    } else if (hello->role == Role::ViewOnly) {
      if (count(Kind::Viewer) >= k_max_viewers) {
        say_goodbye(client, ByeReason::Busy,
                    "Node " + std::to_string(m_node) + " is watched by " + std::to_string(k_max_viewers) +
                        " view-only monitors already, as many as it takes.");
        return;
      }
      client.kind = Kind::Viewer;
      publish_summary();
    } else {
      if (count(Kind::List) >= k_max_lists) {
        say_goodbye(client, ByeReason::Busy,
                    "Node " + std::to_string(m_node) + " is followed by " + std::to_string(k_max_lists) +
                        " lists already, as many as it takes.");
        return;
      }
      client.kind = Kind::List;
      publish_summary();
    }
    return;
  }
  if (client.kind == Kind::Greeting) {
    drop(client);  // keys before the greeting: not a monitor
    return;
  }
  // Only the monitor with keys is heard: a view-only monitor's keys, and a
  // list's, are dropped here, whatever plbmon does with them.
  if (client.kind != Kind::Keyed) return;
  if (const auto* keys = std::get_if<Keys>(&message)) {
    m_keys.insert(m_keys.end(), keys->bytes.begin(), keys->bytes.end());
  } else if (std::holds_alternative<ShellDone>(message)) {
    m_shell = false;
  }
}

void ConsoleServer::say_goodbye(Client& client, ByeReason reason, const std::string& text) {
  queue_control(client, Bye{reason, -1, text});
  flush(client);
  drop(client);
}

bool ConsoleServer::queue_control(Client& client, const Message& message) {
  if (client.gone) return false;
  const std::string bytes = encode(message);
  if (client.out.size() + bytes.size() > k_max_outgoing + k_control_room) return false;
  client.out += bytes;
  return true;
}

void ConsoleServer::publish(Client& client) {
  if (client.gone || !watching(client) || (client.kind == Kind::Keyed && m_shell)) return;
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

Summary ConsoleServer::summary_now() const {
  Summary s = *m_summary;
  s.node = m_node;
  s.silent = m_screen == nullptr;
  s.watched = m_keyed != nullptr;
  s.viewers = static_cast<int>(count(Kind::Viewer));
  return s;
}

void ConsoleServer::publish_summary() {
  if (!m_summary) return;
  const Summary now = summary_now();
  for (auto& client : m_clients) {
    if (client->gone || client->kind != Kind::List || client->summary_sent == now) continue;
    const std::string bytes = encode(now);
    // A list that does not read keeps what it has; the next change tries again.
    if (client->out.size() + bytes.size() > k_max_outgoing) continue;
    client->out += bytes;
    client->summary_sent = now;
    flush(*client);
    watch_client(*client);
  }
}

void ConsoleServer::show_summary(const Summary& summary) {
  m_summary = summary;
  publish_summary();
  sweep();
}

void ConsoleServer::flush(Client& client) {
  while (!client.gone && client.fd >= 0 && !client.out.empty()) {
    std::string& out = client.out;
    const ssize_t n = ::send(client.fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      drop(client);
      return;
    }
  }
}

void ConsoleServer::watch_client(Client& client) {
  if (client.gone || client.fd < 0 || m_epoll < 0) return;
  const std::size_t held = (client.kind == Kind::Keyed ? m_keys.size() : 0) + client.decoder.buffered();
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

void ConsoleServer::drop(Client& client) {
  if (client.gone) return;
  if (client.fd >= 0) {
    if (m_epoll >= 0 && client.registered) (void)::epoll_ctl(m_epoll, EPOLL_CTL_DEL, client.fd, nullptr);
    ::close(client.fd);
  }
  client.fd = -1;
  client.gone = true;
  if (m_keyed == &client) {
    m_keyed = nullptr;
    m_shell = false;
  }
  // The lists learn that a monitor has gone.
  if (client.kind == Kind::Keyed || client.kind == Kind::Viewer) publish_summary();
}

void ConsoleServer::sweep() {
  std::erase_if(m_clients, [](const auto& client) { return client->gone; });
}

void ConsoleServer::refresh() {
  bool any = false;
  for (auto& client : m_clients) {
    if (client->gone || !watching(*client)) continue;
    publish(*client);
    flush(*client);
    watch_client(*client);
    any = true;
  }
  if (any) sweep();
}

void ConsoleServer::show_status(std::span<const StatusRow> rows) { m_status = status_rows_of(rows); }

void ConsoleServer::bell() {
  const std::string bytes = encode(Bell{});
  for (auto& client : m_clients) {
    if (client->gone || !watching(*client) || (client->kind == Kind::Keyed && m_shell)) continue;
    if (client->out.size() + bytes.size() > k_max_outgoing) continue;
    client->out += bytes;
    flush(*client);
    watch_client(*client);
  }
  sweep();
}

std::optional<std::uint8_t> ConsoleServer::take_key() {
  if (m_keys.empty()) return std::nullopt;
  const std::uint8_t key = m_keys.front();
  m_keys.pop_front();
  if (m_keyed != nullptr) watch_client(*m_keyed);
  return key;
}

bool ConsoleServer::start_shell() {
  if (m_keyed == nullptr) return false;
  Client& keyed = *m_keyed;
  if (!queue_control(keyed, ShellStart{})) return false;
  m_shell = true;
  flush(keyed);
  watch_client(keyed);
  const bool still = attached();
  sweep();
  return still;
}

}  // namespace plebix::kit::console
