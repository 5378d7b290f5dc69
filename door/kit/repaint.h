// Bringing the caller's screen in line with the local screen: the bytes that
// redraw a rectangle of cells on an ANSI or AVATAR terminal, and the kit's own
// cursor commands. Used where the kit changes many cells at once (scrolling for
// ANSI callers, restoring a saved screen, opening and closing windows).
#pragma once

#include <string>

#include "door/kit/screen/local_screen.h"

namespace plebix::kit {

// The caller's terminal language, as the output layer encodes for it. AVATAR wins
// when the caller has both flags.
enum class Wire { Plain, Ansi, Avatar };

// Row 1-25, column 1-80 (clamped): ESC[r;cH, ^V^H r c, or nothing for plain callers.
[[nodiscard]] std::string encode_cursor(Wire wire, int row, int col);

// A rectangle of the screen, 0-based and inclusive.
struct Rect {
  int left;
  int top;
  int right;
  int bottom;
};

// Returns the bytes that turn a caller's screen showing `has` into one showing the
// cells of `screen` inside `rect`, then sets the caller's attribute to `final_attr`
// and moves its cursor to the screen's cursor. With `all` every cell of the
// rectangle is drawn, otherwise only cells that differ from `has`.
//
// `sent` is the attribute the caller's terminal shows now (-1 = unknown); on return
// it holds the attribute the caller shows afterwards. For AVATAR that is
// `final_attr` without bit 7, because ^V^A masks the blink bit.
//
// Cells whose character the terminal would take as a control (NUL, BEL, BS, TAB,
// LF, FF, CR, ESC, and ^V and ^Y for AVATAR) are drawn as a look-alike glyph, and
// `screen` gets the same glyph, so that it keeps showing what the caller sees. The
// cell in row 25, column 80 is written without scrolling the caller's screen.
// A Plain wire gives no bytes.
[[nodiscard]] std::string repaint(const LocalScreen::Grid& has, LocalScreen& screen, Rect rect, Wire wire,
                                  int& sent, int final_attr, bool all);

}  // namespace plebix::kit
