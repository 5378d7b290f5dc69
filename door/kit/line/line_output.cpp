#include "door/kit/line/line_output.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "door/kit/activity_log_session.h"
#include "door/kit/kit.h"
#include "door/kit/session.h"
#include "door/kit/signals.h"

namespace plebix::kit {

namespace {

// Marks the kit as waiting on the line for the life of the guard; unwinding (a
// test's end of session) clears it as well.
class LineWait {
 public:
  explicit LineWait(Kit& k) : m_kit(k) { m_kit.line_waiting = true; }
  ~LineWait() { m_kit.line_waiting = false; }
  LineWait(const LineWait&) = delete;
  LineWait& operator=(const LineWait&) = delete;

 private:
  Kit& m_kit;
};

Ms output_patience(const Kit& k) {
  const Ms limit = std::chrono::seconds(std::max(k.control.output_timeout_seconds, 1));
  return k.ending ? std::min(limit, k_exit_output_patience) : limit;
}

// Nothing went out for too long: the caller is as good as gone.
[[nodiscard]] bool line_stalled(Kit& k, Ms patience) {
  k.line->drop_carrier();
  if (!k.started || k.ending) return false;
  char text[80];
  std::snprintf(text, sizeof text, "Caller's line took no output for %lld seconds",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(patience).count()));
  kit_log_event(text);
  kit_end_session(EndReason::CarrierLost, k_exit_carrier_lost, false);
}

// One bounded wait for room on the line. A test clock is moved by the line
// (a scripted one) or here, so that time passes either way. True when the wait
// ended early: the line said it has room.
bool wait_step(Connection& line, Ms step) {
  Clock& clock = kit_clock();
  const TimePoint before = clock.now();
  line.wait_output(step);
  if (!clock.is_real() && clock.now() == before) clock.sleep_for(step);
  return clock.now() - before < step;
}

// A line that says it has room and then takes nothing must not make the wait
// spin: the next try comes a little later.
constexpr Ms k_retry_pause{10};

// Writes and waits until nothing waits, the line is gone, or it stalled.
bool wait_until_taken(Kit& k, bool housekeeping) {
  Connection& line = *k.line;
  Clock& clock = kit_clock();
  const Ms patience = output_patience(k);
  TimePoint last_taken = clock.now();
  bool woken = false;  // the last wait ended because the line had room
  while (line.carrier() && line.output_waiting() > 0) {
    if (line.flush_output() > 0) {
      last_taken = clock.now();
      continue;
    }
    if (!line.carrier()) break;
    if (woken) clock.sleep_for(k_retry_pause);
    if (end_signalled()) {
      // The host's hang-up or stop: end now, not at the next housekeeping.
      if (!housekeeping || !k.started || k.ending) return false;
      door_kernel();
    }
    const TimePoint now = clock.now();
    const Ms stalled = std::chrono::duration_cast<Ms>(now - last_taken);
    if (stalled >= patience) return line_stalled(k, patience);
    Ms step = patience - stalled;
    if (housekeeping && k.started && !k.ending) {
      kit_housekeeping();
      if (!line.carrier() || line.output_waiting() == 0) continue;
      // The door waits for the caller: the sysop sees the screen meanwhile.
      kit_refresh_console();
      const Ms since_kernel = std::chrono::duration_cast<Ms>(clock.now() - k.last_kernel);
      step = std::min(step, k_housekeeping_interval - since_kernel);
    }
    woken = wait_step(line, std::clamp(step, Ms(1), k_housekeeping_interval));
  }
  return line.carrier();
}

// Hands the kit's queue to the line, which writes what it takes at once. The
// queue keeps its room for the next step. False once the line is gone.
bool hand_over_queue(Kit& k) {
  if (k.line_queue.empty()) return k.line->carrier();
  const bool sent = k.line->send(
      std::span(reinterpret_cast<const std::uint8_t*>(k.line_queue.data()), k.line_queue.size()));
  k.line_queue.clear();
  return sent;
}

}  // namespace

bool kit_line_send(std::span<const std::uint8_t> bytes) {
  Kit& k = kit();
  if (!k.line || !k.line->carrier()) return false;
  if (k.caller_terminal.charset == text::Charset::Utf8) {
    // The caller's line only: the local screen took the CP437 bytes. The
    // line's own wire form (telnet's doubled 0xFF) comes after this.
    k.line_encoder.set_avatar(k.control.avatar);
    k.line_encoder.encode(bytes, k.line_queue);
  } else {
    k.line_queue.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // Inside a flush's wait (this send comes from its housekeeping) the bytes go
  // in line behind its own, and that wait writes them.
  if (k.line_waiting || k.line_queue.size() > k_line_queue_limit) return kit_line_flush();
  return true;
}

bool kit_line_flush() {
  Kit& k = kit();
  if (!k.line || !hand_over_queue(k)) return false;
  if (k.line_waiting || k.line->output_waiting() == 0) return k.line->carrier();
  LineWait wait(k);
  return wait_until_taken(k, true);
}

void kit_line_finish_output() {
  Kit& k = kit();
  if (!k.line || !k.line->carrier() || !hand_over_queue(k)) return;
  if (k.line->output_waiting() == 0 || end_signalled()) return;
  LineWait wait(k);
  (void)wait_until_taken(k, false);
}

}  // namespace plebix::kit
