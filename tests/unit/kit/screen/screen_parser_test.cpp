// The screen parser alone: bytes in, the pieces it reports out, with no screen
// behind it (as libvterm's parser tests push bytes and expect callbacks).

#include "door/kit/screen/screen_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace plebix::kit {
namespace {

// Feeds byte strings to a ScreenParser and compares what it reports with expected lines of text.
// Recorder receives the parser's callbacks and turns each into one readable line, joining
// neighbouring glyph runs, so that a result does not depend on how the input was cut. The table
// cases go through parse(), which replays the same bytes in pieces of several sizes. The repeat
// tests go through glyphs_of(), which feeds one stream whole and counts glyph bytes, because their
// output is too long to list.
std::string hex(std::uint8_t b) {
  char out[3];
  std::snprintf(out, sizeof out, "%02x", b);
  return out;
}

// Writes each piece as one line of text; adjacent glyph runs are joined, since
// where a run is cut depends on how the bytes arrived.
class Recorder final : public ScreenActions {
 public:
  std::vector<std::string> events;
  // Counts the glyph bytes alone, without the "text " prefix held in events, so the repeat tests
  // can compare it with a product or a budget.
  std::size_t glyphs = 0;

  void text(std::span<const std::uint8_t> run) override {
    EXPECT_FALSE(run.empty());
    glyphs += run.size();
    // rfind with position 0 is a prefix test. Any other event in between makes the last line
    // something else, so the next run starts a new "text " line.
    if (events.empty() || events.back().rfind("text ", 0) != 0) events.emplace_back("text ");
    events.back().append(run.begin(), run.end());
  }
  void control(std::uint8_t byte) override { events.push_back("control " + hex(byte)); }
  void escape(std::uint8_t final_byte) override {
    events.push_back(std::string("escape ") + static_cast<char>(final_byte));
  }
  void csi(const CsiSequence& s) override {
    std::string e = "csi ";
    if (s.private_marker != 0) e += static_cast<char>(s.private_marker);
    for (int i = 0; i < s.kept(); ++i) {
      if (i > 0) e += ';';
      // A negative value marks a parameter left out and prints as nothing: "\x1b[;5f" becomes "csi
      // ;5 f", which keeps it distinct from an explicit 0.
      if (s.params[i] >= 0) e += std::to_string(s.params[i]);
      if (s.has_sub[i]) e += ":";
    }
    // count goes on past what is stored: 18 parameters print the 16 kept ones and then "(18
    // given)".
    if (s.count > s.kept()) e += " (" + std::to_string(s.count) + " given)";
    // This space is added even without parameters, so "\x1b[H" is expected as "csi  H" with two
    // spaces.
    e += ' ';
    e += static_cast<char>(s.final_byte);
    events.push_back(e);
  }
  void avatar(const AvatarCommand& c) override {
    std::string e = "avatar " + hex(c.code);
    // Every argument slot is printed, used or not, which is why the expected lines end in 00 for
    // commands that take fewer than five.
    for (std::uint8_t a : c.args) e += " " + hex(a);
    events.push_back(e);
  }
};

struct ParserCase {
  const char* name;
  bool avatar;
  std::string bytes;
  std::vector<std::string> events;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParserCase. Failures then show the case's name instead of a dump of its members.
void PrintTo(const ParserCase& c, std::ostream* os) { *os << c.name; }

// One parser and one recorder serve all the pieces, so a sequence cut between two feeds has to be
// finished from the parser's own state. piece must not be 0, or the loop would never advance.
std::vector<std::string> parse(const ParserCase& c, std::size_t piece) {
  ScreenParser parser;
  parser.set_avatar(c.avatar);
  Recorder out;
  for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
    // substr shortens the last piece to what is left. The copy dies at the end of each pass, so
    // earlier input is no longer there to be read again.
    std::string part = c.bytes.substr(at, piece);
    parser.feed(std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()), out);
  }
  return out.events;
}

class ScreenParserCases : public ::testing::TestWithParam<ParserCase> {};

TEST_P(ScreenParserCases, ReportThePiecesHoweverTheBytesArrive) {
  const ParserCase& c = GetParam();
  EXPECT_EQ(parse(c, c.bytes.size() + 1), c.events) << "whole";
  EXPECT_EQ(parse(c, 1), c.events) << "one byte at a time";
  // Three cuts inside numbers too: "\x1b[12;40H" arrives as "\x1b[1", "2;4" and "0H".
  EXPECT_EQ(parse(c, 3), c.events) << "three bytes at a time";
}

using namespace std::string_literals;

// Some literals are split, as in "\x0c" "d", because a hex escape would otherwise swallow the
// following hex digit. Inputs containing a NUL need an explicit length or the s suffix, or they
// would end there. The case names become test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ScreenParserCases,
    ::testing::Values(
        ParserCase{"text_is_one_run", false, "Hello \x01\x7f\xdb\xff", {"text Hello \x01\x7f\xdb\xff"}},
        ParserCase{"controls_cut_the_runs", false, "a\rb\nc\x08\t\x07\x0c" "d",
                   {"text a", "control 0d", "text b", "control 0a", "text c", "control 08",
                    "control 09", "control 07", "control 0c", "text d"}},
        ParserCase{"nul_is_dropped", false, std::string("a\0b", 3), {"text ab"}},
        ParserCase{"two_byte_escapes", false, "\x1b" "7\x1b" "8\x1b" "c\x1bM\x1b" "E\x1b=",
                   {"escape 7", "escape 8", "escape c", "escape M", "escape E", "escape ="}},
        ParserCase{"escape_with_intermediate_is_dropped", false, "\x1b(Bx\x1b#8y", {"text xy"}},
        ParserCase{"lone_escape_gives_way_to_a_control", false, "\x1b\rx", {"control 0d", "text x"}},
        ParserCase{"cursor_position", false, "\x1b[12;40H\x1b[H\x1b[;5f",
                   {"csi 12;40 H", "csi  H", "csi ;5 f"}},
        ParserCase{"private_modes", false, "\x1b[?25l\x1b[=7h\x1b[?7;33h",
                   {"csi ?25 l", "csi =7 h", "csi ?7;33 h"}},
        ParserCase{"sub_parameters_are_marked_not_kept", false, "\x1b[38:2:10:20:30;1m",
                   {"csi 38:;1 m"}},
        ParserCase{"numbers_are_clamped", false, "\x1b[123456789A", {"csi 9999 A"}},
        ParserCase{"parameters_past_sixteen_are_counted", false,
                   "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18m",
                   {"csi 1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16 (18 given) m"}},
        ParserCase{"malformed_sequences_are_dropped_whole", false,
                   "\x1b[1?h\x1b[1 q\x1b[1 2Ax", {"text x"}},
        ParserCase{"a_byte_outside_the_grammar_abandons_the_sequence", false, "\x1b[12\x07x",
                   {"control 07", "text x"}},
        ParserCase{"strings_are_consumed", false, "\x1b]0;title\x07still\x1b\x1b\\x\x1bPq\x1b\\y",
                   {"text xy"}},
        ParserCase{"avatar_bytes_are_glyphs_for_ansi", false, "\x16\x01\x19" "a\x03",
                   {"text \x16\x01\x19" "a\x03"}},
        ParserCase{"avatar_commands", true, "\x16\x02\x16\x07\x16\x08\x05\x0a\x16\x09\x16\x0e",
                   {"avatar 02 00 00 00 00 00", "avatar 07 00 00 00 00 00",
                    "avatar 08 05 0a 00 00 00", "avatar 09 00 00 00 00 00",
                    "avatar 0e 00 00 00 00 00"}},
        ParserCase{"avatar_areas", true,
                   "\x16\x0a\x02\x01\x01\x19\x50\x16\x0c\x1f\x03\x04\x16\x0d\x4e\xb1\x02\x03",
                   {"avatar 0a 02 01 01 19 50", "avatar 0c 1f 03 04 00 00",
                    "avatar 0d 4e b1 02 03 00"}},
        ParserCase{"avatar_attribute_and_its_dle_escape", true,
                   "\x16\x01\x1e\x16\x01\x10\x91\x16\x01\x10x",
                   {"avatar 01 1e 00 00 00 00", "avatar 01 91 00 00 00 00",
                    "avatar 01 10 00 00 00 00", "text x"}},
        ParserCase{"unknown_avatar_command_is_dropped_with_its_prefix", true, "\x16\x1aZ",
                   {"text Z"}},
        ParserCase{"escapes_work_for_avatar_callers", true, "\x1b[2J\x16\x07",
                   {"csi 2 J", "avatar 07 00 00 00 00 00"}},
        ParserCase{"repeats_expand", true, "\x19-\x05|\x16\x19\x02<>\x03|\x19x\x00"s,
                   {"text -----|<><><>|"}},
        ParserCase{"a_repeat_of_commands_repeats_the_commands", true, "\x16\x19\x03\x16\x07z\x02",
                   {"avatar 07 00 00 00 00 00", "text z", "avatar 07 00 00 00 00 00", "text z"}},
        ParserCase{"a_repeated_command_may_take_its_arguments_from_the_stream", true,
                   "\x19\x16\x01\x08\x05\x06",
                   {"avatar 08 05 06 00 00 00"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ^V^Y of `inner`, `times` times.
std::string repeat_of(const std::string& inner, int times) {
  // Length and count each travel as one byte, so neither may exceed 255. The s suffix makes the
  // first operand a std::string; a plain literal plus a char would be pointer arithmetic.
  return "\x16\x19"s + static_cast<char>(inner.size()) + inner + static_cast<char>(times);
}

std::size_t glyphs_of(const std::string& stream, std::vector<std::string>* events = nullptr) {
  ScreenParser parser;
  parser.set_avatar(true);
  Recorder out;
  parser.feed(std::span(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()), out);
  if (events != nullptr) *events = out.events;
  return out.glyphs;
}

TEST(ScreenParser, NestedRepeatsAreFollowedThreeDeep) {
  const std::string z16 = "\x19z\x10";
  // Three levels of 16 give 16 x 16 x 16 = 4096.
  EXPECT_EQ(glyphs_of(repeat_of(repeat_of(z16, 16), 16)), 4096u);
  // One level more, and the innermost repeat is consumed without showing anything.
  EXPECT_EQ(glyphs_of(repeat_of(repeat_of(repeat_of(z16, 16), 16), 16) + "after"), 5u);
}

TEST(ScreenParser, ARunawayRepeatStopsAtItsBudget) {
  // 255 x 255 x 255 z would be 16 million bytes; one outermost command gives at
  // most 65536, and the stream goes on after it.
  const std::string z255 = "\x19z\xff";
  std::vector<std::string> events;
  std::size_t glyphs = glyphs_of(repeat_of(repeat_of(z255, 255), 255) + "after", &events);
  // The extra 5 are the glyphs of "after", which lie outside the repeat.
  EXPECT_LE(glyphs, 65536u + 5u);
  // The lower bound shows that the repeat was expanded up to near its budget, not dropped as a
  // whole.
  EXPECT_GT(glyphs, 60000u);
  // This has to stop the test, since back() on an empty vector is undefined.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().substr(events.back().size() - 5), "after");
}

}  // namespace
}  // namespace plebix::kit
