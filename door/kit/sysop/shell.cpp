// The sysop's OS shell, started from the housekeeping with the shell key: the
// console runs it on the sysop's own terminal while the kit keeps the caller's
// line watched.
#include <poll.h>

#include <array>
#include <cstring>

#include "door/kit/activity_log_session.h"
#include "door/kit/kit.h"
#include "door/kit/output.h"
#include "door/kit/session.h"
#include "door/kit/signals.h"
#include "door/kit/sysop/sysop.h"

namespace plebix::kit {

namespace {

// How often the kit looks at the shell and the caller's line meanwhile.
constexpr Ms k_shell_poll{100};

void send_text(const char* text) {
  if (text != nullptr) door_send(text, std::strlen(text), true);
}

class ShellGuard {
 public:
  ShellGuard() { kit_sysop().in_shell = true; }
  ~ShellGuard() { kit_sysop().in_shell = false; }
  ShellGuard(const ShellGuard&) = delete;
  ShellGuard& operator=(const ShellGuard&) = delete;
};

// What the caller typed while the shell runs is read and dropped: nobody sees
// it, and keys typed blind must not choose anything on the screen that comes
// back after the shell.
void drop_caller_keys(Kit& k) {
  if (!k.line) return;
  k.line->check_line();
  while (k.line->receive(Ms(0))) {
  }
}

// One look at the caller's side while the shell runs. A hang-up (or the host's
// signal) ends the session at once, as anywhere else, and so does the caller's
// time running out: the console takes the terminal back from the shell on the
// way out and tells the sysop how the session ended. The inactivity timeout
// does not run: the caller waits for the sysop.
void watch_caller(Kit& k) {
  if (end_signalled()) kit_end_session(EndReason::CarrierLost, k_exit_carrier_lost, false);
  drop_caller_keys(k);
  if (kit_line_lost()) kit_end_session(EndReason::CarrierLost, k_exit_carrier_lost, false);
  kit_check_time_limit();
  // Nothing the door produced waits behind the shell.
  kit_flush_output();
  // Waits for the caller's line or the console (a monitor saying its shell is
  // over), whichever speaks first.
  Clock& clock = kit_clock();
  std::array<pollfd, 2> fds{};
  nfds_t count = 0;
  if (k.line && k.line->input_fd() >= 0) fds[count++] = {k.line->input_fd(), POLLIN, 0};
  if (k.console && k.console->service_fd() >= 0) fds[count++] = {k.console->service_fd(), POLLIN, 0};
  if (clock.is_real() && count > 0) {
    (void)::poll(fds.data(), count, static_cast<int>(k_shell_poll.count()));
  } else {
    clock.sleep_for(k_shell_poll);
  }
}

}  // namespace

void kit_sysop_shell() {
  Kit& k = kit();
  SysopState& s = kit_sysop();
  DoorControl& c = k.control;
  if (s.in_shell || k.ending || !k.console) return;
  {
    ShellGuard guard;
    if (c.before_shell_hook != nullptr) c.before_shell_hook();
    // The texts may only move the cursor (a door's single backspace each): the
    // caller's cursor and colour are put back after them, so that the screen
    // goes on where it was.
    const CallerPlace place = kit_caller_place();
    send_text(c.shell_wait_text);
    // The caller has the wait text, and the sysop's view shows where the caller
    // waits, before the console goes.
    kit_flush_output();
    if (k.console->begin_shell()) {
      ++s.shells;
      kit_log_event("Invoking operating system shell");
      while (!k.console->shell_done()) watch_caller(k);
      // What came in since the last look was typed blind as well.
      drop_caller_keys(k);
      kit_log_event("Returning from operating system shell");
      // The caller waited for the sysop, not idly.
      k.last_input = kit_clock().now();
      kit_status_redraw();
    } else if (k.console) {
      k.console->beep();  // this console has no shell to offer
    }
    send_text(c.shell_return_text);
    kit_back_to_place(place);
    if (c.after_shell_hook != nullptr) c.after_shell_hook();
  }
  kit_update_status();
  kit_refresh_console();
}

}  // namespace plebix::kit
