/*
 * Checks the Enter prompt, the scrolling marquee and the choice of a screen version by the bytes
 * they send to the caller and the picture they leave on the local screen. Keys are queued on a
 * scripted line, with their delays, before run() starts the effect that reads them. The line
 * records the moment of each write, so pacing is compared to the millisecond against the session's
 * own clock. Each case gets a fresh SessionFixture, which keeps cursor, colour and output from
 * leaking into the next.
 */
#include "door/session/shared/effects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "door/kit/door.h"
#include "tests/support/fake_console.h"
#include "tests/support/door_output.h"
#include "tests/support/session_fixture.h"

namespace plebix {
namespace {

using namespace std::chrono_literals;
using test::SessionFixture;

const std::string k_esc = "\x1b[";

// The prompt has 25 characters and the wipe 26 steps. The first step blanks the last letter and
// leaves the cursor just after it; each later one goes back two and writes a blank, ending one
// column further left. The 26th blanks the column before the prompt, which brings the cursor back
// to where the prompt began.
std::string wipe() {
  std::string s = "\b ";
  for (int i = 0; i < 25; ++i) s += "\b\b ";
  return s;
}

TEST(PressEnterPause, AnsiByteStreamHasTheTenColourGroups) {
  SessionFixture s;
  // The x neither ends the wait nor shows in the output.
  s.line().type("x\r", 2s);
  EXPECT_EQ(s.run([] { press_enter_pause(); }), -1);
  // Bright is taken off by a reset, so a step from bright to normal gives both colours again
  // (0;37;40), while one that stays bright, as from 1;30 to 37, sends the colour alone.
  const std::string expected = k_esc + "0;1;37;40mP" + k_esc + "0;37;40mre" + k_esc + "1;30mss [" +
                               k_esc + "37mENTER" + k_esc + "30m]" + k_esc + "37m t" + k_esc +
                               "0;37;40mo" + k_esc + "1m c" + k_esc + "0;37;40mon" + k_esc +
                               "1;30mtinue" + wipe();
  EXPECT_EQ(s.line().output(), expected);
  // The last group, 1;30, is bright black, attribute 8; the wipe sends no colour and so leaves it
  // set.
  EXPECT_EQ(s.kit().current_attrib, 8);
}

TEST(PressEnterPause, PlainCallerGetsTheTextAlone) {
  SessionFixture s(SessionFixture::Mode::Plain);
  // A line feed ends the wait just as a carriage return does.
  s.line().type("\n", 1s);
  s.run([] { press_enter_pause(); });
  EXPECT_EQ(s.line().output(), "Press [ENTER] to continue" + wipe());
}

TEST(PressEnterPause, AvatarCallerGetsAvatarAttributes) {
  SessionFixture s(SessionFixture::Mode::Avatar);
  s.line().type("\r", 1s);
  s.run([] { press_enter_pause(); });
  const std::string& out = s.line().output();
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  // 0x16 0x01 sets an attribute in AVATAR; 0x0F is bright white on black, the colour the ANSI
  // stream gives the P.
  EXPECT_EQ(out.substr(0, 4), std::string("\x16\x01\x0fP", 4));
}

// Each letter goes out 35 ms after the previous one; the wipe starts when Enter
// arrives and rubs out one column every 35 ms.
TEST(PressEnterPause, PacedAt35MillisecondsPerCharacter) {
  SessionFixture s;
  const auto start = s.clock().now();
  // Enter comes long after the last letter (25 * 35 ms = 875 ms), so letters and wipe cannot
  // overlap.
  s.line().type("\r", 5s);
  s.run([] { press_enter_pause(); });
  std::vector<kit::TimePoint> letters;
  std::vector<kit::TimePoint> wipes;
  for (const auto& chunk : s.line().chunks()) {
    // A letter goes out with the colour set before it.
    const std::string text = test::without_escapes(chunk.bytes);
    // A write with a backspace counts as one wipe step. Letters are counted singly, so two sent in
    // one write would share its time and fail the pacing check.
    if (text.find('\b') != std::string::npos) {
      wipes.push_back(chunk.at);
    } else {
      for (std::size_t i = 0; i < text.size(); ++i) letters.push_back(chunk.at);
    }
  }
  ASSERT_EQ(letters.size(), 25u);
  for (std::size_t i = 0; i < letters.size(); ++i) {
    EXPECT_EQ(letters[i] - start, 35ms * static_cast<int>(i + 1)) << "letter " << i;
  }
  // The first step goes out with Enter itself, without a pause, and the last at 5 s + 25 * 35 ms =
  // 5.875 s.
  ASSERT_EQ(wipes.size(), 26u);
  EXPECT_EQ(wipes[0] - start, 5s);
  for (std::size_t i = 1; i < wipes.size(); ++i) {
    EXPECT_EQ(wipes[i] - wipes[i - 1], 35ms) << "wipe " << i;
  }
}

TEST(PressEnterPause, WipeLeavesTheCursorWhereThePromptBegan) {
  // From column 10 the letters end with the cursor at 35, and 25 steps to the left bring it back
  // to 10. From column 1 the last step's second backspace is stopped by the left edge, so its
  // blank falls on column 1 again and the cursor ends at 2.
  struct Case {
    int column;           // 1-based start column
    int cursor_after;     // 1-based
  };
  for (Case c : {Case{10, 10}, Case{1, 2}}) {
    SessionFixture s;
    kit::door_set_cursor(5, c.column);
    s.line().type("\r", 1s);
    s.run([] { press_enter_pause(); });
    EXPECT_EQ(s.screen().cursor_col() + 1, c.cursor_after) << "start " << c.column;
    EXPECT_EQ(s.screen().row_text(4), std::string(80, ' ')) << "start " << c.column;
  }
}

// The sysop takes the OS shell while the prompt waits; the door's shell texts
// are a single backspace each. Back from the shell the cursor stands where it
// was, so the wipe after Enter takes the whole prompt away, on the caller's
// terminal as on the local screen.
TEST(PressEnterPause, AShellDuringTheWaitLeavesNothingOfThePromptBehind) {
  for (const auto mode : {SessionFixture::Mode::Ansi, SessionFixture::Mode::Plain}) {
    SCOPED_TRACE(mode == SessionFixture::Mode::Ansi ? "ANSI" : "plain");
    SessionFixture s(mode);
    auto console = std::make_unique<test::FakeConsole>(s.clock());
    // The kit takes ownership of the console below; this plain pointer stays usable only while the
    // kit holds it.
    test::FakeConsole* con = console.get();
    s.kit().console = std::move(console);
    s.kit().control.shell_wait_text = "\b";
    s.kit().control.shell_return_text = "\b";
    con->script_shell(true, 5);
    con->type("\x1b" "s", 2s);  // the prompt is out by then
    s.line().type("\r", 5s);
    EXPECT_EQ(s.run([] {
      // Line feeds and spaces place the cursor at row 2, column 27 (from 0) for a plain caller
      // too, who gets no cursor codes.
      kit::door_printf("%s", ("\n\r\n\r" + std::string(27, ' ')).c_str());
      press_enter_pause();
    }),
              -1);
    // Without this check the test could pass with no shell ever having run.
    EXPECT_EQ(con->events(), (std::vector<std::string>{"begin_shell", "shell_done"}));
    // Replaying the line's bytes on a second screen shows what the caller sees, apart from the
    // door's own local screen.
    kit::LocalScreen caller;
    caller.feed(s.line().output());
    EXPECT_EQ(caller.row_text(2), std::string(80, ' ')) << caller.dump_utf8();
    EXPECT_EQ(s.screen().row_text(2), std::string(80, ' ')) << s.screen().dump_utf8();
    EXPECT_EQ(caller.cursor_col(), 27);
    EXPECT_EQ(s.screen().cursor_col(), 27);
  }
}

// The attribute row of the marquee window after `steps` steps.
std::vector<int> window_attributes(const kit::LocalScreen& screen, int row, int col, int width) {
  // row and col count from 1, as marquee_prompt() takes them, and cell() from 0: window 22, 32
  // starts at cell(21, 31).
  std::vector<int> attrs;
  for (int j = 0; j < width; ++j) attrs.push_back(screen.cell(row - 1, col - 1 + j).attr);
  return attrs;
}

TEST(MarqueePrompt, FullWindowsHaveTheirColourBands) {
  // Both ends have three dark and three grey cells and the middle is bright, so it takes width -
  // 12 cells: 3 at width 15, 18 at width 30.
  struct Case {
    int width;
    std::vector<int> bands;
  };
  std::vector<int> wide{8, 8, 8, 7, 7, 7};
  wide.insert(wide.end(), 18, 15);
  for (int a : {7, 7, 7, 8, 8, 8}) wide.push_back(a);
  const Case cases[] = {
      {15, {8, 8, 8, 7, 7, 7, 15, 15, 15, 7, 7, 7, 8, 8, 8}},
      {30, wide},
  };
  for (const auto& c : cases) {
    SessionFixture s;
    // Five steps, offsets 0 to 4, are drawn by then. At width 30 the tape is 42 letters and a
    // blank, so 39 characters remain and the window is still full.
    s.line().type("v", 120ms * 5);
    unsigned char key = 0;
    s.run([&] { key = marquee_prompt(22, 32, c.width, "Voting is open on every node of this board"); });
    EXPECT_EQ(key, 'V');
    EXPECT_EQ(window_attributes(s.screen(), 22, 32, c.width), c.bands) << "width " << c.width;
  }
}

TEST(MarqueePrompt, TapeStartsWithBlanksBelowWidthThirty) {
  SessionFixture s;
  s.line().type("q", 120ms);  // one step drawn
  s.run([] { marquee_prompt(22, 32, 15, "ABC"); });
  EXPECT_EQ(s.screen().row_text(21).substr(31, 15), std::string(15, ' '));

  // At width 30 no blanks lead, so the first step already shows the text and its closing blank.
  SessionFixture w;
  w.line().type("q", 120ms);
  w.run([] { marquee_prompt(17, 25, 30, "ABC"); });
  EXPECT_EQ(w.screen().row_text(16).substr(24, 4), "ABC ");
}

// Near the tape's end the window shrinks and the bands follow its length.
TEST(MarqueePrompt, ShrinkingWindowAtTheTapeEnd) {
  SessionFixture s;
  // Tape: 15 blanks + "ABCDEFGH" + " " = 24 characters; offset 17 leaves 7.
  s.line().type("x", 120ms * 18);
  s.run([] { marquee_prompt(22, 32, 15, "ABCDEFGH"); });
  // With seven cells the dark ends keep three each and only one grey cell is left between them.
  std::vector<int> attrs = window_attributes(s.screen(), 22, 32, 7);
  EXPECT_EQ(attrs, (std::vector<int>{8, 8, 8, 7, 8, 8, 8}));
  EXPECT_EQ(s.screen().row_text(21).substr(31, 7), "CDEFGH ");
}

TEST(MarqueePrompt, ReturnsKeysUpperCasedAndOthersUnchanged) {
  // Only the lower-case letters change; a question mark and Enter end the prompt too and come back
  // as typed.
  const std::pair<char, unsigned char> cases[] = {{'a', 'A'}, {'z', 'Z'}, {'Q', 'Q'}, {'?', '?'}, {'\r', '\r'}};
  for (auto [typed, expected] : cases) {
    SessionFixture s;
    s.line().type(std::string(1, typed), 500ms);
    unsigned char key = 0;
    s.run([&] { key = marquee_prompt(22, 32, 15, "credits"); });
    EXPECT_EQ(key, expected);
  }
}

// One full step at width 15: the 15 characters, one cursor move and at most four
// attribute changes, nothing else.
TEST(MarqueePrompt, FullStepCostsFifteenCharactersOneMoveFourColours) {
  SessionFixture s;
  // 25 steps are drawn, enough for moves[23] to exist. The step examined has offset 22, past the
  // 15 leading blanks, so its window is all text: "line of credits".
  s.line().type("x", 120ms * 25);
  s.run([] { marquee_prompt(22, 32, 15, "A long line of credits for the door"); });
  const std::string& out = s.line().output();
  const std::string move = k_esc + "22;32H";
  std::vector<std::size_t> moves;
  for (std::size_t p = out.find(move); p != std::string::npos; p = out.find(move, p + 1)) moves.push_back(p);
  ASSERT_GE(moves.size(), 24u);
  const std::string step = out.substr(moves[22], moves[23] - moves[22]);
  std::size_t sequences = 0;
  std::size_t printable = 0;
  for (std::size_t i = 0; i < step.size(); ++i) {
    // The inner loop stops on the sequence's final letter, which the outer ++i then skips. '['
    // lies in the range of final bytes and has to be excluded, or the sequence would end right
    // there.
    if (step[i] == '\x1b') {
      ++sequences;
      while (i < step.size() && !(step[i] >= '@' && step[i] <= '~' && step[i] != '[')) ++i;
    } else {
      ++printable;
    }
  }
  EXPECT_EQ(printable, 15u);
  // Five bands need only four changes, as a step ends in the dark colour the next one begins with.
  EXPECT_LE(sequences, 5u);  // the move and at most four colour changes
}

// Each step reaches the caller's line in one write, made before the step's pause
// begins: one write every 120 ms, each the whole window after its cursor move.
TEST(MarqueePrompt, EachStepIsOneWriteBeforeItsPause) {
  SessionFixture s;
  const auto start = s.clock().now();
  // The key falls in the middle of the 13th step's pause, so the count of writes does not hang on
  // a tie between key and step.
  s.line().type("x", 120ms * 12 + 60ms);
  s.run([] { marquee_prompt(22, 32, 15, "A long line of credits for the door"); });
  const auto& chunks = s.line().chunks();
  ASSERT_EQ(chunks.size(), 13u);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].at - start, 120ms * static_cast<int>(i)) << "step " << i;
    EXPECT_EQ(chunks[i].bytes.rfind(k_esc + "22;32H", 0), 0u) << "step " << i;
    EXPECT_EQ(test::without_escapes(chunks[i].bytes).size(), 15u) << "step " << i;
  }
}

TEST(MarqueePrompt, PlainCallerGetsWindowsOneAfterAnother) {
  SessionFixture s(SessionFixture::Mode::Plain);
  // Two steps fit before the key: the whole tape "AB ", then "B ". With no cursor move between
  // them they simply follow each other.
  s.line().type("k", 120ms * 2);
  s.run([] { marquee_prompt(22, 32, 30, "AB"); });
  EXPECT_EQ(s.line().output(), "AB B ");
}

TEST(ShowScreenVariant, PicksTheVersionForTheTerminal) {
  // A null avatar means that no such version is on offer. The rip flag is set apart from the mode
  // and wins over ANSI.
  struct Case {
    SessionFixture::Mode mode;
    bool rip;
    const char* avatar;
    std::string caller_gets;
  };
  const Case cases[] = {
      {SessionFixture::Mode::Ansi, false, nullptr, "ansi"},
      {SessionFixture::Mode::Plain, false, nullptr, "plain"},
      {SessionFixture::Mode::Avatar, false, "avt", "avt"},
      {SessionFixture::Mode::Avatar, false, nullptr, "plain"},  // AVATAR without the ANSI flag
      {SessionFixture::Mode::Ansi, true, nullptr, "rip"},
  };
  for (const auto& c : cases) {
    SessionFixture s(c.mode);
    s.kit().control.rip = c.rip;
    EXPECT_TRUE(show_screen_variant("plain", "ansi", c.avatar, "rip"));
    EXPECT_EQ(s.output(), c.caller_gets);
  }
}

TEST(ShowScreenVariant, AnsiOnlyScreenShowsNothingToPlainOrAvatarCallers) {
  for (auto mode : {SessionFixture::Mode::Plain, SessionFixture::Mode::Avatar}) {
    SessionFixture s(mode);
    // True comes back even though nothing was sent, so the result does not tell whether the caller
    // saw a screen.
    EXPECT_TRUE(show_screen_variant(nullptr, "\x1b[2J\x1b[Hart", nullptr, nullptr));
    EXPECT_EQ(s.output(), "");
  }
}

TEST(ShowScreenVariant, RipGoesToTheCallerAndTheLocalScreenShowsAnotherVersion) {
  SessionFixture s;
  s.kit().control.rip = true;
  show_screen_variant(nullptr, "LOCAL", nullptr, "!|RIP");
  // The local screen does not draw RIP, so the ANSI version goes there and must stay out of the
  // caller's bytes.
  EXPECT_EQ(s.output(), "!|RIP");
  EXPECT_EQ(s.screen().row_text(0).substr(0, 5), "LOCAL");
}

}  // namespace
}  // namespace plebix
