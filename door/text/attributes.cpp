#include "door/text/attributes.h"

namespace plebix::text {

namespace {

constexpr unsigned k_bright = 0x08;
constexpr unsigned k_blink = 0x80;

void add_code(std::string& codes, int code) {
  if (!codes.empty()) codes += ';';
  codes += std::to_string(code);
}

}  // namespace

AttributeChange encode_ansi(int from, std::uint8_t to) {
  bool known = from >= 0 && from <= 0xFF;
  unsigned old = known ? static_cast<unsigned>(from) : 0;
  std::string codes;
  // Codes 22 and 25 (bright off, blink off) are not understood by the older BBS
  // terminals, so switching either off goes through a full reset.
  if (!known || ((old & k_blink) && !(to & k_blink)) || ((old & k_bright) && !(to & k_bright))) {
    add_code(codes, 0);
    known = false;
    if (to & k_blink) add_code(codes, 5);
    if (to & k_bright) add_code(codes, 1);
  } else {
    if ((to & k_blink) && !(old & k_blink)) add_code(codes, 5);
    if ((to & k_bright) && !(old & k_bright)) add_code(codes, 1);
  }
  if (!known || (old & 0x07) != (to & 0x07u)) add_code(codes, k_sgr_colour[to & 0x07]);
  if (!known || (old & 0x70) != (to & 0x70u)) add_code(codes, k_sgr_colour[(to >> 4) & 0x07] + 10);
  AttributeChange change{{}, to};
  if (!codes.empty()) change.bytes = "\x1b[" + codes + "m";
  return change;
}

std::string encode_avatar(int from, std::uint8_t to) {
  if (from == to) return {};
  return std::string{'\x16', '\x01', static_cast<char>(to)};
}

}  // namespace plebix::text
