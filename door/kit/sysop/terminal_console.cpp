#include "door/kit/sysop/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "door/kit/console/terminal.h"
#include "door/kit/signals.h"

namespace plebix::kit {

namespace {

// Leaving the alternate screen for the shell: colours reset, auto-wrap and the
// cursor on, then a word to the sysop on the main screen.
constexpr std::string_view k_shell_note =
    "\r\nplebix: the caller waits while you are in the shell; type exit to return to the door.\r\n";

// Runs `action` with SIGTTOU blocked: a process outside the terminal's foreground
// group may then change it (tcsetpgrp, tcsetattr) instead of being stopped.
template <typename Action>
void without_sigttou(Action action) {
  sigset_t block;
  sigset_t old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  sigprocmask(SIG_BLOCK, &block, &old);
  action();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// In the forked child: the shell gets the terminal as its standard input, output
// and error, default signal handling (an ignored SIGPIPE would survive exec), no
// other descriptor of the door (the caller's socket, the log), and the foreground.
[[noreturn]] void exec_shell(int in_fd, int out_fd, bool foreground) {
  ::setpgid(0, 0);
  if (foreground) without_sigttou([&] { (void)::tcsetpgrp(in_fd, ::getpid()); });
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) {
    ::signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int in = ::fcntl(in_fd, F_DUPFD, 10);
  const int out = ::fcntl(out_fd, F_DUPFD, 10);
  if (in < 0 || out < 0) ::_exit(127);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  if (::close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  }
  const char* shell = std::getenv("SHELL");
  if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
  const char* slash = std::strrchr(shell, '/');
  ::execl(shell, slash != nullptr ? slash + 1 : shell, static_cast<char*>(nullptr));
  ::execl("/bin/sh", "sh", static_cast<char*>(nullptr));
  ::_exit(127);
}

// The terminal's size; 0 x 0 when it does not say.
struct TerminalSize {
  int rows = 0;
  int cols = 0;
};

TerminalSize terminal_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_row, ws.ws_col};
}

bool smaller_than_the_screen(const TerminalSize& size) {
  return size.rows > 0 && size.cols > 0 &&
         (size.rows < LocalScreen::k_rows || size.cols < LocalScreen::k_cols);
}

std::string small_terminal_notice(const TerminalSize& size) {
  const std::string shown = std::to_string(size.cols) + " x " + std::to_string(size.rows);
  const std::string screen = std::to_string(LocalScreen::k_cols) + " x " + std::to_string(LocalScreen::k_rows);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(k_small_terminal_wait).count();
  // Short lines, so that the notice itself fits a small terminal.
  return "\r\nplebix: this terminal is " + shown + ", smaller than the\r\n"
         "door's screen of " + screen + ": its right and bottom parts\r\n"
         "will not show. Make the terminal larger, or press a\r\n"
         "key to go on as it is (the door goes on by itself in\r\n" +
         std::to_string(seconds) + " seconds).\r\n";
}

}  // namespace

PaintStyle TerminalConsole::style_from_environment() { return console::paint_style_from_environment(); }

std::unique_ptr<TerminalConsole> TerminalConsole::open(int in_fd, int out_fd,
                                                       const PaintStyle& style) {
  if (!::isatty(in_fd) || !::isatty(out_fd)) return nullptr;
  std::unique_ptr<TerminalConsole> terminal(new TerminalConsole(in_fd, out_fd, style));
  if (::tcgetattr(in_fd, &terminal->m_found) != 0) return nullptr;
  if (!terminal->m_mode.make_raw(in_fd)) return nullptr;
  terminal->m_active = true;
  console::watch_terminal_resize();
  terminal->wait_if_too_small();
  terminal->m_rows = console::terminal_rows(out_fd);
  terminal->write_all(console::k_enter_view);
  return terminal;
}

void TerminalConsole::wait_if_too_small() {
  TerminalSize size = terminal_size(m_out);
  if (!smaller_than_the_screen(size)) return;
  write_all(small_terminal_notice(size));
  const auto end = std::chrono::steady_clock::now() + k_small_terminal_wait;
  while (!m_gone && !end_signalled()) {
    const auto left = std::chrono::ceil<Ms>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    pollfd p{m_in, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (ready == 0) return;
    if (ready < 0) {
      if (errno != EINTR) return;
      // Resized: large enough now goes on at once.
      if (console::take_terminal_resized() && !smaller_than_the_screen(size = terminal_size(m_out))) return;
      continue;
    }
    // The key only answers the notice: it is not the caller's, nor the sysop's.
    std::array<char, 64> bytes{};
    const ssize_t n = ::read(m_in, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) m_gone = true;
    return;
  }
}

TerminalConsole::TerminalConsole(int in_fd, int out_fd, const PaintStyle& style)
    : m_in(in_fd), m_out(out_fd), m_style(style), m_keyboard(console::terminal_codeset()) {}

TerminalConsole::~TerminalConsole() { shutdown(); }

void TerminalConsole::refresh(const LocalScreen& screen) {
  if (!m_active || m_gone || m_shell > 0) return;
  if (console::take_terminal_resized()) {
    m_rows = console::terminal_rows(m_out);
    m_stale = true;
  }
  if (m_shown && !m_stale && screen.generation() == m_shown_generation) return;
  draw(SysopView{ScreenFrame::of(screen), m_status, m_rows});
  m_shown_generation = screen.generation();
}

void TerminalConsole::show_status(std::span<const StatusRow> rows) {
  m_status = status_rows_of(rows);
  if (!m_active || m_gone || m_shell > 0 || !m_shown || m_shown->status == m_status) return;
  SysopView view = *m_shown;
  view.status = m_status;
  draw(view);
}

void TerminalConsole::draw(const SysopView& view) {
  // After a resize the terminal's content is not known: everything is drawn.
  write_all(paint_view(m_shown && !m_stale ? &*m_shown : nullptr, view, m_style, m_pen));
  m_shown = view;
  m_stale = false;
}

std::optional<std::uint8_t> TerminalConsole::read_key(Ms timeout) {
  if (m_shell > 0) return std::nullopt;  // the shell reads the terminal now
  if (m_next < m_keys.size()) return static_cast<std::uint8_t>(m_keys[m_next++]);
  if (!m_active || m_gone) return std::nullopt;
  pollfd p{m_in, POLLIN, 0};
  const int wait = static_cast<int>(std::clamp<long long>(timeout.count(), 0, INT_MAX));
  if (::poll(&p, 1, wait) <= 0) return std::nullopt;
  std::array<std::uint8_t, 64> bytes{};
  const ssize_t n = ::read(m_in, bytes.data(), bytes.size());
  if (n > 0) {
    m_keys.clear();
    m_next = 0;
    if (m_keyboard.decode(std::span(bytes.data(), static_cast<std::size_t>(n)), m_keys) > 0) beep();
    if (m_keys.empty()) return std::nullopt;
    return static_cast<std::uint8_t>(m_keys[m_next++]);
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
  // End of file or EIO: the terminal was closed or hung up.
  m_gone = true;
  return std::nullopt;
}

void TerminalConsole::shutdown() {
  if (!m_active) return;
  if (m_shell > 0) {
    // The session ends while the sysop is in the shell: the shell is hung up as a
    // closed terminal would, and the terminal goes back as it was found.
    end_shell();
    take_terminal_back();
    (void)::tcsetattr(m_in, TCSANOW, &m_found);
    m_active = false;
    return;
  }
  if (!m_gone) write_all(console::k_leave_view);
  m_mode.restore();
  m_active = false;
}

void TerminalConsole::beep() {
  if (m_active && m_shell <= 0) write_all("\a");
}

bool TerminalConsole::begin_shell() {
  if (!m_active || m_gone || m_shell > 0) return false;
  write_all(console::k_leave_view);
  write_all(k_shell_note);
  m_mode.restore();
  // The door's group is in the foreground when the terminal is the door's
  // controlling terminal; the shell then takes the foreground for its time.
  const pid_t group = ::tcgetpgrp(m_in);
  const bool foreground = group >= 0 && group == ::getpgrp();
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) exec_shell(m_in, m_out, foreground);
  if (pid < 0) {
    if (m_mode.make_raw(m_in)) write_all(console::k_enter_view);
    m_shown.reset();
    return false;
  }
  ::setpgid(pid, pid);  // as the child does: whichever comes first
  m_door_group = foreground ? group : -1;
  if (foreground) without_sigttou([&] { (void)::tcsetpgrp(m_in, pid); });
  m_shell = pid;
  return true;
}

bool TerminalConsole::shell_done() {
  if (m_shell <= 0) return true;
  int status = 0;
  const pid_t r = ::waitpid(m_shell, &status, WNOHANG | WUNTRACED);
  if (r == 0 || (r < 0 && errno == EINTR)) return false;
  if (r == m_shell && WIFSTOPPED(status)) {
    // Stopped (Ctrl-Z in a program without job control): the way back to the
    // door is the shell's end, so it goes on.
    (void)::kill(-m_shell, SIGCONT);
    return false;
  }
  m_shell = -1;
  take_terminal_back();
  if (m_mode.make_raw(m_in)) {
    write_all(console::k_enter_view);
  } else {
    m_gone = true;
  }
  m_shown.reset();
  m_keys.clear();
  m_next = 0;
  return true;
}

void TerminalConsole::end_shell() {
  if (m_shell <= 0) return;
  (void)::kill(-m_shell, SIGHUP);
  (void)::kill(-m_shell, SIGCONT);
  // A second to go, as a shell does on a hang-up; then it is killed.
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(m_shell, nullptr, WNOHANG) != 0) {
      m_shell = -1;
      return;
    }
    ::usleep(10'000);
  }
  (void)::kill(-m_shell, SIGKILL);
  (void)::waitpid(m_shell, nullptr, 0);
  m_shell = -1;
}

void TerminalConsole::take_terminal_back() {
  without_sigttou([&] {
    if (m_door_group >= 0) (void)::tcsetpgrp(m_in, m_door_group);
    // The settings the door found, whatever the shell left behind.
    (void)::tcsetattr(m_in, TCSANOW, &m_found);
  });
  m_door_group = -1;
}

void TerminalConsole::write_all(std::string_view bytes) {
  while (!bytes.empty() && !m_gone) {
    const ssize_t n = ::write(m_out, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR && !end_signalled()) {
      continue;
    } else {
      // Gone, or the host wants the door to end: stop drawing rather than block.
      if (!(n < 0 && errno == EINTR)) m_gone = true;
      return;
    }
  }
}

}  // namespace plebix::kit
