/*
 * Pins how split_command_words cuts a command string into words and when it refuses to. One table
 * pairs strings with their word lists: blanks separate, double quotes group, and an empty quoted
 * pair still makes a word. The other test feeds strings with an odd number of quotes, which give
 * no list at all.
 */
#include "door/text/command_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace plebix::text {
namespace {

using Words = std::vector<std::string>;

TEST(CommandWords, SplitsOnBlanksWithDoubleQuotesGroupingAWord) {
  const struct {
    std::string value;
    Words words;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {"wall", {"wall"}},
      {"notify-send \"Page on the BBS\"", {"notify-send", "Page on the BBS"}},
      {"  a\tb   c  ", {"a", "b", "c"}},
      {"\"/opt/BBS Tools/page.sh\" -u sysop", {"/opt/BBS Tools/page.sh", "-u", "sysop"}},
      // Quotes join what touches them into one word and are dropped.
      {"x\"a b\"y", {"xa by"}},
      {"\"a\"\"b\"", {"ab"}},
      {"\"\"", {""}},
      {"prog \"\" last", {"prog", "", "last"}},
      {"\"\t tab \"", {"\t tab "}},
      // No shell: every other byte is itself, single quotes and backslashes too.
      {"echo $(touch pwned) `id` 'a b' C:\\dir *",
       {"echo", "$(touch", "pwned)", "`id`", "'a", "b'", "C:\\dir", "*"}},
      {"page \xB0\xB1 \x1b[0m", {"page", "\xB0\xB1", "\x1b[0m"}},
  };
  for (const auto& c : cases) {
    const std::optional<Words> words = split_command_words(c.value);
    ASSERT_TRUE(words.has_value()) << c.value;
    EXPECT_EQ(*words, c.words) << c.value;
  }
}

TEST(CommandWords, AnUnclosedQuoteRefusesTheWholeCommand) {
  // In the fourth string the third quote opens a group that never closes, so the finished word a
  // is not returned either.
  for (const char* value : {"\"", "notify-send \"Page on", "a \"b\" \"c", "\"a\"\"", "x\"y"}) {
    EXPECT_EQ(split_command_words(value), std::nullopt) << value;
  }
}

}  // namespace
}  // namespace plebix::text
