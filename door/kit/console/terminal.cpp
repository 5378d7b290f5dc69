/*
 * Reads a terminal's height and style settings, and turns SIGWINCH into a flag that the handler
 * sets and take_terminal_resized polls and clears.
 */
#include "door/kit/console/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>

#include <csignal>
#include <cstdlib>

#include "door/kit/console/keyboard.h"

namespace plebix::kit::console {

namespace {

// A handler may interrupt the program anywhere, so it only stores to this type, which is written
// in one piece.
volatile std::sig_atomic_t g_resized = 0;

extern "C" void note_resize(int) { g_resized = 1; }

const char* env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

int terminal_rows(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

void watch_terminal_resize() {
  static bool installed = false;
  if (installed) return;
  struct sigaction action {};
  action.sa_handler = note_resize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // A refused sigaction leaves this false, so the next call tries again.
  installed = ::sigaction(SIGWINCH, &action, nullptr) == 0;
}

bool take_terminal_resized() {
  if (g_resized == 0) return false;
  // Several signals before one call count as one; a later signal sets the flag anew.
  g_resized = 0;
  return true;
}

PaintStyle paint_style_from_environment() {
  // The same charset the sysop's keys are read in.
  return paint_style_for(env_or_empty("TERM"), env_or_empty("COLORTERM"), terminal_codeset());
}

}  // namespace plebix::kit::console
