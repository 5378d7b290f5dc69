// The cell grid alone: every operation stays inside the 80 x 25 cells, whatever
// coordinates and counts it is given.

#include "door/kit/screen/cells.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace plebix::kit {
namespace {

constexpr std::uint8_t k_blue = 0x17;

// Row `row` as text, with '#' for every cell in `k_blue` that is a blank.
std::string shown(const ScreenCells& cells, int row) {
  std::string out;
  for (int c = 0; c < ScreenCells::k_cols; ++c) {
    const Cell& cell = cells.at(row, c);
    out += cell.attr == k_blue && cell.ch == ' ' ? '#' : static_cast<char>(cell.ch);
  }
  return out;
}

ScreenCells with_row(int row, const std::string& text) {
  ScreenCells cells;
  cells.put_run(row, 0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                0x07);
  return cells;
}

std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

TEST(ScreenCells, RowEditsClipAtTheRowsEnd) {
  const std::string abc = "abcdefghij";
  ScreenCells cells = with_row(0, abc);
  cells.insert_blanks(0, 2, 3, k_blue);
  EXPECT_EQ(shown(cells, 0), padded("ab###cdefghij"));
  cells.delete_cells(0, 1, 4, k_blue);
  EXPECT_EQ(shown(cells, 0), padded("acdefghij").substr(0, 76) + "####");
  // Counts past the end of the row take the rest of it and no more.
  cells = with_row(1, abc);
  cells.insert_blanks(1, 78, 500, k_blue);
  EXPECT_EQ(shown(cells, 1).substr(76), "  ##");
  cells.delete_cells(1, 0, 500, k_blue);
  EXPECT_EQ(shown(cells, 1), std::string(80, '#'));
  // Nothing for counts of 0 or below, or positions off the screen.
  cells = with_row(2, abc);
  const ScreenCells before = cells;
  cells.insert_blanks(2, 0, 0, k_blue);
  cells.delete_cells(2, 0, -3, k_blue);
  cells.insert_blanks(25, 0, 1, k_blue);
  cells.delete_cells(2, 80, 1, k_blue);
  cells.erase(-1, 0, 79, k_blue);
  cells.put(0, 80, {'x', 0x07});
  cells.put(-1, 0, {'x', 0x07});
  EXPECT_EQ(cells.grid(), before.grid());
}

TEST(ScreenCells, AreasAndRunsClipAtTheScreensEdges) {
  ScreenCells cells;
  cells.fill(23, 78, 10, 10, {'*', 0x4F});
  int stars = 0;
  for (int r = 0; r < ScreenCells::k_rows; ++r) {
    for (int c = 0; c < ScreenCells::k_cols; ++c) stars += cells.at(r, c).ch == '*';
  }
  EXPECT_EQ(stars, 4);  // rows 24-25, columns 79-80
  EXPECT_EQ(cells.at(24, 79), (Cell{'*', 0x4F}));
  EXPECT_EQ(cells.at(99, 99), (Cell{'*', 0x4F})) << "reads are clamped to the screen";
  const std::string long_run(100, 'r');
  cells.put_run(5, 70,
                std::span(reinterpret_cast<const std::uint8_t*>(long_run.data()), long_run.size()),
                0x07);
  EXPECT_EQ(cells.row_text(5), std::string(70, ' ') + std::string(10, 'r'));
  EXPECT_EQ(cells.row_text(6), std::string(80, ' ')) << "a run stops at the row's end";
}

}  // namespace
}  // namespace plebix::kit
