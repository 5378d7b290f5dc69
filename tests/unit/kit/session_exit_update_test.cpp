// The drop file's exit update as door_init and door_exit run it: the caller's time
// left is written back only when the sysop changed it, and then with the minutes
// that MaximumDoorTime held back for the door given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <string>

#include "door/kit/activity_log_session.h"
#include "door/kit/kit.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted_connection.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::SessionEnded;
using test::write_file;

const fs::path k_samples = fs::path(PLEBIX_SOURCE_DIR) / "tests/data/dropfiles";

// The text drop file with line `number` (1-based) replaced, line ends kept.
std::string with_line(const std::string& file, int number, const std::string& value) {
  std::size_t begin = 0;
  for (int n = 1; n < number; ++n) begin = file.find('\n', begin) + 1;
  std::size_t end = file.find('\r', begin);
  return file.substr(0, begin) + value + file.substr(end);
}

// Sessions of a real kit, started from the drop file in a temporary directory
// with a scripted caller's line and a manual clock.
class ExitUpdate : public ::testing::Test {
 protected:
  ExitUpdate() { kit_log_discard(); }
  ~ExitUpdate() override { kit_log_discard(); }

  // Starts a session with MaximumDoorTime `max_door_time`, lets the sysop change
  // the caller's time by `sysop_minutes` (0: no change), lets `used` pass and ends
  // it with door_exit.
  void run_session(int max_door_time, int sysop_minutes, Ms used) {
    ScopedKit k;
    k->clock = &m_clock;
    k->line = std::make_unique<test::ScriptedConnection>(m_clock);
    k->terminate = [](int code) { throw SessionEnded{code}; };
    std::snprintf(k->control.drop_file_path, sizeof k->control.drop_file_path, "%s",
                  m_dir.path().c_str());
    k->control.max_door_time = max_door_time;
    door_init();
    if (sysop_minutes != 0) {
      k->timers.adjust_minutes(sysop_minutes);
      k->time_adjusted = true;
    }
    m_clock.advance(used);
    EXPECT_THROW(door_exit(0, false), SessionEnded);
    kit_log_discard();
  }

  test::TempDir m_dir;
  test::ManualClock m_clock;
};

TEST_F(ExitUpdate, DoorSysTimeLinesCarryTheTimeLeftAndTheMinutesHeldBack) {
  const std::string original = read_file(k_samples / "door-sys-remote/DOOR.SYS");  // 4380 s, 73 min
  struct Case {
    const char* label;
    int max_door_time;
    int sysop_minutes;
    Ms used;
    const char* seconds;  // lines 18 and 19 afterwards; nullptr: the file is untouched
    const char* minutes;
  };
  const Case cases[] = {
      {"no change of time", 0, 0, 600s, nullptr, nullptr},
      {"no change, time cut for the door", 2, 0, 90s, nullptr, nullptr},
      // 73 + 5 minutes, 10 used: 68 minutes (4080 s) left.
      {"sysop adds time", 0, 5, 600s, "4080", "68"},
      // Cut to 2 (71 held back), 5 added, 30 s used: 390 s + 71 minutes.
      {"sysop adds time to a cut session", 2, 5, 30s, "4650", "77"},
      // Cut to 2, one taken away, the last minute used up: the 71 come back whole.
      {"door time used up", 2, -1, 90s, "4260", "71"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(m_dir / "DOOR.SYS", original);
    run_session(c.max_door_time, c.sysop_minutes, c.used);
    const std::string want =
        c.seconds == nullptr ? original
                             : with_line(with_line(original, 18, c.seconds), 19, c.minutes);
    EXPECT_EQ(read_file(m_dir / "DOOR.SYS"), want);
  }
}

TEST_F(ExitUpdate, ExitInfoTimeLimitCarriesTheMinutesHeldBack) {
  const std::string original = read_file(k_samples / "exitinfo-remote/EXITINFO.BBS");  // 73 min
  write_file(m_dir / "EXITINFO.BBS", original);
  run_session(2, 5, 30s);
  std::string want = original;
  want[1293] = 77;  // 390 s left (6 whole minutes) + 71 held back
  want[1294] = 0;
  EXPECT_EQ(read_file(m_dir / "EXITINFO.BBS"), want);
}

}  // namespace
}  // namespace plebix::kit
