#include "door/kit/timers.h"

#include <algorithm>

namespace plebix::kit {

namespace {
// The caller is told when this many minutes are left, and again at each below it.
constexpr int k_time_warning_minutes = 2;
}  // namespace

std::chrono::seconds inactivity_warning_lead(std::chrono::seconds timeout) {
  // 30 seconds, or half of a very short timeout.
  return std::min(std::chrono::seconds(30), timeout / 2);
}

void SessionTimers::start(TimePoint now, int time_left_minutes, int inactivity_seconds) {
  m_start = now;
  m_last_key = now;
  m_limit = std::chrono::minutes(std::max(time_left_minutes, 0));
  m_inactivity = std::chrono::seconds(std::max(inactivity_seconds, 0));
  m_time_warned_at = -1;
  m_inactivity_warned = false;
}

void SessionTimers::key_pressed(TimePoint now) {
  if (now <= m_last_key) return;  // told of this key (or of an older one) already
  m_last_key = now;
  m_inactivity_warned = false;
}

int SessionTimers::minutes_left(TimePoint now) const {
  auto left = std::chrono::duration_cast<std::chrono::seconds>(m_start + m_limit - now);
  if (left.count() <= 0) return 0;
  return static_cast<int>(left.count() / 60);
}

std::chrono::seconds SessionTimers::seconds_left(TimePoint now) const {
  auto left = std::chrono::duration_cast<std::chrono::seconds>(m_start + m_limit - now);
  return left.count() > 0 ? left : std::chrono::seconds(0);
}

TimerEvent SessionTimers::check(TimePoint now) {
  if (time_expired(now)) return {TimerEvent::Kind::TimeExpired, 0};
  if (m_inactivity.count() > 0) {
    const TimePoint end = m_last_key + m_inactivity;
    if (now >= end) return {TimerEvent::Kind::Inactivity, 0};
    if (!m_inactivity_warned && now >= end - inactivity_warning_lead(m_inactivity)) {
      m_inactivity_warned = true;
      auto left = std::chrono::ceil<std::chrono::seconds>(end - now);
      return {TimerEvent::Kind::InactivityWarning, static_cast<int>(left.count())};
    }
  }
  // Minutes left, rounded up: "1 minute left" during the last minute.
  auto left = std::chrono::ceil<std::chrono::seconds>(m_start + m_limit - now);
  const int minutes = static_cast<int>((left.count() + 59) / 60);
  if (minutes <= k_time_warning_minutes && minutes != m_time_warned_at) {
    m_time_warned_at = minutes;
    return {TimerEvent::Kind::TimeWarning, minutes};
  }
  return {};
}

}  // namespace plebix::kit
