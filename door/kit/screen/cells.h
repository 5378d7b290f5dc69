// The cells of an 80 x 25 PC text screen: a CP437 character and a PC text
// attribute each. Rows and columns are 0-based. Every operation clips to the
// screen, so no coordinate can reach outside it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

namespace plebix::kit {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class ScreenCells {
 public:
  static constexpr int k_rows = 25;
  static constexpr int k_cols = 80;
  static constexpr int k_last_row = k_rows - 1;
  static constexpr int k_last_col = k_cols - 1;
  using Row = std::array<Cell, k_cols>;
  using Grid = std::array<Row, k_rows>;

  const Grid& grid() const { return m_grid; }
  // The cell at (row, col), both clamped to the screen.
  const Cell& at(int row, int col) const;
  // Sets one cell; positions off the screen are ignored.
  void put(int row, int col, Cell cell) {
    if (row >= 0 && row < k_rows && col >= 0 && col < k_cols) m_grid[row][col] = cell;
  }
  // Cells from (row, col) rightwards become `glyphs` in `attr`, as far as the row
  // reaches; a position off the screen changes nothing.
  void put_run(int row, int col, std::span<const std::uint8_t> glyphs, std::uint8_t attr) {
    if (row < 0 || row >= k_rows || col < 0 || col >= k_cols) return;
    const std::size_t n = std::min(glyphs.size(), static_cast<std::size_t>(k_cols - col));
    Cell* cell = m_grid[row].data() + col;
    for (std::size_t i = 0; i < n; ++i) cell[i] = {glyphs[i], attr};
  }
  // Every cell becomes `cell`.
  void fill(Cell cell);
  // The rectangle of `rows` x `cols` cells from (top, left) becomes `cell`.
  void fill(int top, int left, int rows, int cols, Cell cell);
  // Columns from_col-to_col (inclusive) of `row` become blanks in `attr`.
  void erase(int row, int from_col, int to_col, std::uint8_t attr);
  // Moves the cells from `col` on `count` columns right; those pushed past column
  // 80 are lost and the gap is blank in `attr`.
  void insert_blanks(int row, int col, int count, std::uint8_t attr);
  // Removes `count` cells at `col`; the rest of the row moves left and the end of
  // the row is blank in `attr`.
  void delete_cells(int row, int col, int count, std::uint8_t attr);
  // Scrolls the rectangle (inclusive, clamped to the screen) up or down by `lines`;
  // the gap is blank in `attr`, and cells keep their own attributes as they move.
  // lines <= 0 or more than the height clears the rectangle. A rectangle with
  // left > right or top > bottom changes nothing.
  void scroll_up(int left, int top, int right, int bottom, int lines, std::uint8_t attr);
  void scroll_down(int left, int top, int right, int bottom, int lines, std::uint8_t attr);

  // The characters of one row (CP437 bytes), trailing blanks kept.
  std::string row_text(int row) const;
  // Rows joined with '\n', trailing blanks removed, as UTF-8.
  std::string dump_utf8() const;

 private:
  Grid m_grid{};
};

// Whether two rows hold the same cells, compared as bytes: the painters ask it
// of every row at every picture.
static_assert(std::has_unique_object_representations_v<Cell>);
inline bool same_cells(const ScreenCells::Row& a, const ScreenCells::Row& b) {
  return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

}  // namespace plebix::kit
