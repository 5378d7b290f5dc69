// The session's two clocks that can end it: the caller's time limit and the
// keyboard inactivity timeout, each with a warning shortly before the end.
#pragma once

#include "door/kit/clock.h"

namespace plebix::kit {

struct TimerEvent {
  enum class Kind { None, TimeWarning, InactivityWarning, TimeExpired, Inactivity };
  Kind kind = Kind::None;
  int amount = 0;  // minutes left for TimeWarning, seconds left for InactivityWarning
};

class SessionTimers {
 public:
  // `time_left_minutes` is the caller's time for this session (after any cut);
  // `inactivity_seconds` 0 switches the inactivity timeout off.
  void start(TimePoint now, int time_left_minutes, int inactivity_seconds);
  // A key from either side, pressed at `now`. A time no later than the last key
  // told changes nothing, so the last input time may be passed on every check.
  void key_pressed(TimePoint now);
  // Adds (or, negative, removes) minutes, as the sysop's time keys do.
  void adjust_minutes(int minutes) { m_limit += std::chrono::minutes(minutes); }
  // What has happened by `now`. Each warning is reported once.
  TimerEvent check(TimePoint now);
  // Whether the caller's time has run out by `now` (check() says TimeExpired),
  // without taking a warning.
  bool time_expired(TimePoint now) const { return now >= m_start + m_limit; }
  // Whole minutes left (rounded down, never below 0).
  int minutes_left(TimePoint now) const;
  // Seconds left, never below 0.
  std::chrono::seconds seconds_left(TimePoint now) const;

 private:
  TimePoint m_start{};
  std::chrono::seconds m_limit{0};
  std::chrono::seconds m_inactivity{0};
  TimePoint m_last_key{};
  int m_time_warned_at = -1;   // the minutes-left value last warned about
  bool m_inactivity_warned = false;
};

// Seconds before the inactivity end at which the caller is warned.
std::chrono::seconds inactivity_warning_lead(std::chrono::seconds timeout);

}  // namespace plebix::kit
