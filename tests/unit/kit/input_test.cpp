#include <gtest/gtest.h>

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
  fx.line().hang_up();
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
    static_cast<ScriptedConnection&>(*kit().line).hang_up();
    answers = door_get_key(true) + door_get_answer("yn");
  };
  EXPECT_EQ(fx.run([] { door_exit(0, false); }), 0);
  EXPECT_EQ(answers, 0);
}

TEST(DoorGetAnswer, MatchesWithoutCaseAndReturnsTheSetsOwnCharacter) {
  SessionFixture fx;
  fx.line().type("xq?n");
  EXPECT_EQ(door_get_answer("YN"), 'N');
  fx.line().type("Y");
  EXPECT_EQ(door_get_answer("yn"), 'y');
  fx.line().type("\r");
  EXPECT_EQ(door_get_answer("\n\r"), '\r');
  EXPECT_EQ(fx.line().output(), "") << "nothing is echoed";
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
  EXPECT_EQ(fx.line().output(), c.sent);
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
                  "\x80\xe9\xff\n\r"}),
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
