// Reading a caller's typed answer choice on the vote screen.
#pragma once

#include <string_view>

namespace plebix {

// The number in `typed` read the way the standard text-to-integer conversion reads
// it: leading blanks and tabs skipped, an optional sign, then decimal digits up to
// the first other character; no digits gives 0. Values beyond the range of int stop
// at its limits instead of overflowing.
[[nodiscard]] long typed_number(std::string_view typed);

// True when `typed` is exactly the one letter `letter`, in either case.
[[nodiscard]] bool is_letter_choice(std::string_view typed, char letter);

}  // namespace plebix
