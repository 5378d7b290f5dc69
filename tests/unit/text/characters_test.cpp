/*
 * Holds the byte-level text helpers to an ASCII-only view: character classes, case changes,
 * trimming, cutting and the reading of a leading number. Bytes from 0x80 up are neither letters
 * nor blanks and have no case, whatever they look like in CP437. Tables pair an input with the
 * results expected of several helpers at once, and a trace or message names the failing row. The
 * tests share no state, so they can run in any order.
 */
#include "door/text/characters.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace plebix::text {
namespace {

// What each class says of bytes at the edges of the ASCII ranges, of controls and
// of CP437 letters and blanks (0x84 a-umlaut, 0x8E A-umlaut, 0xE1 sharp s, 0xFF
// the CP437 no-break space), which a locale could count as letters or blanks.
TEST(Characters, ClassesAreAsciiOnly) {
  struct Case {
    unsigned char byte;
    bool blank, digit, letter;
    // Holds -1 where the byte is no hex digit: F gives 15, while G is a letter and still gives -1.
    int hex;
  };
  const Case cases[] = {
      {' ', true, false, false, -1},   {'\t', true, false, false, -1},
      {'\r', false, false, false, -1}, {'\n', false, false, false, -1},
      {'\v', false, false, false, -1}, {'\f', false, false, false, -1},
      {'\0', false, false, false, -1}, {'/', false, false, false, -1},
      {'0', false, true, false, 0},    {'9', false, true, false, 9},
      {':', false, false, false, -1},  {'@', false, false, false, -1},
      {'A', false, false, true, 10},   {'F', false, false, true, 15},
      {'G', false, false, true, -1},   {'Z', false, false, true, -1},
      {'[', false, false, false, -1},  {'`', false, false, false, -1},
      {'a', false, false, true, 10},   {'f', false, false, true, 15},
      {'z', false, false, true, -1},   {'{', false, false, false, -1},
      {0x84, false, false, false, -1}, {0x8E, false, false, false, -1},
      {0xE1, false, false, false, -1}, {0xFF, false, false, false, -1},
  };
  for (const auto& c : cases) {
    // The table keeps the bytes unsigned so that 0x84 and the like fit without narrowing. Where
    // char is signed, the cast makes them negative, which the helpers have to bear.
    const char ch = static_cast<char>(c.byte);
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(is_blank(ch), c.blank);
    EXPECT_EQ(is_digit(ch), c.digit);
    EXPECT_EQ(is_letter(ch), c.letter);
    EXPECT_EQ(is_alnum(ch), c.letter || c.digit);
    EXPECT_EQ(hex_value(ch), c.hex);
  }
}

TEST(Characters, CaseChangesTheAsciiLettersAlone) {
  int changed = 0;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const char ch = static_cast<char>(b);
    SCOPED_TRACE(b);
    const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    // A letter differs from just one of its two case forms, 'a' from the upper and 'A' from the
    // lower one, so it adds 1 to the count.
    if (upper(ch) != ch || lower(ch) != ch) ++changed;
    EXPECT_EQ(upper(ch) == ch && lower(ch) == ch, !letter);
    if (letter) {
      EXPECT_EQ(upper(lower(ch)), upper(ch));
      EXPECT_GE(upper(ch), 'A');
      EXPECT_LE(upper(ch), 'Z');
    }
    // The byte form says the same as the character form.
    EXPECT_EQ(upper(byte), static_cast<unsigned char>(upper(ch)));
    EXPECT_EQ(lower(byte), static_cast<unsigned char>(lower(ch)));
  }
  // 26 small letters and 26 capitals.
  EXPECT_EQ(changed, 52);
}

TEST(Characters, TextsCompareAndUpperCaseByAsciiLetters) {
  // The hex escape ends at the x, which is no hex digit, so the byte 0x84 stays and the letter
  // behind it becomes X.
  EXPECT_EQ(upper_case("Door.Sys \x84x"), "DOOR.SYS \x84X");
  EXPECT_TRUE(equal_ignoring_case("dorinfo1.def", "DORINFO1.DEF"));
  EXPECT_TRUE(equal_ignoring_case("", ""));
  // A text that is only the start of the other one is unequal, so the lengths count as well.
  EXPECT_FALSE(equal_ignoring_case("DOOR.SYS", "DOOR.SY"));
  EXPECT_FALSE(equal_ignoring_case("DOOR.SYS", "DOOR.SYT"));
  EXPECT_FALSE(equal_ignoring_case("\x84", "\x8E")) << "CP437 letters have no case here";
  EXPECT_FALSE(equal_ignoring_case("@", "`")) << "0x40 and 0x60 differ by the case bit alone";
}

TEST(Characters, BlanksAreTrimmedFromTheSidesAsked) {
  struct Case {
    // The last three are what skip_blanks, trim_trailing_blanks and trim must give, in this order.
    std::string_view text, skipped, trailing_trimmed, trimmed;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {" \t ", "", "", ""},
      {"a", "a", "a", "a"},
      {" \tWalter Hensley\t ", "Walter Hensley\t ", " \tWalter Hensley", "Walter Hensley"},
      {"\r\nx\r\n", "\r\nx\r\n", "\r\nx\r\n", "\r\nx\r\n"},  // line ends are no blanks
      {"\xFF" "x" "\xFF", "\xFF" "x" "\xFF", "\xFF" "x" "\xFF", "\xFF" "x" "\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(skip_blanks(c.text), c.skipped);
    EXPECT_EQ(trim_trailing_blanks(c.text), c.trailing_trimmed);
    EXPECT_EQ(trim(c.text), c.trimmed);
  }
}

TEST(Characters, CutKeepsAtMostTheWidth) {
  EXPECT_EQ(cut("PLB31.CFG", 4), "PLB3");
  // The text has 9 bytes, so a width of 9 or more gives it back whole and without padding.
  EXPECT_EQ(cut("PLB31.CFG", 9), "PLB31.CFG");
  EXPECT_EQ(cut("PLB31.CFG", 50), "PLB31.CFG");
  EXPECT_EQ(cut("", 3), "");
  EXPECT_EQ(cut("abc", 0), "");
}

TEST(Characters, LeadingNumbersStopAtTheFirstOtherByte) {
  struct Case {
    std::string_view text;
    std::optional<long long> number;
  };
  // Blanks may come first, then one sign, then the digits. Without a digit right there the result
  // is empty, which keeps "" apart from "0", and a number too large is held at the ceiling with
  // its sign.
  const Case cases[] = {
      {"0", 0},
      {"38400", 38400},
      {"3600.00", 3600},
      {" \t38400 BAUD,N,8,1", 38400},
      {"+5", 5},
      {"-12", -12},
      {"\t-7 ", -7},
      {"007", 7},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"-", std::nullopt},
      {"- 3", std::nullopt},
      {"+-3", std::nullopt},
      {"x1", std::nullopt},
      {"COM2", std::nullopt},
      {"\r\n5", std::nullopt},
      {"999999999999999999999999", k_leading_number_ceiling},
      {"-999999999999999999999999", -k_leading_number_ceiling},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(leading_number(c.text), c.number) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace plebix::text
