// Starting and ending the session. Each of door_init and door_exit is a list of
// small steps, so that further steps (configuration file, drop files, activity
// log, time limits) slot in where their order requires.
#include "door/kit/session.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "door/kit/kit.h"
#include "door/kit/signals.h"
#include "door/kit/stdio_connection.h"
#include "door/kit/terminal_console.h"

namespace plebix::kit {

namespace {

// The errorlevel of the door_exit that is running, for a nested call.
int g_exit_code = 0;

void restore_at_exit() { kit_restore_terminal(); }

void start_timers(Kit& k) {
  const TimePoint now = kit_clock().now();
  k.session_start = now;
  k.last_kernel = now;
  k.last_input = now;
}

void run_before_exit_hook(const Kit& k) {
  if (k.control.before_exit_hook != nullptr) k.control.before_exit_hook();
}

}  // namespace

void kit_install_exit_handling() {
  install_signal_handlers();
  static bool registered = false;
  if (!registered) {
    registered = std::atexit(restore_at_exit) == 0;
  }
}

void kit_open_line() {
  Kit& k = kit();
  if (k.line || k.console) return;
  if (k.control.local_mode) {
    k.console = TerminalConsole::open(STDIN_FILENO, STDOUT_FILENO,
                                      TerminalConsole::style_from_environment());
    return;
  }
  k.line = std::make_unique<StdioConnection>(STDIN_FILENO, STDOUT_FILENO);
}

void kit_restore_terminal() {
  Kit& k = kit();
  if (k.console) k.console->shutdown();
  if (k.line) k.line->release();
}

void door_init() {
  Kit& k = kit();
  if (k.started) return;
  kit_install_exit_handling();
  // The configuration file and the drop file come first: they decide local mode
  // and which line the caller is on.
  kit_open_line();
  // From here on the kit's own operations work, so that later start-up steps may
  // prompt (a local session without a caller name asks for one).
  k.started = true;
  // The activity log opens here, once the session is known.
  start_timers(k);
  kit_refresh_console();
}

void door_exit(int errorlevel, bool hang_up) {
  Kit& k = kit();
  if (k.ending) {
    // Called again from inside the exit path (the door's before-exit hook): the
    // first call's steps are under way, so only give the terminal back and end.
    kit_restore_terminal();
    kit_terminate(g_exit_code);
  }
  kit_ensure_started();
  k.ending = true;
  g_exit_code = errorlevel;
  if (k.control.end_reason == EndReason::None) k.control.end_reason = EndReason::DoorExit;
  run_before_exit_hook(k);
  // The drop file's update and the activity log's exit line follow the hook, so
  // that what the door logs in its hook comes before the exit line.
  // Standard I/O cannot be hung up from this side: the host ends the call when the
  // door exits. A serial or socket line drops here when `hang_up` asks for it.
  (void)hang_up;
  kit_restore_terminal();
  kit_terminate(errorlevel);
}

}  // namespace plebix::kit
