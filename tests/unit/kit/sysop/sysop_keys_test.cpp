// The sysop's key bindings: which bytes from the sysop's keyboard are commands,
// and that every other key reaches the door as it was typed.
#include "door/kit/sysop/sysop_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using text::Key;
using text::KeyName;

const TimePoint k_start{std::chrono::hours(10)};

std::string describe(const SysopEvent& e) {
  if (e.kind == SysopEvent::Kind::Key) {
    std::string s = "key";
    for (unsigned char c : e.key) {
      char hex[8];
      std::snprintf(hex, sizeof hex, " %02X", c);
      s += hex;
    }
    return s;
  }
  switch (e.command) {
    case SysopCommand::Chat: return "Chat";
    case SysopCommand::HangUp: return "HangUp";
    case SysopCommand::LockOut: return "LockOut";
    case SysopCommand::Shell: return "Shell";
    case SysopCommand::KeyboardToggle: return "Keyboard";
    case SysopCommand::DropToBbs: return "DropToBbs";
    case SysopCommand::TimeUp: return "TimeUp";
    case SysopCommand::TimeDown: return "TimeDown";
    case SysopCommand::StatusPage: return "Page" + std::to_string(e.page);
    case SysopCommand::Refused: return "Refused";
  }
  return "?";
}

// Feeds each chunk at once, then lets the rest of a cut sequence run out (as the
// kit does after its short wait), and describes what came out.
std::vector<std::string> events(const std::vector<std::string>& chunks, Ms between = 0ms) {
  SysopKeyReader reader;
  TimePoint now = k_start;
  std::vector<std::string> out;
  for (const std::string& chunk : chunks) {
    for (char c : chunk) reader.feed(static_cast<std::uint8_t>(c), now);
    reader.expire(now);
    while (auto e = reader.next()) out.push_back(describe(*e));
    now += between;
  }
  return out;
}

std::vector<std::string> events(const std::string& bytes) { return events(std::vector{bytes}); }

struct Case {
  const char* label;
  std::string bytes;
  std::vector<std::string> want;
};

TEST(SysopKeys, EveryCommandHasAnAltKeyAndTheCtrlOForm) {
  const std::vector<Case> cases = {
      {"chat", "\x1b" "c", {"Chat"}},
      {"hang up", "\x1b" "h", {"HangUp"}},
      {"lock out", "\x1b" "l", {"LockOut"}},
      {"shell", "\x1b" "s", {"Shell"}},
      {"keyboard", "\x1b" "k", {"Keyboard"}},
      {"drop to BBS", "\x1b" "d", {"DropToBbs"}},
      {"time", "\x1b+\x1b=\x1b-\x1b_", {"TimeUp", "TimeUp", "TimeDown", "TimeDown"}},
      {"Alt-Up and Alt-Down", "\x1b[1;3A\x1b[1;3B", {"TimeUp", "TimeDown"}},
      {"pages", "\x1b" "0\x1b" "3\x1b" "7\x1b" "8", {"Page0", "Page3", "Page7", "Page8"}},
      {"help", "\x1b?\x1b/", {"Page7", "Page7"}},
      {"shifted Alt keys", "\x1b" "C\x1b" "H", {"Chat", "HangUp"}},
      {"function keys", "\x1bOP\x1b[15~\x1b[19~\x1b[20~", {"Page0", "Page4", "Page7", "Page8"}},
      {"Ctrl-O forms", "\x0f" "c\x0f" "H\x0f" "l\x0f" "s\x0f" "k\x0f" "d",
       {"Chat", "HangUp", "LockOut", "Shell", "Keyboard", "DropToBbs"}},
      {"Ctrl-O time and pages", "\x0f+\x0f-\x0f\x1b[A\x0f\x1b[B\x0f" "5\x0f" "8\x0f?",
       {"TimeUp", "TimeDown", "TimeUp", "TimeDown", "Page5", "Page8", "Page7"}},
      {"Ctrl-O with Alt held", "\x0f\x1b" "c", {"Chat"}},
  };
  for (const Case& c : cases) EXPECT_EQ(events(c.bytes), c.want) << c.label;
}

TEST(SysopKeys, OrdinaryTypingReachesTheDoorUnchanged) {
  const std::vector<Case> cases = {
      {"letters of every command", "chlskdCHLSKD+-0123456789?",
       {"key 63", "key 68", "key 6C", "key 73", "key 6B", "key 64", "key 43", "key 48", "key 4C",
        "key 53", "key 4B", "key 44", "key 2B", "key 2D", "key 30", "key 31", "key 32", "key 33",
        "key 34", "key 35", "key 36", "key 37", "key 38", "key 39", "key 3F"}},
      // Ctrl-A clears the chat window, Ctrl-] detaches a monitor: both go on.
      {"control keys", "\r\n\b\x7f\x01\x1d\t", {"key 0D", "key 0A", "key 08", "key 7F", "key 01",
                                                "key 1D", "key 09"}},
      {"a lone Esc", "\x1b", {"key 1B"}},
      {"two Escs", "\x1b\x1b", {"key 1B", "key 1B"}},
      // Other keys as the caller's: Delete as DEL, the rest read as nothing, so
      // that none of their bytes types a letter.
      {"cursor keys", "\x1b[A\x1b[D\x1bOB\x1b[3~\x1b[1;5C", {"key 7F"}},
      {"unbound Alt keys", "\x1b" "a\x1b" "x\x1b" "1" "2", {"Page1", "key 32"}},
      {"F10 and F12 are no sysop keys", "\x1b[21~\x1b[24~x", {"key 78"}},
      {"CP437 bytes", "\x81\xe1", {"key 81", "key E1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(events(c.bytes), c.want) << c.label;
}

TEST(SysopKeys, CtrlOTwiceGivesOneAndEscTakesItBack) {
  EXPECT_EQ(events("\x0f\x0f"), std::vector<std::string>{"key 0F"});
  // Esc and a key at once are an Alt key: Ctrl-O Alt-C is the chat as well.
  EXPECT_EQ(events("\x0f\x1b" "q"), std::vector<std::string>{"Refused"});
  // Ctrl-O and a key that means nothing: refused, and the key is not typed.
  EXPECT_EQ(events("\x0f" "q" "q"), (std::vector<std::string>{"Refused", "key 71"}));
  // An Esc cut off from what follows it (split reads) still takes it back.
  EXPECT_EQ(events(std::vector<std::string>{"\x0f\x1b", "c"}), std::vector<std::string>{"key 63"});
}

TEST(SysopKeys, CtrlOLapsesAfterItsPatience) {
  EXPECT_EQ(events({"\x0f", "c"}, k_sysop_prefix_patience - 1ms), std::vector<std::string>{"Chat"});
  EXPECT_EQ(events({"\x0f", "c"}, k_sysop_prefix_patience), std::vector<std::string>{"key 63"});
  SysopKeyReader reader;
  reader.feed(k_sysop_prefix, k_start);
  EXPECT_TRUE(reader.prefix_waiting(k_start + k_sysop_prefix_patience - 1ms));
  EXPECT_FALSE(reader.prefix_waiting(k_start + k_sysop_prefix_patience));
}

TEST(SysopKeys, SequencesSplitAnywhereStillDecode) {
  EXPECT_EQ(events(std::vector<std::string>{"\x1b"}), std::vector<std::string>{"key 1B"});
  SysopKeyReader reader;
  for (char c : std::string("\x1b[1;3")) reader.feed(static_cast<std::uint8_t>(c), k_start);
  EXPECT_TRUE(reader.pending());
  EXPECT_FALSE(reader.next());
  reader.feed('A', k_start);
  auto e = reader.next();
  ASSERT_TRUE(e);
  EXPECT_EQ(describe(*e), "TimeUp");
}

}  // namespace
}  // namespace plebix::kit
