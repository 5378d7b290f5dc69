#include "door/kit/kit.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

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

DoorControl& door_control() { return g_kit->control; }

void kit_terminate(int code) {
  if (g_kit->terminate) {
    g_kit->terminate(code);
  }
  std::exit(code);
}

void door_sleep(Ms duration) {
  // Slices of at most 250 ms keep the housekeeping on time during long waits.
  constexpr Ms k_slice{250};
  Clock& clock = kit_clock();
  const TimePoint end = clock.now() + duration;
  for (;;) {
    const TimePoint now = clock.now();
    if (now >= end) break;
    clock.sleep_for(std::min(k_slice, std::chrono::ceil<Ms>(end - now)));
    kit_housekeeping();
  }
}

ScopedKit::ScopedKit() : m_kit(std::make_unique<Kit>()), m_previous(g_kit) { g_kit = m_kit.get(); }

ScopedKit::~ScopedKit() { g_kit = m_previous; }

}  // namespace plebix::kit
