// Colour descriptions ("bright white on blue") and the PC text attribute they give.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plebix::text {

// The colour word table: 12 slots whose position gives the meaning (0-7 colour
// numbers, 8 brown = 6, 9 grey = 7, 10 bright, 11 flashing). Words are upper case.
using ColourWords = std::array<std::string, 12>;

// The default words, as a session starts with them.
const ColourWords& default_colour_words();

inline constexpr char k_colour_delimiter = '`';

struct ColourParse {
  std::uint8_t attribute;  // always 0-255
  std::size_t end;         // offset in the text where the description ended
};

// Turns a colour description into a text attribute. It starts from 7 (grey on
// black); the first colour word sets the foreground, later ones the background,
// "bright" sets bit 3 and "flashing" bit 7 anywhere; unknown words are ignored.
// With `stop_at_delimiter` the description ends at the next backquote, otherwise
// only at the end of the text.
ColourParse parse_colour(std::string_view text, bool stop_at_delimiter,
                         const ColourWords& words = default_colour_words());

}  // namespace plebix::text
