// The shimmer lettering of the door's own texts, as colour markup: pure, so that
// the door's screens (door/polls/poll_text.*) and programs without a session (the
// results export) letter their texts alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plebix::text {

// The three tones of the door's lettering, as text attributes.
enum class Tone : int { BrightWhite = 15, Grey = 7, BrightBlack = 8 };

// How the digits of a door text are lettered.
enum class Digits {
  Values,   // a value shown to the caller (a count, a page number): bright white
  Letters,  // part of the wording, lettered like the letters of its word
};

// The colour markup for a door text in the shimmer lettering: in each word the first
// letter bright white, the next one or two grey (words of up to three letters have
// no bright black part), the rest bright black. Digits are values and bright white,
// unless `digits` says they belong to the wording.
// A one-letter key in brackets, "[Q]", has bright black brackets and a bright white
// letter, which also counts as its word's first letter. Other brackets and
// parentheses are bright black, other punctuation grey. Blanks and control
// characters are kept as they are. `text` must hold no backquote.
//
// The result is split into pieces that each fit one door_printf call.
[[nodiscard]] std::vector<std::string> shimmer_markup(std::string_view text,
                                                      Digits digits = Digits::Values);

// The same markup in one string, for short texts such as list titles that are
// printed with one door_printf.
[[nodiscard]] std::string shimmer_text(std::string_view text);

}  // namespace plebix::text
