/*
 * Cuts a text into words and single other characters, colours them by position and parenthesis
 * depth, and prints the resulting runs in order. Neighbours of one colour are merged on the way,
 * which keeps the number of print calls low.
 */
#include "config/lettering.h"

#include <algorithm>
#include <cstddef>

namespace plebix::config {

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void append(std::vector<ColourRun>& runs, std::string_view text, Colour colour) {
  if (text.empty()) return;
  if (!runs.empty() && runs.back().colour == colour) {
    runs.back().text.append(text);
  } else {
    runs.push_back(ColourRun{std::string(text), colour});
  }
}

// Needs a word of at least one character. "Continue" (8) splits into 2 grey, min(3, 7 / 2) = 3
// green and 3 light green; "Node" into 1, 2 and 1.
void append_word(std::vector<ColourRun>& runs, std::string_view word) {
  const std::size_t n = word.size();
  const std::size_t grey = n >= 7 ? 2 : 1;
  const std::size_t rest = n - grey;
  const std::size_t green = rest <= 2 ? rest : std::min<std::size_t>(3, (rest + 1) / 2);
  append(runs, word.substr(0, grey), k_dark_grey);
  append(runs, word.substr(grey, green), k_green);
  append(runs, word.substr(grey + green), k_light_green);
}

}  // namespace

std::vector<ColourRun> three_tone(std::string_view text) {
  std::vector<ColourRun> runs;
  int depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (is_word_char(c)) {
      std::size_t end = i;
      while (end < text.size() && is_word_char(text[end])) ++end;
      const std::string_view word = text.substr(i, end - i);
      if (depth > 0) {
        append(runs, word, k_green);
      } else {
        append_word(runs, word);
      }
      i = end;
      continue;
    }
    if (c == '(') ++depth;
    // An unmatched ")" leaves the depth at 0, so later words keep their three tones.
    if (c == ')' && depth > 0) --depth;
    append(runs, text.substr(i, 1), k_dark_grey);
    ++i;
  }
  return runs;
}

void print_lettered(Console& console, std::string_view text) {
  for (const ColourRun& run : three_tone(text)) console.print(run.text, run.colour);
}

}  // namespace plebix::config
