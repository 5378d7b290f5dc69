#include "door/session/art.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/kit/screen/local_screen.h"

namespace plebix {
namespace {

constexpr std::uint8_t k_top_left = 0xDA;
constexpr std::uint8_t k_top_right = 0xBF;
constexpr std::uint8_t k_bottom_left = 0xC0;
constexpr std::uint8_t k_bottom_right = 0xD9;
constexpr std::uint8_t k_hline = 0xC4;
constexpr std::uint8_t k_vline = 0xB3;
constexpr std::uint8_t k_lower_half = 0xDC;

struct Box {
  int top, left, bottom, right;  // 0-based, the corners included
};

kit::LocalScreen drawn(const char* art) {
  kit::LocalScreen screen;
  screen.feed(std::string(art));
  return screen;
}

std::uint8_t ch(const kit::LocalScreen& s, int row, int col) { return s.cell(row, col).ch; }

// Every box that starts with a top-left corner, followed to its other corners.
// A box whose outline breaks off is reported with the place where it does.
std::vector<Box> boxes_of(const kit::LocalScreen& s, std::string& faults) {
  std::vector<Box> boxes;
  for (int row = 0; row < kit::LocalScreen::k_rows; ++row) {
    for (int col = 0; col < kit::LocalScreen::k_cols; ++col) {
      if (ch(s, row, col) != k_top_left) continue;
      int right = col + 1;
      while (right < kit::LocalScreen::k_cols && ch(s, row, right) == k_hline) ++right;
      if (right == kit::LocalScreen::k_cols || ch(s, row, right) != k_top_right) {
        faults += "top edge at row " + std::to_string(row + 1) + " ends without a corner\n";
        continue;
      }
      int bottom = row + 1;
      while (bottom < kit::LocalScreen::k_rows && ch(s, bottom, col) != k_bottom_left) {
        if (ch(s, bottom, col) != k_vline || ch(s, bottom, right) != k_vline) {
          faults += "no side bar at row " + std::to_string(bottom + 1) + " (columns " +
                    std::to_string(col + 1) + " and " + std::to_string(right + 1) + ")\n";
        }
        ++bottom;
      }
      if (bottom == kit::LocalScreen::k_rows || ch(s, bottom, right) != k_bottom_right) {
        faults += "box from row " + std::to_string(row + 1) + " has no bottom corners\n";
        continue;
      }
      for (int c = col + 1; c < right; ++c) {
        if (ch(s, bottom, c) != k_hline) {
          faults += "bottom edge broken at column " + std::to_string(c + 1) + "\n";
          break;
        }
      }
      boxes.push_back({row, col, bottom, right});
    }
  }
  return boxes;
}

// The menu and both information screens: each has one box, closed on all four
// sides, and every box stands at the same columns.
TEST(Art, EveryScreenHasOneClosedBoxAtTheSameColumns) {
  struct Screen {
    const char* name;
    const char* art;
  };
  std::vector<Box> all;
  for (const Screen& screen : {Screen{"menu", art::menu_screen()},
                               Screen{"first information screen", art::info_screen_first()},
                               Screen{"second information screen", art::info_screen_second()}}) {
    SCOPED_TRACE(screen.name);
    const kit::LocalScreen s = drawn(screen.art);
    std::string faults;
    const std::vector<Box> boxes = boxes_of(s, faults);
    EXPECT_EQ(faults, "") << s.dump_utf8();
    ASSERT_EQ(boxes.size(), 1u) << s.dump_utf8();
    EXPECT_GT(boxes[0].bottom - boxes[0].top, 1) << "a box with rows inside";
    all.push_back(boxes[0]);
  }
  for (const Box& b : all) {
    EXPECT_EQ(b.left, all[0].left);
    EXPECT_EQ(b.right, all[0].right);
  }
}

// The bar at the top of the menu spans the box below it, no column more or less.
TEST(Art, TheMenusTopBarSpansTheBoxBelowIt) {
  const kit::LocalScreen s = drawn(art::menu_screen());
  std::string faults;
  const std::vector<Box> boxes = boxes_of(s, faults);
  ASSERT_EQ(boxes.size(), 1u);
  int first = -1;
  int last = -1;
  for (int col = 0; col < kit::LocalScreen::k_cols; ++col) {
    if (ch(s, 0, col) != k_lower_half) continue;
    if (first < 0) first = col;
    EXPECT_TRUE(last < 0 || last == col - 1) << "a gap before column " << col + 1;
    last = col;
  }
  EXPECT_EQ(first, boxes[0].left) << s.dump_utf8();
  EXPECT_EQ(last, boxes[0].right) << s.dump_utf8();
}

}  // namespace
}  // namespace plebix
