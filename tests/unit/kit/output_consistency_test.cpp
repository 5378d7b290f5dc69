// The local screen must show what the caller's terminal shows. Here the bytes the
// caller received are replayed into a fresh LocalScreen after every operation of a
// session that uses all of them, and the two screens must agree cell for cell.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

using test::SessionFixture;
using Mode = SessionFixture::Mode;
using Buffer = std::array<std::uint8_t, k_screen_save_size>;

// One operation of the session. The name appears in the failure message, so a difference can be
// traced to the step that caused it.
struct Step {
  std::string name;
  std::function<void()> run;
};

// Gives the first difference as text, or an empty string when the screens agree. Cells are
// compared row by row with indexes from 0, then the cursor, the current attribute and the insert
// mode, since a wrong state there would only show up in later output.
std::string first_difference(const LocalScreen& kit_screen, const LocalScreen& replay) {
  for (int r = 0; r < LocalScreen::k_rows; ++r) {
    for (int c = 0; c < LocalScreen::k_cols; ++c) {
      const Cell& a = kit_screen.cell(r, c);
      const Cell& b = replay.cell(r, c);
      if (a != b) {
        return "cell " + std::to_string(r) + "," + std::to_string(c) + ": kit " + std::to_string(a.ch) + "/" +
               std::to_string(a.attr) + ", caller " + std::to_string(b.ch) + "/" + std::to_string(b.attr);
      }
    }
  }
  if (kit_screen.cursor_row() != replay.cursor_row() || kit_screen.cursor_col() != replay.cursor_col()) {
    return "cursor: kit " + std::to_string(kit_screen.cursor_row()) + "," + std::to_string(kit_screen.cursor_col()) +
           ", caller " + std::to_string(replay.cursor_row()) + "," + std::to_string(replay.cursor_col());
  }
  if (kit_screen.attribute() != replay.attribute()) {
    return "attribute: kit " + std::to_string(kit_screen.attribute()) + ", caller " +
           std::to_string(replay.attribute());
  }
  if (kit_screen.insert_mode() != replay.insert_mode()) return "insert mode";
  return "";
}

// Rows count from 1 here. Each gets 79 equal characters, which leaves column 80 free, and the
// letter changes with the row so that a scroll is visible: with 'a', row 3 is filled with 'd' and
// row 4 with 'e'.
void fill_rows(int from, int to, char first) {
  for (int r = from; r <= to; ++r) {
    door_set_cursor(r, 1);
    door_printf("%s", std::string(79, static_cast<char>(first + r % 20)).c_str());
  }
}

// Builds the whole list before any step runs. The steps keep references to the caller's buffers
// and window pointers, so these must outlive the list, and the order matters: a save or create
// step fills what a later restore or remove step uses.
std::vector<Step> session(Mode mode, Buffer& menu, Buffer& corner, Buffer& odd, void*& notice, void*& low) {
  bool avatar = mode == Mode::Avatar;
  // Each mode gets art in the codes its own terminal understands. The Avatar literal is split
  // before the "b" because that letter is a hex digit and would otherwise become part of the \x02
  // escape.
  std::string art = avatar ? std::string("\x16\x08\x08\x01\x16\x01\x1e AVT \x19\xb0\x05\x16\x02" "b\x16\x09")
                           : std::string("\x1b[8;1H\x1b[1;33;44m ART \x1b[0;32m\xdb\xdb\x1b[9;70Hxx\x1b[s");
  return {
      {"clear at start", [] { door_clear_screen(); }},
      {"shimmer text", [] { door_printf("`bright white`P`grey`ol`bright black`ls `grey`of %d\n\r", 12); }},
      {"rule", [] { door_repeat(196, 79); }},
      {"line break", [] { door_printf("\n\r"); }},
      {"flashing word", [] {
         door_set_cursor(5, 10);
         door_printf("`flashing bright white`NOT`grey` voted");
       }},
      {"putch and send", [] {
         door_putch('!');
         // The length is given separately: three letters and the byte 0xb3 make four.
         door_send("abc\xb3", 4, true);
       }},
      {"colour and clear line", [] {
         door_set_colour(14, 1);
         door_set_cursor(6, 1);
         door_printf("%s", std::string(70, '=').c_str());
         door_set_cursor(6, 40);
         door_clear_line();
       }},
      {"emulated art", [art] { door_display_emulated(art.c_str(), true); }},
      {"text after art", [] { door_printf("after art"); }},
      {"attribute after art", [] { door_set_attrib(0x0A); }},
      {"save menu", [&menu] { door_save_screen(menu.data()); }},
      {"chat screen", [] {
         door_set_attrib(0x02);
         door_clear_screen();
         door_clear_line();
         // The two blocks fill the windows that the next steps scroll. Rows 3 to 8 move by one
         // line, while rows 15 to 20 are six rows scrolled by six lines, which leaves that window
         // blank.
         fill_rows(3, 8, 'a');
         fill_rows(15, 20, 'k');
       }},
      {"scroll one window", [] { door_scroll(2, 3, 79, 8, 1, 0); }},
      {"blank the other", [] { door_scroll(2, 15, 78, 20, 6, 0); }},
      {"scroll by zero", [] { door_scroll(5, 2, 30, 4, 0, 0); }},
      {"scroll whole screen", [] { door_scroll(1, 1, 80, 25, 2, 0); }},
      {"column 80 content", [] { door_display_emulated("\x1b[?7l\x1b[25;80HZ\x1b[24;80HY\x1b[?7h", true); }},
      {"scroll the corner", [] { door_scroll(70, 22, 80, 25, 1, 0); }},
      {"corner again", [] { door_display_emulated("\x1b[?7l\x1b[25;79HXW\x1b[?7h\x1b[1;1H", true); }},
      {"save corner", [&corner] { door_save_screen(corner.data()); }},
      {"clear", [] { door_clear_screen(); }},
      {"restore corner", [&corner] { door_restore_screen(corner.data()); }},
      {"notice window", [&notice] {
         notice = door_window_create(17, 9, 63, 15, "DOS Shell", 0x1F, 0x1A, 0x1B, 0);
         door_set_attrib(0x1B);
         door_set_cursor(11, 26);
         door_printf("The Sysop has shelled to DOS");
       }},
      {"corner window", [&low] { low = door_window_create(60, 20, 80, 25, "corner", 0x4F, 0x4E, 0x47, 0); }},
      {"remove corner window", [&low] { door_window_remove(low); }},
      {"remove notice", [&notice] { door_window_remove(notice); }},
      {"restore menu", [&menu] { door_restore_screen(menu.data()); }},
      {"odd cells", [&menu, &odd] {
         // Works on a copy, because the saved menu is restored once more after this step.
         odd = menu;
         const std::uint8_t glyphs[] = {0x1B, 0x0D, 0x16, 0x00, 0x19, 0x0C, 0x0A, 0x07, 0x08, 0x09};
         // A saved screen has 4 header bytes, then a character and an attribute for each of 80 x
         // 25 cells, so cell i is at 4 + 2 * i and 5 + 2 * i. These glyphs go into the first ten
         // cells. Their values are also control codes, so sending them unchanged could move the
         // cursor or start a command at the caller's end.
         for (std::size_t i = 0; i < sizeof glyphs; ++i) {
           odd[4 + 2 * i] = glyphs[i];
           odd[5 + 2 * i] = 0x1E;
         }
         for (int c = 0; c < 6; ++c) {
           // Index 80 + c is the second row, so six cells at its left edge get this attribute.
           odd[4 + 2 * (80 + c)] = 0xC4;
           odd[5 + 2 * (80 + c)] = 0x10;  // black on blue: DLE as an attribute
         }
         odd[4 + 2 * 160] = 'B';
         odd[5 + 2 * 160] = 0x8F;
         // Cell 1999 = 24 * 80 + 79 is the bottom right corner, where plain output can make a
         // terminal scroll. Its left neighbour, cell 1998, gets a carriage return as its glyph.
         odd[4 + 2 * 1999] = 'Q';
         odd[5 + 2 * 1999] = 0x4E;
         odd[4 + 2 * 1998] = 0x0D;
         // Changes a header byte, not a cell. The next step prints without choosing a colour
         // first, so it depends on the state this restore leaves behind.
         odd[2] = 0x10;
         door_restore_screen(odd.data());
       }},
      {"text in DLE attribute", [] { door_printf("\xc9\xcd"); }},
      {"restore menu again", [&menu] { door_restore_screen(menu.data()); }},
      {"scroll at the bottom", [] {
         // Starts on the last row, so both line breaks have to scroll the screen.
         door_set_cursor(25, 1);
         door_printf("`bright white`one\n\rtwo\n\rthree");
       }},
      {"insert mode art", [avatar] {
         // Only the Avatar session sends this sequence. The ANSI session runs the same step as
         // plain text.
         if (avatar) door_display_emulated("\x16\x08\x03\x03\x16\x09", true);
         door_printf("inserted");
         door_set_cursor(1, 1);
         door_printf("after");
       }},
      {"final clear", [] {
         door_set_attrib(7);
         door_clear_screen();
         door_printf("bye");
       }},
  };
}

class OutputConsistency : public ::testing::TestWithParam<Mode> {};

TEST_P(OutputConsistency, CallerSeesWhatTheLocalScreenShows) {
  SessionFixture fx(GetParam());
  LocalScreen replay;
  // The replay must interpret the bytes as the caller's terminal would, so its emulation has to
  // match the session's mode.
  replay.set_emulation(GetParam() == Mode::Avatar ? LocalScreen::Emulation::Avatar : LocalScreen::Emulation::Ansi);
  Buffer menu{};
  Buffer corner{};
  Buffer odd{};
  void* notice = nullptr;
  void* low = nullptr;
  std::size_t fed = 0;
  for (const Step& step : session(GetParam(), menu, corner, odd, notice, low)) {
    step.run();
    // The output holds all bytes since the session began, and fed marks how many were replayed. If
    // it grows from 40 to 55 bytes, only the last 15 are fed. As fed starts at 0, anything sent
    // before the first step is replayed with it.
    const std::string& out = fx.output();
    replay.feed(out.substr(fed));
    fed = out.size();
    // Stops at the first difference, because the following steps would build on screens that
    // already disagree.
    ASSERT_EQ(first_difference(fx.screen(), replay), "") << "after \"" << step.name << "\"\n"
                                                        << fx.screen().dump_utf8();
  }
  // If a window had not been created, the window steps could agree without having tested anything.
  EXPECT_NE(notice, nullptr);
  EXPECT_NE(low, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, OutputConsistency, ::testing::Values(Mode::Ansi, Mode::Avatar),
                         [](const auto& info) { return info.param == Mode::Ansi ? "Ansi" : "Avatar"; });

}  // namespace
}  // namespace plebix::kit
