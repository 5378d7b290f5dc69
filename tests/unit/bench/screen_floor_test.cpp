// The floor of a screen's bytes (bench/screen_floor.h): the shortest stream that
// draws a picture, which the art benchmark sets beside the door's bytes.
#include "bench/screen_floor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace plebix::bench {
namespace {

using kit::Cell;

Picture cleared_with(std::initializer_list<std::tuple<int, int, Cell>> cells, int row, int col) {
  Picture p = Picture::cleared();
  for (const auto& [r, c, cell] : cells) p.cells[r][c] = cell;
  p.row = row;
  p.col = col;
  return p;
}

TEST(ScreenFloorTest, SgrDeltaTakesTheShorterOfAddingAndResetting) {
  struct Case {
    std::uint8_t from, to;
    const char* want;
  };
  const Case cases[] = {
      {0x07, 0x07, ""},
      {0x07, 0x0F, "\x1b[1m"},           // bright added
      {0x0F, 0x07, "\x1b[m"},            // bright cannot be taken back without a reset
      {0x07, 0x04, "\x1b[31m"},          // PC red is ANSI 1
      {0x07, 0x1E, "\x1b[33;1;44m"},     // yellow on blue
      {0x0F, 0x0E, "\x1b[33m"},          // a colour change keeping bright
      {0x8F, 0x02, "\x1b[0;32m"},        // blink and bright both off
      {0x07, 0x87, "\x1b[5m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sgr_delta(c.from, c.to), c.want) << int(c.from) << " -> " << int(c.to);
    // What it says is what a terminal does.
    kit::LocalScreen screen;
    screen.set_attribute(c.from);
    screen.feed(sgr_delta(c.from, c.to));
    EXPECT_EQ(screen.attribute(), c.to) << int(c.from) << " -> " << int(c.to);
  }
}

TEST(ScreenFloorTest, CursorMoveTakesTheShortestForm) {
  EXPECT_EQ(cursor_move(3, 4, 3, 4), "");
  EXPECT_EQ(cursor_move(0, 5, 0, 0), "\r");
  EXPECT_EQ(cursor_move(0, 5, 1, 0), "\n\r");
  EXPECT_EQ(cursor_move(0, 5, 0, 3), "\b\b");
  EXPECT_EQ(cursor_move(0, 5, 0, 9), "\x1b[4C");
  EXPECT_EQ(cursor_move(0, 0, 10, 0), "\x1b[11H");
  EXPECT_EQ(cursor_move(20, 70, 0, 0), "\x1b[H");
  EXPECT_EQ(cursor_move(2, 2, 3, 2), "\n");
  for (int r0 = 0; r0 < 25; r0 += 6) {
    for (int c0 = 0; c0 < 80; c0 += 13) {
      for (int r1 = 0; r1 < 25; r1 += 5) {
        for (int c1 = 0; c1 < 80; c1 += 11) {
          kit::LocalScreen screen;
          screen.set_cursor(r0, c0);
          screen.feed(cursor_move(r0, c0, r1, c1));
          ASSERT_EQ(screen.cursor_row(), r1) << r0 << "," << c0 << " -> " << r1 << "," << c1;
          ASSERT_EQ(screen.cursor_col(), c1) << r0 << "," << c0 << " -> " << r1 << "," << c1;
        }
      }
    }
  }
}

TEST(ScreenFloorTest, ShortestDeltaOfSmallPictures) {
  const Picture cleared = Picture::cleared();
  EXPECT_EQ(shortest_delta(cleared, cleared), "");
  // A letter at home, the cursor after it.
  EXPECT_EQ(shortest_delta(cleared, cleared_with({{0, 0, {'A', 0x07}}}, 0, 1)), "A");
  EXPECT_EQ(shortest_delta(cleared, cleared_with({{0, 0, {'A', 0x0C}}}, 0, 1)), "\x1b[31;1mA");
  // Far away: one cursor position beats line feeds and a move right.
  EXPECT_EQ(shortest_delta(cleared, cleared_with({{5, 10, {'x', 0x07}}}, 5, 11)), "\x1b[6;11Hx");
  // Two blanks between two letters are cheaper written than stepped over.
  EXPECT_EQ(shortest_delta(cleared, cleared_with({{0, 0, {'a', 0x07}}, {0, 3, {'b', 0x07}}}, 0, 4)), "a  b");
  // A blank shows no foreground: blue blanks after a yellow letter on blue need
  // no new colour.
  EXPECT_EQ(shortest_delta(cleared, cleared_with({{0, 0, {'Y', 0x1E}}, {0, 1, {' ', 0x10}}}, 0, 2)),
            "\x1b[33;1;44mY ");
  // The cursor left where the picture has it, even when nothing else changes.
  EXPECT_EQ(shortest_delta(cleared, cleared_with({}, 21, 31)), "\x1b[22;32H");
}

TEST(ScreenFloorTest, TheLastCellCannotBeWrittenWithoutScrolling) {
  EXPECT_FALSE(shortest_delta(Picture::cleared(), cleared_with({{24, 79, {'z', 0x07}}}, 0, 0)));
  EXPECT_TRUE(shortest_delta(Picture::cleared(), cleared_with({{24, 78, {'z', 0x07}}}, 0, 0)));
}

// Random pictures, from a cleared screen and from one another: the floor draws
// each, and is never longer than writing every changed cell after a cursor
// position and its attribute in full.
TEST(ScreenFloorTest, DrawsRandomPicturesInNoMoreThanTheNaiveBytes) {
  std::mt19937 random(7);
  auto picture = [&](int density) {
    Picture p = Picture::cleared();
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        if (static_cast<int>(random() % 100) >= density || (r == 24 && c == 79)) continue;
        const std::uint8_t glyphs[] = {'#', 0xDB, 0xB0, ' ', 'a', 0xC4};
        p.cells[r][c] = {glyphs[random() % 6], static_cast<std::uint8_t>(random() % 256)};
      }
    }
    p.row = static_cast<int>(random() % 25);
    p.col = static_cast<int>(random() % 80);
    p.attr = static_cast<std::uint8_t>(random() % 256);
    return p;
  };
  for (int round = 0; round < 6; ++round) {
    const Picture before = round % 2 ? picture(30) : Picture::cleared();
    const Picture after = picture(round * 15 + 5);
    const auto floor = shortest_delta(before, after);
    ASSERT_TRUE(floor) << round;
    EXPECT_TRUE(draws(before, *floor, after)) << round;
    std::size_t naive = 0;
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        if (looks_alike(before.cells[r][c], after.cells[r][c], false)) continue;
        naive += cursor_move(0, 0, r, c).size() + sgr_delta(0x07, after.cells[r][c].attr).size() + 4 + 1;
      }
    }
    naive += 8;
    EXPECT_LE(floor->size(), naive) << round;
  }
}

}  // namespace
}  // namespace plebix::bench
