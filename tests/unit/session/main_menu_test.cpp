#include "door/session/main_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/kit/activity_log_session.h"
#include "door/kit/console/protocol.h"
#include "door/kit/kit.h"
#include "door/kit/sysop/monitor_console.h"
#include "door/kit/screen/local_screen.h"
#include "door/kit/session.h"
#include "door/polls/poll_files.h"
#include "door/polls/records.h"
#include "door/polls/shared_file.h"
#include "door/session/art.h"
#include "door/session/shared/settings.h"
#include "door/session/shared/effects.h"
#include "tests/support/console_client.h"
#include "tests/support/door_output.h"
#include "tests/support/fake_console.h"
#include "tests/support/manual_clock.h"
#include "tests/support/menu_layout.h"
#include "tests/support/session_fixture.h"
#include "tests/support/vterm_screen.h"

namespace plebix {
namespace {

using test::log_entries;
using test::without_escapes;

using namespace std::chrono_literals;
using test::SessionFixture;

// The caller's line, with actions that run when a chosen key (counted from 0) has
// arrived and before the door sees it: a look at the screen as it stood while the
// door waited for that key, or another node touching the files at that moment.
class WatchedLine final : public kit::Connection {
 public:
  explicit WatchedLine(test::ManualClock& clock) : m_script(clock) {}
  test::ScriptedConnection& script() { return m_script; }
  void at_key(std::size_t index, std::function<void()> action) { m_actions[index] = std::move(action); }
  std::size_t keys_read() const { return m_read; }

  bool send(std::span<const std::uint8_t> bytes) override { return m_script.send(bytes); }
  std::optional<std::uint8_t> receive(kit::Ms timeout) override {
    const auto b = m_script.receive(timeout);
    if (b) {
      if (auto it = m_actions.find(m_read); it != m_actions.end()) it->second();
      ++m_read;
    }
    return b;
  }
  bool carrier() const override { return m_script.carrier(); }

 private:
  test::ScriptedConnection m_script;
  std::map<std::size_t, std::function<void()>> m_actions;
  std::size_t m_read = 0;
};

// The screen as the caller had it at one moment, addressed 1-based as the layout
// table is.
struct Snapshot {
  kit::LocalScreen screen;
  std::uint8_t ch(int row, int col) const { return screen.cell(row - 1, col - 1).ch; }
  std::uint8_t attr(int row, int col) const { return screen.cell(row - 1, col - 1).attr; }
  std::string text(int row, int col, int length) const {
    return screen.row_text(row - 1).substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(length));
  }
  std::string row(int row) const { return screen.row_text(row - 1); }
};

// The tones of `length` cells from (row, col): W for bright white, G for grey, B
// for bright black, ? for anything else; blanks as blanks.
std::string tones_of(const Snapshot& s, int row, int col, int length) {
  std::string tones;
  for (int c = col; c < col + length; ++c) {
    if (s.ch(row, c) == ' ') {
      tones += ' ';
      continue;
    }
    const std::uint8_t a = s.attr(row, c);
    tones += a == 15 ? 'W' : a == 7 ? 'G' : a == 8 ? 'B' : '?';
  }
  return tones;
}

std::size_t count_of(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

std::string question_file(int records) {
  QuestionRecord q;
  set_text(q.question, "Tea or coffee?");
  set_text(q.answers[0], "Tea");
  set_text(q.answers[1], "Coffee");
  q.answer_count = 2;
  set_text(q.author, "Some Author");
  const QuestionBytes bytes = encode(q);
  std::string image;
  image.reserve(bytes.size() * static_cast<std::size_t>(records));
  for (int i = 0; i < records; ++i) image.append(bytes.begin(), bytes.end());
  return image;
}

// A caller at the main menu, as run_door leaves him: user record loaded, the
// activity log and the before-exit hook in place, the session settings fresh.
class MenuSession {
 public:
  explicit MenuSession(SessionFixture::Mode mode = SessionFixture::Mode::Ansi) : m_session(mode) {
    kit::kit_log_discard();
    reset_session_settings();
    auto& control = kit().control;
    control.log_enabled = true;
    std::snprintf(control.log_file_name, sizeof control.log_file_name, "%s", "PLB31.LOG");
    std::snprintf(control.program_name, sizeof control.program_name, "%s", "PLeBiX v3.1");
    control.before_exit_hook = log_session_votes;
    auto line = std::make_unique<WatchedLine>(m_session.clock());
    m_line = line.get();
    kit().line = std::move(line);
    set_user(control.user_name);
  }
  ~MenuSession() {
    kit::kit_log_discard();
    reset_session_settings();
  }
  MenuSession(const MenuSession&) = delete;
  MenuSession& operator=(const MenuSession&) = delete;

  kit::Kit& kit() { return m_session.kit(); }
  test::ManualClock& clock() { return m_session.clock(); }
  WatchedLine& line() { return *m_line; }
  const std::string& output() { return m_line->script().output(); }
  std::string shown() { return without_escapes(output()); }
  // Keys, each arriving `gap` after the one before.
  void type(const std::string& keys, kit::Ms gap = 300ms) {
    for (char c : keys) m_line->script().type(std::string(1, c), gap);
  }
  void be_sysop() {
    std::snprintf(kit().control.user_name, sizeof kit().control.user_name, "%s", "The Sysop");
    set_user("The Sysop");
  }
  void set_user(const char* name) {
    current_user = {};
    set_text(current_user.name, name);
    current_user_index = 0;
    const UserBytes b = encode(current_user);
    test::write_file(m_dir / "PLB31.USR", std::string(b.begin(), b.end()));
  }
  // The screen at key `index`, once that key has come.
  std::shared_ptr<std::optional<Snapshot>> snapshot_at(std::size_t index) {
    auto shot = std::make_shared<std::optional<Snapshot>>();
    m_line->at_key(index, [this, shot] { *shot = Snapshot{kit().screen}; });
    return shot;
  }
  // Whether another node could open `name` at key `index`.
  std::shared_ptr<std::optional<bool>> other_node_opens_at(std::size_t index, const char* name) {
    auto opened = std::make_shared<std::optional<bool>>();
    m_line->at_key(index, [opened, name] {
      test::ManualClock other_clock;
      *opened = static_cast<bool>(open_shared_file_with(name, "r+b", {}, other_clock, kit::Ms(0)));
    });
    return opened;
  }

  // Runs the menu; the exit code, or -1 when run_main_menu returned.
  int run_menu() { return m_session.run([] { run_main_menu(); }); }
  // Runs `body` in the session; the exit code, or -1 when it returned.
  template <typename F>
  int kit_run(F&& body) {
    return m_session.run(std::forward<F>(body));
  }

  std::string questions() { return test::read_file(m_dir / "PLB31.QST"); }
  void write_questions(const std::string& image) { test::write_file(m_dir / "PLB31.QST", image); }
  std::vector<std::string> log() { return log_entries(test::read_file(m_dir / "PLB31.LOG")); }
  const test::TempDir& dir() const { return m_dir; }

 private:
  test::TempDir m_dir;  // first: the session works in it
  SessionFixture m_session;
  WatchedLine* m_line = nullptr;
};

const std::string k_menu_art = art::menu_screen();

// ---- the menu's keys ----

struct OperationKey {
  char key;
  const char* replies;  // what the operation needs before it returns to the menu
  const char* seen;     // text that only this operation shows
  bool sysop;
};

TEST(MainMenu, EveryKeyWorksInEitherCase) {
  const OperationKey keys[] = {
      {'V', "Q", "Vote On A Question", false},
      {'S', "\r", "There are no questions that you have voted on.", false},
      {'A', "\r", "Add A Question", false},
      {'D', "Q", "Delete A Question", true},
      {'K', "xy\r\r", "Press a key to continue...", false},
      {'P', "\r", "Why would you like to chat with the sysop?", false},
  };
  for (const auto& k : keys) {
    for (const char typed : {k.key, static_cast<char>(k.key - 'A' + 'a')}) {
      MenuSession m;
      if (k.sysop) m.be_sysop();
      m.write_questions(question_file(1));
      m.type(std::string(1, typed) + k.replies + "q\r");
      EXPECT_EQ(m.run_menu(), 0) << typed;
      EXPECT_NE(m.shown().find(k.seen), std::string::npos) << typed << ": " << m.shown();
      EXPECT_EQ(count_of(m.output(), k_menu_art), 2u) << typed;  // drawn again afterwards
      EXPECT_EQ(m.line().script().pending_input(), 0u) << typed;
    }
  }
}

// Between the first menu and the second, only control sequences went out: the
// screen clear and colours, no text and no operation.
TEST(MainMenu, OtherKeysOnlyRedrawTheMenu) {
  std::string keys = "\r\n ?";
  for (char c = '0'; c <= '9'; ++c) keys += c;
  for (char c = 'A'; c <= 'Z'; ++c) {
    if (std::string("VSAKPQ").find(c) == std::string::npos) {
      keys += c;
      keys += static_cast<char>(c - 'A' + 'a');
    }
  }
  keys += "\x1b\x7f";
  for (const char key : keys) {
    MenuSession m;  // not the sysop, so D belongs here too
    m.write_questions(question_file(1));
    m.type(std::string(1, key), 0ms);  // before the marquee draws anything
    m.type("q\r");
    EXPECT_EQ(m.run_menu(), 0) << static_cast<int>(key);
    const std::string& out = m.output();
    const std::size_t first = out.find(k_menu_art);
    ASSERT_NE(first, std::string::npos);
    const std::size_t second = out.find(k_menu_art, first + k_menu_art.size());
    ASSERT_NE(second, std::string::npos) << static_cast<int>(key);
    const std::string between = out.substr(first + k_menu_art.size(), second - first - k_menu_art.size());
    EXPECT_EQ(without_escapes(between), "") << static_cast<int>(key);
    EXPECT_EQ(count_of(between, "\x1b[2J"), key == '?' ? 2u : 1u) << static_cast<int>(key);
    EXPECT_EQ(count_of(out, k_menu_art), 2u) << static_cast<int>(key);
    EXPECT_EQ(m.questions(), question_file(1));
  }
}

// Cursor and function keys in every common encoding carry letters of the menu's
// keys (ESC [ A ends in the A of Add, NUL P is a DoorWay Down, ESC O S an F4):
// each is one key that the menu does not know, so nothing opens.
TEST(MainMenu, CursorAndFunctionKeysOpenNothing) {
  const std::string nul(1, '\0');
  const std::vector<std::string> keys = {
      "\x1b[A",  "\x1bOA",   "\x1b[1;5A", nul + "H",  "\x1b[B",   "\x1bOB",   nul + "P",
      "\x1b[D",  "\x1b[C",   "\x1b[1~",  "\x1b[4~",  "\x1b[K",   "\x1b[V",   "\x1b[U",
      "\x1b[3~", "\x1bOP",   "\x1bOQ",   "\x1bOS",   "\x1b[[A",  "\x1b[17~", nul + "S",
      nul + "Q",  nul + "D",  nul + ";",
  };
  for (const std::string& key : keys) {
    SCOPED_TRACE(testing::PrintToString(key));
    MenuSession m;
    m.be_sysop();  // D opens something for the sysop: it must not here either
    m.write_questions(question_file(1));
    m.line().script().type(key, 300ms);  // one burst, as a terminal sends a key
    m.type("q\r");
    EXPECT_EQ(m.run_menu(), 0);
    // Delete is DEL, a key like any other the menu does not know: it draws the
    // menu again. Every other one is dropped before the menu sees it.
    const bool del = key == "\x1b[3~" || key == nul + "S";
    EXPECT_EQ(count_of(m.output(), k_menu_art), del ? 2u : 1u);
    for (const char* opened : {"Add A Question", "Vote On A Question", "Delete A Question",
                               "Press a key to continue...", "Why would you like to chat"}) {
      EXPECT_EQ(m.shown().find(opened), std::string::npos) << opened;
    }
    EXPECT_EQ(m.questions(), question_file(1));
    EXPECT_EQ(m.line().script().pending_input(), 0u);
  }
}

// A burst of keys the menu does not know (pasted, or a flood on the line) draws the
// menu once for the burst, not once per byte: the whole burst costs no more than
// one such key typed by a person. D (not the sysop), A (AllowAdd No) and ? only
// redraw the menu too.
TEST(MainMenu, ABurstOfKeysThatOnlyRedrawDrawsTheMenuOnce) {
  const std::string unknown = "bcefghijlmnortuwxyz0123456789 \r!*";
  std::string burst;
  while (burst.size() < 10000) burst += unknown;
  burst.resize(10000);
  struct Case {
    const char* name;
    std::string keys;
    std::size_t bytes_per_key;  // what each key of the burst may still send
    bool allow_add = true;
  };
  const Case cases[] = {
      {"unknown keys", burst, 0},
      {"D and ?", std::string(5000, 'D') + std::string(5000, '?'), 32},  // a ? clears the screen
      {"A refused", std::string(10000, 'a'), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&c](const std::string& keys) {
      auto m = std::make_unique<MenuSession>();
      allow_add_questions = c.allow_add ? 1 : 0;
      m->line().script().type(keys, 500ms);  // while the marquee runs
      m->type("q\r");
      EXPECT_EQ(m->run_menu(), 0);
      EXPECT_EQ(m->line().script().pending_input(), 0u);
      return m;
    };
    const auto flooded = run(c.keys);
    const auto typed = run(c.keys.substr(0, 1));
    EXPECT_EQ(count_of(flooded->output(), k_menu_art), 2u);
    EXPECT_EQ(count_of(typed->output(), k_menu_art), 2u);
    EXPECT_LE(flooded->output().size(), typed->output().size() + c.keys.size() * c.bytes_per_key)
        << flooded->output().size() << " bytes for " << c.keys.size() << " keys";
  }
}

// Keys typed at a person's pace each draw the menu again, as before.
TEST(MainMenu, EachKeyTypedByAPersonRedrawsTheMenu) {
  MenuSession m;
  m.type("xz7");
  m.type("q\r");
  EXPECT_EQ(m.run_menu(), 0);
  EXPECT_EQ(count_of(m.output(), k_menu_art), 4u);
}

// A key typed ahead behind one the menu acts on is still acted on, after it.
TEST(MainMenu, AKeyWaitingBehindAnotherIsActedOnWithoutADrawing) {
  MenuSession m;
  m.write_questions(question_file(1));
  m.line().script().type("xv", 300ms);
  m.type("q");
  m.type("q\r");
  EXPECT_EQ(m.run_menu(), 0);
  EXPECT_NE(m.shown().find("Vote On A Question"), std::string::npos);
  EXPECT_EQ(count_of(m.output(), k_menu_art), 2u);  // the first, and the one after the vote
}

// ---- the add key ----

TEST(MainMenu, AddKeyWithoutAQuestionFileCreatesItEmptyAndAdds) {
  MenuSession m;
  auto during_add = m.snapshot_at(1);
  m.type("a\rq\r");
  EXPECT_EQ(m.run_menu(), 0);
  EXPECT_TRUE(std::filesystem::exists(m.dir() / "PLB31.QST"));
  EXPECT_EQ(m.questions(), "");
  ASSERT_TRUE(during_add->has_value());
  EXPECT_NE((*during_add)->screen.dump_utf8().find("Add A Question"), std::string::npos)
      << (*during_add)->screen.dump_utf8();
}

TEST(MainMenu, AddKeyRunsBelowSevenHundredRecords) {
  for (const int records : {0, 1, 699}) {
    MenuSession m;
    m.write_questions(question_file(records));
    m.type("a\rq\r");
    EXPECT_EQ(m.run_menu(), 0);
    EXPECT_NE(m.shown().find("Add A Question"), std::string::npos) << records;
    EXPECT_EQ(m.shown().find("limited to"), std::string::npos) << records;
    EXPECT_EQ(m.questions().size(), 870u * static_cast<std::size_t>(records));
  }
}

TEST(MainMenu, AddKeyAtSevenHundredRecordsShowsTheLimit) {
  for (const int records : {700, 701}) {
    MenuSession m;
    const std::string image = question_file(records);
    m.write_questions(image);
    auto limit = m.snapshot_at(1);  // the Enter of the pause
    m.type("a\rq\r");
    EXPECT_EQ(m.run_menu(), 0);
    EXPECT_EQ(m.shown().find("Add A Question"), std::string::npos);
    EXPECT_EQ(m.questions(), image);  // a refused add changes nothing

    std::string wipe = "\b ";
    for (int i = 0; i < 25; ++i) wipe += "\b\b ";
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "\n\r";
    expected += "\t\t\tPlebix is limited to 700 questions.\n\r" + std::string(33, ' ') +
                "Tell the Sysop!\n\r" + "\n\r\n\r" + std::string(28, ' ') +
                "Press [ENTER] to continue" + wipe;
    const std::string& out = m.output();
    const std::size_t menu_end = out.find(k_menu_art) + k_menu_art.size();
    const std::size_t clear = out.find("\x1b[2J", menu_end);
    ASSERT_NE(clear, std::string::npos);
    const std::size_t next_menu = out.find(k_menu_art, clear);
    ASSERT_NE(next_menu, std::string::npos);
    // From the clear to the next round's clear: the message and the pause, nothing else.
    const std::size_t after = out.rfind("\x1b[2J", next_menu - 1);
    ASSERT_GT(after, clear);
    const std::size_t second_clear = out.find("\x1b[2J", clear + 1);
    EXPECT_EQ(without_escapes(out.substr(clear, second_clear - clear)), expected);

    ASSERT_TRUE(limit->has_value());
    const Snapshot& s = **limit;
    EXPECT_EQ(s.text(11, 25, 35), "Plebix is limited to 700 questions.");
    EXPECT_EQ(s.text(12, 34, 15), "Tell the Sysop!");
    EXPECT_EQ(s.text(15, 29, 25), "Press [ENTER] to continue");
    // The shimmer, the limit included: W bright white, G grey, B bright black;
    // the closing "." and "!" grey.
    EXPECT_EQ(tones_of(s, 11, 25, 35), "WGGBBB WG WGGBBBB WG WGG WGGBBBBBBG");
    EXPECT_EQ(tones_of(s, 12, 34, 15), "WGGB WGG WGGBBG");
    // After the pause the screen is cleared and the menu drawn again.
    EXPECT_EQ(count_of(m.output(), k_menu_art), 2u);
  }
}

TEST(MainMenu, AllowAddNoStopsCallersButNotTheSysop) {
  {
    MenuSession m;
    apply_config_keyword("AllowAdd", "No");
    const std::string image = question_file(3);
    m.write_questions(image);
    m.type("a", 0ms);
    m.type("q\r");
    EXPECT_EQ(m.run_menu(), 0);
    EXPECT_EQ(m.shown().find("Add A Question"), std::string::npos);
    const std::string& out = m.output();
    const std::size_t first = out.find(k_menu_art) + k_menu_art.size();
    const std::size_t second = out.find(k_menu_art, first);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(without_escapes(out.substr(first, second - first)), "");
    EXPECT_EQ(m.questions(), image);
  }
  {
    MenuSession m;
    m.be_sysop();
    apply_config_keyword("AllowAdd", "No");
    m.write_questions(question_file(3));
    m.type("a\rq\r");
    EXPECT_EQ(m.run_menu(), 0);
    EXPECT_NE(m.shown().find("Add A Question"), std::string::npos);
  }
}

// Every count closes the question file again, whatever follows it: while
// add_question waits for the caller, while the limit's pause waits, and after a
// refused add, another node can open the file.
TEST(MainMenu, AddKeyLeavesTheQuestionFileClosedEveryTime) {
  struct Case {
    int records;
    bool allow;
    const char* round;  // keys of one round
  };
  const Case cases[] = {
      {1, true, "a\r"},    // add_question waits at the question's line input
      {700, true, "a\r"},  // the limit's pause waits for Enter
      {1, false, "a"},     // refused: the menu is back at once
  };
  for (const auto& c : cases) {
    MenuSession m;
    if (!c.allow) apply_config_keyword("AllowAdd", "No");
    m.write_questions(question_file(c.records));
    const std::size_t per_round = std::string(c.round).size();
    std::vector<std::shared_ptr<std::optional<bool>>> free;
    std::string keys;
    for (int round = 0; round < 5; ++round) keys += c.round;
    keys += "q";
    // At the last key of each round (and at the final q) the file must be free.
    for (std::size_t i = per_round - 1; i < keys.size(); i += per_round) {
      free.push_back(m.other_node_opens_at(i, "PLB31.QST"));
    }
    m.type(keys + "\r");
    EXPECT_EQ(m.run_menu(), 0) << c.records;
    for (std::size_t i = 0; i < free.size(); ++i) {
      ASSERT_TRUE(free[i]->has_value()) << c.records << " round " << i;
      EXPECT_TRUE(**free[i]) << c.records << " round " << i;
    }
    EXPECT_EQ(count_of(m.output(), k_menu_art), 6u) << c.records;
    EXPECT_EQ(m.questions(), question_file(c.records));
  }
}

TEST(MainMenu, AddKeyThatCannotOpenTheQuestionFileEndsTheMenu) {
  MenuSession m;
  std::filesystem::create_directory(m.dir() / "PLB31.QST");
  m.type("a\r");
  EXPECT_EQ(m.run_menu(), -1);  // run_main_menu returned
  const std::string shown = m.shown();
  EXPECT_NE(shown.find("Unable to access the question file.\n\rPress [ENTER] to continue"), std::string::npos)
      << shown;
  EXPECT_EQ(count_of(m.output(), k_menu_art), 1u);
}

// ---- Q ----

TEST(MainMenu, QuitShowsTheClosingScreenThenExitsWithZeroAfterTheVotesLine) {
  for (const int votes : {0, 3}) {
    MenuSession m;
    session_vote_count = static_cast<std::int16_t>(votes);
    auto closing = m.snapshot_at(1);
    m.type("Q\r");
    EXPECT_EQ(m.run_menu(), 0);
    const auto log = m.log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "User has voted on " + std::to_string(votes) + " question(s)");
    EXPECT_EQ(log.back(), "Exiting door with errorlevel 0");

    ASSERT_TRUE(closing->has_value());
    const Snapshot& s = **closing;
    std::vector<int> bars;
    for (int row = 1; row <= 25; ++row) {
      const std::string text = s.row(row);
      const std::size_t at = text.find(std::string(46, '\xC4'));
      if (at == std::string::npos) continue;
      bars.push_back(row);
      EXPECT_EQ(text.find_first_not_of(' ', at + 46), std::string::npos) << "row " << row;
      for (int col = static_cast<int>(at) + 1; col <= static_cast<int>(at) + 46; ++col) {
        EXPECT_EQ(s.attr(row, col), 8) << "row " << row << " col " << col;
      }
    }
    ASSERT_EQ(bars.size(), 2u) << s.screen.dump_utf8();
    EXPECT_LT(bars[0] + 1, bars[1]);  // credit lines between them
    // Three line breaks after the second bar, then the pause.
    EXPECT_EQ(s.text(bars[1] + 3, 1, 25), "Press [ENTER] to continue");
    EXPECT_EQ(count_of(m.output(), k_menu_art), 1u);
  }
}

TEST(MainMenu, CarrierLossAtTheMenuStillLogsTheVotes) {
  MenuSession m;
  m.type("x");
  m.line().script().hang_up_when_drained();
  EXPECT_EQ(m.run_menu(), 1);
  const auto log = m.log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "User has voted on 0 question(s)");
  EXPECT_EQ(log.back(), "Carrier lost, exiting door");
}

// ---- the screen ----

TEST(MainMenu, LayoutOfTheLowerRowsCellByCell) {
  MenuSession m;
  auto menu = m.snapshot_at(0);
  auto running = m.snapshot_at(1);
  m.type("x", 0ms);
  m.type("q", 120ms * 40);
  m.type("\r");
  EXPECT_EQ(m.run_menu(), 0);
  ASSERT_TRUE(menu->has_value());
  const Snapshot& s = **menu;
  const std::string label = s.text(20, test::k_info_label_column, test::k_info_label_length);
  EXPECT_NE(label.front(), ' ');
  EXPECT_NE(label.back(), ' ');
  EXPECT_EQ(test::menu_layout_differences(s, test::expected_menu_rows(label, false)), "")
      << s.screen.dump_utf8();
  EXPECT_EQ(s.screen.cursor_row() + 1, 22);
  EXPECT_EQ(s.screen.cursor_col() + 1, 32);
  EXPECT_EQ(s.row(25), std::string(80, ' '));  // no status line takes the last row
  std::string logo;
  for (int row = 1; row <= 18; ++row) logo += s.row(row);
  EXPECT_NE(logo.find("3.1"), std::string::npos);
  EXPECT_NE(logo.find('\xDB'), std::string::npos);

  // The marquee runs inside its window and leaves the rest as it was.
  ASSERT_TRUE(running->has_value());
  const Snapshot& r = **running;
  EXPECT_EQ(test::menu_layout_differences(r, test::expected_menu_rows(label, true)), "")
      << r.screen.dump_utf8();
  const int bands[15] = {8, 8, 8, 7, 7, 7, 15, 15, 15, 7, 7, 7, 8, 8, 8};
  for (int j = 0; j < 15; ++j) EXPECT_EQ(r.attr(22, 32 + j), bands[j]) << j;
  EXPECT_NE(r.text(22, 32, 15), std::string(15, ' '));
  EXPECT_NE(std::string(art::menu_marquee_text()).find(r.text(22, 32, 15)), std::string::npos)
      << r.text(22, 32, 15);
}

// The caller's terminal, addressed as Snapshot is.
struct CallerSnapshot {
  const test::VtermScreen& vt;
  std::uint8_t ch(int row, int col) const { return vt.cell(row - 1, col - 1).byte; }
  std::uint8_t attr(int row, int col) const { return vt.pc_attribute(row - 1, col - 1); }
};

// Every cell of two screens but the marquee's window, where they differ.
template <typename A, typename B>
std::string differences_but_the_marquee(const A& got, const B& menu) {
  std::string out;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      if (row == 22 && col >= 32 && col <= 46) continue;
      if (got.ch(row, col) == menu.ch(row, col) && got.attr(row, col) == menu.attr(row, col)) continue;
      out += "(" + std::to_string(row) + "," + std::to_string(col) + ") ";
    }
  }
  return out;
}

// A warning of the kit's that falls due while the menu's marquee runs is drawn
// over the art, with its bell; when it goes (after a while for the time left,
// at the caller's key for inactivity) the art is back, every cell, on both the
// caller's screen and the local one, and the marquee has gone on meanwhile.
TEST(MainMenu, AWarningOverTheArtIsDrawnAndTheArtRepaired) {
  struct Case {
    const char* label;
    int minutes;
    int inactivity_seconds;
    long due_ms;
    std::string words;
    std::optional<long> gone_ms;  // the box has gone by then, the marquee still running
    long key_ms;
  };
  const Case cases[] = {
      {"time left", 3, 0, 60000, "You have 2 minute(s) left in the door.", 70500, 75000},
      {"inactivity", 60, 30, 15000, "Are you still there? Press a key within 15 seconds, or the door will end.",
       std::nullopt, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MenuSession m;
    const kit::TimePoint origin = m.clock().now();
    m.kit().timers.start(origin, c.minutes, c.inactivity_seconds);
    m.kit().timers_running = true;
    auto console = std::make_unique<test::FakeConsole>(m.clock());
    std::map<kit::TimePoint, kit::LocalScreen> shown;
    console->on_refresh = [&](const kit::LocalScreen& screen) { shown.insert_or_assign(m.clock().now(), screen); };
    m.kit().console = std::move(console);
    auto local_at = [&](long ms) {
      auto it = shown.upper_bound(origin + kit::Ms(ms));
      EXPECT_NE(it, shown.begin());
      return std::prev(it)->second;
    };
    auto caller_at = [&](long ms) {
      auto vt = std::make_unique<test::VtermScreen>();
      for (const auto& chunk : m.line().script().chunks()) {
        if (chunk.at <= origin + kit::Ms(ms)) vt->feed(chunk.bytes);
      }
      return vt;
    };
    m.type("x", kit::Ms(c.key_ms));

    std::optional<Snapshot> menu;
    std::size_t menu_bytes = 0;
    unsigned char key = 0;
    // One round of the menu, up to its key.
    EXPECT_EQ(m.kit_run([&] {
      kit::door_clear_screen();
      kit::door_set_statusline(8);
      show_screen_variant(nullptr, art::menu_screen(), nullptr, nullptr);
      menu = Snapshot{m.kit().screen};
      kit::kit_flush_output();  // what the menu sent, before the marquee waits
      menu_bytes = m.output().size();
      key = marquee_prompt(22, 32, 15, art::menu_marquee_text());
      kit::kit_flush_output();  // as the menu's next wait would
    }),
              -1);
    EXPECT_EQ(key, 'X');
    ASSERT_TRUE(menu);
    test::VtermScreen menu_vt;
    menu_vt.feed(m.output().substr(0, menu_bytes));
    const std::string label = menu->text(20, test::k_info_label_column, test::k_info_label_length);

    // The warning, its bell and its words, on both screens.
    const Snapshot warned{local_at(c.due_ms + 500)};
    EXPECT_NE(warned.screen.dump_utf8().find(c.words), std::string::npos) << warned.screen.dump_utf8();
    const auto warned_vt = caller_at(c.due_ms + 500);
    std::string caller_rows;
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) caller_rows += static_cast<char>(warned_vt->cell(row, col).byte);
    }
    EXPECT_NE(caller_rows.find(c.words), std::string::npos);
    std::string sent;
    for (const auto& chunk : m.line().script().chunks()) {
      if (chunk.at >= origin + kit::Ms(c.due_ms) && chunk.at < origin + kit::Ms(c.due_ms + 500)) sent += chunk.bytes;
    }
    EXPECT_NE(sent.find('\a'), std::string::npos);
    // While the marquee goes on, rows 19-24 are never written over: the words
    // are placed elsewhere.
    EXPECT_EQ(test::menu_layout_differences(warned, test::expected_menu_rows(label, true)), "");

    // The art is back, every cell; the local screen and the caller's.
    std::vector<std::pair<Snapshot, std::unique_ptr<test::VtermScreen>>> after;
    if (c.gone_ms) after.emplace_back(Snapshot{local_at(*c.gone_ms)}, caller_at(*c.gone_ms));
    after.emplace_back(Snapshot{m.kit().screen}, caller_at(c.key_ms + 1000));
    for (const auto& [local, vt] : after) {
      EXPECT_EQ(differences_but_the_marquee(local, *menu), "") << local.screen.dump_utf8();
      EXPECT_EQ(differences_but_the_marquee(CallerSnapshot{*vt}, CallerSnapshot{menu_vt}), "");
      EXPECT_EQ(test::menu_layout_differences(local, test::expected_menu_rows(label, true)), "");
      EXPECT_EQ(test::menu_layout_differences(CallerSnapshot{*vt}, test::expected_menu_rows(label, true)), "");
    }
  }
}

// An idle menu, watched: each step of the marquee is one write on the caller's
// line and one frame to the sysop's monitor, sent when the step is drawn and the
// door waits. Every frame shows what the caller's terminal shows after the
// write of the same wait, so that no frame holds half a step.
TEST(MainMenu, AnIdleMenuSendsEachMarqueeStepAsOneWriteAndOneFrame) {
  MenuSession m;
  std::string why;
  auto console = kit::MonitorConsole::open(1, false, m.kit().screen, why);
  ASSERT_NE(console, nullptr) << why;
  kit::MonitorConsole* monitor_console = console.get();
  m.kit().console = std::move(console);
  test::ConsoleClient monitor(kit::console::socket_name(1));
  ASSERT_GE(monitor.fd(), 0);
  monitor.greet();
  ASSERT_TRUE(monitor.until([&] { return monitor.pictured(); }, [&] { monitor_console->service(); }));
  monitor.keep_pictures();
  // The caller hangs up after some twenty steps; no key comes before.
  m.line().script().set_idle_limit(120ms * 20 + 60ms);
  EXPECT_EQ(m.run_menu(), kit::k_exit_carrier_lost);
  monitor.read_now();
  EXPECT_NE(monitor.last<kit::console::Bye>(), nullptr);

  const auto& chunks = m.line().script().chunks();
  ASSERT_GE(chunks.size(), 20u);
  const std::string step = "\x1b[22;32H";
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].bytes.rfind(step, 0), 0u) << "write " << i << ": " << chunks[i].bytes;
    EXPECT_EQ(chunks[i].bytes.find(step, 1), std::string::npos) << "write " << i << " holds two steps";
    EXPECT_EQ(without_escapes(chunks[i].bytes).size(), 15u) << "write " << i << " holds part of a step";
    EXPECT_EQ(chunks[i].at - chunks[i - 1].at, 120ms) << "write " << i;
  }
  ASSERT_EQ(monitor.pictures().size(), chunks.size()) << "frames and writes differ";
  kit::LocalScreen caller;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    caller.feed(chunks[i].bytes);
    EXPECT_TRUE(monitor.pictures()[i] == kit::ScreenFrame::of(caller)) << "frame " << i;
  }
}

TEST(MainMenu, CallerWithoutAnsiGetsNoArtButTheMarqueeAndTheKeys) {
  MenuSession m(SessionFixture::Mode::Plain);
  m.type("k", 120ms * 30);
  m.type("xy\r\r");
  m.type("s", 120ms * 10);
  m.type("\rq\r");
  EXPECT_EQ(m.run_menu(), 0);
  const std::string& out = m.output();
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find(k_menu_art), std::string::npos);
  EXPECT_EQ(out.find(art::info_screen_first()), std::string::npos);
  EXPECT_EQ(out.find(art::info_screen_second()), std::string::npos);
  // The marquee's windows follow one another along the line: the tape from its
  // start, 15 characters at a time.
  const std::string tape = std::string(15, ' ') + art::menu_marquee_text() + " ";
  std::string windows;
  for (std::size_t o = 0; o < 25; ++o) windows += tape.substr(o, 15);
  EXPECT_NE(out.find(windows), std::string::npos) << out.substr(0, 600);
  // K, S and Q still did their work.
  EXPECT_NE(out.find("Press a key to continue..."), std::string::npos);
  EXPECT_NE(out.find("No questions have been created so far."), std::string::npos);
  EXPECT_EQ(m.line().script().pending_input(), 0u);
  EXPECT_EQ(m.log().back(), "Exiting door with errorlevel 0");
}

// K: the first screen with its prompt, two keys for the two marquees (the keys
// are not acted on), Enter, the second screen, Enter, and the menu again.
TEST(MainMenu, InformationScreensTakeTwoKeysThenEnterTwice) {
  MenuSession m;
  auto first_marquee = m.snapshot_at(1);
  auto second_marquee = m.snapshot_at(2);
  auto first_pause = m.snapshot_at(3);
  auto second_pause = m.snapshot_at(4);
  m.type("k", 0ms);
  m.type("q", 120ms * 45);  // a menu key, taken here only as "go on"
  m.type("a", 120ms * 45);
  m.type("\r\r");
  m.type("q\r");
  EXPECT_EQ(m.run_menu(), 0);
  EXPECT_EQ(count_of(m.output(), k_menu_art), 2u);
  EXPECT_EQ(count_of(m.output(), art::info_screen_first()), 1u);
  EXPECT_EQ(count_of(m.output(), art::info_screen_second()), 1u);
  EXPECT_EQ(m.shown().find("Add A Question"), std::string::npos);

  // Each marquee scrolls its own text through row 17, columns 25-54.
  const std::string tape_one = std::string(art::info_marquee_first()) + " ";
  const std::string tape_two = std::string(art::info_marquee_second()) + " ";
  for (const auto& [shot, tape] : {std::pair{first_marquee, tape_one}, std::pair{second_marquee, tape_two}}) {
    ASSERT_TRUE(shot->has_value());
    const Snapshot& s = **shot;
    const std::string window = s.text(17, 25, 30);
    EXPECT_NE(window.find_first_not_of(' '), std::string::npos) << window;
    EXPECT_NE(tape.find(window), std::string::npos) << window;
    EXPECT_EQ(s.text(19, 27, 26), "Press a key to continue...");
    EXPECT_EQ(s.attr(19, 27), 15);
  }
  // The key prompt is gone; the pause sits where it was, the rest of the row blank.
  ASSERT_TRUE(first_pause->has_value());
  const Snapshot& p = **first_pause;
  EXPECT_EQ(p.text(19, 27, 25), "Press [ENTER] to continue");
  EXPECT_EQ(p.text(19, 52, 29), std::string(29, ' '));
  EXPECT_EQ(p.text(19, 1, 26), std::string(26, ' '));
  EXPECT_NE(p.screen.dump_utf8().find("The Poll Door for Linux BBSes"), std::string::npos);

  ASSERT_TRUE(second_pause->has_value());
  EXPECT_NE((*second_pause)->screen.dump_utf8().find("Hints for Callers"), std::string::npos);
}

}  // namespace
}  // namespace plebix
