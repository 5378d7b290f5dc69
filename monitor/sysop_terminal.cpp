#include "monitor/sysop_terminal.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "door/kit/console/terminal.h"
#include "monitor/monitor.h"

namespace plebix::monitor {

volatile std::sig_atomic_t g_stop = 0;

namespace {

extern "C" void note_stop(int signal_number) { g_stop = signal_number; }

}  // namespace

bool SysopTerminal::take() {
  if (m_shown) return true;
  if (!m_mode.make_raw(in)) return false;
  m_shown = true;
  write(kit::console::k_enter_view);
  return true;
}

void SysopTerminal::give_back() {
  if (m_shown && !m_gone) write(kit::console::k_leave_view);
  m_shown = false;
  m_mode.restore();
}

void SysopTerminal::write(std::string_view bytes) {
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

SysopTerminal& sysop_terminal() {
  static SysopTerminal terminal;
  return terminal;
}

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = note_stop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // a blocked poll or write returns, so that the monitor can end
  for (int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) ::sigaction(signal_number, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  kit::console::watch_terminal_resize();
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

}  // namespace plebix::monitor
