// The kit's line chat, as a plain-ASCII caller gets it (the door's split screen
// leaves it to the kit for such a caller): the sysop at a fake console, a
// scripted line the caller, the manual clock keeping time.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "tests/support/fake_console.h"
#include "tests/support/session_fixture.h"
#include "tests/support/vterm_screen.h"

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using test::FakeConsole;
using test::SessionFixture;

constexpr std::uint8_t k_sysop_colour = 0x0E;  // yellow
constexpr std::uint8_t k_user_colour = 0x0B;   // bright cyan
const std::string k_alt_c = "\x1b" "c";
const std::string k_esc = "\x1b";

// A plain caller's session with the sysop at a fake console, the door's
// one-backspace chat-ended text in place. The console keeps the local screen as
// it was last handed over during the chat.
struct LineChatBench {
  explicit LineChatBench(SessionFixture::Mode mode = SessionFixture::Mode::Plain) : s(mode) {
    DoorControl& c = s.kit().control;
    c.chat_sysop_colour = k_sysop_colour;
    c.chat_user_colour = k_user_colour;
    c.chat_ended_text = "\b";
    auto console = std::make_unique<FakeConsole>(s.clock());
    con = console.get();
    con->on_refresh = [this](const LocalScreen& screen) {
      if (door_control().chat_active) during = screen;
    };
    s.kit().console = std::move(console);
  }

  // The row of the local screen (0-based) that holds `text`, or -1.
  static int row_with(const LocalScreen& screen, const std::string& text) {
    for (int r = 0; r < LocalScreen::k_rows; ++r) {
      if (screen.row_text(r).find(text) != std::string::npos) return r;
    }
    return -1;
  }

  // The same for the caller's terminal.
  static std::string row_text(const test::VtermScreen& vt, int row) {
    std::string text;
    for (int col = 0; col < LocalScreen::k_cols; ++col) text += static_cast<char>(vt.cell(row, col).byte);
    return text;
  }

  SessionFixture s;
  FakeConsole* con;
  std::optional<LocalScreen> during;
};

// The local screen (the sysop's view, the monitor's) shows each side's typing in
// its colour; the caller's bytes carry no colour code of any kind.
TEST(LineChat, PlainCallerSeesNoColourCodesTheLocalScreenShowsBothColours) {
  LineChatBench b;
  door_printf("%s", "menu line\n\r");
  const std::uint8_t before = b.s.screen().attribute();
  b.con->type(k_alt_c, 1s);
  b.s.line().type("hi sysop", 1s);
  b.con->type("hello caller", 1s);
  b.s.line().type("bye", 1s);
  b.con->type(k_esc, 1s);
  EXPECT_EQ(b.s.run([] { door_sleep(10s); }), -1);

  const std::string& out = b.s.line().output();
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no ANSI codes";
  EXPECT_EQ(out.find('\x16'), std::string::npos) << "no AVATAR codes";
  EXPECT_NE(out.find("hi sysop\n\rhello caller\n\rbye"), std::string::npos) << out;

  ASSERT_TRUE(b.during);
  const LocalScreen& screen = *b.during;
  const struct {
    const char* text;
    std::uint8_t colour;
  } lines[] = {
      {"The system operator is here to chat with you.", k_sysop_colour},
      {"hi sysop", k_user_colour},
      {"hello caller", k_sysop_colour},
      {"bye", k_user_colour},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.text);
    const int row = LineChatBench::row_with(screen, line.text);
    ASSERT_GE(row, 0) << screen.dump_utf8();
    for (int col = 0; col < static_cast<int>(std::string(line.text).size()); ++col) {
      EXPECT_EQ(screen.cell(row, col).attr, line.colour) << "column " << col + 1;
    }
  }
  // What was there before the chat keeps its colour, and the colour comes back after.
  const int menu = LineChatBench::row_with(screen, "menu line");
  ASSERT_GE(menu, 0);
  EXPECT_EQ(screen.cell(menu, 0).attr, before);
  EXPECT_EQ(b.s.screen().attribute(), before);
}

// The chat ends on a line that holds text: the line is ended first, so the
// kit's backspace takes nothing of it and the door's next text starts a line of
// its own. A line already ended by Enter is not ended twice.
TEST(LineChat, TheBackspaceAtTheEndTakesNoLetterOfTheLastLine) {
  const struct {
    const char* label;
    std::string typed;
  } cases[] = {
      {"the line holds text", "still here"},
      {"the line was ended by Enter", "still here\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    LineChatBench b;
    b.con->type(k_alt_c, 1s);
    b.s.line().type(c.typed, 1s);
    b.con->type(k_esc, 1s);
    EXPECT_EQ(b.s.run([] {
      door_sleep(5s);
      door_printf("%s", "next text");
    }),
              -1);
    const std::string& out = b.s.output();
    EXPECT_NE(out.find("still here\n\r\bnext text"), std::string::npos) << testing::PrintToString(out);
    test::VtermScreen vt;
    vt.feed(out);
    const LocalScreen& local = b.s.screen();
    const int row = LineChatBench::row_with(local, "still here");
    ASSERT_GE(row, 0) << local.dump_utf8();
    EXPECT_EQ(local.row_text(row).find_last_not_of(' '), 9u) << local.row_text(row);
    EXPECT_EQ(local.row_text(row + 1).rfind("next text", 0), 0u) << local.dump_utf8();
    EXPECT_EQ(LineChatBench::row_text(vt, row).find_last_not_of(' '), 9u) << LineChatBench::row_text(vt, row);
    EXPECT_EQ(LineChatBench::row_text(vt, row + 1).rfind("next text", 0), 0u) << LineChatBench::row_text(vt, row + 1);
  }
}

// A warning due in the line chat is a line of its own, as everywhere else; the
// typing goes on below it, on a line of its own length.
TEST(LineChat, AWarningIsALineOfItsOwnAndTheLineStartsAfresh) {
  LineChatBench b;
  b.s.kit().timers.start(b.s.clock().now(), 60, 30);
  b.s.kit().timers_running = true;
  b.con->type(k_alt_c, 1s);
  b.s.line().type("still he", 2s);  // the last key at 3 s: the warning at 18 s
  b.s.line().type(std::string(79, 'x') + "y", 17s);
  b.con->type(k_esc, 23s);
  EXPECT_EQ(b.s.run([] { door_sleep(30s); }), -1);
  const std::string& out = b.s.line().output();
  const std::string warning =
      "\a\n\rAre you still there? Press a key within 15 seconds, or the door will end.\n\r";
  EXPECT_NE(out.find("still he" + warning + std::string(79, 'x') + "\n\ry"), std::string::npos)
      << testing::PrintToString(out);
}

}  // namespace
}  // namespace plebix::kit
