/*
 * Checks how a caller's record is found in, or added to, the user file, working on real files in a
 * temporary directory. Expected file contents are built by hand as byte strings, so the stored
 * layout is pinned independently of the code that reads and writes it. A typical test writes an
 * image, looks a name up through a fresh open, then compares both the returned slot and the bytes
 * left on disk. Results depend on what earlier lookups in the same test appended, so the order of
 * calls matters.
 */
#include "door/polls/user_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "door/polls/record_io.h"
#include "tests/support/manual_clock.h"
#include "tests/support/session_fixture.h"

namespace plebix {
namespace {

// 36 bytes of name plus 700 one-byte vote flags, for questions 0 to 699.
constexpr std::size_t k_rec = 736;

// A user record image written by hand: the name at 0, its NUL, flags from 36.
std::string user_image(const std::string& name, const std::vector<int>& voted = {}) {
  // The image keeps its full length because each replacement swaps equal numbers of bytes. A name
  // must have at most 35 characters, or it would run over its NUL and into the flags; a question
  // number must stay below 700.
  std::string image(k_rec, '\0');
  image.replace(0, name.size(), name);
  for (const int q : voted) image[36 + static_cast<std::size_t>(q)] = 1;
  return image;
}

// Zero padding gives distinct names of equal length, such as "User 0095", so no generated name is
// a prefix of another up to 9999.
std::string numbered_name(int i) {
  char name[24];
  std::snprintf(name, sizeof name, "User %04d", i);
  return name;
}

class UserFileTest : public ::testing::Test {
 protected:
  // Opens the file anew for each call, so a second lookup sees only what the first left on disk.
  // The open failure is an EXPECT with an early return because ASSERT cannot be used in a function
  // that returns a value.
  UserSlot lookup(const std::string& name) {
    auto file = open_shared_file_with("PLB31.USR", "a+b", {}, m_clock);
    EXPECT_TRUE(file);
    if (!file) return {};
    return find_or_append_user(*file, name);
  }
  std::string contents() const { return test::read_file(m_dir / "PLB31.USR"); }
  void write(const std::string& bytes) { test::write_file(m_dir / "PLB31.USR", bytes); }

  test::TempDir m_dir;
  test::ManualClock m_clock;
};

TEST_F(UserFileTest, FirstStartCreatesOneRecordWithNoVotes) {
  const UserSlot slot = lookup("Jane Doe");
  EXPECT_EQ(slot.status, UserLookup::Created);
  EXPECT_TRUE(slot.ok());
  EXPECT_EQ(slot.index, 0);
  EXPECT_EQ(text_of(slot.record.name), "Jane Doe");
  for (int q = 0; q < MAX_QUESTIONS; ++q) EXPECT_FALSE(slot.record.has_voted(q));
  EXPECT_EQ(contents(), user_image("Jane Doe"));
}

TEST_F(UserFileTest, AKnownNameIsFoundWithItsFlagsAndTheFileDoesNotGrow) {
  // The unusable record still takes up number 1, which is why Bob is expected at 2 and Carol at 3.
  std::string broken(k_rec, '\0');
  broken.replace(0, 36, std::string(36, 'X'));  // a name with no NUL
  const std::string image =
      user_image("Alice") + broken + user_image("Bob", {0, 5, 699}) + user_image("Carol");
  write(image);

  const UserSlot bob = lookup("Bob");
  EXPECT_EQ(bob.status, UserLookup::Found);
  EXPECT_EQ(bob.index, 2);
  EXPECT_TRUE(bob.record.has_voted(0));
  EXPECT_TRUE(bob.record.has_voted(5));
  EXPECT_TRUE(bob.record.has_voted(699));
  EXPECT_FALSE(bob.record.has_voted(6));
  EXPECT_EQ(lookup("Carol").index, 3);
  EXPECT_EQ(lookup("Alice").index, 0);
  EXPECT_EQ(contents(), image);
}

TEST_F(UserFileTest, NamesAreComparedByteForByte) {
  write(user_image("Bob Smith"));
  struct Case {
    const char* name;
    int index;
    UserLookup status;
  };
  // Order matters: each created name takes the next number, and the last case finds the record
  // that the first one added. One original and four additions make five records.
  const Case cases[] = {
      {"bob smith", 1, UserLookup::Created},  {"BOB SMITH", 2, UserLookup::Created},
      {"Bob Smith ", 3, UserLookup::Created}, {"Bob", 4, UserLookup::Created},
      {"Bob Smith", 0, UserLookup::Found},    {"bob smith", 1, UserLookup::Found},
  };
  for (const auto& c : cases) {
    const UserSlot slot = lookup(c.name);
    EXPECT_EQ(slot.status, c.status) << c.name;
    EXPECT_EQ(slot.index, c.index) << c.name;
  }
  EXPECT_EQ(contents().size(), 5 * k_rec);
}

TEST_F(UserFileTest, AFullFileRefusesNewNamesButFindsKnownOnes) {
  std::string image;
  image.reserve(static_cast<std::size_t>(MAX_USERS) * k_rec);
  // Record i carries the single flag i % 700, so the last one, 2999, has flag 199 set.
  for (int i = 0; i < MAX_USERS; ++i) image += user_image(numbered_name(i), {i % 700});
  write(image);

  const UserSlot fresh = lookup("Newcomer");
  EXPECT_EQ(fresh.status, UserLookup::Full);
  EXPECT_FALSE(fresh.ok());
  EXPECT_EQ(contents().size(), image.size());

  const UserSlot last = lookup(numbered_name(2999));
  EXPECT_EQ(last.status, UserLookup::Found);
  EXPECT_EQ(last.index, 2999);
  EXPECT_TRUE(last.record.has_voted(2999 % 700));

  // With one record fewer, the newcomer gets the last free slot.
  write(image.substr(0, image.size() - k_rec));
  const UserSlot late = lookup("Newcomer");
  EXPECT_EQ(late.status, UserLookup::Created);
  EXPECT_EQ(late.index, 2999);
  EXPECT_EQ(lookup("Another").status, UserLookup::Full);
}

TEST_F(UserFileTest, RecordsBeyond64KiBAreReadAndWrittenAtTheirNumber) {
  std::string image;
  for (int i = 0; i < 100; ++i) image += user_image(numbered_name(i));
  write(image);

  // An offset cut to 16 bits would give 69920 - 65536 = 4384, which lies inside record 5.
  UserSlot slot = lookup(numbered_name(95));  // starts at byte 69920
  ASSERT_EQ(slot.status, UserLookup::Found);
  ASSERT_EQ(slot.index, 95);
  ASSERT_TRUE(slot.record.set_voted(42));
  {
    // Opened for update, not append: in append mode stdio sends each write to the end of the file,
    // whatever the position. The enclosing block closes the file before it is read back.
    auto file = open_shared_file_with("PLB31.USR", "r+b", {}, m_clock);
    ASSERT_TRUE(file);
    ASSERT_TRUE(write_user_record(*file, 95, slot.record));
  }
  const std::string after = contents();
  ASSERT_EQ(after.size(), image.size());
  EXPECT_EQ(after.substr(0, 95 * k_rec), image.substr(0, 95 * k_rec));
  EXPECT_EQ(after.substr(95 * k_rec, k_rec), user_image(numbered_name(95), {42}));
  EXPECT_EQ(after.substr(96 * k_rec), image.substr(96 * k_rec));
  EXPECT_TRUE(lookup(numbered_name(95)).record.has_voted(42));
}

TEST_F(UserFileTest, ANewCallerAfterATornRecordGetsTheNextWholeSlot) {
  const std::string whole = user_image("Alice") + user_image("Bob");
  // 2 * 736 + 300 = 1772 bytes hold two whole records, so the new one belongs at byte 1472.
  // Appended after the torn bytes, it would be out of step with the record grid.
  write(whole + std::string(300, 'T'));

  const UserSlot slot = lookup("Carol");
  EXPECT_EQ(slot.status, UserLookup::Created);
  EXPECT_EQ(slot.index, 2);
  EXPECT_EQ(contents(), whole + user_image("Carol"));
  EXPECT_EQ(lookup("Carol").status, UserLookup::Found);
  EXPECT_EQ(lookup("Carol").index, 2);
}

TEST_F(UserFileTest, ANameLongerThanTheFieldIsStoredCutAndFoundAgain) {
  const std::string long_name(40, 'L');
  const UserSlot first = lookup(long_name);
  EXPECT_EQ(first.status, UserLookup::Created);
  EXPECT_EQ(text_of(first.record.name), std::string(35, 'L'));
  // The search has to match the cut form, 35 characters and a NUL; comparing all 40 would add
  // another record at each visit.
  const UserSlot again = lookup(long_name);
  EXPECT_EQ(again.status, UserLookup::Found);
  EXPECT_EQ(again.index, 0);
  EXPECT_EQ(contents(), user_image(std::string(35, 'L')));
}

// The scan reads many records at a time: every caller is found at its number on
// either side of a chunk's edge, before a torn record at the end, and a name in
// that torn record is no caller's record (a new one goes over it).
TEST_F(UserFileTest, TheScanFindsEveryCallerAcrossChunksAndNoneInATornTail) {
  const std::size_t chunk = k_scan_chunk_bytes / k_rec;
  const std::string tail_name = "Tail Caller";
  struct Tail {
    const char* what;
    std::string bytes;
  };
  // The last tail holds a complete name and its NUL but only 500 of 736 bytes, so the name alone
  // must not count as a match.
  const Tail tails[] = {{"none", ""},
                        {"garbage", std::string(300, 'T')},
                        {"a named torn record", user_image(tail_name).substr(0, 500)}};
  for (const std::size_t records : {chunk - 1, chunk, chunk + 1, 2 * chunk + 1}) {
    std::string whole;
    for (std::size_t i = 0; i < records; ++i) whole += user_image(numbered_name(static_cast<int>(i)));
    for (const Tail& t : tails) {
      SCOPED_TRACE(std::to_string(records) + " records, tail " + t.what);
      // Rewritten for each tail, since the previous round ended by adding a record.
      write(whole + t.bytes);
      // The first record, both sides of the first chunk's edge, and the last record; numbers the
      // shorter files don't reach are skipped.
      for (const std::size_t i : {std::size_t{0}, chunk - 1, chunk, records - 1}) {
        if (i >= records) continue;
        const UserSlot slot = lookup(numbered_name(static_cast<int>(i)));
        EXPECT_EQ(slot.status, UserLookup::Found) << i;
        EXPECT_EQ(static_cast<std::size_t>(slot.index), i);
        EXPECT_EQ(text_of(slot.record.name), numbered_name(static_cast<int>(i)));
      }
      EXPECT_EQ(contents(), whole + t.bytes) << "nothing written by finding";
      const UserSlot fresh = lookup(tail_name);
      EXPECT_EQ(fresh.status, UserLookup::Created);
      EXPECT_EQ(static_cast<std::size_t>(fresh.index), records);
      EXPECT_EQ(contents(), whole + user_image(tail_name));
    }
  }
}

// A file longer than the limit (which the door never writes): its callers are
// all found where they are, and no one is added.
TEST_F(UserFileTest, RecordsPastTheLimitAreFoundButNoneIsAdded) {
  std::string image;
  for (int i = 0; i < MAX_USERS + 5; ++i) image += user_image(numbered_name(i), {i % 700});
  write(image);
  // The last number within the limit, the first beyond it, and the last in the file.
  for (const int i : {MAX_USERS - 1, MAX_USERS, MAX_USERS + 4}) {
    const UserSlot slot = lookup(numbered_name(i));
    EXPECT_EQ(slot.status, UserLookup::Found) << i;
    EXPECT_EQ(slot.index, i);
    EXPECT_TRUE(slot.record.has_voted(i % 700));
  }
  EXPECT_EQ(lookup("Newcomer").status, UserLookup::Full);
  EXPECT_EQ(contents(), image);
}

// A record inside the length the open found that cannot be read (the file was
// cut short behind the lock's back) ends the scan as an error: a caller further
// on is never given a second record.
TEST_F(UserFileTest, ARecordThatCannotBeReadInsideTheFileIsAnError) {
  std::string image;
  for (int i = 0; i < 400; ++i) image += user_image(numbered_name(i));
  write(image);
  for (const char* name : {"User 0050", "User 0399", "Newcomer"}) {
    SCOPED_TRACE(name);
    write(image);
    auto file = open_shared_file_with("PLB31.USR", "a+b", {}, m_clock);
    ASSERT_TRUE(file);
    // Cut after the open, so the length found then still covers 400 records while only 100 remain.
    // "User 0050" lies in the part that is left; the other two names need the scan to go past it.
    ASSERT_EQ(::truncate((m_dir / "PLB31.USR").c_str(), static_cast<off_t>(100 * k_rec)), 0);
    const UserSlot slot = find_or_append_user(*file, name);
    if (std::string(name) == "User 0050") {
      EXPECT_EQ(slot.status, UserLookup::Found);
      EXPECT_EQ(slot.index, 50);
    } else {
      EXPECT_EQ(slot.status, UserLookup::ReadFailed);
    }
    // Closed before measuring, so that a record still held in a buffer would show up in the size.
    file.reset();
    EXPECT_EQ(contents().size(), 100 * k_rec) << "nothing appended";
  }
}

}  // namespace
}  // namespace plebix
