#include "door/polls/write_journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plebix {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes filled(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

JournalEntry sample_entry() {
  JournalEntry e;
  e.device = 0x0801;
  e.inode = 1234567;
  e.offset = 870 * 7;
  e.before = filled(870, 'o');
  e.after = filled(870, 'n');
  return e;
}

TEST(WriteJournal, AnEntryReadsBackAsWritten) {
  JournalEntry append = sample_entry();
  append.before = filled(100, 't');  // a partial record the append covers
  for (const JournalEntry& e : {sample_entry(), append}) {
    const Bytes bytes = encode_journal(e);
    EXPECT_TRUE(looks_like_journal(bytes));
    const auto back = decode_journal(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, e);
    // Bytes after the entry (a longer entry written there before) change nothing.
    Bytes longer = bytes;
    longer.insert(longer.end(), 300, 0x55);
    EXPECT_EQ(decode_journal(longer), e);
  }
  EXPECT_EQ(journal_name_of("PLB31.QST"), "PLB31.QST.JNL");
  EXPECT_EQ(journal_name_of("door/PLB31.USR"), "door/PLB31.USR.JNL");
}

// A journal torn while it was written, emptied after its write, or holding
// anything else gives no entry.
TEST(WriteJournal, OnlyAWholeSoundEntryIsRead) {
  const Bytes good = encode_journal(sample_entry());
  EXPECT_FALSE(decode_journal({}));
  EXPECT_FALSE(decode_journal(Bytes(good.begin(), good.end() - 1)));  // cut short
  for (std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{9}, std::size_t{33},
                         std::size_t{41}, std::size_t{500}, good.size() - 1}) {
    Bytes bad = good;
    bad[at] ^= 0x01;
    EXPECT_FALSE(decode_journal(bad)) << "byte " << at << " changed";
  }
  // A journal torn at a disk block: its second block still the older entry's.
  JournalEntry older = sample_entry();
  older.after = filled(870, 'x');
  const Bytes old_bytes = encode_journal(older);
  Bytes torn = good;
  std::copy(old_bytes.begin() + 512, old_bytes.begin() + 1024, torn.begin() + 512);
  EXPECT_FALSE(decode_journal(torn));
  // Emptied: the magic overwritten with zeros.
  Bytes emptied = good;
  std::fill_n(emptied.begin(), k_journal_magic_size, 0);
  EXPECT_FALSE(looks_like_journal(emptied));
  EXPECT_FALSE(decode_journal(emptied));
  // Lengths no entry has: empty, too long, an image before that is longer.
  JournalEntry odd = sample_entry();
  odd.after.clear();
  odd.before.clear();
  EXPECT_FALSE(decode_journal(encode_journal(odd)));
  odd = sample_entry();
  odd.after = filled(k_journal_max_write + 1, 'n');
  EXPECT_FALSE(decode_journal(encode_journal(odd)));
  odd = sample_entry();
  odd.before = filled(871, 'o');
  EXPECT_FALSE(decode_journal(encode_journal(odd)));
  odd = sample_entry();
  odd.offset = std::uint64_t{1} << 60;
  EXPECT_FALSE(decode_journal(encode_journal(odd)));
}

// Whether a write could be torn: it changes bytes in more than one 512-byte
// block of the file (counting by file offset, not by the record's own start).
TEST(WriteJournal, AWriteNeedsTheJournalWhenItChangesTwoDiskBlocks) {
  struct Case {
    std::uint64_t offset;
    std::vector<std::size_t> changed;  // offsets within the record
    bool spans;
  };
  const Case cases[] = {
      {0, {}, false},                // nothing changes
      {0, {0, 511}, false},          // one block
      {0, {511, 512}, true},         // bytes 511 and 512 of the file
      {100, {411, 412}, true},       // the same bytes, the record starting at 100
      {100, {10, 20, 30}, false},
      {870 * 2, {763, 793}, false},  // record 2's first vote and total: 2503, 2533
      {870 * 5, {763, 793}, true},   // record 5's: 5113 and 5143, blocks 9 and 10
      {870 * 5, {769, 770}, true},   // record 5's fourth counter, both its bytes: 5119, 5120
  };
  for (const Case& c : cases) {
    Bytes before = filled(870, 0);
    Bytes after = before;
    for (const std::size_t i : c.changed) after[i] = 1;
    EXPECT_EQ(write_spans_blocks(c.offset, before, after), c.spans) << c.offset;
  }
  // An append: every byte past the file's old end counts as changed.
  EXPECT_TRUE(write_spans_blocks(870, {}, filled(870, 0)));
  EXPECT_FALSE(write_spans_blocks(0, {}, filled(512, 0)));
  EXPECT_TRUE(write_spans_blocks(0, {}, filled(513, 0)));
  // The old bytes present are compared, the missing ones are new.
  EXPECT_FALSE(write_spans_blocks(0, filled(600, 7), filled(600, 7)));
  EXPECT_TRUE(write_spans_blocks(0, filled(100, 7), filled(600, 7)));
}

// What the file's bytes say about the journal's write, block by block.
TEST(WriteJournal, TheFileTellsWhetherTheWriteIsDoneTornOrWrittenOver) {
  // A rewrite of 870 bytes at 870: blocks [870,1024), [1024,1536), [1536,1740).
  const JournalEntry e = sample_entry();
  auto mix = [&](std::vector<char> blocks) {  // 'n' new, 'o' old, 'x' neither
    const std::size_t bounds[] = {0, 154, 666, 870};
    Bytes out(870);
    for (std::size_t b = 0; b < 3; ++b) {
      for (std::size_t i = bounds[b]; i < bounds[b + 1]; ++i) {
        out[i] = blocks[b] == 'n' ? e.after[i] : blocks[b] == 'o' ? e.before[i] : 'x';
      }
    }
    return out;
  };
  JournalEntry at870 = e;
  at870.offset = 870;
  struct Case {
    std::vector<char> blocks;
    JournalVerdict verdict;
  };
  for (const Case& c : {Case{{'n', 'n', 'n'}, JournalVerdict::Done},
                        Case{{'o', 'o', 'o'}, JournalVerdict::Untouched},
                        Case{{'n', 'o', 'o'}, JournalVerdict::Torn},
                        Case{{'o', 'n', 'n'}, JournalVerdict::Torn},
                        Case{{'n', 'o', 'n'}, JournalVerdict::Torn},
                        Case{{'n', 'x', 'n'}, JournalVerdict::Stale},
                        Case{{'o', 'o', 'x'}, JournalVerdict::Stale}}) {
    const std::string name(c.blocks.begin(), c.blocks.end());
    EXPECT_EQ(judge_journal(at870, mix(c.blocks)), c.verdict) << name;
  }
  // A file that ends inside the record: what is there is new, the rest missing.
  EXPECT_EQ(judge_journal(at870, Bytes(e.after.begin(), e.after.begin() + 154)),
            JournalVerdict::Stale)
      << "the old bytes of a rewrite are gone";
}

// An append's torn states: the file's length may cover blocks never written
// (zeros), or end inside the new record.
TEST(WriteJournal, AnAppendIsTornWhileTheFileHoldsPartOfIt) {
  JournalEntry e;
  e.offset = 870;  // blocks [870,1024), [1024,1536), [1536,1740)
  e.before = filled(50, 't');  // a partial record was there
  e.after = filled(870, 'n');
  Bytes only_old(e.before);
  EXPECT_EQ(judge_journal(e, only_old), JournalVerdict::Untouched);
  EXPECT_EQ(judge_journal(e, e.after), JournalVerdict::Done);
  Bytes first_block = e.after;
  first_block.resize(154);
  EXPECT_EQ(judge_journal(e, first_block), JournalVerdict::Torn);
  Bytes zeros_after = first_block;
  zeros_after.resize(870, 0);  // the length written, two blocks not
  EXPECT_EQ(judge_journal(e, zeros_after), JournalVerdict::Torn);
  Bytes old_then_zeros = only_old;
  old_then_zeros.resize(870, 0);
  EXPECT_EQ(judge_journal(e, old_then_zeros), JournalVerdict::Torn);
  Bytes other = e.after;
  other[700] = 'q';  // written over since
  EXPECT_EQ(judge_journal(e, other), JournalVerdict::Stale);
}

}  // namespace
}  // namespace plebix
