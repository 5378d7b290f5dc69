// A CP437 caller's line behind a host that translates the door's output for a
// UTF-8 terminal but passes that terminal's keys on as they are: the keys that
// arrive as UTF-8 are stored as the CP437 a CP437 caller types, split across
// reads or not, while a CP437 caller's own bytes stay what they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/kit/line/charset_probe.h"
#include "door/kit/line/line_keys.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using test::SessionFixture;

struct Cp437Caller {
  Cp437Caller() {
    fx.kit().control.charset = text::CharsetSetting::Cp437;
    fx.run([] { kit_choose_caller_charset(); });
  }
  // What door_input_str makes of what the caller typed (which must end the line).
  std::string input(int max = 70) {
    char buffer[128] = {};
    fx.run([&] { door_input_str(buffer, max, 32, 255); });
    return buffer;
  }
  SessionFixture fx;
};

TEST(Cp437Line, Utf8KeysAreStoredAsCp437AndEchoedAsCp437) {
  Cp437Caller c;
  c.fx.line().type("Caf\xc3\xa9 \xc3\xbc" "ber na\xc3\xafve \xe2\x82\xac\r");
  EXPECT_EQ(c.input(), "Caf\x82 \x81" "ber na\x8bve ?");
  // The host translates the door's CP437 for the caller's terminal.
  EXPECT_EQ(c.fx.output(), "Caf\x82 \x81" "ber na\x8bve ?\n\r");
}

TEST(Cp437Line, ACp437CallersOwnBytesStayAsTheyCame) {
  const std::vector<std::string> typed = {
      "Caf\x82 \x81" "ber na\x8bve",  // CP437 letters
      "\xc4\xc4\xc4 \xb3 \xda\xc4",   // box characters that cannot be UTF-8
      "\xe0\x80 \xed\xa0\x80",        // an overlong form, a surrogate
  };
  for (const std::string& t : typed) {
    Cp437Caller c;
    c.fx.line().type(t + "\r");
    EXPECT_EQ(c.input(), t);
  }
}

// The second byte of "é" arrives in a later read, within the wait for the
// rest of a key; a box line's three bytes come in two reads.
TEST(Cp437Line, ASequenceSplitAcrossReadsIsOneKey) {
  Cp437Caller c;
  c.fx.line().type("\xc3");
  c.fx.line().type("\xa9", 60ms);
  c.fx.line().type("\xe2\x95", 0ms);
  c.fx.line().type("\x90\r", 100ms);
  EXPECT_EQ(c.input(), "\x82\xcd");
}

// "├" typed alone: once the wait for a continuation is over, it is the key it
// was, and the keys after it count.
TEST(Cp437Line, ALeadByteTypedAloneIsItselfOnceTheWaitIsOver) {
  Cp437Caller c;
  c.fx.line().type("\xc3");
  c.fx.line().type("x\r", 2s);
  EXPECT_EQ(c.input(), "\xc3x");
  // door_get_key without waiting still waits that short time for the rest.
  c.fx.line().type("\xc3");
  const TimePoint before = c.fx.kit().clock->now();
  unsigned char key = 0;
  c.fx.run([&] { key = door_get_key(false); });
  EXPECT_EQ(key, 0xC3);
  EXPECT_GE(c.fx.kit().clock->now() - before, LineKeys::k_patience);
}

TEST(Cp437Line, CursorKeysScanCodesAndEnterStillWork) {
  Cp437Caller c;
  const std::string nul(1, '\0');
  c.fx.line().type("\x1b[A" + nul + "\x86" + "\xc3\xa9" + nul + "H" + "\xc3\r\n" + "z");
  c.fx.line().hang_up_when_drained();
  std::string got;
  c.fx.run([&] {
    for (;;) got += static_cast<char>(door_get_key(true));
  });
  EXPECT_EQ(got, "\x82\xc3\rz");
}

// The start of a UTF-8 character read while the line was taken for CP437 goes on
// as UTF-8 once the line turns out to be UTF-8.
TEST(Cp437Line, AHeldStartGoesOnWhenTheLineTurnsUtf8) {
  LineKeys keys;
  const TimePoint t{};
  keys.feed(0xC3, t);
  EXPECT_FALSE(keys.next(nullptr, t));
  keys.set_utf8(true);
  keys.feed(0xA9, t);
  const auto key = keys.next(nullptr, t);
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->is_char(0x82));
  EXPECT_EQ(keys.rejected(), 0u);
}

}  // namespace
}  // namespace plebix::kit
