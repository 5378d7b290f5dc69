#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/polls/poll_store.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::test {
namespace {

// The storing steps on a real file, without any screen.
class PollStore : public ::testing::Test {
 protected:
  TempDir m_dir;
  ManualClock m_clock;

  void write(const std::vector<QuestionRecord>& records) {
    write_file(m_dir / "PLB31.QST", image_of(records));
  }
  std::string bytes() { return read_file(m_dir / "PLB31.QST"); }
  QuestionRecord record(std::size_t n) { return parse_questions(bytes()).at(n); }
  SharedOpen open(const char* mode) {
    return open_shared_file_with("PLB31.QST", mode, {}, m_clock);
  }
  StoreResult vote(int number, int choice, std::string_view own = "") {
    auto file = open("r+b");
    EXPECT_TRUE(file);
    return file ? store_vote_in(*file, number, choice, own) : StoreResult{};
  }
};

TEST_F(PollStore, VoteChangesOnlyItsRecordsCounters) {
  write({make_question("A", {"x", "y"}, {4, 1}), make_question("B", {"z"}, {7})});
  const std::string before = bytes();
  const StoreResult r = vote(0, 1);
  ASSERT_EQ(r.status, StoreStatus::Stored);
  EXPECT_EQ(r.record.votes[1], 2);
  EXPECT_EQ(r.record.total_votes, 6);
  std::string expected = before;
  expected[765] = 2;  // votes[1]
  expected[793] = 6;  // total_votes
  EXPECT_EQ(bytes(), expected);
}

TEST_F(PollStore, OwnAnswerIsAppendedWithItsVote) {
  write({make_question("A", {"x", "y", "z"}, {1, 1, 1})});
  const std::string long_answer(50, 'L');
  ASSERT_EQ(vote(0, -1, long_answer).status, StoreStatus::Stored);
  const QuestionRecord q = record(0);
  EXPECT_EQ(q.answer_count, 4);
  EXPECT_EQ(std::string(q.answers[3].data()), std::string(45, 'L'));
  EXPECT_EQ(q.votes[3], 1);
  EXPECT_EQ(q.total_votes, 4);
}

TEST_F(PollStore, RefusalsLeaveTheFileAsItWas) {
  QuestionRecord full = make_question("Full", {});
  for (std::size_t i = 0; i < 15; ++i) set_text(full.answers[i], "a");
  full.answer_count = 15;
  QuestionRecord damaged = full;
  damaged.answer_count = 600;
  write({full, make_question("Two", {"a", "b"}), damaged});
  const std::string before = bytes();
  struct Case {
    int number, choice;
    const char* own;
    StoreStatus status;
  };
  for (const Case c : {Case{0, -1, "more", StoreStatus::AnswersFull},
                       Case{2, -1, "more", StoreStatus::AnswersFull},
                       Case{1, 2, "", StoreStatus::InvalidChoice},
                       Case{1, -1, "", StoreStatus::InvalidChoice},
                       Case{3, 0, "", StoreStatus::ReadFailed},
                       Case{-1, 0, "", StoreStatus::ReadFailed}}) {
    EXPECT_EQ(vote(c.number, c.choice, c.own).status, c.status) << c.number << "/" << c.choice;
  }
  EXPECT_EQ(bytes(), before);
}

TEST_F(PollStore, DamagedCountsNeverIndexOutsideTheRecord) {
  QuestionRecord negative = make_question("Neg", {"a"});
  negative.answer_count = -1;
  QuestionRecord huge = make_question("Huge", {});
  for (std::size_t i = 0; i < 15; ++i) set_text(huge.answers[i], "a");
  huge.answer_count = 600;
  write({negative, huge});
  // No answer exists below a negative count; an own answer starts at slot 0.
  EXPECT_EQ(vote(0, 0).status, StoreStatus::InvalidChoice);
  ASSERT_EQ(vote(0, -1, "first").status, StoreStatus::Stored);
  EXPECT_EQ(record(0).answer_count, 1);
  EXPECT_STREQ(record(0).answers[0].data(), "first");
  EXPECT_EQ(record(0).votes[0], 1);
  // A count above 15 allows votes on the 15 slots that exist, no more.
  EXPECT_EQ(vote(1, 14).status, StoreStatus::Stored);
  EXPECT_EQ(vote(1, 15).status, StoreStatus::InvalidChoice);
}

TEST_F(PollStore, MissingFileCannotBeOpenedForVoting) {
  EXPECT_FALSE(open("r+b"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "PLB31.QST"));
}

TEST_F(PollStore, AppendStopsAtSevenHundredRecords) {
  struct Case {
    int existing;
    StoreStatus status;
  };
  for (const Case c : {Case{0, StoreStatus::Stored}, Case{699, StoreStatus::Stored},
                       Case{700, StoreStatus::Full}, Case{701, StoreStatus::Full}}) {
    SCOPED_TRACE(c.existing);
    write(std::vector<QuestionRecord>(static_cast<std::size_t>(c.existing),
                                      make_question("Old", {"a"})));
    const std::string before = bytes();
    auto file = open("a+b");
    ASSERT_TRUE(file);
    const StoreResult r = store_new_question_in(*file, make_question("New", {"a"}));
    file.reset();
    EXPECT_EQ(r.status, c.status);
    if (c.status == StoreStatus::Stored) {
      EXPECT_EQ(r.number, static_cast<std::size_t>(c.existing));
      EXPECT_EQ(bytes().size(), static_cast<std::size_t>(c.existing + 1) * 870);
      EXPECT_STREQ(record(static_cast<std::size_t>(c.existing)).question.data(), "New");
    } else {
      EXPECT_EQ(bytes(), before);
    }
  }
}

TEST_F(PollStore, AppendCoversAPartialRecordSoNumbersDoNotShift) {
  write_file(m_dir / "PLB31.QST", image_of({make_question("Old", {"a"})}) + std::string(300, 'x'));
  auto file = open("a+b");
  ASSERT_TRUE(file);
  const StoreResult r = store_new_question_in(*file, make_question("New", {"a"}));
  file.reset();
  ASSERT_EQ(r.status, StoreStatus::Stored);
  EXPECT_EQ(r.number, 1u);
  EXPECT_EQ(bytes().size(), 2u * 870);
}

TEST_F(PollStore, DeletionRereadsTheRecordAndKeepsItsVotes) {
  write({make_question("A", {"x"}, {3}), make_question("B", {"y"}, {1})});
  // Votes stored after the sysop's copy was read must survive the deletion.
  const QuestionRecord shown = record(1);
  ASSERT_EQ(vote(1, 0, "late answer").status, StoreStatus::Stored);
  auto file = open("r+b");
  ASSERT_TRUE(file);
  const StoreResult r = mark_question_deleted_in(*file, 1);
  file.reset();
  ASSERT_EQ(r.status, StoreStatus::Stored);
  const QuestionRecord after = record(1);
  EXPECT_EQ(after.deleted, 1);
  EXPECT_EQ(after.total_votes, shown.total_votes + 1);
  EXPECT_EQ(after.answer_count, 2);
  EXPECT_EQ(record(0).deleted, 0);
  EXPECT_EQ(bytes().size(), 2u * 870);
}

}  // namespace
}  // namespace plebix::test
