/*
 * Checks three codecs: the encoder that turns the door's CP437 output into UTF-8, the decoder that
 * turns a UTF-8 caller's keys into CP437, and the line decoder that recognises UTF-8 keys on a
 * CP437 line. All three hold state between calls, an open sequence in the encoder and an
 * unfinished character in the decoders, so small helpers give each case a new codec. For the same
 * reason the splitting tests cut a stream at every position and ask for the same output as from
 * the whole. The encoder is also measured against the screen parser, and a round trip at the end
 * joins encoder and decoder.
 */
#include "door/text/charset.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "door/kit/screen/screen_parser.h"
#include "door/session/art.h"
#include "door/text/cp437.h"

namespace plebix::text {
namespace {

using namespace std::string_literals;

std::string utf8_of(std::uint8_t b) { return std::string(cp437_to_utf8(b)); }

// A new encoder for each call, so that a sequence left open by one case cannot swallow the first
// bytes of the next.
std::string encode_with(bool avatar, const std::string& bytes) {
  Utf8Encoder encoder(avatar);
  return encoder.encode(bytes);
}

// What the screen parser makes of one byte in ground state.
class Recorder final : public kit::ScreenActions {
 public:
  void text(std::span<const std::uint8_t> glyphs) override { shown.append(glyphs.begin(), glyphs.end()); }
  void control(std::uint8_t) override { ++controls; }
  void escape(std::uint8_t) override {}
  void csi(const kit::CsiSequence&) override {}
  void avatar(const kit::AvatarCommand&) override {}
  std::string shown;
  int controls = 0;
};

// Every byte the local screen shows as a glyph reaches a UTF-8 caller as its
// character; every byte it acts on (or drops) reaches the caller as it is.
TEST(Utf8Encoder, TheBytesTheLocalScreenShowsBecomeTheirCharacters) {
  for (const bool avatar : {false, true}) {
    for (int value = 0; value < 256; ++value) {
      const auto b = static_cast<std::uint8_t>(value);
      if (b == 0x1B || (avatar && (b == 0x16 || b == 0x19))) continue;  // they open sequences
      SCOPED_TRACE(testing::Message() << (avatar ? "AVATAR" : "ANSI") << " byte " << value);
      // A new parser for each byte keeps it in ground state. Its AVATAR setting must be that of
      // the encoder, or the two would read the byte by different grammars.
      kit::ScreenParser parser;
      parser.set_avatar(avatar);
      Recorder seen;
      parser.feed(std::span(&b, 1), seen);
      const std::string got = encode_with(avatar, std::string(1, static_cast<char>(b)));
      // The parser's verdict picks the expectation: a byte it reports as text must come out as its
      // character, every other byte unchanged. A change in what the local screen shows is thus
      // noticed here without a second list of glyphs.
      if (!seen.shown.empty()) {
        EXPECT_EQ(got, utf8_of(b));
      } else {
        EXPECT_EQ(got, std::string(1, static_cast<char>(b)));
      }
    }
  }
  // The control range as the line sends it: the glyphs translated, the controls kept.
  EXPECT_EQ(encode_with(false, std::string("\x01\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x1a\x1c\x7f\x00", 13)),
            std::string("\u263A\x07\x08\x09\x0a\u2642\x0c\x0d\u266B\u2192\u221F\u2302") + '\0');
}

struct Passage {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters and digits only.
  const char* name;
  bool avatar;
  // A std::string and not a pointer, since EmptyPatternRepeat and RepeatNothing contain a zero
  // byte. Their literals carry the s suffix, without which the text would end at that byte.
  std::string in;
  std::string out;
};

class Utf8EncoderPassages : public testing::TestWithParam<Passage> {};

TEST_P(Utf8EncoderPassages, SequencesPassUnchangedAndTheGlyphsAroundThemAreTranslated) {
  const Passage& p = GetParam();
  EXPECT_EQ(encode_with(p.avatar, p.in), p.out);
}

// A string object, so that it can be joined to a literal with +. Its UTF-8 form is three bytes, E2
// 94 80, for the one byte in CP437.
const std::string k_rule = "\u2500";  // 0xC4
const std::string k_shade = "\u2591";  // 0xB0

// Bytes that belong to a sequence pass as they are, and the first byte behind it is translated
// again. In AttributeByte, 8F is the argument of 16 01 and stays, while the C4 after it becomes
// the box line. ScrollArea takes five bytes after its command, so 06 is the first glyph. In
// PatternRepeat the 02 is the length of the pattern C4 CD, 03 is the count, and B0 is text once
// more.
INSTANTIATE_TEST_SUITE_P(
    Streams, Utf8EncoderPassages,
    testing::Values(
        Passage{"ColourThenRule", false, "\x1b[0;1;37;44m\xc4\xc4", "\x1b[0;1;37;44m" + k_rule + k_rule},
        Passage{"ClearAndHome", false, "\x1b[2J\x1b[H\x1b[12;40H", "\x1b[2J\x1b[H\x1b[12;40H"},
        Passage{"PrivateModes", false, "\x1b[?25l\x1b[=7h\x1b" "7\x1b" "8", "\x1b[?25l\x1b[=7h\x1b" "7\x1b" "8"},
        // A final byte P after ESC [ is no string.
        Passage{"DeleteCharacters", false, "\x1b[P\xc4", "\x1b[P" + k_rule},
        Passage{"StringsAreLeftAlone", false, "\x1bP\xc4\x01\x1b\x1b\\\xb0",
                "\x1bP\xc4\x01\x1b\x1b\\" + k_shade},
        Passage{"StringAfterADoubledEsc", false, "\x1b\x1b]\xc4\x1b\\", "\x1b\x1b]\xc4\x1b\\"},
        Passage{"EscInsideAStringDoesNotEndIt", false, "\x1b_\x1bx\xc4\x1b\\\xc4",
                "\x1b_\x1bx\xc4\x1b\\" + k_rule},
        // A byte outside the grammar ends a sequence on the terminal and is shown.
        Passage{"HighByteEndsASequence", false, "\x1b[1\xc4", "\x1b[1" + k_rule},
        Passage{"LoneEscBeforeAGlyph", false, "\x1b\xb0", "\x1b" + k_shade},
        Passage{"GlyphControlInsideASequence", false, "\x1b[3\x01", "\x1b[3\u263A"},
        // Without AVATAR, ^V and ^Y are glyphs like the rest.
        Passage{"AnsiShowsCtrlVAndCtrlY", false, "\x16\x01\x8f\x19\xc4\x05",
                "\u25AC\u263A\u00C5\u2193" + k_rule + "\u2663"},
        Passage{"AttributeByte", true, "\x16\x01\x8f\xc4", "\x16\x01\x8f" + k_rule},
        Passage{"AttributeBehindDle", true, "\x16\x01\x10\x8f\xc4", "\x16\x01\x10\x8f" + k_rule},
        Passage{"DleItselfTheAttribute", true, "\x16\x01\x10\x01", "\x16\x01\x10\u263A"},
        Passage{"GotoWithSmallCoordinates", true, "\x16\x08\x05\x0a\x03", "\x16\x08\x05\x0a\u2665"},
        Passage{"ScrollArea", true, "\x16\x0a\x01\x02\x03\x04\x05\x06", "\x16\x0a\x01\x02\x03\x04\x05\u2660"},
        Passage{"ClearAndFillAreas", true, "\x16\x0c\x1f\x02\x03\x16\x0d\x1f\xdb\x02\x03\xdb",
                "\x16\x0c\x1f\x02\x03\x16\x0d\x1f\xdb\x02\x03\u2588"},
        Passage{"PatternRepeat", true, "\x16\x19\x02\xc4\xcd\x03\xb0", "\x16\x19\x02\xc4\xcd\x03" + k_shade},
        Passage{"EmptyPatternRepeat", true, "\x16\x19\x00\x05\x01"s, "\x16\x19\x00\x05\u263A"s},
        Passage{"CommandWithoutArguments", true, "\x16\x07\x01", "\x16\x07\u263A"},
        Passage{"UnknownCommand", true, "\x16\x7f\x01", "\x16\x7f\u263A"},
        Passage{"EscInsideAnAvatarArgument", true, "\x16\x08\x1b\x02\xc4", "\x16\x08\x1b\x02" + k_rule},
        // ^Y's one character byte cannot hold a multi-byte character: the run itself.
        Passage{"RepeatOfAGlyph", true, "\x19\xc4\x05", k_rule + k_rule + k_rule + k_rule + k_rule},
        Passage{"RepeatOfAControlGlyph", true, "\x19\x01\x02", "\u263A\u263A"},
        Passage{"RepeatNothing", true, "\x19\xc4\x00-"s, "-"},
        Passage{"RepeatOfAscii", true, "\x19-\x05", "\x19-\x05"},
        Passage{"RepeatOfAControl", true, "\x19\x0d\x02", "\x19\x0d\x02"},
        Passage{"EscThenAvatar", true, "\x1b\x16\x01\x8f", "\x1b\x16\x01\x8f"}),
    [](const auto& info) { return std::string(info.param.name); });

// Streams of every kind, for the splitting tests.
std::vector<std::pair<bool, std::string>> sample_streams() {
  std::vector<std::pair<bool, std::string>> streams;
  // Packs the hard cases into one text: a string with glyph bytes and a doubled ESC inside, a
  // sequence ended by a high byte and a lone ESC before a glyph. It has to end outside any
  // sequence, since the splitting test checks in_sequence() after the last byte.
  const std::string ansi = "\x1b[0;1;37;44m\xc4\xc4\x1bP\xc4\x01\x1b\x1b\\\xb0\x1b[1\xc4\x1b\xb0 Caf\x82 \x01\x0b\x7f\xff";
  // Behind 16 01 10 the next byte decides: 8F still belongs to the command, but 01 is a glyph. The
  // stream has both forms, so a cut right after the 10 must leave that question open in the
  // encoder.
  const std::string avatar = "\x16\x01\x10\x8f\xc4\x16\x08\x05\x0a\x03\x16\x19\x02\xc4\xcd\x03\xb0\x19\xc4\x05\x19-\x05" +
           ansi + "\x16\x01\x10\x01";
  streams.emplace_back(false, ansi);
  streams.emplace_back(true, avatar);
  streams.emplace_back(false, art::menu_screen());
  return streams;
}

TEST(Utf8Encoder, AStreamSplitAnywhereGivesTheSameBytes) {
  for (const auto& [avatar, stream] : sample_streams()) {
    const std::string whole = encode_with(avatar, stream);
    // The cuts run from 1 to size - 1, so both pieces hold at least one byte. The ASSERT leaves
    // the test at the first bad cut instead of printing a message for each position.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
      Utf8Encoder encoder(avatar);
      std::string out = encoder.encode(stream.substr(0, cut));
      out += encoder.encode(stream.substr(cut));
      ASSERT_EQ(out, whole) << "cut at " << cut << " of " << testing::PrintToString(stream);
    }
    Utf8Encoder encoder(avatar);
    std::string out;
    // One byte for each call is the finest split: whatever the encoder knows of the sequence must
    // come from its own state.
    for (char c : stream) out += encoder.encode(std::string(1, c));
    EXPECT_EQ(out, whole);
    EXPECT_FALSE(encoder.in_sequence());
  }
}

TEST(Utf8Encoder, KnowsWhenASequenceIsOpenAndForgetsItOnReset) {
  Utf8Encoder encoder(true);
  // 16 08 still waits for its two coordinates, so the sequence counts as open although both bytes
  // have already been passed on.
  EXPECT_EQ(encoder.encode("\x16\x08"), "\x16\x08");
  EXPECT_TRUE(encoder.in_sequence());
  encoder.reset();
  EXPECT_FALSE(encoder.in_sequence());
  // After the reset the coordinates that were to come are text again.
  EXPECT_EQ(encoder.encode("\x05\xc4"), "\u2663" + k_rule);
  EXPECT_EQ(encoder.encode("\x1bP"), "\x1bP");
  EXPECT_TRUE(encoder.in_sequence());
  encoder.set_avatar(false);
  EXPECT_TRUE(encoder.in_sequence());
  EXPECT_EQ(encoder.encode("\xc4\x1b\\\xc4"), "\xc4\x1b\\" + k_rule);
}

// ---- the decoder ----

struct Decoded {
  std::string bytes;
  // Counts malformed input only. A well-formed character that CP437 lacks gives the replacement
  // and adds nothing here.
  std::size_t rejected = 0;
};

Decoded decode(const std::string& utf8) {
  Utf8Decoder decoder;
  Decoded d;
  // The decoder reads unsigned bytes, so the characters of the string are viewed as such in place,
  // without a copy.
  d.rejected = decoder.decode(std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()),
                              d.bytes);
  // decode() keeps an unfinished character for the next read, and finish() reports it at the end
  // of the input. Without this step "ab" followed by E2 82 would show no rejection at all.
  if (decoder.finish()) ++d.rejected;
  return d;
}

TEST(Utf8Decoder, EveryCharacterOfCp437ComesBackAsItsByte) {
  // Starts at 0x80, since the pictures of lower bytes do not come back: the smiley (0x01) and the
  // house (0x7F) give the replacement, as the next test shows.
  for (int value = 0x80; value < 0x100; ++value) {
    const auto b = static_cast<std::uint8_t>(value);
    const Decoded d = decode(utf8_of(b));
    EXPECT_EQ(d.bytes, std::string(1, static_cast<char>(b))) << "byte " << value;
    EXPECT_EQ(d.rejected, 0u);
  }
  // ASCII, controls and ESC included, is itself.
  for (int value = 0; value < 0x80; ++value) {
    EXPECT_EQ(decode(std::string(1, static_cast<char>(value))).bytes, std::string(1, static_cast<char>(value)));
  }
  // The expected text is broken after \x81 because the b that follows is a hex digit and would be
  // read as part of the escape.
  EXPECT_EQ(decode("Caf\u00e9 \u00fcber na\u00efve").bytes, "Caf\x82 \x81" "ber na\x8bve");
  EXPECT_EQ(decode("\u2554\u2550\u2557 \u00bd \u03c0 \u00a0").bytes, "\xc9\xcd\xbb \xab \xe3 \xff");
}

TEST(Utf8Decoder, CharactersCp437LacksBecomeTheReplacement) {
  struct Case {
    const char* name;
    std::string utf8;
  };
  for (const Case& c : {
           Case{"euro", "\u20ac"},
           Case{"o with double acute", "\u0151"},
           Case{"a C1 control", "\u0080"},
           Case{"the replacement character", "\ufffd"},
           Case{"a four-byte character", "\U0001F600"},
           Case{"the last code point", "\U0010FFFF"},
           // Glyphs of the control range would arrive as Ctrl keys.
           Case{"smiley", "\u263a"},
           Case{"up arrow", "\u2191"},
           Case{"house (0x7F)", "\u2302"},
       }) {
    SCOPED_TRACE(c.name);
    // The x behind the character shows that one character gives one replacement, however many
    // bytes it had, and that the decoder then starts afresh.
    const Decoded d = decode(c.utf8 + "x");
    EXPECT_EQ(d.bytes, std::string(1, static_cast<char>(k_charset_replacement)) + "x");
    EXPECT_EQ(d.rejected, 0u);
  }
}

TEST(Utf8Decoder, MalformedInputIsRejectedAndTheByteAfterItKept) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    std::size_t rejected;
  };
  // The count depends on how far the bytes could still have become a character. E2 82 before A is
  // a good beginning cut short and counts once. In E0 80 80 the second byte cannot follow E0, so
  // E0 is refused and then each 80 as a lone continuation byte, three in all. ED A0 80 and F4 90
  // 80 80 are counted the same way, with three and four.
  for (const Case& c : {
           Case{"lone continuation", "\x80" "A", "A", 1},
           Case{"two lone continuations", "\xbf\xbf", "", 2},
           Case{"overlong slash, C0", "\xc0\xaf" "A", "A", 2},
           Case{"overlong, C1", "\xc1\xbf", "", 2},
           Case{"overlong three-byte NUL", "\xe0\x80\x80", "", 3},
           Case{"overlong three-byte", "\xe0\x9f\xbf", "", 3},
           Case{"overlong four-byte", "\xf0\x8f\xbf\xbf", "", 4},
           Case{"surrogate", "\xed\xa0\x80", "", 3},
           Case{"last surrogate", "\xed\xbf\xbf", "", 3},
           Case{"beyond U+10FFFF", "\xf4\x90\x80\x80", "", 4},
           Case{"F5", "\xf5\x80\x80\x80", "", 4},
           Case{"FE and FF", "\xfe\xff", "", 2},
           Case{"cut by ASCII", "\xc3" "A", "A", 1},
           Case{"three-byte cut by ASCII", "\xe2\x82" "A", "A", 1},
           Case{"four-byte cut by Enter", "\xf0\x9f\x98\r", "\r", 1},
           Case{"cut by a cursor key", "\xe2\x1b[A", "\x1b[A", 1},
           Case{"cut by a new lead", "\xc3\xc3\xa9", "\x82", 1},
           Case{"cut at the end (carrier loss)", "ab\xe2\x82", "ab", 1},
           Case{"four-byte cut at the end", "\xf0\x9f\x98", "", 1},
       }) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.in);
    EXPECT_EQ(d.bytes, c.out);
    EXPECT_EQ(d.rejected, c.rejected);
  }
}

TEST(Utf8Decoder, ACharacterSplitAcrossReadsIsStillOneByte) {
  // Has characters of one, two, three and four bytes, so the cuts fall at each place inside a
  // character.
  const std::string typed = "Caf\u00e9 \u00fcber na\u00efve \u2500\U0001F600!";
  const std::string expected = "Caf\x82 \x81" "ber na\x8bve \xc4?!";
  // Both 0 and the full size are tried, so one of the two reads may be empty.
  for (std::size_t cut = 0; cut <= typed.size(); ++cut) {
    Utf8Decoder decoder;
    std::string out;
    const auto* data = reinterpret_cast<const std::uint8_t*>(typed.data());
    std::size_t rejected = decoder.decode(std::span(data, cut), out);
    // The second read must go to the same decoder, which holds the bytes of the cut character, and
    // it adds to what out already has.
    rejected += decoder.decode(std::span(data + cut, typed.size() - cut), out);
    EXPECT_EQ(out, expected) << "cut at " << cut;
    // A character cut by the end of a read is waiting and not malformed, so nothing may be
    // counted.
    EXPECT_EQ(rejected, 0u);
    EXPECT_FALSE(decoder.pending());
  }
}

TEST(Utf8Decoder, FeedReportsEachByteAsItComes) {
  Utf8Decoder decoder;
  // E2 94 80 is the box line: the first two bytes give nothing and leave the character pending,
  // the third gives C4.
  Utf8Decoder::Step s = decoder.feed(0xE2);
  EXPECT_FALSE(s.has_byte);
  EXPECT_EQ(s.rejected, 0);
  EXPECT_TRUE(decoder.pending());
  s = decoder.feed(0x94);
  EXPECT_FALSE(s.has_byte);
  s = decoder.feed(0x80);
  EXPECT_TRUE(s.has_byte);
  EXPECT_EQ(s.byte, 0xC4);
  EXPECT_FALSE(decoder.pending());
  // A cut sequence and the key that cut it, in one step.
  (void)decoder.feed(0xC3);
  s = decoder.feed('q');
  EXPECT_EQ(s.rejected, 1);
  EXPECT_TRUE(s.has_byte);
  EXPECT_EQ(s.byte, 'q');
  // Cut by a byte that is itself malformed: two rejections at once.
  (void)decoder.feed(0xC3);
  s = decoder.feed(0xC0);
  EXPECT_EQ(s.rejected, 2);
  EXPECT_FALSE(s.has_byte);
  // C0 was refused at once and left nothing open, so there is nothing to report here, unlike after
  // the F0 below.
  EXPECT_FALSE(decoder.finish());
  (void)decoder.feed(0xF0);
  EXPECT_TRUE(decoder.finish());
  // finish() also forgets the open character, so the decoder can go on with new input.
  EXPECT_FALSE(decoder.pending());
}

TEST(Utf8Decoder, SaysWhichCharactersCp437Lacks) {
  Utf8Decoder decoder;
  (void)decoder.feed(0xE2);
  (void)decoder.feed(0x82);
  Utf8Decoder::Step s = decoder.feed(0xAC);  // the euro sign
  EXPECT_TRUE(s.has_byte);
  // The replacement is itself a question mark, so the byte alone cannot tell it from a typed one;
  // this flag does.
  EXPECT_TRUE(s.replaced);
  EXPECT_EQ(s.byte, k_charset_replacement);
  s = decoder.feed('?');  // typed as it is
  EXPECT_TRUE(s.has_byte);
  EXPECT_FALSE(s.replaced);
  (void)decoder.feed(0xC3);
  s = decoder.feed(0xA9);
  EXPECT_FALSE(s.replaced);
  EXPECT_EQ(s.byte, 0x82);
  EXPECT_EQ(cp437_for_key(U'\u00e9'), std::optional<std::uint8_t>(0x82));
  EXPECT_EQ(cp437_for_key(U'\u263a'), std::nullopt);  // ☺: only in the control range
  EXPECT_EQ(cp437_for_key(U'\u2302'), std::nullopt);  // ⌂: 0x7F, the Delete key
  EXPECT_EQ(cp437_for_key(U'\u20ac'), std::nullopt);
  // The ESC character is a real key and keeps its value; it is the pictures of the control range
  // that are refused.
  EXPECT_EQ(cp437_for_key(U'\x1b'), std::optional<std::uint8_t>(0x1B));
}

// ---- UTF-8 keys on a CP437 line ----

std::string cp437_line(const std::string& bytes, std::size_t* decoded = nullptr) {
  Cp437LineDecoder decoder;
  std::string out;
  const std::size_t n =
      decoder.decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), out);
  // Lets go of bytes still held as the possible start of a character. Without it a text that ends
  // in a lone C3 would lose that byte.
  for (const std::uint8_t b : decoder.expire()) out += static_cast<char>(b);
  if (decoded != nullptr) *decoded = n;
  return out;
}

TEST(Cp437LineDecoder, WellFormedUtf8BecomesCp437AndEverythingElseStaysAsItCame) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    // Sequences read as UTF-8, including those that end as '?'. Where it is 0, the output has to
    // equal the input.
    std::size_t decoded;
  };
  // Nothing is dropped on this line, unlike in the UTF-8 decoder. C4 C4 C4 cannot be UTF-8, as C4
  // needs a continuation byte behind it, so all three pass as box characters. In C3 C3 A9 the
  // second C3 releases the first as it came and then begins a sequence of its own, which gives C3
  // 82 and a count of 1.
  for (const Case& c : {
           // Well-formed sequences of two, three and four bytes.
           Case{"two bytes: Caf\u00e9", "Caf\xc3\xa9", "Caf\x82", 1},
           Case{"two bytes: \u00fc \u00df \u00bd", "\xc3\xbc \xc3\x9f \xc2\xbd", "\x81 \xe1 \xab", 3},
           Case{"three bytes: a box line", "\xe2\x94\x80\xe2\x95\x90", "\xc4\xcd", 2},
           Case{"three bytes CP437 lacks: the euro sign", "\xe2\x82\xac", "?", 1},
           Case{"three bytes of the control range: smiley", "\xe2\x98\xba", "?", 1},
           Case{"four bytes: an emoji", "a\xf0\x9f\x98\x80" "b", "a?b", 1},
           Case{"the last code point", "\xf4\x8f\xbf\xbf", "?", 1},
           // ASCII, controls and escape sequences.
           Case{"ASCII", "Tea or coffee?\r", "Tea or coffee?\r", 0},
           Case{"a cursor key", "\x1b[A", "\x1b[A", 0},
           // A CP437 caller's own bytes, typed alone.
           Case{"CP437 letters", "Caf\x82 \x81" "ber na\x8bve", "Caf\x82 \x81" "ber na\x8bve", 0},
           Case{"a box character typed alone, then Enter", "\xc4\r", "\xc4\r", 0},
           Case{"a lone lead byte at the end", "ab\xc3", "ab\xc3", 0},
           Case{"a lone continuation byte", "\xb3", "\xb3", 0},
           Case{"box characters that cannot be UTF-8", "\xc4\xc4\xc4", "\xc4\xc4\xc4", 0},
           Case{"a corner and a line", "\xda\xc4\xc4", "\xda\xc4\xc4", 0},
           Case{"bytes of F5 and above", "\xf5\x80\xfe\xff", "\xf5\x80\xfe\xff", 0},
           // Malformed sequences stay as they came; the byte that cut one short
           // is read afresh.
           Case{"overlong, C0", "\xc0\xaf", "\xc0\xaf", 0},
           Case{"overlong, C1", "\xc1\xbf", "\xc1\xbf", 0},
           Case{"overlong three-byte", "\xe0\x80\xaf", "\xe0\x80\xaf", 0},
           Case{"overlong four-byte", "\xf0\x8f\xbf\xbf", "\xf0\x8f\xbf\xbf", 0},
           Case{"a surrogate", "\xed\xa0\x80", "\xed\xa0\x80", 0},
           Case{"beyond U+10FFFF", "\xf4\x90\x80\x80", "\xf4\x90\x80\x80", 0},
           Case{"cut short by ASCII", "\xe2\x82" "A", "\xe2\x82" "A", 0},
           Case{"cut short by Enter", "\xf0\x9f\x98\r", "\xf0\x9f\x98\r", 0},
           Case{"cut short by a cursor key", "\xe2\x1b[A", "\xe2\x1b[A", 0},
           Case{"cut short by the lead of a good one", "\xc3\xc3\xa9", "\xc3\x82", 1},
           Case{"cut short at the end", "x\xf0\x9f\x98", "x\xf0\x9f\x98", 0},
       }) {
    SCOPED_TRACE(c.name);
    std::size_t decoded = 0;
    EXPECT_EQ(cp437_line(c.in, &decoded), c.out);
    EXPECT_EQ(decoded, c.decoded);
  }
}

TEST(Cp437LineDecoder, ASequenceSplitAcrossReadsIsStillOneByte) {
  // The C3 near the end is released by the x behind it, so the output is complete without expire()
  // and nothing is pending, wherever the cut falls.
  const std::string typed = "Caf\xc3\xa9 \xe2\x94\x80\xf0\x9f\x98\x80 \xc3" "x";
  const std::string expected = "Caf\x82 \xc4? \xc3" "x";
  for (std::size_t cut = 0; cut <= typed.size(); ++cut) {
    Cp437LineDecoder decoder;
    std::string out;
    const auto* data = reinterpret_cast<const std::uint8_t*>(typed.data());
    decoder.decode(std::span(data, cut), out);
    decoder.decode(std::span(data + cut, typed.size() - cut), out);
    EXPECT_EQ(out, expected) << "cut at " << cut;
    EXPECT_FALSE(decoder.pending());
  }
}

TEST(Cp437LineDecoder, ALeadByteWaitsAndIsGivenAsItCameWhenOverdue) {
  Cp437LineDecoder decoder;
  // A count of 0 means that the byte is held back, not that it is lost.
  EXPECT_EQ(decoder.feed(0xE2).count, 0u);
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.feed(0x94).count, 0u);
  // Gives back both held bytes in the order they came, marked as not decoded, and clears them, so
  // a second call gives none.
  const Cp437LineDecoder::Bytes held = decoder.expire();
  EXPECT_EQ(std::string(held.begin(), held.end()), "\xe2\x94");
  EXPECT_FALSE(held.decoded);
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.expire().count, 0u);
  // Afterwards the next sequence is read afresh.
  EXPECT_EQ(decoder.feed(0xC3).count, 0u);
  const Cp437LineDecoder::Bytes e = decoder.feed(0xA9);
  EXPECT_EQ(std::string(e.begin(), e.end()), "\x82");
  EXPECT_TRUE(e.decoded);
}

// What the encoder sends, the decoder reads back: every byte a caller can type
// (the door's texts take 32-255, 0x7F being the Delete key).
TEST(Charset, TextThroughBothCodecsComesBackUnchanged) {
  std::string all;
  for (int b = 0x20; b < 0x100; ++b) {
    if (b != 0x7F) all += static_cast<char>(b);
  }
  EXPECT_EQ(decode(encode_with(false, all)).bytes, all);
  // The fixed seed makes the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  // 0xFF is left out of the range and takes the place of 0x7F below. Each byte the caller can type
  // is then equally likely, and 0x7F does not occur.
  std::uniform_int_distribution<int> pick(0x20, 0xFE);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int n = 0; n < 70; ++n) {
      const int b = pick(rng);
      text += static_cast<char>(b == 0x7F ? 0xFF : b);
    }
    ASSERT_EQ(decode(encode_with(false, text)).bytes, text);
  }
}

}  // namespace
}  // namespace plebix::text
