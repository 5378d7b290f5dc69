/*
 * Checks how the bytes a caller's terminal sends become keys. Bytes are fed one at a time and the
 * finished keys drained after each; where input stops in the middle of a sequence, expire() plays
 * the part of a wait that ran out. The keys are turned into short names, so each case compares a
 * list of readable words. The hard part under test is the NUL byte, which may be padding, the
 * second half of an Enter or the start of a scan code, depending on what stands around it.
 */
#include "door/text/caller_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plebix::text {
namespace {

// Gives each key a name for the expected lists. Printable characters stand for themselves and
// other bytes are shown in hex, so a space reads 0x20 and a lone ESC 0x1B.
std::string describe(const Key& k) {
  std::string s = k.alt ? "Alt-" : "";
  if (k.name == KeyName::Char) {
    if (k.byte == '\r') return s + "Enter";
    if (k.byte >= 0x21 && k.byte <= 0x7E) return s + static_cast<char>(k.byte);
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", k.byte);
    return s + buf;
  }
  return s + key_name_text(k.name);
}

// Loops because one byte can finish more than one key: a CR that breaks off an escape sequence
// gives Unknown and then Enter.
void take(CallerKeys& keys, std::vector<std::string>& out) {
  while (auto k = keys.next()) out.push_back(describe(*k));
}

// Feeds each chunk as one read; between chunks the reader's wait runs out.
std::vector<std::string> read_keys(const std::vector<std::string>& chunks) {
  CallerKeys keys;
  std::vector<std::string> out;
  for (const std::string& chunk : chunks) {
    for (const char c : chunk) {
      keys.feed(static_cast<std::uint8_t>(c));
      take(keys, out);
    }
    // An unfinished ESC or NUL at the end of a chunk is settled here. The keys that this releases
    // need a second take(), after which nothing may be left waiting.
    if (keys.pending()) keys.expire();
    take(keys, out);
    EXPECT_FALSE(keys.pending());
  }
  // Input still waiting gives a list that no case expects, so it cannot pass for a correct result.
  return keys.pending() ? std::vector<std::string>{"still pending"} : out;
}

std::vector<std::string> read_keys(const std::string& bytes) { return read_keys(std::vector{bytes}); }

using Keys = std::vector<std::string>;
// Built by count, because the literal "\0" would convert to an empty string.
const std::string k_nul(1, '\0');

struct Case {
  const char* what;
  std::vector<std::string> chunks;
  Keys keys;
};

// An LF or NUL right after a CR belongs to it, even when it arrives in the next read after the
// wait ran out. An LF with no CR before it is an Enter of its own, so two LFs give two.
TEST(CallerKeys, EnterIsOneKeyHoweverTheTerminalSendsIt) {
  const std::vector<Case> cases = {
      {"CR", {"a\rb"}, {"a", "Enter", "b"}},
      {"CR LF", {"a\r\nb"}, {"a", "Enter", "b"}},
      {"CR NUL", {"a\r" + k_nul + "b"}, {"a", "Enter", "b"}},
      {"LF", {"a\nb"}, {"a", "Enter", "b"}},
      {"CR LF over two reads", {"a\r", "\nb"}, {"a", "Enter", "b"}},
      {"CR NUL over two reads", {"a\r", k_nul + "b"}, {"a", "Enter", "b"}},
      {"two CRs", {"\r\r"}, {"Enter", "Enter"}},
      {"two CR LFs", {"\r\n\r\n"}, {"Enter", "Enter"}},
      {"two CR NULs", {"\r" + k_nul + "\r" + k_nul}, {"Enter", "Enter"}},
      {"two LFs", {"\n\n"}, {"Enter", "Enter"}},
      {"the keypad's Enter", {"\x1bOM"}, {"Enter"}},
      {"CR after an unfinished sequence", {"\x1b[1\r"}, {"Unknown", "Enter"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_keys(c.chunks), c.keys) << c.what;
}

// These are the PC's extended key codes: a NUL, then a byte that would otherwise be a character. H
// after a NUL is Up, while a plain H is the letter.
TEST(CallerKeys, NulAndAScanCodeAreOneKey) {
  const std::vector<Case> cases = {
      {"cursor keys", {k_nul + "H" + k_nul + "P" + k_nul + "K" + k_nul + "M"},
       {"Up", "Down", "Left", "Right"}},
      {"editing keys",
       {k_nul + "G" + k_nul + "O" + k_nul + "I" + k_nul + "Q" + k_nul + "R" + k_nul + "S"},
       {"Home", "End", "PageUp", "PageDown", "Insert", "Delete"}},
      {"function keys", {k_nul + ";" + k_nul + "D" + k_nul + "\x85" + k_nul + "\x86"},
       {"F1", "F10", "F11", "F12"}},
      {"between letters", {"a" + k_nul + "Hb"}, {"a", "Up", "b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_keys(c.chunks), c.keys) << c.what;
}

// A NUL that is padding never takes the next key with it.
TEST(CallerKeys, PaddingNulsLeaveTheNextKeyAlone) {
  // The letters H, P and Q are also scan codes, so a NUL wrongly paired with them would show as
  // Up, Down or PageDown. A NUL is taken as padding after a CR or CR LF, in a run, or when the
  // wait ends before another byte comes.
  const std::vector<Case> cases = {
      {"after CR", {"\r" + k_nul + "H"}, {"Enter", "H"}},
      {"after CR NUL", {"\r" + k_nul + k_nul + "H"}, {"Enter", "H"}},
      {"after CR LF", {"\r\n" + k_nul + "P"}, {"Enter", "P"}},
      {"a run", {k_nul + k_nul + k_nul + "Q"}, {"Q"}},
      {"before a byte that is no scan code", {"a" + k_nul + "b"}, {"a", "b"}},
      {"alone at the end of a read", {"a" + k_nul, "H"}, {"a", "H"}},
      {"inside an escape sequence", {"\x1b[" + k_nul + "A"}, {"Unknown", "A"}},
      {"after ESC", {"\x1b" + k_nul + "H"}, {"0x1B", "H"}},
      {"only NULs", {std::string(1000, '\0')}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_keys(c.chunks), c.keys) << c.what;
}

// Escape sequences go through the key decoder as they are.
TEST(CallerKeys, EscapeSequencesAreTheDecodersKeys) {
  EXPECT_EQ(read_keys("\x1b[A\x1bOB\x1b[3~\x1b[11~x"), (Keys{"Up", "Down", "Delete", "F1", "x"}));
  // The same two bytes in one read are Alt-x; apart, the wait runs out after ESC and each is its
  // own key. The vector type is spelled out because two bare literals in braces could also be read
  // as the iterator pair of one string.
  EXPECT_EQ(read_keys(std::vector<std::string>{"\x1b", "x"}), (Keys{"0x1B", "x"}));
  EXPECT_EQ(read_keys("\x1bx"), (Keys{"Alt-x"}));
}

// Byte by byte gives the same keys as the whole stream at once.
TEST(CallerKeys, ByteByByteEqualsWhole) {
  // Puts the different forms side by side, so that what is remembered from one key could spoil the
  // next: CR LF before an escape sequence, a scan code before CR NUL, and two padding NULs before
  // a letter.
  const std::string stream = "ab\r\n\x1b[A" + k_nul + "H\r" + k_nul + "c\n\x1bOP" + k_nul + k_nul +
                             "d\x7f\x08\xff\xe9";
  CallerKeys keys;
  Keys one_by_one;
  // expire() is not called here, so every key has to come out of the bytes alone.
  for (const char c : stream) {
    keys.feed(static_cast<std::uint8_t>(c));
    take(keys, one_by_one);
  }
  EXPECT_EQ(one_by_one, read_keys(stream));
  EXPECT_EQ(one_by_one, (Keys{"a", "b", "Enter", "Up", "Up", "Enter", "c", "Enter", "F1", "d",
                              "0x7F", "0x08", "0xFF", "0xE9"}));
}

}  // namespace
}  // namespace plebix::text
