#include "export/question_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/kit/os/directory_access.h"
#include "door/polls/write_journal.h"
#include "tests/support/manual_clock.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::exporter {
namespace {

using kit::Ms;
using test::image_of;
using test::make_question;
using test::ManualClock;
using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<QuestionRecord> numbered(int count) {
  std::vector<QuestionRecord> records;
  for (int n = 0; n < count; ++n) {
    records.push_back(make_question("Question " + std::to_string(n), {"yes", "no"},
                                    {static_cast<unsigned>(n % 7), 1}, "Author"));
  }
  return records;
}

std::vector<std::size_t> numbers_of(const QuestionFile& file) {
  std::vector<std::size_t> numbers;
  for (const Question& q : file.questions) numbers.push_back(q.number);
  return numbers;
}

TEST(QuestionFile, ReadsEveryLiveRecordOfAFullFile) {
  TempDir dir;
  std::vector<QuestionRecord> records = numbered(MAX_QUESTIONS);
  for (int n : {0, 1, 350, 699}) records[static_cast<std::size_t>(n)].deleted = 1;
  write_file(dir / "PLB31.QST", image_of(records));
  ManualClock clock;
  const QuestionFile file = read_question_file("PLB31.QST", clock);
  ASSERT_EQ(file.error, ReadError::None);
  EXPECT_EQ(file.records, 700u);
  EXPECT_EQ(file.partial_bytes, 0u);
  EXPECT_EQ(file.records_beyond, 0u);
  ASSERT_EQ(file.questions.size(), 696u);
  EXPECT_EQ(file.questions.front().number, 2u);
  EXPECT_EQ(file.questions.back().number, 698u);
  for (const Question& q : file.questions) {
    ASSERT_EQ(text_of(q.record.question), "Question " + std::to_string(q.number));
    ASSERT_EQ(q.record, records[q.number]);
  }
}

// As the door's question list reads them: whole records, at most 700.
TEST(QuestionFile, LeavesOutAPartialRecordAndRecordsPastTheLimit) {
  TempDir dir;
  const std::string image = image_of(numbered(3));
  write_file(dir / "PLB31.QST", image + image.substr(0, 100));
  ManualClock clock;
  QuestionFile file = read_question_file("PLB31.QST", clock);
  ASSERT_EQ(file.error, ReadError::None);
  EXPECT_EQ(numbers_of(file), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(file.partial_bytes, 100u);

  write_file(dir / "PLB31.QST", image_of(numbered(705)) + "xyz");
  file = read_question_file("PLB31.QST", clock);
  ASSERT_EQ(file.error, ReadError::None);
  EXPECT_EQ(file.questions.size(), 700u);
  EXPECT_EQ(file.records_beyond, 5u);
  EXPECT_EQ(file.partial_bytes, 3u);

  write_file(dir / "PLB31.QST", "");
  file = read_question_file("PLB31.QST", clock);
  ASSERT_EQ(file.error, ReadError::None);
  EXPECT_TRUE(file.questions.empty());
  EXPECT_EQ(file.records, 0u);

  write_file(dir / "PLB31.QST", image.substr(0, 869));
  file = read_question_file("PLB31.QST", clock);
  ASSERT_EQ(file.error, ReadError::None);
  EXPECT_TRUE(file.questions.empty());
  EXPECT_EQ(file.partial_bytes, 869u);
}

TEST(QuestionFile, AMissingOrUnreadableFileIsAnErrorWithItsReason) {
  TempDir dir;
  ManualClock clock;
  QuestionFile file = read_question_file("PLB31.QST", clock);
  EXPECT_EQ(file.error, ReadError::NotFound);
  EXPECT_EQ(describe(file, k_shared_open_timeout), "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(dir / "PLB31.QST")) << "a read never creates the file";

  std::filesystem::create_directory(dir / "ADIR");
  file = read_question_file("ADIR", clock);
  EXPECT_EQ(file.error, ReadError::Unreadable);
  EXPECT_EQ(describe(file, k_shared_open_timeout), "Is a directory");
  EXPECT_TRUE(clock.sleeps().empty()) << "nothing worth waiting for";
}

// In a door directory other users may write, a question file that is a link
// (which another user may have pointed at a private file of the sysop's, to see
// it published) is not read; one of its own is, as ever.
TEST(QuestionFile, InADirectoryOthersMayWriteALinkIsNotRead) {
  TempDir dir;
  std::filesystem::create_directory(dir / "private");
  write_file(dir / "private" / "notes", image_of(numbered(2)));
  std::filesystem::create_directory(dir / "door");
  std::filesystem::permissions(dir / "door", std::filesystem::perms::all);
  std::filesystem::create_symlink(dir / "private" / "notes", dir / "door" / "PLB31.QST");
  ManualClock clock;
  QuestionFile file = read_question_file("door/PLB31.QST", clock);
  EXPECT_EQ(file.error, ReadError::Link);
  EXPECT_TRUE(file.questions.empty());
  const std::string door = std::filesystem::absolute(dir / "door").string();
  EXPECT_EQ(describe(file, k_shared_open_timeout),
            "it is a link, and other users may write " + door + " (" +
                kit::check_directory(door).why + "): no link is read there");
  // A second name of a file elsewhere is refused as well, and said so.
  std::filesystem::remove(dir / "door" / "PLB31.QST");
  std::filesystem::create_hard_link(dir / "private" / "notes", dir / "door" / "PLB31.QST");
  file = read_question_file("door/PLB31.QST", clock);
  EXPECT_EQ(file.error, ReadError::Link);
  EXPECT_NE(describe(file, k_shared_open_timeout).find("it has a second name (a hard link)"), std::string::npos)
      << describe(file, k_shared_open_timeout);
  std::filesystem::remove(dir / "door" / "PLB31.QST");
  write_file(dir / "door" / "PLB31.QST", image_of(numbered(3)));
  file = read_question_file("door/PLB31.QST", clock);
  EXPECT_EQ(file.error, ReadError::None);
  EXPECT_EQ(file.questions.size(), 3u);
}

TEST(QuestionFile, WaitsWhileANodeHoldsTheFileThenGivesUp) {
  TempDir dir;
  write_file(dir / "PLB31.QST", image_of(numbered(2)));
  ManualClock clock;
  {
    auto node = open_shared_file_with("PLB31.QST", "r+b", {}, clock, Ms(0));
    ASSERT_TRUE(node);
    const auto start = clock.now();
    const QuestionFile file = read_question_file("PLB31.QST", clock);
    EXPECT_EQ(file.error, ReadError::Locked);
    EXPECT_GE(clock.now() - start, k_shared_open_timeout);
    EXPECT_LT(clock.now() - start, k_shared_open_timeout + Ms(50));
    // With nothing to run meanwhile, one wait on the lock lasts to the limit.
    EXPECT_EQ(clock.sleeps(), std::vector<Ms>{k_shared_open_timeout}) << "it waited";
    EXPECT_EQ(describe(file, k_shared_open_timeout), "still held by another node after 20 seconds");
    EXPECT_EQ(describe(file, Ms(1000)), "still held by another node after 1 second");
    EXPECT_EQ(describe(file, Ms(0)), "held by another node");
  }
  // Once the node has closed it, the same read goes through.
  EXPECT_EQ(read_question_file("PLB31.QST", clock, Ms(0)).questions.size(), 2u);
}

// The export reads and lets go: a node's open right after it succeeds without a
// wait, and the file is as it was, to the byte and the time stamp.
TEST(QuestionFile, HoldsTheFileOnlyWhileItReadsAndNeverWrites) {
  TempDir dir;
  const std::string image = image_of(numbered(40)) + "torn";
  write_file(dir / "PLB31.QST", image);
  struct stat before {};
  ASSERT_EQ(::stat("PLB31.QST", &before), 0);
  ManualClock clock;
  const QuestionFile file = read_question_file("PLB31.QST", clock);
  ASSERT_EQ(file.error, ReadError::None);
  EXPECT_TRUE(open_shared_file_with("PLB31.QST", "r+b", {}, clock, Ms(0)));
  EXPECT_TRUE(open_shared_file_with("PLB31.QST", "a+b", {}, clock, Ms(0)));
  EXPECT_EQ(read_file(dir / "PLB31.QST"), image);
  struct stat after {};
  ASSERT_EQ(::stat("PLB31.QST", &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A write that a power cut tore is exported as its journal completes it (the
// next session's repair will write just that); the files are not written.
TEST(QuestionFile, ReadsATornWriteAsItsJournalCompletesIt) {
  TempDir dir;
  const std::vector<QuestionRecord> records = numbered(6);
  const std::string image = image_of(records);
  auto journal_for = [&](std::size_t offset, const std::string& before, const QuestionRecord& after) {
    struct stat st {};
    EXPECT_EQ(::stat((dir / "PLB31.QST").c_str(), &st), 0);
    JournalEntry e;
    e.device = static_cast<std::uint64_t>(st.st_dev);
    e.inode = static_cast<std::uint64_t>(st.st_ino);
    e.offset = offset;
    e.before.assign(before.begin(), before.end());
    const QuestionBytes b = encode(after);
    e.after.assign(b.begin(), b.end());
    const auto bytes = encode_journal(e);
    write_file(dir / "PLB31.QST.JNL", std::string(bytes.begin(), bytes.end()));
    return std::string(b.begin(), b.end());
  };
  ManualClock clock;
  {
    // Record 5 (bytes 4350 to 5219): its first counter in block 9 written, its
    // total in block 10 not.
    QuestionRecord voted = records[5];
    ASSERT_TRUE(add_vote(voted, 0));
    write_file(dir / "PLB31.QST", image);
    const std::string after = journal_for(5 * 870, image.substr(5 * 870, 870), voted);
    std::string torn = image;
    torn.replace(5 * 870, 5120 - 5 * 870, after.substr(0, 5120 - 5 * 870));
    ASSERT_NE(torn, image);
    write_file(dir / "PLB31.QST", torn);
    const QuestionFile file = read_question_file("PLB31.QST", clock);
    ASSERT_EQ(file.questions.size(), 6u);
    EXPECT_EQ(file.questions[5].record, voted);
    EXPECT_EQ(read_file(dir / "PLB31.QST"), torn);
  }
  {
    // A new question appended (bytes 5220 to 6089): its first block is there,
    // the rest not.
    const QuestionRecord added = make_question("A seventh", {"yes", "no"});
    write_file(dir / "PLB31.QST", image);
    const std::string after = journal_for(6 * 870, "", added);
    const std::string torn = image + after.substr(0, 5632 - 6 * 870);
    write_file(dir / "PLB31.QST", torn);
    const QuestionFile file = read_question_file("PLB31.QST", clock);
    EXPECT_EQ(file.records, 7u);
    EXPECT_EQ(file.partial_bytes, 0u);
    ASSERT_EQ(file.questions.size(), 7u);
    EXPECT_EQ(file.questions[6].record, added);
    EXPECT_EQ(read_file(dir / "PLB31.QST"), torn);
    // Without the journal the partial record is left out, as before.
    std::filesystem::remove(dir / "PLB31.QST.JNL");
    const QuestionFile plain = read_question_file("PLB31.QST", clock);
    EXPECT_EQ(plain.questions.size(), 6u);
    EXPECT_EQ(plain.partial_bytes, 5632 - 6 * 870u);
  }
}

}  // namespace
}  // namespace plebix::exporter
