// Colour markup and colour descriptions: the door's texts, and whatever a caller's
// or a sysop's text brings with it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/text/colour.h"
#include "door/text/markup.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plebix::text;
  // Texts reach the markup as C strings (door_printf's formatted text), so a NUL
  // ends them; a colour description read alone ends at a NUL as well.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));

  // The plain runs are views into the text and, put together, are the text with
  // every description between backquotes taken out.
  std::string expected;
  bool inside = false;
  for (char c : text) {
    if (c == k_colour_delimiter) {
      inside = !inside;
    } else if (!inside) {
      expected += c;
    }
  }
  std::string shown;
  for (const MarkupAction& action : scan_markup(text)) {
    if (action.kind != MarkupAction::Kind::Text) continue;
    PLEBIX_FUZZ_CHECK(!action.text.empty());
    PLEBIX_FUZZ_CHECK(action.text.data() >= text.data() &&
                      action.text.data() + action.text.size() <= text.data() + text.size());
    shown += action.text;
  }
  PLEBIX_FUZZ_CHECK(shown == expected);

  // A description ends within the text, and at the first backquote when asked to.
  const ColourParse whole = parse_colour(text, false);
  PLEBIX_FUZZ_CHECK(whole.end <= text.size());
  const ColourParse delimited = parse_colour(text, true);
  PLEBIX_FUZZ_CHECK(delimited.end <= text.size());
  const std::size_t quote = text.find(k_colour_delimiter);
  if (quote != std::string_view::npos) PLEBIX_FUZZ_CHECK(delimited.end <= quote);
  return 0;
}
