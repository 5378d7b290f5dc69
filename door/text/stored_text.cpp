/*
 * Copies a stored text byte by byte, filtering for the terminal only what lies outside colour
 * descriptions.
 */
#include "door/text/stored_text.h"

namespace plebix::text {

std::string shown_stored_text(std::string_view stored, TerminalMode mode) {
  constexpr char k_delimiter = '`';
  std::string shown;
  shown.reserve(stored.size());
  bool in_description = false;
  for (const char c : stored) {
    if (c == '\0') break;
    // An unclosed description leaves the flag set, so the rest is copied as is.
    if (c == k_delimiter) in_description = !in_description;
    shown += in_description || c == k_delimiter
                 ? c
                 : static_cast<char>(shown_stored_byte(static_cast<std::uint8_t>(c), mode));
  }
  return shown;
}

}  // namespace plebix::text
