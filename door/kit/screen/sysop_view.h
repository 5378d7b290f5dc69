// The sysop's view of a session: the caller's 80 x 25 screen and the status rows
// that the kit composed, on a terminal of a given height. The status rows go
// below the caller's 25 rows when the terminal has room for them all, else on the
// terminal's last rows, over as few of the caller's bottom rows as they must, so
// that the caller's screen stays whole wherever the terminal can show it. The
// status rows are the sysop's alone: the caller's terminal never sees them.
// Pure, like the painter it builds on.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "door/kit/screen/screen_painter.h"

namespace plebix::kit {

// One status row: 80 cells of CP437 character and attribute.
using StatusRow = std::array<Cell, ScreenCells::k_cols>;
// A view shows at most this many status rows (the first ones).
inline constexpr std::size_t k_max_status_rows = 8;

struct SysopView {
  ScreenFrame screen;
  std::vector<StatusRow> status;
  // The terminal's height in rows; below 1 counts as 25.
  int terminal_rows = LocalScreen::k_rows;
  bool operator==(const SysopView&) const = default;
};

// Where the parts of a view go on the terminal (0-based rows).
struct ViewLayout {
  int height = 0;      // rows of the view that the terminal shows
  int screen_rows = 0;  // of those, rows of the caller's screen (from the top)
  int status_top = 0;  // the first status row's terminal row
  int status_rows = 0;  // status rows shown
};
ViewLayout view_layout(int terminal_rows, std::size_t status_rows);

// The bytes that turn a terminal showing `before` into one showing `after`, with
// auto-wrap off, as paint_frame draws: only changed cells, in colours changed
// from the terminal's (`pen`), the cursor put where the caller's screen has it
// (hidden while it is under a status row or off the terminal). Rows that were
// shown and are no longer (a status line hidden below the screen) are erased.
// `before` null, or of another terminal height: the terminal is cleared and
// everything is drawn. Without a pen the terminal's colours count as unknown.
std::string paint_view(const SysopView* before, const SysopView& after, const PaintStyle& style, Pen& pen);
std::string paint_view(const SysopView* before, const SysopView& after, const PaintStyle& style);

// The status rows a view keeps of `rows`: the first k_max_status_rows.
std::vector<StatusRow> status_rows_of(std::span<const StatusRow> rows);

}  // namespace plebix::kit
