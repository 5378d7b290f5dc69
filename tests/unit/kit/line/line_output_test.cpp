// The door's output on the caller's line: queued while the door runs and written
// before every wait; a caller who stops reading makes the door wait in bounded
// steps with the housekeeping running, and a line that takes nothing for the
// output timeout is a lost carrier. In process, on a test clock.
#include "door/kit/line/line_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/kit/activity_log_session.h"
#include "door/kit/kit.h"
#include "door/kit/session.h"
#include "door/kit/sysop/sysop.h"
#include "tests/support/door_output.h"
#include "tests/support/fake_console.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using test::SessionFixture;

// A session with its log open in a fresh folder, its timers running: the time
// limit and inactivity as `door_init` starts them.
class StalledCaller : public ::testing::Test {
 protected:
  StalledCaller() {
    kit_log_discard();
    DoorControl& c = fx.kit().control;
    c.log_enabled = true;
    std::strcpy(c.log_file_name, "PLB31.LOG");
    std::strcpy(c.program_name, "PLeBiX v3.1");
    EXPECT_TRUE(kit_log_open(dir.path()));
  }
  ~StalledCaller() override { kit_log_discard(); }

  void start_timers(int minutes, int inactivity_seconds) {
    fx.kit().timers.start(fx.clock().now(), minutes, inactivity_seconds);
    fx.kit().timers_running = true;
  }
  std::vector<std::string> log() { return test::log_texts(dir / "PLB31.LOG"); }
  std::string last_log_entries(std::size_t count) {
    const auto all = log();
    std::string out;
    for (std::size_t i = all.size() >= count ? all.size() - count : 0; i < all.size(); ++i) {
      out += all[i] + "\n";
    }
    return out;
  }

  test::TempDir dir;
  SessionFixture fx;
};

TEST_F(StalledCaller, TheOutputTimeoutIsACarrierLoss) {
  fx.kit().control.output_timeout_seconds = 45;
  start_timers(60, 0);
  fx.line().stop_reading();
  const TimePoint start = fx.clock().now();
  EXPECT_EQ(fx.run([] {
              door_printf("%s", "A screen the caller never reads\n\r");
              (void)kit_line_flush();  // the door's next wait
            }),
            k_exit_carrier_lost);
  EXPECT_EQ(fx.kit().control.end_reason, EndReason::CarrierLost);
  // The wait ended at the limit, with the housekeeping run on time meanwhile.
  EXPECT_GE(fx.clock().now() - start, 45s);
  EXPECT_LT(fx.clock().now() - start, 46s);
  EXPECT_LE(fx.clock().now() - fx.kit().last_kernel, 250ms);
  EXPECT_FALSE(fx.line().carrier());
  EXPECT_EQ(last_log_entries(2),
            "Caller's line took no output for 45 seconds\nCarrier lost, exiting door\n");
}

// A caller who reads again in time gets every byte, in order, and the session
// goes on.
TEST_F(StalledCaller, ACallerWhoReadsAgainInTimeGetsEverything) {
  fx.kit().control.output_timeout_seconds = 60;
  start_timers(60, 0);
  fx.line().stop_reading(30s);
  const TimePoint start = fx.clock().now();
  EXPECT_EQ(fx.run([] {
              door_printf("%s", "first ");
              door_printf("%s", "second");
              EXPECT_TRUE(kit_line_flush());
            }),
            -1);
  EXPECT_EQ(fx.clock().now() - start, 30s);
  EXPECT_EQ(fx.line().output(), "first second");
  EXPECT_TRUE(fx.line().carrier());
}

// The session's own limits still end a session whose caller does not read;
// their texts go in line behind the bytes that wait, never in between them.
struct Limit {
  const char* name;
  int minutes;
  int inactivity_seconds;
  int exit_code;
  const char* text;      // what the ending adds behind the waiting screen
  const char* log_line;  // the exit line
};

void PrintTo(const Limit& l, std::ostream* os) { *os << l.name; }

class LimitWhileStalled : public StalledCaller, public ::testing::WithParamInterface<Limit> {};

TEST_P(LimitWhileStalled, EndsTheSessionWithItsExitCode) {
  const Limit& limit = GetParam();
  fx.kit().control.output_timeout_seconds = 600;
  start_timers(limit.minutes, limit.inactivity_seconds);
  fx.line().stop_reading();
  const TimePoint start = fx.clock().now();
  EXPECT_EQ(fx.run([] {
              door_printf("%s", "the screen");
              (void)kit_line_flush();
            }),
            limit.exit_code);
  EXPECT_LT(fx.clock().now() - start, 600s) << "the output timeout came first";
  // The stalled line was given a short while at the end, then left.
  const std::string waiting = fx.line().unread_output();
  EXPECT_EQ(waiting.rfind("the screen", 0), 0u) << waiting;
  EXPECT_NE(waiting.find(limit.text), std::string::npos) << waiting;
  EXPECT_EQ(last_log_entries(1), std::string(limit.log_line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LimitWhileStalled,
    ::testing::Values(Limit{"Inactivity", 60, 20, k_exit_inactivity, "No key for too long",
                            "User keyboard inactivity time limit exceeded, exiting door"},
                      Limit{"TimeLimit", 2, 0, k_exit_time_expired, "Your time in the door is used up.",
                            "User's time limit expired, exiting door"}),
    [](const auto& info) { return std::string(info.param.name); });

// Inside door_exit (the door's hook prints while the line is stalled) the wait
// is short and ends nothing a second time.
TEST_F(StalledCaller, InsideDoorExitTheWaitIsShort) {
  fx.kit().control.output_timeout_seconds = 600;
  fx.kit().control.before_exit_hook = [] { door_printf("%s", "goodbye"); };
  fx.line().stop_reading();
  const TimePoint start = fx.clock().now();
  EXPECT_EQ(fx.run([] { door_exit(0, false); }), 0);
  EXPECT_LE(fx.clock().now() - start, 2 * k_exit_output_patience + 500ms);
  EXPECT_EQ(fx.kit().control.end_reason, EndReason::DoorExit);
  EXPECT_EQ(last_log_entries(1), "Exiting door with errorlevel 0\n");
}

// What the door sends is queued while it runs and written once, before it
// waits, whatever the wait: the caller has it when the wait begins, not after.
TEST(QueuedOutput, IsWrittenInOneWriteBeforeEveryWait) {
  struct Case {
    const char* wait;
    std::function<void(SessionFixture&)> run;  // sends "queued " "output" first
  };
  const std::vector<Case> cases = {
      {"a key",
       [](SessionFixture& fx) {
         fx.line().type("x", 5s);
         (void)door_get_key(true);
       }},
      {"an answer",
       [](SessionFixture& fx) {
         fx.line().type("y", 5s);
         (void)door_get_answer("YN");
       }},
      {"a line of input",
       [](SessionFixture& fx) {
         fx.line().type("ab\r", 5s);
         char text[8];
         door_input_str(text, 5, ' ', 255);
       }},
      {"the rest of a key whose first byte has come",
       [](SessionFixture& fx) {
         fx.line().type("\x1b", 0s);
         fx.line().type("[A" "q", 100ms);
         (void)door_get_key(false);
       }},
      {"a pause", [](SessionFixture&) { door_sleep(5000ms); }},
      {"the sysop's shell",
       [](SessionFixture& fx) {
         auto console = std::make_unique<test::FakeConsole>(fx.clock());
         test::FakeConsole& con = *console;
         fx.kit().console = std::move(console);
         con.script_shell(true, 3, [&fx] {
           // The shell has the sysop's terminal now: the caller has the wait text.
           EXPECT_EQ(fx.line().output(), "queued output[shell wait]");
           fx.clock().advance(5s);
         });
         fx.kit().control.shell_wait_text = "[shell wait]";
         kit_sysop_shell();
       }},
      {"the end of the session", [](SessionFixture&) { door_exit(0, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    SessionFixture fx;
    const TimePoint start = fx.clock().now();
    fx.run([&] {
      door_printf("%s", "queued ");
      door_printf("%s", "output");
      EXPECT_EQ(fx.line().output(), "") << "written before the door waits";
      c.run(fx);
    });
    const auto& chunks = fx.line().chunks();
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front().bytes.rfind("queued output", 0), 0u) << chunks.front().bytes;
    EXPECT_EQ(chunks.front().at, start);
  }
}

// Output that outgrows the queue goes out without waiting for the door's next
// wait, in one write; the rest follows at the wait.
TEST(QueuedOutput, AQueueOverItsLimitIsWrittenAtOnce) {
  SessionFixture fx;
  const std::string block(1000, 'x');
  std::size_t sent = 0;
  while (sent <= k_line_queue_limit) {
    door_send(block.data(), block.size(), true);
    sent += block.size();
  }
  ASSERT_EQ(fx.line().chunks().size(), 1u);
  EXPECT_EQ(fx.line().chunks().front().bytes.size(), sent);
  door_printf("%s", "tail");
  EXPECT_EQ(fx.line().chunks().size(), 1u);
  fx.run([] { door_sleep(10ms); });
  ASSERT_EQ(fx.line().chunks().size(), 2u);
  EXPECT_EQ(fx.line().chunks().back().bytes, "tail");
}

}  // namespace
}  // namespace plebix::kit
