#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "door/kit/kit.h"
#include "door/kit/session.h"
#include "door/kit/line/stdio_connection.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using test::SessionFixture;

int g_hook_runs = 0;

TEST(Kernel, CarrierLossEndsTheSessionWithExitCodeOne) {
  SessionFixture fx;
  g_hook_runs = 0;
  fx.kit().control.before_exit_hook = [] { ++g_hook_runs; };
  EXPECT_EQ(fx.run([] { door_kernel(); }), -1) << "the line is still up";
  fx.line().caller_hangs_up();
  EXPECT_EQ(fx.run([] { door_kernel(); }), k_exit_carrier_lost);
  EXPECT_EQ(fx.kit().control.end_reason, EndReason::CarrierLost);
  EXPECT_EQ(g_hook_runs, 1);
  EXPECT_TRUE(fx.kit().ending);
}

// A pipe that the host closed ends the session from the housekeeping alone,
// though no key was asked for (as while waiting for a file another node holds).
TEST(Kernel, NoticesAClosedPipeWithoutReadingAKey) {
  SessionFixture fx;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(sink, 0);
  fx.kit().line = std::make_unique<StdioConnection>(fds[0], sink);
  EXPECT_EQ(fx.run([] { door_kernel(); }), -1) << "the line is still up";
  ASSERT_EQ(::write(fds[1], "v", 1), 1);
  ::close(fds[1]);
  EXPECT_EQ(fx.run([] { door_kernel(); }), k_exit_carrier_lost);
  EXPECT_EQ(fx.kit().control.end_reason, EndReason::CarrierLost);
  fx.kit().line.reset();
  ::close(fds[0]);
  ::close(sink);
}

TEST(Kernel, RunsFromTheHousekeepingEvery250Ms) {
  SessionFixture fx;
  const TimePoint start = fx.kit().last_kernel;
  fx.clock().advance(249ms);
  kit_housekeeping();
  EXPECT_EQ(fx.kit().last_kernel, start);
  fx.clock().advance(1ms);
  kit_housekeeping();
  EXPECT_EQ(fx.kit().last_kernel, start + 250ms);
  fx.line().caller_hangs_up();
  fx.clock().advance(100ms);
  EXPECT_EQ(fx.run([] { kit_housekeeping(); }), -1) << "not due yet";
  fx.clock().advance(150ms);
  EXPECT_EQ(fx.run([] { kit_housekeeping(); }), k_exit_carrier_lost);
}

// The door's before-exit hook may use the kit while the line is already gone:
// the kernel must not end the session a second time from inside door_exit.
TEST(Kernel, DoesNothingInsideDoorExit) {
  SessionFixture fx;
  g_hook_runs = 0;
  fx.kit().control.before_exit_hook = [] {
    ++g_hook_runs;
    static_cast<test::ScriptedConnection&>(*kit().line).caller_hangs_up();
    door_kernel();
    kit_housekeeping();
  };
  fx.clock().advance(1s);
  EXPECT_EQ(fx.run([] { door_exit(0, false); }), 0);
  EXPECT_EQ(g_hook_runs, 1);
  EXPECT_EQ(fx.kit().control.end_reason, EndReason::DoorExit);
}

TEST(Kernel, ANestedDoorExitEndsWithTheFirstErrorlevel) {
  SessionFixture fx;
  g_hook_runs = 0;
  fx.kit().control.before_exit_hook = [] {
    ++g_hook_runs;
    door_exit(9, false);
  };
  EXPECT_EQ(fx.run([] { door_exit(4, false); }), 4);
  EXPECT_EQ(g_hook_runs, 1);
}

TEST(Kernel, TheReasonTheKitGaveIsKeptByDoorExit) {
  SessionFixture fx;
  EXPECT_EQ(fx.run([] { kit_end_session(EndReason::Inactivity, k_exit_inactivity, false); }),
            k_exit_inactivity);
  EXPECT_EQ(fx.kit().control.end_reason, EndReason::Inactivity);
}

}  // namespace
}  // namespace plebix::kit
