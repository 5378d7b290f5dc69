/*
 * Edits an 80 x 25 grid of character and attribute cells in place and turns it into text. Edits
 * cut their coordinates to the screen or return before touching a cell. Inserting, deleting and
 * scrolling move the surviving cells first and blank the gap last, because the gap still holds
 * cells that have to move.
 */
#include "door/kit/screen/cells.h"

#include <algorithm>

#include "door/text/cp437.h"

namespace plebix::kit {

namespace {

int clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

}  // namespace

const Cell& ScreenCells::at(int row, int col) const {
  return m_grid[clamp(row, 0, k_last_row)][clamp(col, 0, k_last_col)];
}

void ScreenCells::fill(Cell cell) {
  for (auto& row : m_grid) row.fill(cell);
}

// The part off the screen is cut away, not shifted: top -2 with 5 rows fills rows 0 to 2.
void ScreenCells::fill(int top, int left, int rows, int cols, Cell cell) {
  for (int r = std::max(top, 0); r < std::min(top + rows, k_rows); ++r) {
    for (int c = std::max(left, 0); c < std::min(left + cols, k_cols); ++c) m_grid[r][c] = cell;
  }
}

void ScreenCells::erase(int row, int from_col, int to_col, std::uint8_t attr) {
  if (row < 0 || row > k_last_row) return;
  for (int c = std::max(from_col, 0); c <= std::min(to_col, k_last_col); ++c) {
    m_grid[row][c] = {' ', attr};
  }
}

void ScreenCells::insert_blanks(int row, int col, int count, std::uint8_t attr) {
  if (row < 0 || row > k_last_row || col < 0 || col > k_last_col || count <= 0) return;
  auto& cells = m_grid[row];
  // Keeps the copy inside the row: count 20 at column 75 gives n = 5, so nothing moves and columns
  // 75 to 79 become blank.
  int n = std::min(count, k_cols - col);
  // Source and target overlap to the right, so the copy runs from the end.
  std::copy_backward(cells.begin() + col, cells.end() - n, cells.end());
  erase(row, col, col + n - 1, attr);
}

void ScreenCells::delete_cells(int row, int col, int count, std::uint8_t attr) {
  if (row < 0 || row > k_last_row || col < 0 || col > k_last_col || count <= 0) return;
  auto& cells = m_grid[row];
  int n = std::min(count, k_cols - col);
  std::copy(cells.begin() + col + n, cells.end(), cells.begin() + col);
  erase(row, k_cols - n, k_last_col, attr);
}

void ScreenCells::scroll_up(int left, int top, int right, int bottom, int lines,
                            std::uint8_t attr) {
  left = clamp(left, 0, k_last_col);
  right = clamp(right, 0, k_last_col);
  top = clamp(top, 0, k_last_row);
  bottom = clamp(bottom, 0, k_last_row);
  if (left > right || top > bottom) return;
  int height = bottom - top + 1;
  // With lines equal to the height the loop below moves nothing and the whole rectangle is
  // blanked.
  if (lines <= 0 || lines > height) lines = height;
  for (int r = top; r + lines <= bottom; ++r) {
    std::copy(m_grid[r + lines].begin() + left, m_grid[r + lines].begin() + right + 1,
              m_grid[r].begin() + left);
  }
  for (int r = bottom - lines + 1; r <= bottom; ++r) erase(r, left, right, attr);
}

void ScreenCells::scroll_down(int left, int top, int right, int bottom, int lines,
                              std::uint8_t attr) {
  left = clamp(left, 0, k_last_col);
  right = clamp(right, 0, k_last_col);
  top = clamp(top, 0, k_last_row);
  bottom = clamp(bottom, 0, k_last_row);
  if (left > right || top > bottom) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  // Runs upwards for the same reason: that rectangle moves rows 4, 3, 2 to 6, 5, 4.
  for (int r = bottom; r - lines >= top; --r) {
    std::copy(m_grid[r - lines].begin() + left, m_grid[r - lines].begin() + right + 1,
              m_grid[r].begin() + left);
  }
  for (int r = top; r < top + lines; ++r) erase(r, left, right, attr);
}

std::string ScreenCells::row_text(int row) const {
  std::string text;
  for (const Cell& c : m_grid[clamp(row, 0, k_last_row)]) text += static_cast<char>(c.ch);
  return text;
}

std::string ScreenCells::dump_utf8() const {
  std::string out;
  for (int r = 0; r < k_rows; ++r) {
    const Row& row = m_grid[r];
    // Trailing NULs count as blanks too, whatever their attribute; an empty row still keeps its
    // line break.
    int end = k_cols;
    while (end > 0 && (row[end - 1].ch == ' ' || row[end - 1].ch == 0x00)) --end;
    for (int c = 0; c < end; ++c) out += text::cp437_to_utf8(row[c].ch);
    if (r < k_last_row) out += '\n';
  }
  return out;
}

}  // namespace plebix::kit
