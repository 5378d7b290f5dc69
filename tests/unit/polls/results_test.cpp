/*
 * Checks the poll results screen by playing a caller whose keys are queued before the code runs,
 * then reading the screen and the bytes sent to the line. The table tests build a question record
 * in memory, hand it to show_results through one helper, and find and cut up the answer rows by
 * fixed column positions. Two parameterised suites feed it shares with known rounding and records
 * with impossible counts. The last tests enter through view_results instead, with questions
 * written to the poll file and votes marked on the global user, and split the line output into
 * screens because each new screen replaces the one before.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/kit/kit.h"
#include "door/polls/operations.h"
#include "door/session/shared/settings.h"
#include "tests/support/door_output.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::test {
namespace {

// The bytes expected in the rule under the column heads and in the bars. A session in Plain mode
// must send neither and shows "-" and "=" in their place.
constexpr char k_rule = '\xc4';
constexpr char k_bar = '\xdc';

// Enter is queued first because show_results ends by waiting for it. A results screen that
// returned without waiting would leave the key pending and fail the check below.
void show(PollSession& s, const QuestionRecord& q) {
  s.type("\r");
  s.run([&] { show_results(q); });
  EXPECT_EQ(s.line().pending_input(), 0u) << "the results wait for Enter";
}

// The row of answer `n` (1-based).
int answer_row(const kit::LocalScreen& screen, int n) {
  // One-digit numbers get a leading blank, so the dot stands in the same column for 9 and 10, and
  // the prefix " 1." cannot match the row of "11.".
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, n <= 9 ? " %d." : "%d.", n);
  return row_starting(screen, prefix);
}

// The answer and votes are trimmed, but percent keeps its padding, so alignment is compared too: "
// 0%", " 33%" and "100%" are all four characters.
struct Row {
  std::string answer;
  std::string votes;
  std::string percent;
  int bar = 0;
  char bar_char = 0;
};

// Reads an answer row by the table's columns: number 1-3, answer 5-50, votes from
// 53, percent 60-62 with "%" in 63, bar from 69.
Row read_row(const kit::LocalScreen& screen, int row) {
  // Offsets are the columns named above less one: votes from column 53 start at index 52. The row
  // must be the full 80 characters wide, trailing blanks included.
  const std::string text = screen.row_text(row);
  Row r;
  r.answer = trimmed(text.substr(4, 46));
  r.votes = trimmed(text.substr(52, 5));
  r.percent = text.substr(59, 4);
  // The gaps between columns must be blank, so a text or percentage that runs over its column is
  // caught here in every test that reads a row.
  EXPECT_EQ(text.substr(50, 2), "  ");
  EXPECT_EQ(text.substr(63, 5), "     ");
  r.bar_char = text[68];
  while (68 + r.bar < 80 && text[static_cast<std::size_t>(68 + r.bar)] != ' ') ++r.bar;
  // With no bar, the character picked up from the bar's first cell is only a blank, so it is reset
  // to 0.
  if (r.bar == 0) r.bar_char = 0;
  return r;
}

// The expected look of one answer row. Shares are cut down, not rounded: 2 votes of 3 give 200 / 3
// = 66 percent and a bar of 6 cells.
struct Share {
  unsigned votes;
  const char* percent;
  int bar;
};

// The question's total is the sum of the votes listed here, so it must fit 16 bits. The name
// becomes part of the test name and may hold only letters and digits.
struct Table {
  const char* name;
  std::vector<Share> shares;
};

class ResultsTable : public ::testing::TestWithParam<Table> {};

TEST_P(ResultsTable, ShowsIntegerSharesAndBars) {
  PollSession s;
  // Made without answers, since the texts, votes and both counts are filled in below from the
  // parameter.
  QuestionRecord q = make_question("A question", {});
  const auto& shares = GetParam().shares;
  unsigned total = 0;
  for (std::size_t i = 0; i < shares.size(); ++i) {
    set_text(q.answers[i], "Answer " + std::to_string(i + 1));
    q.votes[i] = static_cast<std::uint16_t>(shares[i].votes);
    total += shares[i].votes;
  }
  q.answer_count = static_cast<std::int16_t>(shares.size());
  q.total_votes = static_cast<std::uint16_t>(total);
  show(s, q);
  for (std::size_t i = 0; i < shares.size(); ++i) {
    const int row = answer_row(s.screen(), static_cast<int>(i + 1));
    // Stops the test when the row is missing, before a negative row number reaches read_row.
    ASSERT_GE(row, 0) << s.dump();
    const Row r = read_row(s.screen(), row);
    EXPECT_EQ(r.answer, "Answer " + std::to_string(i + 1));
    EXPECT_EQ(r.votes, std::to_string(shares[i].votes));
    EXPECT_EQ(r.percent, shares[i].percent);
    EXPECT_EQ(r.bar, shares[i].bar);
    if (r.bar > 0) {
      EXPECT_EQ(r.bar_char, k_bar);
    }
  }
}

// Worked figures: 65000 x 100 / 65535 is 99 and leaves a bar of 9, not 10; 535 x 100 / 65535 is 0.
// One vote of fifteen is 6 percent, too little for a single bar cell.
INSTANTIATE_TEST_SUITE_P(
    Shares, ResultsTable,
    ::testing::Values(Table{"Thirds", {{1, " 33%", 3}, {1, " 33%", 3}, {1, " 33%", 3}}},
                      Table{"TwoToOne", {{2, " 66%", 6}, {1, " 33%", 3}}},
                      Table{"All", {{5, "100%", 10}, {0, "  0%", 0}}},
                      Table{"SeventyOfAThousand", {{700, " 70%", 7}, {300, " 30%", 3}}},
                      // 65535 x 100 needs more than 16 bits.
                      Table{"LargeCounts", {{65000, " 99%", 9}, {535, "  0%", 0}}},
                      Table{"Fifteen", std::vector<Share>(15, Share{1, "  6%", 0})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Results, HeadingAndColumnHeadsStandOverTheColumns) {
  PollSession s;
  show(s, make_question("Pick one?", {"Red", "Blue"}, {3, 1}, "Jane Caller"));
  const auto& screen = s.screen();
  EXPECT_EQ(trimmed(screen.row_text(0)), "[=- Pick one? -=]");
  EXPECT_EQ(trimmed(screen.row_text(1)), "Question created by [=- Jane Caller -=]");
  const int heads = row_starting(screen, "Response");
  ASSERT_GE(heads, 0);
  const std::string h = screen.row_text(heads);
  // The heads must start at the same indexes from which read_row takes votes, percent and bar.
  EXPECT_EQ(h.find("Votes"), 52u);
  EXPECT_EQ(h.find("Percent"), 59u);
  EXPECT_EQ(h.find("Graph"), 68u);
  EXPECT_EQ(screen.row_text(heads + 1).substr(0, 78), std::string(78, k_rule));
  // Cells are counted from 0: the heading's "[=- " fills 0 to 3, so the question text starts at 4.
  // In the answer row, cell 60 is the first digit of " 75%" (3 votes of 4).
  EXPECT_EQ(screen.cell(0, 4).attr, 15);  // question text
  EXPECT_EQ(screen.cell(0, 0).attr, 8);   // "["
  EXPECT_EQ(screen.cell(0, 1).attr, 7);   // "="
  const int row = answer_row(screen, 1);
  EXPECT_EQ(screen.cell(row, 1).attr, 15);   // number
  EXPECT_EQ(screen.cell(row, 2).attr, 7);    // its "."
  EXPECT_EQ(screen.cell(row, 4).attr, 8);    // answer
  EXPECT_EQ(screen.cell(row, 52).attr, 15);  // votes
  EXPECT_EQ(screen.cell(row, 60).attr, 7);   // percent
  EXPECT_EQ(screen.cell(row, 68).attr, 8);   // bar
}

TEST(Results, AnonymousQuestionsShowAnonymousEvenToTheSysop) {
  PollSession s;
  s.be_sysop();
  QuestionRecord q = make_anonymous("Secret?", "Real Writer");
  // One vote is needed, because a total of 0 brings the "Nobody has voted" screen instead of the
  // table.
  q.votes[0] = 1;
  q.total_votes = 1;
  show(s, q);
  EXPECT_EQ(trimmed(s.screen().row_text(1)), "Question created by [=- Anonymous -=]");
}

// Each total gets a fresh session, so no label from an earlier pass can be found. The values go
// from one digit, padded to "  9", to 999, which fills the three columns.
TEST(Results, TotalTakesThreeColumnsRightAligned) {
  for (const unsigned total : {9u, 10u, 99u, 100u, 999u}) {
    SCOPED_TRACE(total);
    PollSession s;
    show(s, make_question("Q", {"A"}, {total}));
    // The closing rule has no line break: 40 blanks carry the label to column 39.
    const int label = row_starting(s.screen(), std::string(38, ' ') + "ToTal VoTes:");
    // Must be above 0, not just found, because the row before the label is read next. That row
    // holds the 78-column rule and the first 2 of the 40 blanks; the other 38 begin the label's
    // row.
    ASSERT_GT(label, 0) << s.dump();
    EXPECT_EQ(s.screen().row_text(label - 1), std::string(78, k_rule) + "  ");
    char expected[16];
    std::snprintf(expected, sizeof expected, "%3u", total);
    EXPECT_EQ(trimmed(s.screen().row_text(label)),
              std::string(38, ' ') + "ToTal VoTes:" + expected);
    // The label ends at cell 49 and the number takes 50 to 52, so cell 52 holds a digit whatever
    // the total.
    EXPECT_EQ(s.screen().cell(label, 52).attr, 15);
  }
}

TEST(Results, PlainTerminalsGetDashesAndEquals) {
  PollSession s(SessionFixture::Mode::Plain);
  show(s, make_question("Q", {"A", "B"}, {1, 1}));
  const int heads = row_starting(s.screen(), "Response");
  ASSERT_GE(heads, 0);
  EXPECT_EQ(s.screen().row_text(heads + 1).substr(0, 78), std::string(78, '-'));
  const Row r = read_row(s.screen(), answer_row(s.screen(), 1));
  EXPECT_EQ(r.bar, 5);
  EXPECT_EQ(r.bar_char, '=');
  // The raw output is searched as well, so neither byte may turn up anywhere in what was sent, not
  // just in the rows read above.
  EXPECT_EQ(s.line().output().find('\xc4'), std::string::npos);
  EXPECT_EQ(s.line().output().find('\xdc'), std::string::npos);
}

TEST(Results, LongAnswerFillsItsColumn) {
  PollSession s;
  const std::string answer(45, 'w');
  show(s, make_question("Q", {answer.c_str(), "x"}, {1, 0}));
  const std::string row = s.screen().row_text(answer_row(s.screen(), 1));
  // Four cells of number, 45 of text, then three blanks: the answer column's last cell and the
  // two-cell gap before the votes at index 52.
  EXPECT_EQ(row.substr(0, 4 + 45 + 3), " 1. " + answer + "   ");
  EXPECT_EQ(row.substr(52, 1), "1");
}

// Comparing with 24 leading blanks checks the centring as well, since trimmed leaves those in
// place.
TEST(Results, NobodyHasVotedScreen) {
  PollSession s;
  show(s, make_question("Quiet?", {"A", "B"}));
  EXPECT_EQ(trimmed(s.screen().row_text(10)),
            std::string(24, ' ') + "Nobody has voted on this question yet.");
}

// A caller with a screen of ten lines answers N at the pause in the middle of a
// long table: the rest of the table is skipped, but "Press [ENTER] to continue"
// still comes, on the row where the pause was, and waits for Enter.
TEST(Results, NoAtThePauseStillShowsThePressEnterPrompt) {
  for (const bool enter : {false, true}) {
    SCOPED_TRACE(enter ? "then Enter" : "then the caller hangs up");
    PollSession s;
    auto& control = s.kit().control;
    control.page_pausing = true;
    control.screen_length = 10;
    control.page_prompt_colour = 0x1E;
    // Fifteen answers cannot fit on ten lines, so the pause must come inside the table, before the
    // last answer and the total.
    QuestionRecord q = make_question("Which of fifteen?", {});
    for (int i = 0; i < 15; ++i) set_text(q.answers[static_cast<std::size_t>(i)], "Answer " + std::to_string(i + 1));
    q.answer_count = 15;
    q.votes[0] = 3;
    q.total_votes = 3;
    s.type("n");
    if (enter) {
      s.type("\r");
    } else {
      // The caller reads the prompt, waits and hangs up.
      s.line().set_idle_limit(kit::Ms(5000));
    }
    // Run without the show helper, which would queue an Enter even for the caller who hangs up.
    // The result is -1 when show_results came back by itself, and the carrier-lost code when the
    // idle limit ended the session.
    const int code = s.session().run([&] { show_results(q); });
    EXPECT_EQ(code, enter ? -1 : kit::k_exit_carrier_lost);
    const std::string shown = without_escapes(s.line().output());
    EXPECT_NE(shown.find("Continue? [Y/n/=]"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Answer 15"), std::string::npos) << "the rest of the table is skipped: " << shown;
    EXPECT_EQ(shown.find("ToTal VoTes"), std::string::npos) << shown;
    // The caller's terminal, from the bytes it got.
    kit::LocalScreen caller;
    caller.feed(s.line().output());
    // Rows count from 0, so the pause on a ten-line screen stands in row 9.
    const int pause_row = control.screen_length - 1;
    if (!enter) {
      // The door waits at the prompt, and the caller sees it.
      EXPECT_EQ(shown.substr(shown.size() - 25), "Press [ENTER] to continue") << shown;
      EXPECT_EQ(caller.row_text(pause_row).substr(0, 25), "Press [ENTER] to continue") << caller.dump_utf8();
      EXPECT_EQ(caller.cursor_row(), pause_row);
      // The prompt is 25 characters long, so the cursor rests right behind it.
      EXPECT_EQ(caller.cursor_col(), 25);
    } else {
      // Enter was taken there, and the wipe took the prompt away whole.
      EXPECT_NE(shown.find("Press [ENTER] to continue"), std::string::npos) << shown;
      EXPECT_EQ(s.line().pending_input(), 0u);
      EXPECT_EQ(trimmed(caller.row_text(pause_row)), "") << caller.dump_utf8();
      EXPECT_EQ(trimmed(s.screen().row_text(pause_row)), "");
    }
  }
}

// Texts that the caller typed are printed as arguments: a "%" shows as typed, and
// backquotes are colour markup.
TEST(Results, CallerTextIsNeverAFormat) {
  PollSession s;
  show(s, make_question("100%s %n%x?", {"a`red`b", "%s%n%x"}, {1, 1}));
  EXPECT_EQ(trimmed(s.screen().row_text(0)), "[=- 100%s %n%x? -=]");
  const int first = answer_row(s.screen(), 1);
  EXPECT_EQ(s.screen().row_text(first).substr(4, 2), "ab");
  // The markup takes up no cells, so the b follows the a directly, at index 5.
  EXPECT_EQ(s.screen().cell(first, 5).attr, 4);  // the b in red
  EXPECT_EQ(trimmed(s.screen().row_text(answer_row(s.screen(), 2)).substr(4, 46)), "%s%n%x");
}

// One record whose counts contradict each other. Votes not listed stay as make_question left them,
// and rows is not looked at when nobody is set.
struct Damage {
  const char* name;
  std::int16_t answer_count;
  std::uint16_t total;
  std::vector<std::uint16_t> votes;
  int rows;      // answer rows expected
  bool nobody;   // the "Nobody has voted" screen
};

class DamagedResults : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedResults, ShowWithoutReadingPastTheRecord) {
  const Damage& d = GetParam();
  QuestionRecord q = make_question("Damaged", {});
  // Every slot gets a text, whatever answer_count says, so the number of rows shown depends on the
  // counts alone.
  for (std::size_t i = 0; i < MAX_ANSWERS; ++i) set_text(q.answers[i], "Slot " + std::to_string(i));
  for (std::size_t i = 0; i < d.votes.size(); ++i) q.votes[i] = d.votes[i];
  q.answer_count = d.answer_count;
  q.total_votes = d.total;
  PollSession s;
  show(s, q);
  if (d.nobody) {
    EXPECT_NE(s.dump().find("Nobody has voted on this question yet."), std::string::npos);
    return;
  }
  int rows = 0;
  // Counts on past 15, so that a sixteenth row would be noticed, and stops at the first number
  // without a row.
  for (int n = 1; n <= 20; ++n) {
    const int row = answer_row(s.screen(), n);
    if (row < 0) break;
    ++rows;
    const Row r = read_row(s.screen(), row);
    // Read_row can count up to 12 cells, enough to expose a bar that outgrows 10, as 65535 votes
    // against a total of 1 would without a cap.
    EXPECT_LE(r.bar, 10);
    EXPECT_EQ(s.screen().row_text(row).substr(78), "  ") << "the row stays within 78 columns";
  }
  EXPECT_EQ(rows, d.rows);
}

// Counts of 16 and 600 are held to 15 rows, while 0 and -1 give a table without rows. A total of 0
// decides for the "Nobody has voted" screen even when single answers have votes.
INSTANTIATE_TEST_SUITE_P(
    Records, DamagedResults,
    ::testing::Values(Damage{"NoAnswers", 0, 5, {5}, 0, false},
                      Damage{"SixteenAnswers", 16, 16, std::vector<std::uint16_t>(15, 1), 15,
                             false},
                      Damage{"NegativeCount", -1, 3, {3}, 0, false},
                      Damage{"SixHundred", 600, 1, {1}, 15, false},
                      Damage{"VotesAboveTotal", 2, 1, {65535, 7}, 2, false},
                      Damage{"VotesWithoutTotal", 2, 0, {4, 4}, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The offsets follow from the field sizes: 71 bytes of question, then 15 answers of 46 bytes end
// at 761; 15 two-byte votes from 763 end at 793. Each text field is filled to its last byte, yet
// one byte less is shown: 70 and 45 characters.
TEST(Results, TextsWithoutTerminatorStayInsideTheirFields) {
  QuestionBytes bytes{};
  std::memset(bytes.data(), 'Q', 71);
  std::memset(bytes.data() + 71, 'A', 46 * 15);
  bytes[761] = 2;  // answer_count 2
  bytes[763] = 1;  // votes[0] = 1
  bytes[793] = 1;  // total 1
  std::memset(bytes.data() + 798, 'N', 72);
  PollSession s;
  show(s, decode(bytes));
  EXPECT_EQ(trimmed(s.screen().row_text(0)), "[=- " + std::string(70, 'Q') + " -=]");
  const std::string row = s.screen().row_text(answer_row(s.screen(), 1));
  EXPECT_EQ(row.substr(4, 46), std::string(45, 'A') + " ");
}

TEST(ViewResults, ShowsTheChosenQuestionsOneAfterAnother) {
  PollSession s;
  s.write_questions({make_question("First?", {"A"}, {2}), make_question("Second?", {"B"}, {3})});
  (void)current_user.set_voted(0);
  (void)current_user.set_voted(1);
  // Each digit picks a question from the list, the Enter after it leaves that results screen, and
  // Q leaves the list.
  s.type("2\r" "1\r" "Q");
  s.run([] { view_results(); });
  EXPECT_NE(last_screen_with(s.line(), "[=- Second? -=]").find("ToTal VoTes:  3"),
            std::string::npos);
  EXPECT_NE(last_screen_with(s.line(), "[=- First? -=]").find("ToTal VoTes:  2"),
            std::string::npos);
  EXPECT_EQ(s.line().pending_input(), 0u);
}

// After a results screen the list comes back on the page the caller chose from: key 3
// on page 2 of 20 questions names record 11 both times.
TEST(ViewResults, ListComesBackOnThePageChosenFrom) {
  PollSession s;
  std::vector<QuestionRecord> questions;
  for (int i = 0; i < 20; ++i) {
    questions.push_back(make_question("Question " + std::to_string(i), {"A"}, {1}));
    (void)current_user.set_voted(i);
  }
  s.write_questions(questions);
  // N turns to page 2 just once. The second 3 names record 11 again only if the list came back
  // there; on page 1 it would name record 2.
  s.type("N3" "\r" "3" "\r" "Q");
  s.run([] { view_results(); });
  EXPECT_EQ(s.line().pending_input(), 0u);
  std::vector<std::string> results_of;
  const auto shown = screens_shown(s.line());
  for (const auto& screen : shown) {
    const std::size_t at = screen.find("[=- Question ");
    // Keeps the heading up to its closing mark. List screens have no such heading and are passed
    // over, so the results screens remain in the order shown.
    if (at != std::string::npos) results_of.push_back(screen.substr(at, screen.find(" -=]", at) - at));
  }
  EXPECT_EQ(results_of, (std::vector<std::string>{"[=- Question 11", "[=- Question 11"}));
  EXPECT_NE(shown.back().find("[Page 2]"), std::string::npos) << shown.back();
}

// The one question is not marked as voted: mode 1 leaves it out and mode 3 lists it. The keys
// differ because only a list with an entry is left with Q here; the other case ends on Enter.
TEST(ViewResults, ListModeFollowsTheSetting) {
  for (const std::int16_t mode : {std::int16_t{1}, std::int16_t{3}}) {
    SCOPED_TRACE(mode);
    PollSession s;
    results_list_mode = mode;
    s.write_questions({make_question("Unvoted?", {"A"})});
    s.type(mode == 1 ? "\r" : "Q");
    s.run([] { view_results(); });
    const bool listed = s.dump().find("1. Unvoted?") != std::string::npos;
    EXPECT_EQ(listed, mode == 3);
  }
}

}  // namespace
}  // namespace plebix::test
