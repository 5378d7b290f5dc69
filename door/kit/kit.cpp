#include "door/kit/kit.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "door/kit/session.h"
#include "door/kit/signals.h"

namespace plebix::kit {

namespace {
Kit g_process_kit;
Kit* g_kit = &g_process_kit;
SteadyClock g_steady_clock;
}  // namespace

void SteadyClock::sleep_for(Ms duration) {
  if (duration.count() > 0) {
    std::this_thread::sleep_for(duration);
  }
}

Kit& kit() { return *g_kit; }

Clock& kit_clock() { return g_kit->clock != nullptr ? *g_kit->clock : g_steady_clock; }

namespace {

class FlushingClock final : public Clock {
 public:
  TimePoint now() const override { return kit_clock().now(); }
  void sleep_for(Ms duration) override {
    kit_flush_output();
    kit_clock().sleep_for(duration);
  }
  bool is_real() const override { return kit_clock().is_real(); }
};

FlushingClock g_wait_clock;

}  // namespace

Clock& kit_wait_clock() { return g_wait_clock; }

DoorControl& door_control() { return g_kit->control; }

void kit_terminate(int code) {
  if (g_kit->terminate) {
    g_kit->terminate(code);
  }
  std::exit(code);
}

namespace {

// Sleeps for `slice` in poll() on the sysop console's descriptor, doing the
// console's own work whenever it wakes (a monitor attaching during a pause).
// False when there is nothing to poll: the caller sleeps.
bool sleep_serving_console(Ms slice) {
  Kit& k = kit();
  Clock& clock = kit_clock();
  const int fd = k.console && clock.is_real() ? k.console->service_fd() : -1;
  if (fd < 0) return false;
  const TimePoint end = clock.now() + slice;
  for (;;) {
    const Ms left = std::chrono::ceil<Ms>(end - clock.now());
    if (left <= Ms(0)) return true;
    if (end_signalled()) {
      // The housekeeping ends the session after this slice.
      clock.sleep_for(left);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) > 0) k.console->service();
  }
}

}  // namespace

void door_sleep(Ms duration) {
  // Slices of at most 250 ms keep the housekeeping on time during long waits.
  constexpr Ms k_slice{250};
  Clock& clock = kit_clock();
  // What the door produced reaches the caller first: the pause begins once the
  // line has taken it.
  kit_flush_output();
  const TimePoint end = clock.now() + duration;
  for (;;) {
    const TimePoint now = clock.now();
    if (now >= end) break;
    const Ms slice = std::min(k_slice, std::chrono::ceil<Ms>(end - now));
    if (!sleep_serving_console(slice)) clock.sleep_for(slice);
    kit_housekeeping();
    // The housekeeping's own texts (a time warning) go out before the rest of
    // the pause.
    if (clock.now() < end) kit_flush_output();
  }
}

ScopedKit::ScopedKit() : m_kit(std::make_unique<Kit>()), m_previous(g_kit) { g_kit = m_kit.get(); }

ScopedKit::~ScopedKit() { g_kit = m_previous; }

}  // namespace plebix::kit
