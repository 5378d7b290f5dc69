// The local screen: 80 x 25 cells of CP437 character and PC text attribute, with
// a cursor, kept in step with everything the caller receives. It is the sysop's
// view and the tests' oracle. Coordinates are 0-based here; the wire is 1-based.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace plebix::kit {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class LocalScreen {
 public:
  static constexpr int k_rows = 25;
  static constexpr int k_cols = 80;

  // How control bytes that both languages know are read: ^L clears with attribute
  // 3 for AVATAR, in the current attribute for ANSI.
  enum class Emulation { Ansi, Avatar };

  LocalScreen();

  // Interprets ANSI-BBS escape sequences and AVATAR/0+ commands in `bytes`, as a BBS
  // caller's terminal does. Parser state survives between calls, so a sequence may
  // be split anywhere.
  void feed(std::span<const std::uint8_t> bytes);
  void feed(const std::string& bytes);
  void set_emulation(Emulation emulation) { m_emulation = emulation; }
  Emulation emulation() const { return m_emulation; }

  // Writes bytes as plain characters in the current attribute: CR, LF, BS, TAB (to
  // the next multiple of 8) and BEL act as on a terminal, every other byte shows.
  void write_plain(std::span<const std::uint8_t> bytes);

  void set_attribute(std::uint8_t attr) { m_attr = attr; }
  std::uint8_t attribute() const { return m_attr; }

  void clear();                    // all cells blank in the current attribute, cursor home
  void clear_to_end_of_line();     // cursor cell to column 80, current attribute
  void set_cursor(int row, int col);  // clamped to the screen
  // Scrolls the rectangle (inclusive, 0-based) up by `lines`; the gap is blank in the
  // current attribute. lines <= 0 or more than the height clears the rectangle.
  void scroll_up(int left, int top, int right, int bottom, int lines);

  int cursor_row() const { return m_row; }
  int cursor_col() const { return m_col; }
  const Cell& cell(int row, int col) const;
  // The characters of one row (CP437 bytes), trailing blanks kept.
  std::string row_text(int row) const;
  // Rows joined with '\n', trailing blanks removed, as UTF-8 for readable test failures.
  std::string dump_utf8() const;

  // Save format of door_save_screen: cursor column, cursor row, attribute, row
  // count, then 80 x 25 character and attribute pairs (4004 bytes).
  void save(std::span<std::uint8_t, 4004> out) const;
  void restore(std::span<const std::uint8_t, 4004> in);

  // Bumped on every change, so a painter can skip work when nothing changed.
  std::uint64_t generation() const { return m_generation; }
  bool cursor_visible() const { return m_cursor_visible; }
  // Set when a BEL was written; the console rings it and clears the flag.
  bool take_bell() { bool b = m_bell; m_bell = false; return b; }

 private:
  struct Parser;
  void put_glyph(std::uint8_t ch);
  void line_feed();
  void handle_byte(std::uint8_t b);

  std::array<std::array<Cell, k_cols>, k_rows> m_cells{};
  int m_row = 0;
  int m_col = 0;
  std::uint8_t m_attr = 0x07;
  Emulation m_emulation = Emulation::Ansi;
  bool m_wrap = true;
  bool m_cursor_visible = true;
  bool m_bell = false;
  bool m_ice = false;
  int m_saved_row = -1;
  int m_saved_col = -1;
  std::uint64_t m_generation = 0;

  // Parser state (ANSI CSI and AVATAR commands); kept between feed() calls.
  int m_state = 0;
  std::array<int, 16> m_params{};
  int m_param_count = 0;
  bool m_param_started = false;
  bool m_private = false;
  bool m_reverse = false;
  std::array<std::uint8_t, 300> m_avt{};
  std::size_t m_avt_len = 0;
  std::size_t m_avt_need = 0;
  int m_avt_depth = 0;
  bool m_insert = false;
};

}  // namespace plebix::kit
