// Screen pieces that the poll operations share: the door's own texts in the
// shimmer lettering, rules and bars that depend on the caller's terminal, the
// framed "[=- name -=]" label and the centred one-line notices.
//
// Only the door's own texts go through the shimmer: a caller's text (question,
// answer, name) is always printed as the argument of a "%s" in a fixed format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plebix::poll_text {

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

// Prints a door text in the shimmer lettering.
void print_shimmer(std::string_view text, Digits digits = Digits::Values);

// The rule character: 196 (horizontal box-drawing line) for ANSI or AVATAR callers,
// '-' otherwise.
[[nodiscard]] unsigned char rule_char();
// The bar character: 220 (lower half block) for ANSI or AVATAR callers, '=' otherwise.
[[nodiscard]] unsigned char bar_char();

// `count` copies of `ch` in bright black.
void print_dim_run(unsigned char ch, int count);

// "[=- " + name + " -=]": bright black brackets, grey "=", the name bright white.
// `name` is caller text; its backquotes act as colour markup.
void print_framed(const char* name);

// Clears the screen and prints ten line breaks, `tabs` tabs, the door text in the
// shimmer lettering, "\n\r\n\r" and `trailing_blanks` blanks; then press_enter_pause.
void show_notice(int tabs, std::string_view text, int trailing_blanks);

// A plain message (no markup) followed by press_enter_pause.
void show_plain_message(const char* message);

}  // namespace plebix::poll_text
