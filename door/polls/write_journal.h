// The journal of a poll file: a write that changes more than one disk block of
// the file is first copied into a journal beside it and made durable there.
//
// A disk writes a file in blocks of 512 bytes; a power cut inside a write that
// spans several of them can leave some blocks new and the others old: a torn
// record (a vote counter whose two bytes lie in two blocks, an own answer whose
// text is there without its count, half a new question). A write that changes
// bytes in one block only is whole or absent after a crash and needs no journal.
// From the journal a torn write is completed later, before the file is used.
//
// Pure: the entry's bytes and what the file's bytes say about the write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plebix {

// The unit a disk writes whole.
inline constexpr std::size_t k_disk_block = 512;
// The longest write a journal entry holds (a record of either file fits).
inline constexpr std::size_t k_journal_max_write = 1024;

struct JournalEntry {
  // The file the write was for, as the system names it (st_dev, st_ino): an
  // entry for another file at the same name (after a reset) is never applied.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t offset = 0;
  // What the file held at `offset` before the write: as many bytes as it had
  // there, fewer than `after` when the write made the file longer.
  std::vector<std::uint8_t> before;
  // The bytes written.
  std::vector<std::uint8_t> after;

  bool operator==(const JournalEntry&) const = default;
};

// The journal's name for the file `name`: the name with ".JNL" after it.
[[nodiscard]] std::string journal_name_of(const std::string& name);

// The entry's bytes: a magic, the fields, both images and a checksum over them.
[[nodiscard]] std::vector<std::uint8_t> encode_journal(const JournalEntry& entry);

// The entry in a journal's bytes; nullopt unless they hold a whole entry of this
// format whose checksum holds (a journal torn while it was written, an emptied
// one, or bytes of anything else).
[[nodiscard]] std::optional<JournalEntry> decode_journal(std::span<const std::uint8_t> bytes);

// Bytes of a journal that begin an entry (the magic): a cheap first look.
[[nodiscard]] bool looks_like_journal(std::span<const std::uint8_t> bytes);
inline constexpr std::size_t k_journal_magic_size = 4;

// True when writing `after` at `offset` over `before` (what the file holds
// there, shorter when the write makes the file longer) changes bytes in more
// than one disk block, so that a crash could tear it.
[[nodiscard]] bool write_spans_blocks(std::uint64_t offset, std::span<const std::uint8_t> before,
                                      std::span<const std::uint8_t> after);

enum class JournalVerdict {
  Done,       // every block holds the new bytes
  Untouched,  // every block holds what it held before: the write never reached the disk
  Torn,       // some blocks new, the others as before (or never written): complete it
  Stale,      // a block holds neither: the file was written since; leave it alone
};

// What the file's bytes `present` (from the entry's offset, as far as the file
// reaches, at most the write's length) say about the entry's write, block by
// block. A block the write added to the file that reads as zeros was never
// written, though the file's length already covers it: torn.
[[nodiscard]] JournalVerdict judge_journal(const JournalEntry& entry,
                                           std::span<const std::uint8_t> present);

}  // namespace plebix
