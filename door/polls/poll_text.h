// Screen pieces that the poll operations share: the door's own texts in the
// shimmer lettering, rules and bars that depend on the caller's terminal, the
// framed "[=- name -=]" label and the centred one-line notices.
//
// Only the door's own texts go through the shimmer: a caller's text (question,
// answer, name) is always printed as the argument of a "%s" in a fixed format,
// and a text read from a record goes through shown() first.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/text/shimmer.h"

namespace plebix::poll_text {

// The lettering itself is pure and lives in door/text/shimmer.h.
using text::Digits;
using text::shimmer_markup;
using text::shimmer_text;
using text::Tone;

// A text read from a record as this caller's terminal may be sent it: its control
// bytes as the glyphs the terminal draws for them, or '?' (text/stored_text.h).
// Every record text the door shows goes through it.
[[nodiscard]] std::string shown(std::string_view stored);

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
// `name` is a record's text, shown as shown() gives it; its backquotes act as
// colour markup.
void print_framed(std::string_view name);

// Clears the screen and prints ten line breaks, `tabs` tabs, the door text in the
// shimmer lettering, "\n\r\n\r" and `trailing_blanks` blanks; then press_enter_pause.
void show_notice(int tabs, std::string_view text, int trailing_blanks);

// A plain message (no markup) followed by press_enter_pause.
void show_plain_message(const char* message);

}  // namespace plebix::poll_text
