// Colour markup in the door's texts: a colour description between two backquotes
// ("`bright white`") sets the attribute of what follows and is never shown.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "door/text/colour.h"

namespace plebix::text {

struct MarkupAction {
  enum class Kind { Text, Attribute };
  Kind kind;
  std::string_view text;       // Kind::Text: plain characters, a view into the scanned text
  std::uint8_t attribute = 0;  // Kind::Attribute: the attribute to set
  bool operator==(const MarkupAction&) const = default;
};

// Splits a formatted text into runs of plain characters and attribute changes, in
// order. A backquote ends the run before it and opens a description, which ends at
// the next backquote or at the end of the text; a description that is never closed
// swallows the rest of the text. Empty runs are left out, so a text without markup
// gives one Text action (none when it is empty). A backquote can't be shown.
[[nodiscard]] std::vector<MarkupAction> scan_markup(std::string_view text,
                                                    const ColourWords& words = default_colour_words());

}  // namespace plebix::text
