/*
 * Drives the question browser with scripted keys over a question file written for the occasion,
 * and checks the record chosen, the page start handed back and what the caller saw. Pages hold
 * nine entries, and a page start is the list index of the first entry shown: 0, 9, 18 and so on.
 * The keys 1 to 9 and then A to H count from that entry, and the result is the record's number in
 * the file, or -1 when nothing was chosen. The last tests go below the screen, to the list builder
 * and the page start arithmetic.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/kit/kit.h"
#include "door/polls/operations.h"
#include "door/polls/question_list.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::test {
namespace {

// Numbering starts at 0, so text, record number and list index agree as long as nothing is deleted
// or filtered. On screen, entry 1 of the first page is therefore "Question number 0".
std::vector<QuestionRecord> numbered_questions(int n) {
  std::vector<QuestionRecord> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(make_question("Question number " + std::to_string(i), {"Yes", "No"}));
  }
  return out;
}

// The backquoted names switch colours and take no room on the screen, where this reads "The List".
const char* k_title = "`bright white`T`grey`he `bright white`L`grey`is`bright black`t\n\r";

struct Browse {
  int result;
  std::int16_t page_start;
};

Browse browse(PollSession& s, int mode, std::int16_t page_start, const std::string& keys) {
  s.type(keys);
  // No test expects -2, so a run that ends before the browser returns cannot be mistaken for a
  // quit. The page start is updated in place by the call, which is how the tests see what was
  // written back.
  Browse b{-2, page_start};
  s.run([&] { b.result = browse_questions(mode, k_title, b.page_start); });
  return b;
}

// Gives an empty string when no row starts with "[Page ", so a missing prompt fails as a plain
// mismatch.
std::string page_line(const kit::LocalScreen& screen) {
  const int row = row_starting(screen, "[Page ");
  return row < 0 ? "" : trimmed(screen.row_text(row));
}

TEST(QuestionBrowser, NineEntriesFitOnePageAndNextIsIgnored) {
  PollSession s;
  s.write_questions(numbered_questions(9));
  const Browse b = browse(s, LIST_ALL, 0, "N9");
  EXPECT_EQ(b.result, 8);
  EXPECT_EQ(b.page_start, 0);
  EXPECT_EQ(page_line(s.screen()), "[Page 1]  Choose a question  # or [Q]uit.");
  // N was ignored without a redraw: one page drawn, one screen clear.
  EXPECT_EQ(screens_shown(s.line()).size(), 2u);
}

TEST(QuestionBrowser, TenthEntryIsOnPageTwoWithPreviousHint) {
  PollSession s;
  s.write_questions(numbered_questions(10));
  // Page 2 holds one entry: key 2 is ignored, key 1 picks the tenth question.
  const Browse b = browse(s, LIST_ALL, 0, "N21");
  // Key 1 on the second page means index 9 + 0, the tenth question.
  EXPECT_EQ(b.result, 9);
  EXPECT_EQ(b.page_start, 9);
  EXPECT_EQ(page_line(s.screen()), "[Page 2]  Choose a question  # or [P]revious page, [Q]uit.");
  EXPECT_GE(row_starting(s.screen(), "1. Question number 9"), 0);
  EXPECT_LT(row_starting(s.screen(), "2."), 0);
  const std::string first = last_screen_with(s.line(), "[Page 1]");
  EXPECT_NE(first.find("[Page 1]  Choose a question  # or [N]ext page, [Q]uit."), std::string::npos)
      << first;
}

TEST(QuestionBrowser, LettersPickTheEntriesAfterThePage) {
  PollSession s;
  s.write_questions(numbered_questions(12));
  // Keys are taken in either case; D names the 13th entry, which does not exist.
  const Browse b = browse(s, LIST_ALL, 0, "Da");
  // A follows 9, so from page start 0 it stands for index 9, and D for index 12, one past the last
  // of twelve entries.
  EXPECT_EQ(b.result, 9);
  // Picking an entry of the next page by its letter does not turn the page.
  EXPECT_EQ(b.page_start, 0);
}

TEST(QuestionBrowser, OnlyLettersUpToHPickAnEntry) {
  PollSession s;
  s.write_questions(numbered_questions(20));
  // H names the 17th entry from the top of the page; I, J and K would name the 18th to
  // 20th, which exist, but pick nothing. Neither do the other letters, in either case.
  const Browse h = browse(s, LIST_ALL, 0, "H");
  EXPECT_EQ(h.result, 16);
  // N, P and Q are missing from this string because they have meanings of their own: next page,
  // previous page and quit.
  for (const char key : std::string("IJKLMORSTUVWXYZijkz0")) {
    SCOPED_TRACE(key);
    const Browse b = browse(s, LIST_ALL, 0, std::string(1, key) + "Q");
    EXPECT_EQ(b.result, -1);
    EXPECT_EQ(s.line().pending_input(), 0u);
  }
}

// Cursor, editing and function keys as terminals send them hold letters (ESC [ A
// is Up, NUL H is Up from a DoorWay terminal, NUL Q its PgDn): once keys are read
// as terminals send them, none of those letters picks an entry, turns a page or
// quits; the list stays as it is until the caller's own Q.
TEST(QuestionBrowser, ArrowKeyBytesPickNoEntry) {
  // Built by length, since the literal "\0" would convert to an empty string.
  const std::string nul(1, '\0');
  const std::vector<std::string> keys = {
      "\x1b[A",   "\x1b[B",   "\x1b[C",   "\x1b[D",    "\x1bOA",    "\x1bOB",   "\x1bOC",
      "\x1bOD",   "\x1b[1;5A", "\x1b[1;2D", "\x1b[H",  "\x1b[F",    "\x1b[1~",  "\x1b[4~",
      "\x1b[2~",  "\x1b[3~",  "\x1b[5~",  "\x1b[6~",   "\x1b[K",    "\x1b[V",   "\x1b[U",
      "\x1b[@",   "\x1bOP",   "\x1bOQ",   "\x1bOR",    "\x1bOS",    "\x1b[15~", "\x1b[24~",
      "\x1b[[A",  "\x1b[[E",  nul + "H",  nul + "P",   nul + "K",   nul + "M",  nul + "G",
      nul + "O",  nul + "I",  nul + "Q",  nul + "S",   nul + ";",   nul + "D",  nul + "\x86",
  };
  // A run with Q alone gives the number of screens to expect when no page is turned.
  PollSession plain;
  plain.write_questions(numbered_questions(20));
  ASSERT_EQ(browse(plain, LIST_ALL, 0, "Q").result, -1);
  const std::size_t pages_drawn = screens_shown(plain.line()).size();
  for (const std::string& key : keys) {
    SCOPED_TRACE(testing::PrintToString(key));
    // A new session for each key keeps its screen count comparable with that of the plain run.
    PollSession s;
    s.write_questions(numbered_questions(20));
    const Browse b = browse(s, LIST_ALL, 0, key + "Q");
    EXPECT_EQ(b.result, -1);
    EXPECT_EQ(b.page_start, 0);
    EXPECT_EQ(screens_shown(s.line()).size(), pages_drawn) << "a page was turned";
    EXPECT_EQ(page_line(s.screen()), "[Page 1]  Choose a question  # or [N]ext page, [Q]uit.");
    EXPECT_EQ(s.line().pending_input(), 0u);
  }
}

TEST(QuestionBrowser, KeysBeyondAShortPageAreIgnored) {
  PollSession s;
  s.write_questions(numbered_questions(3));
  // Keys 4 to 9 and A point past the three entries, and P has no page to go back to. The final 3
  // picks index 2.
  const Browse b = browse(s, LIST_ALL, 0, "456789AP3");
  EXPECT_EQ(b.result, 2);
}

TEST(QuestionBrowser, ShrunkenListStepsBackAndQuitKeepsThePageStart) {
  PollSession s;
  s.write_questions(numbered_questions(15));
  // Fifteen entries reach only to index 14, so a start of 18 steps back by nine and page 2 is
  // shown. Quitting leaves the caller's 18 untouched.
  const Browse b = browse(s, LIST_ALL, 18, "q");
  EXPECT_EQ(b.result, -1);
  EXPECT_EQ(b.page_start, 18);
  EXPECT_EQ(page_line(s.screen()), "[Page 2]  Choose a question  # or [P]revious page, [Q]uit.");
  EXPECT_GE(row_starting(s.screen(), "1. Question number 9"), 0);
}

TEST(QuestionBrowser, ChoiceWritesThePageStartShown) {
  PollSession s;
  s.write_questions(numbered_questions(30));
  // The start moves from 18 to 9 to 0 and back to 9; key 5 then picks 9 + 4 = 13, and 9 is what
  // gets written back.
  const Browse b = browse(s, LIST_ALL, 18, "PP" "N" "5");
  EXPECT_EQ(b.result, 13);
  EXPECT_EQ(b.page_start, 9);
}

TEST(QuestionBrowser, PageLayoutAndColours) {
  PollSession s;
  auto questions = numbered_questions(1);
  questions[0] = make_question("Is the sky blue?", {"Yes"}, {}, "Jane Caller");
  s.write_questions(questions);
  browse(s, LIST_ALL, 0, "Q");
  const auto& screen = s.screen();
  EXPECT_EQ(trimmed(screen.row_text(0)), "The List");
  const std::string rule = "[" + std::string(78, '\xc4') + "]";
  EXPECT_EQ(screen.row_text(1), rule);
  const int item = row_starting(screen, "1. Is the sky blue?");
  ASSERT_GE(item, 0) << s.dump();
  EXPECT_EQ(trimmed(screen.row_text(item + 1)), "   by [=- Jane Caller -=]");
  EXPECT_EQ(screen.cell(item, 0).attr, 15);  // key
  EXPECT_EQ(screen.cell(item, 1).attr, 7);   // its "."
  EXPECT_EQ(screen.cell(item, 3).attr, 8);   // question text
  // Columns follow from "   by [=- Jane": the bracket is at 6, the equals sign at 7 and the name
  // begins at 10.
  EXPECT_EQ(screen.cell(item + 1, 10).attr, 15);  // the name
  EXPECT_EQ(screen.cell(item + 1, 7).attr, 7);    // "="
  EXPECT_EQ(screen.cell(item + 1, 6).attr, 8);    // "["
  EXPECT_EQ(screen.cell(1, 0).attr, 8);           // the rule
}

TEST(QuestionBrowser, CallerTextIsShownAsTyped) {
  PollSession s;
  // Percent signs stand in both the question and the name, because either would come out altered
  // if it were used as a format.
  s.write_questions({make_question("50%s %n%x?", {"a"}, {}, "100% `bright white`sure")});
  browse(s, LIST_ALL, 0, "Q");
  const int item = row_starting(s.screen(), "1. 50%s %n%x?");
  ASSERT_GE(item, 0) << s.dump();
  // The backquotes in the name are colour markup: "sure" shows in bright white.
  EXPECT_EQ(trimmed(s.screen().row_text(item + 1)), "   by [=- 100% sure -=]");
}

TEST(QuestionBrowser, PlainCallersGetADashedRule) {
  // A plain caller must get neither the line-drawing byte in the rule nor a single escape
  // character in the whole output.
  PollSession s(SessionFixture::Mode::Plain);
  s.write_questions(numbered_questions(1));
  browse(s, LIST_ALL, 0, "Q");
  EXPECT_EQ(s.screen().row_text(1), "[" + std::string(78, '-') + "]");
  EXPECT_EQ(s.line().output().find('\x1b'), std::string::npos);
}

TEST(QuestionBrowser, OnlyTheSysopSeesWhoWroteAnAnonymousQuestion) {
  struct Case {
    bool sysop;
    const char* by_line;
  };
  for (const Case c : {Case{false, "   by [=- Anonymous -=]"},
                       Case{true, "   by [=-  (ANON) Real Writer -=]"}}) {
    SCOPED_TRACE(c.sysop);
    PollSession s;
    // Must come before browsing, since the list is drawn during that call. The record is the same
    // in both cases.
    if (c.sysop) s.be_sysop();
    s.write_questions({make_anonymous("Who am I?", "Real Writer")});
    browse(s, LIST_ALL, 0, "Q");
    const int item = row_starting(s.screen(), "1. Who am I?");
    ASSERT_GE(item, 0);
    EXPECT_EQ(trimmed(s.screen().row_text(item + 1)), c.by_line);
  }
}

TEST(QuestionBrowser, ListModesPickLiveQuestionsByTheCallersFlags) {
  // Records: 0 voted, 1 deleted, 2 not voted, 3 voted, 4 not voted and deleted.
  auto questions = numbered_questions(5);
  questions[1].deleted = 1;
  questions[4].deleted = 1;
  struct Case {
    int mode;
    std::vector<int> listed;
  };
  for (const Case& c : {Case{LIST_VOTED, {0, 3}}, Case{LIST_UNVOTED, {2}},
                        Case{LIST_ALL, {0, 2, 3}}}) {
    SCOPED_TRACE(c.mode);
    PollSession s;
    (void)current_user.set_voted(0);
    (void)current_user.set_voted(3);
    s.write_questions(questions);
    std::string keys;
    std::vector<int> got;
    for (std::size_t i = 0; i < c.listed.size(); ++i) {
      // Keys count within the filtered list, but the result is a record number: in the voted list,
      // key 2 gives record 3.
      const Browse b = browse(s, c.mode, 0, std::string(1, static_cast<char>('1' + i)));
      got.push_back(b.result);
    }
    EXPECT_EQ(got, c.listed);
    // One past the list: ignored, then Q.
    const Browse past =
        browse(s, c.mode, 0, std::string(1, static_cast<char>('1' + c.listed.size())) + "Q");
    EXPECT_EQ(past.result, -1);
  }
}

TEST(QuestionBrowser, EmptyListsSayWhy) {
  struct Case {
    int mode;
    bool file;
    const char* message;
    int column;
  };
  // The first two cases use the same mode and differ in whether the file exists, which decides
  // between "none created so far" and "there are no questions".
  for (const Case& c :
       {Case{LIST_ALL, false, "No questions have been created so far.", 21},
        Case{LIST_ALL, true, "There are no questions.", 24},
        Case{LIST_VOTED, true, "There are no questions that you have voted on.", 24},
        Case{LIST_UNVOTED, true, "You have voted on all the questions.", 24}}) {
    SCOPED_TRACE(c.message);
    PollSession s;
    if (c.file) {
      auto questions = numbered_questions(2);
      // Deleted questions keep the file in place while leaving nothing to list, whatever the mode.
      for (auto& q : questions) q.deleted = 1;
      s.write_questions(questions);
    }
    const Browse b = browse(s, c.mode, 0, "\r");
    EXPECT_EQ(b.result, -1);
    // The blanks before the message are compared apart from its text, which pins the column
    // exactly.
    EXPECT_EQ(s.screen().row_text(10).substr(0, static_cast<std::size_t>(c.column)),
              std::string(static_cast<std::size_t>(c.column), ' '));
    EXPECT_EQ(trimmed(s.screen().row_text(10)).substr(static_cast<std::size_t>(c.column)),
              c.message);
    EXPECT_EQ(s.line().pending_input(), 0u) << "the message waits for Enter";
  }
}

TEST(QuestionBrowser, ListHoldsAtMostTheFirst700Records) {
  PollSession s;
  auto questions = numbered_questions(705);
  s.write_questions(questions);
  auto file = open_shared_file_with("PLB31.QST", "r+b", {}, s.session().clock());
  ASSERT_TRUE(file);
  const auto list = build_question_list(*file, LIST_ALL, current_user, false);
  ASSERT_EQ(list.size(), 700u);
  // Records count from 0, so the 700th is number 699; the five written after it are left out.
  EXPECT_EQ(list.back().record_number, 699);
  EXPECT_STREQ(list.back().question.data(), "Question number 699");
}

TEST(QuestionBrowser, PartialRecordAtTheEndIsNotListed) {
  PollSession s;
  // The 100 trailing bytes fall short of a whole record. Two entries remain, so key 3 and N are
  // ignored and 2 picks index 1.
  write_file(s.dir() / "PLB31.QST", image_of(numbered_questions(2)) + std::string(100, 'x'));
  const Browse b = browse(s, LIST_ALL, 0, "3N2");
  EXPECT_EQ(b.result, 1);
}

TEST(QuestionBrowser, UsablePageStart) {
  struct Case {
    int stored, entries, expected;
  };
  // A start is lowered to a multiple of nine that still has an entry: 13 becomes 9, and 27 with
  // nine entries falls to 0, because index 9 would already be past the end. A negative start
  // becomes 0, while 18 with 19 entries stays, as index 18 exists.
  for (const Case c : {Case{0, 1, 0}, Case{18, 15, 9}, Case{27, 9, 0}, Case{9, 10, 9},
                       Case{-9, 5, 0}, Case{13, 20, 9}, Case{18, 19, 18}}) {
    EXPECT_EQ(usable_page_start(c.stored, c.entries), c.expected)
        << c.stored << " with " << c.entries;
  }
}

}  // namespace
}  // namespace plebix::test
