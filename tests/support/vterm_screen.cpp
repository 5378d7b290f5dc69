/*
 * Runs a stream of terminal bytes through libvterm and reads the resulting cells back in PC terms.
 * feed() cuts the stream at the few sequences it handles itself and hands the runs between them to
 * write(), which turns CP437 into UTF-8 when the input calls for it. The constructor fills one
 * table for that direction and its reverse, which cell() uses on the way back. libvterm's answers
 * collect through a callback until take_replies() fetches them.
 */
#include "tests/support/vterm_screen.h"

#include <iconv.h>

#include <cstdlib>
#include <iostream>

namespace plebix::test {

namespace {

// Three bytes are the longest form here, enough for the CP437 characters, which all lie below
// U+10000. U+00F6 becomes C3 B6.
void append_utf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

}  // namespace

VtermScreen::VtermScreen(int rows, Input input) : m_rows(rows), m_input(input) {
  // The CP437 table comes from glibc's iconv rather than from the kit, so that the
  // two sides do not share a mistake.
  iconv_t cd = iconv_open("UTF-32LE", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::cerr << "iconv has no CP437\n";
    std::abort();
  }
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char* ip = &in;
    unsigned char o[4] = {};
    char* op = reinterpret_cast<char*>(o);
    std::size_t il = 1;
    std::size_t ol = 4;
    iconv(cd, &ip, &il, &op, &ol);
    // iconv wrote the code point low byte first: for 0xDB it gives 88 25 00 00, put together as
    // U+2588.
    m_unicode[b] = o[0] | (o[1] << 8) | (o[2] << 16) | (static_cast<char32_t>(o[3]) << 24);
    m_back.emplace(m_unicode[b], static_cast<std::uint8_t>(b));
  }
  iconv_close(cd);
  m_vt = vterm_new(rows, 80);
  // UTF-8 mode is on for both kinds of input, because write() has already encoded CP437 by the
  // time libvterm sees it.
  vterm_set_utf8(m_vt, 1);
  vterm_output_set_callback(
      m_vt, [](const char* bytes, std::size_t length, void* self) {
        static_cast<VtermScreen*>(self)->m_replies.append(bytes, length);
      },
      this);
  m_screen = vterm_obtain_screen(m_vt);
  // libvterm keeps the pointer to this table, not a copy, so it must outlive the constructor.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &VtermScreen::on_settermprop;
    return c;
  }();
  vterm_screen_set_callbacks(m_screen, &callbacks, this);
  vterm_screen_reset(m_screen, 1);
}

VtermScreen::~VtermScreen() { vterm_free(m_vt); }

void VtermScreen::feed(std::string_view bytes) {
  std::string d = m_carry + std::string(bytes);
  m_carry.clear();
  // Only starts that could still become ESC[2J, ESC[s or ESC[u are held back; libvterm itself
  // remembers any other sequence cut between writes.
  for (std::string_view tail : {"\x1b[2", "\x1b[", "\x1b"}) {  // a sequence cut short
    if (d.ends_with(tail)) {
      m_carry = tail;
      d.resize(d.size() - tail.size());
      break;
    }
  }
  std::size_t from = 0;
  for (std::size_t at = d.find("\x1b["); at != std::string::npos; at = d.find("\x1b[", at + 1)) {
    std::string_view rest = std::string_view(d).substr(at);
    std::size_t length = rest.starts_with("\x1b[2J")                               ? 4
                         : (rest.starts_with("\x1b[s") || rest.starts_with("\x1b[u")) ? 3
                                                                                    : 0;
    // Other sequences stay in the pending run, as `from` does not move, and reach libvterm with
    // the next write.
    if (length == 0) continue;
    // The text before the sequence must go in first, or cursor() below would save an outdated
    // position.
    write(std::string_view(d).substr(from, at - from));
    if (rest[2] == 's') {
      m_saved = cursor();
    } else if (rest[2] == 'u') {
      // The saved pair counts from 0 and the sequence from 1: (4, 9) is sent as ESC[5;10H.
      if (m_saved) write("\x1b[" + std::to_string(m_saved->first + 1) + ";" + std::to_string(m_saved->second + 1) + "H");
    } else {
      write("\x1b[2J\x1b[H");
    }
    from = at + length;
  }
  write(std::string_view(d).substr(from));
}

int VtermScreen::on_settermprop(VTermProp prop, VTermValue* value, void* self) {
  if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<VtermScreen*>(self)->m_cursor_visible = value->boolean != 0;
  return 1;
}

void VtermScreen::write(std::string_view bytes) {
  if (m_input == Input::Utf8) {
    vterm_input_write(m_vt, bytes.data(), bytes.size());
    return;
  }
  std::string u;
  // Bytes below 0x80 keep their value, so ESC and the control characters still act as such.
  for (unsigned char b : bytes) append_utf8(u, b < 0x80 ? b : m_unicode[b]);
  vterm_input_write(m_vt, u.data(), u.size());
}

VtermScreen::Cell VtermScreen::cell(int row, int col) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(m_screen, VTermPos{row, col}, &c);
  auto it = m_back.find(c.chars[0] != 0 ? c.chars[0] : U' ');
  return {it == m_back.end() ? static_cast<std::uint8_t>('?') : it->second,
          VTERM_COLOR_IS_DEFAULT_FG(&c.fg) ? 7 : c.fg.indexed.idx,
          VTERM_COLOR_IS_DEFAULT_BG(&c.bg) ? 0 : c.bg.indexed.idx,
          c.attrs.bold != 0,
          c.attrs.blink != 0};
}

char32_t VtermScreen::character(int row, int col) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(m_screen, VTermPos{row, col}, &c);
  return c.chars[0] != 0 ? static_cast<char32_t>(c.chars[0]) : U' ';
}

std::uint8_t VtermScreen::pc_attribute(int row, int col) const {
  // Swaps the red and blue bits: ANSI 1 (red) is PC 4. Bold ANSI 3 on ANSI 4 gives 6 | 8 | 1 << 4
  // = 0x1E.
  static constexpr int k_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  Cell c = cell(row, col);
  return static_cast<std::uint8_t>(k_pc[c.fg & 7] | (c.bold || c.fg >= 8 ? 0x08 : 0) | (k_pc[c.bg & 7] << 4) |
                                   (c.blink ? 0x80 : 0));
}

std::string VtermScreen::take_replies() {
  std::string replies = std::move(m_replies);
  // A moved-from string has no guaranteed content, so it is emptied before the callback appends
  // again.
  m_replies.clear();
  return replies;
}

std::pair<int, int> VtermScreen::cursor() const {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(m_vt), &p);
  return {p.row, p.col};
}

}  // namespace plebix::test
