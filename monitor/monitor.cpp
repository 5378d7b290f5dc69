#include "monitor/monitor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/kit/console/client.h"
#include "door/kit/console/keyboard.h"
#include "door/kit/console/protocol.h"
#include "door/kit/console/terminal.h"
#include "door/kit/console/tty_mode.h"
#include "door/kit/screen/sysop_view.h"
#include "monitor/sysop_terminal.h"
#include "monitor/watched_session.h"

namespace plebix::monitor {

const char* const k_help_text =
    "plbmon: watch the sessions of the plebix door, as their sysop.\n"
    "\n"
    "usage: plbmon [-d directory] [-r] [-w] node\n"
    "       plbmon [-d directory] [-l]\n"
    "       plbmon -help | -version\n"
    "\n"
    "  node          the node number of the session to watch (1-65535)\n"
    "  -l            the list of every live session (also without a node):\n"
    "                cursor keys or a node's number choose, Enter watches,\n"
    "                v watches without keys, q or Esc leaves\n"
    "  -r            view only: no key goes to the door (Ctrl-] still detaches)\n"
    "  -w            waits for the node's session to start, then watches it\n"
    "  -d directory  the door's working directory, where the sessions' sockets\n"
    "                plebix-node<node>.sock are (default: the current directory)\n"
    "  -help         this text\n"
    "  -version      the program's version\n"
    "\n"
    "It shows the caller's 80 x 25 screen and the status line and sends your keys\n"
    "to the door as sysop keys. Ctrl-] detaches (back to the list, when you came\n"
    "from there); the session goes on. When the door asks for the OS shell, your\n"
    "$SHELL (else /bin/sh) runs here; leave it to return to the session.\n"
    "\n"
    "Exit codes: 0 detached, the session ended or the list left, 1 no session to\n"
    "watch (or it was lost), 2 a wrong command line.\n";

namespace {

namespace console = kit::console;
using Clock = std::chrono::steady_clock;

// How long the door may take to greet and send its picture.
constexpr std::chrono::milliseconds k_greeting_time{10'000};
// Key bytes held for a door that does not read them; the keyboard waits beyond.
constexpr std::size_t k_max_to_door = 4096;
// How long the detach key is shown after attaching (less when the sysop types).
constexpr std::chrono::seconds k_attach_hint_time{5};

SysopTerminal& g_terminal = sysop_terminal();

// The session as the door's messages made it (watched_session.h), and the
// connection it comes through.
struct Attached : WatchedSession {
  int fd = -1;
  console::Decoder decoder{console::From::Door};
  std::string to_door;
  bool lost = false;       // the connection ended without a goodbye
  std::string lost_why;    // ... or with bytes this monitor cannot read
};

// Reads what the door sent, without waiting; hands each message to `handle`.
// False once the connection is over (closed, broken, unreadable).
template <typename Handle>
bool read_door(Attached& a, Handle&& handle) {
  // Not cleared: recv fills what is read of it, once for every picture.
  std::array<std::uint8_t, 16 * 1024> buffer;
  for (;;) {
    const ssize_t n = ::recv(a.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
      a.lost = !a.bye;
      return false;
    }
    std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(n));
    while (!bytes.empty()) {
      bytes = bytes.subspan(a.decoder.feed(bytes));
      if (a.decoder.failed()) {
        a.lost = true;
        a.lost_why = "the door sent what this monitor cannot read (" + a.decoder.error() + ")";
        return false;
      }
      if (auto message = a.decoder.take()) handle(*message);
    }
    if (static_cast<std::size_t>(n) < buffer.size()) return true;
  }
}

std::string ending_of(const Attached& a, bool detached, int signal_number, int& code) {
  const std::string node = "node " + std::to_string(a.node);
  code = k_exit_ok;
  if (a.bye) {
    std::string text = "the session of " + node + " has ended";
    if (a.bye->exit_code >= 0) text += " with exit code " + std::to_string(a.bye->exit_code);
    if (!a.bye->text.empty()) text += ": " + printable(a.bye->text);
    return text;
  }
  if (detached) return "detached from " + node + "; the session goes on";
  if (signal_number != 0) {
    return std::string("ended by ") + (signal_number == SIGHUP ? "a hang-up of this terminal" : "a signal") +
           "; the session of " + node + " goes on";
  }
  if (g_terminal.gone()) return "this terminal went away; the session of " + node + " goes on";
  code = k_exit_no_attach;
  if (!a.lost_why.empty()) return a.lost_why;
  return "the connection to " + node + " was lost (the door went away without a word)";
}

// What a message from an attached door does.
void take_message(Attached& a, const console::Message& message) {
  if (apply_door_message(a, message) == DoorEffect::Bell) g_terminal.write("\a");
}

// Waits for the door's greeting and its first picture. nullopt: attached;
// otherwise how it ended.
std::optional<Outcome> greet(Attached& a, const Options& options) {
  // A door that refuses this monitor (another one watches) says why and closes
  // at once, maybe before the greeting could go: its words are read all the same.
  const console::Role role = options.view_only ? console::Role::ViewOnly : console::Role::Keys;
  const bool greeting_sent = send_all(a.fd, console::encode(console::Hello{console::k_version, 0, false, role}));
  bool greeted = false;
  bool pictured = false;
  std::optional<Outcome> refused;
  const std::string node = std::to_string(options.node);
  const auto end = Clock::now() + k_greeting_time;
  auto handle = [&](const console::Message& message) {
    if (refused) return;
    if (const auto* hello = std::get_if<console::Hello>(&message)) {
      if (hello->version != console::k_version) {
        refused = Outcome{k_exit_no_attach, "the door of node " + node + " speaks version " +
                                                std::to_string(hello->version) +
                                                " of the console protocol, this monitor version " +
                                                std::to_string(console::k_version) +
                                                "; use the plbmon that came with the door"};
        return;
      }
      greeted = true;
      a.node = hello->node;
      a.silent = hello->silent;
    } else if (!greeted) {
      refused = Outcome{k_exit_no_attach, "the door of node " + node + " did not greet"};
    } else if (const auto* bye = std::get_if<console::Bye>(&message); bye != nullptr && !pictured) {
      if (bye->reason == console::ByeReason::SessionEnded) {
        a.bye = *bye;
        Outcome ended;
        ended.text = ending_of(a, false, 0, ended.code);
        refused = ended;
      } else {
        refused = Outcome{k_exit_no_attach, printable(bye->text)};
      }
    } else {
      take_message(a, message);
      pictured = pictured || std::holds_alternative<console::Picture>(message);
    }
  };
  while (!pictured && !refused) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || g_stop != 0) return Outcome{k_exit_no_attach, "the door of node " + node + " did not answer"};
    pollfd p{a.fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    if (!read_door(a, handle) && !pictured && !refused) {
      if (!a.lost_why.empty()) return Outcome{k_exit_no_attach, a.lost_why};
      return Outcome{k_exit_no_attach,
                     "the door of node " + node + " closed the connection" + (greeting_sent ? "" : " at once")};
    }
  }
  return refused;
}

// The row shown for a moment after attaching, below the door's status rows, in
// their colours: how to leave, and where the sysop's keys are. A view-only
// monitor's says so, and shows for as long as it watches where the terminal has
// a row to spare for it.
kit::StatusRow attach_hint_row(bool view_only, bool from_list) {
  constexpr std::uint8_t label = 0x17;  // grey on blue
  constexpr std::uint8_t key = 0x1E;    // yellow on blue
  kit::StatusRow row;
  row.fill(kit::Cell{' ', label});
  std::size_t col = 1;
  auto put = [&](std::string_view text, std::uint8_t attr) {
    for (char c : text) {
      if (col < row.size()) row[col++] = kit::Cell{static_cast<std::uint8_t>(c), attr};
    }
  };
  put("plbmon: ", label);
  if (view_only) put("view only (no key is sent).  ", label);
  put("Ctrl-]", key);
  put(from_list ? " goes back to the list." : " detaches, the session goes on.", label);
  if (!view_only) {
    put("  ", label);
    put("Alt-?", key);
    put(" lists the sysop's keys.", label);
  }
  return row;
}

// SIGCHLD has only to end the wait for the door while the shell runs.
extern "C" void note_child(int) {}

// While the shell runs: the door's word that the session has ended (the caller
// hung up, the host ended the door) or the connection's loss, told to the sysop
// at once, since the monitor has nothing to return to.
void watch_door_during_shell(Attached& a, bool& connected) {
  if (!connected || a.bye) return;
  connected = read_door(a, [&a](const console::Message& message) { take_message(a, message); });
  if (!connected || a.bye) {
    int code = k_exit_ok;
    // On a line of its own, whatever the shell's prompt left on the last one.
    (void)!::write(STDERR_FILENO, "\n", 1);
    say(ending_of(a, false, 0, code) + ". Leave the shell (exit) to end plbmon.");
  }
}

// The sysop's shell on this terminal, with the terminal cooked and the main
// screen back while it runs. The door is watched meanwhile; `connected` turns
// false when the connection ends.
void run_shell(Attached& a, bool& connected) {
  g_terminal.give_back();
  say("the OS shell of node " + std::to_string(a.node) + "; the caller waits. Leave it (exit) to return.");
  const char* shell = std::getenv("SHELL");
  if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
  // As system() does: the shell's Ctrl-C is not the monitor's.
  struct sigaction ignore {}, old_int {}, old_quit {}, child {}, old_child {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  // SIGCHLD is held back outside the wait below, so that the shell's end cannot
  // slip in between the look at it and the wait.
  child.sa_handler = note_child;
  sigemptyset(&child.sa_mask);
  ::sigaction(SIGCHLD, &child, &old_child);
  sigset_t hold;
  sigset_t mask;
  sigemptyset(&hold);
  sigaddset(&hold, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &hold, &mask);
  sigset_t waiting = mask;
  sigdelset(&waiting, SIGCHLD);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGWINCH, SIGCHLD}) {
      ::signal(signal_number, SIG_DFL);
    }
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::execl(shell, shell, static_cast<char*>(nullptr));
    const std::string line = std::string("plbmon: cannot run ") + shell + ": " + std::strerror(errno) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(127);
  }
  if (pid < 0) {
    say(std::string("cannot start a shell: ") + std::strerror(errno));
  } else {
    bool hung_up = false;
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid || (done < 0 && errno != EINTR)) break;
      // Asked to end meanwhile: the shell goes first.
      if (g_stop != 0 && !hung_up) {
        ::kill(pid, SIGHUP);
        hung_up = true;
      }
      pollfd p{connected && !a.bye ? a.fd : -1, POLLIN, 0};
      if (::ppoll(&p, 1, nullptr, &waiting) > 0 && p.revents != 0) watch_door_during_shell(a, connected);
    }
  }
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(SIGCHLD, &old_child, nullptr);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  // A shell with job control may leave its own group in the foreground.
  struct sigaction old_ttou {};
  ::sigaction(SIGTTOU, &ignore, &old_ttou);
  (void)::tcsetpgrp(g_terminal.in, ::getpgrp());
  ::sigaction(SIGTTOU, &old_ttou, nullptr);
  // A session that has ended meanwhile is not drawn again: the monitor ends.
  if (!connected || a.bye) return;
  if (g_stop == 0 && !g_terminal.take()) g_terminal.set_gone();
  a.to_door += console::encode(console::ShellDone{});
}

}  // namespace

void restore_terminal() { g_terminal.give_back(); }

Arguments parse_arguments(int argc, const char* const* argv) {
  Arguments result;
  std::optional<std::string> node;
  bool list = false;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-help" || arg == "--help" || arg == "-h") {
      result.action = Arguments::Action::Help;
      return result;
    }
    if (arg == "-version" || arg == "--version") {
      result.action = Arguments::Action::Version;
      return result;
    }
  }
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-d") {
      if (i + 1 >= argc || argv[i + 1] == nullptr) {
        result.error = "-d needs a directory";
        return result;
      }
      result.options.dir = argv[++i];
    } else if (arg == "-l") {
      list = true;
    } else if (arg == "-r") {
      result.options.view_only = true;
    } else if (arg == "-w") {
      result.options.wait = true;
    } else if (!arg.empty() && arg[0] == '-') {
      result.error = "unknown option " + std::string(arg);
      return result;
    } else if (node) {
      result.error = "one node only";
      return result;
    } else {
      node = std::string(arg);
    }
  }
  if (list && node) {
    result.error = "-l lists every node; give it no node";
    return result;
  }
  if (!node) {
    if (result.options.view_only || result.options.wait) {
      result.error = std::string(result.options.wait ? "-w" : "-r") + " needs a node: which one?";
      return result;
    }
    result.action = Arguments::Action::List;
    return result;
  }
  const bool digits = !node->empty() && node->size() <= 5 &&
                      std::all_of(node->begin(), node->end(), [](char c) { return c >= '0' && c <= '9'; });
  const long number = digits ? std::strtol(node->c_str(), nullptr, 10) : 0;
  if (number < 1 || number > 65535) {
    result.error = "the node is a number from 1 to 65535, not " + *node;
    return result;
  }
  result.options.node = static_cast<int>(number);
  result.action = Arguments::Action::Watch;
  return result;
}

namespace {

// Waits for the node's session (-w): a socket of its name that a door listens
// on. The directory is watched (inotify), so that the session is attached as it
// starts; a look every second covers a file system that tells nothing, and a
// socket made but not listened on yet. The connection, or nullopt with `outcome`
// set.
std::optional<int> wait_for_session(const Options& options, Outcome& outcome) {
  struct stat st {};
  if (::stat(options.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    const int error = errno;
    outcome = {k_exit_no_attach, "cannot wait in " + options.dir.string() + ": " +
                                     (S_ISDIR(st.st_mode) || error != 0 ? std::strerror(error)
                                                                         : std::string("it is no directory"))};
    return std::nullopt;
  }
  const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watcher >= 0) {
    (void)::inotify_add_watch(watcher, options.dir.c_str(),
                              IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
  }
  say("waiting for the next session of node " + std::to_string(options.node) + " in " + options.dir.string() +
      " (Ctrl-C ends the wait)");
  std::optional<int> fd;
  for (;;) {
    if (g_stop != 0) {
      outcome = {k_exit_no_attach, "stopped waiting for node " + std::to_string(options.node)};
      break;
    }
    console::Connection c = console::connect_console(options.dir, options.node);
    if (c.fd >= 0) {
      fd = c.fd;
      break;
    }
    if (c.failure != console::Connection::Failure::NoSession && c.failure != console::Connection::Failure::Stale) {
      outcome = {k_exit_no_attach, c.error};
      break;
    }
    pollfd p{watcher, POLLIN, 0};
    // Soon again after a change: the door listens a moment after it binds.
    const int ready = ::poll(&p, 1, 1000);
    if (ready > 0) {
      std::array<char, 4096> events;
      while (::read(watcher, events.data(), events.size()) > 0) {
      }
      ::poll(nullptr, 0, 20);
    }
  }
  if (watcher >= 0) ::close(watcher);
  return fd;
}

}  // namespace

int watch(const Options& options) {
  if (options.node == 0) return list(options);
  if (!::isatty(g_terminal.in) || !::isatty(g_terminal.out)) {
    say("needs a terminal on standard input and output");
    return k_exit_no_attach;
  }
  install_signal_handlers();
  int fd = -1;
  if (options.wait) {
    Outcome waited;
    const auto connected = wait_for_session(options, waited);
    if (!connected) {
      say(waited.text);
      return waited.code;
    }
    fd = *connected;
  } else {
    console::Connection connection = console::connect_console(options.dir, options.node);
    if (connection.fd < 0) {
      say(connection.error);
      return k_exit_no_attach;
    }
    fd = connection.fd;
  }
  const Outcome outcome = watch_connected(options, fd, false);
  say(outcome.text);
  return outcome.code;
}

Outcome watch_connected(const Options& options, int fd, bool from_list) {
  Attached a;
  a.fd = fd;
  a.node = options.node;
  if (auto refused = greet(a, options)) {
    ::close(a.fd);
    return *refused;
  }
  if (!g_terminal.take()) {
    ::close(a.fd);
    return {k_exit_no_attach, "cannot put this terminal into raw mode"};
  }
  (void)::fcntl(a.fd, F_SETFL, ::fcntl(a.fd, F_GETFL) | O_NONBLOCK);

  int rows = console::terminal_rows(g_terminal.out);
  std::optional<kit::SysopView> shown;
  kit::Pen pen;  // the colours the terminal has from the last paint
  bool detached = false;
  bool connected = true;

  auto handle = [&a](const console::Message& message) { take_message(a, message); };
  const kit::PaintStyle style = console::paint_style_from_environment();
  auto hint_end = Clock::now() + k_attach_hint_time;
  bool hinting = true;
  const kit::StatusRow hint = attach_hint_row(options.view_only, from_list);
  console::KeyboardDecoder keyboard(console::terminal_codeset());
  while (connected && !detached && !a.bye && g_stop == 0 && !g_terminal.gone()) {
    // A door asks only the monitor with keys for the shell.
    if (a.shell_asked && !options.view_only) {
      a.shell_asked = false;
      run_shell(a, connected);
      shown.reset();
      if (!connected || a.bye || g_stop != 0 || g_terminal.gone()) break;
    }
    a.shell_asked = false;
    if (console::take_terminal_resized()) {
      rows = console::terminal_rows(g_terminal.out);
      shown.reset();
    }
    hinting = hinting && Clock::now() < hint_end;
    kit::SysopView view{shown_frame(a), a.status, rows};
    const bool spare_row = rows >= kit::LocalScreen::k_rows + static_cast<int>(view.status.size()) + 1;
    if (hinting || (options.view_only && spare_row)) view.status.push_back(hint);
    if (!shown || *shown != view) {
      g_terminal.write(kit::paint_view(shown ? &*shown : nullptr, view, style, pen));
      shown = std::move(view);
    }
    if (!a.to_door.empty()) {
      const ssize_t n = ::send(a.fd, a.to_door.data(), a.to_door.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        a.to_door.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        // The door has closed its end; what it sent before (its goodbye) is
        // still to be read, and then the end of the connection.
        a.to_door.clear();
      }
    }
    std::array<pollfd, 2> fds{};
    fds[0] = {a.fd, static_cast<short>(POLLIN | (a.to_door.empty() ? 0 : POLLOUT)), 0};
    fds[1] = {a.to_door.size() < k_max_to_door ? g_terminal.in : -1, POLLIN, 0};
    // A signal interrupts the wait (and is looked at above); the timeout covers
    // one that came just before it began.
    int timeout_ms = 500;
    if (hinting) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(hint_end - Clock::now()).count();
      timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, timeout_ms));
    }
    if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) continue;
    if (fds[0].revents != 0) connected = read_door(a, handle);
    if (fds[1].revents != 0) {
      std::array<std::uint8_t, console::k_max_keys> keys{};
      const ssize_t n = ::read(g_terminal.in, keys.data(), keys.size());
      if (n > 0) {
        const auto end = keys.begin() + n;
        const auto detach = std::find(keys.begin(), end, k_detach_key);
        detached = detach != end;
        if (options.view_only) {
          // Nothing goes to the door; a key other than the detach key brings
          // the hint back, which says why nothing happens.
          if (!detached) {
            hinting = true;
            hint_end = Clock::now() + k_attach_hint_time;
          }
          continue;
        }
        hinting = false;
        // The door reads CP437: the keys go in it, decoded from this terminal's
        // charset; one that CP437 cannot give beeps here.
        std::string cp437;
        if (keyboard.decode(std::span(keys.begin(), detach), cp437) > 0) g_terminal.write("\a");
        if (!cp437.empty()) {
          a.to_door += console::encode(console::Keys{{cp437.begin(), cp437.end()}});
        }
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        g_terminal.set_gone();
      }
    }
  }
  // Keys typed just before Ctrl-] still go to the door, if it takes them soon.
  const auto flush_end = Clock::now() + std::chrono::seconds(1);
  while (detached && !a.to_door.empty() && Clock::now() < flush_end) {
    const ssize_t n = ::send(a.fd, a.to_door.data(), a.to_door.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      a.to_door.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
    pollfd p{a.fd, POLLOUT, 0};
    (void)::poll(&p, 1, 100);
  }
  ::close(a.fd);
  if (!from_list || g_stop != 0 || g_terminal.gone()) g_terminal.give_back();
  Outcome outcome;
  outcome.text = ending_of(a, detached, g_stop, outcome.code);
  return outcome;
}

}  // namespace plebix::monitor
