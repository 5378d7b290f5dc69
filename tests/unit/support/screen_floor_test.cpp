// The floor of a screen's bytes (tests/support/screen_floor.h): the shortest stream
// found that draws a picture, which the art's tests and the benchmarks set beside
// the door's bytes. A floor too high would let the door's bytes pass for good
// ones; a floor that draws something else would be no floor.
#include "tests/support/screen_floor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>

#include "door/text/charset.h"
#include "tests/support/vterm_screen.h"

namespace plebix::test {
namespace {

using kit::Cell;
using kit::LocalScreen;

constexpr FloorCodes k_avatar{FloorCodes::Language::Avatar, false};
constexpr FloorCodes k_utf8{FloorCodes::Language::Ansi, true};

// A cleared screen with `cells` set; the cursor and attribute the picture ends
// with (-1: free).
Picture cleared_with(std::initializer_list<std::tuple<int, int, Cell>> cells, int row = -1, int col = -1,
                     int attr = -1) {
  Picture p = Picture::cleared(row, col, attr);
  for (const auto& [r, c, cell] : cells) p.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = cell;
  return p;
}

// The cleared screen with the cursor at home in grey: a known start.
Picture home() { return Picture::cleared(0, 0, 0x07); }

TEST(ScreenFloor, SgrDeltaTakesTheShortestSafeSequence) {
  struct Case {
    int from;
    std::uint8_t to;
    const char* want;
  };
  const Case cases[] = {
      {0x07, 0x07, ""},
      {0x07, 0x0F, "\x1b[1m"},             // bright added
      {0x0F, 0x07, "\x1b[0;37;40m"},       // bright goes by a reset alone, and the colours follow it
      {0x07, 0x04, "\x1b[31m"},            // PC red is ANSI 1
      {0x07, 0x1E, "\x1b[1;33;44m"},       // yellow on blue
      {0x0F, 0x0E, "\x1b[33m"},            // a colour change keeping bright
      {0x8F, 0x02, "\x1b[0;32;40m"},       // blink and bright both off
      {0x07, 0x87, "\x1b[5m"},
      {-1, 0x07, "\x1b[0;37;40m"},         // a state not known starts with a reset
      {-1, 0x8F, "\x1b[0;5;1;37;40m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sgr_delta(c.from, c.to), c.want) << c.from << " -> " << int(c.to);
    // What it says is what a terminal does, from any attribute where none is known.
    LocalScreen screen;
    screen.set_attribute(static_cast<std::uint8_t>(c.from < 0 ? 0xD5 : c.from));
    screen.feed(sgr_delta(c.from, c.to));
    EXPECT_EQ(screen.attribute(), c.to) << c.from << " -> " << int(c.to);
  }
}

TEST(ScreenFloor, CursorMoveTakesTheShortestForm) {
  EXPECT_EQ(cursor_move(3, 4, 3, 4), "");
  EXPECT_EQ(cursor_move(0, 5, 0, 0), "\r");
  EXPECT_EQ(cursor_move(0, 5, 1, 0), "\r\n");  // a line feed only after a CR
  EXPECT_EQ(cursor_move(0, 5, 0, 3), "\b\b");
  EXPECT_EQ(cursor_move(0, 5, 0, 9), "\x1b[4C");
  EXPECT_EQ(cursor_move(0, 0, 10, 0), "\x1b[11H");
  EXPECT_EQ(cursor_move(20, 70, 0, 0), "\x1b[H");
  EXPECT_EQ(cursor_move(2, 2, 3, 2), "\x1b[B");
  EXPECT_EQ(cursor_move(-1, -1, 4, 9), "\x1b[5;10H");  // from a cursor not known: absolute
  EXPECT_EQ(cursor_move(-1, -1, 4, 9, k_avatar), std::string("\x16\x08\x05\x0a", 4));
  EXPECT_EQ(cursor_move(0, 5, 0, 6, k_avatar), "\x16\x06");
  for (FloorCodes codes : {FloorCodes{}, k_avatar}) {
    for (int r0 = 0; r0 < 25; r0 += 6) {
      for (int c0 = 0; c0 < 80; c0 += 13) {
        for (int r1 = 0; r1 < 25; r1 += 5) {
          for (int c1 = 0; c1 < 80; c1 += 11) {
            LocalScreen screen;
            if (codes.language == FloorCodes::Language::Avatar) screen.set_emulation(LocalScreen::Emulation::Avatar);
            screen.set_cursor(r0, c0);
            screen.feed(cursor_move(r0, c0, r1, c1, codes));
            ASSERT_EQ(screen.cursor_row(), r1) << r0 << "," << c0 << " -> " << r1 << "," << c1;
            ASSERT_EQ(screen.cursor_col(), c1) << r0 << "," << c0 << " -> " << r1 << "," << c1;
          }
        }
      }
    }
  }
}

TEST(ScreenFloor, ShortestChangeOfSmallPictures) {
  EXPECT_EQ(shortest_change(home(), home()), "");
  // A letter at home, the cursor after it.
  EXPECT_EQ(shortest_change(home(), cleared_with({{0, 0, {'A', 0x07}}}, 0, 1)), "A");
  EXPECT_EQ(shortest_change(home(), cleared_with({{0, 0, {'A', 0x0C}}}, 0, 1)), "\x1b[1;31mA");
  // Far away: one cursor position beats line feeds and a move right.
  EXPECT_EQ(shortest_change(home(), cleared_with({{5, 10, {'x', 0x07}}}, 5, 11)), "\x1b[6;11Hx");
  // Two blanks between two letters are cheaper written than stepped over.
  EXPECT_EQ(shortest_change(home(), cleared_with({{0, 0, {'a', 0x07}}, {0, 3, {'b', 0x07}}}, 0, 4)), "a  b");
  // A blank shows no foreground: blue blanks after a yellow letter on blue need
  // no new colour.
  EXPECT_EQ(shortest_change(home(), cleared_with({{0, 0, {'Y', 0x1E}}, {0, 1, {' ', 0x10}}}, 0, 2)),
            "\x1b[1;33;44mY ");
  // The cursor left where the picture has it, even when nothing else changes,
  // and the attribute.
  EXPECT_EQ(shortest_change(home(), cleared_with({}, 21, 31)), "\x1b[22;32H");
  EXPECT_EQ(shortest_change(home(), cleared_with({}, 0, 0, 0x0F)), "\x1b[1m");
  // Unless every cell must be exact, as the door's painter draws them.
  EXPECT_EQ(shortest_change(home(), cleared_with({{0, 0, {' ', 0x0F}}})), "");
  EXPECT_EQ(shortest_change(home(), cleared_with({{0, 0, {' ', 0x0F}}}), FloorCodes{.exact_cells = true}),
            "\x1b[1m ");
  // From a cursor not known the first move is absolute.
  EXPECT_EQ(shortest_change(Picture::cleared(), cleared_with({{0, 0, {'A', 0x07}}})), "\x1b[HA");
  // A screen of its own: the clear from any state, then the picture.
  EXPECT_EQ(shortest_screen(cleared_with({{0, 0, {'A', 0x07}}})), "\x1b[0;37;40m\x1b[2J\x1b[HA");
}

// A row of alternating colours: a pass in one colour writes the whole run (the
// other colour's cells too, which the next pass writes again), and the second
// pass goes back for its cells. Reading order would take 20 bytes.
TEST(ScreenFloor, ARowMayBeWrittenInPassesOfOneColour) {
  const Picture want = cleared_with({{0, 0, {'A', 0x0C}}, {0, 1, {'B', 0x0A}}, {0, 2, {'A', 0x0C}}});
  const auto floor = shortest_change(home(), want);
  ASSERT_TRUE(floor);
  EXPECT_EQ(floor->size(), 18u) << *floor;  // ESC[1;31m ABA BS BS ESC[32m B
  EXPECT_TRUE(draws(home(), *floor, want));
}

// After column 80 with wrap on, the next glyph goes to the next row's start on
// every terminal (ANSI.SYS has wrapped already, an xterm wraps then); a move
// from there could not be relative.
TEST(ScreenFloor, AGlyphAfterColumn80GoesOnInTheNextRow) {
  const Picture want = cleared_with({{0, 78, {'x', 0x07}}, {0, 79, {'x', 0x07}}, {1, 0, {'y', 0x07}}, {1, 7, {'z', 0x07}}});
  const auto floor = shortest_change(home(), want);
  ASSERT_TRUE(floor);
  EXPECT_EQ(*floor, "\x1b[78Cxxy\x1b[6Cz");
  VtermScreen vt;
  vt.feed(*floor);
  EXPECT_EQ(vt.cell(1, 0).byte, 'y');
  EXPECT_EQ(vt.cell(1, 7).byte, 'z');
}

TEST(ScreenFloor, TheLastCellTakesWrapOffAndNoCellAControlByte) {
  const Picture corner = cleared_with({{24, 79, {'z', 0x07}}});
  const auto floor = shortest_change(home(), corner);
  ASSERT_TRUE(floor);
  EXPECT_EQ(*floor, "\x1b[?7l\x1b[25;80Hz\x1b[?7h");
  EXPECT_TRUE(draws(home(), *floor, corner));
  // AVATAR has no wrap switch: its last cell would scroll.
  EXPECT_FALSE(shortest_change(home(), corner, k_avatar));
  EXPECT_TRUE(shortest_change(home(), cleared_with({{24, 78, {'z', 0x07}}}), k_avatar));
  // ESC shown as a glyph: no byte draws it.
  EXPECT_FALSE(shortest_change(home(), cleared_with({{3, 3, {0x1B, 0x07}}})));
}

// A UTF-8 caller's CP437 glyphs cost two or three bytes: cells that already look
// right are then cheaper stepped over than written again.
TEST(ScreenFloor, AUtf8CallersGlyphsCostTheirUtf8Bytes) {
  Picture before = home();
  for (int c = 1; c <= 4; ++c) before.cells[0][static_cast<std::size_t>(c)] = {0xDB, 0x07};
  Picture want = before;
  want.row = want.col = want.attr = -1;
  want.cells[0][0] = {'x', 0x07};
  want.cells[0][5] = {'x', 0x07};
  const auto floor = shortest_change(before, want, k_utf8);
  ASSERT_TRUE(floor);
  EXPECT_EQ(*floor, "x\x1b[4Cx");
  EXPECT_EQ(wire_size("\xDB", k_utf8), 3u);
}

TEST(ScreenFloor, AnAvatarRowOfOneGlyphIsARepeat) {
  Picture want = Picture::cleared();
  for (int c = 0; c < 20; ++c) want.cells[0][static_cast<std::size_t>(c)] = {'#', 0x07};
  const auto floor = shortest_change(home(), want, k_avatar);
  ASSERT_TRUE(floor);
  EXPECT_EQ(*floor, std::string("\x19#\x14", 3));
  EXPECT_TRUE(draws(home(), *floor, want, k_avatar));
  // AVATAR's clear leaves cyan on black and homes; blank cells look right after it.
  EXPECT_EQ(shortest_screen(cleared_with({{0, 0, {'A', 0x03}}}), k_avatar), "\x0c" "A");
}

// Random pictures, from a cleared screen and from one another, as ANSI, AVATAR
// and UTF-8 callers: each floor draws its picture on the local screen (and the
// ANSI ones on libvterm, an xterm), and is never longer than writing every
// changed cell after a cursor position and its attribute in full.
TEST(ScreenFloor, DrawsRandomPicturesInNoMoreThanTheNaiveBytes) {
  std::mt19937 random(7);
  auto picture = [&](int density) {
    Picture p = Picture::cleared();
    const std::uint8_t colours[] = {0x07, 0x0F, 0x1E, 0x4F, 0x8E, 0x02, 0x0A, 0x70};
    std::uint8_t attr = 0x07;
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        if (random() % 4 == 0) attr = colours[random() % 8];  // runs of a colour, as art has them
        if (static_cast<int>(random() % 100) >= density || (r == 24 && c == 79)) continue;
        const std::uint8_t glyphs[] = {'#', 0xDB, 0xB0, ' ', 'a', 0xC4};
        p.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = {glyphs[random() % 6], attr};
      }
    }
    p.row = static_cast<int>(random() % 25);
    p.col = static_cast<int>(random() % 80);
    p.attr = colours[random() % 8];
    return p;
  };
  for (int round = 0; round < 6; ++round) {
    const Picture before = round % 2 ? picture(30) : home();
    const Picture after = picture(round * 15 + 5);
    for (FloorCodes codes : {FloorCodes{}, k_avatar, k_utf8}) {
      SCOPED_TRACE("round " + std::to_string(round) + (codes.utf8 ? ", UTF-8" : "") +
                   (codes.language == FloorCodes::Language::Avatar ? ", AVATAR" : ""));
      const auto floor = shortest_change(before, after, codes);
      ASSERT_TRUE(floor);
      EXPECT_TRUE(draws(before, *floor, after, codes));
      std::size_t naive = 0;
      for (int r = 0; r < 25; ++r) {
        for (int c = 0; c < 80; ++c) {
          const Cell want = after.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
          if (looks_alike(before.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)], want, false)) continue;
          naive += 8 + 14 + wire_size(std::string(1, static_cast<char>(want.ch)), codes);
        }
      }
      EXPECT_LE(wire_size(*floor, codes), naive + 8 + 14);
      if (codes.language == FloorCodes::Language::Avatar) continue;
      // On libvterm: the screen before drawn by its own floor, then the change.
      const auto first = shortest_screen(before, codes);
      ASSERT_TRUE(first);
      VtermScreen vt(codes.utf8 ? VtermScreen::Input::Utf8 : VtermScreen::Input::Cp437);
      text::Utf8Encoder encoder;
      vt.feed(codes.utf8 ? encoder.encode(*first + *floor) : *first + *floor);
      std::string wrong;
      for (int r = 0; r < 25 && wrong.empty(); ++r) {
        for (int c = 0; c < 80 && wrong.empty(); ++c) {
          const Cell want = after.cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
          const Cell got{vt.cell(r, c).byte, vt.pc_attribute(r, c)};
          if (!looks_alike(got, want, false)) wrong = std::to_string(r + 1) + "," + std::to_string(c + 1);
        }
      }
      EXPECT_EQ(wrong, "");
      EXPECT_EQ(vt.cursor(), std::make_pair(after.row, after.col));
    }
  }
}

}  // namespace
}  // namespace plebix::test
