/*
 * Runs delete_question on a question file of two records, then checks the screen and what is left
 * on disk. Keys are scripted before each run, and the file is read back afterwards, so a test sees
 * both what the caller was asked and which bytes changed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/polls/operations.h"
#include "door/polls/poll_store.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::test {
namespace {

// Two live questions; the second anonymous. Undefined bytes after the texts hold
// leftovers, so that a needless rewrite would show in the file.
std::string sample_file() {
  std::string bytes = image_of({make_question("Keep me?", {"a", "b"}, {2, 1}, "Jane Caller"),
                                make_anonymous("Who wrote me?", "Real Writer")});
  bytes[40] = 'z';
  bytes[870 + 60] = 'z';
  return bytes;
}

struct Sysop : PollSession {
  Sysop() {
    be_sysop();
    write_file(dir() / "PLB31.QST", sample_file());
  }
  void remove(const std::string& keys) {
    type(keys);
    run([] { delete_question(); });
    // A leftover key would mean that a prompt the test counted on never appeared.
    EXPECT_EQ(line().pending_input(), 0u) << "keys left over";
  }
};

TEST(DeleteQuestion, OnlyTheSysopMayDelete) {
  PollSession s;
  write_file(s.dir() / "PLB31.QST", sample_file());
  // These keys would pick and confirm the first question if a caller without sysop rights got as
  // far as the list.
  s.type("1Y");
  s.run([] { delete_question(); });
  EXPECT_TRUE(s.line().output().empty());
  EXPECT_EQ(s.question_bytes(), sample_file());
}

TEST(DeleteQuestion, NoLeavesTheFileByteForByte) {
  Sysop s;
  s.remove("1" "\r" "n");
  EXPECT_EQ(s.question_bytes(), sample_file());
  const std::string screen = s.dump();
  EXPECT_NE(screen.find("Are you sure you want to delete the question:\n   Keep me?\n"
                        "by [=- Jane Caller -=]\n[Y]es or [N]o?"),
            std::string::npos)
      << screen;
  // The list page stays above the question.
  EXPECT_NE(screen.find("Delete A Question"), std::string::npos);
}

TEST(DeleteQuestion, YesFlagsTheRecordAndItLeavesEveryList) {
  Sysop s;
  s.remove("1" "Y");
  const auto after = s.questions();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].deleted, 1);
  // Deleting sets only the flag here: the 2 + 1 votes still total 3, and the file keeps both
  // records, 1740 bytes.
  EXPECT_EQ(after[0].total_votes, 3);
  EXPECT_EQ(after[0].votes[0], 2);
  EXPECT_EQ(after[1].deleted, 0);
  EXPECT_EQ(s.question_bytes().size(), 2u * 870);
  // Deleting the other one empties the list.
  s.remove("1" "y");
  // With both records flagged nothing can be picked, so the single Enter only answers the empty
  // list's message.
  s.remove("\r");
  EXPECT_NE(s.dump().find("There are no questions."), std::string::npos);
  for (const int mode : {LIST_UNVOTED, LIST_ALL}) {
    std::int16_t page = 0;
    s.type("\r");
    int r = 0;
    s.run([&] { r = browse_questions(mode, "", page); });
    EXPECT_EQ(r, -1);
  }
}

TEST(DeleteQuestion, ConfirmationNamesTheRealAuthor) {
  Sysop s;
  // The second question was posted anonymously, yet the sysop's prompt shows the name stored in
  // its record.
  s.remove("2" "N");
  EXPECT_NE(s.dump().find("   Who wrote me?\nby [=- Real Writer -=]"), std::string::npos)
      << s.dump();
}

TEST(DeleteQuestion, VotesStoredWhileTheSysopDecidesAreKept) {
  Sysop s;
  auto& line = s.interfere();
  line.script().type("1" "Y");
  // Key 1 is the "Y", so this vote lands after the question was picked but before the answer is
  // read. The open succeeds only if the file is not held during the prompt. Answer 1 goes from 1
  // vote to 2 and the total from 3 to 4; writing back a copy read before the prompt would undo
  // both.
  line.before_key(1, [] {
    auto file = open_shared_file_with("PLB31.QST", "r+b", {}, kit::kit_clock());
    ASSERT_TRUE(file);
    ASSERT_EQ(store_vote_in(*file, 0, 1, "").status, StoreStatus::Stored);
  });
  s.run([] { delete_question(); });
  const QuestionRecord q = s.questions()[0];
  EXPECT_EQ(q.deleted, 1);
  EXPECT_EQ(q.votes[1], 2);
  EXPECT_EQ(q.total_votes, 4);
}

}  // namespace
}  // namespace plebix::test
