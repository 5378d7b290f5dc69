// The kit's housekeeping: the checks that may end the session, run from every
// output and input operation at least every 250 ms.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "door/kit/kit.h"
#include "door/kit/line/line_output.h"
#include "door/kit/timers.h"
#include "door/kit/session.h"
#include "door/kit/signals.h"

namespace plebix::kit {

namespace {

// A host that wants the door gone sends SIGTERM (or SIGINT) at the caller's
// hang-up and SIGKILL some seconds later. The door cannot tell that apart from
// losing the caller, so it ends the same way: exit code 1, logged as a carrier
// loss, through door_exit so that the door's own exit work still happens.
void check_signals() {
  if (hang_up_signalled() || stop_signalled()) {
    kit_end_session(EndReason::CarrierLost, k_exit_carrier_lost, false);
  }
}

// The line itself is looked at, not only what the last read found: a door that
// reads no keys (waiting for a file another node holds, showing a screen) must
// still see a pipe or socket that the host closed.
void check_line() {
  Kit& k = kit();
  if (k.line) k.line->check_line();
  if (kit_line_lost()) kit_end_session(EndReason::CarrierLost, k_exit_carrier_lost, false);
}

// The caller is told, then the session ends with exit code 3.
[[noreturn]] void end_time_expired() {
  door_printf("%s", "\n\rYour time in the door is used up.\n\r");
  kit_end_session(EndReason::TimeExpired, k_exit_time_expired, false);
}

// An inactivity warning answered by a key (from either side) is no longer true.
bool outdated(const Kit& k, const HeldWarning& held) {
  return held.warning.kind == DoorWarning::Kind::Inactivity && k.last_input >= held.at;
}

// A warning at the cursor, on a line of its own; kept for the door instead while
// it holds them.
void warn(Kit& k, DoorWarning::Kind kind, int amount, const char* text) {
  if (k.warning_holds > 0) {
    k.held_warnings.push_back({{kind, amount, text}, kit_clock().now()});
    return;
  }
  door_printf("\a\n\r%s\n\r", text);
}

// Warnings kept for a hold that has ended go out as they would have without it.
void release_held_warnings(Kit& k) {
  if (k.warning_holds > 0 || k.held_warnings.empty()) return;
  std::vector<HeldWarning> held;
  held.swap(k.held_warnings);
  for (const HeldWarning& w : held) {
    if (!outdated(k, w)) door_printf("\a\n\r%s\n\r", w.warning.text.c_str());
  }
}

// The session's own limits and the sysop's keys: the time limit, the inactivity
// timeout and the sysop's console keys are checked here, after the line. A check
// that starts something which runs its own input loop (the chat, the OS shell)
// must guard against starting it again: door_kernel is re-entered from inside it.
void check_session_limits() {
  Kit& k = kit();
  if (!k.timers_running) return;
  k.timers.key_pressed(k.last_input);
  const TimerEvent event = k.timers.check(kit_clock().now());
  char text[96];
  switch (event.kind) {
    case TimerEvent::Kind::None:
      break;
    case TimerEvent::Kind::TimeWarning:
      std::snprintf(text, sizeof text, "You have %d minute(s) left in the door.", event.amount);
      warn(k, DoorWarning::Kind::TimeLeft, event.amount, text);
      break;
    case TimerEvent::Kind::InactivityWarning:
      std::snprintf(text, sizeof text,
                    "Are you still there? Press a key within %d seconds, or the door will end.", event.amount);
      warn(k, DoorWarning::Kind::Inactivity, event.amount, text);
      break;
    case TimerEvent::Kind::TimeExpired:
      end_time_expired();
    case TimerEvent::Kind::Inactivity:
      door_printf("%s", "\n\rNo key for too long: the door ends now.\n\r");
      kit_end_session(EndReason::Inactivity, k_exit_inactivity, false);
  }
  release_held_warnings(k);
}

}  // namespace

void kit_ensure_started() {
  if (!kit().started) door_init();
}

void kit_housekeeping() {
  Kit& k = kit();
  if (!k.started || k.ending) return;
  if (kit_clock().now() - k.last_kernel >= k_housekeeping_interval) door_kernel();
}

void door_kernel() {
  kit_ensure_started();
  Kit& k = kit();
  // Once door_exit runs, nothing may end the session a second time.
  if (k.ending) return;
  k.last_kernel = kit_clock().now();
  check_signals();
  check_line();
  check_session_limits();
  if (k.console) k.console->service();
  // The sysop's keys may start a chat or the shell right here, which run their
  // own loops (and this kernel again, whose checks then guard against a second).
  kit_check_sysop_keys();
  kit_update_status();
  kit_update_summary();
}

void kit_check_time_limit() {
  const Kit& k = kit();
  if (k.timers_running && k.timers.time_expired(kit_clock().now())) end_time_expired();
}

void door_hold_warnings(bool hold) {
  Kit& k = kit();
  k.warning_holds = hold ? k.warning_holds + 1 : std::max(k.warning_holds - 1, 0);
}

std::optional<DoorWarning> door_take_warning() {
  Kit& k = kit();
  auto& held = k.held_warnings;
  std::erase_if(held, [&k](const HeldWarning& w) { return outdated(k, w); });
  if (held.empty()) return std::nullopt;
  DoorWarning first = std::move(held.front().warning);
  held.erase(held.begin());
  return first;
}

bool kit_line_lost() {
  const Kit& k = kit();
  if (k.line) return !k.line->carrier();
  return k.console && k.console->gone();
}

void kit_refresh_console() {
  Kit& k = kit();
  if (!k.console) return;
  if (k.control.silent && k.line) {
    (void)k.screen.take_bell();
    return;
  }
  if (k.screen.take_bell()) k.console->beep();
  k.console->refresh(k.screen);
}

void kit_flush_output() {
  Kit& k = kit();
  // A line found gone here ends the session at once, as a refused send does.
  if (k.line && !kit_line_flush() && k.started && !k.ending) door_kernel();
  kit_refresh_console();
}

void kit_end_session(EndReason reason, int code, bool hang_up) {
  kit().control.end_reason = reason;
  door_exit(code, hang_up);
}

}  // namespace plebix::kit
