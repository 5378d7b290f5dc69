/*
 * One pass over the bytes gathers each word; a blank outside quotes, or the end of the value,
 * finishes it.
 */
#include "door/text/command_words.h"

#include "door/text/characters.h"

namespace plebix::text {

std::optional<std::vector<std::string>> split_command_words(std::string_view value) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // a word has begun, if only with a pair of quotes
  bool quoted = false;
  for (const char c : value) {
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = true;
      in_word = true;
    } else if (is_blank(c)) {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has unspecified contents, so it is emptied before the next word.
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) return std::nullopt;
  // The last word may have no blank after it to finish it.
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace plebix::text
