// The split-screen chat as the caller must see it, cell by cell: the frame, the
// headers with their colours, the title, the instruction lines, and what a test
// types into the windows. A picture is held against libvterm's rendering of the
// caller's bytes and against the kit's local screen; both must match it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "door/kit/screen/local_screen.h"
#include "tests/support/vterm_screen.h"

namespace plebix::test {

class ChatPicture {
 public:
  static constexpr std::uint8_t k_bright_green = 0x0A;
  static constexpr std::uint8_t k_dark_green = 0x02;
  static constexpr std::uint8_t k_bright_black = 0x08;
  // Typing colours: the sysop's window (rows 3-8) and the caller's (rows 15-20).
  static constexpr std::uint8_t k_sysop_typing = k_bright_green;
  static constexpr std::uint8_t k_caller_typing = k_dark_green;

  // The chat as it starts: both windows empty but for their instruction lines.
  // Without `boxes` for a caller who is not sent the ANSI frame.
  static ChatPicture start(std::string_view sysop_name, std::string_view user_name, bool boxes = true) {
    ChatPicture p;
    p.header(1, "Sy", "S", "oP", sysop_name);
    p.header(13, "Y", "o", "U", user_name);
    p.title();
    if (boxes) {
      p.box(2, 9);
      p.box(14, 21);
    }
    p.text(3, 2, "TyPe \"Ctrl-A\" tO cLeAr YoUr wiNdOw", k_dark_green);
    p.text(4, 2, "Press Esc at any time to exit", k_dark_green);
    p.text(15, 2, "TyPe \"Ctrl-A\" tO cLeAr YoUr wiNdOw", k_bright_green);
    p.text(16, 2, "Press Esc at any time to exit", k_bright_green);
    return p;
  }

  // `s` from (row, column), 1-based, in `attr`; a blank is a blank of any colour
  // on black.
  void text(int row, int column, std::string_view s, std::uint8_t attr) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      Cell& c = at(row, column + static_cast<int>(i));
      c.ch = static_cast<std::uint8_t>(s[i]);
      c.attr = attr;
      c.blank = c.ch == ' ';
    }
  }
  // The same, with blanks held to `attr` as well (a window's inside).
  void exact(int row, int column, std::string_view s, std::uint8_t attr) {
    text(row, column, s, attr);
    for (std::size_t i = 0; i < s.size(); ++i) at(row, column + static_cast<int>(i)).blank = false;
  }
  void blank(int row, int column, int count) {
    for (int i = 0; i < count; ++i) at(row, column + i) = Cell{};
  }
  // The typing columns 2 to 79 of rows top..bottom blanked.
  void clear_rows(int top, int bottom) {
    for (int row = top; row <= bottom; ++row) blank(row, 2, 78);
  }
  // Rows top..bottom of a window's text moved up by one, the bottom row blank.
  void scroll_up(int top, int bottom) {
    for (int row = top; row < bottom; ++row) {
      for (int col = 2; col <= 79; ++col) at(row, col) = at(row + 1, col);
    }
    blank(bottom, 2, 78);
  }

  // Every cell that differs, one line each ("" when none).
  std::string differences(const VtermScreen& vt) const {
    return compare([&](int r, int c) { return Seen{vt.cell(r, c).byte, vt.pc_attribute(r, c)}; });
  }
  std::string differences(const kit::LocalScreen& screen) const {
    return compare([&](int r, int c) {
      const kit::Cell cell = screen.cell(r, c);
      return Seen{cell.ch, cell.attr};
    });
  }

 private:
  struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0;
    bool blank = true;
  };
  struct Seen {
    std::uint8_t ch;
    std::uint8_t attr;
  };

  Cell& at(int row, int column) {
    return m_cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  }

  // "Sy" bright green, the next letter dark green, the rest and " ( " bright
  // black, the name (28 characters at most) and a blank dark green, ")" bright black.
  void header(int row, std::string_view bright, std::string_view dark, std::string_view rest,
              std::string_view name) {
    int col = 1;
    auto put = [&](std::string_view s, std::uint8_t attr) {
      text(row, col, s, attr);
      col += static_cast<int>(s.size());
    };
    put(bright, k_bright_green);
    put(dark, k_dark_green);
    put(rest, k_bright_black);
    put(" ( ", k_bright_black);
    put(name.substr(0, 28), k_dark_green);
    put(" ", k_dark_green);
    put(")", k_bright_black);
  }

  // Row 1, columns 41-80.
  void title() {
    int col = 41;
    auto put = [&](std::string_view s, std::uint8_t attr) {
      text(1, col, s, attr);
      col += static_cast<int>(s.size());
    };
    put("\xFA\xC4\xC4\xC4\xC4\xC4 ", k_bright_black);
    put("PL", k_bright_green);
    put("e", k_dark_green);
    put("BiX v3.1 \xC4\xC4\xC4\xC4 ", k_bright_black);
    put("Sp", k_bright_green);
    put("L", k_dark_green);
    put("iTScreeN ", k_bright_black);
    put("Ch", k_bright_green);
    put("a", k_dark_green);
    put("T", k_bright_black);
  }

  // A single-line box across the full width: bright green corners, bright black
  // edges with a dark green "-" in columns 4 and 77.
  void box(int top, int bottom) {
    for (int row : {top, bottom}) {
      for (int col = 2; col <= 79; ++col) {
        const bool dash = col == 4 || col == 77;
        text(row, col, dash ? "-" : "\xC4", dash ? k_dark_green : k_bright_black);
      }
    }
    text(top, 1, "\xDA", k_bright_green);
    text(top, 80, "\xBF", k_bright_green);
    text(bottom, 1, "\xC0", k_bright_green);
    text(bottom, 80, "\xD9", k_bright_green);
    for (int row = top + 1; row < bottom; ++row) {
      text(row, 1, "\xB3", k_bright_black);
      text(row, 80, "\xB3", k_bright_black);
    }
  }

  template <typename Read>
  std::string compare(Read read) const {
    std::ostringstream out;
    int shown = 0;
    for (int r = 0; r < kit::LocalScreen::k_rows; ++r) {
      for (int c = 0; c < kit::LocalScreen::k_cols; ++c) {
        const Cell& want = m_cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        const Seen seen = read(r, c);
        const bool ok = want.blank ? (seen.ch == ' ' && (seen.attr & 0x70) == 0)
                                   : (seen.ch == want.ch && seen.attr == want.attr);
        if (ok) continue;
        if (++shown > 12) continue;
        char line[96];
        std::snprintf(line, sizeof line, "(%d,%d): want 0x%02X/0x%02X, got 0x%02X/0x%02X\n", r + 1, c + 1,
                      want.ch, want.attr, seen.ch, seen.attr);
        out << line;
      }
    }
    if (shown > 12) out << "... " << shown - 12 << " more\n";
    return out.str();
  }

  std::array<std::array<Cell, kit::LocalScreen::k_cols>, kit::LocalScreen::k_rows> m_cells{};
};

}  // namespace plebix::test
