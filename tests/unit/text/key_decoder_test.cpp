#include "door/text/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plebix::text {
namespace {

std::string describe(const Key& k) {
  std::string s = k.alt ? "Alt-" : "";
  if (k.name == KeyName::Char) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", k.byte);
    return s + buf;
  }
  if (k.name == KeyName::CursorReport) {
    return s + "CPR " + std::to_string(k.row) + ";" + std::to_string(k.column);
  }
  return s + key_name_text(k.name);
}

// Feeds the bytes (each chunk then expiring, as a reader whose wait ran out) and
// describes every key that came out.
std::vector<std::string> decode(const std::vector<std::string>& chunks) {
  KeyDecoder d;
  std::vector<std::string> keys;
  for (const std::string& chunk : chunks) {
    for (const char c : chunk) {
      d.feed(static_cast<std::uint8_t>(c));
      while (auto k = d.next()) keys.push_back(describe(*k));
    }
    d.expire();
    while (auto k = d.next()) keys.push_back(describe(*k));
    EXPECT_FALSE(d.pending());
  }
  return keys;
}

std::vector<std::string> decode(const std::string& bytes) { return decode(std::vector{bytes}); }

struct Case {
  const char* bytes;
  std::vector<std::string> keys;
};

TEST(KeyDecoder, KnowsTheCommonEncodings) {
  const std::vector<Case> cases = {
      // ANSI and xterm cursor keys, VT100 application mode, with modifiers.
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {"Up", "Down", "Right", "Left"}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", {"Up", "Down", "Right", "Left"}},
      {"\x1b[1;5A\x1b[1;3D", {"Up", "Alt-Left"}},
      // Home and End: xterm, VT220 tilde codes, rxvt, SyncTERM.
      {"\x1b[H\x1b[F\x1bOH\x1bOF", {"Home", "End", "Home", "End"}},
      {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1b[K", {"Home", "End", "Home", "End", "End"}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {"Insert", "Delete", "PageUp", "PageDown"}},
      {"\x1b[@\x1b[V\x1b[U", {"Insert", "PageUp", "PageDown"}},
      // Function keys: VT100 PF1-4, xterm, the Linux console.
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {"F1", "F2", "F3", "F4"}},
      {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~", {"F1", "F5", "F6", "F10", "F11", "F12"}},
      {"\x1b[[A\x1b[[E", {"F1", "F5"}},
      {"\x1b[1;2P\x1bO3Q", {"F1", "Alt-F2"}},
      // The numeric keypad in application mode stands for its characters.
      {"\x1bOp\x1bOy\x1bOM\x1bOk", {"0x30", "0x39", "0x0D", "0x2B"}},
      // Alt and a character; a cursor position report.
      {"\x1bx\x1b" "1", {"Alt-0x78", "Alt-0x31"}},
      {"\x1b[12;40R", {"CPR 12;40"}},
      // Sequences that name no key here.
      {"\x1b[Z\x1b[99~\x1b[?1;2c\x1b[ q", {"Unknown", "Unknown", "Unknown", "Unknown"}},
      // Plain bytes, CP437 above 0x7F included, go through as they are.
      {"a\r\x7f\xb0", {"0x61", "0x0D", "0x7F", "0xB0"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.bytes), c.keys) << "for ESC" << c.bytes + 1;
  }
}

TEST(KeyDecoder, ALoneEscapeIsEscOnceTheRestIsOverdue) {
  KeyDecoder d;
  d.feed(0x1b);
  EXPECT_TRUE(d.pending());
  EXPECT_FALSE(d.next());
  d.expire();
  EXPECT_FALSE(d.pending());
  const auto k = d.next();
  ASSERT_TRUE(k);
  EXPECT_TRUE(k->is_char(0x1b));

  // ESC [ and ESC O alone are Alt keys; a longer unfinished sequence is dropped.
  EXPECT_EQ(decode(std::vector<std::string>{"\x1b[", "\x1bO", "\x1b[12"}),
            (std::vector<std::string>{"Alt-0x5B", "Alt-0x4F", "Unknown"}));
}

TEST(KeyDecoder, SequencesSplitAtAnyByteDecodeTheSame) {
  const std::string stream = "a\x1b[1;5A\x1bOP\x1b[[B\x1b[24~\x1b[3;12Rz";
  const std::vector<std::string> whole = decode(stream);
  KeyDecoder d;
  std::vector<std::string> one_by_one;
  for (const char c : stream) {
    d.feed(static_cast<std::uint8_t>(c));
    while (auto k = d.next()) one_by_one.push_back(describe(*k));
  }
  EXPECT_EQ(one_by_one, whole);
  EXPECT_EQ(whole, (std::vector<std::string>{"0x61", "Up", "F1", "F2", "F12", "CPR 3;12", "0x7A"}));
}

TEST(KeyDecoder, ABrokenSequenceGivesBackWhatBrokeIt) {
  const std::vector<Case> cases = {
      // ESC then Enter, another ESC, or a CP437 character: Esc and that key.
      {"\x1b\r", {"0x1B", "0x0D"}},
      {"\x1b\x1b[A", {"0x1B", "Up"}},
      {"\x1b\xe9", {"0x1B", "0xE9"}},
      // A sequence cut off by Enter or by a new ESC.
      {"\x1b[1\r", {"Unknown", "0x0D"}},
      {"\x1b[1\x1b[B", {"Unknown", "Down"}},
      {"\x1bO\r", {"Alt-0x4F", "0x0D"}},
      {"\x1b[[\r", {"Unknown", "0x0D"}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.bytes + 1;
}

TEST(KeyDecoder, AnOverlongSequenceIsDroppedAndReadingGoesOn) {
  std::string bytes = "\x1b[";
  bytes += std::string(40, '1');
  bytes += "Ax";
  // The sequence is dropped at its 17th byte; the digits after it are keys again.
  std::vector<std::string> expected{"Unknown"};
  for (int i = 0; i < 40 - 15; ++i) expected.push_back("0x31");
  expected.push_back("0x41");
  expected.push_back("0x78");
  EXPECT_EQ(decode(bytes), expected);
  // Huge parameters stay in range.
  EXPECT_EQ(decode("\x1b[9999999;99999R"), (std::vector<std::string>{"CPR 65535;65535"}));
}

TEST(DoorKeyByte, CharactersAndDeleteOnly) {
  EXPECT_EQ(door_key_byte(Key::character('a')), 'a');
  EXPECT_EQ(door_key_byte(Key::character(0x1b)), 0x1b);
  EXPECT_EQ(door_key_byte(Key::character(0xb0)), 0xb0);
  EXPECT_EQ(door_key_byte(Key::named(KeyName::Delete)), 0x7f);
  EXPECT_FALSE(door_key_byte(Key::character('a', true)));
  for (const KeyName name : {KeyName::Up, KeyName::Home, KeyName::F1, KeyName::F12,
                             KeyName::CursorReport, KeyName::Unknown}) {
    EXPECT_FALSE(door_key_byte(Key::named(name))) << key_name_text(name);
  }
}

}  // namespace
}  // namespace plebix::text
