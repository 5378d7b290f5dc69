// The sysop's page program (PageCommand) in a session: started for a page with
// the caller's texts in its environment, collected without holding the page up,
// and every way it fails told in the activity log and the system log, never to
// the caller.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "door/kit/activity_log_session.h"
#include "door/kit/door.h"
#include "door/kit/sysop/sysop.h"
#include "tests/support/door_output.h"
#include "tests/support/session_fixture.h"
#include "tests/support/syslog_listener.h"

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class PageProgramSession : public ::testing::Test {
 protected:
  PageProgramSession() {
    kit_log_discard();
    auto& c = s.kit().control;
    c.log_enabled = true;
    std::snprintf(c.log_file_name, sizeof c.log_file_name, "%s", "PAGE.LOG");
    std::snprintf(c.program_name, sizeof c.program_name, "%s", "PLeBiX v3.1");
    std::snprintf(c.user_name, sizeof c.user_name, "%s", "J\x81rgen M\x94ller");
    c.node = 4;
    c.page_duration = 2;
    c.paging_today = {0, 0};  // always available
    s.kit().system_log_socket = syslog.path().string();
  }
  ~PageProgramSession() override { kit_log_discard(); }

  // A page with `reason`, the caller's dialogue as it went.
  std::string page(const std::string& command, const std::string& reason) {
    s.kit().config_state.page_command = command;
    s.clear_output();
    s.line().type(reason + "\r", 1s);
    s.run([] { door_page_sysop(); });
    return test::without_escapes(s.output());
  }
  // The housekeeping's collection, until every page program has ended (a
  // process state, for as long as a busy machine needs).
  bool collect_all() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      kit_collect_page_programs();
      if (kit_sysop().page_programs.empty()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }
  std::vector<std::string> log() { return test::log_entries(test::read_file(dir / "PAGE.LOG")); }

  test::TempDir dir;
  test::SyslogListener syslog{dir / "syslog.sock"};
  test::SessionFixture s;
};

TEST_F(PageProgramSession, TheCallersTextsReachTheProgramInItsEnvironmentAlone) {
  test::write_file(dir / "record.sh",
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$#\" \"$@\" \"$PLEBIX_NODE\" \"$PLEBIX_CALLER\" \"$PLEBIX_REASON\" > got.tmp\n"
                   "mv got.tmp got\n");
  fs::permissions(dir / "record.sh", fs::perms::owner_all);
  page("./record.sh \"two words\" 'x", "Caf\x82 $(id) \xB0\xDB");
  ASSERT_TRUE(collect_all());
  EXPECT_EQ(test::read_file(dir / "got"),
            "2\ntwo words\n'x\n4\nJ\u00fcrgen M\u00f6ller\nCaf\u00e9 $(id) \u2591\u2588\n");
  // It ended well: nothing logged beyond the page itself.
  EXPECT_EQ(log().back(), "Reason for chat: Caf\x82 $(id) \xB0\xDB");
}

// Each way the program fails gives one line in the activity log and a warning in
// the system log; the caller's dialogue is the usual one throughout. Without a
// command nothing is started.
TEST_F(PageProgramSession, EachFailureIsLoggedAndTheCallerSeesTheUsualPage) {
  const struct {
    std::string command;
    std::string line;  // "" = nothing logged
  } cases[] = {
      {"", ""},
      {"/bin/true", ""},
      {"notify-send \"Page on", "Page command not started: a double quote in PageCommand is not closed"},
      {"\"\" x", "Page command not started: PageCommand names no program"},
      {"plebix-no-such-program \"Page on the BBS\"",
       "Page command plebix-no-such-program could not be started: No such file or directory"},
      {"/bin/sh -c \"exit 3\"", "Page command /bin/sh ended with exit code 3"},
      {"/bin/sh -c \"kill -KILL $$\"", "Page command /bin/sh ended with signal 9 (Killed)"},
  };
  for (const auto& c : cases) {
    (void)syslog.take();
    const std::string seen = page(c.command, "Help");
    ASSERT_TRUE(collect_all()) << c.command;
    EXPECT_NE(seen.find("Paging system operator for chat"), std::string::npos) << c.command;
    EXPECT_NE(seen.find("The sysop does not answer just now."), std::string::npos) << c.command;
    EXPECT_EQ(seen.find("Page command"), std::string::npos) << c.command;
    const std::vector<std::string> entries = log();
    const std::vector<std::string> records = syslog.take();
    if (c.line.empty()) {
      EXPECT_EQ(entries.back(), "Reason for chat: Help") << c.command;
      EXPECT_EQ(records.size(), 1u) << c.command;  // the page's own notice
    } else {
      EXPECT_EQ(entries.back(), c.line) << c.command;
      ASSERT_EQ(records.size(), 2u) << c.command;
      EXPECT_TRUE(records[1].starts_with("<12>")) << records[1];  // user.warning
      EXPECT_TRUE(records[1].ends_with(c.line)) << records[1];
    }
  }
}

// The page goes on while the program runs; the housekeeping of the door's
// waits collects it once it ends, and says nothing of one that ended well.
TEST_F(PageProgramSession, AProgramStillRunningIsCollectedByTheHousekeepingLater) {
  test::write_file(dir / "wait.sh", "#!/bin/sh\nwhile [ ! -e go ]; do sleep 0.01; done\nexit 5\n");
  fs::permissions(dir / "wait.sh", fs::perms::owner_all);
  page("./wait.sh", "Help");
  ASSERT_EQ(kit_sysop().page_programs.size(), 1u);
  const pid_t pid = kit_sysop().page_programs.front().pid;
  EXPECT_EQ(::kill(pid, 0), 0);  // running after the whole dialogue
  test::write_file(dir / "go", "");
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!kit_sysop().page_programs.empty() && std::chrono::steady_clock::now() < deadline) {
    s.run([] { door_sleep(Ms(300)); });  // a wait of the door's, with its housekeeping
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(kit_sysop().page_programs.empty());
  EXPECT_EQ(log().back(), "Page command ./wait.sh ended with exit code 5");
}

}  // namespace
}  // namespace plebix::kit
