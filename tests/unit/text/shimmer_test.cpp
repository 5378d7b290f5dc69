/*
 * Checks the colours shimmer_markup gives a text: a word starts bright white (15), goes on in grey
 * (7) and ends in bright black (8) if it is long enough. apply plays the markup back into visible
 * characters with one attribute each, so the tests can compare wording and colour separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/text/shimmer.h"
#include "door/text/colour.h"

namespace plebix::test {
namespace {

// The two members run in parallel: attributes[i] is the colour of visible[i].
struct Lettered {
  std::string visible;
  std::vector<int> attributes;  // one per visible character; -1 = unchanged colour
};

// Applies the markup as door_printf would: the text between the backquotes is a
// colour description.
Lettered apply(const std::vector<std::string>& pieces) {
  Lettered out;
  // Kept outside the loop over the pieces, so a colour stays in force from one piece to the next
  // until a description changes it.
  int attribute = -1;
  for (const std::string& piece : pieces) {
    // The limit covers the whole piece, colour descriptions included, not just what is visible.
    EXPECT_LE(piece.size(), 511u);
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] == '`') {
        const std::size_t close = piece.find('`', i + 1);
        EXPECT_NE(close, std::string::npos);
        attribute = text::parse_colour(piece.substr(i + 1, close - i - 1), false).attribute;
        // Leaves i on the closing backquote; the loop's increment then steps past it, so it is not
        // taken for the start of another description.
        i = close;
        continue;
      }
      out.visible += piece[i];
      out.attributes.push_back(attribute);
    }
  }
  return out;
}

TEST(ShimmerLettering, WordsFadeFromBrightWhiteToBrightBlack) {
  struct Case {
    const char* text;
    std::vector<int> attributes;
  };
  // In "[N]ext" the fade runs on across the bracket: N is 15, e and x are 7, t is 8. The full stop
  // of "yet." stays grey, though a fourth letter would be 8. A -2 marks a character whose colour
  // is not checked.
  for (const Case& c : {
           Case{"Question", {15, 7, 7, 8, 8, 8, 8, 8}},
           Case{"the", {15, 7, 7}},
           Case{"to", {15, 7}},
           Case{"a", {15}},
           Case{"[N]ext", {8, 15, 8, 7, 7, 8}},
           Case{"[Page 12]", {8, 15, 7, 7, 8, -2, 15, 15, 8}},
           Case{"yet.", {15, 7, 7, 7}},
       }) {
    SCOPED_TRACE(c.text);
    const Lettered l = apply(text::shimmer_markup(c.text));
    EXPECT_EQ(l.visible, c.text);
    // Stops the test on a length mismatch, before the loop indexes both vectors.
    ASSERT_EQ(l.attributes.size(), c.attributes.size());
    for (std::size_t i = 0; i < c.attributes.size(); ++i) {
      if (c.attributes[i] != -2) {
        EXPECT_EQ(l.attributes[i], c.attributes[i]) << "at " << i;
      }
    }
  }
}

// Digits that belong to the wording (a fixed limit) are lettered like letters;
// values stay bright white.
TEST(ShimmerLettering, DigitsOfTheWordingAreLetteredLikeLetters) {
  struct Case {
    const char* text;
    text::Digits digits;
    std::vector<int> attributes;
  };
  // As letters, digits take their place in the fade: in "v31x" the 3 and 1 are grey and x is 8.
  // The 12 after "Page" starts a new word, so it reads 15, 7 here but 15, 15 in the test above,
  // which passes no Digits argument.
  for (const Case& c : {
           Case{"700", text::Digits::Letters, {15, 7, 7}},
           Case{"3000", text::Digits::Letters, {15, 7, 7, 8}},
           Case{"v31x", text::Digits::Letters, {15, 7, 7, 8}},
           Case{"700", text::Digits::Values, {15, 15, 15}},
           Case{"[Page 12]", text::Digits::Letters, {8, 15, 7, 7, 8, -2, 15, 7, 8}},
       }) {
    SCOPED_TRACE(c.text);
    const Lettered l = apply(text::shimmer_markup(c.text, c.digits));
    EXPECT_EQ(l.visible, c.text);
    ASSERT_EQ(l.attributes.size(), c.attributes.size());
    for (std::size_t i = 0; i < c.attributes.size(); ++i) {
      if (c.attributes[i] != -2) {
        EXPECT_EQ(l.attributes[i], c.attributes[i]) << "at " << i;
      }
    }
  }
}

TEST(ShimmerLettering, LongTextsAreSplitIntoPiecesThatEachFitOnePrintf) {
  std::string text;
  // Makes 650 visible characters (10 words of 10 and 50 of 11), more than the 511 one piece may
  // hold even before markup is added.
  for (int i = 0; i < 60; ++i) text += "Word" + std::to_string(i) + " and ";
  const auto pieces = text::shimmer_markup(text);
  EXPECT_GT(pieces.size(), 1u);
  const Lettered l = apply(pieces);
  EXPECT_EQ(l.visible, text);
  // Each piece starts with its colour, so a split never changes one.
  for (std::size_t p = 1; p < pieces.size(); ++p) EXPECT_EQ(pieces[p][0], '`');
}

TEST(ShimmerLettering, BlanksAndLineBreaksPassUnchanged) {
  const std::string text = "\n\r\t  Two words\n\r";
  // Only the characters are compared, which leaves open what colour a blank or line break carries.
  const Lettered l = apply(text::shimmer_markup(text));
  EXPECT_EQ(l.visible, text);
}

}  // namespace
}  // namespace plebix::test
