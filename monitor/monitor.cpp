#include "monitor/monitor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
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
#include "monitor/watched_session.h"

namespace plebix::monitor {

const char* const k_help_text =
    "plbmon: watch the session of one node of the plebix door, as its sysop.\n"
    "\n"
    "usage: plbmon [-d directory] node\n"
    "       plbmon -help | -version\n"
    "\n"
    "  node          the node number of the session (1-65535)\n"
    "  -d directory  the door's working directory, where the session's socket\n"
    "                plebix-node<node>.sock is (default: the current directory)\n"
    "  -help         this text\n"
    "  -version      the program's version\n"
    "\n"
    "It shows the caller's 80 x 25 screen and the status line and sends your keys\n"
    "to the door as sysop keys. Ctrl-] detaches; the session goes on. When the\n"
    "door asks for the OS shell, your $SHELL (else /bin/sh) runs here; leave it\n"
    "to return to the session.\n"
    "\n"
    "Exit codes: 0 detached or the session ended, 1 no session to watch (or it\n"
    "was lost), 2 a wrong command line.\n";

namespace {

namespace console = kit::console;
using Clock = std::chrono::steady_clock;

// How long the door may take to greet and send its picture.
constexpr std::chrono::milliseconds k_greeting_time{10'000};
// Key bytes held for a door that does not read them; the keyboard waits beyond.
constexpr std::size_t k_max_to_door = 4096;
// How long the detach key is shown after attaching (less when the sysop types).
constexpr std::chrono::seconds k_attach_hint_time{5};

volatile std::sig_atomic_t g_stop = 0;  // the signal that asks the monitor to end

extern "C" void note_stop(int signal_number) { g_stop = signal_number; }

// The sysop's terminal while the monitor holds it.
class Terminal {
 public:
  int in = STDIN_FILENO;
  int out = STDOUT_FILENO;

  bool take() {
    if (!m_mode.make_raw(in)) return false;
    m_shown = true;
    write(console::k_enter_view);
    return true;
  }
  void give_back() {
    if (m_shown && !m_gone) write(console::k_leave_view);
    m_shown = false;
    m_mode.restore();
  }
  // Writes everything unless the terminal is gone or a signal asks to end.
  void write(std::string_view bytes) {
    while (!bytes.empty() && !m_gone) {
      const ssize_t n = ::write(out, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        if (g_stop != 0) return;
      } else {
        m_gone = true;
      }
    }
  }
  bool gone() const { return m_gone; }
  void set_gone() { m_gone = true; }

 private:
  kit::TtyMode m_mode;
  bool m_shown = false;
  bool m_gone = false;
};

Terminal g_terminal;

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = note_stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // a blocked poll or write returns, so that the monitor can end
  for (int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) ::sigaction(signal_number, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  console::watch_terminal_resize();
  static bool registered = false;
  if (!registered) registered = std::atexit(restore_terminal) == 0;
}

void say(const std::string& text) {
  const std::string line = "plbmon: " + text + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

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
// otherwise the exit code, the reason said.
std::optional<int> greet(Attached& a, const Options& options) {
  // A door that refuses this monitor (another one watches) says why and closes
  // at once, maybe before the greeting could go: its words are read all the same.
  const bool greeting_sent = send_all(a.fd, console::encode(console::Hello{console::k_version, 0, false}));
  bool greeted = false;
  bool pictured = false;
  std::optional<int> refused;
  const auto end = Clock::now() + k_greeting_time;
  auto handle = [&](const console::Message& message) {
    if (refused) return;
    if (const auto* hello = std::get_if<console::Hello>(&message)) {
      if (hello->version != console::k_version) {
        say("the door of node " + std::to_string(options.node) + " speaks version " +
            std::to_string(hello->version) + " of the console protocol, this monitor version " +
            std::to_string(console::k_version) + "; use the plbmon that came with the door");
        refused = k_exit_no_attach;
        return;
      }
      greeted = true;
      a.node = hello->node;
      a.silent = hello->silent;
    } else if (!greeted) {
      a.lost_why = "the door of node " + std::to_string(options.node) + " did not greet";
      refused = k_exit_no_attach;
    } else if (const auto* bye = std::get_if<console::Bye>(&message); bye != nullptr && !pictured) {
      if (bye->reason == console::ByeReason::SessionEnded) {
        a.bye = *bye;
        int code = k_exit_ok;
        say(ending_of(a, false, 0, code));
        refused = code;
      } else {
        say(printable(bye->text));
        refused = k_exit_no_attach;
      }
    } else {
      take_message(a, message);
      pictured = pictured || std::holds_alternative<console::Picture>(message);
    }
  };
  while (!pictured && !refused) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || g_stop != 0) {
      say("the door of node " + std::to_string(options.node) + " did not answer");
      return k_exit_no_attach;
    }
    pollfd p{a.fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    if (!read_door(a, handle) && !pictured && !refused) {
      say(a.lost_why.empty() ? "the door of node " + std::to_string(options.node) + " closed the connection" +
                                   (greeting_sent ? "" : " at once")
                             : a.lost_why);
      return k_exit_no_attach;
    }
    if (refused && !a.lost_why.empty()) say(a.lost_why);
  }
  return refused;
}

// The row shown for a moment after attaching, below the door's status rows, in
// their colours: how to leave, and where the sysop's keys are.
kit::StatusRow attach_hint_row() {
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
  put("Ctrl-]", key);
  put(" detaches, the session goes on.  ", label);
  put("Alt-?", key);
  put(" lists the sysop's keys.", label);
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
  if (!node) {
    result.error = "which node? give its number";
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

int watch(const Options& options) {
  if (!::isatty(g_terminal.in) || !::isatty(g_terminal.out)) {
    say("needs a terminal on standard input and output");
    return k_exit_no_attach;
  }
  install_signal_handlers();
  console::Connection connection = console::connect_console(options.dir, options.node);
  if (connection.fd < 0) {
    say(connection.error);
    return k_exit_no_attach;
  }
  Attached a;
  a.fd = connection.fd;
  a.node = options.node;
  if (auto code = greet(a, options)) {
    ::close(a.fd);
    return *code;
  }
  if (!g_terminal.take()) {
    ::close(a.fd);
    say("cannot put this terminal into raw mode");
    return k_exit_no_attach;
  }
  (void)::fcntl(a.fd, F_SETFL, ::fcntl(a.fd, F_GETFL) | O_NONBLOCK);

  int rows = console::terminal_rows(g_terminal.out);
  std::optional<kit::SysopView> shown;
  kit::Pen pen;  // the colours the terminal has from the last paint
  bool detached = false;
  bool connected = true;

  auto handle = [&a](const console::Message& message) { take_message(a, message); };
  const kit::PaintStyle style = console::paint_style_from_environment();
  const auto hint_end = Clock::now() + k_attach_hint_time;
  bool hinting = true;
  console::KeyboardDecoder keyboard(console::terminal_codeset());
  while (connected && !detached && !a.bye && g_stop == 0 && !g_terminal.gone()) {
    if (a.shell_asked) {
      a.shell_asked = false;
      run_shell(a, connected);
      shown.reset();
      if (!connected || a.bye || g_stop != 0 || g_terminal.gone()) break;
    }
    if (console::take_terminal_resized()) {
      rows = console::terminal_rows(g_terminal.out);
      shown.reset();
    }
    hinting = hinting && Clock::now() < hint_end;
    kit::SysopView view{shown_frame(a), a.status, rows};
    if (hinting) view.status.push_back(attach_hint_row());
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
        hinting = false;
        const auto end = keys.begin() + n;
        const auto detach = std::find(keys.begin(), end, k_detach_key);
        // The door reads CP437: the keys go in it, decoded from this terminal's
        // charset; one that CP437 cannot give beeps here.
        std::string cp437;
        if (keyboard.decode(std::span(keys.begin(), detach), cp437) > 0) g_terminal.write("\a");
        if (!cp437.empty()) {
          a.to_door += console::encode(console::Keys{{cp437.begin(), cp437.end()}});
        }
        detached = detach != end;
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
  g_terminal.give_back();
  int code = k_exit_ok;
  const int signal_number = g_stop;
  say(ending_of(a, detached, signal_number, code));
  return code;
}

}  // namespace plebix::monitor
