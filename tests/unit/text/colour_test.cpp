/*
 * Checks how words describing a colour become an attribute byte, and at which position the parse
 * ends, with and without a delimiter.
 */
#include "door/text/colour.h"

#include <gtest/gtest.h>

namespace plebix::text {
namespace {

struct Case {
  const char* description;
  unsigned attribute;
};

TEST(ParseColour, DescriptionsGiveTheirAttributes) {
  // The low four bits are the foreground, the next three the background, and 0x80 is flashing:
  // "white on blue" is 1 * 16 + 7 = 0x17. In "red green blue" the first colour is the foreground
  // and the last one the background.
  const Case cases[] = {
      {"bright white", 15},        {"grey", 7},
      {"bright black", 8},         {"dark green", 2},
      {"bright green", 10},        {"flashing bright white", 0x8F},
      {"white on blue", 0x17},     {"", 7},
      {"purple", 7},               {"bright", 15},
      {"flashing", 0x87},          {"BRIGHT White", 15},
      {"brown", 6},                {"black", 0},
      {"red green blue", 0x14},    {"  \t white\ton  blue  ", 0x17},
      {"magenta on black", 5},     {"Bright white on black", 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_colour(c.description, false).attribute, c.attribute) << c.description;
  }
}

TEST(ParseColour, StopsAtTheDelimiterOnlyWhenAsked) {
  auto in_markup = parse_colour("red`rest", true);
  EXPECT_EQ(in_markup.attribute, 4);
  EXPECT_EQ(in_markup.end, 3u);
  auto whole = parse_colour("red`rest", false);
  EXPECT_EQ(whole.attribute, 7);  // "RED`REST" is one unknown word
  EXPECT_EQ(whole.end, 8u);
  auto empty = parse_colour("`", true);
  EXPECT_EQ(empty.attribute, 7);
  EXPECT_EQ(empty.end, 0u);
}

TEST(ParseColour, OverlongWordsAreComparedByTheirStartOnly) {
  std::string word(60, 'X');
  auto r = parse_colour(word + " blue", false);
  EXPECT_EQ(r.attribute, 1);
  // 60 + 5 = 65: the long word is passed over in full.
  EXPECT_EQ(r.end, word.size() + 5);
}

}  // namespace
}  // namespace plebix::text
