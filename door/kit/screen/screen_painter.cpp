#include "door/kit/screen/screen_painter.h"

#include <algorithm>

#include "door/text/cp437.h"
#include "door/text/characters.h"

namespace plebix::kit {

namespace {

// PC colour bits are blue 1, green 2, red 4; ANSI numbers are red 1, green 2, blue 4.
constexpr int ansi_number(int pc_colour) {
  return ((pc_colour & 1) << 2) | (pc_colour & 2) | ((pc_colour & 4) >> 2);
}

// The standard VGA text-mode palette, indexed by PC colour 0-15.
struct Rgb {
  int r, g, b;
};
constexpr std::array<Rgb, 16> k_vga = {{{0x00, 0x00, 0x00},
                                        {0x00, 0x00, 0xAA},
                                        {0x00, 0xAA, 0x00},
                                        {0x00, 0xAA, 0xAA},
                                        {0xAA, 0x00, 0x00},
                                        {0xAA, 0x00, 0xAA},
                                        {0xAA, 0x55, 0x00},
                                        {0xAA, 0xAA, 0xAA},
                                        {0x55, 0x55, 0x55},
                                        {0x55, 0x55, 0xFF},
                                        {0x55, 0xFF, 0x55},
                                        {0x55, 0xFF, 0xFF},
                                        {0xFF, 0x55, 0x55},
                                        {0xFF, 0x55, 0xFF},
                                        {0xFF, 0xFF, 0x55},
                                        {0xFF, 0xFF, 0xFF}}};

// The nearest xterm-256 entries to the VGA colours (cube and grey ramp), so that
// brown is brown whatever the terminal's theme makes of colour 3.
constexpr std::array<int, 16> k_xterm256 = {16,  19, 34, 37, 124, 127, 130, 248,
                                            240, 63, 83, 87, 203, 207, 227, 231};

bool contains_ignoring_case(std::string_view text, std::string_view word) {
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                        [](char a, char b) { return plebix::text::upper(a) == plebix::text::upper(b); });
  return it != text.end();
}

void append_number(std::string& out, int n) { out += std::to_string(n); }

void append_colour(std::string& out, int pc_colour, bool background, const PaintStyle& style) {
  out += ';';
  switch (style.depth) {
    case ColourDepth::Sixteen: {
      const int base = background ? (pc_colour >= 8 ? 100 : 40) : (pc_colour >= 8 ? 90 : 30);
      append_number(out, base + ansi_number(pc_colour & 7));
      break;
    }
    case ColourDepth::Palette256:
      out += background ? "48;5;" : "38;5;";
      append_number(out, k_xterm256[static_cast<std::size_t>(pc_colour)]);
      break;
    case ColourDepth::TrueColour: {
      const Rgb& c = k_vga[static_cast<std::size_t>(pc_colour)];
      out += background ? "48;2;" : "38;2;";
      append_number(out, c.r);
      out += ';';
      append_number(out, c.g);
      out += ';';
      append_number(out, c.b);
      break;
    }
  }
}

// ASCII stand-ins for a terminal that cannot show UTF-8.
std::string_view ascii_glyph(std::uint8_t ch) {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> t;
    for (int b = 0; b < 256; ++b) {
      char c = '?';
      if (b >= 0x20 && b < 0x7F) {
        c = static_cast<char>(b);
      } else if (b == 0x00 || b == 0xFF) {
        c = ' ';
      } else if (b == 0xB3 || b == 0xBA) {
        c = '|';
      } else if (b == 0xC4 || b == 0xCD) {
        c = '-';
      } else if (b >= 0xB4 && b <= 0xDA) {
        c = '+';  // corners, tees and crossings of the box-drawing set
      } else if ((b >= 0xB0 && b <= 0xB2) || (b >= 0xDB && b <= 0xDF) || b == 0xFE) {
        c = '#';  // shades and blocks
      }
      t[static_cast<std::size_t>(b)] = std::string(1, c);
    }
    return t;
  }();
  return table[ch];
}

void append_cursor_position(std::string& out, int row, int col) {
  out += "\x1b[";
  append_number(out, row + 1);
  out += ';';
  append_number(out, col + 1);
  out += 'H';
}

// Unchanged cells between two changed ones are redrawn when that is shorter than
// a fresh cursor position (which costs at least six bytes).
constexpr int k_max_gap = 4;

// How a terminal draws an attribute in a style: PC foreground and background
// colours (0-15) and blinking.
struct Look {
  int foreground;
  int background;
  bool blink;
};

Look look_of(std::uint8_t attribute, const PaintStyle& style) {
  const bool bit7 = (attribute & 0x80) != 0;
  return {attribute & 0x0F, ((attribute >> 4) & 0x07) | (style.ice && bit7 ? 8 : 0), bit7 && !style.ice};
}

}  // namespace

PaintStyle paint_style_for(std::string_view term, std::string_view colorterm,
                           std::string_view locale) {
  PaintStyle style;
  if (colorterm == "truecolor" || colorterm == "24bit") {
    style.depth = ColourDepth::TrueColour;
  } else if (term.find("256color") != std::string_view::npos) {
    style.depth = ColourDepth::Palette256;
  }
  style.utf8 = contains_ignoring_case(locale, "UTF-8") || contains_ignoring_case(locale, "UTF8");
  return style;
}

std::string sgr_for(std::uint8_t attribute, const PaintStyle& style) {
  const Look look = look_of(attribute, style);
  std::string out = "\x1b[0";
  append_colour(out, look.foreground, false, style);
  append_colour(out, look.background, true, style);
  if (look.blink) out += ";5";
  out += 'm';
  return out;
}

std::string sgr_change(int from, std::uint8_t to, const PaintStyle& style) {
  if (from < 0 || from > 0xFF) return sgr_for(to, style);
  const Look was = look_of(static_cast<std::uint8_t>(from), style);
  const Look now = look_of(to, style);
  std::string codes;  // each with a ';' in front
  if (now.foreground != was.foreground) append_colour(codes, now.foreground, false, style);
  if (now.background != was.background) append_colour(codes, now.background, true, style);
  if (now.blink != was.blink) codes += now.blink ? ";5" : ";25";
  if (codes.empty()) return {};
  return "\x1b[" + codes.substr(1) + "m";
}

std::string_view glyph_for(std::uint8_t ch, const PaintStyle& style) {
  return style.utf8 ? text::cp437_to_utf8(ch) : ascii_glyph(ch);
}

std::string paint_rows(const RowStack* before, const RowStack& after, const PaintStyle& style, Pen& pen) {
  std::string out;
  PaintStyle look = style;
  look.ice = style.ice || after.ice;
  // Switching iCE on or off changes how every cell with bit 7 looks, and what
  // the terminal's colours mean.
  const bool bit7_changed = before != nullptr && (style.ice || before->ice) != look.ice;
  // Of a terminal whose content is not known, its colours are not known either.
  if (before == nullptr || bit7_changed) pen.attribute = -1;
  const int rows = static_cast<int>(after.rows.size());
  const int rows_before = before != nullptr ? static_cast<int>(before->rows.size()) : 0;
  // A whole picture is drawn with the cursor hidden, so that it does not run
  // across the terminal; a few changed cells are not worth the two sequences.
  const bool hide_while_drawing = before == nullptr;
  if (hide_while_drawing) out += "\x1b[?25l";
  bool drawing = false;
  auto start_drawing = [&] { drawing = true; };
  // Where the terminal's cursor is after the drawing; row -1: not known.
  int at_row = -1;
  int at_col = 0;
  auto changed = [&](int r, int c) {
    const auto cc = static_cast<std::size_t>(c);
    const Cell& now = (*after.rows[static_cast<std::size_t>(r)])[cc];
    return before == nullptr || r >= rows_before ||
           (*before->rows[static_cast<std::size_t>(r)])[cc] != now ||
           (bit7_changed && (now.attr & 0x80) != 0);
  };
  for (int r = 0; r < rows; ++r) {
    const ScreenCells::Row& row = *after.rows[static_cast<std::size_t>(r)];
    // Most rows of most pictures are as they were.
    if (before != nullptr && r < rows_before && !bit7_changed &&
        same_cells(*before->rows[static_cast<std::size_t>(r)], row)) {
      continue;
    }
    int c = 0;
    while (c < LocalScreen::k_cols) {
      if (!changed(r, c)) {
        ++c;
        continue;
      }
      int last = c;
      for (int j = c + 1; j < LocalScreen::k_cols && j - last <= k_max_gap; ++j) {
        if (changed(r, j)) last = j;
      }
      start_drawing();
      append_cursor_position(out, r, c);
      for (; c <= last; ++c) {
        const Cell& cell = row[static_cast<std::size_t>(c)];
        out += sgr_change(pen.attribute, cell.attr, look);
        pen.attribute = cell.attr;
        out += glyph_for(cell.ch, look);
      }
      // With auto-wrap off a glyph in the last column leaves the cursor on it,
      // and terminals differ about what follows: not counted on.
      at_row = last + 1 < LocalScreen::k_cols ? r : -1;
      at_col = last + 1;
    }
  }
  // Rows shown before and no longer part of the picture: blank in the terminal's
  // own colours.
  for (int r = rows; r < rows_before; ++r) {
    start_drawing();
    append_cursor_position(out, r, 0);
    out += "\x1b[0m\x1b[K";
    pen.attribute = -1;
    at_row = r;
    at_col = 0;
  }
  const int last_row = std::max(rows - 1, 0);
  const int row = std::clamp(after.cursor_row, 0, last_row);
  const int col = std::clamp(after.cursor_col, 0, LocalScreen::k_cols - 1);
  const bool moved = before == nullptr || before->cursor_row != after.cursor_row ||
                     before->cursor_col != after.cursor_col;
  if (drawing ? (at_row != row || at_col != col) : moved) append_cursor_position(out, row, col);
  // `before` is only read when there is one.
  const bool was_visible = !hide_while_drawing && before->cursor_visible;
  if (after.cursor_visible && (hide_while_drawing || !was_visible)) {
    out += "\x1b[?25h";
  } else if (!after.cursor_visible && !hide_while_drawing && was_visible) {
    out += "\x1b[?25l";
  }
  return out;
}

std::string paint_frame(const ScreenFrame* before, const ScreenFrame& after, const PaintStyle& style,
                        Pen& pen) {
  auto stack_of = [](const ScreenFrame& frame, std::array<const ScreenCells::Row*, LocalScreen::k_rows>& rows) {
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = &frame.cells[r];
    return RowStack{rows, frame.cursor_row, frame.cursor_col, frame.cursor_visible, frame.ice};
  };
  std::array<const ScreenCells::Row*, LocalScreen::k_rows> after_rows{};
  std::array<const ScreenCells::Row*, LocalScreen::k_rows> before_rows{};
  const RowStack now = stack_of(after, after_rows);
  if (before == nullptr) return paint_rows(nullptr, now, style, pen);
  const RowStack then = stack_of(*before, before_rows);
  return paint_rows(&then, now, style, pen);
}

std::string paint_frame(const ScreenFrame* before, const ScreenFrame& after, const PaintStyle& style) {
  Pen unknown;
  return paint_frame(before, after, style, unknown);
}

ScreenFrame ScreenFrame::of(const LocalScreen& screen) {
  ScreenFrame frame;
  frame.cells = screen.cells();
  frame.cursor_row = screen.cursor_row();
  frame.cursor_col = screen.cursor_col();
  frame.cursor_visible = screen.cursor_visible();
  frame.ice = screen.ice_colours();
  return frame;
}

}  // namespace plebix::kit
