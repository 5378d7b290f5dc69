// Draws the local screen model on a UTF-8 terminal: CP437 glyphs, PC attributes
// as SGR colours. Pure: given what the terminal shows and what it should show, it
// returns the bytes between the two.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "door/kit/screen/local_screen.h"

namespace plebix::kit {

// One picture of the local screen: cells and cursor.
struct ScreenFrame {
  std::array<std::array<Cell, LocalScreen::k_cols>, LocalScreen::k_rows> cells{};
  int cursor_row = 0;  // 0-based
  int cursor_col = 0;
  bool cursor_visible = true;
  // The caller's terminal was switched to bright backgrounds (CSI ?33h): bit 7 of
  // an attribute is then a bright background, not blinking.
  bool ice = false;

  static ScreenFrame of(const LocalScreen& screen);
  bool operator==(const ScreenFrame&) const = default;
};

enum class ColourDepth {
  Sixteen,     // SGR 30-37/90-97 and 40-47/100-107: every terminal
  Palette256,  // SGR 38;5;N: the true VGA colours whatever the terminal's theme
  TrueColour,  // SGR 38;2;R;G;B
};

struct PaintStyle {
  ColourDepth depth = ColourDepth::Sixteen;
  // Attribute bit 7 as bright background (iCE colours) instead of blinking, in
  // every frame (a sysop setting); otherwise as each frame says.
  bool ice = false;
  // False: the terminal is not UTF-8, so CP437 glyphs get ASCII stand-ins.
  bool utf8 = true;
};

// The style for a terminal described by the environment: TERM, COLORTERM and the
// locale's codeset (or a locale name that carries one: UTF-8 when it says so).
// Sixteen colours unless COLORTERM says truecolor/24bit or TERM names a
// 256-colour terminal.
PaintStyle paint_style_for(std::string_view term, std::string_view colorterm,
                           std::string_view locale);

// The complete SGR sequence for `attribute` (starts with 0, gives foreground and
// background explicitly, adds 5 for blinking unless iCE).
std::string sgr_for(std::uint8_t attribute, const PaintStyle& style);

// The SGR sequence that turns a terminal drawing in attribute `from` into one
// drawing in `to`: only the foreground, background and blinking that differ
// ("" when nothing does). `from` below 0 (not known) gives sgr_for(to).
std::string sgr_change(int from, std::uint8_t to, const PaintStyle& style);

// What the painter knows of a terminal between its paints: the attribute its
// colours are set to, -1 when not known. A console keeps one for its terminal
// and hands it to every paint, which draws its colours as changes from it and
// leaves it set as the terminal is. Set it to -1 when anything else has written
// colours to the terminal; a paint from nothing (`before` null) does so itself.
struct Pen {
  int attribute = -1;
};

// What one CP437 byte looks like on the terminal in `style`.
std::string_view glyph_for(std::uint8_t ch, const PaintStyle& style);

// The bytes that turn a terminal showing `before` into one showing `after`, with
// auto-wrap off. Only changed cells are drawn, each run after an explicit cursor
// position, with the colours changed from those the terminal has (`pen`); then
// the cursor is put where the model has it, unless the drawing left it there,
// and shown or hidden only where the model's cursor turned visible or hidden.
// `before` null means the terminal's content is unknown: everything is drawn,
// with the cursor hidden meanwhile. Equal frames give no bytes at all. Without
// a pen the terminal's colours count as unknown at the start.
std::string paint_frame(const ScreenFrame* before, const ScreenFrame& after, const PaintStyle& style,
                        Pen& pen);
std::string paint_frame(const ScreenFrame* before, const ScreenFrame& after,
                        const PaintStyle& style);

// Any stack of 80-cell rows from the top of the terminal, with a cursor (row 0-based
// within the stack): what paint_frame and the sysop's view draw.
struct RowStack {
  std::span<const ScreenCells::Row* const> rows;
  int cursor_row = 0;
  int cursor_col = 0;
  bool cursor_visible = true;
  bool ice = false;
};

// As paint_frame, for stacks of any height; rows that `before` had beyond the
// height of `after` are erased in the terminal's own colours.
std::string paint_rows(const RowStack* before, const RowStack& after, const PaintStyle& style, Pen& pen);

}  // namespace plebix::kit
