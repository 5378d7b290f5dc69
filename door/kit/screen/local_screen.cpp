#include "door/kit/screen/local_screen.h"

#include <algorithm>

#include "door/text/cp437.h"

// The interpreter is a byte-at-a-time state machine, so a sequence may be split
// between writes anywhere. It follows ECMA-48's grammar for escape sequences and
// SyncTERM's "cterm" engine where BBS terminals disagree: writing column 80 wraps
// at once, ESC[2J homes the cursor, bytes 0x01-0x1F that are not controls and
// 0x80-0xFF are CP437 glyphs. AVATAR (FSC-0025 level 0 and FSC-0037 AVT/0+) is read
// on the same stream, as AVATAR terminals keep an ANSI fallback.

namespace plebix::kit {

namespace {

constexpr std::uint8_t k_esc = 0x1B;
constexpr std::uint8_t k_dle = 0x10;
constexpr std::uint8_t k_avatar_prefix = 0x16;  // ^V
constexpr std::uint8_t k_avatar_repeat = 0x19;  // ^Y
constexpr std::uint8_t k_avatar_default_attr = 0x03;
constexpr int k_last_row = LocalScreen::k_rows - 1;
constexpr int k_last_col = LocalScreen::k_cols - 1;
// Large enough for any screen coordinate or count; keeps the arithmetic safe.
constexpr int k_param_max = 9999;
// Repeat commands may contain repeat commands. Nesting is followed this deep, and an
// outermost command may expand to at most this many bytes, so that a hostile
// stream cannot make the interpreter run away.
constexpr int k_max_repeat_depth = 3;
constexpr long k_repeat_budget = 1L << 16;

// ANSI colour number -> PC colour number (red and blue swap places).
constexpr std::array<std::uint8_t, 8> k_ansi_to_pc{0, 4, 2, 6, 1, 5, 3, 7};

int clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

std::uint8_t swap_colours(std::uint8_t attr) {
  return static_cast<std::uint8_t>((attr & 0x88) | ((attr & 0x07) << 4) | ((attr >> 4) & 0x07));
}

}  // namespace

LocalScreen::LocalScreen() = default;

void LocalScreen::feed(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) handle_byte(b);
  ++m_generation;
}

void LocalScreen::feed(const std::string& bytes) {
  feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void LocalScreen::write_plain(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) control_or_glyph(b, true);
  ++m_generation;
}

void LocalScreen::handle_byte(std::uint8_t b) {
  switch (m_state) {
    case State::Ground:
      control_or_glyph(b, false);
      return;
    case State::Escape:
      escape_byte(b);
      return;
    case State::EscapeIntermediate:
      if (b >= 0x20 && b <= 0x2F) return;
      m_state = State::Ground;
      if (b < 0x30 || b > 0x7E) handle_byte(b);  // outside the grammar: abandoned
      return;
    case State::Csi:
      csi_byte(b);
      return;
    case State::String:
      if (b == k_esc) m_state = State::StringEscape;
      return;
    case State::StringEscape:
      if (b == '\\') {
        m_state = State::Ground;
      } else if (b != k_esc) {
        m_state = State::String;
      }
      return;
    case State::AvatarCommand:
      avatar_command(b);
      return;
    case State::AvatarArguments:
      m_avt[m_avt_len++] = b;
      if (m_avt[0] == k_avatar_repeat && m_avt_len == 2) m_avt_need = 3 + b;  // k bytes, then n
      if (m_avt_len >= m_avt_need) {
        m_state = State::Ground;
        avatar_execute();
      }
      return;
    case State::AvatarAttribute:
      m_state = State::Ground;
      if (b == k_dle) {
        m_state = State::AvatarAttributeDle;
      } else {
        m_attr = b & 0x7F;
      }
      return;
    case State::AvatarAttributeDle:
      // A sender may hide an attribute that would be DLE, XON or XOFF behind DLE
      // with bit 7 set. Without bit 7 the DLE was the attribute itself.
      m_state = State::Ground;
      if (b & 0x80) {
        m_attr = b & 0x7F;
      } else {
        m_attr = k_dle;
        handle_byte(b);
      }
      return;
    case State::RepeatChar:
      m_repeat_char = b;
      m_state = State::RepeatCount;
      return;
    case State::RepeatCount: {
      m_state = State::Ground;
      std::uint8_t ch = m_repeat_char;
      repeat(std::span(&ch, 1), b);
      return;
    }
  }
}

void LocalScreen::control_or_glyph(std::uint8_t b, bool plain) {
  switch (b) {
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
    default:
      break;
  }
  if (!plain) {
    if (b == 0x00) return;
    if (b == k_esc) {
      m_state = State::Escape;
      return;
    }
    if (b == 0x0C) {
      form_feed();
      return;
    }
    if (m_emulation == Emulation::Avatar) {
      if (b == k_avatar_prefix) {
        m_state = State::AvatarCommand;
        return;
      }
      if (b == k_avatar_repeat) {
        m_state = State::RepeatChar;
        return;
      }
    }
  }
  put_glyph(b);
}

void LocalScreen::escape_byte(std::uint8_t b) {
  m_state = State::Ground;
  switch (b) {
    case '[':
      m_state = State::Csi;
      m_params.fill(-1);
      m_has_sub.fill(false);
      m_param_count = 0;
      m_in_sub = false;
      m_csi_bad = false;
      m_csi_intermediate = false;
      m_private = 0;
      return;
    case 'P':
    case ']':
    case 'X':
    case '^':
    case '_':
      m_state = State::String;
      return;
    case '7':
      save_cursor();
      return;
    case '8':
      restore_cursor();
      return;
    case 'c':
      reset();
      return;
    case 'M':
      reverse_line_feed();
      return;
    case 'E':
      m_col = 0;
      line_feed();
      return;
    default:
      break;
  }
  if (b >= 0x20 && b <= 0x2F) {
    m_state = State::EscapeIntermediate;
  } else if (b < 0x30 || b > 0x7E) {
    handle_byte(b);  // a lone ESC is dropped and the byte taken as it is
  }
  // any other two-byte escape is ignored
}

void LocalScreen::csi_byte(std::uint8_t b) {
  if (b >= '0' && b <= '9') {
    if (m_csi_intermediate) {
      m_csi_bad = true;
      return;
    }
    if (m_param_count == 0) m_param_count = 1;
    int index = m_param_count - 1;
    if (m_in_sub || index >= k_max_params) return;
    int value = std::max(m_params[index], 0);
    m_params[index] = std::min(value * 10 + (b - '0'), k_param_max);
    return;
  }
  if (b == ';' || b == ':') {
    if (m_csi_intermediate) {
      m_csi_bad = true;
      return;
    }
    if (m_param_count == 0) m_param_count = 1;
    if (b == ';') {
      m_param_count = std::min(m_param_count + 1, k_param_max);
      m_in_sub = false;
    } else {
      if (m_param_count - 1 < k_max_params) m_has_sub[m_param_count - 1] = true;
      m_in_sub = true;
    }
    return;
  }
  if (b >= '<' && b <= '?') {
    if (m_param_count == 0 && m_private == 0 && !m_csi_intermediate) {
      m_private = b;
    } else {
      m_csi_bad = true;
    }
    return;
  }
  if (b >= 0x20 && b <= 0x2F) {
    m_csi_intermediate = true;
    return;
  }
  m_state = State::Ground;
  if (b >= 0x40 && b <= 0x7E) {
    if (!m_csi_bad && !m_csi_intermediate) csi_dispatch(b);
    return;
  }
  handle_byte(b);  // outside the grammar: the sequence is abandoned, the byte acts
}

int LocalScreen::param(int index, int fallback) const {
  if (index < 0 || index >= std::min(m_param_count, k_max_params)) return fallback;
  return m_params[index] < 0 ? fallback : m_params[index];
}

void LocalScreen::csi_dispatch(std::uint8_t final_byte) {
  if (m_private != 0) {
    if (final_byte == 'h' || final_byte == 'l') set_mode(final_byte == 'h');
    return;
  }
  // Counts of 0 mean 1, as on ANSI.SYS and the VT100.
  int count = std::max(param(0, 1), 1);
  switch (final_byte) {
    case 'H':
    case 'f':
      set_cursor(std::max(param(0, 1), 1) - 1, std::max(param(1, 1), 1) - 1);
      return;
    case 'A':
      m_row = std::max(m_row - count, 0);
      return;
    case 'B':
      m_row = std::min(m_row + count, k_last_row);
      return;
    case 'C':
      m_col = std::min(m_col + count, k_last_col);
      return;
    case 'D':
      m_col = std::max(m_col - count, 0);
      return;
    case 'G':
      m_col = clamp(count, 1, k_cols) - 1;
      return;
    case 'd':
      m_row = clamp(count, 1, k_rows) - 1;
      return;
    case 's':
      save_cursor();
      return;
    case 'u':
      restore_cursor();
      return;
    case 'J':
      switch (param(0, 0)) {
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
    case 'K':
      switch (param(0, 0)) {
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
    case 'm':
      select_graphic_rendition();
      return;
    case '@': {
      auto& row = m_cells[m_row];
      int n = std::min(count, k_cols - m_col);
      std::copy_backward(row.begin() + m_col, row.end() - n, row.end());
      erase(m_row, m_col, m_col + n - 1);
      return;
    }
    case 'P': {
      auto& row = m_cells[m_row];
      int n = std::min(count, k_cols - m_col);
      std::copy(row.begin() + m_col + n, row.end(), row.begin() + m_col);
      erase(m_row, k_cols - n, k_last_col);
      return;
    }
    case 'X':
      erase(m_row, m_col, std::min(m_col + count - 1, k_last_col));
      return;
    case 'L':
      scroll_down(0, m_row, k_last_col, k_last_row, count);
      return;
    case 'M':
      scroll_up(0, m_row, k_last_col, k_last_row, count);
      return;
    case 'S':
      scroll_up(0, 0, k_last_col, k_last_row, count);
      return;
    case 'T':
      scroll_down(0, 0, k_last_col, k_last_row, count);
      return;
    default:
      return;  // not implemented: dropped silently
  }
}

void LocalScreen::set_mode(bool on) {
  int count = std::max(std::min(m_param_count, k_max_params), 1);
  for (int i = 0; i < count; ++i) {
    int mode = param(i, -1);
    if (mode == 7 && (m_private == '?' || m_private == '=')) m_wrap = on;
    if (m_private != '?') continue;
    if (mode == 25) m_cursor_visible = on;
    if (mode == 33) m_ice = on;
  }
}

void LocalScreen::select_graphic_rendition() {
  int count = std::min(m_param_count, k_max_params);
  if (count == 0) {
    m_attr = 0x07;
    m_reverse = false;
    return;
  }
  for (int i = 0; i < count; ++i) {
    int p = param(i, 0);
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
      if (m_has_sub[i]) continue;
      int kind = param(i + 1, -1);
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

void LocalScreen::avatar_command(std::uint8_t command) {
  m_state = State::Ground;
  m_avt[0] = command;
  m_avt_len = 1;
  m_avt_need = 1;
  // Every AVATAR command but insert and the repeats ends insert mode; an unknown
  // command is dropped together with its ^V.
  if (command != 0x09 && command != k_avatar_repeat && command >= 0x01 && command <= 0x0E) {
    m_insert = false;
  }
  switch (command) {
    case 0x01:
      m_state = State::AvatarAttribute;
      return;
    case 0x02:
      m_attr |= 0x80;
      return;
    case 0x03:
      if (m_row > 0) --m_row;
      return;
    case 0x04:
      if (m_row < k_last_row) ++m_row;
      return;
    case 0x05:
      if (m_col > 0) --m_col;
      return;
    case 0x06:
      if (m_col < k_last_col) ++m_col;
      return;
    case 0x07:
      erase(m_row, m_col, k_last_col);
      return;
    case 0x09:
      m_insert = true;
      return;
    case 0x0E: {
      auto& row = m_cells[m_row];
      std::copy(row.begin() + m_col + 1, row.end(), row.begin() + m_col);
      erase(m_row, k_last_col, k_last_col);
      return;
    }
    case 0x08:
      m_avt_need = 3;
      break;
    case 0x0A:
    case 0x0B:
      m_avt_need = 6;
      break;
    case 0x0C:
      m_avt_need = 4;
      break;
    case 0x0D:
      m_avt_need = 5;
      break;
    case k_avatar_repeat:
      m_avt_need = 2;  // grows once the pattern length is known
      break;
    default:
      return;
  }
  m_state = State::AvatarArguments;
}

void LocalScreen::avatar_execute() {
  const auto& a = m_avt;
  switch (a[0]) {
    case 0x08:
      set_cursor(std::max<int>(a[1], 1) - 1, std::max<int>(a[2], 1) - 1);
      return;
    case 0x0A:
    case 0x0B: {
      // Coordinates of 0 count as 1; the rectangle is clamped to the screen.
      int top = std::max<int>(a[2], 1) - 1;
      int left = std::max<int>(a[3], 1) - 1;
      int bottom = std::max<int>(a[4], 1) - 1;
      int right = std::max<int>(a[5], 1) - 1;
      if (a[0] == 0x0A) {
        scroll_up(left, top, right, bottom, a[1]);
      } else {
        scroll_down(left, top, right, bottom, a[1]);
      }
      return;
    }
    case 0x0C:
    case 0x0D: {
      bool init = a[0] == 0x0D;
      m_attr = init ? a[1] : static_cast<std::uint8_t>(a[1] & 0x7F);
      std::uint8_t ch = init ? a[2] : ' ';
      int rows = init ? a[3] : a[2];
      int cols = init ? a[4] : a[3];
      for (int r = m_row; r < std::min(m_row + rows, k_rows); ++r) {
        for (int c = m_col; c < std::min(m_col + cols, k_cols); ++c) m_cells[r][c] = {ch, m_attr};
      }
      return;
    }
    case k_avatar_repeat: {
      std::size_t length = a[1];
      repeat(std::span(a.data() + 2, length), a[2 + length]);
      return;
    }
    default:
      return;
  }
}

void LocalScreen::repeat(std::span<const std::uint8_t> pattern, int times) {
  if (times <= 0 || pattern.empty() || m_avt_depth >= k_max_repeat_depth) return;
  if (m_avt_depth == 0) m_avt_budget = k_repeat_budget;
  // The pattern's bytes may be replaced while they are re-read (a nested command
  // reuses the argument buffer), so they are copied first.
  std::array<std::uint8_t, 256> copy{};
  std::size_t length = std::min(pattern.size(), copy.size());
  std::copy_n(pattern.begin(), length, copy.begin());
  ++m_avt_depth;
  for (int t = 0; t < times && m_avt_budget > 0; ++t) {
    for (std::size_t i = 0; i < length && m_avt_budget > 0; ++i) {
      --m_avt_budget;
      handle_byte(copy[i]);
    }
  }
  --m_avt_depth;
}

void LocalScreen::put_glyph(std::uint8_t ch) {
  auto& row = m_cells[m_row];
  if (m_insert) std::copy_backward(row.begin() + m_col, row.end() - 1, row.end());
  row[m_col] = {ch, m_attr};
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
  if (row < 0 || row > k_last_row) return;
  for (int c = std::max(from_col, 0); c <= std::min(to_col, k_last_col); ++c) m_cells[row][c] = {' ', m_attr};
}

void LocalScreen::reset() {
  m_attr = 0x07;
  for (auto& row : m_cells) row.fill(Cell{});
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
  for (auto& row : m_cells) row.fill(Cell{' ', m_attr});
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
  left = clamp(left, 0, k_last_col);
  right = clamp(right, 0, k_last_col);
  top = clamp(top, 0, k_last_row);
  bottom = clamp(bottom, 0, k_last_row);
  if (left > right || top > bottom) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  for (int r = top; r + lines <= bottom; ++r) {
    std::copy(m_cells[r + lines].begin() + left, m_cells[r + lines].begin() + right + 1,
              m_cells[r].begin() + left);
  }
  for (int r = bottom - lines + 1; r <= bottom; ++r) erase(r, left, right);
  ++m_generation;
}

void LocalScreen::scroll_down(int left, int top, int right, int bottom, int lines) {
  left = clamp(left, 0, k_last_col);
  right = clamp(right, 0, k_last_col);
  top = clamp(top, 0, k_last_row);
  bottom = clamp(bottom, 0, k_last_row);
  if (left > right || top > bottom) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  for (int r = bottom; r - lines >= top; --r) {
    std::copy(m_cells[r - lines].begin() + left, m_cells[r - lines].begin() + right + 1,
              m_cells[r].begin() + left);
  }
  for (int r = top; r < top + lines; ++r) erase(r, left, right);
  ++m_generation;
}

const Cell& LocalScreen::cell(int row, int col) const {
  return m_cells[clamp(row, 0, k_last_row)][clamp(col, 0, k_last_col)];
}

void LocalScreen::put_cell(int row, int col, Cell cell) {
  if (row < 0 || row > k_last_row || col < 0 || col > k_last_col) return;
  m_cells[row][col] = cell;
  ++m_generation;
}

std::string LocalScreen::row_text(int row) const {
  std::string text;
  for (const Cell& c : m_cells[clamp(row, 0, k_last_row)]) text += static_cast<char>(c.ch);
  return text;
}

std::string LocalScreen::dump_utf8() const {
  std::string out;
  for (int r = 0; r < k_rows; ++r) {
    const Row& row = m_cells[r];
    int end = k_cols;
    while (end > 0 && (row[end - 1].ch == ' ' || row[end - 1].ch == 0x00)) --end;
    for (int c = 0; c < end; ++c) out += text::cp437_to_utf8(row[c].ch);
    if (r < k_last_row) out += '\n';
  }
  return out;
}

void LocalScreen::save(std::span<std::uint8_t, k_save_size> out) const {
  out[0] = static_cast<std::uint8_t>(m_col + 1);
  out[1] = static_cast<std::uint8_t>(m_row + 1);
  out[2] = m_attr;
  out[3] = k_rows;
  std::size_t at = 4;
  for (const Row& row : m_cells) {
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
    for (Cell& c : m_cells[r]) {
      c.ch = in[at++];
      c.attr = in[at++];
    }
  }
  ++m_generation;
}

}  // namespace plebix::kit
