// Monotonic time and waiting, behind an interface so that tests can move time.
#pragma once

#include <chrono>

namespace plebix::kit {

using Ms = std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Waits at least `duration`. Tests jump time forward instead.
  virtual void sleep_for(Ms duration) = 0;
  // True for the real clock: waits may block in poll() on the line.
  virtual bool is_real() const { return false; }
};

// std::chrono::steady_clock.
class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(Ms duration) override;
  bool is_real() const override { return true; }
};

}  // namespace plebix::kit
