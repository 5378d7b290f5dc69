/*
 * Runs the poll storing functions on real files in a temporary folder and checks the status they
 * return and the bytes they leave on disk. A test lays out its files, opens them in a chosen mode,
 * calls a storing step and reads the records back. PollStore works on the question file alone;
 * CallerVote adds the user file, where the voted flag and the vote must be stored together or not
 * at all. Handles are closed before the files are read back, and question numbers and user slots
 * both count from 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "door/polls/poll_store.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::test {
namespace {

// The storing steps on a real file, without any screen.
class PollStore : public ::testing::Test {
 protected:
  // open() passes bare file names while write() and bytes() go through this folder, so they reach
  // the same files only while this folder is the working directory.
  TempDir m_dir;
  ManualClock m_clock;

  void write(const std::vector<QuestionRecord>& records) {
    write_file(m_dir / "PLB31.QST", image_of(records));
  }
  std::string bytes() { return read_file(m_dir / "PLB31.QST"); }
  // A trailing partial record is dropped by parse_questions, and at() throws when record n is not
  // there, so a missing record fails the test instead of reading past the end.
  QuestionRecord record(std::size_t n) { return parse_questions(bytes()).at(n); }
  SharedOpen open(const char* mode) {
    return open_shared_file_with("PLB31.QST", mode, {}, m_clock);
  }
  // The handle is local and is gone when the call returns, before a test reads the file back. A
  // failed open is reported and gives a default result, so the empty handle is never dereferenced.
  StoreResult vote(int number, int choice, std::string_view own = "") {
    auto file = open("r+b");
    EXPECT_TRUE(file);
    return file ? store_vote_in(*file, number, choice, own) : StoreResult{};
  }
};

// A caller's vote over both files: the flag and the vote in one step.
class CallerVote : public PollStore {
 protected:
  // Slot 0 belongs to another caller who has voted on question 0; slot 1 is the caller under test,
  // with no flags. Question A starts at 5 votes in total and B at 7.
  CallerVote() {
    set_text(m_user.name, "Test Caller");
    UserRecord other;
    set_text(other.name, "Someone Else");
    (void)other.set_voted(0);
    write_file(m_dir / "PLB31.USR", user_bytes(other) + user_bytes(m_user));
    write({make_question("A", {"x", "y"}, {4, 1}), make_question("B", {"z"}, {7})});
  }
  static std::string user_bytes(const UserRecord& u) {
    const UserBytes b = encode(u);
    return {b.begin(), b.end()};
  }
  UserRecord user_on_disk(std::size_t n) {
    const std::string all = read_file(m_dir / "PLB31.USR");
    UserBytes b{};
    // copy_n checks no bounds: the file must hold at least n + 1 whole user records.
    std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(n * UserRecord::k_size), b.size(), b.begin());
    return decode(b);
  }
  // Votes with the question file in `question_mode` and the user file in
  // `user_mode`: "a+b" makes every rewrite of that file fail.
  StoreResult vote_as_caller(int number, int choice, const char* question_mode = "r+b",
                             const char* user_mode = "r+b") {
    // In append mode C streams write at the end of the file wherever the position was set, so a
    // record in the middle cannot be replaced.
    auto questions = open(question_mode);
    auto users = open_shared_file_with("PLB31.USR", user_mode, {}, m_clock);
    EXPECT_TRUE(questions && users);
    if (!questions || !users) return {};
    // Slot 1 is fixed here to match the order in which the constructor wrote the users; a test
    // that needs another slot calls the storing function itself.
    return store_caller_vote_in(*questions, *users, 1, m_user, number, choice, "");
  }
  UserRecord m_user;
};

// Flag 5 is set on disk only, as if the same caller had voted from another session. Writing m_user
// out as it stands would erase it, so the slot has to be read again and the new flag added to what
// is there.
TEST_F(CallerVote, StoresTheFlagAndTheVoteAndKeepsFlagsSetElsewhere) {
  UserRecord elsewhere = m_user;
  (void)elsewhere.set_voted(5);
  write_file(m_dir / "PLB31.USR", user_bytes(user_on_disk(0)) + user_bytes(elsewhere));
  const StoreResult r = vote_as_caller(1, 0);
  ASSERT_EQ(r.status, StoreStatus::Stored);
  EXPECT_EQ(record(1).total_votes, 8);
  const UserRecord stored = user_on_disk(1);
  EXPECT_TRUE(stored.has_voted(1));
  EXPECT_TRUE(stored.has_voted(5));
  EXPECT_FALSE(stored.has_voted(0));  // the other caller's flag stays theirs
  // m_user lacked flag 5 before the call, so equality shows that the flags found on disk are also
  // copied back into the caller's record.
  EXPECT_EQ(stored, m_user);
  EXPECT_TRUE(user_on_disk(0).has_voted(0));
}

// m_user has no flag for question 1 here, so a check of the copy in memory would let the vote
// through; only the slot on disk shows it was already cast.
TEST_F(CallerVote, AFlagAlreadyOnDiskStoresNothing) {
  UserRecord elsewhere = m_user;
  (void)elsewhere.set_voted(1);
  write_file(m_dir / "PLB31.USR", user_bytes(user_on_disk(0)) + user_bytes(elsewhere));
  const std::string before = bytes();
  EXPECT_EQ(vote_as_caller(1, 0).status, StoreStatus::AlreadyVoted);
  EXPECT_EQ(bytes(), before);
  EXPECT_TRUE(m_user.has_voted(1));  // the list no longer offers it
}

// The flag is written before the vote: when the flag cannot be written, nothing is
// counted; when the vote cannot be written, the flag is taken back.
TEST_F(CallerVote, EitherWriteFailingLeavesNeitherFlagNorVote) {
  const std::string questions_before = bytes();
  const std::string users_before = read_file(m_dir / "PLB31.USR");
  EXPECT_EQ(vote_as_caller(1, 0, "r+b", "a+b").status, StoreStatus::UserWriteFailed);
  EXPECT_EQ(bytes(), questions_before);
  EXPECT_EQ(read_file(m_dir / "PLB31.USR"), users_before);
  EXPECT_FALSE(m_user.has_voted(1));

  // The first attempt left both files and m_user unchanged, so the second can start from the same
  // state. This time the flag reaches the disk first and must be cleared again, in the file and in
  // m_user.
  EXPECT_EQ(vote_as_caller(1, 0, "a+b", "r+b").status, StoreStatus::WriteFailed);
  EXPECT_EQ(bytes(), questions_before);
  EXPECT_EQ(read_file(m_dir / "PLB31.USR"), users_before);
  EXPECT_FALSE(m_user.has_voted(1));
}

// A slot that holds another name (the files were reset and refilled meanwhile) or
// lies beyond the file is never written.
TEST_F(CallerVote, ASlotThatIsNotTheCallersIsNeverWritten) {
  // Slot 1 still holds "Test Caller", so the changed name in m_user no longer matches it. Slot 2
  // is just past the two users on file, and -1 lies before the first.
  const std::string questions_before = bytes();
  const std::string users_before = read_file(m_dir / "PLB31.USR");
  set_text(m_user.name, "Someone Else Entirely");
  EXPECT_EQ(vote_as_caller(1, 0).status, StoreStatus::UserWriteFailed);
  set_text(m_user.name, "Test Caller");
  auto questions = open("r+b");
  auto users = open_shared_file_with("PLB31.USR", "r+b", {}, m_clock);
  ASSERT_TRUE(questions && users);
  EXPECT_EQ(store_caller_vote_in(*questions, *users, 2, m_user, 1, 0, "").status,
            StoreStatus::UserWriteFailed);
  EXPECT_EQ(store_caller_vote_in(*questions, *users, -1, m_user, 1, 0, "").status,
            StoreStatus::UserWriteFailed);
  questions.reset();
  users.reset();
  EXPECT_EQ(bytes(), questions_before);
  EXPECT_EQ(read_file(m_dir / "PLB31.USR"), users_before);
}

// Question 1 has one answer, so choice 3 is out of range; question 2 is just past the two on file,
// and 700 is also past the last voted flag, 699. The user file is compared too, because a refused
// vote must not leave its flag behind.
TEST_F(CallerVote, RefusalsOfTheVoteLeaveBothFilesAsTheyWere) {
  const std::string questions_before = bytes();
  const std::string users_before = read_file(m_dir / "PLB31.USR");
  EXPECT_EQ(vote_as_caller(1, 3).status, StoreStatus::InvalidChoice);
  EXPECT_EQ(vote_as_caller(2, 0).status, StoreStatus::ReadFailed);
  EXPECT_EQ(vote_as_caller(700, 0).status, StoreStatus::ReadFailed);
  EXPECT_EQ(bytes(), questions_before);
  EXPECT_EQ(read_file(m_dir / "PLB31.USR"), users_before);
}

TEST_F(PollStore, VoteChangesOnlyItsRecordsCounters) {
  write({make_question("A", {"x", "y"}, {4, 1}), make_question("B", {"z"}, {7})});
  const std::string before = bytes();
  const StoreResult r = vote(0, 1);
  ASSERT_EQ(r.status, StoreStatus::Stored);
  EXPECT_EQ(r.record.votes[1], 2);
  EXPECT_EQ(r.record.total_votes, 6);
  std::string expected = before;
  // Votes are two bytes each from offset 763, low byte first, so votes[1] sits at 763 + 2 = 765.
  // The values are small enough that the high bytes stay 0.
  expected[765] = 2;  // votes[1]
  expected[793] = 6;  // total_votes
  EXPECT_EQ(bytes(), expected);
}

// Choice -1 with a text asks for a new answer. With three answers in use it lands in slot 3, is
// cut from 50 to 45 characters and gets the first vote, taking the total from 3 to 4.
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

// A count of 600 is refused as full just like 15. In question 1 only choices 0 and 1 exist, and -1
// without a text names no answer at all. Numbers 3 and -1 lie outside the three records on file.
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
  // make_question would store a count matching its answers, so the damaged counts are set
  // afterwards.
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

// Mode "r+b" opens only a file that exists, so a vote cannot create an empty question file as a
// side effect.
TEST_F(PollStore, MissingFileCannotBeOpenedForVoting) {
  EXPECT_FALSE(open("r+b"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "PLB31.QST"));
}

TEST_F(PollStore, AppendStopsAtSevenHundredRecords) {
  struct Case {
    int existing;
    StoreStatus status;
  };
  // The returned number is the new record's index, which equals the count before the append: with
  // 699 on file it is 699, the last one allowed. The 701 case shows that the limit is not an
  // equality test.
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

// The file is 870 + 300 = 1170 bytes long. The new record must start at 870 and end at 1740;
// appended at 1170 it would be out of step with the record size, and reading record 1 would mix
// the stray bytes into it.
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
  // A non-empty own answer takes precedence over the choice: although 0 is a valid answer here,
  // the text is appended and the count goes from 1 to 2.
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
  // Deleting only sets the flag. The record stays in place, so the numbers of the questions, and
  // the voted flags tied to them, do not shift.
  EXPECT_EQ(bytes().size(), 2u * 870);
}

}  // namespace
}  // namespace plebix::test
