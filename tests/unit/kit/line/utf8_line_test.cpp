// A UTF-8 caller's line: the door's CP437 bytes go out as UTF-8 on the line
// only, the caller's UTF-8 keys come in as CP437 bytes (also in door_input_str,
// split anywhere, malformed input rejected), and the local screen and every
// length rule stay in CP437.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/kit/line/line_output.h"
#include "door/kit/line/charset_probe.h"
#include "door/kit/line/socket_line.h"
#include "door/text/charset.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using test::SessionFixture;

// A caller whose charset the host set: UTF-8 unless asked otherwise.
struct Caller {
  explicit Caller(text::CharsetSetting setting = text::CharsetSetting::Utf8,
                  SessionFixture::Mode mode = SessionFixture::Mode::Ansi)
      : fx(mode) {
    fx.kit().control.charset = setting;
    fx.run([] { kit_choose_caller_charset(); });
  }
  // What door_input_str makes of `typed` (which must end the line).
  std::string input(const std::string& typed, int max = 70) {
    fx.line().type(typed);
    char buffer[128] = {};
    fx.run([&] { door_input_str(buffer, max, 32, 255); });
    return buffer;
  }
  SessionFixture fx;
};

TEST(Utf8Line, TheDoorsBytesGoOutAsUtf8AndTheLocalScreenKeepsCp437) {
  Caller c;
  c.fx.run([] { door_printf("%s", "\xc9\xcd\xbb Caf\x82 \x01 \xb0\xdb\xff!"); });
  EXPECT_EQ(c.fx.output(), "╔═╗ Café ☺ ░█\xc2\xa0!");
  EXPECT_EQ(c.fx.screen().row_text(0).substr(0, 16), "\xc9\xcd\xbb Caf\x82 \x01 \xb0\xdb\xff! ");
}

TEST(Utf8Line, EscapeSequencesAndAvatarCommandsGoOutUntouched) {
  {
    Caller c;
    c.fx.run([] {
      door_set_cursor(5, 10);
      door_set_attrib(0x1E);
      door_clear_line();
    });
    EXPECT_EQ(c.fx.output().find_first_of("\x80\xc2\xe2"), std::string::npos)
        << testing::PrintToString(c.fx.output());
    EXPECT_NE(c.fx.output().find("\x1b[5;10H"), std::string::npos);
  }
  {
    Caller c(text::CharsetSetting::Utf8, SessionFixture::Mode::Avatar);
    c.fx.run([] {
      door_set_cursor(3, 4);
      door_printf("%s", "\x82");
    });
    EXPECT_EQ(c.fx.output(), "\x16\x08\x03\x04\xc3\xa9");
  }
}

TEST(Utf8Line, ACp437CallerGetsTheBytesAsTheyAre) {
  Caller c(text::CharsetSetting::Cp437);
  c.fx.run([] { door_printf("%s", "\xc9\xcd\xbb Caf\x82"); });
  EXPECT_EQ(c.fx.output(), "\xc9\xcd\xbb Caf\x82");
}

TEST(Utf8Line, TypedTextBecomesCp437AndIsEchoedInUtf8) {
  Caller c;
  EXPECT_EQ(c.input("Caf\xc3\xa9 \xc3\xbc" "ber na\xc3\xafve\r"), "Caf\x82 \x81" "ber na\x8bve");
  EXPECT_EQ(c.fx.output(), "Café über naïve\n\r");
  EXPECT_EQ(c.fx.screen().row_text(0).substr(0, 15), "Caf\x82 \x81" "ber na\x8bve");
}

TEST(Utf8Line, TheLengthRuleCountsCharacters) {
  Caller c;
  std::string typed;
  for (int i = 0; i < 80; ++i) typed += "\xc3\xa9";
  EXPECT_EQ(c.input(typed + "\r"), std::string(70, '\x82'));
  // Backspace takes back a whole character.
  EXPECT_EQ(c.input("ab\xc3\xa9\x08\x08" "c\r"), "ac");
}

TEST(Utf8Line, KeysCp437LacksAndMalformedInput) {
  struct Case {
    const char* what;
    std::string typed;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"a character CP437 lacks", "a\xe2\x82\xac" "b", "a?b"},  // the euro sign
      {"a four-byte character", "a\xf0\x9f\x98\x80" "b", "a?b"},
      {"a glyph of the control range", "a\xe2\x98\xba" "b", "a?b"},  // ☺ would be Ctrl-A
      {"a lone continuation byte", "a\xa9" "b", "ab"},
      {"an overlong slash", "a\xc0\xaf" "b", "ab"},
      {"an overlong three-byte form", "a\xe0\x80\xaf" "b", "ab"},
      {"a surrogate", "a\xed\xa0\x80" "b", "ab"},
      {"beyond U+10FFFF", "a\xf4\x90\x80\x80" "b", "ab"},
      {"F5-FF", "a\xf5\xff" "b", "ab"},
      {"a sequence cut by ASCII keeps the ASCII", "a\xc3" "b", "ab"},
      {"a sequence cut by Enter ends the line", "ab\xe2\x82\r", "ab"},
  };
  for (const Case& k : cases) {
    Caller c;
    EXPECT_EQ(c.input(k.typed + "\r"), k.stored) << k.what;
  }
}

TEST(Utf8Line, ACharacterSplitAcrossReadsIsOneKey) {
  Caller c;
  c.fx.line().type("\xc3");
  c.fx.line().type("\xa9", 60ms);
  c.fx.line().type("\xe2\x95", 0ms);
  c.fx.line().type("\x90\r", 100ms);
  char buffer[16] = {};
  c.fx.run([&] { door_input_str(buffer, 10, 32, 255); });
  EXPECT_EQ(std::string(buffer), "\x82\xcd");
}

// The rest of a character that never comes (a carrier loss would end the
// session): once overdue the part is dropped and the keys after it count.
TEST(Utf8Line, APartThatNeverGetsItsRestIsDropped) {
  Caller c;
  c.fx.line().type("\xe2\x82");
  c.fx.line().type("x\r", 2s);
  char buffer[16] = {};
  c.fx.run([&] { door_input_str(buffer, 10, 32, 255); });
  EXPECT_EQ(std::string(buffer), "x");
  EXPECT_EQ(c.fx.kit().line_keys.rejected(), 1u);
}

TEST(Utf8Line, CursorKeysAndScanCodesStillWork) {
  Caller c;
  const std::string nul(1, '\0');
  c.fx.line().type("\x1b[A" + nul + "\x86" + "\xc3\xa9" + nul + "H" + "z");
  c.fx.line().hang_up_when_drained();
  std::string got;
  c.fx.run([&] {
    for (;;) got += static_cast<char>(door_get_key(true));
  });
  EXPECT_EQ(got, "\x82z");
}

TEST(Utf8Line, TheAnswerSetOfGetAnswerSeesTheCp437Byte) {
  Caller c;
  c.fx.line().type("\xc3\xa9");
  char got = 0;
  c.fx.run([&] { got = door_get_answer("\x82n"); });
  EXPECT_EQ(got, '\x82');
}

// On a telnet socket the translation comes first, then telnet's own rule: a
// 0xFF that passes untranslated (inside an escape string) goes out doubled,
// and one that is the CP437 blank goes out as the UTF-8 of U+00A0. The keys
// come out of the telnet filter before the UTF-8 decoder reads them.
TEST(Utf8Line, OnTelnetTheTranslationComesBeforeTheDoubling) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Caller c;
  c.fx.kit().line = std::make_unique<SocketLine>(fds[0], true, true);
  c.fx.run([] {
    door_send("\x1bP\xff\x1b\\\xff\x82", 7, false);
    (void)kit_line_flush();  // as the door's next wait does
  });
  std::string got;
  char buf[256];
  pollfd p{fds[1], POLLIN, 0};
  while (got.find("\xc3\xa9") == std::string::npos && ::poll(&p, 1, 5000) > 0) {
    const ssize_t n = ::read(fds[1], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  // After the offer of character mode (IAC WILL ECHO, IAC WILL SGA).
  EXPECT_EQ(got.substr(6), "\x1bP\xff\xff\x1b\\\xc2\xa0\xc3\xa9");
  // "é" with a telnet command between its two bytes: IAC NOP.
  const std::string typed = "\xc3\xff\xf1\xa9\r";
  ASSERT_EQ(::write(fds[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  c.fx.kit().clock = nullptr;  // the socket's own waits run on the real clock
  char buffer[8] = {};
  c.fx.run([&] { door_input_str(buffer, 5, 32, 255); });
  EXPECT_EQ(std::string(buffer), "\x82");
  ::close(fds[1]);
}

}  // namespace
}  // namespace plebix::kit
