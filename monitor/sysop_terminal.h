// The sysop's terminal while plbmon holds it (raw, its alternate screen), shared
// by the view of one session and the list of sessions, and the signals that ask
// plbmon to end.
#pragma once

#include <csignal>
#include <string>
#include <string_view>

#include "door/kit/console/tty_mode.h"

namespace plebix::monitor {

// The signal that asks the monitor to end; 0 while none came.
extern volatile std::sig_atomic_t g_stop;

class SysopTerminal {
 public:
  int in = 0;   // standard input
  int out = 1;  // standard output

  // Raw mode and the alternate screen, cleared; true at once when held already.
  bool take();
  // As it was found; safe to call at any time, more than once.
  void give_back();
  bool held() const { return m_shown; }
  // Writes everything unless the terminal is gone or a signal asks to end.
  void write(std::string_view bytes);
  bool gone() const { return m_gone; }
  void set_gone() { m_gone = true; }

 private:
  kit::TtyMode m_mode;
  bool m_shown = false;
  bool m_gone = false;
};

SysopTerminal& sysop_terminal();

// SIGHUP, SIGTERM, SIGINT and SIGQUIT set g_stop (a blocked poll or write
// returns); SIGPIPE is ignored, SIGWINCH noted; the terminal is given back at exit.
void install_signal_handlers();

// "plbmon: " and the text, a line on standard error.
void say(const std::string& text);

// Sends all of `bytes` on a blocking socket; false when the connection broke.
bool send_all(int fd, std::string_view bytes);

}  // namespace plebix::monitor
