// The split-screen chat in a running session: a fake console is the sysop's
// keyboard, a scripted line the caller, the manual clock keeps time. After each
// step the caller's screen (libvterm rendering every byte sent) and the kit's
// local screen are compared cell by cell with the picture the chat must show.
#include "door/session/chat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/kit/activity_log_session.h"
#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/polls/operations.h"
#include "door/session/art.h"
#include "door/session/shared/effects.h"
#include "door/session/shared/settings.h"
#include "tests/support/chat_layout.h"
#include "tests/support/door_output.h"
#include "tests/support/fake_console.h"
#include "tests/support/session_fixture.h"
#include "tests/support/vterm_screen.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::test {
namespace {

using namespace std::chrono_literals;
using kit::Ms;
using Mode = SessionFixture::Mode;

const char* const k_one_backspace = "\b";
const std::string k_alt_c = "\x1b" "c";
const std::string k_alt_s = "\x1b" "s";
const std::string k_esc = "\x1b";

// One side of the chat: its window's text rows and typing colour.
struct Side {
  const char* name;
  bool sysop;
  int top;
  int bottom;
  std::uint8_t colour;
};
const Side k_sysop{"sysop", true, 3, 8, ChatPicture::k_sysop_typing};
const Side k_caller{"caller", false, 15, 20, ChatPicture::k_caller_typing};

// A session as run_door leaves it, with the sysop at a fake console: the door's
// hooks and one-backspace texts installed, the activity log open. Keys are given
// at times counted from the start of the run.
class ChatBench {
 public:
  explicit ChatBench(Mode mode = Mode::Ansi) : m_poll(mode) {
    kit::Kit& k = m_poll.kit();
    kit::DoorControl& c = k.control;
    std::snprintf(c.program_name, sizeof c.program_name, "%s", "PLeBiX v3.1");
    c.before_exit_hook = log_session_votes;
    c.before_chat_hook = split_screen_chat;
    c.shell_wait_text = k_one_backspace;
    c.shell_return_text = k_one_backspace;
    c.chat_ended_text = k_one_backspace;
    auto console = std::make_unique<FakeConsole>(m_poll.session().clock());
    m_console = console.get();
    k.console = std::move(console);
    m_origin = clock().now();
    m_console->on_refresh = [this](const kit::LocalScreen& screen) {
      m_local.insert_or_assign(clock().now(), screen);
      if (door_control().before_shell_hook != nullptr) m_shell_hooks_seen = true;
    };
    EXPECT_TRUE(kit::kit_log_open(m_poll.dir().path()));
  }

  kit::Kit& kit() { return m_poll.kit(); }
  kit::DoorControl& door_control() { return kit::door_control(); }
  ManualClock& clock() { return m_poll.session().clock(); }
  ScriptedConnection& line() { return m_poll.line(); }
  FakeConsole& console() { return *m_console; }
  PollSession& poll() { return m_poll; }

  // Keys at `at_ms` after the start, `gap` apart.
  void sysop(long at_ms, const std::string& keys, Ms gap = Ms(0)) { queue(true, at_ms, keys, gap); }
  void caller(long at_ms, const std::string& keys, Ms gap = Ms(0)) { queue(false, at_ms, keys, gap); }
  void types(const Side& side, long at_ms, const std::string& keys, Ms gap = Ms(5)) {
    queue(side.sysop, at_ms, keys, gap);
  }

  // Runs the session for `ms`; the exit code when it ended, else -1.
  int run_for(long ms) {
    return m_poll.session().run([ms] { kit::door_sleep(Ms(ms)); });
  }
  template <typename F>
  int run(F&& body) {
    return m_poll.session().run(std::forward<F>(body));
  }

  // The caller's screen at `at_ms`: libvterm fed every byte sent until then.
  std::unique_ptr<VtermScreen> caller_screen(long at_ms) const {
    auto vt = std::make_unique<VtermScreen>();
    for (const auto& chunk : m_poll_line().chunks()) {
      if (chunk.at <= m_origin + Ms(at_ms)) vt->feed(chunk.bytes);
    }
    return vt;
  }
  // The local screen as the console was last handed it at or before `at_ms`.
  const kit::LocalScreen& local_screen(long at_ms) const {
    auto it = m_local.upper_bound(m_origin + Ms(at_ms));
    static const kit::LocalScreen k_none;
    if (it == m_local.begin()) return k_none;
    return std::prev(it)->second;
  }
  // Everything sent at exactly `at_ms`.
  std::string sent_at(long at_ms) const {
    std::string out;
    for (const auto& chunk : m_poll_line().chunks()) {
      if (chunk.at == m_origin + Ms(at_ms)) out += chunk.bytes;
    }
    return out;
  }
  // Everything sent from `from_ms` up to but not including `to_ms`.
  std::string sent_between(long from_ms, long to_ms) const {
    std::string out;
    for (const auto& chunk : m_poll_line().chunks()) {
      if (chunk.at >= m_origin + Ms(from_ms) && chunk.at < m_origin + Ms(to_ms)) out += chunk.bytes;
    }
    return out;
  }
  // Everything sent from `from_ms` on.
  std::string sent_from(long from_ms) const {
    std::string out;
    for (const auto& chunk : m_poll_line().chunks()) {
      if (chunk.at >= m_origin + Ms(from_ms)) out += chunk.bytes;
    }
    return out;
  }
  // The log's entries after the caller's entering entry.
  std::vector<std::string> log() {
    const auto all = log_entries(m_poll.log_text());
    auto entering = std::find(all.begin(), all.end(), "Test Caller entering door");
    return entering == all.end() ? all : std::vector<std::string>(entering + 1, all.end());
  }
  bool shell_hooks_seen() const { return m_shell_hooks_seen; }

 private:
  const ScriptedConnection& m_poll_line() const { return const_cast<PollSession&>(m_poll).line(); }
  void queue(bool sysop, long at_ms, const std::string& keys, Ms gap) {
    long& last = sysop ? m_last_sysop : m_last_caller;
    long t = at_ms;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const Ms delay(t - last);
      EXPECT_GE(delay.count(), 0) << "keys out of order";
      if (sysop) {
        m_console->type(keys.substr(i, 1), delay);
      } else {
        line().type(keys.substr(i, 1), delay);
      }
      last = t;
      t += gap.count();
    }
  }

  PollSession m_poll;
  FakeConsole* m_console = nullptr;
  kit::TimePoint m_origin;
  long m_last_sysop = 0;
  long m_last_caller = 0;
  std::map<kit::TimePoint, kit::LocalScreen> m_local;
  bool m_shell_hooks_seen = false;
};

ChatPicture start_picture(bool boxes = true) { return ChatPicture::start("The Sysop", "Test Caller", boxes); }

// Both screens against the picture, and the caller's cursor (1-based).
void expect_screens(const ChatBench& b, long at_ms, const ChatPicture& want, int row, int col) {
  const auto vt = b.caller_screen(at_ms);
  EXPECT_EQ(want.differences(*vt), "") << "the caller's screen at " << at_ms << " ms";
  EXPECT_EQ(want.differences(b.local_screen(at_ms)), "") << "the local screen at " << at_ms << " ms";
  EXPECT_EQ(vt->cursor(), std::make_pair(row - 1, col - 1)) << "the caller's cursor at " << at_ms << " ms";
  const kit::LocalScreen& local = b.local_screen(at_ms);
  EXPECT_EQ(std::make_pair(local.cursor_row(), local.cursor_col()), std::make_pair(row - 1, col - 1))
      << "the local cursor at " << at_ms << " ms";
}

// Lines each ended by CR, typed into a window of the picture (none wraps).
void type_lines(ChatPicture& p, const Side& side, const std::vector<std::string>& lines, int& row) {
  for (const std::string& text : lines) {
    p.text(row, 2, text, side.colour);
    if (row == side.bottom) {
      p.scroll_up(side.top, side.bottom);
    } else {
      ++row;
    }
  }
}

// ---- the start ----

TEST(SplitScreenChat, StartsWithTheFrameHeadersTitleAndInstructionLines) {
  ChatBench b;
  b.sysop(1000, k_alt_c);
  b.sysop(3000, k_esc);
  EXPECT_EQ(b.run_for(4000), -1);
  // The cursor waits in the sysop's first text row, in the caller's typing colour.
  expect_screens(b, 1500, start_picture(), 3, 2);
  EXPECT_EQ(b.local_screen(1500).attribute(), ChatPicture::k_caller_typing);
  // The split screen writes no "Entering sysop chat mode".
  EXPECT_EQ(b.log(), std::vector<std::string>{"Terminating sysop chat mode"});
}

TEST(SplitScreenChat, NamesAreCutAt28Characters) {
  ChatBench b;
  std::snprintf(b.door_control().sysop_name, sizeof b.door_control().sysop_name, "%s",
                "Bartholomew Quincy Fitzgerald-Smythe");
  std::snprintf(b.door_control().user_name, sizeof b.door_control().user_name, "%s",
                "Wilhelmina Constance Abernathy");
  b.sysop(1000, k_alt_c);
  b.sysop(3000, k_esc);
  EXPECT_EQ(b.run_for(4000), -1);
  expect_screens(b, 1500, ChatPicture::start("Bartholomew Quincy Fitzgeral", "Wilhelmina Constance Abernat"), 3,
                 2);
}

// An AVATAR caller's chat has no frame: its art exists in ANSI alone, which an
// AVATAR terminal without the ANSI flag is not sent.
TEST(SplitScreenChat, AvatarCallerGetsTheChatWithoutTheFrame) {
  ChatBench b(Mode::Avatar);
  b.sysop(1000, k_alt_c);
  b.types(k_sysop, 2000, "Hi there");
  b.caller(3000, "hello");
  b.sysop(4000, k_esc);
  EXPECT_EQ(b.run_for(5000), -1);
  ChatPicture want = start_picture(false);
  EXPECT_EQ(want.differences(b.local_screen(1500)), "");
  want.text(3, 2, "Hi there", k_sysop.colour);
  want.text(15, 2, "hello", k_caller.colour);
  EXPECT_EQ(want.differences(b.local_screen(3500)), "");
  EXPECT_EQ(b.sent_from(1000).find('\x1b'), std::string::npos) << "AVATAR codes only";
}

TEST(SplitScreenChat, PlainCallerGetsTheKitsLineChatAndNoShellNotice) {
  ChatBench b(Mode::Plain);
  b.console().script_shell(true, 3);
  b.sysop(1000, k_alt_c);
  b.caller(2000, "hello");
  b.sysop(3000, k_alt_s);
  b.sysop(4000, k_esc);
  EXPECT_EQ(b.run_for(5000), -1);
  const std::string out = b.line().output();
  EXPECT_NE(out.find("The system operator is here to chat with you."), std::string::npos) << out;
  EXPECT_NE(out.find("hello"), std::string::npos);
  EXPECT_EQ(out.find("SpLiTScreeN"), std::string::npos);
  EXPECT_EQ(out.find("DOS Shell"), std::string::npos);
  EXPECT_FALSE(b.shell_hooks_seen());
  EXPECT_EQ(b.log(), (std::vector<std::string>{"Entering sysop chat mode", "Invoking operating system shell",
                                      "Returning from operating system shell", "Terminating sysop chat mode"}));
}

// ---- typing ----

struct TypingCase {
  const char* label;
  std::string keys;
  // The picture after the keys, from the start picture; the cursor's place.
  std::function<void(ChatPicture&, const Side&)> expect;
  int cursor_row_offset;  // from the window's top text row
  int cursor_col;
  // The sides it applies to: the kit reads CR LF from the caller's line as one
  // Enter, the sysop's keys as they come.
  bool sysop = true;
  bool caller = true;
};

std::vector<TypingCase> typing_cases() {
  return {
      {"the unfinished word moves to the next line at column 79",
       std::string(70, 'a') + " " + std::string(7, 'b'),
       [](ChatPicture& p, const Side& s) {
         p.text(s.top, 2, std::string(70, 'a'), s.colour);
         p.blank(s.top, 72, 8);  // the blank and the word's first six letters, erased
         p.text(s.top + 1, 2, std::string(7, 'b'), s.colour);
       },
       1, 9},
      {"a word of 75 characters, as long as the word buffer, moves whole",
       "a " + std::string(75, 'w') + "z",
       [](ChatPicture& p, const Side& s) {
         p.text(s.top, 2, "a", s.colour);
         p.blank(s.top, 3, 77);
         p.text(s.top + 1, 2, std::string(75, 'w') + "z", s.colour);
       },
       1, 78},
      {"a word longer than the buffer breaks at the right edge",
       " " + std::string(76, 'w') + "z",
       [](ChatPicture& p, const Side& s) {
         p.blank(s.top, 2, 1);
         p.text(s.top, 3, std::string(76, 'w'), s.colour);
         p.text(s.top + 1, 2, "z", s.colour);
       },
       1, 3},
      {"a blank at column 79 gives a new line",
       std::string(77, 'a') + " x",
       [](ChatPicture& p, const Side& s) {
         p.text(s.top, 2, std::string(77, 'a'), s.colour);
         p.text(s.top + 1, 2, "x", s.colour);
       },
       1, 3},
      {"backspace stops at column 2",
       "\bab\b\b\b\b",
       [](ChatPicture& p, const Side& s) { p.blank(s.top, 2, 2); },
       0, 2},
      {"backspace never goes back into the previous line",
       "x\r\b\b",
       [](ChatPicture& p, const Side& s) { p.text(s.top, 2, "x", s.colour); },
       1, 2},
      {"DEL, which most Backspace keys send, is a backspace",
       "ab\x7f",
       [](ChatPicture& p, const Side& s) {
         p.text(s.top, 2, "a", s.colour);
         p.blank(s.top, 3, 1);
       },
       0, 3},
      {"CR then LF gives two new lines",
       "a\r\nb",
       [](ChatPicture& p, const Side& s) {
         p.text(s.top, 2, "a", s.colour);
         p.text(s.top + 2, 2, "b", s.colour);
       },
       2, 3, true, false},
      {"CR LF from the caller's terminal is one Enter, a lone LF another",
       "a\r\nb\nc",
       [](ChatPicture& p, const Side& s) {
         p.text(s.top, 2, "a", s.colour);
         p.text(s.top + 1, 2, "b", s.colour);
         p.text(s.top + 2, 2, "c", s.colour);
       },
       2, 3, false, true},
      {"Ctrl-A clears the window and starts at its top left",
       "one\rtwo\x01x",
       [](ChatPicture& p, const Side& s) {
         for (int row = s.top; row <= s.bottom; ++row) p.blank(row, 2, 77);
         p.text(s.top, 2, "x", s.colour);
       },
       0, 3},
      {"a new line in the bottom row scrolls the window alone",
       "1\r2\r3\r4\r5\r6\r7",
       [](ChatPicture& p, const Side& s) {
         int row = s.top;
         type_lines(p, s, {"1", "2", "3", "4", "5", "6"}, row);
         p.text(s.bottom, 2, "7", s.colour);
       },
       5, 3},
      {"cursor, editing and function keys, Alt keys, NUL and tabs type nothing; CP437 is typed",
       std::string("\x1b[A\x1b[B\x1b[C\x1b[D\x1bOH\x1b[3~\x1b[6~\x1bx") + std::string(1, '\0') +
           "\t\x80\xB0\xDB\xFE\xFFz",
       [](ChatPicture& p, const Side& s) { p.text(s.top, 2, "\x80\xB0\xDB\xFE\xFFz", s.colour); },
       0, 8},
  };
}

TEST(SplitScreenChat, TypingInEitherWindow) {
  for (const Side& side : {k_sysop, k_caller}) {
    for (const TypingCase& c : typing_cases()) {
      if (!(side.sysop ? c.sysop : c.caller)) continue;
      SCOPED_TRACE(std::string(side.name) + ": " + c.label);
      ChatBench b;
      b.sysop(1000, k_alt_c);
      b.types(side, 2000, c.keys);
      b.sysop(4000, k_esc);
      EXPECT_EQ(b.run_for(5000), -1);
      ChatPicture want = start_picture();
      c.expect(want, side);
      expect_screens(b, 3500, want, side.top + c.cursor_row_offset, c.cursor_col);
      // Every key of the line goes to the door's window: the chat never ended early.
      EXPECT_EQ(b.log().back(), "Terminating sysop chat mode");
    }
  }
}

// The blank at column 79 only moves the cursor. The wrap clears the word's
// beginning to the end of the line, draws the box's right edge again (bright
// black, from the caller's dark green) and nothing else of the frame, and types
// the word on the next line.
TEST(SplitScreenChat, WhatGoesOutForTheLineEnds) {
  ChatBench b;
  b.sysop(1000, k_alt_c);
  b.caller(2000, std::string(77, 'a'));
  b.caller(3000, " ");
  b.caller(4000, std::string(70, 'c') + " dddddd");
  b.caller(5000, "e");
  b.caller(6000, "\b");
  b.sysop(7000, k_esc);
  EXPECT_EQ(b.run_for(8000), -1);
  EXPECT_EQ(b.sent_at(3000), "\x1b[16;2H");
  EXPECT_EQ(b.sent_at(5000), "\x1b[16;73H\x1b[K\x1b[1;30m\x1b[7C\xB3\x1b[17;2H\x1b[0;32;40mdddddde");
  EXPECT_EQ(b.sent_at(6000), "\b \b");
}

// A word wrap changes the cells the word leaves and the ones it moves to, and no
// other: every other cell (the frame with the edge the clear took, the headers,
// the title, the other window) is as it was before the wrap, character and
// attribute, on the caller's screen (ANSI) and on the local one. An AVATAR caller
// whose terminal takes ANSI has the frame; one without has none, and the clear
// empties column 80 too.
TEST(SplitScreenChat, AWrapChangesNoCellButTheWordsOwn) {
  struct Case {
    const char* name;
    Mode mode;
    bool ansi_too;
  };
  for (const Case& c : {Case{"ANSI", Mode::Ansi, false}, Case{"AVATAR with ANSI", Mode::Avatar, true},
                        Case{"AVATAR", Mode::Avatar, false}}) {
    for (const Side& side : {k_sysop, k_caller}) {
      SCOPED_TRACE(std::string(c.name) + ", " + side.name);
      ChatBench b(c.mode);
      if (c.ansi_too) b.door_control().ansi = true;
      const bool frame = c.mode == Mode::Ansi || c.ansi_too;
      b.sysop(1000, k_alt_c);
      b.types(side, 2000, std::string(70, 'c') + " dddddd");  // the word fills columns 73 to 78
      b.types(side, 3000, "e");
      b.sysop(4000, k_esc);
      EXPECT_EQ(b.run_for(5000), -1);
      struct Look {
        std::uint8_t ch, attr;
        bool operator==(const Look&) const = default;
      };
      using Read = std::function<Look(int, int)>;
      std::vector<std::pair<Read, Read>> views;  // before and after the wrap
      const kit::LocalScreen local_before = b.local_screen(2999);
      const kit::LocalScreen local_after = b.local_screen(3000);
      views.emplace_back([&](int r, int col) { return Look{local_before.cell(r, col).ch, local_before.cell(r, col).attr}; },
                         [&](int r, int col) { return Look{local_after.cell(r, col).ch, local_after.cell(r, col).attr}; });
      const auto vt_before = b.caller_screen(2999);
      const auto vt_after = b.caller_screen(3000);
      if (c.mode == Mode::Ansi) {
        views.emplace_back([&](int r, int col) { return Look{vt_before->cell(r, col).byte, vt_before->pc_attribute(r, col)}; },
                           [&](int r, int col) { return Look{vt_after->cell(r, col).byte, vt_after->pc_attribute(r, col)}; });
        EXPECT_EQ(vt_after->cursor(), std::make_pair(side.top, 8));
      }
      std::string changed;
      for (const auto& [before, after] : views) {
        for (int r = 0; r < 25; ++r) {
          for (int col = 0; col < 80; ++col) {
            const int row = r + 1;
            const Look now = after(r, col);
            if (row == side.top && col + 1 >= 73 && col + 1 <= (frame ? 79 : 80)) {
              if (now.ch != ' ' || (now.attr & 0x70) != 0) changed += "word left at " + std::to_string(col + 1) + "\n";
            } else if (row == side.top + 1 && col + 1 >= 2 && col + 1 <= 8) {
              if (!(now == Look{static_cast<std::uint8_t>(col + 1 == 8 ? 'e' : 'd'), side.colour})) {
                changed += "word moved, column " + std::to_string(col + 1) + "\n";
              }
            } else if (!(now == before(r, col))) {
              changed += "(" + std::to_string(row) + "," + std::to_string(col + 1) + ") changed\n";
            }
          }
        }
      }
      EXPECT_EQ(changed, "");
      EXPECT_EQ(std::make_pair(local_after.cursor_row(), local_after.cursor_col()), std::make_pair(side.top, 8));
    }
  }
}

TEST(SplitScreenChat, EscFromTheCallerOnlyMakesTheCallersWindowCurrent) {
  ChatBench b;
  b.sysop(1000, k_alt_c);
  b.types(k_sysop, 2000, "ab");
  b.caller(3000, k_esc);
  b.types(k_sysop, 4000, "c");
  b.sysop(5000, k_esc);
  EXPECT_EQ(b.run_for(6000), -1);
  ChatPicture want = start_picture();
  want.text(3, 2, "ab", k_sysop.colour);
  expect_screens(b, 3500, want, 15, 2);
  EXPECT_EQ(b.local_screen(3500).attribute(), k_caller.colour);
  want.text(3, 4, "c", k_sysop.colour);
  expect_screens(b, 4500, want, 3, 5);
  EXPECT_EQ(b.sent_from(5200), "") << "the sysop's Esc ended the chat at once";
  EXPECT_EQ(b.log().back(), "Terminating sysop chat mode");
}

TEST(SplitScreenChat, TheSysopsCursorKeysDoNotEndTheChat) {
  ChatBench b;
  b.sysop(1000, k_alt_c);
  b.sysop(2000, "\x1b[A");
  b.sysop(2500, "\x1b[D");
  b.types(k_sysop, 3000, "x");
  b.sysop(5000, k_esc);
  EXPECT_EQ(b.run_for(6000), -1);
  ChatPicture want = start_picture();
  want.text(3, 2, "x", k_sysop.colour);
  expect_screens(b, 4000, want, 3, 3);
}

TEST(SplitScreenChat, TheCallersFirstKeysGoToTheCallersWindow) {
  ChatBench b;
  b.sysop(1000, k_alt_c);
  b.caller(2000, "hi");
  b.sysop(3000, k_esc);
  EXPECT_EQ(b.run_for(4000), -1);
  ChatPicture want = start_picture();
  want.text(15, 2, "hi", k_caller.colour);
  expect_screens(b, 2500, want, 15, 4);
}

TEST(SplitScreenChat, TheChatKeyAgainEndsTheChat) {
  ChatBench b;
  b.sysop(1000, k_alt_c);
  b.types(k_sysop, 2000, "bye");
  b.sysop(3000, k_alt_c);
  b.caller(4000, "late");
  EXPECT_EQ(b.run_for(5000), -1);
  EXPECT_FALSE(b.door_control().chat_active);
  EXPECT_EQ(b.log().back(), "Terminating sysop chat mode");
  EXPECT_EQ(b.line().pending_input(), 4u) << "the caller's keys after the chat are left for the door";
}

// A thousand characters without a blank: each line holds 77 (columns 2 to 78),
// broken at the right edge; the window scrolls.
TEST(SplitScreenChat, AThousandCharactersWithoutABlank) {
  for (const Side& side : {k_sysop, k_caller}) {
    SCOPED_TRACE(side.name);
    std::string keys;
    for (int i = 0; i < 1000; ++i) keys += static_cast<char>('a' + i % 26);
    ChatBench b;
    b.sysop(1000, k_alt_c);
    b.types(side, 2000, keys);
    b.sysop(8000, k_esc);
    EXPECT_EQ(b.run_for(9000), -1);
    ChatPicture want = start_picture();
    // Lines 0 to 12 of 77 characters; the window shows lines 7 to 12.
    for (int line = 7; line <= 12; ++line) {
      const std::string text = keys.substr(static_cast<std::size_t>(line) * 77, 77);
      want.blank(side.top + line - 7, 2, 78);
      want.text(side.top + line - 7, 2, text, side.colour);
    }
    expect_screens(b, 7500, want, side.bottom, 78);
  }
}

// Both sides type at once, a key each every millisecond, each into its own window.
TEST(SplitScreenChat, BothSidesTypingAtOnceAtFullSpeed) {
  ChatBench b;
  b.sysop(1000, k_alt_c);
  std::vector<std::string> sysop_lines;
  std::vector<std::string> caller_lines;
  std::string sysop_keys;
  std::string caller_keys;
  for (int n = 1; n <= 12; ++n) {
    sysop_lines.push_back("the sysop says " + std::to_string(n));
    caller_lines.push_back("and the caller answers " + std::to_string(n));
    sysop_keys += sysop_lines.back() + "\r";
    caller_keys += caller_lines.back() + "\r";
  }
  b.sysop(2000, sysop_keys, Ms(2));
  b.caller(2001, caller_keys, Ms(2));
  b.sysop(5000, k_esc);
  EXPECT_EQ(b.run_for(6000), -1);
  ChatPicture want = start_picture();
  int sysop_row = k_sysop.top;
  int caller_row = k_caller.top;
  type_lines(want, k_sysop, sysop_lines, sysop_row);
  type_lines(want, k_caller, caller_lines, caller_row);
  const long done = 2001 + 2 * static_cast<long>(caller_keys.size());
  expect_screens(b, done + 200, want, k_caller.bottom, 2);
}

// ---- the end ----

// The menu comes back on both sides: every cell, the cursor and the colour; after
// the restore only the kit's backspace goes out, which puts the cursor back where
// it stood.
TEST(SplitScreenChat, TheScreenFromBeforeComesBackExactly) {
  for (const int column : {32, 1}) {
    SCOPED_TRACE(column);
    ChatBench b;
    kit::LocalScreen before;
    std::string before_bytes;
    b.run([&] {
      kit::door_clear_screen();
      show_screen_variant(nullptr, art::menu_screen(), nullptr, nullptr);
      kit::door_set_cursor(22, column);
      kit::door_set_colour(7, 0);
      before = b.kit().screen;
      before_bytes = b.poll().session().produced();
    });
    // Where the door's chat has put everything back.
    static std::size_t s_restored;
    static ChatBench* s_bench;
    s_restored = 0;
    s_bench = &b;
    b.door_control().before_chat_hook = [] {
      split_screen_chat();
      s_restored = s_bench->poll().session().produced().size();
    };
    b.sysop(1000, k_alt_c);
    b.types(k_sysop, 2000, "Hello, caller " + std::string(70, 'x') + "\r1\r2\r3\r4\r5\r6");
    b.caller(3000, "Hello back");
    b.sysop(4000, k_esc);
    EXPECT_EQ(b.run_for(5000), -1);
    b.door_control().before_chat_hook = split_screen_chat;
    const kit::LocalScreen& after = b.kit().screen;
    EXPECT_EQ(after.cells(), before.cells());
    EXPECT_EQ(after.cursor_row(), before.cursor_row());
    EXPECT_EQ(after.cursor_col(), before.cursor_col());
    EXPECT_EQ(after.attribute(), before.attribute());
    EXPECT_EQ(b.kit().current_attrib, 7);
    // The caller's terminal: libvterm fed the menu alone, and fed everything.
    VtermScreen menu_only;
    menu_only.feed(before_bytes);
    const auto all = b.caller_screen(5000);
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        ASSERT_EQ(all->cell(r, c).byte, menu_only.cell(r, c).byte) << r << "," << c;
        ASSERT_EQ(all->pc_attribute(r, c), menu_only.pc_attribute(r, c)) << r << "," << c;
      }
    }
    EXPECT_EQ(all->cursor(), menu_only.cursor());
    const std::string sent = b.line().output();
    ASSERT_GT(s_restored, before_bytes.size()) << "the chat ran";
    EXPECT_EQ(sent.substr(s_restored), "\b");
    EXPECT_EQ(b.sent_from(4500), "");
  }
}

// The chat while the door is in the middle of something: the pause prompt, the
// marquee, the vote prompt, the add-question dialogue. The screen comes back, the
// operation goes on, and it ends as it would have without the chat: what the
// caller got outside the chat is the same bytes, the screens at the end are the
// same and so are the files.
struct Interruption {
  const char* label;
  std::function<void(PollSession&)> prepare;
  std::function<void()> operation;
  std::vector<std::pair<long, std::string>> keys;  // the caller's, at their times
  long chat_at;
  bool paced;  // the marquee: its steps follow the clock, so only the screen and the key are compared
  const char* shown;  // what the operation shows
};

struct Outcome {
  std::string outside_chat;  // the bytes before the chat and after the kit's backspace
  std::string all;
  kit::LocalScreen final_screen;
  std::string questions;
  unsigned char marquee_key = 0;
};

// The local screen that `bytes` draw, as the caller's terminal shows them.
kit::LocalScreen drawn_by(const std::string& bytes) {
  kit::LocalScreen screen;
  screen.feed(bytes);
  return screen;
}

Outcome run_interruption(const Interruption& c, bool chat) {
  ChatBench b;
  c.prepare(b.poll());
  // The hook is the door's, watched: where the caller's bytes stood when it
  // began and when it ended (the door's output is queued until it waits, so
  // these are offsets in what it produced, not in what was written).
  std::optional<std::size_t> chat_start;
  std::optional<std::size_t> chat_end;
  static std::function<void()> s_hook_body;
  s_hook_body = [&] {
    chat_start = b.poll().session().produced().size();
    split_screen_chat();
    chat_end = b.poll().session().produced().size();
  };
  b.door_control().before_chat_hook = [] { s_hook_body(); };
  auto caller_keys = c.keys;
  if (chat) {
    b.sysop(c.chat_at, k_alt_c);
    caller_keys.emplace_back(c.chat_at + 1000, "hello from the caller");
    b.sysop(c.chat_at + 1500, "Hello from the sysop\r", Ms(5));
    b.sysop(c.chat_at + 3000, k_esc);
  }
  std::stable_sort(caller_keys.begin(), caller_keys.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [at, keys] : caller_keys) b.caller(at, keys);
  Outcome out;
  EXPECT_EQ(b.run([&] {
    if (c.paced) {
      out.marquee_key = marquee_prompt(22, 32, 15, art::menu_marquee_text());
    } else {
      c.operation();
    }
  }),
            -1);
  EXPECT_EQ(b.line().pending_input(), 0u) << "keys left over";
  out.all = b.poll().session().output();
  out.outside_chat = out.all;
  if (chat) {
    EXPECT_TRUE(chat_start && chat_end) << "the chat ran";
    if (chat_start && chat_end) {
      EXPECT_GT(*chat_end, *chat_start) << "the chat sent nothing";
      // The kit's backspace follows the chat; the screen it leaves is the one
      // from before the chat.
      EXPECT_EQ(out.all.substr(*chat_end, 1), "\b");
      const kit::LocalScreen before_chat = drawn_by(out.all.substr(0, *chat_start));
      const kit::LocalScreen after_chat = drawn_by(out.all.substr(0, *chat_end + 1));
      EXPECT_EQ(after_chat.cells(), before_chat.cells()) << after_chat.dump_utf8();
      EXPECT_EQ(after_chat.cursor_row(), before_chat.cursor_row());
      EXPECT_EQ(after_chat.cursor_col(), before_chat.cursor_col());
      EXPECT_EQ(after_chat.attribute(), before_chat.attribute());
      out.outside_chat = out.all.substr(0, *chat_start) + out.all.substr(std::min(*chat_end + 1, out.all.size()));
    }
  }
  out.final_screen = b.kit().screen;
  out.questions = b.poll().question_bytes();
  b.door_control().before_chat_hook = split_screen_chat;
  s_hook_body = nullptr;
  return out;
}

TEST(SplitScreenChat, TheDoorGoesOnAsIfNothingHadHappened) {
  const std::vector<Interruption> cases = {
      {"in the pause prompt, while it types itself",
       [](PollSession&) {},
       [] { press_enter_pause(); },
       {{9000, "\r"}},
       300,
       false,
       "Press [ENTER] to continue"},
      {"in the kit's pause at a full screen",
       [](PollSession& p) {
         p.kit().control.page_pausing = true;
         p.kit().control.screen_length = 24;
       },
       [] {
         for (int n = 1; n <= 40; ++n) kit::door_printf("line %d\n\r", n);
       },
       {{9000, "\r"}},
       2000,
       false,
       "Continue? [Y/n/=]"},
      {"in the marquee", [](PollSession&) {}, [] {}, {{9000, "x"}}, 1000, true, "PLeBiX v3.1 - t"},
      {"at the vote prompt, a digit typed",
       [](PollSession& p) { p.write_questions({make_question("Tea or coffee?", {"Tea", "Coffee"}, {3, 4})}); },
       [] { vote_on_question(); },
       {{500, "1"}, {800, "2"}, {9000, "\r"}, {9500, "\r"}, {10000, "\r"}},
       2000,
       false,
       "Tea or coffee?"},
      {"in the add-question dialogue, halfway through the question",
       [](PollSession&) {},
       [] { add_question(); },
       {{500, "Tea or"}, {9000, " coffee?\r"}, {9500, "Tea\r"}, {10000, "Coffee\r\r"}, {10500, "\rn"},
        {11000, "Y"}, {11500, "y"}},
       2000,
       false,
       "Tea or coffee?"},
  };
  for (const Interruption& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome plain = run_interruption(c, false);
    const Outcome chatted = run_interruption(c, true);
    EXPECT_NE(chatted.all.find("SpLiTScreeN"), std::string::npos) << "the chat ran";
    EXPECT_NE(without_escapes(chatted.outside_chat).find(c.shown), std::string::npos)
        << without_escapes(chatted.outside_chat).substr(0, 600);
    EXPECT_EQ(chatted.questions, plain.questions);
    if (c.paced) {
      EXPECT_EQ(chatted.marquee_key, 'X');
      EXPECT_EQ(plain.marquee_key, 'X');
      continue;
    }
    EXPECT_EQ(chatted.outside_chat, plain.outside_chat);
    EXPECT_EQ(chatted.final_screen.cells(), plain.final_screen.cells()) << chatted.final_screen.dump_utf8();
    EXPECT_EQ(chatted.final_screen.cursor_col(), plain.final_screen.cursor_col());
    EXPECT_EQ(chatted.final_screen.cursor_row(), plain.final_screen.cursor_row());
    VtermScreen with_chat;
    with_chat.feed(chatted.all);
    VtermScreen without;
    without.feed(plain.all);
    for (int r = 0; r < 25; ++r) {
      for (int col = 0; col < 80; ++col) {
        ASSERT_EQ(with_chat.cell(r, col).byte, without.cell(r, col).byte) << r << "," << col;
        ASSERT_EQ(with_chat.pc_attribute(r, col), without.pc_attribute(r, col)) << r << "," << col;
      }
    }
    EXPECT_EQ(with_chat.cursor(), without.cursor());
  }
}

// ---- the shell notice ----

TEST(SplitScreenChat, ShellNoticeWhileTheSysopIsInTheShell) {
  ChatBench b;
  std::unique_ptr<VtermScreen> in_shell;
  std::optional<kit::LocalScreen> local_in_shell;
  b.console().script_shell(true, 5, [&] {
    in_shell = b.caller_screen(1 << 30);
    local_in_shell = b.kit().screen;
  });
  b.sysop(1000, k_alt_c);
  b.types(k_sysop, 2000, "Back in a moment");
  b.sysop(3000, k_alt_s);
  b.types(k_sysop, 4000, ", back.");
  b.caller(5000, "ok");
  b.sysop(6000, k_esc);
  EXPECT_EQ(b.run_for(7000), -1);

  ChatPicture want = start_picture();
  want.text(3, 2, "Back in a moment", k_sysop.colour);
  ChatPicture notice = want;
  for (int row = 9; row <= 15; ++row) notice.exact(row, 17, std::string(47, ' '), 0x1B);
  notice.text(9, 17, "\xDA" + std::string(45, '\xC4') + "\xBF", 0x1F);
  notice.text(15, 17, "\xC0" + std::string(45, '\xC4') + "\xD9", 0x1F);
  for (int row = 10; row <= 14; ++row) {
    notice.text(row, 17, "\xB3", 0x1F);
    notice.text(row, 63, "\xB3", 0x1F);
  }
  notice.exact(9, 35, " DOS Shell ", 0x1A);  // in the middle of the top edge
  notice.exact(11, 26, "The Sysop has shelled to DOS", 0x1B);
  notice.exact(13, 21, "He/She will return in a few moments...", 0x1B);
  ASSERT_TRUE(in_shell && local_in_shell);
  EXPECT_EQ(notice.differences(*in_shell), "");
  EXPECT_EQ(notice.differences(*local_in_shell), "");

  // Removed: the chat as it was, the cursor where the typing goes on.
  want.text(3, 18, ", back.", k_sysop.colour);
  expect_screens(b, 4500, want, 3, 25);
  want.text(15, 2, "ok", k_caller.colour);
  expect_screens(b, 5500, want, 15, 4);
  // No shell texts in the chat; the door's hooks and texts back afterwards.
  EXPECT_EQ(b.sent_between(1000, 5900).find('\b'), std::string::npos);
  EXPECT_EQ(b.door_control().before_shell_hook, nullptr);
  EXPECT_EQ(b.door_control().after_shell_hook, nullptr);
  EXPECT_EQ(b.door_control().shell_wait_text, k_one_backspace);
  EXPECT_EQ(b.door_control().shell_return_text, k_one_backspace);
  EXPECT_EQ(b.log(), (std::vector<std::string>{"Invoking operating system shell", "Returning from operating system shell",
                                      "Terminating sysop chat mode"}));
}

// Outside a chat a shell shows the caller no notice, only the kit's texts.
TEST(SplitScreenChat, NoNoticeForAShellAfterTheChat) {
  ChatBench b;
  b.console().script_shell(true, 3);
  b.sysop(1000, k_alt_c);
  b.sysop(2000, k_esc);
  b.sysop(3000, k_alt_s);
  EXPECT_EQ(b.run_for(4000), -1);
  EXPECT_EQ(b.sent_from(2500), "\b\b");
  EXPECT_EQ(b.console().events(), (std::vector<std::string>{"begin_shell", "shell_done"}));
}

// ---- the kit's warnings during the chat ----

// A warning that falls due in the chat is a line of its own in the caller's
// window, below the caller's unfinished line; the frame, the headers and the
// sysop's window stay whole, and the typing goes on where it was.
TEST(SplitScreenChat, AWarningDueInTheChatIsALineOfTheCallersWindow) {
  struct Case {
    const char* label;
    int minutes;             // the caller's time
    int inactivity_seconds;  // the timeout
    const Side& typing;      // the side that types before the warning and after it
    long due_ms;             // when the warning falls due
    std::string words;
  };
  const Case cases[] = {
      // The caller's last key at 2045 ms; warned 15 seconds before the end.
      {"inactivity, the caller typing", 60, 30, k_caller, 17045,
       "Are you still there? Press a key within 15 seconds, or the door will end."},
      {"time left, the sysop typing", 3, 0, k_sysop, 60000, "You have 2 minute(s) left in the door."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChatBench b;
    b.kit().timers.start(b.clock().now(), c.minutes, c.inactivity_seconds);
    b.kit().timers_running = true;
    b.sysop(1000, k_alt_c);
    b.types(c.typing, 2000, "still here");
    b.types(c.typing, c.due_ms + 2000, "yes");
    b.sysop(c.due_ms + 3000, k_esc);
    EXPECT_EQ(b.run_for(c.due_ms + 4000), -1) << "the session goes on";

    ChatPicture want = start_picture();
    want.text(c.typing.top, 2, "still here", c.typing.colour);
    // The caller's line holds text: the warning goes below it; else on its row,
    // whose instruction it rubs out.
    const int warning_row = c.typing.sysop ? k_caller.top : k_caller.top + 1;
    want.blank(warning_row, 2, 77);
    want.text(warning_row, 2, c.words, 0x0F);
    const int row = c.typing.top + (c.typing.sysop ? 0 : 2);
    const int col = c.typing.sysop ? 12 : 2;
    expect_screens(b, c.due_ms + 1000, want, row, col);
    want.text(row, col, "yes", c.typing.colour);
    expect_screens(b, c.due_ms + 2500, want, row, col + 3);
    const std::string warned = b.sent_between(c.due_ms, c.due_ms + 1000);
    EXPECT_NE(warned.find('\a'), std::string::npos) << "the bell rings";
    EXPECT_NE(warned.find(c.words), std::string::npos);
    EXPECT_EQ(b.line().output().find("\n\r" + c.words), std::string::npos) << "not at the cursor";
    EXPECT_EQ(b.log().back(), "Terminating sysop chat mode");
  }
}

// The sysop at the console counts as the caller's activity: the chat key, and
// the keys typed in the chat, keep an idle caller from the inactivity end; a
// chat nobody types in still ends (see below). Both chats: the door's split
// screen for an ANSI caller, the kit's line chat for a plain one.
TEST(SplitScreenChat, TheSysopsKeysKeepTheCallerFromTheInactivityEnd) {
  for (const Mode mode : {Mode::Ansi, Mode::Plain}) {
    SCOPED_TRACE(mode == Mode::Ansi ? "split screen" : "line chat");
    ChatBench b(mode);
    b.kit().timers.start(b.clock().now(), 60, 30);
    b.kit().timers_running = true;
    // The caller has typed nothing since the start: the warning at 15 s, the
    // end due at 30 s, when the sysop has only just come.
    b.sysop(25000, k_alt_c);
    for (long at = 45000; at <= 105000; at += 20000) b.sysop(at, "x");
    b.sysop(120000, k_esc);
    EXPECT_EQ(b.run_for(125000), -1);
    EXPECT_EQ(b.log().back(), "Terminating sysop chat mode");
  }
}

// ---- the session ends in the middle of the chat ----

TEST(SplitScreenChat, SessionEndingInTheChatStillLogsItsEnd) {
  struct Case {
    const char* label;
    std::function<void(ChatBench&)> arrange;
    int code;
    const char* exit_line;
  };
  const Case cases[] = {
      {"carrier lost",
       [](ChatBench& b) {
         b.caller(2000, "bye");
         b.line().hang_up_when_drained();
       },
       1, "Carrier lost, exiting door"},
      {"time limit",
       [](ChatBench& b) {
         b.kit().timers.start(b.clock().now(), 1, 600);
         b.kit().timers_running = true;
       },
       3, "User's time limit expired, exiting door"},
      {"inactivity",
       [](ChatBench& b) {
         b.kit().timers.start(b.clock().now(), 60, 30);
         b.kit().timers_running = true;
       },
       4, "User keyboard inactivity time limit exceeded, exiting door"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChatBench b;
    b.sysop(1000, k_alt_c);
    c.arrange(b);
    EXPECT_EQ(b.run_for(200000), c.code);
    const auto log = b.log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "User has voted on 0 question(s)");
    EXPECT_EQ(log.back(), c.exit_line);
  }
}

}  // namespace
}  // namespace plebix::test
