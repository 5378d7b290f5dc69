#include "door/kit/repaint.h"

#include <algorithm>

#include "door/text/attributes.h"

namespace plebix::kit {

namespace {

constexpr int k_last_row = LocalScreen::k_rows - 1;
constexpr int k_last_col = LocalScreen::k_cols - 1;
// Unchanged cells between two changed ones are drawn again when there are at most
// this many: cheaper than a cursor command.
constexpr int k_max_gap = 3;
// A row that ends in at least this many blanks of one attribute is finished with
// an erase-to-end-of-line command instead.
constexpr int k_min_erase = 4;

bool acts_as_control(Wire wire, std::uint8_t ch) {
  switch (ch) {
    case 0x00:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0C:
    case 0x0D:
    case 0x1B:
      return true;
    case 0x16:
    case 0x19:
      return wire == Wire::Avatar;
    default:
      return false;
  }
}

// The nearest glyph that can be sent as it is.
std::uint8_t look_alike(std::uint8_t ch) {
  switch (ch) {
    case 0x07: return 0xF9;  // bullet -> small bullet
    case 0x08: return 0xDB;  // inverse bullet -> full block
    case 0x09: return 'o';   // circle
    case 0x0A: return 0xDB;  // inverse circle -> full block
    case 0x0C: return '+';   // female sign
    case 0x0D: return 0x0E;  // note -> double note
    case 0x16: return 0xFE;  // bar -> square
    case 0x19: return 'v';   // down arrow
    case 0x1B: return '<';   // left arrow
    default: return ' ';     // NUL shows blank anyway
  }
}

class Painter {
 public:
  Painter(Wire wire, int sent) : m_wire(wire), m_sent(sent) {}

  std::string& out() { return m_out; }
  int sent() const { return m_sent; }
  bool at(int row, int col) const { return m_row == row && m_col == col; }

  void go(int row, int col) {
    if (at(row, col)) return;
    m_out += encode_cursor(m_wire, row + 1, col + 1);
    m_row = row;
    m_col = col;
  }

  void forget_cursor() { m_row = m_col = -1; }

  // `high_byte_next`: the next byte sent will be a character with bit 7 set.
  void attribute(std::uint8_t attr, bool high_byte_next) {
    if (m_wire == Wire::Ansi) {
      text::AttributeChange change = text::encode_ansi(m_sent, attr);
      m_out += change.bytes;
      m_sent = change.current;
      return;
    }
    if (m_sent == attr) return;
    // ^V^A masks bit 7, so blinking takes ^V^B after it.
    m_out += std::string{'\x16', '\x01', static_cast<char>(attr & 0x7F)};
    if (attr & 0x80) {
      m_out += "\x16\x02";
    } else if ((attr & 0x7F) == 0x10 && high_byte_next) {
      // Some AVATAR terminals read DLE followed by a byte with bit 7 set as an
      // escaped attribute. A cursor command in between (to where the cursor is)
      // keeps the DLE an attribute on every terminal.
      m_out += encode_cursor(m_wire, m_row + 1, m_col + 1);
    }
    m_sent = attr;
  }

  void glyph(int row, int col, Cell cell) {
    go(row, col);
    attribute(cell.attr, (cell.ch & 0x80) != 0);
    m_out += static_cast<char>(cell.ch);
    if (col < k_last_col) {
      m_col = col + 1;
    } else {
      forget_cursor();  // ANSI-BBS terminals wrap at once, xterm-like ones later
    }
  }

  void erase_to_end_of_line(int row, int col, std::uint8_t attr) {
    go(row, col);
    attribute(attr, false);
    m_out += m_wire == Wire::Ansi ? "\x1b[K" : "\x16\x07";
  }

  // Row 25, column 80: writing it with wrap on scrolls an ANSI-BBS screen.
  void last_cell(LocalScreen& screen) {
    Cell last = screen.cell(k_last_row, k_last_col);
    if (m_wire == Wire::Ansi) {
      // Wrap is switched off around the cell, unless it is off already.
      bool wrap = screen.wrap_enabled();
      go(k_last_row, k_last_col);
      attribute(last.attr, false);
      if (wrap) m_out += "\x1b[?7l";
      m_out += static_cast<char>(last.ch);
      if (wrap) m_out += "\x1b[?7h";
      forget_cursor();
      return;
    }
    // AVATAR has no wrap switch: write the last character in column 79, then insert
    // column 79's own character in front of it, which pushes the first to column 80.
    Cell before = screen.cell(k_last_row, k_last_col - 1);
    if (acts_as_control(m_wire, before.ch)) {
      before.ch = look_alike(before.ch);
      screen.put_cell(k_last_row, k_last_col - 1, before);
    }
    glyph(k_last_row, k_last_col - 1, last);
    go(k_last_row, k_last_col - 1);
    attribute(before.attr, (before.ch & 0x80) != 0);
    m_out += "\x16\x09";
    m_out += static_cast<char>(before.ch);
    m_col = k_last_col;
    m_insert_used = true;
  }

  // Ends with the cursor at the screen's cursor; this also ends insert mode.
  void finish(const LocalScreen& screen, int final_attr) {
    int want = m_wire == Wire::Avatar ? (final_attr & 0x7F) : final_attr;
    if (m_sent != want) {
      if (m_wire == Wire::Ansi) {
        m_out += text::encode_ansi(m_sent, static_cast<std::uint8_t>(final_attr)).bytes;
      } else {
        m_out += text::encode_avatar(-1, static_cast<std::uint8_t>(final_attr));
      }
      m_sent = want;
    }
    if (m_insert_used || !at(screen.cursor_row(), screen.cursor_col())) {
      m_out += encode_cursor(m_wire, screen.cursor_row() + 1, screen.cursor_col() + 1);
    }
  }

 private:
  Wire m_wire;
  int m_sent;
  int m_row = -1;
  int m_col = -1;
  bool m_insert_used = false;
  std::string m_out;
};

// Draws cells first..last of one row, finishing with an erase where the row ends
// in blanks.
void paint_span(Painter& painter, LocalScreen& screen, int row, int first, int last) {
  int stop = last + 1;
  std::uint8_t tail_attr = screen.cell(row, k_last_col).attr;
  if (last == k_last_col) {
    int blank = LocalScreen::k_cols;
    while (blank > first && screen.cell(row, blank - 1).ch == ' ' && screen.cell(row, blank - 1).attr == tail_attr) {
      --blank;
    }
    if (LocalScreen::k_cols - blank < k_min_erase) blank = stop;
    stop = blank;
  }
  for (int col = first; col < stop; ++col) {
    if (row == k_last_row && col == k_last_col) {
      painter.last_cell(screen);
    } else {
      painter.glyph(row, col, screen.cell(row, col));
    }
  }
  if (stop <= last) painter.erase_to_end_of_line(row, stop, tail_attr);
}

}  // namespace

std::string encode_cursor(Wire wire, int row, int col) {
  row = std::clamp(row, 1, LocalScreen::k_rows);
  col = std::clamp(col, 1, LocalScreen::k_cols);
  switch (wire) {
    case Wire::Ansi:
      return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
    case Wire::Avatar:
      return std::string{'\x16', '\x08', static_cast<char>(row), static_cast<char>(col)};
    case Wire::Plain:
      break;
  }
  return {};
}

std::string repaint(const LocalScreen::Grid& has, LocalScreen& screen, Rect rect, Wire wire, int& sent,
                    int final_attr, bool all) {
  if (wire == Wire::Plain) return {};
  rect.left = std::clamp(rect.left, 0, k_last_col);
  rect.right = std::clamp(rect.right, 0, k_last_col);
  rect.top = std::clamp(rect.top, 0, k_last_row);
  rect.bottom = std::clamp(rect.bottom, 0, k_last_row);
  Painter painter(wire, sent);
  for (int row = rect.top; row <= rect.bottom && rect.left <= rect.right; ++row) {
    for (int col = rect.left; col <= rect.right; ++col) {
      Cell cell = screen.cell(row, col);
      if (acts_as_control(wire, cell.ch)) {
        cell.ch = look_alike(cell.ch);
        screen.put_cell(row, col, cell);
      }
    }
    auto changed = [&](int col) { return all || has[row][col] != screen.cell(row, col); };
    int col = rect.left;
    while (col <= rect.right) {
      if (!changed(col)) {
        ++col;
        continue;
      }
      int last = col;
      for (int next = col + 1; next <= rect.right && next - last <= k_max_gap + 1; ++next) {
        if (changed(next)) last = next;
      }
      paint_span(painter, screen, row, col, last);
      col = last + 1;
    }
  }
  painter.finish(screen, final_attr);
  sent = painter.sent();
  return std::move(painter.out());
}

}  // namespace plebix::kit
