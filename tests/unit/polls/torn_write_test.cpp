// Writes that change more than one disk block go through the file's journal, and a
// write that a power cut tore is completed from it before the file is used.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "door/polls/record_io.h"
#include "door/polls/shared_file.h"
#include "door/polls/user_file.h"
#include "door/polls/write_journal.h"
#include "tests/support/manual_clock.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t k_rec = QuestionRecord::k_size;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string string_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::vector<QuestionRecord> six_questions() {
  std::vector<QuestionRecord> q;
  for (int i = 0; i < 6; ++i) {
    q.push_back(make_question("Question " + std::to_string(i), {"Red", "Green", "Blue", "Grey"},
                              {1, 2, 3, 255}));
  }
  return q;
}

// The file's identity as the journal names it.
JournalEntry entry_for(const fs::path& file, std::uint64_t offset, const Bytes& before,
                       const Bytes& after) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  JournalEntry e;
  e.device = static_cast<std::uint64_t>(st.st_dev);
  e.inode = static_cast<std::uint64_t>(st.st_ino);
  e.offset = offset;
  e.before = before;
  e.after = after;
  return e;
}

// The file as a power cut inside the write may leave it: for each 512-byte block
// of the record, 'n' the new bytes, 'o' the old ones.
std::string torn(const std::string& image, std::size_t offset, const Bytes& before,
                 const Bytes& after, const std::string& blocks) {
  std::string out = image;
  std::size_t i = 0;
  std::size_t block = 0;
  while (i < after.size()) {
    const std::size_t end = std::min(after.size(), i + (512 - (offset + i) % 512));
    const Bytes& from = blocks[block] == 'n' ? after : before;
    for (std::size_t k = i; k < end; ++k) out[offset + k] = static_cast<char>(from[k]);
    i = end;
    ++block;
  }
  return out;
}

// A write on record 5, before and after: record 5 spans blocks 8 (from byte 4350),
// 9 and 10 (to 5219). A vote on its fourth answer (255 -> 256) changes blocks 9
// and 10; an own answer (its text from 4605, the count, a counter and the total)
// changes all three.
struct RecordWrite {
  Bytes before;
  Bytes after;
  std::string image;  // the file before
  std::string whole;  // the file after
};

RecordWrite write_on_record_5(bool own_answer) {
  const auto questions = six_questions();
  RecordWrite w;
  w.image = image_of(questions);
  QuestionRecord changed = questions[5];
  if (own_answer) {
    const auto added = append_answer(changed, "Purple, the colour of kings");
    EXPECT_TRUE(added && add_vote(changed, *added));
  } else {
    EXPECT_TRUE(add_vote(changed, 3));
  }
  const QuestionBytes b = encode(changed);
  w.before = bytes_of(w.image.substr(5 * k_rec, k_rec));
  w.after = Bytes(b.begin(), b.end());
  w.whole = w.image;
  w.whole.replace(5 * k_rec, k_rec, string_of(w.after));
  return w;
}

class TornWrite : public ::testing::Test {
 protected:
  SharedOpen open(const char* mode, const char* name = "PLB31.QST") {
    return open_shared_file_with(name, mode, {}, m_clock);
  }
  std::string journal() const { return read_file(m_dir / "PLB31.QST.JNL"); }

  TempDir m_dir;
  ManualClock m_clock;
};

TEST_F(TornWrite, AWriteThatChangesOneDiskBlockNeedsNoJournal) {
  const auto questions = six_questions();
  write_file(m_dir / "PLB31.QST", image_of(questions));
  auto file = open("r+b");
  ASSERT_TRUE(file);
  // Record 2's counters and total lie in one block (bytes 2503 to 2534).
  auto record = read_question_record(*file, 2);
  ASSERT_TRUE(record);
  ASSERT_TRUE(add_vote(*record, 0));
  ASSERT_TRUE(write_question_record(*file, 2, *record));
  // Deleting changes one byte.
  auto other = read_question_record(*file, 4);
  ASSERT_TRUE(other);
  other->deleted = 1;
  ASSERT_TRUE(write_question_record(*file, 4, *other));
  file.reset();
  EXPECT_FALSE(fs::exists(m_dir / "PLB31.QST.JNL"));
  const auto after = parse_questions(read_file(m_dir / "PLB31.QST"));
  EXPECT_EQ(after[2].votes[0], 2);
  EXPECT_EQ(after[2].total_votes, 262);
  EXPECT_EQ(after[4].deleted, 1);
}

// Record 5's first counters lie in block 9, its total in block 10, and its
// fourth counter has one byte in each: a vote there, an own answer and an
// append are written to the journal first, which is emptied once the write is
// on the disk.
TEST_F(TornWrite, AWriteThatChangesTwoBlocksIsJournaledFirst) {
  const auto questions = six_questions();
  const std::string image = image_of(questions);
  write_file(m_dir / "PLB31.QST", image);
  auto file = open("a+b");
  ASSERT_TRUE(file);
  auto fresh = make_question("A new one", {"Yes", "No"});
  ASSERT_EQ(append_question_record(*file, fresh), std::optional<std::size_t>(6));
  file.reset();
  // Emptied: no entry is read, though its bytes are there but for the magic.
  const Bytes emptied = bytes_of(journal());
  ASSERT_FALSE(emptied.empty());
  EXPECT_FALSE(decode_journal(emptied));
  Bytes restored = emptied;
  std::copy_n("PLBJ", 4, restored.begin());
  const auto entry = decode_journal(restored);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->offset, 6 * k_rec);
  EXPECT_TRUE(entry->before.empty());
  const QuestionBytes fresh_bytes = encode(fresh);
  EXPECT_EQ(entry->after, Bytes(fresh_bytes.begin(), fresh_bytes.end()));

  file = open("r+b");
  ASSERT_TRUE(file);
  auto five = read_question_record(*file, 5);
  ASSERT_TRUE(five);
  ASSERT_TRUE(add_vote(*five, 3));  // 255 -> 256: both bytes change
  ASSERT_TRUE(write_question_record(*file, 5, *five));
  file.reset();
  restored = bytes_of(journal());
  std::copy_n("PLBJ", 4, restored.begin());
  const auto vote = decode_journal(restored);
  ASSERT_TRUE(vote);
  EXPECT_EQ(vote->offset, 5 * k_rec);
  EXPECT_EQ(string_of(vote->before), image.substr(5 * k_rec, k_rec));
  const QuestionBytes five_bytes = encode(*five);
  EXPECT_EQ(vote->after, Bytes(five_bytes.begin(), five_bytes.end()));
  EXPECT_EQ(parse_questions(read_file(m_dir / "PLB31.QST"))[5].votes[3], 256);
}

// Every way a power cut can tear a vote on record 5 (a counter 255 -> 256 whose
// two bytes lie in two blocks, and the total in the second) or an own answer
// there is completed, by the door's start as by a repair in an open of its own;
// every other record stays as it was.
TEST_F(TornWrite, ATornWriteIsCompletedFromTheJournal) {
  struct Case {
    bool own_answer;
    std::vector<std::string> states;
  };
  for (const Case& c : {Case{false, {"ono", "oon"}},
                        Case{true, {"noo", "ono", "oon", "nno", "non", "onn"}}}) {
    const RecordWrite w = write_on_record_5(c.own_answer);
    for (const std::string& blocks : c.states) {
      SCOPED_TRACE((c.own_answer ? "own answer " : "vote ") + blocks);
      const std::string state = torn(w.image, 5 * k_rec, w.before, w.after, blocks);
      ASSERT_NE(state, w.image);
      ASSERT_NE(state, w.whole);
      for (const bool by_name : {false, true}) {
        write_file(m_dir / "PLB31.QST", state);
        write_file(m_dir / "PLB31.QST.JNL",
                   string_of(encode_journal(entry_for(m_dir / "PLB31.QST", 5 * k_rec, w.before, w.after))));
        if (by_name) {
          EXPECT_EQ(repair_torn_write_of("PLB31.QST", {}, m_clock), RepairResult::Completed);
        } else {
          auto file = open("r+b");
          ASSERT_TRUE(file);
          EXPECT_EQ(repair_torn_write(*file), RepairResult::Completed);
          // Within the same open the file reads as repaired.
          std::array<std::uint8_t, k_rec> five{};
          ASSERT_TRUE(file->read_record(5, five));
          EXPECT_EQ(Bytes(five.begin(), five.end()), w.after);
        }
        EXPECT_EQ(read_file(m_dir / "PLB31.QST"), w.whole);
        EXPECT_FALSE(decode_journal(bytes_of(journal()))) << "emptied";
        EXPECT_EQ(repair_torn_write_of("PLB31.QST", {}, m_clock), RepairResult::Nothing);
      }
    }
  }
}

// The journal's write is whole, never started, written over since, for another
// file at this name (the files were reset) or torn itself: nothing is written.
TEST_F(TornWrite, AJournalThatDoesNotFitTheFileIsLeftAlone) {
  const RecordWrite w = write_on_record_5(false);
  const std::string& image = w.image;
  const Bytes& before = w.before;
  const Bytes& after = w.after;
  const std::string half = torn(image, 5 * k_rec, before, after, "ono");
  std::string later = half;
  later[5 * k_rec + 793] = 'L';  // the total's block written since, by another write
  struct Case {
    const char* what;
    std::string file;
    std::uint64_t inode_offset;
    bool tear_journal;
  };
  const std::string& whole = w.whole;
  for (const Case& c : {Case{"whole", whole, 0, false}, Case{"untouched", image, 0, false},
                        Case{"written over", later, 0, false},
                        Case{"another file", half, 1, false},
                        Case{"journal torn", half, 0, true}}) {
    SCOPED_TRACE(c.what);
    write_file(m_dir / "PLB31.QST", c.file);
    JournalEntry entry = entry_for(m_dir / "PLB31.QST", 5 * k_rec, before, after);
    entry.inode += c.inode_offset;
    Bytes journal_bytes = encode_journal(entry);
    if (c.tear_journal) std::fill(journal_bytes.begin() + 512, journal_bytes.begin() + 1024, 0);
    write_file(m_dir / "PLB31.QST.JNL", string_of(journal_bytes));
    auto file = open("r+b");
    ASSERT_TRUE(file);
    EXPECT_EQ(repair_torn_write(*file), RepairResult::Nothing);
    file.reset();
    EXPECT_EQ(read_file(m_dir / "PLB31.QST"), c.file);
  }
}

// A journal another user could have put there is never read: a link, a file
// with a second name, another user's file. (The poll file's owner could do
// anything to it anyway; another user who may write the directory could not.)
TEST_F(TornWrite, AJournalThatIsNoFileOfTheUsersOwnIsNeverRead) {
  const RecordWrite w = write_on_record_5(false);
  const Bytes& before = w.before;
  const Bytes& after = w.after;
  const std::string half = torn(w.image, 5 * k_rec, before, after, "ono");
  write_file(m_dir / "PLB31.QST", half);
  const std::string entry =
      string_of(encode_journal(entry_for(m_dir / "PLB31.QST", 5 * k_rec, before, after)));
  write_file(m_dir / "elsewhere.jnl", entry);
  enum class Kind { SymbolicLink, HardLink, OtherOwner };
  for (const Kind kind : {Kind::SymbolicLink, Kind::HardLink, Kind::OtherOwner}) {
    SCOPED_TRACE(static_cast<int>(kind));
    fs::remove(m_dir / "PLB31.QST.JNL");
    if (kind == Kind::SymbolicLink) fs::create_symlink(m_dir / "elsewhere.jnl", m_dir / "PLB31.QST.JNL");
    if (kind == Kind::HardLink) fs::create_hard_link(m_dir / "elsewhere.jnl", m_dir / "PLB31.QST.JNL");
    if (kind == Kind::OtherOwner) {
      if (::geteuid() != 0) continue;  // only root can give a file away
      write_file(m_dir / "PLB31.QST.JNL", entry);
      ASSERT_EQ(::chown((m_dir / "PLB31.QST.JNL").c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(repair_torn_write_of("PLB31.QST", {}, m_clock), RepairResult::Nothing);
    EXPECT_EQ(read_file(m_dir / "PLB31.QST"), half);
    EXPECT_EQ(read_file(m_dir / "elsewhere.jnl"), entry);
  }
  // The same entry in a file of the user's own is applied.
  fs::remove(m_dir / "PLB31.QST.JNL");
  write_file(m_dir / "PLB31.QST.JNL", entry);
  EXPECT_EQ(repair_torn_write_of("PLB31.QST", {}, m_clock), RepairResult::Completed);
}

// A torn append: the first block of a new user record is there, the length
// says more (zeros), or the length ends inside it. The next start completes it
// and finds the caller there, once.
TEST_F(TornWrite, ATornAppendIsCompletedAndItsRecordFoundOnce) {
  constexpr std::size_t k_user = UserRecord::k_size;
  std::string users;
  for (const char* name : {"Alice", "Bob"}) {
    UserRecord u;
    set_text(u.name, name);
    const UserBytes b = encode(u);
    users.append(b.begin(), b.end());
  }
  UserRecord carol;
  set_text(carol.name, "Carol");
  const UserBytes carol_bytes = encode(carol);
  const Bytes after(carol_bytes.begin(), carol_bytes.end());
  // Carol's record: [1472, 2208), blocks 2 (to 1536), 3 and 4.
  for (const std::size_t present : {std::size_t{64}, std::size_t{564}, k_user}) {
    for (const bool zeros : {false, true}) {
      SCOPED_TRACE(std::to_string(present) + (zeros ? " and zeros" : ""));
      std::string state = users + string_of(after).substr(0, present);
      if (zeros) state.resize(users.size() + k_user, '\0');
      if (state == users + string_of(after)) continue;  // the whole record: not torn
      write_file(m_dir / "PLB31.USR", state);
      write_file(m_dir / "PLB31.USR.JNL",
                 string_of(encode_journal(entry_for(m_dir / "PLB31.USR", 2 * k_user, {}, after))));
      EXPECT_EQ(repair_torn_write_of("PLB31.USR", {}, m_clock), RepairResult::Completed);
      EXPECT_EQ(read_file(m_dir / "PLB31.USR"), users + string_of(after));
      auto file = open("a+b", "PLB31.USR");
      ASSERT_TRUE(file);
      const UserSlot slot = find_or_append_user(*file, "Carol");
      EXPECT_EQ(slot.status, UserLookup::Found);
      EXPECT_EQ(slot.index, 2);
      file.reset();
      EXPECT_EQ(read_file(m_dir / "PLB31.USR").size(), 3 * k_user);
    }
  }
}

// A reader that may not write (plbexp) is told of the torn write to lay over
// what it read, and writes nothing.
TEST_F(TornWrite, AReaderIsToldOfATornWriteItMayNotRepair) {
  const RecordWrite w = write_on_record_5(false);
  const std::string& image = w.image;
  const Bytes& before = w.before;
  const Bytes& after = w.after;
  const std::string half = torn(image, 5 * k_rec, before, after, "oon");
  write_file(m_dir / "PLB31.QST", half);
  const JournalEntry entry = entry_for(m_dir / "PLB31.QST", 5 * k_rec, before, after);
  write_file(m_dir / "PLB31.QST.JNL", string_of(encode_journal(entry)));
  auto reader = open("rb");
  ASSERT_TRUE(reader);
  EXPECT_EQ(torn_write_in(*reader), entry);
  EXPECT_EQ(repair_torn_write(*reader), RepairResult::Nothing);
  reader.reset();
  EXPECT_EQ(read_file(m_dir / "PLB31.QST"), half);
  write_file(m_dir / "PLB31.QST", image);
  reader = open("rb");
  ASSERT_TRUE(reader);
  EXPECT_EQ(torn_write_in(*reader), std::nullopt) << "untouched";
}

TEST_F(TornWrite, NoJournalCostsOneLookAndMakesNothing) {
  EXPECT_EQ(repair_torn_write_of("PLB31.QST", {}, m_clock), RepairResult::Nothing);
  write_file(m_dir / "PLB31.USR", "");
  EXPECT_EQ(repair_torn_write_of("PLB31.USR", {}, m_clock), RepairResult::Nothing);
  EXPECT_FALSE(fs::exists(m_dir / "PLB31.QST"));
  EXPECT_FALSE(fs::exists(m_dir / "PLB31.QST.JNL"));
  EXPECT_FALSE(fs::exists(m_dir / "PLB31.USR.JNL"));
  EXPECT_TRUE(m_clock.sleeps().empty());
}

}  // namespace
}  // namespace plebix::test
