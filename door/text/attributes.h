// Encoding a change of the PC text attribute for the caller's terminal.
//
// The attribute byte: bits 0-2 foreground colour, bit 3 bright, bits 4-6
// background colour, bit 7 blinking. "Current" is the attribute the caller's
// terminal has now, or -1 when it is unknown (at start-up, after a screen clear).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace plebix::text {

// SGR colour codes: PC colour number n is foreground k_sgr_colour[n] and
// background k_sgr_colour[n] + 10 (the PC and ANSI colour numbers swap red and blue).
inline constexpr std::array<int, 8> k_sgr_colour{30, 34, 32, 36, 31, 35, 33, 37};

struct AttributeChange {
  std::string bytes;  // what to send; empty when nothing needs sending
  int current;        // the caller's attribute afterwards
};

// One ANSI SGR sequence from `from` (-1 = unknown, or 0-255) to `to`. Codes used:
// 0 (reset, whenever `from` is unknown or bright or blinking is turned off), 5
// blinking, 1 bright, then the foreground and background codes that differ from
// `from` (both after a reset). Nothing when `to` equals `from`.
[[nodiscard]] AttributeChange encode_ansi(int from, std::uint8_t to);

// The AVATAR attribute command ^V^A (0x16 0x01 to), or nothing when `to` equals
// `from` (-1 = unknown). The whole byte is sent, bit 7 included.
[[nodiscard]] std::string encode_avatar(int from, std::uint8_t to);

}  // namespace plebix::text
