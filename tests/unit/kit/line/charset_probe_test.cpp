// The start-up probe of the caller's terminal: the answers read out of the
// caller's bytes, and the probe in a session against terminal models that answer
// (libvterm as a UTF-8 terminal, the kit's own local screen as a CP437 one),
// terminals that answer late, twice, wrongly or never, and a caller who types
// meanwhile.
#include "door/kit/line/charset_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "door/kit/kit.h"
#include "tests/support/session_fixture.h"
#include "tests/support/terminal_models.h"

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using test::Cp437Terminal;
using test::SessionFixture;
using test::Utf8Terminal;
using text::Charset;

// ---- the answers out of the bytes ----

struct RepliesCase {
  const char* what;
  std::string bytes;
  std::vector<CursorPosition> reports;
  std::string kept;
};

TEST(ProbeReplies, ReportsComeOutAndEveryOtherByteStays) {
  const std::vector<RepliesCase> cases = {
      {"a report alone", "\x1b[12;2R", {{12, 2}}, ""},
      {"keys around it", "ab\x1b[3;3Rcd", {{3, 3}}, "abcd"},
      {"ANSI.SYS's CR behind it", "\x1b[3;3R\rx", {{3, 3}}, "x"},
      {"an Enter later is the caller's", "\x1b[3;3Rx\r", {{3, 3}}, "x\r"},
      {"an Esc typed just before", "\x1b\x1b[7;2R", {{7, 2}}, "\x1b"},
      {"a cursor key typed just before", "\x1b[A\x1b[7;2R", {{7, 2}}, "\x1b[A"},
      {"UTF-8 typed meanwhile stays raw", "\xc3\xa9\x1b[1;2R\xc3", {{1, 2}}, "\xc3\xa9\xc3"},
      {"twice", "\x1b[5;2R\x1b[5;2R", {{5, 2}, {5, 2}}, ""},
      {"no report: garbage stays", "\x1b[1;xR\x1b[R", {}, "\x1b[1;xR\x1b[R"},
      {"one number is no report", "\x1b[5R", {}, "\x1b[5R"},
      {"a report broken off by a new one", "\x1b[5;\x1b[6;2R", {{6, 2}}, "\x1b[5;"},
      {"nothing", "", {}, ""},
  };
  for (const RepliesCase& c : cases) {
    ProbeReplies replies;
    for (char b : c.bytes) ASSERT_TRUE(replies.feed(static_cast<std::uint8_t>(b))) << c.what;
    replies.expire();
    std::vector<CursorPosition> reports;
    while (auto r = replies.take_report()) reports.push_back(*r);
    EXPECT_EQ(reports, c.reports) << c.what;
    EXPECT_EQ(replies.take_kept(), c.kept) << c.what;
  }
}

// The rest of a report that comes once the wait is over is the caller's to
// drop (LineKeys does), not a key: what the probe holds of it stays together.
TEST(ProbeReplies, AnOverdueSequenceIsKeptWhole) {
  ProbeReplies replies;
  for (char b : std::string("x\x1b[1;")) replies.feed(static_cast<std::uint8_t>(b));
  EXPECT_TRUE(replies.pending());
  replies.expire();
  EXPECT_FALSE(replies.pending());
  EXPECT_EQ(replies.take_report(), std::nullopt);
  EXPECT_EQ(replies.take_kept(), "x\x1b[1;");
}

TEST(ProbeReplies, AFloodIsRefusedOnceTheRoomIsFull) {
  ProbeReplies replies;
  std::size_t taken = 0;
  for (int i = 0; i < 1000; ++i) taken += replies.feed('x') ? 1 : 0;
  EXPECT_EQ(taken, ProbeReplies::k_max_bytes);
  EXPECT_EQ(replies.take_kept(), std::string(ProbeReplies::k_max_bytes, 'x'));
}

TEST(ProbeReplies, WhatTheReportsTell) {
  EXPECT_EQ(charset_of_report({4, 2}), Charset::Utf8);
  EXPECT_EQ(charset_of_report({4, 3}), Charset::Cp437);
  EXPECT_EQ(charset_of_report({4, 1}), Charset::Cp437);  // showed nothing at all: unknown
  EXPECT_EQ(charset_of_report({4, 80}), Charset::Cp437);
  EXPECT_EQ(size_of_report({25, 80}, {4, 2}), (std::pair{80, 25}));
  EXPECT_EQ(size_of_report({50, 132}, {1, 3}), (std::pair{132, 50}));
  EXPECT_EQ(size_of_report({4, 3}, {4, 3}), std::nullopt);  // did not move: ANSI.SYS
  EXPECT_EQ(size_of_report({0, 80}, {4, 3}), std::nullopt);
  EXPECT_EQ(size_of_report({999, 80}, {4, 3}), std::nullopt);
}

// ---- the probe in a session ----

// An ANSI caller at the start of a session, the charset left to the probe.
class Probe : public ::testing::Test {
 protected:
  Probe() { fx.kit().control.charset = text::CharsetSetting::Auto; }

  // The probe as door_init runs it; how long it took on the session's clock.
  Ms choose() {
    const TimePoint start = fx.clock().now();
    fx.run([] { kit_choose_caller_charset(); });
    return std::chrono::duration_cast<Ms>(fx.clock().now() - start);
  }
  const CallerTerminal& found() { return fx.kit().caller_terminal; }
  // The keys the door reads next, until none is there.
  std::string keys() {
    std::string got;
    for (unsigned char b; (b = door_get_key(false)) != 0;) got += static_cast<char>(b);
    return got;
  }

  SessionFixture fx;
};

TEST_F(Probe, AUtf8TerminalAnswersAndGetsUtf8WithNothingLeftOnItsScreen) {
  Utf8Terminal terminal;
  terminal.receive("\x1b[2J\x1b[5;1HThe board's last line\r\n");  // what the host left
  fx.line().answer_with([&](std::string_view bytes) { return terminal.receive(bytes); }, 30ms);
  EXPECT_EQ(choose(), 60ms) << "two questions, one round trip each";
  EXPECT_EQ(found(), (CallerTerminal{Charset::Utf8, CharsetSource::Probe, std::pair{80, 25}}));
  EXPECT_TRUE(fx.kit().line_keys.utf8());
  // The row the probe used is blank again and the cursor at its start; the
  // host's text above it is untouched.
  EXPECT_EQ(terminal.screen().cursor(), (std::pair{5, 0}));
  for (int c = 0; c < 80; ++c) EXPECT_EQ(terminal.screen().character(5, c), U' ') << c;
  EXPECT_EQ(terminal.screen().character(4, 0), U'T');
  EXPECT_EQ(keys(), "");
}

TEST_F(Probe, ACp437TerminalAnswersAndGetsCp437) {
  Cp437Terminal terminal;
  terminal.receive("\x1b[3;1HLeft by the host\r\n");
  fx.line().answer_with([&](std::string_view bytes) { return terminal.receive(bytes); }, 10ms);
  EXPECT_EQ(choose(), 20ms);
  EXPECT_EQ(found(), (CallerTerminal{Charset::Cp437, CharsetSource::Probe, std::pair{80, 25}}));
  EXPECT_FALSE(fx.kit().line_keys.utf8());
  EXPECT_EQ(terminal.screen().row_text(3), std::string(80, ' '));
  EXPECT_EQ(terminal.screen().cursor_row(), 3);
  EXPECT_EQ(terminal.screen().cursor_col(), 0);
  // The kit's own screen never saw any of it.
  EXPECT_EQ(fx.screen().row_text(0), std::string(80, ' '));
}

TEST_F(Probe, AnAnsiSysReportsCrNeverBecomesAnEnter) {
  Cp437Terminal terminal(true);
  fx.line().answer_with([&](std::string_view bytes) { return terminal.receive(bytes); }, 10ms);
  choose();
  EXPECT_EQ(found().charset, Charset::Cp437);
  EXPECT_EQ(found().source, CharsetSource::Probe);
  EXPECT_EQ(keys(), "");
}

TEST_F(Probe, AnAnsiSysReportsCrInAPacketOfItsOwnIsNoEnterEither) {
  Cp437Terminal terminal;
  fx.line().answer_with([&](std::string_view bytes) {
    const std::string reply = terminal.receive(bytes);
    if (!reply.empty()) fx.line().arrive("\r", fx.clock().now() + 15ms);
    return reply;
  }, 10ms);
  choose();
  EXPECT_EQ(found().source, CharsetSource::Probe);
  fx.line().type("a\r", 1s);
  fx.clock().advance(2s);
  EXPECT_EQ(keys(), "a\r");
}

TEST_F(Probe, NoAnswerGivesCp437AfterTheWaitAndErasesTheProbe) {
  EXPECT_EQ(choose(), k_probe_wait);
  EXPECT_EQ(found(), (CallerTerminal{Charset::Cp437, CharsetSource::NoAnswer, std::nullopt}));
  EXPECT_EQ(fx.line().output(), std::string(k_probe_question) + std::string(k_probe_erase));
  // What a terminal that takes no part would show: the probe, erased.
  Cp437Terminal silent;
  silent.receive(fx.line().output());
  EXPECT_EQ(silent.screen().row_text(0), std::string(80, ' '));
}

TEST_F(Probe, ATelnetClientThatToldItsSizeIsAskedOnlyTheCharset) {
  fx.line().set_window_size(std::pair{100, 40});
  Utf8Terminal terminal;
  fx.line().answer_with([&](std::string_view bytes) { return terminal.receive(bytes); }, 25ms);
  EXPECT_EQ(choose(), 25ms);
  EXPECT_EQ(found(), (CallerTerminal{Charset::Utf8, CharsetSource::Probe, std::nullopt}));
  EXPECT_EQ(fx.line().output(), std::string(k_probe_question) + std::string(k_probe_erase));
  fx.run([&] { EXPECT_EQ(kit_caller_screen_size(), (std::pair{100, 40})); });
  // A client that says 0 for unknown has told nothing.
  fx.line().set_window_size(std::pair{0, 0});
  fx.run([&] { EXPECT_EQ(kit_caller_screen_size(), std::nullopt); });
}

TEST_F(Probe, ALateAnswerIsCp437AndNeverReachesTheDoor) {
  Utf8Terminal terminal;
  fx.line().answer_with([&](std::string_view bytes) { return terminal.receive(bytes); }, 700ms);
  EXPECT_EQ(choose(), k_probe_wait);
  EXPECT_EQ(found().source, CharsetSource::NoAnswer);
  EXPECT_EQ(found().charset, Charset::Cp437);
  fx.line().type("k", 1s);
  fx.clock().advance(2s);
  EXPECT_EQ(keys(), "k");
}

TEST_F(Probe, AnAnswerCutByTheWaitIsWaitedForAShortWhile) {
  // The first half just before the end of the wait, the rest 100 ms later.
  fx.line().arrive("\x1b[1;", fx.clock().now() + k_probe_wait - 10ms);
  fx.line().arrive("2R", fx.clock().now() + k_probe_wait + 90ms);
  fx.line().set_window_size(std::pair{80, 24});
  EXPECT_EQ(choose(), k_probe_wait + 90ms);
  EXPECT_EQ(found().charset, Charset::Utf8);
  EXPECT_EQ(keys(), "");
}

TEST_F(Probe, ATerminalThatAnswersTwiceIsReadByItsFirstAnswer) {
  Utf8Terminal terminal;
  fx.line().answer_with(
      [&](std::string_view bytes) {
        const std::string reply = terminal.receive(bytes);
        return reply + reply;
      },
      10ms);
  choose();
  EXPECT_EQ(found().charset, Charset::Utf8);
  fx.clock().advance(1s);
  EXPECT_EQ(keys(), "");
}

TEST_F(Probe, GarbageForAnAnswerIsCp437) {
  const std::vector<std::pair<std::string, CharsetSource>> answers = {
      {"\x1b[99;99R", CharsetSource::Probe},  // a report, but of nothing a probe can mean
      {"\x1b[1;xR", CharsetSource::NoAnswer},
      {"\x1b]junk\x07", CharsetSource::NoAnswer},
  };
  for (const auto& [answer, source] : answers) {
    SessionFixture session;
    session.kit().control.charset = text::CharsetSetting::Auto;
    session.line().answer_with([answer](std::string_view) { return answer; }, 10ms);
    session.run([] { kit_choose_caller_charset(); });
    EXPECT_EQ(session.kit().caller_terminal.charset, Charset::Cp437) << answer;
    EXPECT_EQ(session.kit().caller_terminal.source, source) << answer;
    EXPECT_EQ(session.kit().caller_terminal.size, std::nullopt) << answer;
  }
}

TEST_F(Probe, KeysTypedMeanwhileWaitForTheFirstPromptInTheCharsetFound) {
  Utf8Terminal terminal;
  fx.line().answer_with([&](std::string_view bytes) { return terminal.receive(bytes); }, 80ms);
  // Typed while the answers are on their way: "é", a cursor key and "x".
  fx.line().type("\xc3\xa9\x1b[Ax", 20ms);
  choose();
  EXPECT_EQ(found().charset, Charset::Utf8);
  EXPECT_EQ(keys(), "\x82x");
}

TEST_F(Probe, ACallerWhoFloodsTheLineGetsCp437AndKeepsHisKeys) {
  fx.line().type(std::string(400, 'z'), 5ms);
  choose();
  EXPECT_EQ(found().charset, Charset::Cp437);
  EXPECT_EQ(found().source, CharsetSource::NoAnswer);
  EXPECT_EQ(keys(), std::string(400, 'z'));
}

TEST_F(Probe, AHangUpDuringTheProbeEndsItAtOnce) {
  fx.line().hang_up_when_drained();
  EXPECT_LT(choose(), k_probe_wait);
  EXPECT_EQ(found().charset, Charset::Cp437);
}

// The sysop's or the host's word wins, and callers who are not on ANSI are
// never asked: nothing goes out, and nothing is waited for.
TEST(ProbeNotRun, ASettingOrACallerNotOnAnsi) {
  struct Case {
    const char* what;
    text::CharsetSetting setting;
    SessionFixture::Mode mode;
    CallerTerminal want;
  };
  const std::vector<Case> cases = {
      {"set to UTF-8", text::CharsetSetting::Utf8, SessionFixture::Mode::Ansi,
       {Charset::Utf8, CharsetSource::Setting, std::nullopt}},
      {"set to CP437", text::CharsetSetting::Cp437, SessionFixture::Mode::Ansi,
       {Charset::Cp437, CharsetSource::Setting, std::nullopt}},
      {"UTF-8 for a plain caller", text::CharsetSetting::Utf8, SessionFixture::Mode::Plain,
       {Charset::Utf8, CharsetSource::Setting, std::nullopt}},
      {"a plain-ASCII caller", text::CharsetSetting::Auto, SessionFixture::Mode::Plain,
       {Charset::Cp437, CharsetSource::NotAsked, std::nullopt}},
      {"an AVATAR caller", text::CharsetSetting::Auto, SessionFixture::Mode::Avatar,
       {Charset::Cp437, CharsetSource::NotAsked, std::nullopt}},
  };
  for (const Case& c : cases) {
    SessionFixture fx(c.mode);
    fx.kit().control.charset = c.setting;
    Utf8Terminal terminal;
    fx.line().answer_with([&](std::string_view bytes) { return terminal.receive(bytes); });
    const TimePoint start = fx.clock().now();
    fx.run([] { kit_choose_caller_charset(); });
    EXPECT_EQ(fx.kit().caller_terminal, c.want) << c.what;
    EXPECT_EQ(fx.line().output(), "") << c.what;
    EXPECT_EQ(fx.clock().now(), start) << c.what;
  }
}

}  // namespace
}  // namespace plebix::kit
