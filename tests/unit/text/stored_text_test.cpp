#include "door/text/stored_text.h"

#include <gtest/gtest.h>

#include <string>

#include "door/kit/screen/screen_parser.h"

namespace plebix::text {
namespace {

using namespace std::string_literals;

struct ByteCase {
  const char* name;
  std::uint8_t stored;
  std::uint8_t plain;
  std::uint8_t ansi;
  std::uint8_t avatar;
};

void PrintTo(const ByteCase& c, std::ostream* os) { *os << c.name; }

class ShownStoredByte : public ::testing::TestWithParam<ByteCase> {};

TEST_P(ShownStoredByte, IsTheGlyphTheTerminalDrawsOrAQuestionMark) {
  const ByteCase& c = GetParam();
  EXPECT_EQ(shown_stored_byte(c.stored, TerminalMode::Plain), c.plain);
  EXPECT_EQ(shown_stored_byte(c.stored, TerminalMode::Ansi), c.ansi);
  EXPECT_EQ(shown_stored_byte(c.stored, TerminalMode::Avatar), c.avatar);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ShownStoredByte,
    ::testing::Values(
        // Controls every terminal acts on.
        ByteCase{"bel", 0x07, '?', '?', '?'}, ByteCase{"backspace", 0x08, '?', '?', '?'},
        ByteCase{"tab", 0x09, '?', '?', '?'}, ByteCase{"line_feed", 0x0A, '?', '?', '?'},
        ByteCase{"form_feed", 0x0C, '?', '?', '?'}, ByteCase{"carriage_return", 0x0D, '?', '?', '?'},
        ByteCase{"escape", 0x1B, '?', '?', '?'},
        // AVATAR's commands, glyphs to an ANSI terminal.
        ByteCase{"avatar_prefix", 0x16, '?', 0x16, '?'}, ByteCase{"avatar_repeat", 0x19, '?', 0x19, '?'},
        // CP437's smileys, arrows and the house, which no plain terminal draws.
        ByteCase{"smiley", 0x01, '?', 0x01, 0x01}, ByteCase{"dle", 0x10, '?', 0x10, 0x10},
        ByteCase{"shift_out", 0x0E, '?', 0x0E, 0x0E}, ByteCase{"unit_separator", 0x1F, '?', 0x1F, 0x1F},
        ByteCase{"delete", 0x7F, '?', 0x7F, 0x7F},
        // What callers type stays.
        ByteCase{"blank", ' ', ' ', ' ', ' '}, ByteCase{"letter", 'a', 'a', 'a', 'a'},
        ByteCase{"tilde", '~', '~', '~', '~'}, ByteCase{"backquote", '`', '`', '`', '`'},
        ByteCase{"c_cedilla", 0x80, 0x80, 0x80, 0x80}, ByteCase{"box_line", 0xC4, 0xC4, 0xC4, 0xC4},
        ByteCase{"no_break_space", 0xFF, 0xFF, 0xFF, 0xFF}));

// What a terminal's parser makes of a stream in ground state.
class Recorder final : public kit::ScreenActions {
 public:
  void text(std::span<const std::uint8_t> glyphs) override { shown.append(glyphs.begin(), glyphs.end()); }
  void control(std::uint8_t) override { ++acted; }
  void escape(std::uint8_t) override { ++acted; }
  void csi(const kit::CsiSequence&) override { ++acted; }
  void avatar(const kit::AvatarCommand&) override { ++acted; }
  std::string shown;
  int acted = 0;
};

// Every byte, shown to an ANSI or AVATAR terminal, is a glyph that terminal draws
// and nothing it acts on; shown to a plain terminal it is printable.
TEST(ShownStoredByte, NoByteActsOnTheTerminalItIsShownTo) {
  for (const bool avatar : {false, true}) {
    const TerminalMode mode = avatar ? TerminalMode::Avatar : TerminalMode::Ansi;
    for (int b = 1; b < 256; ++b) {
      const std::uint8_t shown = shown_stored_byte(static_cast<std::uint8_t>(b), mode);
      kit::ScreenParser parser;
      parser.set_avatar(avatar);
      Recorder recorder;
      const std::uint8_t bytes[] = {shown, 'x'};
      parser.feed(bytes, recorder);
      EXPECT_EQ(recorder.acted, 0) << avatar << " " << b;
      const std::string expected{static_cast<char>(shown), 'x'};
      EXPECT_EQ(recorder.shown, expected) << avatar << " " << b;
    }
  }
  for (int b = 1; b < 256; ++b) {
    const std::uint8_t shown = shown_stored_byte(static_cast<std::uint8_t>(b), TerminalMode::Plain);
    EXPECT_TRUE(shown >= 0x20 && shown != 0x7F) << b;
  }
}

struct TextCase {
  const char* name;
  std::string stored;
  TerminalMode mode;
  std::string shown;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ShownStoredText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ShownStoredText, MapsTheShownBytesOnly) {
  EXPECT_EQ(shown_stored_text(GetParam().stored, GetParam().mode), GetParam().shown);
}

// A clipboard write (OSC 52), a title change, a screen clear and a bell.
const std::string k_hostile = "Hi\x1b]52;c;cGxlYml4\x07 \x1b]0;owned\x07\x0c\x1b[2J\x01\x7f!";

INSTANTIATE_TEST_SUITE_P(
    Texts, ShownStoredText,
    ::testing::Values(
        TextCase{"hostile_to_ansi", k_hostile, TerminalMode::Ansi,
                 "Hi?]52;c;cGxlYml4? ?]0;owned???[2J\x01\x7f!"},
        TextCase{"hostile_to_avatar", k_hostile, TerminalMode::Avatar,
                 "Hi?]52;c;cGxlYml4? ?]0;owned???[2J\x01\x7f!"},
        TextCase{"hostile_to_plain", k_hostile, TerminalMode::Plain,
                 "Hi?]52;c;cGxlYml4? ?]0;owned???[2J?" "?!"},
        TextCase{"avatar_attribute_command", "a\x16\x01\x0f" "b\x19z\x05", TerminalMode::Avatar,
                 "a?\x01\x0f" "b?z\x05"},
        TextCase{"avatar_codes_to_ansi", "a\x16\x01\x0f" "b\x19z\x05", TerminalMode::Ansi,
                 "a\x16\x01\x0f" "b\x19z\x05"},
        TextCase{"typed_text_unchanged", "Caf\x82 \xfc" "ber na\x8bve [=- 100% -=]", TerminalMode::Plain,
                 "Caf\x82 \xfc" "ber na\x8bve [=- 100% -=]"},
        TextCase{"ends_at_nul", "ab\0\x07"s, TerminalMode::Ansi, "ab"},
        TextCase{"empty", "", TerminalMode::Ansi, ""},
        // Colour descriptions keep their bytes, which never reach a screen: a tab
        // still separates two colour words. The text after them is mapped.
        TextCase{"description_kept", "a`bright\twhite`\x07" "b", TerminalMode::Ansi,
                 "a`bright\twhite`?b"},
        TextCase{"unclosed_description_kept", "a\x07`red\x07", TerminalMode::Plain, "a?`red\x07"},
        TextCase{"two_descriptions", "`red`\x1b`\x1b`\x1b", TerminalMode::Ansi, "`red`?`\x1b`?"}));

}  // namespace
}  // namespace plebix::text
