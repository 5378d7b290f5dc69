// The local screen: 80 x 25 cells of CP437 character and PC text attribute, with
// a cursor, kept in step with everything the caller receives. It is the sysop's
// view and the tests' oracle. Coordinates are 0-based here; the wire is 1-based.
//
// It follows an ANSI-BBS terminal (SyncTERM's behaviour where BBS terminals differ)
// plus AVATAR/0+ commands; docs/control-codes.md lists every code. The bytes go
// through a ScreenParser (screen_parser.h), and this class is the state that
// applies what the parser finds to the cells (cells.h): cursor, attribute, modes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "door/kit/screen/cells.h"
#include "door/kit/screen/screen_parser.h"

namespace plebix::kit {

class LocalScreen final : private ScreenActions {
 public:
  static constexpr int k_rows = ScreenCells::k_rows;
  static constexpr int k_cols = ScreenCells::k_cols;
  static constexpr std::size_t k_save_size = 4004;
  using Row = ScreenCells::Row;
  using Grid = ScreenCells::Grid;

  // How control bytes that both languages know are read: ^L clears with attribute
  // 3 for AVATAR, in the current attribute for ANSI. ^V and ^Y are AVATAR commands
  // only in AVATAR; in ANSI they show as glyphs.
  enum class Emulation { Ansi, Avatar };

  LocalScreen();

  // Interprets ANSI-BBS escape sequences and AVATAR/0+ commands in `bytes`, as a BBS
  // caller's terminal does. Parser state survives between calls, so a sequence may
  // be split anywhere.
  void feed(std::span<const std::uint8_t> bytes) {
    m_parser.feed(bytes, *this);
    ++m_generation;
  }
  void feed(const std::string& bytes) {
    feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  void set_emulation(Emulation emulation) {
    m_emulation = emulation;
    m_parser.set_avatar(emulation == Emulation::Avatar);
  }
  Emulation emulation() const { return m_emulation; }

  // Writes bytes as plain characters in the current attribute: CR, LF, BS, TAB (to
  // the next multiple of 8) and BEL act as on a terminal, every other byte shows.
  void write_plain(std::span<const std::uint8_t> bytes);

  void set_attribute(std::uint8_t attr) {
    m_attr = attr;
    ++m_generation;
  }
  std::uint8_t attribute() const { return m_attr; }

  void clear();                    // all cells blank in the current attribute, cursor home
  void clear_to_end_of_line();     // cursor cell to column 80, current attribute
  void set_cursor(int row, int col);  // clamped to the screen
  // Scrolls the rectangle (inclusive, 0-based, clamped to the screen) up or down by
  // `lines`; the gap is blank in the current attribute, and cells keep their own
  // attributes as they move. lines <= 0 or more than the height clears the
  // rectangle. A rectangle with left > right or top > bottom changes nothing.
  void scroll_up(int left, int top, int right, int bottom, int lines);
  void scroll_down(int left, int top, int right, int bottom, int lines);

  int cursor_row() const { return m_row; }
  int cursor_col() const { return m_col; }
  const Cell& cell(int row, int col) const { return m_cells.at(row, col); }
  // Sets one cell; positions off the screen are ignored. The cursor does not move.
  void put_cell(int row, int col, Cell cell);
  const Grid& cells() const { return m_cells.grid(); }
  // The characters of one row (CP437 bytes), trailing blanks kept.
  std::string row_text(int row) const { return m_cells.row_text(row); }
  // Rows joined with '\n', trailing blanks removed, as UTF-8 for readable test failures.
  std::string dump_utf8() const { return m_cells.dump_utf8(); }

  // Save format of door_save_screen: cursor column (1-80), cursor row (1-25),
  // attribute, row count (25), then 80 x 25 character and attribute pairs, row by
  // row (4004 bytes). restore() clamps the cursor and takes a row count of 0 or
  // above 25 as 25; it leaves the parser's and the modes' state alone.
  void save(std::span<std::uint8_t, k_save_size> out) const;
  void restore(std::span<const std::uint8_t, k_save_size> in);

  // Bumped on every change, so a painter can skip work when nothing changed.
  std::uint64_t generation() const { return m_generation; }
  bool cursor_visible() const { return m_cursor_visible; }
  bool wrap_enabled() const { return m_wrap; }
  bool insert_mode() const { return m_insert; }
  // AVATAR insert mode; every AVATAR command but ^V^I and the repeats ends it, so
  // the kit ends it here when it sends one.
  void set_insert_mode(bool on) { m_insert = on; }
  // SyncTERM's bright-background mode (CSI ?33h): bit 7 shows as a bright background.
  bool ice_colours() const { return m_ice; }
  // Set when a BEL was written; the console rings it and clears the flag.
  bool take_bell() { bool b = m_bell; m_bell = false; return b; }

 private:
  friend class ScreenParser;  // hands glyph runs to text() directly

  // What the parser found (ScreenActions).
  void text(std::span<const std::uint8_t> glyphs) override;
  void control(std::uint8_t byte) override;
  void escape(std::uint8_t final_byte) override;
  void csi(const CsiSequence& sequence) override;
  void avatar(const AvatarCommand& command) override;

  void erase_in_display(int mode);
  void erase_in_line(int mode);
  void select_graphic_rendition(const CsiSequence& sequence);
  void set_mode(const CsiSequence& sequence, bool on);

  void put_glyph(std::uint8_t ch);
  void line_feed();
  void reverse_line_feed();
  // Cursor position only (ESC 7 / CSI s); restoring before any save does nothing.
  void save_cursor();
  void restore_cursor();
  void tab();
  void erase(int row, int from_col, int to_col);  // inclusive, current attribute
  void form_feed();
  void reset();

  ScreenCells m_cells;
  ScreenParser m_parser;
  int m_row = 0;
  int m_col = 0;
  std::uint8_t m_attr = 0x07;
  Emulation m_emulation = Emulation::Ansi;
  bool m_wrap = true;
  bool m_cursor_visible = true;
  bool m_bell = false;
  bool m_ice = false;
  bool m_reverse = false;
  bool m_insert = false;
  int m_saved_row = -1;
  int m_saved_col = -1;
  std::uint64_t m_generation = 0;
};

}  // namespace plebix::kit
