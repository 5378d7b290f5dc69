// What the sysop's time and lock-out keys leave in each drop file: a session
// started by door_init from the sample in a temporary directory, the keys typed
// at a fake console, the session ended by the sysop.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "door/kit/activity_log_session.h"
#include "door/kit/kit.h"
#include "door/kit/sysop/sysop.h"
#include "tests/support/drop_file_samples.h"
#include "tests/support/fake_console.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted_connection.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::SessionEnded;

class SysopDropFile : public ::testing::Test {
 protected:
  SysopDropFile() { kit_log_discard(); }
  ~SysopDropFile() override { kit_log_discard(); }

  // Starts a session from `file` (written as `name`), lets the sysop type `keys`
  // and returns the exit code; the keys must end the session.
  int run_session(const std::string& name, const std::string& file, const std::string& keys) {
    test::write_file(m_dir / name, file);
    ScopedKit k;
    kit_install_sysop();
    k->clock = &m_clock;
    k->line = std::make_unique<test::ScriptedConnection>(m_clock);
    auto console = std::make_unique<test::FakeConsole>(m_clock);
    console->type(keys);
    k->console = std::move(console);
    k->terminate = [](int code) { throw SessionEnded{code}; };
    // No start-up probe: its wait would be time used, and these sums are exact.
    k->control.charset = text::CharsetSetting::Cp437;
    std::snprintf(k->control.drop_file_path, sizeof k->control.drop_file_path, "%s",
                  m_dir.path().c_str());
    int code = -1;
    try {
      door_init();
      for (;;) door_get_key(true);
    } catch (const SessionEnded& e) {
      code = e.code;
    }
    kit_log_discard();
    return code;
  }

  test::TempDir m_dir;
  test::ManualClock m_clock;
};

// Time up twice, then hang up, with no time used: the two minutes in the fields
// the hosts read back, every other byte as it was.
TEST_F(SysopDropFile, TwoMinutesMoreAreWrittenBack) {
  const std::string door_sys = test::door_sys();  // 4380 s, 73 min
  EXPECT_EQ(run_session("DOOR.SYS", door_sys, "\x1b+\x1b+\x1bh"), 2);
  EXPECT_EQ(test::read_file(m_dir / "DOOR.SYS"),
            test::with_line(test::with_line(door_sys, 18, "4500"), 19, "75"));
  fs::remove(m_dir / "DOOR.SYS");

  const std::string exitinfo = test::exitinfo();  // TimeLimit 73
  EXPECT_EQ(run_session("EXITINFO.BBS", exitinfo, "\x0f+\x1b[1;3A\x0fh"), 2);
  const std::string after = test::read_file(m_dir / "EXITINFO.BBS");
  EXPECT_EQ(test::differing_offsets(exitinfo, after), std::vector<std::size_t>{1293});
  EXPECT_EQ(static_cast<unsigned char>(after[1293]), 75);
}

TEST_F(SysopDropFile, LockOutSetsSecurityZeroWhereTheHostReadsItBack) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::size_t> changed;  // EXITINFO.BBS: the offsets that change
    std::string want;                  // text files: the file afterwards
  };
  const std::string door_sys = test::door_sys();
  const std::string qbbs = test::qbbs_record();
  const Case cases[] = {
      {"DOOR.SYS", door_sys, {}, test::with_line(door_sys, 15, "0")},
      {"EXITINFO.BBS", test::exitinfo(), {691}, ""},  // security 50: the high byte is 0 already
      {"EXITINFO.BBS", qbbs, {373}, ""},
      // No host reads these back: they stay as the host wrote them.
      {"DOOR32.SYS", test::door32_sys(), {}, test::door32_sys()},
      {"DORINFO1.DEF", test::dorinfo(), {}, test::dorinfo()},
      {"CHAIN.TXT", test::chain_txt(), {}, test::chain_txt()},
      {"CALLINFO.BBS", test::callinfo(), {}, test::callinfo()},
      {"SFDOORS.DAT", test::sfdoors(), {}, test::sfdoors()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_session(c.name, c.file, "\x1bl"), 2);
    const std::string after = test::read_file(m_dir / c.name);
    if (c.want.empty()) {
      EXPECT_EQ(test::differing_offsets(c.file, after), c.changed);
      for (std::size_t at : c.changed) EXPECT_EQ(after[at], '\0');
    } else {
      EXPECT_EQ(after, c.want);
    }
    fs::remove(m_dir / c.name);
  }
}

// Lock-out and time together; the drop-to-BBS and hang-up keys alone change nothing.
TEST_F(SysopDropFile, OtherEndsLeaveTheFileAlone) {
  const std::string door_sys = test::door_sys();
  EXPECT_EQ(run_session("DOOR.SYS", door_sys, "\x1b-\x1bL"), 2);
  EXPECT_EQ(test::read_file(m_dir / "DOOR.SYS"),
            test::with_line(test::with_line(test::with_line(door_sys, 15, "0"), 18, "4320"), 19, "72"));
  for (const char* keys : {"\x1b" "d", "\x1b" "h"}) {
    test::write_file(m_dir / "DOOR.SYS", door_sys);
    EXPECT_EQ(run_session("DOOR.SYS", door_sys, keys), keys[1] == 'd' ? 5 : 2);
    EXPECT_EQ(test::read_file(m_dir / "DOOR.SYS"), door_sys);
  }
}

}  // namespace
}  // namespace plebix::kit
