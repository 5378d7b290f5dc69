// The sysop's keys in a running session: a fake console types them, a scripted
// line is the caller, the manual clock keeps time. Exit codes, log lines, what the
// caller receives, the status rows the console is handed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "door/kit/activity_log_session.h"
#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/kit/session.h"
#include "door/kit/sysop/sysop.h"
#include "tests/support/door_output.h"
#include "tests/support/fake_console.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using test::FakeConsole;
using test::SessionFixture;
using Mode = SessionFixture::Mode;

constexpr std::uint8_t k_sysop_colour = 0x0E;
constexpr std::uint8_t k_user_colour = 0x0B;

// A session with the sysop at a fake console and the activity log open.
struct Bench {
  explicit Bench(Mode mode = Mode::Ansi) : s(mode) {
    kit_log_discard();
    DoorControl& c = s.kit().control;
    c.log_enabled = true;
    std::snprintf(c.log_file_name, sizeof c.log_file_name, "%s", "SYSOP.LOG");
    std::snprintf(c.program_name, sizeof c.program_name, "%s", "PLeBiX v3.1");
    c.chat_sysop_colour = k_sysop_colour;
    c.chat_user_colour = k_user_colour;
    c.chat_ended_text = "[chat over]";
    c.shell_wait_text = "[shell wait]";
    c.shell_return_text = "[shell back]";
    auto console = std::make_unique<FakeConsole>(s.clock());
    con = console.get();
    s.kit().console = std::move(console);
    s.kit().timers.start(s.clock().now(), 60, 200);
    s.kit().timers_running = true;
    EXPECT_TRUE(kit_log_open(dir.path()));
  }
  ~Bench() { kit_log_discard(); }

  // The log's entries after the entering line.
  std::vector<std::string> log() {
    auto all = test::log_entries(test::read_file(dir / "SYSOP.LOG"));
    auto entering = std::find(all.begin(), all.end(), "Test Caller entering door");
    return entering == all.end() ? all : std::vector<std::string>(entering + 1, all.end());
  }
  std::string caller_text() { return test::without_escapes(s.output()); }
  int minutes_left() { return s.kit().timers.minutes_left(s.clock().now()); }
  // The caller's time left with the time used so far added back: what the limit is.
  long limit_seconds() {
    return static_cast<long>(s.kit().timers.seconds_left(s.clock().now()).count()) +
           static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                 s.clock().now() - s.kit().session_start)
                                 .count());
  }

  test::TempDir dir;
  SessionFixture s;
  FakeConsole* con;
};

// The row of the screen that holds `text`, or -1.
int row_with(const LocalScreen::Grid& grid, const std::string& text) {
  for (int r = 0; r < LocalScreen::k_rows; ++r) {
    std::string row;
    for (const Cell& c : grid[static_cast<std::size_t>(r)]) row += static_cast<char>(c.ch);
    if (row.find(text) != std::string::npos) return r;
  }
  return -1;
}

std::uint8_t attribute_at(const LocalScreen::Grid& grid, int row, int col) {
  return grid[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].attr;
}

void wait_in_door(Ms duration) { door_sleep(duration); }

// Every key of the sysop's counts as the session's activity, the status-page key
// as much as typing: a sysop at the console is no idle caller.
TEST(SysopSession, TheSysopsCommandKeysKeepTheSessionFromTheInactivityEnd) {
  Bench b;
  for (int i = 0; i < 4; ++i) b.con->type("\x1bOP", 150s);  // F1, 600 s in all
  EXPECT_EQ(b.s.run([] { wait_in_door(650s); }), -1);
  EXPECT_EQ(b.s.run([] { wait_in_door(300s); }), k_exit_inactivity);
}

// ---- the commands that end the session ----

TEST(SysopSession, EndingKeysGiveTheirExitCodeAndLogLine) {
  struct Case {
    const char* label;
    std::string keys;
    int code;
    const char* exit_line;
    bool lock_out;
  };
  const Case cases[] = {
      {"Alt-H", "\x1b" "h", 2, "System operator terminating call, exiting door", false},
      {"Ctrl-O H", "\x0f" "H", 2, "System operator terminating call, exiting door", false},
      {"Alt-L", "\x1b" "l", 2, "System operator terminating call, exiting door", true},
      {"Ctrl-O L", "\x0f" "l", 2, "System operator terminating call, exiting door", true},
      {"Alt-D", "\x1b" "d", 5, "System operator returning user to BBS, exiting door", false},
      {"Ctrl-O D", "\x0f" "d", 5, "System operator returning user to BBS, exiting door", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bench b;
    b.con->type(c.keys, 2s);
    EXPECT_EQ(b.s.run([] {
      for (;;) door_get_key(true);
    }),
              c.code);
    EXPECT_EQ(b.s.kit().lock_out, c.lock_out);
    // Hang-up and lock-out drop the line; dropping to the BBS hands the caller back.
    EXPECT_EQ(b.s.line().hung_up_by_door(), c.code == 2);
    ASSERT_FALSE(b.log().empty());
    EXPECT_EQ(b.log().back(), c.exit_line);
    EXPECT_EQ(b.con->events().back(), "shutdown");
  }
}

// In a session at the console every key is the sysop's: only the bound keys are
// commands, a cursor key is read as nothing (as the caller's are), and a lone Esc
// reaches the door within the short wait.
TEST(SysopSession, TypingAtTheConsoleReachesTheDoor) {
  Bench b;
  b.con->type("Vq\x01\x1b[A\r");
  std::string got;
  for (int i = 0; i < 8; ++i) {
    const unsigned char key = door_get_key(false);
    if (key == 0) break;
    EXPECT_TRUE(b.s.kit().control.last_key_local);
    got += static_cast<char>(key);
  }
  EXPECT_EQ(got, "Vq\x01\r");

  b.con->type("\x1b");
  const TimePoint start = b.s.clock().now();
  EXPECT_EQ(door_get_key(false), 0x1B);
  EXPECT_LE(b.s.clock().now() - start, k_sysop_escape_patience);

  // Esc and a key later than the wait are two keys; within it, an Alt key.
  b.con->type("\x1b");
  b.con->type("s", k_sysop_escape_patience + 20ms);
  EXPECT_EQ(door_get_key(false), 0x1B);
  EXPECT_EQ(door_get_key(true), 's');
  b.con->type("\x1b");
  b.con->type("+", k_sysop_escape_patience - 20ms);
  const int before = b.minutes_left();
  EXPECT_EQ(door_get_key(false), 0);
  EXPECT_EQ(b.minutes_left(), before + 1);
}

// A flood of keys nobody reads fills the sysop's key buffer and no further; the
// commands in it still work, and the console beeps once for the lot.
TEST(SysopSession, FloodOfKeysStaysBoundedAndCommandsStillWork) {
  Bench b;
  b.con->type(std::string(10'000, 'x') + "\x1b" "h");
  std::size_t most = 0;
  b.con->on_refresh = [&](const LocalScreen&) { most = std::max(most, kit_sysop().door_keys.size()); };
  EXPECT_EQ(b.s.run([] { wait_in_door(60s); }), k_exit_sysop_hang_up);
  EXPECT_LE(most, k_sysop_key_buffer);
  EXPECT_EQ(b.con->beeps, 1);
}

TEST(SysopSession, TimeKeysMoveTheTimeLimitByAMinute) {
  Bench b;
  b.s.kit().timers.start(b.s.kit().session_start, 60, 200);
  b.con->type("\x1b+\x1b+\x1b[1;3A\x0f+");
  door_kernel();
  EXPECT_EQ(b.limit_seconds(), 64 * 60);
  b.con->type("\x1b-\x0f\x1b[B");
  b.s.clock().advance(1s);
  door_kernel();
  EXPECT_EQ(b.limit_seconds(), 62 * 60);
  EXPECT_TRUE(b.s.kit().time_adjusted);
  EXPECT_EQ(kit_sysop().minutes_given, 2);

  // A day is the most: the key beyond it is refused with a beep.
  b.s.kit().timers.start(b.s.clock().now(), 1440, 200);
  b.s.clock().advance(1s);
  b.con->type("\x1b+");
  b.s.clock().advance(300ms);
  door_kernel();
  EXPECT_EQ(b.minutes_left(), 1439);
  EXPECT_EQ(b.con->beeps, 1);
  b.con->type("\x1b-\x1b+");
  b.s.clock().advance(300ms);
  door_kernel();
  EXPECT_EQ(b.minutes_left(), 1439);
  EXPECT_EQ(b.con->beeps, 1);
}

TEST(SysopSession, TimeTakenToNothingEndsTheSessionAsTimeUsedUp) {
  Bench b;
  b.s.kit().timers.start(b.s.clock().now(), 1, 200);
  b.con->type("\x1b-");
  EXPECT_EQ(b.s.run([] { wait_in_door(5s); }), k_exit_time_expired);
  EXPECT_EQ(b.log().back(), "User's time limit expired, exiting door");
}

TEST(SysopSession, KeyboardOffIgnoresTheCallerUntilPressedAgain) {
  Bench b;
  b.con->type("\x1b" "k");
  door_kernel();
  EXPECT_TRUE(kit_sysop().keyboard_off);
  b.s.line().type("vote");
  b.con->type("x", 1s);
  // The sysop's keys still count; the caller's are read and dropped.
  EXPECT_EQ(door_get_key(true), 'x');
  EXPECT_EQ(door_get_key(false), 0);
  EXPECT_EQ(b.s.line().pending_input(), 0u);
  b.con->type("\x0f" "k");
  b.s.line().type("q");
  EXPECT_EQ(door_get_key(false), 'q');
  EXPECT_FALSE(b.s.kit().control.last_key_local);
}

TEST(SysopSession, StatusPagesFollowTheKeysAndTheDoor) {
  Bench b;
  DoorControl& c = b.s.kit().control;
  std::snprintf(c.location, sizeof c.location, "%s", "Duluth, MN");
  door_kernel();
  EXPECT_NE(b.con->status_text().find("Test Caller of Duluth, MN"), std::string::npos)
      << b.con->status_text();
  door_set_statusline(8);
  EXPECT_TRUE(b.con->status.empty());
  const int updates = b.con->status_updates;
  b.s.clock().advance(300ms);
  door_kernel();
  EXPECT_EQ(b.con->status_updates, updates) << "a hidden status line is not sent again";

  b.con->type("\x1b" "2");
  b.s.clock().advance(300ms);
  door_kernel();
  EXPECT_EQ(kit_status_page_shown(), 2);
  EXPECT_NE(b.con->status_text().find("Time left 59:5"), std::string::npos) << b.con->status_text();
  // The sysop's page stays while the door goes on asking to hide the line (its
  // menu does at every round) or for a page of its own.
  door_set_statusline(8);
  door_set_statusline(3);
  EXPECT_EQ(kit_status_page_shown(), 2);
  EXPECT_NE(b.con->status_text().find("Time left 59:5"), std::string::npos) << b.con->status_text();
  b.con->type("\x1b[20~");  // F9
  b.s.clock().advance(300ms);
  door_kernel();
  EXPECT_TRUE(b.con->status.empty());
  // Hidden by the sysop, the choice is the door's again.
  door_set_statusline(3);
  EXPECT_NE(b.con->status_text().find("Drop file none"), std::string::npos) << b.con->status_text();
  // A custom drop file is the session's drop file as much as a BBS's.
  b.s.kit().custom_drop_file = (b.dir / "CALLER.TXT").string();
  door_set_statusline(8);
  door_set_statusline(3);
  EXPECT_NE(b.con->status_text().find("Drop file CALLER.TXT"), std::string::npos) << b.con->status_text();
  door_set_statusline(8);
  EXPECT_TRUE(b.con->status.empty());

  // Ctrl-O shows the keys while it waits for one, then the line goes back.
  b.con->type("\x0f");
  b.s.clock().advance(300ms);
  door_kernel();
  EXPECT_NE(b.con->status_text().find("Or Ctrl-O, then the key."), std::string::npos);
  b.s.clock().advance(k_sysop_prefix_patience);
  door_kernel();
  EXPECT_TRUE(b.con->status.empty());

  // The time keys bring a hidden line back, to show what they did, and it stays
  // as a page the sysop chose.
  b.con->type("\x1b+");
  b.s.clock().advance(300ms);
  door_kernel();
  EXPECT_EQ(kit_status_page_shown(), 0);
  EXPECT_NE(b.con->status_text().find("Left 60 min"), std::string::npos) << b.con->status_text();
  door_set_statusline(8);
  EXPECT_NE(b.con->status_text().find("Left 60 min"), std::string::npos) << b.con->status_text();
  b.con->type("\x1b" "8");
  b.s.clock().advance(300ms);
  door_kernel();
  EXPECT_TRUE(b.con->status.empty());
}

// A silent remote session shows the console nothing, the status line included.
TEST(SysopSession, SilentRemoteSessionShowsNoStatus) {
  Bench b;
  b.s.kit().control.silent = true;
  door_kernel();
  EXPECT_EQ(b.con->status_updates, 0);
}

// ---- the kit's line chat ----

TEST(SysopSession, LineChatShowsBothSidesInTheirColoursAndRestoresTheScreen) {
  Bench b;
  door_set_attrib(0x07);
  door_printf("%s", "The menu before the chat");
  const LocalScreen::Grid before = b.s.screen().cells();
  LocalScreen::Grid during{};
  b.con->on_refresh = [&](const LocalScreen& screen) {
    if (door_control().chat_active) during = screen.cells();
  };
  b.con->type("\x1b" "c", 1s);
  b.s.line().type("hi sysop", 2s);
  b.con->type("hello caller", 2s);
  b.s.line().type("abcd\b\bz", 2s);
  b.con->type("\x1b", 2s);
  EXPECT_EQ(b.s.run([] { wait_in_door(20s); }), -1);

  const int caller_row = row_with(during, "hi sysop");
  const int sysop_row = row_with(during, "hello caller");
  ASSERT_GE(caller_row, 0);
  ASSERT_EQ(sysop_row, caller_row + 1) << "a change of side starts a line";
  EXPECT_EQ(attribute_at(during, caller_row, 0), k_user_colour);
  EXPECT_EQ(attribute_at(during, sysop_row, 0), k_sysop_colour);
  EXPECT_EQ(row_with(during, "abz"), sysop_row + 1) << "backspace takes back what was typed\n" << [&] {
    std::string all;
    for (const auto& row : during) {
      for (const Cell& c : row) all += static_cast<char>(c.ch);
      all += "|\n";
    }
    return all;
  }();
  EXPECT_NE(row_with(during, "The system operator is here to chat with you."), -1);
  EXPECT_EQ(row_with(during, "The menu before"), -1) << "the chat has a screen of its own";

  EXPECT_EQ(b.s.screen().cells(), before);
  EXPECT_EQ(b.log(), (std::vector<std::string>{"Entering sysop chat mode", "Terminating sysop chat mode"}));
  EXPECT_NE(b.caller_text().find("[chat over]"), std::string::npos);
  EXPECT_FALSE(b.s.kit().control.chat_active);
  EXPECT_EQ(kit_sysop().chats, 1);
}

TEST(SysopSession, LineChatWrapsTheLastWordAndEndsOnTheChatKey) {
  Bench b;
  LocalScreen::Grid during{};
  b.con->on_refresh = [&](const LocalScreen& screen) {
    if (door_control().chat_active) during = screen.cells();
  };
  b.con->type("\x1b" "c", 1s);
  b.s.line().type(std::string(75, 'x') + " wrapping words", 2s);
  // The chat key again ends it; the first chat does not start a second.
  b.con->type("\x0f" "c", 2s);
  EXPECT_EQ(b.s.run([] { wait_in_door(20s); }), -1);
  const int first = row_with(during, std::string(75, 'x'));
  ASSERT_GE(first, 0);
  EXPECT_EQ(row_with(during, "wrapping words"), first + 1);
  EXPECT_EQ(during[static_cast<std::size_t>(first)][76].ch, ' ') << "the word left the full line whole";
  EXPECT_EQ(b.log(), (std::vector<std::string>{"Entering sysop chat mode", "Terminating sysop chat mode"}));
  EXPECT_EQ(kit_sysop().chats, 1);
}

TEST(SysopSession, PlainCallerChatsBelowWhatWasThere) {
  Bench b(Mode::Plain);
  door_printf("%s", "menu line\n\r");
  b.con->type("\x1b" "c", 1s);
  b.s.line().type("plain words\r", 1s);
  b.con->type("\x1b", 1s);
  EXPECT_EQ(b.s.run([] { wait_in_door(10s); }), -1);
  const std::string out = b.s.output();
  EXPECT_EQ(out.find('\f'), std::string::npos) << "no clear screen";
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape codes for a plain caller";
  EXPECT_NE(out.find("The system operator is here to chat with you."), std::string::npos);
  EXPECT_NE(out.find("plain words\n\r"), std::string::npos);
  // The plain terminal cannot be redrawn: the sysop sees what the caller sees.
  EXPECT_NE(row_with(b.s.screen().cells(), "plain words"), -1);
  EXPECT_EQ(b.log(), (std::vector<std::string>{"Entering sysop chat mode", "Terminating sysop chat mode"}));
}

int g_hook_calls = 0;

TEST(SysopSession, BeforeChatHookRunsFirstAndMayHoldTheChatItself) {
  {
    Bench b;
    g_hook_calls = 0;
    b.s.kit().control.before_chat_hook = [] {
      ++g_hook_calls;
      EXPECT_TRUE(door_control().chat_active);
      door_control().chat_active = false;  // the door's own chat is over
    };
    door_set_attrib(0x1E);
    b.con->type("\x1b" "c");
    door_kernel();
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_EQ(b.log(), std::vector<std::string>{"Terminating sysop chat mode"});
    EXPECT_NE(b.caller_text().find("[chat over]"), std::string::npos);
    EXPECT_EQ(b.s.screen().attribute(), 0x1E);
  }
  {
    Bench b;
    g_hook_calls = 0;
    b.s.kit().control.before_chat_hook = [] { ++g_hook_calls; };  // leaves the flag set
    b.con->type("\x1b" "c");
    b.con->type("\x1b", 1s);
    EXPECT_EQ(b.s.run([] { wait_in_door(5s); }), -1);
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_EQ(b.log(), (std::vector<std::string>{"Entering sysop chat mode", "Terminating sysop chat mode"}));
  }
}

// The sysop leaves the console during the chat (a monitor detached, or lost):
// nobody is left to end it, so it ends as the sysop's Esc would, at once.
TEST(SysopSession, LineChatEndsWhenTheSysopLeavesTheConsole) {
  Bench b;
  door_set_attrib(0x07);
  door_printf("%s", "The menu before the chat");
  const LocalScreen::Grid before = b.s.screen().cells();
  std::optional<TimePoint> ended;
  b.con->on_refresh = [&](const LocalScreen&) {
    if (kit_sysop().chats == 1 && !door_control().chat_active && !ended) ended = b.s.clock().now();
  };
  b.con->type("\x1b" "c", 1s);
  b.s.line().type("anyone there?", 2s);
  const TimePoint left = b.s.clock().now() + 5s;
  b.con->leave_after(5s);
  EXPECT_EQ(b.s.run([] { wait_in_door(20s); }), -1);
  ASSERT_TRUE(ended);
  EXPECT_LT(*ended - left, 1s);
  EXPECT_EQ(b.s.screen().cells(), before);
  EXPECT_EQ(b.log(), (std::vector<std::string>{"Entering sysop chat mode", "Terminating sysop chat mode"}));
  EXPECT_TRUE(kit_sysop().door_keys.empty()) << "no key left for the screen after the chat";
}

// The door's own chat gets the Esc on the departed sysop's behalf, from the
// sysop's keyboard; one it did not take is not left for the next screen.
TEST(SysopSession, TheDoorsChatGetsAnEscWhenTheSysopLeaves) {
  for (const bool takes_keys : {true, false}) {
    Bench b;
    if (takes_keys) {
      // Ends on the sysop's Esc alone, whatever the flag says meanwhile.
      b.s.kit().control.before_chat_hook = [] {
        while (!(door_get_key(true) == 0x1B && door_control().last_key_local)) {
        }
        door_control().chat_active = false;
      };
    } else {
      b.s.kit().control.before_chat_hook = [] {
        while (door_control().chat_active) door_sleep(100ms);
      };
    }
    b.con->type("\x1b" "c", 1s);
    b.con->leave_after(3s);
    EXPECT_EQ(b.s.run([] { wait_in_door(10s); }), -1) << takes_keys;
    EXPECT_EQ(b.log(), std::vector<std::string>{"Terminating sysop chat mode"}) << takes_keys;
    EXPECT_TRUE(kit_sysop().door_keys.empty()) << takes_keys;
    EXPECT_FALSE(kit_sysop().in_chat);
  }
}

TEST(SysopSession, CallerHangingUpDuringTheChatEndsTheSession) {
  Bench b;
  b.con->type("\x1b" "c", 1s);
  b.s.line().type("bye");
  b.s.line().hang_up_when_drained();
  EXPECT_EQ(b.s.run([] { wait_in_door(20s); }), k_exit_carrier_lost);
  EXPECT_EQ(b.log().back(), "Carrier lost, exiting door");
  EXPECT_FALSE(kit_sysop().in_chat);
}

// ---- answering a page ----

class PageAnswer : public ::testing::Test {
 protected:
  PageAnswer() {
    DoorControl& c = b.s.kit().control;
    c.page_duration = 10;
    c.paging_today = {0, 0};  // always
  }
  Bench b;
};

TEST_F(PageAnswer, ChatKeyDuringThePageStartsTheChatAndEndsThePaging) {
  LocalScreen::Grid dialogue{};
  b.con->on_refresh = [&](const LocalScreen& screen) {
    if (!door_control().chat_active && row_with(screen.cells(), "Paging system operator") >= 0) {
      dialogue = screen.cells();
    }
  };
  b.s.line().type("Need help\r", 1s);
  b.con->type("\x1b" "c", 3s);
  b.s.line().type("thanks", 1s);
  b.con->type("\x1b", 1s);
  EXPECT_EQ(b.s.run([] { door_page_sysop(); }), -1);
  EXPECT_EQ(b.log(), (std::vector<std::string>{"User paging system operator", "Reason for chat: Need help",
                                               "Entering sysop chat mode", "Terminating sysop chat mode"}));
  EXPECT_EQ(b.caller_text().find("does not answer"), std::string::npos);
  int beeps = 0;
  for (char ch : b.s.output()) beeps += ch == '\a';
  EXPECT_LT(beeps, 10);
  EXPECT_FALSE(kit_sysop().wants_chat);

  // The dialogue in the chat colours: its texts the sysop's, the reason the caller's.
  const int question = row_with(dialogue, "Why would you like to chat");
  const int answer = row_with(dialogue, "> Need help");
  ASSERT_GE(question, 0);
  ASSERT_GE(answer, 0);
  EXPECT_EQ(attribute_at(dialogue, question, 0), k_sysop_colour);
  EXPECT_EQ(attribute_at(dialogue, answer, 2), k_user_colour);
  EXPECT_EQ(attribute_at(dialogue, row_with(dialogue, "Paging system operator"), 0), k_sysop_colour);
}

TEST_F(PageAnswer, UnansweredPageWaitsOnTheStatusLineForTheChatKey) {
  b.s.line().type("Quick question\r", 1s);
  EXPECT_EQ(b.s.run([] { door_page_sysop(); }), -1);
  EXPECT_NE(b.caller_text().find("does not answer"), std::string::npos);
  EXPECT_TRUE(kit_sysop().wants_chat);
  b.con->type("\x1b" "4");
  b.s.clock().advance(300ms);
  door_kernel();
  EXPECT_NE(b.con->status_text().find("Reason Quick question"), std::string::npos) << b.con->status_text();
  EXPECT_NE(b.con->status_text().find("Wants chat"), std::string::npos);
  // Later, at any screen, the chat key answers it.
  b.con->type("\x1b" "c");
  b.con->type("\x1b", 1s);
  EXPECT_EQ(b.s.run([] { wait_in_door(5s); }), -1);
  EXPECT_FALSE(kit_sysop().wants_chat);
  EXPECT_EQ(b.log().back(), "Terminating sysop chat mode");
}

// The menu hides the status line at every round; a page brings it back on the
// paging page, with the reason, without a key of the sysop's, and holds it there
// through the menu's rounds until the chat answers it. Then the door's request
// counts again.
TEST_F(PageAnswer, APageShowsOnTheStatusLineUntilTheChatAnswersIt) {
  door_set_statusline(k_hidden_status_page);
  ASSERT_TRUE(b.con->status.empty());
  std::string during_beeps;
  b.con->on_refresh = [&](const LocalScreen& screen) {
    if (during_beeps.empty() && row_with(screen.cells(), "Paging system operator") >= 0) {
      during_beeps = b.con->status_text();
    }
  };
  b.s.line().type("Quick question\r", 1s);
  EXPECT_EQ(b.s.run([] { door_page_sysop(); }), -1);
  EXPECT_NE(during_beeps.find("Wants chat: Alt-C answers"), std::string::npos) << during_beeps;
  EXPECT_NE(during_beeps.find("Reason Quick question"), std::string::npos) << during_beeps;
  // The menu's next rounds.
  door_set_statusline(k_hidden_status_page);
  door_kernel();
  door_set_statusline(k_hidden_status_page);
  EXPECT_NE(b.con->status_text().find("Reason Quick question"), std::string::npos) << b.con->status_text();
  b.con->type("\x1b" "c");
  b.con->type("\x1b", 1s);
  EXPECT_EQ(b.s.run([] { wait_in_door(5s); }), -1);
  EXPECT_FALSE(kit_sysop().wants_chat);
  door_set_statusline(k_hidden_status_page);
  EXPECT_TRUE(b.con->status.empty()) << b.con->status_text();
}

// A page the sysop chose before the page is back once the page is answered; a
// page key pressed while the page waits is the sysop's choice, and wins.
TEST_F(PageAnswer, TheSysopsChoiceOfPageComesBackAndWins) {
  b.con->type("\x1b" "3");
  b.s.clock().advance(300ms);
  door_kernel();
  ASSERT_NE(b.con->status_text().find("Line "), std::string::npos) << b.con->status_text();
  b.s.line().type("Quick question\r", 1s);
  EXPECT_EQ(b.s.run([] { door_page_sysop(); }), -1);
  EXPECT_NE(b.con->status_text().find("Reason Quick question"), std::string::npos) << b.con->status_text();
  b.con->type("\x1b" "c");
  b.con->type("\x1b", 1s);
  EXPECT_EQ(b.s.run([] { wait_in_door(5s); }), -1);
  door_set_statusline(k_hidden_status_page);
  EXPECT_NE(b.con->status_text().find("Line "), std::string::npos) << b.con->status_text();

  b.s.line().type("Another one\r", 1s);
  EXPECT_EQ(b.s.run([] { door_page_sysop(); }), -1);
  EXPECT_NE(b.con->status_text().find("Reason Another one"), std::string::npos) << b.con->status_text();
  b.con->type("\x1b" "2");
  b.s.clock().advance(300ms);
  door_kernel();
  EXPECT_NE(b.con->status_text().find("Time left"), std::string::npos) << b.con->status_text();
  b.con->type("\x1b" "8");
  b.s.clock().advance(300ms);
  door_kernel();
  door_set_statusline(k_hidden_status_page);
  EXPECT_TRUE(b.con->status.empty()) << b.con->status_text();
  EXPECT_TRUE(kit_sysop().wants_chat);
}

TEST_F(PageAnswer, ChatDuringTheReasonEndsTheDialogueWithoutPaging) {
  b.con->type("\x1b" "c", 1s);
  b.con->type("\x1b", 1s);
  b.s.line().type("Never mind\r", 3s);
  EXPECT_EQ(b.s.run([] { door_page_sysop(); }), -1);
  EXPECT_EQ(b.log(), (std::vector<std::string>{"Entering sysop chat mode", "Terminating sysop chat mode"}));
  EXPECT_EQ(b.caller_text().find("Paging system operator"), std::string::npos);
}

// ---- the OS shell ----

FakeConsole* g_console = nullptr;

class Shell : public ::testing::Test {
 protected:
  Shell() {
    g_console = b.con;
    DoorControl& c = b.s.kit().control;
    c.before_shell_hook = [] {
      g_console->note("before-shell hook");
      door_printf("%s", "[notice]");
    };
    c.after_shell_hook = [] { g_console->note("after-shell hook"); };
  }
  ~Shell() override { g_console = nullptr; }
  Bench b;
};

TEST_F(Shell, HooksTextsAndLogLinesComeInOrder) {
  std::string sent_at_begin;
  b.con->script_shell(true, 10, [&] { sent_at_begin = b.caller_text(); });
  b.s.line().type("qqq", 300ms);  // typed blind while the sysop is away
  b.con->type("\x1b" "s");
  const TimePoint start = b.s.clock().now();
  door_kernel();
  EXPECT_EQ(b.con->events(), (std::vector<std::string>{"before-shell hook", "begin_shell", "shell_done",
                                                       "after-shell hook"}));
  EXPECT_EQ(sent_at_begin, "[notice][shell wait]");
  EXPECT_EQ(b.caller_text(), "[notice][shell wait][shell back]");
  EXPECT_EQ(b.log(), (std::vector<std::string>{"Invoking operating system shell",
                                               "Returning from operating system shell"}));
  // The caller's line was watched (not spun on) and the typing dropped.
  EXPECT_GE(b.s.clock().now() - start, 900ms);
  EXPECT_EQ(b.s.line().pending_input(), 0u);
  EXPECT_EQ(door_get_key(false), 0);
  EXPECT_EQ(b.s.kit().last_input, b.s.clock().now());
  EXPECT_EQ(kit_sysop().shells, 1);
}

TEST_F(Shell, TheShellKeyDuringTheShellStartsNoSecond) {
  b.con->script_shell(true, 3);
  b.s.kit().control.before_shell_hook = [] { kit_run_sysop_command(SysopCommand::Shell); };
  b.s.kit().control.after_shell_hook = [] { kit_run_sysop_command(SysopCommand::Shell); };
  b.con->type("\x1b" "s");
  door_kernel();
  EXPECT_EQ(b.con->events(), (std::vector<std::string>{"begin_shell", "shell_done"}));
}

TEST_F(Shell, ConsoleWithoutAShellRunsTheHooksAndLogsNothing) {
  b.con->script_shell(false, 1);
  b.con->type("\x1b" "s");
  door_kernel();
  EXPECT_EQ(b.con->events(), (std::vector<std::string>{"before-shell hook", "begin_shell", "after-shell hook"}));
  EXPECT_EQ(b.con->beeps, 1);
  EXPECT_TRUE(b.log().empty());
}

TEST_F(Shell, CarrierLossDuringTheShellEndsTheSessionAtOnce) {
  b.con->script_shell(true, 1000, [&] { b.s.line().caller_hangs_up(); });
  b.con->type("\x1b" "s");
  EXPECT_EQ(b.s.run([] { door_kernel(); }), k_exit_carrier_lost);
  EXPECT_LT(b.con->shell_polls, 5);
  EXPECT_EQ(b.con->events().back(), "shutdown");
  EXPECT_EQ(b.log(), (std::vector<std::string>{"Invoking operating system shell", "Carrier lost, exiting door"}));
}

// The caller's time runs on while the sysop is in the shell: when it is up, the
// session ends at once as it would without the shell, and the console (the
// sysop, in the shell) is told how, as for a hang-up.
TEST_F(Shell, TheTimeLimitEndsTheSessionDuringTheShell) {
  b.s.kit().timers.start(b.s.clock().now(), 1, 200);
  b.con->script_shell(true, 1'000'000);
  b.con->type("\x1b" "s");
  const TimePoint start = b.s.clock().now();
  EXPECT_EQ(b.s.run([] { door_kernel(); }), k_exit_time_expired);
  EXPECT_LT(b.s.clock().now() - start, 61s) << "ended when the minute was up";
  EXPECT_EQ(b.log(), (std::vector<std::string>{"Invoking operating system shell",
                                               "User's time limit expired, exiting door"}));
  ASSERT_TRUE(b.con->ended.has_value());
  EXPECT_EQ(*b.con->ended, (FakeConsole::Ended{"User's time limit expired, exiting door", k_exit_time_expired}));
  EXPECT_EQ(b.con->events().back(), "shutdown");
  EXPECT_NE(b.caller_text().find("Your time in the door is used up."), std::string::npos) << b.caller_text();
}

// The inactivity timeout does not run meanwhile: the caller waits for the sysop,
// and the keys typed blind are dropped without counting as an answer.
TEST_F(Shell, ALongShellIsNoInactivityOfTheCaller) {
  b.con->script_shell(true, 3'000);  // 300 seconds, past the 200 of the timeout
  b.con->type("\x1b" "s");
  EXPECT_EQ(b.s.run([] { door_kernel(); }), -1);
  EXPECT_EQ(b.con->events().back(), "after-shell hook");
  EXPECT_EQ(b.s.run([] { wait_in_door(5s); }), -1);
  EXPECT_FALSE(b.con->ended.has_value());
}

// Texts that only move the cursor along its row (this door's are one backspace
// each) leave the cursor and the colour where they were before the wait text, on
// the caller's terminal as on the local screen; texts that go to other rows stay.
TEST(ShellTexts, CursorAndColourComeBackAfterTextsThatStayOnTheRow) {
  struct Case {
    const char* label;
    Mode mode;
    const char* wait;
    const char* back;
    bool cursor_back;
  };
  const Case cases[] = {
      {"ANSI, a backspace each", Mode::Ansi, "\b", "\b", true},
      {"AVATAR, a backspace each", Mode::Avatar, "\b", "\b", true},
      {"plain, a backspace each", Mode::Plain, "\b", "\b", true},
      {"ANSI, a text blanked again", Mode::Ansi, "Sysop away", "\r          \r", true},
      {"plain, a text blanked again", Mode::Plain, "Sysop away", "\r          \r", true},
      {"ANSI, texts on lines of their own", Mode::Ansi, "\n\rSysop away\n\r", "\n\rBack\n\r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bench b(c.mode);
    b.s.kit().control.shell_wait_text = c.wait;
    b.s.kit().control.shell_return_text = c.back;
    b.con->script_shell(true, 3);
    door_set_attrib(0x1E);
    door_printf("%s", "\n\r\n\rPress [ENTER] to continue");
    const LocalScreen::Grid cells = b.s.screen().cells();
    const int row = b.s.screen().cursor_row();
    const int col = b.s.screen().cursor_col();
    b.con->type("\x1b" "s");
    door_kernel();
    ASSERT_EQ(b.con->events().back(), "shell_done");
    // The caller's terminal, from the bytes it got.
    LocalScreen caller;
    caller.set_emulation(c.mode == Mode::Avatar ? LocalScreen::Emulation::Avatar : LocalScreen::Emulation::Ansi);
    caller.feed(b.s.output());
    if (c.cursor_back) {
      EXPECT_EQ(b.s.screen().cursor_row(), row);
      EXPECT_EQ(b.s.screen().cursor_col(), col);
      EXPECT_EQ(caller.cursor_row(), row);
      EXPECT_EQ(caller.cursor_col(), col);
    } else {
      EXPECT_GT(b.s.screen().cursor_row(), row) << "the texts stay on the screen";
      EXPECT_EQ(caller.cursor_row(), b.s.screen().cursor_row());
      EXPECT_EQ(caller.cursor_col(), b.s.screen().cursor_col());
    }
    if (c.mode != Mode::Plain) {
      EXPECT_EQ(b.s.screen().attribute(), 0x1E);
      EXPECT_EQ(caller.attribute(), 0x1E);
    }
    if (c.cursor_back && std::string(c.wait) == "\b") {
      EXPECT_EQ(b.s.screen().cells(), cells) << "nothing on the screen changed";
    }
  }
}

// ---- the pause at each full screen ----

class PagePauseTest : public ::testing::Test {
 protected:
  PagePauseTest() {
    DoorControl& c = b.s.kit().control;
    c.page_pausing = true;
    c.screen_length = 5;  // four lines, then the pause
    c.page_prompt_colour = 0x1E;
  }
  void print_lines(int count) {
    for (int i = 1; i <= count; ++i) door_printf("line %d\n\r", i);
  }
  Bench b;
};

TEST_F(PagePauseTest, PausesAfterEachFullScreenInThePromptColour) {
  std::uint8_t prompt_attr = 0;
  b.con->on_refresh = [&](const LocalScreen& screen) {
    const int row = row_with(screen.cells(), "Continue? [Y/n/=]");
    if (row >= 0) prompt_attr = attribute_at(screen.cells(), row, 0);
  };
  b.s.line().type("\r", 1s);
  b.s.line().type(" ", 1s);
  b.s.run([&] { print_lines(10); });
  const std::string out = b.caller_text();
  const std::string wipe = "\r" + std::string(17, ' ') + "\r";
  const std::string pause = "\rContinue? [Y/n/=]" + wipe;
  // The pause comes when more text follows a full screen, not after its last CR.
  EXPECT_EQ(out, "line 1\n\rline 2\n\rline 3\n\rline 4\n\r" + pause + "line 5\n\rline 6\n\rline 7\n\rline 8\n\r" +
                     pause + "line 9\n\rline 10\n\r");
  EXPECT_EQ(prompt_attr, 0x1E);
  EXPECT_EQ(b.s.screen().attribute(), 0x07) << "the door's colour comes back";
}

TEST_F(PagePauseTest, NoStopsTheTextAndEqualsStopsThePauses) {
  b.s.line().type("n", 1s);
  b.s.run([&] { print_lines(10); });
  EXPECT_EQ(b.caller_text().find("line 5"), std::string::npos);
  // The next screen is shown again.
  b.s.clear_output();
  door_clear_screen();
  door_printf("%s", "next screen");
  EXPECT_NE(b.caller_text().find("next screen"), std::string::npos);

  b.s.clear_output();
  b.s.line().type("=", 1s);
  b.s.run([&] { print_lines(12); });
  const std::string text = b.caller_text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '?'), 1);
  EXPECT_NE(text.find("line 12"), std::string::npos);
}

// N skips the rest of the text up to the door's next wait for a key, and the
// line that wait stands on (its prompt) still goes out, in its colours. A mere
// look for a key skips on; a placed cursor starts the prompt's line afresh.
TEST_F(PagePauseTest, NoSkipsToTheNextWaitWhosePromptIsShown) {
  const std::string pause = "\rContinue? [Y/n/=]\r" + std::string(17, ' ') + "\r";
  b.s.line().type("n", 1s);
  b.s.line().type("x", 1s);
  unsigned char key = 0;
  EXPECT_EQ(b.s.run([&] {
    print_lines(10);
    door_printf("%s", "`bright white`Your `grey`choice: ");
    key = door_get_key(true);
  }),
            -1);
  EXPECT_EQ(key, 'x');
  // The CR that ended the last line skipped begins the held one.
  EXPECT_EQ(b.caller_text(), "line 1\n\rline 2\n\rline 3\n\rline 4\n\r" + pause + "\rYour choice: ");
  // On the row where the pause was, in the prompt's own colours.
  const auto& cells = b.s.screen().cells();
  ASSERT_EQ(row_with(cells, "Your choice: "), 4);
  EXPECT_EQ(attribute_at(cells, 4, 0), 0x0F);
  EXPECT_EQ(attribute_at(cells, 4, 5), 0x07);

  b.s.line().clear_output();
  b.s.line().type("n", 1s);
  b.s.line().type("y", 1s);
  key = 0;
  EXPECT_EQ(b.s.run([&] {
    print_lines(6);
    door_printf("%s", "held for a while ");
    EXPECT_EQ(door_get_key(false), 0);
    door_printf("%s", "and still ");
    door_set_cursor(20, 5);
    door_printf("%s", "Key: ");
    key = door_get_key(true);
  }),
            -1);
  EXPECT_EQ(key, 'y');
  const std::string text = b.caller_text();
  EXPECT_EQ(text.find("held"), std::string::npos) << text;
  EXPECT_EQ(text.find("still"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 5), "Key: ") << text;
  EXPECT_EQ(b.s.screen().row_text(19).substr(4, 5), "Key: ");

  // A skipped line that never ends is held back only in part.
  b.s.line().clear_output();
  b.s.line().type("n", 1s);
  b.s.line().type("z", 1s);
  EXPECT_EQ(b.s.run([&] {
    print_lines(4);
    door_printf("%s", "\n\r");
    for (int i = 0; i < 1000; ++i) {
      door_set_attrib(0x07 + i % 2);
      door_printf("%s", "0123456789");
    }
    door_printf("%s", "Last: ");
    EXPECT_EQ(door_get_key(true), 'z');
  }),
            -1);
  const std::string long_line = b.caller_text();
  EXPECT_LT(long_line.size(), 4096u);
  EXPECT_EQ(long_line.substr(long_line.size() - 6), "Last: ");
}

TEST_F(PagePauseTest, KeysAndNewScreensCountAfresh) {
  print_lines(3);
  b.s.line().type("x");
  EXPECT_EQ(door_get_key(false), 'x');
  print_lines(3);
  door_set_cursor(1, 1);
  print_lines(4);  // ends exactly with a full screen: nothing follows yet
  EXPECT_EQ(b.caller_text().find("Continue?"), std::string::npos);
  b.s.kit().control.page_pausing = false;
  print_lines(20);
  EXPECT_EQ(b.caller_text().find("Continue?"), std::string::npos);
}

}  // namespace
}  // namespace plebix::kit
