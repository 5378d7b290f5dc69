// Every kit-side end of a session goes through door_exit: the door's hook first,
// then the log's exit line for the reason, and the reason's exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/kit/activity_log_session.h"
#include "door/kit/kit.h"
#include "door/kit/session.h"
#include "tests/support/door_output.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

using test::SessionFixture;

// The hook takes no arguments and returns nothing, so it counts in a global, which each case
// zeroes before ending its session.
int g_hook_runs = 0;
void before_exit() {
  // The count shows that the hook ran once; its log line shows when, by standing just before the
  // exit line.
  ++g_hook_runs;
  (void)door_log_write("hook ran");
}

struct Case {
  EndReason reason;
  int code;
  const char* exit_line;
};

TEST(SessionEnd, EachReasonLogsItsLineAndEndsWithItsCode) {
  const Case cases[] = {
      {EndReason::SysopHangUp, k_exit_sysop_hang_up, "System operator terminating call, exiting door"},
      {EndReason::SysopDropToBbs, k_exit_drop_to_bbs, "System operator returning user to BBS, exiting door"},
      {EndReason::CarrierLost, k_exit_carrier_lost, "Carrier lost, exiting door"},
      {EndReason::TimeExpired, k_exit_time_expired, "User's time limit expired, exiting door"},
      {EndReason::Inactivity, k_exit_inactivity, "User keyboard inactivity time limit exceeded, exiting door"},
  };
  for (const Case& c : cases) {
    // Declared before the fixture, so the directory outlives the session that logs into it.
    test::TempDir dir;
    kit_log_discard();
    SessionFixture s;
    auto& control = s.kit().control;
    control.log_enabled = true;
    // Set before kit_log_open, which is passed only the directory.
    std::snprintf(control.log_file_name, sizeof control.log_file_name, "%s", "END.LOG");
    std::snprintf(control.program_name, sizeof control.program_name, "%s", "PLeBiX v3.1");
    control.before_exit_hook = before_exit;
    ASSERT_TRUE(kit_log_open(dir.path()));
    g_hook_runs = 0;
    // The code is passed in beside the reason, so the check below shows that it comes through
    // unchanged, not that the reason selects it.
    const int code = s.run([&] { kit_end_session(c.reason, c.code, false); });
    EXPECT_EQ(code, c.code) << c.exit_line;
    EXPECT_EQ(g_hook_runs, 1);
    const auto log = test::log_texts(dir / "END.LOG");
    // With fewer than two entries, size() - 2 would wrap round to a huge unsigned index.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "hook ran");
    EXPECT_EQ(log.back(), c.exit_line);
    kit_log_discard();
  }
}

}  // namespace
}  // namespace plebix::kit
