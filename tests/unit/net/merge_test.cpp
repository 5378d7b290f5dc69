/*
 * Combines the states that several boards send about one question and checks the question record
 * that results on a receiving board. A state goes into the NetQuestion through accept_state;
 * plan_record then works out a new record and link from the question, the old link and the record
 * as it is now. Record and link are stored together, because the votes cast on this board are
 * found by comparing the two. Everything happens in memory, including the change cut short, which
 * is played with images of the record.
 */
#include "net/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace plebix::net {
namespace {

const std::string k_id = "2:999/1 00000010";

// Gives a state that is not withdrawn and lets callers add answers. Tests that need it otherwise
// change the field before they hand the state on.
BoardState state_of(const std::string& board, std::uint64_t sequence, std::vector<AnswerCount> answers) {
  BoardState s;
  s.question_id = k_id;
  s.board = board;
  s.sequence = sequence;
  s.question = "Best editor?";
  s.author = "Ann";
  s.allow_add = true;
  s.answers = std::move(answers);
  return s;
}

// Board C's view: a question from A, its record made from the first state.
struct Board {
  NetQuestion question;
  QuestionRecord record;
  Link link;

  // Making the question from a state does not yet take in that state: accept_state must follow,
  // and would answer Newer, as the first test shows. The link is made from the new record before
  // the first sync, which needs both.
  explicit Board(const BoardState& first) : question(question_from(first)) {
    (void)accept_state(question, first);
    record = new_record(question);
    link = new_link(question, 0, record);
    sync();
  }
  // Changes the question and leaves the record alone until sync, so a test can put a caller's vote
  // between the two.
  void receive(const BoardState& s) { (void)accept_state(question, s); }
  // What an import does: plan on the fresh record, write it.
  void sync(bool accept_withdrawal = false) {
    // Both results must be kept. A new record with the old link would make votes that came from
    // other boards look like votes cast here.
    const Plan plan = plan_record(question, link, record, accept_withdrawal);
    record = plan.record;
    link = plan.link;
  }
  // A caller of this board votes, as the door does.
  void vote(int answer) { ASSERT_TRUE(add_vote(record, answer)); }
  // Finds the answer by its text because its place depends on the order of arrival. An answer that
  // is not there gives 0xFFFF.
  std::uint16_t votes(const std::string& text) const {
    for (int i = 0; i < record.safe_answer_count(); ++i) {
      if (text_of(record.answers[static_cast<std::size_t>(i)]) == text) return record.votes[static_cast<std::size_t>(i)];
    }
    return 0xFFFF;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (int i = 0; i < record.safe_answer_count(); ++i) t.emplace_back(text_of(record.answers[static_cast<std::size_t>(i)]));
    return t;
  }
};

TEST(Merge, DuplicatesReorderingAndALostMiddleStateEndAtTheNewest) {
  // Sequences count per board and the highest one counts: A's third state gives 5 and 1, B's first
  // gives 0 and 4, so both answers end at 5 and the total at 10. Adding up A's states instead
  // would count its voters again.
  const BoardState a1 = state_of("2:999/1", 1, {{"Emacs", 1}, {"vi", 0}});
  const BoardState a2 = state_of("2:999/1", 2, {{"Emacs", 2}, {"vi", 1}});
  const BoardState a3 = state_of("2:999/1", 3, {{"Emacs", 5}, {"vi", 1}});
  const BoardState b1 = state_of("2:999/2", 1, {{"Emacs", 0}, {"vi", 4}});
  // Every order, with duplicates, and with a2 lost: the same record.
  const std::vector<std::vector<BoardState>> orders = {
      {a1, a2, a3, b1}, {a3, a2, a1, b1}, {b1, a3, a3, a1}, {a1, b1, a3}, {a2, a3, b1, a2, a1, b1, a3}};
  for (const auto& order : orders) {
    // The first state of an order makes the question. One order starts with b1, so this has to
    // work from a state of a board that did not ask it.
    Board c(order.front());
    for (std::size_t i = 1; i < order.size(); ++i) {
      c.receive(order[i]);
      c.sync();
    }
    EXPECT_EQ(c.votes("Emacs"), 5);
    EXPECT_EQ(c.votes("vi"), 5);
    EXPECT_EQ(c.record.total_votes, 10);
    // Syncing again changes nothing.
    EXPECT_FALSE(plan_record(c.question, c.link, c.record, false).changed);
  }
  // The question has taken in no state yet, so a3 is new once; the same sequence again, or a lower
  // one, is stale.
  NetQuestion q = question_from(a3);
  EXPECT_EQ(accept_state(q, a3), Accepted::Newer);
  EXPECT_EQ(accept_state(q, a3), Accepted::Stale);
  EXPECT_EQ(accept_state(q, a1), Accepted::Stale);
}

TEST(Merge, OwnVotesStayOwnAndCallersVotingMeanwhileAreKept) {
  Board c(state_of("2:999/1", 1, {{"Emacs", 3}, {"vi", 0}}));
  c.vote(1);
  c.vote(1);
  EXPECT_EQ((own_answers(c.link, c.record)), (std::vector<AnswerCount>{{"Emacs", 0}, {"vi", 2}}));
  c.receive(state_of("2:999/1", 2, {{"Emacs", 4}, {"vi", 1}}));
  // The record now holds 4 and 2, of which 3 and 0 came from A, so 1 and 2 are this board's own.
  // Added to A's new 4 and 1 they give 5 and 3. Writing the network's sums over the record would
  // lose the callers' votes.
  c.vote(0);  // between the read of the message and the record's change
  c.sync();
  EXPECT_EQ(c.votes("Emacs"), 5);
  EXPECT_EQ(c.votes("vi"), 3);
  EXPECT_EQ(c.record.total_votes, 8);
  EXPECT_EQ((own_answers(c.link, c.record)), (std::vector<AnswerCount>{{"Emacs", 1}, {"vi", 2}}));
}

TEST(Merge, AnswersAddedOnTwoBoardsAtOnceAreAppendedInArrivalOrder) {
  Board c(state_of("2:999/1", 1, {{"Emacs", 1}, {"vi", 1}}));
  // B and D each add an answer; D's arrives first here.
  c.receive(state_of("2:999/4", 1, {{"Emacs", 0}, {"vi", 0}, {"nano", 1}}));
  // The blanks around nano do not make it another answer, so it gets 1 + 1 votes. With 1 for
  // Emacs, 1 for vi and 2 for ed the total is 6.
  c.receive(state_of("2:999/2", 1, {{"Emacs", 0}, {"vi", 0}, {"ed", 2}, {" nano ", 1}}));
  c.sync();
  EXPECT_EQ((c.texts()), (std::vector<std::string>{"Emacs", "vi", "nano", "ed"}));
  EXPECT_EQ(c.votes("nano"), 2);
  EXPECT_EQ(c.votes("ed"), 2);
  EXPECT_EQ(c.record.total_votes, 6);
  // A caller here adds the same text as an own answer: it counts once on the network.
  ASSERT_TRUE(append_answer(c.record, "ed "));
  // Index 4 is the answer just appended, while index 3 already holds the same text from board B.
  // The own answers must name it once, or this board would send one answer twice.
  c.vote(4);
  const auto own = own_answers(c.link, c.record);
  EXPECT_EQ(std::count_if(own.begin(), own.end(), [](const AnswerCount& a) { return same_answer(a.text, "ed"); }), 1);
}

TEST(Merge, TheSixteenthAnswerIsLeftOutWithItsVotesKept) {
  std::vector<AnswerCount> fifteen;
  for (int i = 1; i <= 15; ++i) fifteen.push_back({"A" + std::to_string(i), 1});
  Board c(state_of("2:999/1", 1, fifteen));
  EXPECT_EQ(c.record.answer_count, 15);
  auto more = fifteen;
  more.push_back({"Sixteen", 3});
  c.receive(state_of("2:999/2", 1, more));
  // Planned without a sync, so that the answers left out can be seen in the plan.
  const Plan plan = plan_record(c.question, c.link, c.record, false);
  EXPECT_EQ(plan.record.answer_count, 15);
  ASSERT_EQ(plan.left_out.size(), 1u);
  EXPECT_EQ(plan.left_out[0], (AnswerCount{"Sixteen", 3}));
  // Fifteen answers with one vote from each of two boards make 30; the 3 votes for the sixteenth
  // are reported in left_out and not added to the total.
  EXPECT_EQ(plan.record.total_votes, 30);
}

TEST(Merge, ANewAnswerToAQuestionThatAllowsNoneIsLeftOut) {
  BoardState first = state_of("2:999/1", 1, {{"Yes", 1}, {"No", 0}});
  first.allow_add = false;
  Board c(first);
  c.receive(state_of("2:999/2", 1, {{"Yes", 0}, {"Maybe", 2}}));
  const Plan plan = plan_record(c.question, c.link, c.record, false);
  EXPECT_EQ(plan.record.answer_count, 2);
  ASSERT_EQ(plan.left_out.size(), 1u);
  EXPECT_EQ(plan.left_out[0].text, "Maybe");
}

TEST(Merge, AWithdrawalDeletesTheRecordOnlyWhereAccepted) {
  Board c(state_of("2:999/1", 1, {{"Yes", 1}, {"No", 0}}));
  // The withdrawal needs a higher sequence than the state before it, otherwise it would be stale
  // and passed over.
  BoardState w = state_of("2:999/1", 2, {{"Yes", 1}, {"No", 0}});
  w.withdrawn = true;
  c.receive(w);
  EXPECT_TRUE(c.question.withdrawn);
  // The question is marked as withdrawn on either kind of board. The last argument decides whether
  // the plan also deletes the record, and both plans start from the same one.
  EXPECT_EQ(plan_record(c.question, c.link, c.record, false).record.deleted, 0);
  EXPECT_EQ(plan_record(c.question, c.link, c.record, true).record.deleted, 1);
  // Only the origin withdraws.
  Board d(state_of("2:999/1", 1, {{"Yes", 1}}));
  BoardState other = state_of("2:999/2", 1, {{"Yes", 1}});
  other.withdrawn = true;
  d.receive(other);
  EXPECT_FALSE(d.question.withdrawn);
}

TEST(Merge, AnonymousQuestionsKeepTheirAuthorAtHome) {
  QuestionRecord local;
  set_text(local.question, "Secret?");
  set_text(local.answers[0], "Yes");
  local.answer_count = 1;
  local.anonymous = 1;
  set_text(local.author, "Anonymous");
  set_text(local.real_author, "Dana Whitfield");
  const NetQuestion q = local_question(k_id, "2:999/1", local);
  // The state that leaves the board carries the author as shown. The receiving board has no real
  // name to store and puts the origin's address in that field.
  const BoardState s = own_state(q, "2:999/1", {{"Yes", 0}}, 1);
  EXPECT_EQ(s.author, "Anonymous");
  const QuestionRecord there = new_record(question_from(s));
  EXPECT_EQ(text_of(there.author), "Anonymous");
  EXPECT_EQ(text_of(there.real_author), "at 2:999/1");
}

TEST(Merge, ARecordGivenToAnotherQuestionIsNoLongerLinked) {
  Board c(state_of("2:999/1", 1, {{"Yes", 1}, {"No", 0}}));
  EXPECT_TRUE(record_matches(c.link, c.record));
  // The link holds for the texts of the question and its answers together: one changed answer is
  // enough to break it.
  QuestionRecord other = c.record;
  set_text(other.question, "Something else?");
  EXPECT_FALSE(record_matches(c.link, other));
  other = c.record;
  set_text(other.answers[1], "Nope");
  EXPECT_FALSE(record_matches(c.link, other));
}

TEST(Merge, ACutShortChangeIsResolvedFromTheRecordAsItIsNow) {
  Board c(state_of("2:999/1", 1, {{"Yes", 1}, {"No", 0}}));
  const QuestionRecord before = c.record;
  const Link before_link = c.link;
  c.receive(state_of("2:999/1", 2, {{"Yes", 4}, {"No", 2}}));
  const Plan plan = plan_record(c.question, c.link, c.record, false);
  // Holds both links with an image of the record before and after the write, so the record found
  // later can tell which link belongs to it.
  PendingChange change{0, false, before_link, image_of(before), plan.link, image_of(plan.record)};

  // Killed before the write: the old link; after it: the new one; with votes of
  // the door on top, still.
  EXPECT_EQ(resolve_pending(change, before), before_link);
  EXPECT_EQ(resolve_pending(change, plan.record), plan.link);
  QuestionRecord voted = plan.record;
  ASSERT_TRUE(add_vote(voted, 0));
  EXPECT_EQ(resolve_pending(change, voted), plan.link);
  // One vote on the old record gives 1 and 1. Votes are only added, so this cannot have come from
  // the planned 4 and 2, and the old link stands.
  voted = before;
  ASSERT_TRUE(add_vote(voted, 1));
  EXPECT_EQ(resolve_pending(change, voted), before_link);
  // An append that never happened, or a record that is another question now.
  PendingChange append{0, true, {}, {}, plan.link, image_of(plan.record)};
  EXPECT_EQ(resolve_pending(append, std::nullopt), std::nullopt);
  QuestionRecord foreign = before;
  set_text(foreign.question, "A caller's own question");
  EXPECT_EQ(resolve_pending(append, foreign), std::nullopt);
  EXPECT_EQ(resolve_pending(append, plan.record), plan.link);
}

TEST(Merge, CountsAreCutToWhatARecordHolds) {
  Board c(state_of("2:999/1", 1, {{"Yes", 65535}}));
  c.receive(state_of("2:999/2", 1, {{"Yes", 65535}}));
  c.sync();
  // The sum would be 131070, more than the 16 bits of a counter hold, so it stops at 65535.
  EXPECT_EQ(c.votes("Yes"), 65535);
  EXPECT_EQ(c.record.total_votes, 65535);
  // Taking the uncut 131070 from the record's 65535 would fall below zero; the own votes must come
  // out as 0 and not as a huge number.
  EXPECT_EQ(own_answers(c.link, c.record)[0].votes, 0u);
}

}  // namespace
}  // namespace plebix::net
