// plbmon -l: the list of every live session of the door directory, kept current
// from the doors' summaries, and the session chosen watched from it.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "door/kit/console/client.h"
#include "door/kit/console/protocol.h"
#include "door/kit/console/terminal.h"
#include "door/text/key_decoder.h"
#include "monitor/monitor.h"
#include "monitor/node_list.h"
#include "monitor/sysop_terminal.h"
#include "monitor/watched_session.h"

namespace plebix::monitor {

namespace {

namespace console = kit::console;
using Clock = std::chrono::steady_clock;

// The directory is looked at again this often even when it tells nothing; less
// often when the kernel tells of its changes (inotify). A socket just made,
// which its door does not listen on yet, is tried again soon.
constexpr std::chrono::seconds k_scan_interval{2};
constexpr std::chrono::seconds k_told_scan_interval{15};
constexpr std::chrono::milliseconds k_soon{200};
// A socket nobody listens on that was made this long ago or less is tried
// again for as long (a door listens a moment after it makes its socket); any
// other is left alone until another file takes its name.
constexpr std::chrono::seconds k_stale_patience{3};
// How long the rest of a key's escape sequence may take (a lone Esc leaves).
constexpr std::chrono::milliseconds k_escape_patience{80};

// The node of a console socket's name ("plebix-node12.sock"), or 0.
int node_of(std::string_view name) {
  constexpr std::string_view prefix = "plebix-node";
  constexpr std::string_view suffix = ".sock";
  if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
      name.substr(name.size() - suffix.size()) != suffix) {
    return 0;
  }
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.size() > 5 || digits[0] == '0') return 0;
  int node = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    node = node * 10 + (c - '0');
  }
  return node <= 65535 ? node : 0;
}

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  auto operator<=>(const FileId&) const = default;
};

// One node's socket as the list knows it.
struct Watch {
  ListedNode entry;
  FileId file;
  int fd = -1;
  console::Decoder decoder{console::From::Door};
  bool greeted = false;
  bool seen = false;  // still in the directory at the last look
  ~Watch() {
    if (fd >= 0) ::close(fd);
  }
};

class Lister {
 public:
  explicit Lister(const Options& options) : m_options(options) {
    std::error_code error;
    const std::filesystem::path shown = std::filesystem::absolute(options.dir, error).lexically_normal();
    m_list.dir = (error ? options.dir : shown).string();
    if (m_list.dir.size() > 1 && m_list.dir.back() == '/') m_list.dir.pop_back();
  }

  int run();

 private:
  void scan();
  void look_at(int node, const struct stat& st);
  void read(Watch& w);
  void take(Watch& w, const console::Message& message);
  void forget(int node) { m_watches.erase(node); }
  void close_all() { m_watches.clear(); }
  void rebuild();
  void paint(bool afresh);
  // A key of the sysop's; false when it leaves the list.
  bool key(const text::Key& key);
  void attach(bool view_only);

  Options m_options;
  NodeList m_list;
  std::map<int, std::unique_ptr<Watch>> m_watches;
  std::map<FileId, Clock::time_point> m_refused;  // sockets nobody listened on, since
  int m_inotify = -1;
  bool m_rescan = true;
  bool m_soon = false;  // a socket is to be tried again soon
  Clock::time_point m_next_scan{};
  std::optional<std::vector<kit::StatusRow>> m_shown;
  kit::Pen m_pen;
  kit::PaintStyle m_style;
  int m_rows = 0;
  bool m_bell = false;
};

void Lister::scan() {
  m_rescan = false;
  m_soon = false;
  m_next_scan = Clock::now() + (m_inotify >= 0 ? k_told_scan_interval : k_scan_interval);
  DIR* dir = ::opendir(m_options.dir.c_str());
  if (dir == nullptr) {
    m_list.trouble = "cannot read " + m_options.dir.string() + ": " + std::strerror(errno);
    return;
  }
  m_list.trouble.clear();
  m_list.stale = 0;
  for (auto& [node, w] : m_watches) w->seen = false;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const int node = node_of(e->d_name);
    if (node == 0) continue;
    struct stat st {};
    if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode)) continue;
    look_at(node, st);
  }
  ::closedir(dir);
  if (m_soon) m_next_scan = std::min(m_next_scan, Clock::now() + k_soon);
  // A socket gone from the directory: a session that ended, or a note no
  // longer true. A connection still open ends by itself, with the door's word.
  std::erase_if(m_watches, [](const auto& item) { return !item.second->seen && item.second->fd < 0; });
  std::erase_if(m_refused, [](const auto& item) { return Clock::now() - item.second > std::chrono::hours(24); });
}

void Lister::look_at(int node, const struct stat& st) {
  const FileId file{st.st_dev, st.st_ino};
  auto found = m_watches.find(node);
  if (found != m_watches.end()) {
    Watch& w = *found->second;
    if (w.file == file && (w.fd >= 0 || w.entry.state == ListedNode::State::Note)) {
      w.seen = true;
      return;
    }
    m_watches.erase(found);  // another socket has the name now
  }
  // Only a socket of this user's (or root's) is knocked on: one of another
  // user's gets nothing, not even a connection.
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    auto w = std::make_unique<Watch>();
    w->entry = {node, ListedNode::State::Note, {},
                console::socket_name(node) + " is another user's, " + console::user_text(st.st_uid) +
                    ": not asked"};
    w->file = file;
    w->seen = true;
    m_watches[node] = std::move(w);
    return;
  }
  if (auto refused = m_refused.find(file); refused != m_refused.end()) {
    if (Clock::now() - refused->second > k_stale_patience) {
      ++m_list.stale;
      return;
    }
  }
  console::Connection c = console::connect_console(m_options.dir, node, false);
  if (c.fd < 0) {
    if (c.failure == console::Connection::Failure::Stale) {
      // Only a socket made a moment ago may yet be listened on; an older one
      // is left alone from now on.
      const bool young = std::time(nullptr) - st.st_ctim.tv_sec <= k_stale_patience.count();
      m_refused.emplace(file, young ? Clock::now() : Clock::now() - 2 * k_stale_patience);
      ++m_list.stale;
      m_soon = m_soon || young;
    } else if (c.failure == console::Connection::Failure::OtherUser ||
               c.failure == console::Connection::Failure::Other) {
      auto w = std::make_unique<Watch>();
      w->entry = {node, ListedNode::State::Note, {}, c.error};
      w->file = file;
      w->seen = true;
      m_watches[node] = std::move(w);
    }
    // Busy, or gone meanwhile: the next look tries again.
    m_soon = m_soon || c.failure == console::Connection::Failure::Busy;
    return;
  }
  m_refused.erase(file);
  auto w = std::make_unique<Watch>();
  w->entry.node = node;
  w->file = file;
  w->fd = c.fd;
  w->seen = true;
  const std::string hello = console::encode(console::Hello{console::k_version, 0, false, console::Role::List});
  (void)::send(w->fd, hello.data(), hello.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  m_watches[node] = std::move(w);
}

void Lister::read(Watch& w) {
  std::array<std::uint8_t, 4096> buffer;
  while (w.fd >= 0) {
    const ssize_t n = ::recv(w.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      // The session has ended (or its door went away without a word).
      ::close(w.fd);
      w.fd = -1;
      if (w.entry.state != ListedNode::State::Note) w.seen = false;
      return;
    }
    std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(n));
    while (!bytes.empty() && w.fd >= 0) {
      bytes = bytes.subspan(w.decoder.feed(bytes));
      if (w.decoder.failed()) {
        w.entry = {w.entry.node, ListedNode::State::Note, {},
                   "its door sent what this plbmon cannot read (" + w.decoder.error() + ")"};
        ::close(w.fd);
        w.fd = -1;
        return;
      }
      if (auto message = w.decoder.take()) take(w, *message);
    }
  }
}

void Lister::take(Watch& w, const console::Message& message) {
  auto note = [&w](std::string text) {
    w.entry = {w.entry.node, ListedNode::State::Note, {}, std::move(text)};
    ::close(w.fd);
    w.fd = -1;
  };
  if (const auto* hello = std::get_if<console::Hello>(&message)) {
    if (hello->version != console::k_version) {
      note("its door speaks version " + std::to_string(hello->version) +
           " of the console protocol, this plbmon version " + std::to_string(console::k_version));
      return;
    }
    w.greeted = true;
    return;
  }
  if (!w.greeted) {
    note("its door did not greet");
    return;
  }
  if (const auto* summary = std::get_if<console::Summary>(&message)) {
    const bool was_live = w.entry.state == ListedNode::State::Live;
    const console::Summary before = w.entry.summary;
    // A page that arrives while the list watches rings.
    if (was_live && summary->wants_chat && (!before.wants_chat || summary->pages > before.pages)) m_bell = true;
    w.entry.state = ListedNode::State::Live;
    w.entry.summary = *summary;
  } else if (const auto* bye = std::get_if<console::Bye>(&message)) {
    if (bye->reason == console::ByeReason::SessionEnded) {
      ::close(w.fd);
      w.fd = -1;
      w.seen = false;
    } else {
      note(bye->text);
    }
  }
  // Pictures and the rest are no list's business: a door sends a list none.
}

// The list's entries from what is known of each node.
void Lister::rebuild() {
  std::erase_if(m_watches, [](const auto& item) { return !item.second->seen && item.second->fd < 0; });
  m_list.nodes.clear();
  for (const auto& [node, w] : m_watches) m_list.nodes.push_back(w->entry);
  m_list.keep_selection();
}

void Lister::paint(bool afresh) {
  if (afresh) m_shown.reset();
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  const std::vector<kit::StatusRow> rows = list_screen(m_list, now, m_rows > 0 ? m_rows : 25);
  if (m_shown && *m_shown == rows) return;
  auto stack = [](const std::vector<kit::StatusRow>& of, std::vector<const kit::ScreenCells::Row*>& pointers) {
    pointers.clear();
    for (const auto& row : of) pointers.push_back(&row);
    return kit::RowStack{pointers, 0, 0, false, false};
  };
  std::vector<const kit::ScreenCells::Row*> after_rows;
  std::vector<const kit::ScreenCells::Row*> before_rows;
  const kit::RowStack after = stack(rows, after_rows);
  std::optional<kit::RowStack> before;
  if (m_shown) before = stack(*m_shown, before_rows);
  sysop_terminal().write(kit::paint_rows(before ? &*before : nullptr, after, m_style, m_pen));
  m_shown = rows;
}

bool Lister::key(const text::Key& k) {
  using text::KeyName;
  if (k.name == KeyName::Up) {
    m_list.move(-1);
  } else if (k.name == KeyName::Down) {
    m_list.move(1);
  } else if (k.name == KeyName::PageUp) {
    m_list.move(-std::max(1, m_rows - 4));
  } else if (k.name == KeyName::PageDown) {
    m_list.move(std::max(1, m_rows - 4));
  } else if (k.name == KeyName::Home) {
    m_list.move(-65536);
  } else if (k.name == KeyName::End) {
    m_list.move(65536);
  } else if (k.name == KeyName::Char && !k.alt) {
    const std::uint8_t b = k.byte;
    if (b == 'q' || b == 'Q' || b == 0x1B || b == 0x03 || b == k_detach_key) return false;
    if (b >= '0' && b <= '9') {
      m_list.type_digit(static_cast<char>(b));
    } else if (b == 0x08 || b == 0x7F) {
      m_list.erase_digit();
    } else if (b == '\r' || b == '\n') {
      attach(false);
    } else if (b == 'v' || b == 'V') {
      attach(true);
    }
  }
  return true;
}

void Lister::attach(bool view_only) {
  std::optional<int> node = m_list.selected;
  if (!m_list.typed.empty()) node = std::stoi(m_list.typed);
  m_list.typed.clear();
  const ListedNode* entry = node ? m_list.find(*node) : nullptr;
  if (entry == nullptr) {
    m_list.message = node ? "no session of node " + std::to_string(*node) + " is listed" : "no session to watch";
    return;
  }
  if (entry->state == ListedNode::State::Note) {
    m_list.message = "node " + std::to_string(*node) + ": " + printable(entry->note);
    return;
  }
  // Nothing of the list stays open while a session is watched.
  close_all();
  Options options = m_options;
  options.node = *node;
  options.view_only = view_only;
  console::Connection c = console::connect_console(options.dir, options.node);
  Outcome outcome;
  if (c.fd < 0) {
    outcome = {k_exit_no_attach, c.error};
  } else {
    outcome = watch_connected(options, c.fd, true);
  }
  m_list.message = outcome.text;
  m_rescan = true;
  m_shown.reset();
}

int Lister::run() {
  SysopTerminal& terminal = sysop_terminal();
  m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (m_inotify >= 0) {
    (void)::inotify_add_watch(m_inotify, m_options.dir.c_str(),
                              IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB);
  }
  m_style = console::paint_style_from_environment();
  m_rows = console::terminal_rows(terminal.out);
  text::KeyDecoder keys;
  Clock::time_point escape_since{};  // when the escape sequence pending began
  bool leave = false;
  while (!leave && g_stop == 0 && !terminal.gone()) {
    if (!terminal.held() && !terminal.take()) {
      say("cannot put this terminal into raw mode");
      return k_exit_no_attach;
    }
    if (m_rescan || Clock::now() >= m_next_scan) scan();
    rebuild();
    const bool resized = console::take_terminal_resized();
    if (resized) m_rows = console::terminal_rows(terminal.out);
    paint(resized);
    if (m_bell) terminal.write("\a");
    m_bell = false;

    std::vector<pollfd> fds;
    fds.push_back({terminal.in, POLLIN, 0});
    fds.push_back({m_inotify, POLLIN, 0});
    std::vector<Watch*> open;
    for (auto& [node, w] : m_watches) {
      if (w->fd < 0) continue;
      fds.push_back({w->fd, POLLIN, 0});
      open.push_back(w.get());
    }
    // Awake at the next whole second for the times shown, at the next look at
    // the directory, and soon for the rest of an escape sequence.
    using namespace std::chrono;
    const auto wall = system_clock::now().time_since_epoch();
    auto timeout = milliseconds(1000) - duration_cast<milliseconds>(wall) % 1000 + milliseconds(5);
    timeout = std::min(timeout, duration_cast<milliseconds>(m_next_scan - Clock::now()) + milliseconds(1));
    if (m_rescan) timeout = std::min(timeout, milliseconds(100));
    if (keys.pending()) timeout = std::min(timeout, k_escape_patience);
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, timeout.count())));
    if (ready < 0) continue;
    if (keys.pending() && Clock::now() - escape_since >= k_escape_patience) keys.expire();
    if (fds[1].revents != 0) {
      std::array<char, 4096> events;
      while (::read(m_inotify, events.data(), events.size()) > 0) {
      }
      m_rescan = true;
    }
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (fds[i + 2].revents != 0) read(*open[i]);
    }
    if (fds[0].revents != 0) {
      std::array<std::uint8_t, 256> bytes;
      const ssize_t n = ::read(terminal.in, bytes.data(), bytes.size());
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        terminal.set_gone();
        break;
      }
      const bool was_pending = keys.pending();
      for (ssize_t i = 0; i < n; ++i) keys.feed(bytes[static_cast<std::size_t>(i)]);
      if (keys.pending() && !was_pending) escape_since = Clock::now();
      m_list.message.clear();
    }
    while (auto k = keys.next()) {
      if (!key(*k)) {
        leave = true;
        break;
      }
      if (!terminal.held() || terminal.gone() || g_stop != 0) break;
    }
  }
  close_all();
  if (m_inotify >= 0) ::close(m_inotify);
  terminal.give_back();
  return k_exit_ok;
}

}  // namespace

int list(const Options& options) {
  SysopTerminal& terminal = sysop_terminal();
  if (!::isatty(terminal.in) || !::isatty(terminal.out)) {
    say("needs a terminal on standard input and output");
    return k_exit_no_attach;
  }
  // A directory that cannot be read is said before the terminal is taken.
  DIR* dir = ::opendir(options.dir.c_str());
  if (dir == nullptr) {
    say("cannot list the sessions in " + options.dir.string() + ": " + std::strerror(errno));
    return k_exit_no_attach;
  }
  ::closedir(dir);
  install_signal_handlers();
  return Lister(options).run();
}

}  // namespace plebix::monitor
