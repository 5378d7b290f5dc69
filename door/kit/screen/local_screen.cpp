#include "door/kit/screen/local_screen.h"

#include <algorithm>

// The state of an ANSI-BBS terminal with AVATAR/0+, as SyncTERM's "cterm" engine
// keeps it where BBS terminals disagree: writing column 80 wraps at once, ESC[2J
// homes the cursor, ^L clears the screen.

namespace plebix::kit {

namespace {

constexpr std::uint8_t k_avatar_default_attr = 0x03;
constexpr int k_last_row = LocalScreen::k_rows - 1;
constexpr int k_last_col = LocalScreen::k_cols - 1;

// ANSI colour number -> PC colour number (red and blue swap places).
constexpr std::array<std::uint8_t, 8> k_ansi_to_pc{0, 4, 2, 6, 1, 5, 3, 7};

int clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

std::uint8_t swap_colours(std::uint8_t attr) {
  return static_cast<std::uint8_t>((attr & 0x88) | ((attr & 0x07) << 4) | ((attr >> 4) & 0x07));
}

}  // namespace

LocalScreen::LocalScreen() = default;

void LocalScreen::write_plain(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) {
    switch (b) {
      case '\r':
      case '\n':
      case 0x08:
      case '\t':
      case 0x07:
        control(b);
        break;
      default:
        put_glyph(b);
        break;
    }
  }
  ++m_generation;
}

// ---- what the parser found ----

void LocalScreen::text(std::span<const std::uint8_t> glyphs) {
  if (m_insert || glyphs.size() == 1) {
    for (std::uint8_t ch : glyphs) put_glyph(ch);
    return;
  }
  // As put_glyph one by one, but up to the end of the row at a time (the cursor is
  // always on the screen, so each round takes at least one glyph).
  while (!glyphs.empty()) {
    const std::size_t n = std::min(glyphs.size(), static_cast<std::size_t>(k_cols - m_col));
    m_cells.put_run(m_row, m_col, glyphs.first(n), m_attr);
    glyphs = glyphs.subspan(n);
    m_col += static_cast<int>(n) - 1;
    if (m_col < k_last_col) {
      ++m_col;
    } else if (m_wrap) {
      m_col = 0;
      line_feed();
    }
  }
}

void LocalScreen::control(std::uint8_t byte) {
  switch (byte) {
    case '\r':
      m_col = 0;
      return;
    case '\n':
      line_feed();
      return;
    case 0x08:
      if (m_col > 0) --m_col;
      return;
    case '\t':
      tab();
      return;
    case 0x07:
      m_bell = true;
      return;
    case 0x0C:
      form_feed();
      return;
    default:
      return;
  }
}

void LocalScreen::escape(std::uint8_t final_byte) {
  switch (final_byte) {
    case '7':  // DECSC
      save_cursor();
      return;
    case '8':  // DECRC
      restore_cursor();
      return;
    case 'c':  // RIS
      reset();
      return;
    case 'M':  // RI
      reverse_line_feed();
      return;
    case 'E':  // NEL
      m_col = 0;
      line_feed();
      return;
    default:
      return;  // any other two-byte escape is ignored
  }
}

void LocalScreen::csi(const CsiSequence& s) {
  const std::uint8_t final_byte = s.final_byte;
  if (s.private_marker != 0) {
    if (final_byte == 'h' || final_byte == 'l') set_mode(s, final_byte == 'h');
    return;
  }
  // Counts of 0 mean 1, as on ANSI.SYS and the VT100.
  int count = std::max(s.param(0, 1), 1);
  switch (final_byte) {
    case 'H':  // CUP
    case 'f':  // HVP
      set_cursor(std::max(s.param(0, 1), 1) - 1, std::max(s.param(1, 1), 1) - 1);
      return;
    case 'A':  // CUU
      m_row = std::max(m_row - count, 0);
      return;
    case 'B':  // CUD
      m_row = std::min(m_row + count, k_last_row);
      return;
    case 'C':  // CUF
      m_col = std::min(m_col + count, k_last_col);
      return;
    case 'D':  // CUB
      m_col = std::max(m_col - count, 0);
      return;
    case 'G':  // CHA
      m_col = clamp(count, 1, k_cols) - 1;
      return;
    case 'd':  // VPA
      m_row = clamp(count, 1, k_rows) - 1;
      return;
    case 's':  // SCOSC
      save_cursor();
      return;
    case 'u':  // SCORC
      restore_cursor();
      return;
    case 'J':  // ED
      erase_in_display(s.param(0, 0));
      return;
    case 'K':  // EL
      erase_in_line(s.param(0, 0));
      return;
    case 'm':  // SGR
      select_graphic_rendition(s);
      return;
    case '@':  // ICH
      m_cells.insert_blanks(m_row, m_col, count, m_attr);
      return;
    case 'P':  // DCH
      m_cells.delete_cells(m_row, m_col, count, m_attr);
      return;
    case 'X':  // ECH
      erase(m_row, m_col, std::min(m_col + count - 1, k_last_col));
      return;
    case 'L':  // IL
      scroll_down(0, m_row, k_last_col, k_last_row, count);
      return;
    case 'M':  // DL
      scroll_up(0, m_row, k_last_col, k_last_row, count);
      return;
    case 'S':  // SU
      scroll_up(0, 0, k_last_col, k_last_row, count);
      return;
    case 'T':  // SD
      scroll_down(0, 0, k_last_col, k_last_row, count);
      return;
    default:
      return;  // not implemented: dropped silently
  }
}

void LocalScreen::erase_in_display(int mode) {
  switch (mode) {
    case 0:
      erase(m_row, m_col, k_last_col);
      for (int r = m_row + 1; r < k_rows; ++r) erase(r, 0, k_last_col);
      return;
    case 1:
      for (int r = 0; r < m_row; ++r) erase(r, 0, k_last_col);
      erase(m_row, 0, m_col);
      return;
    case 2:
      clear();
      return;
    default:
      return;
  }
}

void LocalScreen::erase_in_line(int mode) {
  switch (mode) {
    case 0:
      erase(m_row, m_col, k_last_col);
      return;
    case 1:
      erase(m_row, 0, m_col);
      return;
    case 2:
      erase(m_row, 0, k_last_col);
      return;
    default:
      return;
  }
}

void LocalScreen::set_mode(const CsiSequence& s, bool on) {
  int count = std::max(s.kept(), 1);
  for (int i = 0; i < count; ++i) {
    int mode = s.param(i, -1);
    if (mode == 7 && (s.private_marker == '?' || s.private_marker == '=')) m_wrap = on;
    if (s.private_marker != '?') continue;
    if (mode == 25) m_cursor_visible = on;
    if (mode == 33) m_ice = on;
  }
}

void LocalScreen::select_graphic_rendition(const CsiSequence& s) {
  int count = s.kept();
  if (count == 0) {
    m_attr = 0x07;
    m_reverse = false;
    return;
  }
  for (int i = 0; i < count; ++i) {
    int p = s.param(i, 0);
    if (p >= 30 && p <= 37) {
      m_attr = static_cast<std::uint8_t>((m_attr & ~0x07) | k_ansi_to_pc[p - 30]);
    } else if (p >= 40 && p <= 47) {
      m_attr = static_cast<std::uint8_t>((m_attr & ~0x70) | (k_ansi_to_pc[p - 40] << 4));
    } else if (p >= 90 && p <= 97) {
      m_attr = static_cast<std::uint8_t>((m_attr & ~0x07) | k_ansi_to_pc[p - 90] | 0x08);
    } else if (p >= 100 && p <= 107) {
      if (m_ice) m_attr = static_cast<std::uint8_t>((m_attr & ~0x70) | (k_ansi_to_pc[p - 100] << 4) | 0x80);
    } else if (p == 38 || p == 48) {
      // Extended colours: 38;5;n or 38;2;r;g;b. Their arguments are skipped so that
      // they are not read as codes; the colour itself is not shown. With ':' the
      // arguments were sub-parameters and are gone already.
      if (s.has_sub[i]) continue;
      int kind = s.param(i + 1, -1);
      if (kind == 5) i += 2;
      if (kind == 2) i += 4;
    } else {
      switch (p) {
        case 0:
          m_attr = 0x07;
          m_reverse = false;
          break;
        case 1:
          m_attr |= 0x08;
          break;
        case 2:
        case 22:
          m_attr &= static_cast<std::uint8_t>(~0x08);
          break;
        case 5:
        case 6:
          m_attr |= 0x80;
          break;
        case 25:
          m_attr &= 0x7F;
          break;
        case 7:
          if (!m_reverse) m_attr = swap_colours(m_attr);
          m_reverse = true;
          break;
        case 27:
          if (m_reverse) m_attr = swap_colours(m_attr);
          m_reverse = false;
          break;
        case 8:
          m_attr = static_cast<std::uint8_t>((m_attr & 0xF0) | ((m_attr >> 4) & 0x07));
          break;
        case 39:
          m_attr = static_cast<std::uint8_t>((m_attr & ~0x07) | 0x07);
          break;
        case 49:
          m_attr &= static_cast<std::uint8_t>(~0x70);
          break;
        default:
          break;  // underline, italics and the rest: no PC attribute
      }
    }
  }
}

void LocalScreen::avatar(const AvatarCommand& command) {
  const auto& a = command.args;
  // Every AVATAR command but insert ends insert mode.
  if (command.code != 0x09) m_insert = false;
  switch (command.code) {
    case 0x01:  // ^V^A: attribute
      m_attr = a[0] & 0x7F;
      return;
    case 0x02:  // ^V^B: blink on
      m_attr |= 0x80;
      return;
    case 0x03:  // ^V^C: up
      if (m_row > 0) --m_row;
      return;
    case 0x04:  // ^V^D: down
      if (m_row < k_last_row) ++m_row;
      return;
    case 0x05:  // ^V^E: left
      if (m_col > 0) --m_col;
      return;
    case 0x06:  // ^V^F: right
      if (m_col < k_last_col) ++m_col;
      return;
    case 0x07:  // ^V^G: clear to end of line
      erase(m_row, m_col, k_last_col);
      return;
    case 0x08:  // ^V^H: cursor to row, column
      set_cursor(std::max<int>(a[0], 1) - 1, std::max<int>(a[1], 1) - 1);
      return;
    case 0x09:  // ^V^I: insert mode on
      m_insert = true;
      return;
    case 0x0A:    // ^V^J: scroll a rectangle up
    case 0x0B: {  // ^V^K: scroll a rectangle down
      // Coordinates of 0 count as 1; the rectangle is clamped to the screen.
      int top = std::max<int>(a[1], 1) - 1;
      int left = std::max<int>(a[2], 1) - 1;
      int bottom = std::max<int>(a[3], 1) - 1;
      int right = std::max<int>(a[4], 1) - 1;
      if (command.code == 0x0A) {
        scroll_up(left, top, right, bottom, a[0]);
      } else {
        scroll_down(left, top, right, bottom, a[0]);
      }
      return;
    }
    case 0x0C:    // ^V^L: clear an area from the cursor
    case 0x0D: {  // ^V^M: fill an area from the cursor with a character
      bool init = command.code == 0x0D;
      m_attr = init ? a[0] : static_cast<std::uint8_t>(a[0] & 0x7F);
      std::uint8_t ch = init ? a[1] : ' ';
      int rows = init ? a[2] : a[1];
      int cols = init ? a[3] : a[2];
      m_cells.fill(m_row, m_col, rows, cols, {ch, m_attr});
      return;
    }
    case 0x0E:  // ^V^N: delete the character at the cursor
      m_cells.delete_cells(m_row, m_col, 1, m_attr);
      return;
    default:
      return;
  }
}

// ---- the state ----

void LocalScreen::put_glyph(std::uint8_t ch) {
  if (m_insert) m_cells.insert_blanks(m_row, m_col, 1, m_attr);
  m_cells.put(m_row, m_col, {ch, m_attr});
  if (m_col < k_last_col) {
    ++m_col;
  } else if (m_wrap) {
    m_col = 0;
    line_feed();
  }
}

void LocalScreen::line_feed() {
  if (m_row < k_last_row) {
    ++m_row;
  } else {
    scroll_up(0, 0, k_last_col, k_last_row, 1);
  }
}

void LocalScreen::save_cursor() {
  m_saved_row = m_row;
  m_saved_col = m_col;
}

void LocalScreen::restore_cursor() {
  if (m_saved_row < 0) return;
  m_row = m_saved_row;
  m_col = m_saved_col;
}

void LocalScreen::reverse_line_feed() {
  if (m_row > 0) {
    --m_row;
  } else {
    scroll_down(0, 0, k_last_col, k_last_row, 1);
  }
}

void LocalScreen::tab() {
  // Tab stops every 8 columns up to column 73; past the last one, the next line.
  int next = (m_col / 8 + 1) * 8;
  if (next <= 72) {
    m_col = next;
  } else {
    m_col = 0;
    line_feed();
  }
}

void LocalScreen::form_feed() {
  if (m_emulation == Emulation::Avatar) {
    m_attr = k_avatar_default_attr;
    m_insert = false;
  }
  clear();
}

void LocalScreen::erase(int row, int from_col, int to_col) {
  m_cells.erase(row, from_col, to_col, m_attr);
}

void LocalScreen::reset() {
  m_attr = 0x07;
  m_cells.fill(Cell{});
  m_row = 0;
  m_col = 0;
  m_wrap = true;
  m_cursor_visible = true;
  m_ice = false;
  m_reverse = false;
  m_insert = false;
  m_saved_row = -1;
  m_saved_col = -1;
}

void LocalScreen::clear() {
  m_cells.fill(Cell{' ', m_attr});
  m_row = 0;
  m_col = 0;
  ++m_generation;
}

void LocalScreen::clear_to_end_of_line() {
  erase(m_row, m_col, k_last_col);
  ++m_generation;
}

void LocalScreen::set_cursor(int row, int col) {
  m_row = clamp(row, 0, k_last_row);
  m_col = clamp(col, 0, k_last_col);
  ++m_generation;
}

void LocalScreen::scroll_up(int left, int top, int right, int bottom, int lines) {
  m_cells.scroll_up(left, top, right, bottom, lines, m_attr);
  ++m_generation;
}

void LocalScreen::scroll_down(int left, int top, int right, int bottom, int lines) {
  m_cells.scroll_down(left, top, right, bottom, lines, m_attr);
  ++m_generation;
}

void LocalScreen::put_cell(int row, int col, Cell cell) {
  if (row < 0 || row > k_last_row || col < 0 || col > k_last_col) return;
  m_cells.put(row, col, cell);
  ++m_generation;
}

void LocalScreen::save(std::span<std::uint8_t, k_save_size> out) const {
  out[0] = static_cast<std::uint8_t>(m_col + 1);
  out[1] = static_cast<std::uint8_t>(m_row + 1);
  out[2] = m_attr;
  out[3] = k_rows;
  std::size_t at = 4;
  for (const Row& row : m_cells.grid()) {
    for (const Cell& c : row) {
      out[at++] = c.ch;
      out[at++] = c.attr;
    }
  }
}

void LocalScreen::restore(std::span<const std::uint8_t, k_save_size> in) {
  m_col = clamp(in[0], 1, k_cols) - 1;
  m_row = clamp(in[1], 1, k_rows) - 1;
  m_attr = in[2];
  int rows = (in[3] >= 1 && in[3] <= k_rows) ? in[3] : k_rows;
  std::size_t at = 4;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < k_cols; ++c, at += 2) m_cells.put(r, c, {in[at], in[at + 1]});
  }
  ++m_generation;
}

}  // namespace plebix::kit
