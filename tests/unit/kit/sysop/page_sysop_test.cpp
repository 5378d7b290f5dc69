#include <errno.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "door/kit/activity_log_session.h"
#include "door/kit/door.h"
#include "tests/support/door_output.h"
#include "tests/support/session_fixture.h"
#include "tests/support/syslog_listener.h"

namespace plebix::kit {
namespace {

using test::log_entries;

using namespace std::chrono_literals;
using test::SessionFixture;

int minute_now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_hour * 60 + local.tm_min;
}

class PageSysop : public ::testing::Test {
 protected:
  PageSysop() {
    kit_log_discard();
    auto& c = s.kit().control;
    c.log_enabled = true;
    std::snprintf(c.log_file_name, sizeof c.log_file_name, "%s", "PAGE.LOG");
    std::snprintf(c.program_name, sizeof c.program_name, "%s", "PLeBiX v3.1");
    c.page_duration = 4;
    c.paging_today = {0, 0};  // always available
  }
  ~PageSysop() override { kit_log_discard(); }
  std::vector<std::string> log() { return log_entries(test::read_file(dir / "PAGE.LOG")); }
  int beeps() {
    int n = 0;
    for (char ch : s.line().output()) n += ch == '\a';
    return n;
  }

  test::TempDir dir;
  SessionFixture s;
};

TEST_F(PageSysop, WithinHoursLogsThePageAndBeepsOncePerSecond) {
  s.line().type("Need help\r", 1s);
  const auto start = s.clock().now();
  s.run([] { door_page_sysop(); });
  EXPECT_EQ(beeps(), 4);
  EXPECT_GE(s.clock().now() - start, 4s);
  const auto entries = log();
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[entries.size() - 2], "User paging system operator");
  EXPECT_EQ(entries.back(), "Reason for chat: Need help");
}

TEST_F(PageSysop, LongReasonIsLoggedCutAfterFiftyCharacters) {
  const std::string reason(77, 'r');
  s.line().type(reason + "\r", 1s);
  s.run([] { door_page_sysop(); });
  // The line input takes 60 characters; the log entry keeps 50 of them.
  EXPECT_EQ(log().back(), "Reason for chat: " + std::string(50, 'r'));
}

TEST_F(PageSysop, BlankReasonCancelsAndOutOfHoursRefuses) {
  s.line().type("\r", 1s);
  s.run([] { door_page_sysop(); });
  EXPECT_EQ(beeps(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "PAGE.LOG"));

  const int now = minute_now();
  s.kit().control.paging_today = {(now + 120) % 1440, (now + 180) % 1440};
  s.line().type("Hello\r", 1s);
  s.run([] { door_page_sysop(); });
  EXPECT_EQ(beeps(), 0);
  EXPECT_NE(s.line().output().find("not available"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "PAGE.LOG"));
}

// A page reaches a sysop who watches no session through the system log (here a
// socket of the test's own): one notice with the node, the caller and the whole
// reason, in UTF-8 where the caller typed CP437. A cancelled page and one out of
// hours send nothing.
TEST_F(PageSysop, APageGoesToTheSystemLogWithNodeCallerAndReason) {
  test::SyslogListener syslog(dir / "syslog.sock");
  s.kit().system_log_socket = syslog.path().string();
  s.kit().control.node = 3;
  std::snprintf(s.kit().control.user_name, sizeof s.kit().control.user_name, "%s", "J\x81rgen M\x94ller");
  const std::string reason = "Gr\x81\xE1" "e, the poll on caf\x82s is broken and I need your help";
  s.line().type(reason + "\r", 1s);
  s.run([] { door_page_sysop(); });
  const std::vector<std::string> records = syslog.take();
  ASSERT_EQ(records.size(), 1u);
  // Facility user, severity notice; the form is the same as every record's.
  EXPECT_TRUE(records[0].starts_with("<13>")) << records[0];
  const std::string tag = std::string(program_invocation_short_name) + "[" + std::to_string(::getpid()) + "]: ";
  EXPECT_TRUE(records[0].ends_with(tag + "Node 3: J\u00fcrgen M\u00f6ller pages the sysop for chat: "
                                         "Gr\u00fc\u00dfe, the poll on caf\u00e9s is broken and I need your help"))
      << records[0];

  s.line().type("\r", 1s);
  s.run([] { door_page_sysop(); });
  const int now = minute_now();
  s.kit().control.paging_today = {(now + 120) % 1440, (now + 180) % 1440};
  s.line().type("Hello\r", 1s);
  s.run([] { door_page_sysop(); });
  EXPECT_TRUE(syslog.take().empty());
}

}  // namespace
}  // namespace plebix::kit
