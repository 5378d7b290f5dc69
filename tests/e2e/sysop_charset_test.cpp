// The sysop's own letters: typed at a UTF-8 terminal, at plbmon for a remote
// session (the caller on CP437 or on UTF-8) or at the console of a local
// session, "Café" reaches the door as the CP437 a CP437 keyboard gives. What the
// caller's line receives, what the sysop's screen shows and what is stored when
// the sysop adds a question are the door's own CP437 "Caf\x82"; a character
// CP437 lacks beeps at the sysop's terminal and reaches nobody.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/door_host.h"
#include "tests/e2e/sysop_host.h"
#include "tests/support/vterm_screen.h"

namespace plebix::test::door_host {
namespace {

using sysop_host::Follower;
using sysop_host::Monitor;

constexpr Ms k_deadline = 20s;

enum class Sysop { MonitorCp437Caller, MonitorUtf8Caller, LocalConsole };

void PrintTo(Sysop s, std::ostream* os) {
  *os << (s == Sysop::MonitorCp437Caller  ? "MonitorCp437Caller"
          : s == Sysop::MonitorUtf8Caller ? "MonitorUtf8Caller"
                                          : "LocalConsole");
}

class SysopLetters : public ::testing::TestWithParam<Sysop> {
 protected:
  void SetUp() override {
    write_file(dir / "plb1.cfg", "Node 1\r\nBBSDir " + dir.path().string() +
                                     "\r\nSysopName Dana Whitfield\r\nInactivityTimeout 600\r\n");
    const std::string door_sys = sample("door-sys-remote", "DOOR.SYS");
    write_file(dir / "DOOR.SYS", local() ? with_line(door_sys, 1, "COM0:") : door_sys);
  }
  bool local() const { return GetParam() == Sysop::LocalConsole; }
  bool utf8_caller() const { return GetParam() == Sysop::MonitorUtf8Caller; }

  ::testing::AssertionResult start() {
    m_door = door_on_pty({"plb1.cfg", "-CHARSET", utf8_caller() ? "UTF8" : "CP437"});
    // A local session's pty is the sysop's UTF-8 terminal; a remote one's is the caller's.
    m_caller = std::make_unique<Follower>(
        *m_door, 25, local() || utf8_caller() ? VtermScreen::Input::Utf8 : VtermScreen::Input::Cp437);
    if (!local()) {
      if (!m_caller->wait_for("Quit to the BbS")) return ::testing::AssertionFailure() << m_caller->all();
      m_monitor = std::make_unique<Monitor>(dir.path());
    }
    if (!sysop().wait_for("Quit to the BbS")) return ::testing::AssertionFailure() << sysop().all();
    return ::testing::AssertionSuccess();
  }
  Follower& sysop() { return local() ? *m_caller : m_monitor->screen(); }
  PtyChild& sysop_pty() { return local() ? *m_door : m_monitor->pty(); }
  void press(const std::string& keys) { sysop_pty().send(keys); }
  // Presses `keys` and waits until the sysop's screen shows `then`.
  ::testing::AssertionResult press_until(const std::string& keys, const std::string& then) {
    press(keys);
    if (sysop().wait_for(then, k_deadline)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << then << "\" after " << ::testing::PrintToString(keys)
                                         << ":\n" << sysop().all();
  }

  TempDir dir;
  std::unique_ptr<PtyChild> m_door;
  std::unique_ptr<Follower> m_caller;
  std::unique_ptr<Monitor> m_monitor;
};

TEST_P(SysopLetters, TheSysopsCafeIsTheDoorsCp437) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(press_until("a", "blank line cancels"));
  // The euro sign first: CP437 has none, so the sysop's terminal beeps and the
  // door gets nothing of it.
  const std::size_t before = sysop_pty().output().size();
  press("\xe2\x82\xac");
  EXPECT_TRUE(sysop().wait_until([&] { return sysop_pty().output().find('\a', before) != std::string::npos; }))
      << "no beep";
  ASSERT_TRUE(press_until("Caf\xc3\xa9 au lait?", "Caf\x82 au lait?"));
  if (!local()) {
    // The caller's line: CP437 as the door keeps it, or its UTF-8 for a UTF-8 caller.
    EXPECT_TRUE(m_caller->wait_for("Caf\x82 au lait?")) << m_caller->all();
    EXPECT_TRUE(contains(m_door->output(), utf8_caller() ? "Caf\xc3\xa9 au lait?" : "Caf\x82 au lait?"));
    EXPECT_FALSE(contains(m_door->output(), "Caf\xe2\x94\x9c"));  // "├" of a byte taken as CP437
  }
  ASSERT_TRUE(press_until("\r", "blank line when done"));
  ASSERT_TRUE(press_until("Oui\r", " 2:"));
  ASSERT_TRUE(press_until("Non\r", " 3:"));
  ASSERT_TRUE(press_until("\r", "Anonymous?"));
  ASSERT_TRUE(press_until("n", "own options?"));
  ASSERT_TRUE(press_until("y", "save this new question?"));
  press("y");
  ASSERT_TRUE(sysop().wait_for("Quit to the BbS", k_deadline)) << sysop().all();

  const std::string stored = read_file(dir / "PLB31.QST");
  const std::string question("Caf\x82 au lait?", 14);  // the question field, NUL-terminated
  ASSERT_GE(stored.size(), question.size());
  EXPECT_EQ(stored.substr(0, question.size()), question);
  EXPECT_TRUE(contains(read_file(dir / "PLB31.LOG"), "User adding questions: Caf\x82 au lait?"));

  ASSERT_TRUE(press_until("q", "ENTER"));
  press("\r");
  EXPECT_EQ(m_door->wait_exit(k_deadline), 0);
}

INSTANTIATE_TEST_SUITE_P(Consoles, SysopLetters,
                         ::testing::Values(Sysop::MonitorCp437Caller, Sysop::MonitorUtf8Caller, Sysop::LocalConsole),
                         [](const ::testing::TestParamInfo<Sysop>& info) { return ::testing::PrintToString(info.param); });

}  // namespace
}  // namespace plebix::test::door_host
