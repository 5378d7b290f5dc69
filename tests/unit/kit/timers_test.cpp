#include "door/kit/timers.h"

#include <gtest/gtest.h>

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using Kind = TimerEvent::Kind;

const TimePoint t0{std::chrono::hours(10)};

TEST(SessionTimers, TimeLimitWarnsInTheLastTwoMinutesThenExpires) {
  SessionTimers timers;
  timers.start(t0, 5, 0);
  EXPECT_EQ(timers.check(t0 + 2min + 59s).kind, Kind::None);
  auto warn = timers.check(t0 + 3min);
  EXPECT_EQ(warn.kind, Kind::TimeWarning);
  EXPECT_EQ(warn.amount, 2);
  EXPECT_EQ(timers.check(t0 + 3min + 30s).kind, Kind::None);  // once per minute value
  auto last = timers.check(t0 + 4min + 1s);
  EXPECT_EQ(last.kind, Kind::TimeWarning);
  EXPECT_EQ(last.amount, 1);
  EXPECT_EQ(timers.check(t0 + 4min + 59s).kind, Kind::None);
  EXPECT_EQ(timers.check(t0 + 5min).kind, Kind::TimeExpired);
}

TEST(SessionTimers, KeysPostponeTheInactivityEndButNotTheTimeLimit) {
  SessionTimers timers;
  timers.start(t0, 60, 200);
  EXPECT_EQ(timers.check(t0 + 169s).kind, Kind::None);
  auto warn = timers.check(t0 + 170s);
  EXPECT_EQ(warn.kind, Kind::InactivityWarning);
  EXPECT_EQ(warn.amount, 30);
  EXPECT_EQ(timers.check(t0 + 180s).kind, Kind::None);
  timers.key_pressed(t0 + 199s);
  EXPECT_EQ(timers.check(t0 + 300s).kind, Kind::None);
  EXPECT_EQ(timers.check(t0 + 399s).kind, Kind::Inactivity);
  EXPECT_EQ(timers.check(t0 + 60min).kind, Kind::TimeExpired);
}

TEST(SessionTimers, ShortTimeoutWarnsAtHalfAndZeroTimeExpiresAtOnce) {
  SessionTimers timers;
  timers.start(t0, 10, 6);
  EXPECT_EQ(timers.check(t0 + 2s).kind, Kind::None);
  EXPECT_EQ(timers.check(t0 + 3s).kind, Kind::InactivityWarning);
  EXPECT_EQ(timers.check(t0 + 6s).kind, Kind::Inactivity);

  SessionTimers none;
  none.start(t0, 0, 200);
  EXPECT_EQ(none.check(t0).kind, Kind::TimeExpired);
}

TEST(SessionTimers, MinutesLeftAndAdjustment) {
  SessionTimers timers;
  timers.start(t0, 30, 0);
  EXPECT_EQ(timers.minutes_left(t0 + 10min + 30s), 19);
  timers.adjust_minutes(5);
  EXPECT_EQ(timers.minutes_left(t0 + 10min + 30s), 24);
  EXPECT_EQ(timers.minutes_left(t0 + 2h), 0);
}

}  // namespace
}  // namespace plebix::kit
