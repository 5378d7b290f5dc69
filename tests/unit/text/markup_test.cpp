/*
 * Checks that scan_markup turns text with backquoted colour descriptions into text runs and
 * attribute changes, in order. describe flattens the actions into one string, so a table row
 * states the whole expected result. A separate test compares addresses, which the flattened form
 * cannot show.
 */
#include "door/text/markup.h"

#include <gtest/gtest.h>

#include <string>

namespace plebix::text {
namespace {

// Actions written compactly: "T:text" for a run, "A:n" for an attribute.
std::string describe(const std::vector<MarkupAction>& actions) {
  std::string out;
  for (const auto& a : actions) {
    if (!out.empty()) out += " | ";
    if (a.kind == MarkupAction::Kind::Text) {
      out += "T:" + std::string(a.text);
    } else {
      out += "A:" + std::to_string(a.attribute);
    }
  }
  return out;
}

struct Case {
  const char* name;
  const char* text;
  const char* actions;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ScanMarkup : public ::testing::TestWithParam<Case> {};

TEST_P(ScanMarkup, GivesRunsAndAttributesInOrder) {
  EXPECT_EQ(describe(scan_markup(GetParam().text)), GetParam().actions) << GetParam().text;
}

// An attribute is 128 for flashing, plus 16 times the background, plus the foreground: flashing
// bright white is 128 + 15 = 143, white on blue 16 + 7 = 23. Names become part of the test names,
// so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanMarkup,
    ::testing::Values(
        Case{"no_markup", "Hello\n\r", "T:Hello\n\r"},
        Case{"empty", "", ""},
        Case{"colour_then_text", "`bright white`V`grey`ot`bright black`e", "A:15 | T:V | A:7 | T:ot | A:8 | T:e"},
        Case{"text_around", "a`red`b", "T:a | A:4 | T:b"},
        Case{"two_backquotes_set_grey", "x``y", "T:x | A:7 | T:y"},
        Case{"only_two_backquotes", "``", "A:7"},
        Case{"backquote_last_changes_nothing", "abc`", "T:abc"},
        Case{"lone_backquote", "`", ""},
        Case{"unclosed_swallows_the_rest", "ab`bright green rest of it", "T:ab | A:10"},
        Case{"closing_backquote_last", "ab`green`", "T:ab | A:2"},
        Case{"case_does_not_matter", "`BrIgHt WHITE`x", "A:15 | T:x"},
        Case{"misspelt_gives_grey", "`brite`x", "A:7 | T:x"},
        Case{"bright_alone", "`bright`x", "A:15 | T:x"},
        Case{"flashing_alone", "`flashing`x", "A:135 | T:x"},
        Case{"flashing_bright_white", "`flashing bright white`NOT", "A:143 | T:NOT"},
        Case{"white_on_blue", "`white on blue`x", "A:23 | T:x"},
        Case{"dark_green", "`dark green`x", "A:2 | T:x"},
        Case{"adjacent_descriptions", "`red``blue`x", "A:4 | A:1 | T:x"},
        Case{"blanks_inside", "`  bright   white `x", "A:15 | T:x"},
        Case{"high_bytes_are_text", "\xc4\xc4`grey`\xb3", "T:\xc4\xc4 | A:7 | T:\xb3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanMarkup, RunsPointIntoTheText) {
  // The text needs a named string that outlives the actions, since their runs point into it.
  std::string text = "ab`red`cd";
  auto actions = scan_markup(text);
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0].text.data(), text.data());
  // Two letters and the five bytes of the quoted "red" come first, so the last run starts at
  // offset 7.
  EXPECT_EQ(actions[2].text.data(), text.data() + 7);
}

}  // namespace
}  // namespace plebix::text
