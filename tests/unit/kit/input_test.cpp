#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "door/kit/kit.h"
#include "door/kit/session.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using test::ScriptedConnection;
using test::SessionFixture;

// The sysop's keyboard with keys queued up front.
class QueuedConsole final : public LocalConsole {
 public:
  explicit QueuedConsole(std::string keys) : m_keys(keys.begin(), keys.end()) {}
  void refresh(const LocalScreen&) override {}
  std::optional<std::uint8_t> read_key(Ms) override {
    if (m_keys.empty()) return std::nullopt;
    const auto b = static_cast<std::uint8_t>(m_keys.front());
    m_keys.pop_front();
    return b;
  }

 private:
  std::deque<char> m_keys;
};

// Passes everything to the scripted line and notes, at every wait, how long
// ago the kernel last ran and how long the wait may take.
class WatchedLine final : public Connection {
 public:
  explicit WatchedLine(std::unique_ptr<Connection> inner) : m_inner(std::move(inner)) {}
  bool send(std::span<const std::uint8_t> bytes) override { return m_inner->send(bytes); }
  std::optional<std::uint8_t> receive(Ms timeout) override {
    if (timeout > Ms(0)) {
      const Kit& k = kit();
      m_waits.push_back(
          {std::chrono::duration_cast<Ms>(kit_clock().now() - k.last_kernel), timeout});
      m_kernel_runs.push_back(k.last_kernel);
    }
    return m_inner->receive(timeout);
  }
  bool carrier() const override { return m_inner->carrier(); }

  struct Wait {
    Ms since_kernel;
    Ms timeout;
  };
  std::vector<Wait> m_waits;
  std::vector<TimePoint> m_kernel_runs;

 private:
  std::unique_ptr<Connection> m_inner;
};

TEST(DoorGetKey, WithoutWaitingReturnsZeroOrTheKeyThatIsThere) {
  SessionFixture fx;
  EXPECT_EQ(door_get_key(false), 0);
  fx.line().type("a");
  fx.clock().advance(5s);
  EXPECT_EQ(door_get_key(false), 'a');
  EXPECT_FALSE(fx.kit().control.last_key_local);
  EXPECT_EQ(fx.kit().last_input, fx.clock().now());
  EXPECT_EQ(door_get_key(false), 0);
}

TEST(DoorGetKey, TheKernelRunsEvery250MsWhileItWaits) {
  SessionFixture fx;
  auto watched = std::make_unique<WatchedLine>(std::move(fx.kit().line));
  WatchedLine& line = *watched;
  fx.kit().line = std::move(watched);
  const TimePoint start = fx.clock().now();
  fx.line().type("k", 2000ms);
  EXPECT_EQ(door_get_key(true), 'k');
  EXPECT_EQ(fx.clock().now(), start + 2000ms);
  ASSERT_FALSE(line.m_waits.empty());
  for (const auto& w : line.m_waits) {
    EXPECT_LE(w.since_kernel + w.timeout, k_housekeeping_interval)
        << "a wait would leave the kernel unrun for longer than 250 ms";
  }
  std::vector<TimePoint> runs = line.m_kernel_runs;
  runs.erase(std::unique(runs.begin(), runs.end()), runs.end());
  EXPECT_GE(runs.size(), 8u);
}

TEST(DoorGetKey, TheSysopsKeysComeFirst) {
  SessionFixture fx;
  fx.kit().console = std::make_unique<QueuedConsole>("S");
  fx.line().type("c");
  EXPECT_EQ(door_get_key(true), 'S');
  EXPECT_TRUE(fx.kit().control.last_key_local);
  EXPECT_EQ(door_get_key(true), 'c');
  EXPECT_FALSE(fx.kit().control.last_key_local);
}

TEST(DoorGetKey, NulBytesCarryNoKey) {
  SessionFixture fx;
  fx.line().type(std::string("\0\0x", 3));
  EXPECT_EQ(door_get_key(true), 'x');
}

// A line that is gone ends the session at once; nothing waits on it.
TEST(DoorGetKey, ALostLineEndsTheSessionInsteadOfWaiting) {
  SessionFixture fx;
  fx.line().caller_hangs_up();
  const TimePoint start = fx.clock().now();
  EXPECT_EQ(fx.run([] { door_get_key(true); }), k_exit_carrier_lost);
  EXPECT_EQ(fx.clock().now(), start);
  EXPECT_EQ(fx.kit().control.end_reason, EndReason::CarrierLost);
}

// Inside door_exit the session cannot end again, so a wait on a dead line must
// return instead of spinning.
TEST(DoorGetKey, InsideDoorExitALostLineGivesNoKey) {
  SessionFixture fx;
  static int answers = -1;
  fx.kit().control.before_exit_hook = [] {
    static_cast<ScriptedConnection&>(*kit().line).caller_hangs_up();
    answers = door_get_key(true) + door_get_answer("yn");
  };
  EXPECT_EQ(fx.run([] { door_exit(0, false); }), 0);
  EXPECT_EQ(answers, 0);
}

struct KeyCase {
  const char* what;
  std::string bytes;      // one burst, as the terminal sends it
  std::string keys;       // what door_get_key returns, key by key
};

// One keystroke, one key: whatever the terminal's encoding, an arrow never comes
// out as three keys, Enter never as two.
TEST(DoorGetKey, OneKeyPerKeystroke) {
  const std::string nul(1, '\0');
  const std::vector<KeyCase> cases = {
      {"Enter as CR", "a\rb", "a\rb"},
      {"Enter as CR LF", "a\r\nb", "a\rb"},
      {"Enter as CR NUL", "a\r" + nul + "b", "a\rb"},
      {"Enter as LF", "a\nb", "a\rb"},
      {"ANSI cursor keys", "\x1b[A\x1b[B\x1b[C\x1b[Dx", "x"},
      {"VT100 application mode", "\x1bOA\x1bOB\x1bOC\x1bODx", "x"},
      {"xterm with modifiers", "\x1b[1;5A\x1b[1;2Cx", "x"},
      {"Home, End, Insert, PgUp, PgDn", "\x1b[1~\x1b[4~\x1b[H\x1b[F\x1b[2~\x1b[5~\x1b[6~x", "x"},
      {"SyncTERM", "\x1b[K\x1b[@\x1b[V\x1b[Ux", "x"},
      {"function keys", "\x1bOP\x1bOS\x1b[15~\x1b[24~\x1b[[Ax", "x"},
      {"DoorWay scan codes", nul + "H" + nul + "P" + nul + "K" + nul + "M" + nul + ";x", "x"},
      {"Delete as DEL", "\x1b[3~" + nul + "S\x7f\x08", "\x7f\x7f\x7f\x08"},
      {"Alt keys", "\x1bxy", "y"},
      {"a cursor report", "\x1b[12;40Rz", "z"},
      {"the keypad in application mode", "\x1bOq\x1bOM", "1\r"},
  };
  for (const KeyCase& c : cases) {
    SessionFixture fx;
    fx.line().type(c.bytes);
    fx.line().hang_up_when_drained();
    std::string got;
    fx.run([&] {
      for (;;) got += static_cast<char>(door_get_key(true));
    });
    EXPECT_EQ(got, c.keys) << c.what;
  }
}

// A read that does not wait still waits the short while the rest of a key may
// take, and no longer: a lone Esc is Esc once the rest is overdue.
TEST(DoorGetKey, WithoutWaitingAKeyWhoseRestIsOnItsWayIsWaitedFor) {
  SessionFixture fx;
  fx.line().type("\x1b[");
  fx.line().type("A", 20ms);
  fx.line().type("\x1b", 1s);
  const TimePoint start = fx.clock().now();
  EXPECT_EQ(door_get_key(false), 0) << "Up is dropped";
  EXPECT_EQ(fx.clock().now() - start, 20ms);
  fx.clock().advance(1s);
  const TimePoint esc = fx.clock().now();
  EXPECT_EQ(door_get_key(false), 0x1B);
  EXPECT_GE(fx.clock().now() - esc, LineKeys::k_patience);
  EXPECT_LE(fx.clock().now() - esc, LineKeys::k_patience + 10ms);
  EXPECT_EQ(door_get_key(false), 0);
}

// A dropped key is still a keystroke: the inactivity timeout starts afresh.
TEST(DoorGetKey, ADroppedKeyCountsAsActivity) {
  SessionFixture fx;
  fx.clock().advance(5s);
  fx.line().type("\x1b[A");
  EXPECT_EQ(door_get_key(false), 0);
  EXPECT_EQ(fx.kit().last_input, fx.clock().now());
}

TEST(DoorGetAnswer, MatchesWithoutCaseAndReturnsTheSetsOwnCharacter) {
  SessionFixture fx;
  fx.line().type("xq?n");
  EXPECT_EQ(door_get_answer("YN"), 'N');
  fx.line().type("Y");
  EXPECT_EQ(door_get_answer("yn"), 'y');
  fx.line().type("\r");
  EXPECT_EQ(door_get_answer("\n\r"), '\r');
  EXPECT_EQ(fx.output(), "") << "nothing is echoed";
}

TEST(DoorGetAnswer, AnEmptySetReturnsAtOnce) {
  SessionFixture fx;
  fx.line().type("abc");
  EXPECT_EQ(door_get_answer(""), '\0');
  EXPECT_EQ(door_get_answer(nullptr), '\0');
  EXPECT_EQ(fx.line().pending_input(), 3u);
}

struct InputCase {
  const char* name;
  std::string keys;
  int max_length;
  unsigned char lowest;
  unsigned char highest;
  std::string text;  // what the buffer holds afterwards
  std::string sent;  // everything the caller received
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class DoorInputStr : public ::testing::TestWithParam<InputCase> {};

TEST_P(DoorInputStr, EditsEchoesAndEnds) {
  const InputCase& c = GetParam();
  SessionFixture fx;
  fx.line().type(c.keys);
  // A guard after the buffer: nothing may be written past max_length + 1 bytes.
  std::vector<char> buffer(static_cast<std::size_t>(std::max(c.max_length, 0)) + 1 + 8, '\x55');
  door_input_str(buffer.data(), c.max_length, c.lowest, c.highest);
  EXPECT_EQ(std::string(buffer.data()), c.text);
  EXPECT_EQ(fx.output(), c.sent);
  for (std::size_t i = static_cast<std::size_t>(std::max(c.max_length, 0)) + 1; i < buffer.size();
       ++i) {
    EXPECT_EQ(buffer[i], '\x55') << "overrun at " << i;
  }
  EXPECT_EQ(fx.line().pending_input(), 0u);
}

const std::string k_nul(1, '\0');

INSTANTIATE_TEST_SUITE_P(
    Cases, DoorInputStr,
    ::testing::Values(
        InputCase{"Plain", "abc\r", 10, ' ', '~', "abc", "abc\n\r"},
        InputCase{"LineFeedEndsToo", "ab\n", 10, ' ', '~', "ab", "ab\n\r"},
        InputCase{"BackspaceAtStartSendsNothing",
                  "\b\x7f"
                  "ab\b\r",
                  10, ' ', '~', "a", "ab\b \b\n\r"},
        InputCase{"DeleteIsBackspace",
                  "abc\x7f\x7f"
                  "d\r",
                  10, ' ', '~', "ad", "abc\b \b\b \bd\n\r"},
        InputCase{"OutOfRangeIgnored", "a1b2 3\r", 10, '0', '9', "123", "123\n\r"},
        InputCase{"ControlBytesIgnored",
                  "a\x01\x02\x07\t\x0c"
                  "b\r",
                  10, ' ', '~', "ab", "ab\n\r"},
        InputCase{"ControlBytesIgnoredEvenInRange",
                  "a\x01\x1a"
                  "b\r",
                  10, 1, 255, "ab", "ab\n\r"},
        InputCase{"NulIgnored", "a" + k_nul + "b\r", 10, 1, 255, "ab", "ab\n\r"},
        InputCase{"ArrowKeysLeaveNothing", "a\x1b[Ab\x1b[1;5Cc\x1bOPd\x1b[15~\r", 10, ' ', '~',
                  "abcd", "abcd\n\r"},
        InputCase{"AltLetterLeavesNothing", "a\x1bxb\r", 10, ' ', '~', "ab", "ab\n\r"},
        InputCase{"EnterAfterEscStillEnds", "ab\x1b\r", 10, ' ', '~', "ab", "ab\n\r"},
        InputCase{"EnterInsideASequenceStillEnds", "ab\x1b[1\r", 10, ' ', '~', "ab", "ab\n\r"},
        InputCase{"AtMostMaxCharacters", "abcdef\r", 3, ' ', '~', "abc", "abc\n\r"},
        InputCase{"RoomAgainAfterBackspace", "abc\bxy\r", 3, ' ', '~', "abx", "abc\b \bx\n\r"},
        InputCase{"MaxZeroTakesNothing", "abc\r", 0, ' ', '~', "", "\n\r"},
        InputCase{"NegativeMaxTakesNothing", "abc\r", -5, ' ', '~', "", "\n\r"},
        InputCase{"HighBytesWhenInRange", "\x80\xe9\xff\r", 10, ' ', 255, "\x80\xe9\xff",
                  "\x80\xe9\xff\n\r"},
        InputCase{"TheDeleteKeyErases", "abc\x1b[3~" + k_nul + "Sd\r", 10, ' ', '~', "ad",
                  "abc\b \b\b \bd\n\r"},
        InputCase{"DoorWayKeysLeaveNothing", "a" + k_nul + "Hb" + k_nul + "Kc\r", 10, ' ', '~', "abc",
                  "abc\n\r"}),
    [](const auto& info) { return std::string(info.param.name); });

// ESC alone, and a key typed well after it: the key counts.
TEST(DoorInputStrTiming, AKeyLongAfterALoneEscIsTyped) {
  SessionFixture fx;
  fx.line().type("\x1b");
  fx.line().type("[x\r", 1s);
  char buffer[11];
  door_input_str(buffer, 10, ' ', '~');
  EXPECT_STREQ(buffer, "[x");
}

// A client that sends Enter as two bytes: each prompt ends once, so the second
// prompt gets its own text and not an empty line; also when the second byte
// comes in a later packet.
TEST(DoorInputStrTiming, EnterAsTwoBytesEndsOnePromptNotTwo) {
  for (const std::string& second : {std::string("\n"), std::string(1, '\0')}) {
    for (const kit::Ms gap : {0ms, 40ms}) {
      SessionFixture fx;
      fx.line().type("ab\r");
      fx.line().type(second + "cd\r" + second, gap);
      char first[11];
      char next[11];
      door_input_str(first, 10, ' ', '~');
      door_input_str(next, 10, ' ', '~');
      EXPECT_STREQ(first, "ab");
      EXPECT_STREQ(next, "cd");
      EXPECT_EQ(fx.output(), "ab\n\rcd\n\r");
    }
  }
}

// A caller pastes 100 KB into a prompt: the text holds what fits, nothing else
// is echoed, and the Enter at the end still ends it.
TEST(DoorInputStrTiming, APastedFloodFillsOnlyTheField) {
  SessionFixture fx;
  std::string paste;
  for (int i = 0; i < 100 * 1024; ++i) paste += static_cast<char>(i % 3 == 0 ? '\x1b' : 'a' + i % 26);
  fx.line().type(paste + "\r");
  char buffer[46];
  door_input_str(buffer, 45, ' ', 255);
  EXPECT_EQ(std::strlen(buffer), 45u);
  EXPECT_EQ(fx.output().size(), 45u + 2u);
  EXPECT_EQ(fx.line().pending_input(), 0u);
}

TEST(DoorInputStrTiming, TheLocalScreenShowsTheEcho) {
  SessionFixture fx;
  fx.line().type("hallo\b\b\b\bey\r");
  char buffer[21];
  door_input_str(buffer, 20, ' ', '~');
  EXPECT_STREQ(buffer, "hey");
  EXPECT_EQ(fx.screen().row_text(0).substr(0, 6), "hey   ");
  EXPECT_EQ(fx.screen().cursor_row(), 1);
  EXPECT_EQ(fx.screen().cursor_col(), 0);
}

TEST(DoorInputStrTiming, CarrierLossWhileTypingEndsTheSession) {
  SessionFixture fx;
  fx.line().type("ab");
  fx.line().hang_up_when_drained();
  char buffer[11];
  EXPECT_EQ(fx.run([&] { door_input_str(buffer, 10, ' ', '~'); }), k_exit_carrier_lost);
}

}  // namespace
}  // namespace plebix::kit
