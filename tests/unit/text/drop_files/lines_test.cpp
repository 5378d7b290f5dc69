/*
 * Pins down how raw drop-file bytes become numbered lines, and how the text of a line becomes a
 * name, flag, port or session value. The line cases go through Lines, by index or by span, and the
 * value cases call the parsing helpers and setters directly. In the last test the setters share
 * one DropFileInfo, so a check there sees what earlier calls left behind.
 */
#include "door/text/drop_files/lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The line reader and the value forms every text drop-file reader shares.

namespace plebix::text::drop_files {
namespace {

// Counts from 1 up to and including count(), since index 0 holds no line. Each line is copied into
// a string, so the result does not depend on the reader's lifetime.
std::vector<std::string> all_lines(std::string_view bytes) {
  Lines lines(bytes);
  std::vector<std::string> out;
  for (std::size_t n = 1; n <= lines.count(); ++n) out.emplace_back(lines[n]);
  return out;
}

using Texts = std::vector<std::string>;

TEST(DropFileLines, SplitOnLfWithOrWithoutCrUpToACtrlZ) {
  struct Case {
    std::string_view bytes;
    Texts lines;
  };
  // A line end closes a line and does not open another: the bytes of "a\r\nb\r\n" give two lines,
  // not three. Literals are split after some hex escapes because an escape takes in every hex
  // digit that follows, so \x1A and a following c must stay apart.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\nc", {"a", "b", "c"}},
      {"\r\n\r\nc\r\n", {"", "", "c"}},
      {"a\r\r\nb", {"a\r", "b"}},  // one CR before the LF belongs to the line end
      {"a\rb\r\n", {"a\rb"}},      // a lone CR is no line end
      {"a\r\nb\x1A" "c\r\nd\r\n", {"a", "b"}},
      {"\x1A" "a\r\n", {}},
      // A UTF-8 byte-order mark before the first line is no part of it; later
      // it is bytes like any other.
      {"\xEF\xBB\xBF" "a\r\nb", {"a", "b"}},
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "a", {"\xEF\xBB\xBF" "a"}},
      {"a\r\n\xEF\xBB\xBF" "b", {"a", "\xEF\xBB\xBF" "b"}},
      {"\xEF\xBB" "a", {"\xEF\xBB" "a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(all_lines(c.bytes), c.lines) << '"' << c.bytes << '"';
  }
}

TEST(DropFileLines, NumbersFromOneAndMissingLinesAreEmpty) {
  const std::string bytes = "first\r\nsecond\nthird";
  Lines lines(bytes);
  EXPECT_EQ(lines.count(), 3u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "first");
  EXPECT_EQ(lines[3], "third");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[1000], "");
  // Spans point into the bytes, line ends excluded, for an update in place.
  auto second = lines.span(2);
  // The assertion ends the test before an empty optional could be dereferenced below.
  ASSERT_TRUE(second.has_value());
  // The end offset is exclusive: "first" and its CR LF fill bytes 0 to 6, so the span is 7 to 13
  // and its length 6.
  EXPECT_EQ(bytes.substr(second->begin, second->end - second->begin), "second");
  EXPECT_FALSE(lines.span(0).has_value());
  EXPECT_FALSE(lines.span(4).has_value());
  // After a byte-order mark the spans still count from the file's first byte.
  const std::string marked = "\xEF\xBB\xBF" "first\r\n";
  // The mark takes three bytes, so the first line begins at offset 3. Counting from behind the
  // mark would put an update in place three bytes too early.
  EXPECT_EQ(Lines(marked).span(1)->begin, 3u);
}

TEST(DropFileValues, NamesLoseControlBytesAndAreCutWithoutATrailingBlank) {
  struct Case {
    std::string_view raw;
    std::size_t width;
    std::string clean;
  };
  // A tab inside a name turns into a blank, while other control bytes vanish and their neighbours
  // close up. The width cut comes before the last trim: "Dana Whitfield" cut to 5 is "Dana " and
  // ends as "Dana". The row with a NUL passes its length of 12, as a plain literal would end at
  // the NUL.
  const Case cases[] = {
      {"  Walter Hensley \t", 35, "Walter Hensley"},
      {"Walter\tHensley", 35, "Walter Hensley"},
      {std::string_view("Wal\0ter\x1B[2J\x7F", 12), 35, "Walter[2J"},
      {"D\x81sseldorf", 35, "D\x81sseldorf"},  // CP437 bytes stay
      {"Dana Whitfield", 5, "Dana"},
      {"ABCDE", 5, "ABCDE"},
      {"\t\x01\x02", 35, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_text(c.raw, c.width), c.clean) << '"' << c.raw << '"';
  }
  // A blank part brings no separator with it. The width applies to the joined name: 6 keeps "DANA
  // W", 5 would end in the blank and so gives "DANA".
  EXPECT_EQ(joined_name(" DANA ", "WHITFIELD", 35), "DANA WHITFIELD");
  EXPECT_EQ(joined_name("DANA", "  ", 35), "DANA");
  EXPECT_EQ(joined_name("", "WHITFIELD", 35), "WHITFIELD");
  EXPECT_EQ(joined_name("DANA", "WHITFIELD", 6), "DANA W");
  EXPECT_EQ(joined_name("DANA", "WHITFIELD", 5), "DANA");
}

TEST(DropFileValues, FlagsAndPortsHaveTheirSpellings) {
  // An empty optional means the text is no flag at all, which differs from false. Whole spellings
  // are needed, so "YE" is neither.
  const std::pair<std::string_view, std::optional<bool>> flags[] = {
      {"Y", true},  {"yes", true}, {" TRUE ", true}, {"1", true},    {"n", false},
      {"No", false}, {"false", false}, {"0", false}, {"", std::nullopt}, {"2", std::nullopt},
      {"YE", std::nullopt}, {"-1", std::nullopt},
  };
  for (const auto& [text, value] : flags) EXPECT_EQ(flag(text), value) << '"' << text << '"';
  // The prefix, its case, the colon and outer blanks are optional, but a blank inside is refused.
  // Zero parses as a number here; set_com_port is what turns it down.
  const std::pair<std::string_view, std::optional<long long>> ports[] = {
      {"COM2:", 2}, {"com2", 2}, {" COM0: ", 0}, {"2", 2}, {"COM", std::nullopt},
      {"COMX", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt}, {"COM 2", std::nullopt},
  };
  for (const auto& [text, value] : ports) EXPECT_EQ(com_number(text), value) << '"' << text << '"';
}

TEST(DropFileValues, OnlySensibleValuesReachTheInfo) {
  DropFileInfo info;
  set_com_port(info, 0);  // COM0 is the console, no port
  EXPECT_FALSE(info.port.has_value());
  set_com_port(info, 256);
  EXPECT_FALSE(info.port.has_value());
  // The info counts ports from zero, so COM1 is stored as 0.
  set_com_port(info, 1);
  EXPECT_EQ(info.port, 0);
  set_bps(info, -1);
  EXPECT_FALSE(info.bps.has_value());
  // Too large a speed is capped, whereas the negative one above left the field empty.
  set_bps(info, 999'999'999'999LL);
  EXPECT_EQ(info.bps, 100'000'000L);
  set_node(info, "0");
  EXPECT_FALSE(info.node.has_value());
  set_node(info, "65535");
  EXPECT_EQ(info.node, 65535);
  set_screen_length(info, 256);
  EXPECT_FALSE(info.screen_length.has_value());
  // Security is capped at 65535, unlike the screen length above, where 256 leaves the field unset.
  set_security(info, "70000");
  EXPECT_EQ(info.security_level, 65535);
  set_security(info, "x");
  EXPECT_EQ(info.security_level, 65535) << "a line without a number keeps the value";
  // Three days are 259200 seconds and are cut to one day, 86400. The same call also fills the
  // minutes, under their own cap.
  set_seconds(info, 3 * 86400);
  EXPECT_EQ(info.time_left_seconds, 86400);
  EXPECT_EQ(info.time_left_minutes, k_max_time_left_minutes);
  set_minutes(info, -5);
  EXPECT_EQ(info.time_left_minutes, 0);
  info.local = true;
  // For a local session finish replaces the speed of 100000000 set earlier with 0, so it has to
  // run after local is known.
  finish(info);
  EXPECT_EQ(info.bps, 0L);
}

}  // namespace
}  // namespace plebix::text::drop_files
