#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "door/kit/kit.h"
#include "door/polls/operations.h"
#include "door/polls/poll_store.h"
#include "door/polls/vote_choice.h"
#include "door/session/shared/settings.h"
#include "tests/support/door_output.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::test {
namespace {

TEST(VoteChoice, NumbersAreReadLikeTheStandardConversion) {
  struct Case {
    const char* typed;
    long number;
  };
  for (const Case c : {Case{"0", 0}, Case{"16", 16}, Case{"-1", -1}, Case{"x", 0},
                       Case{" 3", 3}, Case{"3a", 3}, Case{"", 0}, Case{"+2", 2},
                       Case{"  ", 0}, Case{"-", 0}, Case{"a3", 0},
                       Case{"99999999999999999999", INT_MAX},
                       Case{"-99999999999999999999", -INT_MAX}, Case{"\t-7 ", -7}}) {
    EXPECT_EQ(typed_number(c.typed), c.number) << '"' << c.typed << '"';
  }
}

TEST(VoteChoice, LetterChoicesIgnoreCaseButNotExtraCharacters) {
  EXPECT_TRUE(is_letter_choice("q", 'Q'));
  EXPECT_TRUE(is_letter_choice("Q", 'Q'));
  EXPECT_FALSE(is_letter_choice("Q ", 'Q'));
  EXPECT_FALSE(is_letter_choice(" q", 'Q'));
  EXPECT_FALSE(is_letter_choice("", 'A'));
}

// A caller who has voted on nothing, with the listed questions in the file.
struct Voter : PollSession {
  void vote(const std::string& keys) {
    type(keys);
    run([] { vote_on_question(); });
    EXPECT_EQ(line().pending_input(), 0u) << "keys left over";
  }
  bool flag_on_disk(int record) {
    const std::string bytes = user_bytes();
    return bytes.size() == 736 && bytes[static_cast<std::size_t>(36 + record)] == 1;
  }
};

TEST(Voting, VoteIsStoredFlaggedShownAndCounted) {
  Voter v;
  QuestionRecord q = make_question("Which one?", {"First", "Second"}, {4, 1});
  v.write_questions({make_question("Other", {"x"}, {0}), q});
  (void)current_user.set_voted(0);
  v.save_users();
  const std::string before = v.question_bytes();
  // Choose the only listed question, vote 2, Enter after the results, Enter after
  // "You have voted on all the questions.".
  v.vote("1" "2\r" "\r" "\r");
  const auto stored = v.questions();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].votes[0], 4);
  EXPECT_EQ(stored[1].votes[1], 2);
  EXPECT_EQ(stored[1].total_votes, 6);
  // Byte for byte: only the two counters changed.
  std::string expected = before;
  expected[870 + 765] = 2;
  expected[870 + 793] = 6;
  EXPECT_EQ(v.question_bytes(), expected);
  EXPECT_TRUE(v.flag_on_disk(1));
  EXPECT_TRUE(current_user.has_voted(1));
  EXPECT_EQ(session_vote_count, 1);
  const std::string results = last_screen_with(v.line(), "ToTal VoTes:");
  EXPECT_NE(results.find("ToTal VoTes:  6"), std::string::npos) << results;
  EXPECT_NE(v.dump().find("You have voted on all the questions."), std::string::npos);
}

TEST(Voting, VoteScreenLayout) {
  Voter v;
  QuestionRecord q = make_question("Ten answers?", {});
  for (std::size_t i = 0; i < 10; ++i) set_text(q.answers[i], "Answer " + std::to_string(i + 1));
  q.answer_count = 10;
  q.allow_add = 1;
  v.write_questions({q});
  v.vote("1" "q\r");
  const auto& screen = v.screen();
  EXPECT_EQ(trimmed(screen.row_text(0)), "Question: Ten answers?");
  EXPECT_EQ(trimmed(screen.row_text(2)), " 1. Answer 1");
  EXPECT_EQ(trimmed(screen.row_text(11)), "10. Answer 10");
  EXPECT_EQ(screen.cell(2, 1).attr, 15);
  EXPECT_EQ(screen.cell(2, 2).attr, 7);
  EXPECT_EQ(screen.cell(2, 4).attr, 8);
  EXPECT_EQ(screen.cell(0, 10).attr, 15);
  EXPECT_EQ(trimmed(screen.row_text(13)),
            "Enter answer number, [A] to add your own response, [Q] to quit: q");
  // A lower-case q quits to the menu: nothing stored, nothing counted.
  EXPECT_EQ(v.questions()[0].total_votes, 0);
  EXPECT_EQ(session_vote_count, 0);
}

TEST(Voting, OwnAnswerIsOfferedOnlyBelowFifteenAnswers) {
  struct Case {
    int answers;
    std::uint8_t allow_add;
    bool offered;
  };
  for (const Case c : {Case{14, 1, true}, Case{15, 1, false}, Case{3, 0, false}}) {
    SCOPED_TRACE(c.answers);
    Voter v;
    QuestionRecord q = make_question("Q?", {});
    for (int i = 0; i < c.answers; ++i) set_text(q.answers[static_cast<std::size_t>(i)], "a");
    q.answer_count = static_cast<std::int16_t>(c.answers);
    q.allow_add = c.allow_add;
    v.write_questions({q});
    v.vote("1" "Q\r");
    const bool offered = v.dump().find("[A] to add your own response") != std::string::npos;
    EXPECT_EQ(offered, c.offered);
  }
}

TEST(Voting, InvalidChoicesShowTheMessageAndTheSameQuestionAgain) {
  QuestionRecord q = make_question("Fifteen?", {});
  for (std::size_t i = 0; i < 15; ++i) set_text(q.answers[i], "x" + std::to_string(i + 1));
  q.answer_count = 15;
  q.allow_add = 1;  // but full: no own answers
  for (const char* typed : {"0", "16", "-1", "x", "", "a", "A"}) {
    SCOPED_TRACE(typed);
    Voter v;
    v.write_questions({q});
    v.vote(std::string("1") + typed + "\r" + "\r" + "Q\r");
    const std::string invalid = last_screen_with(v.line(), "ThaT iS NoT a vAliD Answer.");
    ASSERT_FALSE(invalid.empty());
    EXPECT_EQ(rows_of(invalid)[10], std::string(24, ' ') + "ThaT iS NoT a vAliD Answer.");
    EXPECT_NE(v.dump().find("Question: Fifteen?"), std::string::npos);
    EXPECT_EQ(v.questions()[0].total_votes, 0);
  }
}

TEST(Voting, ChoicesWithLeadingBlanksOrTrailingLettersCount) {
  for (const char* typed : {" 3", "3a", "3"}) {
    SCOPED_TRACE(typed);
    Voter v;
    v.write_questions({make_question("Q?", {"a", "b", "c"}, {0, 0, 0})});
    v.vote(std::string("1") + typed + "\r" + "\r" + "\r");
    EXPECT_EQ(v.questions()[0].votes[2], 1);
    EXPECT_EQ(v.questions()[0].total_votes, 1);
  }
}

TEST(Voting, EmptyOwnAnswerIsAnInvalidAnswer) {
  Voter v;
  QuestionRecord q = make_question("Q?", {"a", "b"});
  q.allow_add = 1;
  v.write_questions({q});
  v.vote("1" "A\r" "\r" "\r" "Q\r");
  EXPECT_FALSE(last_screen_with(v.line(), "ThaT iS NoT a vAliD Answer.").empty());
  EXPECT_EQ(v.questions()[0].answer_count, 2);
  EXPECT_EQ(v.questions()[0].total_votes, 0);
}

TEST(Voting, OwnAnswerBecomesTheNextAnswerWithOneVote) {
  Voter v;
  QuestionRecord q = make_question("Q?", {"a", "b", "c"}, {1, 2, 3});
  q.allow_add = 1;
  v.write_questions({q});
  v.vote("1" "a\r" "My own %s`x\r" "\r" "\r");
  const QuestionRecord stored = v.questions()[0];
  EXPECT_EQ(stored.answer_count, 4);
  EXPECT_STREQ(stored.answers[3].data(), "My own %s`x");
  EXPECT_EQ(stored.votes[3], 1);
  EXPECT_EQ(stored.total_votes, 7);
  EXPECT_EQ(session_vote_count, 1);
  const std::string guide = last_screen_with(v.line(), "Please enter your new answer:");
  std::string rule;
  for (int i = 0; i < 50; ++i) rule += "\u2500";
  EXPECT_NE(guide.find("\n[" + rule + "]\n My own %s`x"), std::string::npos) << guide;
}

TEST(Voting, EachVoteRaisesTheSessionCount) {
  Voter v;
  v.write_questions({make_question("One?", {"a"}), make_question("Two?", {"b"}),
                     make_question("Three?", {"c"})});
  // Page start stays at 0: each vote removes the first entry.
  v.vote("1" "1\r" "\r" "1" "1\r" "\r" "Q");
  EXPECT_EQ(session_vote_count, 2);
  EXPECT_EQ(v.questions()[0].total_votes, 1);
  EXPECT_EQ(v.questions()[1].total_votes, 1);
  EXPECT_EQ(v.questions()[2].total_votes, 0);
}

// The session may end while the results of the vote just stored are on the
// screen: the votes entry counts that vote all the same.
TEST(Voting, AVoteCountsWhenTheSessionEndsOnItsResults) {
  struct Case {
    const char* label;
    bool hang_up;  // else the caller sits at the results until the inactivity timeout
    int code;
    const char* exit_line;
  };
  const Case cases[] = {
      {"caller hangs up", true, kit::k_exit_carrier_lost, "Carrier lost, exiting door"},
      {"keyboard inactivity", false, kit::k_exit_inactivity,
       "User keyboard inactivity time limit exceeded, exiting door"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Voter v;
    v.kit().control.before_exit_hook = log_session_votes;
    v.kit().timers.start(v.session().clock().now(), 60, 200);
    v.kit().timers_running = true;
    v.write_questions({make_question("Which one?", {"First", "Second"}, {4, 1})});
    v.type("1" "2\r");
    if (c.hang_up) v.line().hang_up_when_drained();
    EXPECT_EQ(v.session().run([] { vote_on_question(); }), c.code);
    EXPECT_EQ(v.questions()[0].total_votes, 6);
    EXPECT_NE(without_escapes(v.line().output()).find("ToTal VoTes:  6"), std::string::npos);
    const auto log = log_entries(v.log_text());
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "User has voted on 1 question(s)");
    EXPECT_EQ(log.back(), c.exit_line);
  }
}

TEST(Voting, LastEntryOnAPageStepsBackAfterTheVote) {
  Voter v;
  std::vector<QuestionRecord> questions;
  for (int i = 0; i < 10; ++i) questions.push_back(make_question("Q" + std::to_string(i), {"a"}));
  v.write_questions(questions);
  // Page 2 holds only the tenth; after voting on it the list opens on page 1.
  v.vote("N1" "1\r" "\r" "Q");
  EXPECT_EQ(v.questions()[9].total_votes, 1);
  EXPECT_NE(v.dump().find("[Page 1]"), std::string::npos);
}

// After a vote the list comes back on the page the caller voted from: on page 2 of
// 20 questions, key 3 names the 12th entry both times (record 11, then record 12 once
// record 11 has left the list).
TEST(Voting, ListComesBackOnThePageVotedFrom) {
  Voter v;
  std::vector<QuestionRecord> questions;
  for (int i = 0; i < 20; ++i) questions.push_back(make_question("Q" + std::to_string(i), {"a"}));
  v.write_questions(questions);
  v.vote("N3" "1\r" "\r" "3" "1\r" "\r" "Q");
  const auto stored = v.questions();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(stored[static_cast<std::size_t>(i)].total_votes, i == 11 || i == 12 ? 1 : 0)
        << "record " << i;
  }
  // The list drawn after each vote is page 2, which now begins with record 9.
  const auto shown = screens_shown(v.line());
  int lists_after_votes = 0;
  for (std::size_t i = 1; i < shown.size(); ++i) {
    if (shown[i - 1].find("ToTal VoTes:") == std::string::npos) continue;
    ++lists_after_votes;
    EXPECT_NE(shown[i].find("[Page 2]"), std::string::npos) << shown[i];
    EXPECT_NE(shown[i].find("1. Q9"), std::string::npos) << shown[i];
  }
  EXPECT_EQ(lists_after_votes, 2);
}

// Another node stores on the same question while this caller looks at it: the
// re-read inside the storing open keeps what the other node stored.
TEST(Voting, VotesStoredByOtherNodesMeanwhileAreKept) {
  Voter v;
  QuestionRecord q = make_question("Q?", {"a", "b"}, {1, 1});
  q.allow_add = 1;
  v.write_questions({q});
  auto& line = v.interfere();
  line.script().type("1" "2\r" "\r" "\r");
  line.before_key(1, [] {
    auto file = open_shared_file_with("PLB31.QST", "r+b", {}, kit::kit_clock());
    ASSERT_TRUE(file);
    ASSERT_EQ(store_vote_in(*file, 0, 0, "").status, StoreStatus::Stored);
    ASSERT_EQ(store_vote_in(*file, 0, 0, "From elsewhere").status, StoreStatus::Stored);
  });
  v.run([] { vote_on_question(); });
  const QuestionRecord stored = v.questions()[0];
  EXPECT_EQ(stored.answer_count, 3);
  EXPECT_EQ(stored.votes[0], 2);
  EXPECT_EQ(stored.votes[1], 2);
  EXPECT_EQ(stored.votes[2], 1);
  EXPECT_EQ(stored.total_votes, 5);
  EXPECT_NE(last_screen_with(line.script(), "ToTal VoTes:").find("ToTal VoTes:  5"),
            std::string::npos);
}

TEST(Voting, OwnAnswerRefusedWhenTheQuestionFilledUpMeanwhile) {
  Voter v;
  QuestionRecord q = make_question("Q?", {});
  for (std::size_t i = 0; i < 14; ++i) set_text(q.answers[i], "a");
  q.answer_count = 14;
  q.allow_add = 1;
  v.write_questions({q});
  auto& line = v.interfere();
  line.script().type("1" "A\r" "Mine\r" "\r");
  // Before the Enter that ends the new answer, another node adds the 15th.
  line.before_key(7, [] {
    auto file = open_shared_file_with("PLB31.QST", "r+b", {}, kit::kit_clock());
    ASSERT_TRUE(file);
    ASSERT_EQ(store_vote_in(*file, 0, 0, "Theirs").status, StoreStatus::Stored);
  });
  v.run([] { vote_on_question(); });
  EXPECT_EQ(line.script().pending_input(), 0u);
  const QuestionRecord stored = v.questions()[0];
  EXPECT_EQ(stored.answer_count, 15);
  EXPECT_STREQ(stored.answers[14].data(), "Theirs");
  EXPECT_EQ(stored.total_votes, 1);
  EXPECT_NE(v.dump().find("Sorry,this question already has the maximum number of answers."),
            std::string::npos);
  EXPECT_FALSE(current_user.has_voted(0));
  EXPECT_EQ(session_vote_count, 0);
}

// The caller's flag is stored with the vote, never after it: a user file that
// cannot be had stores nothing, so the caller is not left free to vote again in a
// later session on a question whose count holds the vote.
TEST(Voting, UserFileThatCannotBeHadStoresNothing) {
  Voter v;
  v.write_questions({make_question("Q?", {"a"})});
  std::filesystem::remove(v.dir() / "PLB31.USR");
  v.vote("1" "1\r" "\r");
  EXPECT_EQ(v.questions()[0].total_votes, 0);
  EXPECT_FALSE(current_user.has_voted(0));
  EXPECT_EQ(session_vote_count, 0);
  EXPECT_NE(v.dump().find("Unable to access the user file."), std::string::npos);
}

// The session's caller, on another node, stores a vote for answer `choice` of
// record `record_number` through the real storing step.
void same_caller_votes_on_another_node(int record_number, int choice) {
  auto users = open_shared_file_with("PLB31.USR", "r+b", {}, kit::kit_clock());
  auto questions = open_shared_file_with("PLB31.QST", "r+b", {}, kit::kit_clock());
  ASSERT_TRUE(users && questions);
  UserRecord other;
  set_text(other.name, "Test Caller");
  ASSERT_EQ(store_caller_vote_in(*questions, *users, 0, other, record_number, choice, "").status,
            StoreStatus::Stored);
}

// The same caller on another node votes on one question while this node votes on
// another: each save keeps the other's flag, and neither question is offered again.
TEST(Voting, TheSameCallerOnTwoNodesKeepsBothFlags) {
  Voter v;
  v.write_questions({make_question("First?", {"a", "b"}), make_question("Second?", {"c", "d"})});
  auto& line = v.interfere();
  // List (both offered), choose the second, vote 1; Enter after the results;
  // Enter after "You have voted on all the questions.".
  line.script().type("2" "1\r" "\r" "\r");
  // While this node shows the second question, the other node stores its vote on
  // the first: its flag on disk, its vote in the question file.
  line.before_key(1, [] { same_caller_votes_on_another_node(0, 1); });
  v.run([] { vote_on_question(); });
  EXPECT_EQ(line.script().pending_input(), 0u);
  EXPECT_TRUE(v.flag_on_disk(0));
  EXPECT_TRUE(v.flag_on_disk(1));
  EXPECT_TRUE(current_user.has_voted(0));
  EXPECT_TRUE(current_user.has_voted(1));
  EXPECT_EQ(v.questions()[0].total_votes, 1);
  EXPECT_EQ(v.questions()[1].total_votes, 1);
  EXPECT_NE(v.dump().find("You have voted on all the questions."), std::string::npos);
}

// The same caller voted on this very question on another node while it stood on
// this node's screen: the vote is refused and the list no longer offers it.
TEST(Voting, AQuestionVotedOnOnAnotherNodeMeanwhileIsRefused) {
  Voter v;
  v.write_questions({make_question("Only?", {"a", "b"}, {3, 0})});
  auto& line = v.interfere();
  // Choose it, vote 2; Enter after the refusal; Enter after the empty list.
  line.script().type("1" "2\r" "\r" "\r");
  line.before_key(1, [] { same_caller_votes_on_another_node(0, 0); });
  v.run([] { vote_on_question(); });
  EXPECT_EQ(line.script().pending_input(), 0u);
  const QuestionRecord stored = v.questions()[0];
  EXPECT_EQ(stored.votes[0], 4);
  EXPECT_EQ(stored.votes[1], 0);
  EXPECT_EQ(stored.total_votes, 4);
  EXPECT_NE(last_screen_with(line.script(), "You have already voted on this question.").size(), 0u);
  EXPECT_NE(v.dump().find("You have voted on all the questions."), std::string::npos);
  EXPECT_TRUE(current_user.has_voted(0));
  EXPECT_EQ(session_vote_count, 0);
}

// A vote stored on another node before the list is drawn is not offered at all.
TEST(Voting, TheListLeavesOutWhatTheCallerVotedOnElsewhere) {
  Voter v;
  v.write_questions({make_question("First?", {"a"}), make_question("Second?", {"b"})});
  UserRecord elsewhere = current_user;
  (void)elsewhere.set_voted(0);
  const UserBytes b = encode(elsewhere);
  write_file(v.dir() / "PLB31.USR", std::string(b.begin(), b.end()));
  // The list holds one entry: the second question.
  v.vote("1" "1\r" "\r" "\r");
  EXPECT_EQ(v.questions()[0].total_votes, 0);
  EXPECT_EQ(v.questions()[1].total_votes, 1);
  EXPECT_TRUE(v.flag_on_disk(0));
  EXPECT_TRUE(v.flag_on_disk(1));
}

TEST(Voting, QuestionFileMissingWhenStoring) {
  Voter v;
  v.write_questions({make_question("Q?", {"a"})});
  auto& line = v.interfere();
  line.script().type("1" "1\r" "\r");
  line.before_key(2, [&] { std::filesystem::remove(v.dir() / "PLB31.QST"); });
  v.run([] { vote_on_question(); });
  EXPECT_NE(v.dump().find("Unable to access the question file."), std::string::npos);
  EXPECT_FALSE(current_user.has_voted(0));
  EXPECT_EQ(session_vote_count, 0);
}

}  // namespace
}  // namespace plebix::test
