/*
 * Checks what the door_ calls send to the caller and what they draw on the local screen, in ANSI,
 * AVATAR and plain mode. A SessionFixture sets up a session in one mode; the door_ calls take no
 * session argument and work on the state seen through fx.kit(). The tests compare the bytes in
 * fx.output() with the cells, cursor and attribute of fx.screen(), and call clear_output() first
 * where set-up bytes would get in the way. Some replay the sent bytes on a second LocalScreen, to
 * show that a terminal ends with the same picture. Door coordinates count from 1, those of the
 * screen from 0.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/kit/output.h"
#include "door/kit/session.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using test::SessionFixture;
using Mode = SessionFixture::Mode;

// Cuts trailing blanks so that expected texts need no padding to 80 columns. Blanks that were
// printed and cells that were erased look the same here, so tests that care about colour read the
// cells.
std::string row(const LocalScreen& s, int r) {
  std::string text = s.row_text(r);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct Change {
  // A negative value means that no attribute is set first, so the change starts from the unknown
  // colour of a new session.
  int from;
  int to;
  const char* bytes;
};

// Bright and blink are only ever added by a short sequence; dropping one takes a reset that states
// both colours again. So 7 to 15 needs just "1", and 15 to 8 just "30" because bright stays on,
// but 15 to 7 and 0x8F to 15 start with "0".
TEST(DoorSetAttrib, AnsiSendsTheDocumentedSequences) {
  const Change examples[] = {
      {-1, 15, "\x1b[0;1;37;40m"}, {7, 15, "\x1b[1m"},         {15, 8, "\x1b[30m"},
      {15, 7, "\x1b[0;37;40m"},    {7, 8, "\x1b[1;30m"},       {7, 0x8F, "\x1b[5;1m"},
      {0x8F, 15, "\x1b[0;1;37;40m"}, {15, 15, ""},
  };
  for (const Change& c : examples) {
    SessionFixture fx(Mode::Ansi);
    if (c.from >= 0) door_set_attrib(c.from);
    // Drops the bytes that set the starting attribute, so that only the change itself is compared.
    fx.clear_output();
    door_set_attrib(c.to);
    EXPECT_EQ(fx.output(), c.bytes) << c.from << " -> " << c.to;
    EXPECT_EQ(fx.kit().current_attrib, c.to);
    EXPECT_EQ(fx.screen().attribute(), c.to);
  }
}

// The output is compared over all four calls: the first sends the sequence, the second finds 15
// already set, and -1 and 256 lie outside the attribute range and leave the recorded 15 alone.
TEST(DoorSetAttrib, RepeatedAttributeCostsNothingAndMinusOneDoesNothing) {
  SessionFixture fx(Mode::Ansi);
  door_set_colour(15, 0);
  door_set_colour(15, 0);
  door_set_attrib(-1);
  door_set_attrib(256);
  EXPECT_EQ(fx.output(), "\x1b[0;1;37;40m");
  EXPECT_EQ(fx.kit().current_attrib, 15);
}

// Four calls give three commands, since the second 7 changes nothing. Each command is ^V^A and the
// attribute byte itself.
TEST(DoorSetAttrib, AvatarSendsTheAttributeByteAndNeverAnsi) {
  SessionFixture fx(Mode::Avatar);
  door_set_attrib(15);
  door_set_attrib(7);
  door_set_attrib(7);
  door_set_attrib(0x8F);
  EXPECT_EQ(fx.output(), std::string("\x16\x01\x0f\x16\x01\x07\x16\x01\x8f"));
  EXPECT_EQ(fx.kit().current_attrib, 0x8F);
  // The caller's terminal drops bit 7 of ^V^A, and the local screen shows the same.
  EXPECT_EQ(fx.screen().attribute(), 0x0F);
}

// With both flags set the output must hold AVATAR bytes alone, so the order in which the modes are
// tested matters.
TEST(DoorSetAttrib, AvatarWinsOverAnsi) {
  SessionFixture fx(Mode::Avatar);
  fx.kit().control.ansi = true;
  door_set_attrib(7);
  EXPECT_EQ(fx.output(), std::string("\x16\x01\x07"));
}

// Markup is still removed for a plain caller, who would otherwise see the colour names. The
// recorded attribute stays at -1 because no colour was ever sent, and the local screen keeps its
// 0x07 to match.
TEST(DoorSetAttrib, PlainCallersGetNoColour) {
  SessionFixture fx(Mode::Plain);
  door_set_attrib(15);
  door_printf("`bright green`hi");
  EXPECT_EQ(fx.output(), "hi");
  EXPECT_EQ(fx.kit().current_attrib, -1);
  EXPECT_EQ(fx.screen().attribute(), 0x07);
  EXPECT_EQ(fx.screen().cell(0, 0).attr, 0x07);
}

// Clearing makes the recorded colour unreliable, so the attribute follows the clear in its full
// form, not as a change. With -1 there is no colour to send again and the clear stands alone.
TEST(DoorClearScreen, SendsTheAttributeAgainInFull) {
  struct Case {
    Mode mode;
    int attr;
    std::string bytes;
    // Kept apart from attr because, with no colour set, the screen ends in whatever its own clear
    // leaves: 3 in AVATAR, 7 otherwise.
    int local_attr;
  };
  const Case cases[] = {
      {Mode::Ansi, 15, "\x1b[2J\x1b[H\x1b[0;1;37;40m", 15},
      {Mode::Ansi, 8, "\x1b[2J\x1b[H\x1b[0;1;30;40m", 8},
      {Mode::Ansi, -1, "\x1b[2J\x1b[H", 7},
      {Mode::Avatar, 15, "\x0c\x16\x01\x0f", 15},
      {Mode::Avatar, -1, "\x0c", 3},  // AVATAR's ^L leaves attribute 3
      {Mode::Plain, -1, "\x0c", 7},
  };
  for (const Case& c : cases) {
    SessionFixture fx(c.mode);
    // Puts text on two rows, so that the checks below show both were wiped and the cursor really
    // moved home.
    door_printf("some text\n\rmore");
    door_set_attrib(c.attr);
    fx.clear_output();
    door_clear_screen();
    EXPECT_EQ(fx.output(), c.bytes);
    EXPECT_EQ(fx.kit().current_attrib, c.mode == Mode::Plain ? -1 : c.attr);
    EXPECT_EQ(fx.screen().attribute(), c.local_attr);
    EXPECT_EQ(row(fx.screen(), 0), "");
    EXPECT_EQ(row(fx.screen(), 1), "");
    EXPECT_EQ(fx.screen().cursor_row(), 0);
    EXPECT_EQ(fx.screen().cursor_col(), 0);
  }
}

// The blank cells take 3 although 0x1F was set before the clear and is sent again after it. The
// attribute sent afterwards colours later text and does not repaint the cells.
TEST(DoorClearScreen, AvatarClearFillsWithAttributeThree) {
  SessionFixture fx(Mode::Avatar);
  door_set_attrib(0x1F);
  door_clear_screen();
  EXPECT_EQ(fx.screen().cell(10, 10).attr, 0x03);
}

// Going from 15 to 7 drops bright and needs the reset form, while 7 to 8 only adds bright and
// black. The markup takes no columns, so the "e" stands in column 3 of the local screen.
TEST(DoorPrintf, SendsMarkupAsAttributeChanges) {
  SessionFixture fx(Mode::Ansi);
  door_printf("`bright white`V`grey`ot`bright black`e %d\n\r", 42);
  EXPECT_EQ(fx.output(), "\x1b[0;1;37;40mV\x1b[0;37;40mot\x1b[1;30me 42\n\r");
  EXPECT_EQ(row(fx.screen(), 0), "Vote 42");
  EXPECT_EQ(fx.screen().cell(0, 0).attr, 15);
  EXPECT_EQ(fx.screen().cell(0, 1).attr, 7);
  EXPECT_EQ(fx.screen().cell(0, 3).attr, 8);
  EXPECT_EQ(fx.screen().cursor_row(), 1);
  EXPECT_EQ(fx.screen().cursor_col(), 0);
}

// A description that is empty or unknown gives grey, and "bright" or "flashing" alone modifies
// grey. Without a closing backquote the rest of the text belongs to the description: in "ab`green
// cd" the "cd" is swallowed and only the colour is sent. A backquote at the very end is dropped
// without a colour change.
TEST(DoorPrintf, EdgeCasesOfTheMarkup) {
  struct Case {
    const char* name;
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"two backquotes set grey", "a``b", "a\x1b[0;37;40m" "b"},
      {"backquote last", "ab`", "ab"},
      {"unclosed description", "ab`green cd", "ab\x1b[0;32;40m"},
      {"closing backquote last", "ab`green`", "ab\x1b[0;32;40m"},
      {"capitals", "`BRIGHT White`x", "\x1b[0;1;37;40mx"},
      {"misspelt", "`brite`x", "\x1b[0;37;40mx"},
      {"bright alone", "`bright`x", "\x1b[0;1;37;40mx"},
      {"flashing alone", "`flashing`x", "\x1b[0;5;37;40mx"},
  };
  for (const Case& c : cases) {
    SessionFixture fx(Mode::Ansi);
    door_printf("%s", c.text);
    EXPECT_EQ(fx.output(), c.bytes) << c.name;
  }
}

// Markup is read after the format has been filled in, so backquotes inside an argument change the
// colour as well. Text that must show its backquotes cannot go through door_printf unchanged.
TEST(DoorPrintf, SubstitutedBackquotesAreMarkupToo) {
  SessionFixture fx(Mode::Ansi);
  door_printf("%s", "a`red`b");
  EXPECT_EQ(fx.output(), "a\x1b[0;31;40m" "b");
  EXPECT_EQ(row(fx.screen(), 0), "ab");
  EXPECT_EQ(fx.screen().cell(0, 0).attr, 0x07);
  EXPECT_EQ(fx.screen().cell(0, 1).attr, 0x04);
}

// Text given as an argument is formatted once. A second pass over the result would take "%s" and
// "%n" as directives and read arguments that were never passed.
TEST(DoorPrintf, CallerTextIsNeverAFormat) {
  SessionFixture fx(Mode::Ansi);
  door_printf("%s", "%s%n%x%p%%");
  EXPECT_EQ(fx.output(), "%s%n%x%p%%");
  EXPECT_EQ(row(fx.screen(), 0), "%s%n%x%p%%");
}

// The limit applies to the formatted text before the markup is taken out. "`red`" uses 5 of the
// 511 characters, so 506 of the x's are left.
TEST(DoorPrintf, LongTextIsCutAt511Characters) {
  SessionFixture fx(Mode::Ansi);
  std::string text(600, 'x');
  door_printf("%s", text.c_str());
  EXPECT_EQ(fx.output(), std::string(511, 'x'));
  fx.clear_output();
  door_printf("`red`%s", text.c_str());  // the markup counts towards the 511
  EXPECT_EQ(fx.output(), "\x1b[0;31;40m" + std::string(511 - 5, 'x'));
}

// The text holds the 128 bytes from 0x80 to 0xFF: the first 80 fill row 0 and the other 48 wrap to
// row 1. They must not be changed by signed char handling or by a character conversion.
TEST(DoorPrintf, HighBytesPassUnchanged) {
  SessionFixture fx(Mode::Ansi);
  std::string text;
  // The counter is an int because an 8-bit one would wrap from 0xFF to 0 and the loop would not
  // end.
  for (int b = 0x80; b <= 0xFF; ++b) text += static_cast<char>(b);
  door_printf("%s", text.c_str());
  EXPECT_EQ(fx.output(), text);
  EXPECT_EQ(fx.screen().row_text(0), text.substr(0, 80));
  EXPECT_EQ(fx.screen().row_text(1).substr(0, 48), text.substr(80));
}

// %c with 0 writes a NUL into the formatted text, which is then read as a C string, so the "de"
// behind it is lost.
TEST(DoorPrintf, TextEndsAtAnEmbeddedNul) {
  SessionFixture fx(Mode::Ansi);
  door_printf("ab%cde", 0);
  EXPECT_EQ(fx.output(), "ab");
}

// Guards the outer call's text and place in it against a print that starts while it is running.
// The colours are shared: the nested text leaves bright green, so the outer "red" has to drop
// bright with a reset, and "blue" after it needs only "34".
TEST(DoorPrintf, NestedPrintDoesNotDisturbTheOuterText) {
  // The console's service, which the housekeeping runs, prints in the middle of
  // the outer call, as the chat does: once the local screen shows the outer
  // call's first text. Each service lets the housekeeping's interval pass, so
  // that the next operation runs it again.
  class PrintingConsole final : public LocalConsole {
   public:
    explicit PrintingConsole(test::ManualClock& clock) : m_clock(clock) {}
    void refresh(const LocalScreen&) override {}
    std::optional<std::uint8_t> read_key(Ms) override { return std::nullopt; }
    void service() override {
      m_clock.advance(k_housekeeping_interval);
      if (m_done || kit().screen.row_text(0).find("abc") == std::string::npos) return;
      // Must be set before the print. That print runs the housekeeping too, which calls service()
      // again; with the flag still false and "abc" on the screen, the calls would nest without
      // end.
      m_done = true;
      door_printf("`bright green`[%s]", std::string(300, 'N').c_str());
    }

   private:
    test::ManualClock& m_clock;
    bool m_done = false;
  };
  SessionFixture fx(Mode::Ansi);
  fx.kit().console = std::make_unique<PrintingConsole>(fx.clock());
  // Makes the housekeeping due at once. Its first run finds no "abc" yet and only moves the clock
  // on, which makes the next one due.
  fx.clock().advance(k_housekeeping_interval);
  door_printf("abc`red`def`blue`ghi");
  const std::string& out = fx.output();
  std::string nested = "\x1b[0;1;32;40m[" + std::string(300, 'N') + "]";
  EXPECT_EQ(out, "abc" + nested + "\x1b[0;31;40m" "def\x1b[34mghi");
  // The depth must return to 0 after nested calls, because door_parse_colour reads it to decide
  // whether a backquote ends the description.
  EXPECT_EQ(fx.kit().output_depth, 0);
}

// At depth 0 the backquote is an ordinary character, so all 8 characters are one unknown word and
// the result is grey. At depth 1 parsing stops on the backquote at offset 3, where door_printf can
// go on.
TEST(DoorParseColour, StopsAtTheBackquoteOnlyInsidePrintf) {
  SessionFixture fx;
  const char* text = "red`rest";
  const char* end = nullptr;
  EXPECT_EQ(door_parse_colour(text, &end), 7);  // "RED`REST" is one unknown word
  EXPECT_EQ(end, text + 8);
  // Set by hand to stand for a door_printf in progress.
  fx.kit().output_depth = 1;
  EXPECT_EQ(door_parse_colour(text, &end), 4);
  EXPECT_EQ(end, text + 3);
  fx.kit().output_depth = 0;
  EXPECT_EQ(door_parse_colour("flashing bright white"), 0x8F);
  EXPECT_EQ(door_parse_colour(nullptr, &end), 7);
}

// The length decides how much is sent, so the NUL in "ab\0c" goes out and takes a cell of its own.
// With echo off the caller's cursor moves but the local screen stays empty. A null pointer sends
// nothing, whatever length comes with it.
TEST(DoorSend, EchoesOnlyWhenAsked) {
  SessionFixture fx(Mode::Ansi);
  door_send("\x1b[5;5Hxy", 8, false);
  EXPECT_EQ(fx.output(), "\x1b[5;5Hxy");
  EXPECT_EQ(row(fx.screen(), 0), "");
  door_send("ab\0c", 4, true);
  EXPECT_EQ(fx.screen().row_text(0).substr(0, 4), std::string("ab\0c", 4));
  door_putch('!');
  // Skips the 8 bytes of the first call; with 4 more from the second and 1 from door_putch the
  // total is 13.
  EXPECT_EQ(fx.output().substr(8), std::string("ab\0c!", 5));
  door_send(nullptr, 5, true);
  EXPECT_EQ(fx.output().size(), 13u);
}

// An AVATAR run is ^Y, the character and a count, three bytes in all, so runs of 3 or fewer are
// sent as they are. The longest run sent is 254: 300 becomes 254 and 46, and 256 becomes 254 and
// two single characters. Counts of 0 or below send nothing.
TEST(DoorRepeat, CountsAndAvatarRuns) {
  struct Case {
    Mode mode;
    unsigned char ch;
    int count;
    std::string bytes;
  };
  const Case cases[] = {
      {Mode::Ansi, 0xC4, 5, std::string(5, '\xc4')},
      {Mode::Ansi, '-', 0, ""},
      {Mode::Ansi, '-', -3, ""},
      {Mode::Plain, '-', 79, std::string(79, '-')},
      {Mode::Avatar, 0xC4, 79, "\x19\xc4\x4f"},
      {Mode::Avatar, 0xC4, 3, "\xc4\xc4\xc4"},
      {Mode::Avatar, 0xC4, 300, "\x19\xc4\xfe\x19\xc4\x2e"},
      {Mode::Avatar, 0xC4, 256, "\x19\xc4\xfe\xc4\xc4"},
      {Mode::Avatar, '\b', 4, "\b\b\b\b"},  // controls are never put in a run
  };
  for (const Case& c : cases) {
    SessionFixture fx(c.mode);
    door_repeat(c.ch, c.count);
    EXPECT_EQ(fx.output(), c.bytes) << c.count;
    // Replays the sent bytes on a fresh screen. A run split at the wrong place would give other
    // cells or another cursor column than the local screen, even if the expected bytes were
    // mistyped.
    LocalScreen replay;
    replay.set_emulation(c.mode == Mode::Avatar ? LocalScreen::Emulation::Avatar : LocalScreen::Emulation::Ansi);
    replay.feed(fx.output());
    EXPECT_EQ(replay.cells(), fx.screen().cells()) << c.count;
    EXPECT_EQ(replay.cursor_col(), fx.screen().cursor_col()) << c.count;
  }
}

// Rows are clamped to 1-25 and columns to 1-80 before they are encoded, so 0, 99 is sent as 1;80
// and lands on local row 0, column 79. AVATAR sends row and column as raw bytes: 5, 10 becomes 05
// 0A.
TEST(DoorSetCursor, EncodesAndClampsPerMode) {
  struct Case {
    Mode mode;
    int row;
    int col;
    std::string bytes;
    int local_row;
    int local_col;
  };
  const Case cases[] = {
      {Mode::Ansi, 5, 10, "\x1b[5;10H", 4, 9},
      {Mode::Ansi, 1, 1, "\x1b[1;1H", 0, 0},
      {Mode::Ansi, 0, 99, "\x1b[1;80H", 0, 79},
      {Mode::Ansi, 30, -4, "\x1b[25;1H", 24, 0},
      {Mode::Avatar, 5, 10, "\x16\x08\x05\x0a", 4, 9},
      {Mode::Avatar, 99, 0, "\x16\x08\x19\x01", 24, 0},
      {Mode::Plain, 5, 10, "", 0, 3},  // plain callers cannot be positioned
  };
  for (const Case& c : cases) {
    SessionFixture fx(c.mode);
    // Leaves the cursor in column 3, which is where the plain case must still find it.
    door_printf("abc");
    fx.clear_output();
    door_set_cursor(c.row, c.col);
    EXPECT_EQ(fx.output(), c.bytes);
    EXPECT_EQ(fx.screen().cursor_row(), c.local_row);
    EXPECT_EQ(fx.screen().cursor_col(), c.local_col);
  }
}

// The line is cleared from the cursor on, so the "x" printed over the "a" survives. Plain callers
// have no such command, and the local screen keeps "bcdef" as their terminal does.
TEST(DoorClearLine, EncodesPerMode) {
  const std::pair<Mode, std::string> cases[] = {
      {Mode::Ansi, "\x1b[K"}, {Mode::Avatar, "\x16\x07"}, {Mode::Plain, ""}};
  for (const auto& [mode, bytes] : cases) {
    SessionFixture fx(mode);
    door_printf("abcdef\r");
    fx.clear_output();
    door_putch('x');
    door_clear_line();
    EXPECT_EQ(fx.output(), "x" + bytes);
    EXPECT_EQ(row(fx.screen(), 0), mode == Mode::Plain ? "xbcdef" : "x");
  }
}

// With false the text is drawn locally and nothing is sent; with true the same bytes also go out
// unchanged. The clear inside the second text removes the "art" that the first left on row 2.
TEST(DoorDisplayEmulated, InterpretsLocallyAndSendsWhenAsked) {
  SessionFixture fx(Mode::Ansi);
  door_display_emulated("\x1b[3;3H\x1b[1;33mart", false);
  EXPECT_EQ(fx.output(), "");
  EXPECT_EQ(row(fx.screen(), 2), "  art");
  EXPECT_EQ(fx.screen().cell(2, 2).attr, 0x0E);
  door_display_emulated("\x1b[2J\x1b[H\x1b[0;1;33mart", true);
  EXPECT_EQ(fx.output(), "\x1b[2J\x1b[H\x1b[0;1;33mart");
  EXPECT_EQ(row(fx.screen(), 2), "");
}

// Emulated text can change the colour behind the kit's back, so the recorded attribute is taken
// from the screen afterwards. Otherwise it would still say 15 and the next door_set_attrib(15)
// would send nothing. From 0x0E to 15 bright is already on, so "37" is enough.
TEST(DoorDisplayEmulated, LaterChangesAreSentFromTheColourTheTextLeft) {
  SessionFixture fx(Mode::Ansi);
  door_set_attrib(15);
  door_display_emulated("\x1b[0;1;33mart", true);
  EXPECT_EQ(fx.kit().current_attrib, 0x0E);
  fx.clear_output();
  door_set_attrib(15);  // the caller shows yellow now, not white
  EXPECT_EQ(fx.output(), "\x1b[37m");
  door_display_emulated("plain", true);
  EXPECT_EQ(fx.kit().current_attrib, 15);
}

// The arguments are left, top, right, bottom, but the command carries lines, top, left, bottom,
// right. The rectangle has 6 rows, from 15 to 20; a count of 7, 0 or -1 is sent as 0, which clears
// it. The expected strings state their length because some hold a zero byte.
TEST(DoorScroll, AvatarSendsTheRectangleCommand) {
  struct Case {
    int lines;
    std::string bytes;
  };
  const Case cases[] = {
      {1, std::string("\x16\x0a\x01\x0f\x02\x14\x4f", 7)},
      {6, std::string("\x16\x0a\x06\x0f\x02\x14\x4f", 7)},
      {0, std::string("\x16\x0a\x00\x0f\x02\x14\x4f", 7)},
      {7, std::string("\x16\x0a\x00\x0f\x02\x14\x4f", 7)},
      {-1, std::string("\x16\x0a\x00\x0f\x02\x14\x4f", 7)},
  };
  for (const Case& c : cases) {
    SessionFixture fx(Mode::Avatar);
    door_scroll(2, 15, 79, 20, c.lines, 0);
    EXPECT_EQ(fx.output(), c.bytes) << c.lines;
  }
  SessionFixture fx(Mode::Avatar);
  door_scroll(0, 0, 200, 99, 1, 0);  // clamped to the screen
  EXPECT_EQ(fx.output(), std::string("\x16\x0a\x01\x01\x01\x19\x50", 7));
  fx.clear_output();
  door_scroll(10, 5, 9, 6, 1, 0);  // left of its own left edge: nothing
  door_scroll(1, 1, 80, 25, 1, 0);
  SessionFixture plain(Mode::Plain);
  door_scroll(1, 1, 80, 25, 1, 0);
  EXPECT_EQ(plain.output(), "");
}

// ANSI has no command for scrolling a rectangle, so its contents are drawn again. Columns 2-60 of
// rows 3-6 move up by one: row 3 keeps its own first "|" and then shows "row 04e", while row 6 is
// blank up to column 60 and keeps its "g" from column 61.
TEST(DoorScroll, AnsiRedrawsOnlyTheRectangle) {
  SessionFixture fx(Mode::Ansi);
  door_clear_screen();
  for (int r = 1; r <= 10; ++r) {
    door_set_cursor(r, 1);
    door_printf("|row %02d%s|", r, std::string(70, static_cast<char>('a' + r)).c_str());
  }
  // The new attribute and the place outside the rectangle differ from those used to fill the rows,
  // so the checks below can tell whether both were put back after the redraw.
  door_set_attrib(0x1E);
  door_set_cursor(22, 5);
  fx.clear_output();
  door_scroll(2, 3, 60, 6, 1, 0);
  EXPECT_EQ(row(fx.screen(), 2).substr(0, 8), "|row 04e");
  EXPECT_EQ(row(fx.screen(), 5).substr(0, 62), "|" + std::string(59, ' ') + "gg");
  EXPECT_EQ(fx.screen().cell(5, 1).attr, 0x1E);
  EXPECT_EQ(row(fx.screen(), 6).substr(0, 8), "|row 07h");
  EXPECT_EQ(fx.screen().cursor_row(), 21);
  EXPECT_EQ(fx.screen().cursor_col(), 4);
  // The caller ends where it was, in the same colour.
  const std::string& out = fx.output();
  EXPECT_TRUE(out.ends_with("\x1b[22;5H")) << testing::PrintToString(out);
  EXPECT_EQ(fx.kit().current_attrib, 0x1E);
  EXPECT_EQ(out.find("\x1b[3;1H"), std::string::npos) << "column 1 lies outside the rectangle";
}

// The header is cursor column, cursor row, attribute and row count; the cells follow as pairs of
// character and attribute. "saved" starts in column 7 and is 5 long, so the column byte is 12. Its
// "s" is at row 2, column 6 from 0, thus at 4 + 2 * 166. The attribute byte comes from the door's
// record, since the AVATAR screen has lost the blink bit.
TEST(DoorScreenSave, SavesWithTheCursorAndTheDoorsAttribute) {
  SessionFixture fx(Mode::Avatar);
  door_set_attrib(0x8F);
  door_set_cursor(3, 7);
  door_printf("saved");
  std::array<std::uint8_t, k_screen_save_size> buffer{};
  door_save_screen(buffer.data());
  EXPECT_EQ(buffer[0], 12);
  EXPECT_EQ(buffer[1], 3);
  EXPECT_EQ(buffer[2], 0x8F);  // what the door set, blink included
  EXPECT_EQ(buffer[3], 25);
  EXPECT_EQ(buffer[4 + 2 * (2 * 80 + 6)], 's');
}

// The second colour, clear and text make the screen differ from the saved one in characters,
// colours and cursor. The 15 characters from column 30 leave the cursor in column 45, which is 44
// from 0.
TEST(DoorScreenRestore, RedrawsBothSides) {
  for (Mode mode : {Mode::Ansi, Mode::Avatar}) {
    SessionFixture fx(mode);
    door_clear_screen();
    door_set_attrib(0x1F);
    door_set_cursor(12, 30);
    door_printf("before the chat");
    std::array<std::uint8_t, k_screen_save_size> buffer{};
    door_save_screen(buffer.data());
    LocalScreen::Grid saved = fx.screen().cells();
    door_set_attrib(0x02);
    door_clear_screen();
    door_printf("chat text everywhere");
    door_restore_screen(buffer.data());
    EXPECT_EQ(fx.screen().cells(), saved);
    EXPECT_EQ(fx.screen().cursor_row(), 11);
    EXPECT_EQ(fx.screen().cursor_col(), 44);
    EXPECT_EQ(fx.kit().current_attrib, 0x1F);
    // The whole output is replayed, from the first clear to the restore, so the caller's cells,
    // cursor and attribute must match the saved ones too.
    LocalScreen replay;
    replay.set_emulation(mode == Mode::Avatar ? LocalScreen::Emulation::Avatar : LocalScreen::Emulation::Ansi);
    replay.feed(fx.output());
    EXPECT_EQ(replay.cells(), saved);
    EXPECT_EQ(replay.cursor_row(), 11);
    EXPECT_EQ(replay.cursor_col(), 44);
    EXPECT_EQ(replay.attribute(), 0x1F);
  }
}

// Nothing can be redrawn for a plain caller, but the local screen still gets its saved text back.
TEST(DoorScreenRestore, PlainCallersGetNothing) {
  SessionFixture fx(Mode::Plain);
  door_printf("text");
  std::array<std::uint8_t, k_screen_save_size> buffer{};
  door_save_screen(buffer.data());
  door_printf(" more");
  fx.clear_output();
  door_restore_screen(buffer.data());
  EXPECT_EQ(fx.output(), "");
  EXPECT_EQ(row(fx.screen(), 0), "text");
  door_restore_screen(nullptr);
  door_save_screen(nullptr);
}

// The box covers columns 17-63 and rows 9-15. Creating it saves what lies below, draws the frame,
// title and inside in their three attributes and puts the cursor in the first inside cell;
// removing it brings back the cells, cursor and attribute.
TEST(DoorWindow, DrawsAFramedTitledBoxAndPutsTheRegionBack) {
  SessionFixture fx(Mode::Ansi);
  door_clear_screen();
  for (int r = 1; r <= 24; ++r) {
    door_set_cursor(r, 1);
    // 79 characters stop short of column 80, so no row wraps into the next. Each row has its own
    // letter, which shows up a region put back on the wrong row.
    door_printf("%s", std::string(79, static_cast<char>('A' + r % 26)).c_str());
  }
  door_set_attrib(0x02);
  door_set_cursor(20, 40);
  LocalScreen::Grid before = fx.screen().cells();
  void* w = door_window_create(17, 9, 63, 15, "DOS Shell", 0x1F, 0x1A, 0x1B, 0);
  ASSERT_NE(w, nullptr);
  const LocalScreen& s = fx.screen();
  EXPECT_EQ(s.cell(8, 16), (Cell{0xDA, 0x1F}));
  EXPECT_EQ(s.cell(8, 62), (Cell{0xBF, 0x1F}));
  EXPECT_EQ(s.cell(14, 16), (Cell{0xC0, 0x1F}));
  EXPECT_EQ(s.cell(14, 62), (Cell{0xD9, 0x1F}));
  EXPECT_EQ(s.cell(10, 16), (Cell{0xB3, 0x1F}));
  EXPECT_EQ(s.cell(14, 30), (Cell{0xC4, 0x1F}));
  EXPECT_EQ(s.cell(11, 30), (Cell{' ', 0x1B}));
  // The box is 47 columns wide. The two corners and the title with a blank on each side take 2 +
  // 11, which leaves 34 line characters, 17 on either side. The "D" therefore stands in column 35.
  std::string top = s.row_text(8).substr(16, 47);
  EXPECT_EQ(top, "\xda" + std::string(17, '\xc4') + " DOS Shell " + std::string(17, '\xc4') + "\xbf");
  EXPECT_EQ(s.cell(8, 35).attr, 0x1A);
  EXPECT_EQ(s.cell(7, 30).ch, before[7][30].ch) << "outside the box nothing changes";
  EXPECT_EQ(s.cursor_row(), 9);
  EXPECT_EQ(s.cursor_col(), 17);
  EXPECT_EQ(fx.kit().current_attrib, 0x1B);

  door_window_remove(w);
  EXPECT_EQ(fx.screen().cells(), before);
  EXPECT_EQ(fx.screen().cursor_row(), 19);
  EXPECT_EQ(fx.screen().cursor_col(), 39);
  EXPECT_EQ(fx.kit().current_attrib, 0x02);
  LocalScreen replay;
  replay.feed(fx.output());
  EXPECT_EQ(replay.cells(), before);

  fx.clear_output();
  door_window_remove(w);  // gone already
  door_window_remove(nullptr);
  EXPECT_EQ(fx.output(), "");
}

// Each call breaks one rule: left is at least 1, right at most 80, top lies above bottom, bottom
// is at most 25, and the attributes are valid. A refused window sends nothing. Plain callers get
// null even for good arguments.
TEST(DoorWindow, CannotBeMadeGivesNull) {
  SessionFixture fx(Mode::Ansi);
  EXPECT_EQ(door_window_create(0, 9, 63, 15, "t", 0x1F, 0x1A, 0x1B, 0), nullptr);
  EXPECT_EQ(door_window_create(17, 9, 81, 15, "t", 0x1F, 0x1A, 0x1B, 0), nullptr);
  EXPECT_EQ(door_window_create(17, 15, 63, 15, "t", 0x1F, 0x1A, 0x1B, 0), nullptr);
  EXPECT_EQ(door_window_create(17, 9, 63, 26, "t", 0x1F, 0x1A, 0x1B, 0), nullptr);
  EXPECT_EQ(door_window_create(17, 9, 63, 15, "t", -1, 0x1A, 0x1B, 0), nullptr);
  EXPECT_EQ(fx.output(), "");
  SessionFixture plain(Mode::Plain);
  EXPECT_EQ(door_window_create(17, 9, 63, 15, "t", 0x1F, 0x1A, 0x1B, 0), nullptr);
  EXPECT_EQ(plain.output(), "");
}

// A 2 by 2 box is all corners and has no room for a title. In the 11-column box the corners and
// two blanks take 4, so the title is cut to the 7 characters of "a title".
TEST(DoorWindow, SmallBoxesAndLongTitles) {
  SessionFixture fx(Mode::Avatar);
  void* tiny = door_window_create(1, 1, 2, 2, "never shown", 0x1F, 0x1A, 0x1B, 0);
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(fx.screen().row_text(0).substr(0, 3), "\xda\xbf ");
  void* wide = door_window_create(10, 5, 20, 8, "a title far too long", 0x1F, 0x1A, 0x1B, 0);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(fx.screen().row_text(4).substr(9, 11), "\xda a title \xbf");
  door_window_remove(wide);
  door_window_remove(tiny);
  EXPECT_EQ(row(fx.screen(), 0), "");
  EXPECT_EQ(row(fx.screen(), 4), "");
}

// Pages 0 and 8 are accepted; 9 and -1 leave the page as it was. The page is local, so the caller
// receives nothing.
TEST(DoorSetStatusline, RecordsThePage) {
  SessionFixture fx;
  door_set_statusline(8);
  EXPECT_EQ(kit_statusline_page(), 8);
  door_set_statusline(9);
  door_set_statusline(-1);
  EXPECT_EQ(kit_statusline_page(), 8);
  door_set_statusline(0);
  EXPECT_EQ(kit_statusline_page(), 0);
  EXPECT_EQ(fx.output(), "");
}

// The print does not return to the door: the session ends, and run() gives the exit code.
TEST(Output, ALostLineEndsTheSession) {
  SessionFixture fx(Mode::Ansi);
  fx.line().caller_hangs_up();
  EXPECT_EQ(fx.run([] { door_printf("hello"); }), k_exit_carrier_lost);
  EXPECT_EQ(fx.kit().control.end_reason, EndReason::CarrierLost);
}

// With the ending flag set, a lost line must not end the session a second time. The operations
// return normally, which run() reports as -1, and still draw locally: the scroll takes "bye" off
// row 0.
TEST(Output, WhileTheSessionEndsTheLocalScreenCarriesOn) {
  SessionFixture fx(Mode::Ansi);
  fx.line().caller_hangs_up();
  fx.kit().ending = true;  // door_exit is running; its hook prints
  EXPECT_EQ(fx.run([] {
    door_clear_screen();
    door_printf("`bright white`bye");
    door_set_cursor(3, 3);
    door_scroll(1, 1, 80, 25, 1, 0);
  }), -1);
  EXPECT_EQ(fx.output(), "");
  EXPECT_EQ(fx.screen().cell(0, 0).ch, ' ');
  EXPECT_EQ(fx.screen().cell(2, 2).ch, ' ');
}

// The operations are called with arguments that often give them nothing to send, such as a count
// of 0 or a null window. They must still notice the lost line, since a door may call nothing else
// for a long time.
TEST(Output, EveryOperationRunsTheHousekeeping) {
  const std::vector<void (*)()> ops = {
      [] { door_send("x", 1, true); },
      [] { door_putch('x'); },
      [] { door_repeat('x', 0); },
      [] { door_printf("%s", ""); },
      [] { door_set_attrib(-1); },
      [] { door_set_colour(7, 0); },
      [] { door_clear_screen(); },
      [] { door_clear_line(); },
      [] { door_set_cursor(1, 1); },
      [] { door_display_emulated("", false); },
      [] { door_scroll(1, 1, 2, 2, 1, 0); },
      [] {
        std::array<std::uint8_t, k_screen_save_size> b{};
        door_save_screen(b.data());
      },
      [] {
        std::array<std::uint8_t, k_screen_save_size> b{};
        door_restore_screen(b.data());
      },
      [] { door_window_remove(nullptr); },
      [] { (void)door_window_create(1, 1, 5, 5, "", 7, 7, 7, 0); },
      [] { door_set_statusline(8); },
  };
  for (std::size_t i = 0; i < ops.size(); ++i) {
    // A new session for each operation, because the one before has ended.
    SessionFixture fx(Mode::Ansi);
    fx.line().caller_hangs_up();
    // Time has to pass, or the housekeeping would not yet be due and the lost line could go
    // unnoticed.
    fx.clock().advance(300ms);
    EXPECT_EQ(fx.run(ops[i]), k_exit_carrier_lost) << "operation " << i;
  }
}

// Without a line there is no carrier to lose, so the calls must not end the session. They draw as
// usual; the scroll empties row 0 and leaves the cursor at 5, 5.
TEST(Output, LocalSessionWithoutALineDrawsLocally) {
  SessionFixture fx(Mode::Ansi);
  fx.kit().line.reset();
  door_clear_screen();
  door_printf("`bright white`local");
  EXPECT_EQ(row(fx.screen(), 0), "local");
  EXPECT_EQ(fx.screen().cell(0, 0).attr, 15);
  door_set_cursor(5, 5);
  door_scroll(1, 1, 80, 25, 1, 0);
  EXPECT_EQ(row(fx.screen(), 0), "");
  EXPECT_EQ(fx.screen().cursor_row(), 4);
}

}  // namespace
}  // namespace plebix::kit
