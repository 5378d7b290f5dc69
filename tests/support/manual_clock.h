// A clock that moves only when told to: sleep_for jumps forward and records the wait.
#pragma once

#include <vector>

#include "door/kit/clock.h"

namespace plebix::test {

class ManualClock final : public kit::Clock {
 public:
  kit::TimePoint now() const override { return m_now; }
  void sleep_for(kit::Ms duration) override {
    m_sleeps.push_back(duration);
    if (duration.count() > 0) m_now += duration;
  }
  void advance(kit::Ms duration) { m_now += duration; }
  // Every sleep_for since the last clear, in order.
  const std::vector<kit::Ms>& sleeps() const { return m_sleeps; }
  void clear_sleeps() { m_sleeps.clear(); }

 private:
  kit::TimePoint m_now{std::chrono::hours(1000)};
  std::vector<kit::Ms> m_sleeps;
};

}  // namespace plebix::test
