// How a BBS caller's terminal reads the bytes it receives, as far as more than one
// reader needs it: which bytes are shown as glyphs in ground state, and how long
// an AVATAR command runs. The screen parser (door/kit/screen/screen_parser.*) and
// the charset translation (charset.*) both read a stream by these rules, so the
// glyphs a UTF-8 caller gets are the glyphs the local screen shows.
// docs/control-codes.md lists every code.
#pragma once

#include <array>
#include <cstdint>

namespace plebix::text {

inline constexpr std::uint8_t k_esc = 0x1B;
inline constexpr std::uint8_t k_dle = 0x10;
inline constexpr std::uint8_t k_avatar_prefix = 0x16;  // ^V
inline constexpr std::uint8_t k_avatar_repeat = 0x19;  // ^Y
inline constexpr std::uint8_t k_avatar_set_attribute = 0x01;  // ^V^A

// Bytes that are glyphs in ground state: all but the controls a screen acts on
// (BEL, BS, TAB, LF, FF, CR), NUL, ESC and, for AVATAR callers, ^V and ^Y. The
// rest of 0x01-0x1F and 0x7F are CP437's smileys, arrows and the like.
constexpr std::array<bool, 256> screen_glyph_table(bool avatar) {
  std::array<bool, 256> table{};
  table.fill(true);
  for (int b : {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B}) table[b] = false;
  table[k_avatar_prefix] = table[k_avatar_repeat] = !avatar;
  return table;
}

// ESC and one of P ] X ^ _ open a string that runs up to ESC backslash.
constexpr bool opens_escape_string(std::uint8_t b) {
  return b == 'P' || b == ']' || b == 'X' || b == '^' || b == '_';
}

// The bytes of the AVATAR command that ^V and `code` begin, counting `code` and
// its arguments but not the ^V: 1 for the commands without arguments, 0 for a
// code that is no command (it is dropped together with its ^V). Two commands
// grow beyond what is given here: ^V^A (2) takes one byte more when its
// attribute is DLE followed by a byte with bit 7 set, and ^V^Y (2: the code and
// the pattern length k) takes k pattern bytes and the count after that.
constexpr int avatar_command_length(std::uint8_t code) {
  switch (code) {
    case 0x01:  // ^V^A attribute
    case k_avatar_repeat:  // ^V^Y k, then c1..ck n
      return 2;
    case 0x02:  // blink on
    case 0x03:  // up
    case 0x04:  // down
    case 0x05:  // left
    case 0x06:  // right
    case 0x07:  // clear to the end of the line
    case 0x09:  // insert mode on
    case 0x0E:  // delete a character
      return 1;
    case 0x08:  // goto row, column
      return 3;
    case 0x0A:  // scroll up n t l b r
    case 0x0B:  // scroll down n t l b r
      return 6;
    case 0x0C:  // clear area: attribute, rows, columns
      return 4;
    case 0x0D:  // initialise area: attribute, character, rows, columns
      return 5;
    default:
      return 0;
  }
}

}  // namespace plebix::text
