// The part of the main menu screen that the door relies on (rows 19-24), as the
// cell-by-cell expectation that both the kit's local screen and libvterm are held
// against. The art above row 19 and the wording of the information label are the
// art's own; the label is passed in as read from the screen.
#pragma once

#include <array>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace plebix::test {

struct ExpectedCell {
  enum class Kind {
    Blank,  // a blank on a black background, any foreground
    Exact,  // this character in this attribute
    Tone,   // this character in one of the door's tones: 7, 8 or 15
    Any,    // not checked (the marquee window once it runs)
  };
  Kind kind = Kind::Blank;
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0;
};

// Rows 19 to 24 of the menu, 80 columns each; index 0 is row 19.
using MenuRows = std::array<std::array<ExpectedCell, 80>, 6>;

inline constexpr int k_menu_first_row = 19;
inline constexpr int k_info_label_column = 55;
inline constexpr int k_info_label_length = 14;

namespace menu_layout_detail {

inline void put(MenuRows& rows, int row, int column, ExpectedCell cell) {
  rows[static_cast<std::size_t>(row - k_menu_first_row)][static_cast<std::size_t>(column - 1)] = cell;
}

// A label: the first letter of each word bright white (15), the rest grey (7);
// "(X)" with bright black (8) parentheses around a grey key letter. Blanks are
// blanks, and other signs may be in any of the tones.
inline void label(MenuRows& rows, int row, int column, std::string_view text) {
  bool word_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int col = column + static_cast<int>(i);
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '(' && i + 2 < text.size() && text[i + 2] == ')') {
      put(rows, row, col, {ExpectedCell::Kind::Exact, '(', 8});
      put(rows, row, col + 1, {ExpectedCell::Kind::Exact, static_cast<std::uint8_t>(text[i + 1]), 7});
      put(rows, row, col + 2, {ExpectedCell::Kind::Exact, ')', 8});
      i += 2;
      word_start = false;
    } else if (c == ' ') {
      put(rows, row, col, {});
      word_start = true;
    } else if (std::isalnum(c) == 0) {
      put(rows, row, col, {ExpectedCell::Kind::Tone, c, 0});
      word_start = false;
    } else {
      put(rows, row, col, {ExpectedCell::Kind::Exact, c, static_cast<std::uint8_t>(word_start ? 15 : 7)});
      word_start = false;
    }
  }
}

inline void tones(MenuRows& rows, int row, int column, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    put(rows, row, column + static_cast<int>(i),
        {ExpectedCell::Kind::Tone, static_cast<std::uint8_t>(text[i]), 0});
  }
}

}  // namespace menu_layout_detail

// The expectation for rows 19-24. `info_label` is the 14-character label at row
// 20, column 55. With `marquee_running` the window (row 22, columns 32-46) is not
// checked; otherwise it must still be blank, as the art leaves it.
inline MenuRows expected_menu_rows(std::string_view info_label, bool marquee_running) {
  using namespace menu_layout_detail;
  MenuRows rows{};
  for (int col = 11; col <= 68; ++col) put(rows, 19, col, {ExpectedCell::Kind::Exact, 220, 8});
  label(rows, 20, 11, "Vote on Topic  (V)");
  label(rows, 20, 50, "(K)");
  label(rows, 20, k_info_label_column, info_label);
  tones(rows, 21, 30, "/=------= =------=\\");
  label(rows, 22, 11, "Add a Topic  (A)");
  tones(rows, 22, 29, "<=-");
  tones(rows, 22, 47, "-=>");
  if (marquee_running) {
    for (int col = 32; col <= 46; ++col) put(rows, 22, col, {ExpectedCell::Kind::Any, 0, 0});
  }
  label(rows, 22, 52, "(S)   See Results");
  tones(rows, 23, 30, "\\=------= =------=/");
  label(rows, 24, 11, "Page The Sysop (P)");
  label(rows, 24, 50, "(Q) Quit to the BbS");
  return rows;
}

// Compares one screen (any type with ch(row, col) and attr(row, col), 1-based)
// against the expectation; returns a description of every cell that differs.
template <typename Screen>
std::string menu_layout_differences(const Screen& screen, const MenuRows& rows) {
  std::ostringstream out;
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 80; ++c) {
      const ExpectedCell& e = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      const int row = k_menu_first_row + r;
      const int col = c + 1;
      const std::uint8_t ch = screen.ch(row, col);
      const std::uint8_t attr = screen.attr(row, col);
      bool ok = true;
      switch (e.kind) {
        case ExpectedCell::Kind::Blank:
          ok = ch == ' ' && (attr & 0x70) == 0;
          break;
        case ExpectedCell::Kind::Exact:
          ok = ch == e.ch && attr == e.attr;
          break;
        case ExpectedCell::Kind::Tone:
          ok = ch == e.ch && (attr == 7 || attr == 8 || attr == 15);
          break;
        case ExpectedCell::Kind::Any:
          break;
      }
      if (!ok) {
        out << "row " << row << " col " << col << ": got '" << static_cast<char>(ch) << "' ("
            << static_cast<int>(ch) << ") attr " << static_cast<int>(attr) << ", expected '"
            << static_cast<char>(e.ch) << "' attr " << static_cast<int>(e.attr) << " kind "
            << static_cast<int>(e.kind) << "\n";
      }
    }
  }
  return out.str();
}

}  // namespace plebix::test
