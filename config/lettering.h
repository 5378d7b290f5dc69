// The three-tone lettering of the configuration program's prompts and messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/console.h"

namespace plebix::config {

struct ColourRun {
  std::string text;
  Colour colour;
  bool operator==(const ColourRun&) const = default;
};

// Splits `text` into coloured runs. Each word (letters and digits) starts with one
// letter in dark grey (two for words of seven or more), goes on with up to three in
// green and ends in light green; words of up to three letters stop after the green.
// Blanks, punctuation and brackets are dark grey. Between parentheses (examples and
// key hints) letters and digits are green. Adjacent runs of one colour are merged.
std::vector<ColourRun> three_tone(std::string_view text);

// Prints `text` on `console` in three-tone lettering.
void print_lettered(Console& console, std::string_view text);

}  // namespace plebix::config
