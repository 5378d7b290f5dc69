// A text read from a poll record (a question, an answer, a name) as it may go to a
// caller's terminal. The door stores what callers type, 32 to 255, but a record on
// disk may hold anything: a damaged file, another program's record. A control byte
// (below 32, and 127) in it would act on every caller's terminal that shows it (a
// screen clear, a title change, a clipboard write), and on the sysop's view.
//
// Such a byte goes out as the character the caller's terminal draws for it where
// that terminal draws one in ground state (control_codes.h: an ANSI caller's
// smileys and arrows, not ESC or BEL; an AVATAR caller's not ^V and ^Y either),
// and as '?' where it draws none, which a plain-ASCII terminal never does. Bytes
// 32-126 and 128-255 (CP437's letters and boxes) stay as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/text/control_codes.h"

namespace plebix::text {

// How the caller's terminal reads what it is sent.
enum class TerminalMode { Plain, Ansi, Avatar };

// One byte of a stored text as a terminal in `mode` may be sent it.
constexpr std::uint8_t shown_stored_byte(std::uint8_t b, TerminalMode mode) {
  if (b >= 0x20 && b != 0x7F) return b;
  if (mode == TerminalMode::Plain) return '?';
  constexpr auto ansi = screen_glyph_table(false);
  constexpr auto avatar = screen_glyph_table(true);
  return (mode == TerminalMode::Avatar ? avatar : ansi)[b] ? b : static_cast<std::uint8_t>('?');
}

// A stored text, up to its first NUL, with every byte as shown_stored_byte() gives
// it; the same length. The text reaches the screen through the colour markup, so
// the bytes inside a colour description (between a backquote and the next) are
// kept: they never reach a screen, and a tab there still separates two colour words.
[[nodiscard]] std::string shown_stored_text(std::string_view stored, TerminalMode mode);

}  // namespace plebix::text
