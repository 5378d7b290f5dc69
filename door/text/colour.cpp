/*
 * Looks up each blank-separated word in a 12-slot table and lets the slot found, not the spelling,
 * decide which attribute bits change. A caller can therefore pass its own words in the same slot
 * order.
 */
#include "door/text/colour.h"

#include <algorithm>

#include "door/text/characters.h"

namespace plebix::text {

namespace {

// Slot 8 (brown) and slot 9 (grey) repeat colours 6 and 7.
constexpr std::array<int, 10> k_slot_colour{0, 1, 2, 3, 4, 5, 6, 7, 6, 7};
constexpr std::size_t k_bright_slot = 10;
constexpr std::size_t k_flashing_slot = 11;
// Words longer than this are compared by their first 39 characters.
constexpr std::size_t k_max_word = 39;

}  // namespace

const ColourWords& default_colour_words() {
  static const ColourWords words{"BLACK", "BLUE",   "GREEN", "CYAN", "RED",    "MAGENTA",
                                 "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING"};
  return words;
}

ColourParse parse_colour(std::string_view text, bool stop_at_delimiter, const ColourWords& words) {
  unsigned attribute = 0x07;
  bool next_is_foreground = true;
  std::size_t pos = 0;
  auto ends_word = [&](char c) {
    return c == '\0' || is_blank(c) || (stop_at_delimiter && c == k_colour_delimiter);
  };
  while (pos < text.size()) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    if (pos >= text.size() || text[pos] == '\0') break;
    if (stop_at_delimiter && text[pos] == k_colour_delimiter) break;
    std::size_t start = pos;
    while (pos < text.size() && !ends_word(text[pos])) ++pos;
    std::string word;
    // Characters past the limit are dropped, but pos already stands after the whole word, so the
    // tail is not read as another word.
    for (std::size_t i = start; i < pos && word.size() < k_max_word; ++i) word += upper(text[i]);
    // An unknown word such as "on" gives slot 12, which no branch below handles.
    auto slot = static_cast<std::size_t>(std::find(words.begin(), words.end(), word) - words.begin());
    if (slot < k_slot_colour.size()) {
      auto colour = static_cast<unsigned>(k_slot_colour[slot]);
      if (next_is_foreground) {
        attribute = (attribute & ~0x07u) | colour;
        next_is_foreground = false;
      } else {
        // Bits 3 and 7 survive the mask: "bright white on blue" goes 0x0F, 0x0F, then 0x1F. A
        // third colour replaces the background again.
        attribute = (attribute & ~0x70u) | (colour << 4);
      }
    } else if (slot == k_bright_slot) {
      attribute |= 0x08;
    } else if (slot == k_flashing_slot) {
      attribute |= 0x80;
    }
    if (pos < text.size() && text[pos] == '\0') break;
  }
  // At a stop, pos is the offset of the delimiter or NUL itself, not past it.
  return {static_cast<std::uint8_t>(attribute & 0xFF), pos};
}

}  // namespace plebix::text
