// A local session at a terminal smaller than the door's 80 x 25 screen (here a
// pty of 60 x 20, as `make run` in a small window): the sysop is told what size
// the terminal has and that the door needs 80 x 25 before the door takes the
// screen, and the door goes on when the sysop has read it.
#include <sys/ioctl.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/e2e/door_host.h"

namespace plebix::test::door_host {
namespace {

const std::string k_notice =
    "plebix: this terminal is 60 x 20, smaller than the\r\n"
    "door's screen of 80 x 25: its right and bottom parts\r\n"
    "will not show. Make the terminal larger, or press a\r\n"
    "key to go on as it is (the door goes on by itself in\r\n"
    "15 seconds).\r\n";
// The console takes the terminal's screen (the alternate screen).
const std::string k_screen_taken = "\x1b[?1049h";

class SmallTerminal : public ::testing::Test {
 protected:
  void SetUp() override { write_file(dir / "plb1.cfg", "Node 1\r\nSysopName Walter Hensley\r\n"); }
  // The door's local session on a pty of `cols` x `rows` with the host's settings.
  std::unique_ptr<PtyChild> local_door(int rows, int cols) {
    const termios settings = host_settings();
    return std::make_unique<PtyChild>(
        &settings, []() -> int { exec_door({"plb1.cfg", "-local", "-USERNAME", "Walter", "Hensley"}); }, rows, cols);
  }
  TempDir dir;
};

// The notice on the terminal's own screen, then nothing until a key; the key
// answers the notice alone (Q at the menu would end the session), and the menu
// comes up, as much of it as the terminal shows.
TEST_F(SmallTerminal, TheSysopIsToldTheSizeAndAKeyGoesOn) {
  auto door = local_door(20, 60);
  ASSERT_TRUE(door->read_until(k_notice, 10s)) << visible_text(door->output());
  EXPECT_FALSE(contains(door->output(), k_screen_taken)) << "the notice comes before the door takes the screen";
  door->send("q");
  ASSERT_TRUE(read_until_visible(*door, "Vote on Topic", 10s)) << visible_text(door->output());
  EXPECT_LT(door->output().find(k_notice), door->output().find(k_screen_taken));
  door->send("q");
  ASSERT_TRUE(read_until_visible(*door, "ENTER", 10s)) << visible_text(door->output());
  door->send("\r");
  EXPECT_EQ(door->wait_exit(10s), 0);
  EXPECT_TRUE(host_settings_back(*door));
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log("Walter Hensley", "Exiting door with errorlevel 0")));
}

// The sysop makes the terminal large enough while the notice is shown: the door
// goes on at once, without a key.
TEST_F(SmallTerminal, GrowingTheTerminalGoesOnAtOnce) {
  auto door = local_door(20, 60);
  ASSERT_TRUE(door->read_until(k_notice, 10s)) << visible_text(door->output());
  const winsize size{25, 80, 0, 0};
  ASSERT_EQ(::ioctl(door->master(), TIOCSWINSZ, &size), 0);  // the kernel sends the door SIGWINCH
  ASSERT_TRUE(read_until_visible(*door, "Vote on Topic", 10s)) << visible_text(door->output());
  door->send("q");
  ASSERT_TRUE(read_until_visible(*door, "ENTER", 10s));
  door->send("\r");
  EXPECT_EQ(door->wait_exit(10s), 0);
}

// Only a terminal smaller than 80 x 25 in either direction gets the notice.
TEST_F(SmallTerminal, AnyTerminalOfTheDoorsSizeGetsNoNotice) {
  struct Case {
    int rows;
    int cols;
    bool notice;
  };
  const Case cases[] = {{25, 80, false}, {40, 132, false}, {24, 80, true}, {25, 79, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows));
    auto door = local_door(c.rows, c.cols);
    const std::string notice =
        "plebix: this terminal is " + std::to_string(c.cols) + " x " + std::to_string(c.rows) + ", smaller than";
    if (c.notice) {
      ASSERT_TRUE(door->read_until(notice, 10s)) << visible_text(door->output());
      door->send(" ");
    }
    ASSERT_TRUE(read_until_visible(*door, "Vote on Topic", 10s)) << visible_text(door->output());
    EXPECT_EQ(contains(door->output(), "plebix: this terminal is"), c.notice);
    door->send("q");
    ASSERT_TRUE(read_until_visible(*door, "ENTER", 10s));
    door->send("\r");
    EXPECT_EQ(door->wait_exit(10s), 0);
  }
}

}  // namespace
}  // namespace plebix::test::door_host
