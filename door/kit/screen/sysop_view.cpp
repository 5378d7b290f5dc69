/*
 * Draws the caller's screen and the status rows as one picture. view_layout decides which terminal
 * row shows what, compose follows it to build a list of row pointers plus the cursor, and
 * paint_view hands the old and new lists to paint_rows for the bytes. Nothing is stored here
 * between calls.
 */
#include "door/kit/screen/sysop_view.h"

#include <algorithm>

namespace plebix::kit {

namespace {

// The rows of a view as the terminal shows them, top to bottom.
struct Composed {
  // These point into the SysopView given to compose, so that view must outlive the Composed.
  std::vector<const ScreenCells::Row*> rows;
  RowStack cursor;  // the cursor only; stack() adds the rows
  RowStack stack() const {
    RowStack s = cursor;
    s.rows = rows;
    return s;
  }
};

Composed compose(const SysopView& view) {
  const ViewLayout layout = view_layout(view.terminal_rows, view.status.size());
  Composed c;
  c.rows.reserve(static_cast<std::size_t>(layout.height));
  for (int r = 0; r < layout.height; ++r) {
    const bool status = r >= layout.status_top && r < layout.status_top + layout.status_rows;
    c.rows.push_back(status ? &view.status[static_cast<std::size_t>(r - layout.status_top)]
                            : &view.screen.cells[static_cast<std::size_t>(r)]);
  }
  const int row = view.screen.cursor_row;
  // Rows count from 0: 24 terminal rows with 2 status rows give screen_rows 22, so a cursor on row
  // 22 or below is hidden.
  const bool covered = row >= layout.screen_rows;
  c.cursor = RowStack{{}, row, view.screen.cursor_col, view.screen.cursor_visible && !covered,
                     view.screen.ice};
  return c;
}

}  // namespace

ViewLayout view_layout(int terminal_rows, std::size_t status_rows) {
  const int rows = terminal_rows < 1 ? LocalScreen::k_rows : terminal_rows;
  int n = static_cast<int>(std::min(status_rows, k_max_status_rows));
  ViewLayout layout;
  // With 30 terminal rows and 2 status rows, height is 27 and status_top 25; the last three rows
  // stay outside the view.
  if (rows >= LocalScreen::k_rows + n) {
    layout.height = LocalScreen::k_rows + n;
    layout.screen_rows = LocalScreen::k_rows;
    layout.status_top = LocalScreen::k_rows;
  } else {
    // The status rows take the terminal's last rows, the rows below the
    // caller's screen first: on 26 rows two of them cover the caller's 25th
    // row alone.
    layout.height = rows;
    // On 3 rows, 8 status rows shrink to 3, which keeps screen_rows at 0 instead of -5.
    n = std::min(n, layout.height);
    layout.screen_rows = layout.height - n;
    layout.status_top = layout.height - n;
  }
  layout.status_rows = n;
  return layout;
}

std::string paint_view(const SysopView* before, const SysopView& after, const PaintStyle& style, Pen& pen) {
  const Composed now = compose(after);
  if (before == nullptr || before->terminal_rows != after.terminal_rows) {
    // Colours are reset before the clear because many terminals erase with the current background.
    return "\x1b[0m\x1b[2J" + paint_rows(nullptr, now.stack(), style, pen);
  }
  const Composed then = compose(*before);
  const RowStack then_stack = then.stack();
  return paint_rows(&then_stack, now.stack(), style, pen);
}

std::string paint_view(const SysopView* before, const SysopView& after, const PaintStyle& style) {
  Pen unknown;
  return paint_view(before, after, style, unknown);
}

std::vector<StatusRow> status_rows_of(std::span<const StatusRow> rows) {
  const std::size_t n = std::min(rows.size(), k_max_status_rows);
  return {rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace plebix::kit
