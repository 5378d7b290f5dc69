/*
 * Turns a multi-block write into journal bytes and back, and works out from the file's present
 * bytes how far that write got. Nothing here opens or writes a file; every function works on the
 * bytes it is given. write_spans_blocks tells whether a write changes more than one disk block,
 * and encode_journal packs its place with the old and new images. Afterwards decode_journal
 * accepts only an entry that is whole, and judge_journal compares its images with the file block
 * by block.
 */
#include "door/polls/write_journal.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace plebix {

namespace {

constexpr std::array<std::uint8_t, k_journal_magic_size> k_magic{'P', 'L', 'B', 'J'};
constexpr std::uint8_t k_version = 1;
// magic, version and three zero bytes, device, inode, offset, the two lengths.
constexpr std::size_t k_header = 40;
constexpr std::size_t k_checksum = 8;
// Offsets far beyond any poll file; keeps offset + length from overflowing.
constexpr std::uint64_t k_max_offset = std::uint64_t{1} << 48;

// Lowest byte first whatever the machine's own order: 0x0102 is stored as 02 01 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Does not check the range: the caller makes sure that at + 8 bytes exist.
std::uint64_t get_u64(std::span<const std::uint8_t> in, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | in[at + static_cast<std::size_t>(i)];
  return v;
}
std::uint32_t get_u32(std::span<const std::uint8_t> in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[at + static_cast<std::size_t>(i)];
  return v;
}

// FNV-1a, 64 bits: catches an entry torn by a crash while it was written.
std::uint64_t checksum(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const std::uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Calls `block(begin, end)` for each piece of [0, length) that lies in one disk
// block of the file, the write starting at file offset `offset`.
template <typename F>
void for_each_block(std::uint64_t offset, std::size_t length, F&& block) {
  std::size_t begin = 0;
  while (begin < length) {
    // Cuts at block boundaries of the file, not of the buffer. With blocks of 512, offset 500 and
    // length 600 would give [0,12), [12,524) and [524,600).
    const std::size_t into = static_cast<std::size_t>((offset + begin) % k_disk_block);
    const std::size_t end = std::min(length, begin + (k_disk_block - into));
    block(begin, end);
    begin = end;
  }
}

}  // namespace

std::string journal_name_of(const std::string& name) { return name + ".JNL"; }

std::vector<std::uint8_t> encode_journal(const JournalEntry& entry) {
  std::vector<std::uint8_t> out(k_magic.begin(), k_magic.end());
  out.push_back(k_version);
  out.insert(out.end(), 3, 0);
  put_u64(out, entry.device);
  put_u64(out, entry.inode);
  put_u64(out, entry.offset);
  put_u32(out, static_cast<std::uint32_t>(entry.before.size()));
  put_u32(out, static_cast<std::uint32_t>(entry.after.size()));
  out.insert(out.end(), entry.before.begin(), entry.before.end());
  out.insert(out.end(), entry.after.begin(), entry.after.end());
  // The sum is taken before its own bytes are appended, so it covers the header and both images.
  put_u64(out, checksum(out));
  return out;
}

// Tests the magic alone, so an entry torn further on still passes; decode_journal does the full
// check.
bool looks_like_journal(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= k_magic.size() &&
         std::equal(k_magic.begin(), k_magic.end(), bytes.begin());
}

std::optional<JournalEntry> decode_journal(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < k_header + k_checksum || !looks_like_journal(bytes)) return std::nullopt;
  if (bytes[4] != k_version || bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0) return std::nullopt;
  const std::size_t before = get_u32(bytes, 32);
  const std::size_t after = get_u32(bytes, 36);
  // `before` is shorter than `after` when the write made the file longer. Checking both lengths
  // here bounds the size computed next.
  if (after == 0 || after > k_journal_max_write || before > after) return std::nullopt;
  const std::size_t body = k_header + before + after;
  // Extra bytes after the checksum are allowed and ignored.
  if (bytes.size() < body + k_checksum) return std::nullopt;
  if (get_u64(bytes, body) != checksum(bytes.first(body))) return std::nullopt;
  JournalEntry entry;
  entry.device = get_u64(bytes, 8);
  entry.inode = get_u64(bytes, 16);
  entry.offset = get_u64(bytes, 24);
  if (entry.offset > k_max_offset) return std::nullopt;
  const auto images = bytes.subspan(k_header);
  entry.before.assign(images.begin(), images.begin() + static_cast<std::ptrdiff_t>(before));
  entry.after.assign(images.begin() + static_cast<std::ptrdiff_t>(before),
                     images.begin() + static_cast<std::ptrdiff_t>(before + after));
  return entry;
}

bool write_spans_blocks(std::uint64_t offset, std::span<const std::uint8_t> before,
                        std::span<const std::uint8_t> after) {
  int changed = 0;
  for_each_block(offset, after.size(), [&](std::size_t begin, std::size_t end) {
    // Bytes past what the file held are new; the others are compared.
    if (end > before.size() ||
        std::memcmp(before.data() + begin, after.data() + begin, end - begin) != 0) {
      // A block reaching past `before` counts even if its old part is unchanged; testing that
      // first also keeps memcmp inside `before`.
      ++changed;
    }
  });
  return changed > 1;
}

JournalVerdict judge_journal(const JournalEntry& entry, std::span<const std::uint8_t> present) {
  const auto& before = entry.before;
  const auto& after = entry.after;
  bool all_new = true;
  bool all_old = true;
  bool stale = false;
  for_each_block(entry.offset, after.size(), [&](std::size_t begin, std::size_t end) {
    bool is_new = end <= present.size();
    // As before the write, where the file reaches past what it held the bytes
    // may be zeros: blocks the file's length covers that were never written.
    bool is_old_or_blank = true;
    // Stricter than is_old_or_blank: zeros past the old end mean the file has already grown, so
    // the write is not untouched.
    bool is_old = true;
    for (std::size_t i = begin; i < end; ++i) {
      const bool here = i < present.size();
      if (!here || present[i] != after[i]) is_new = false;
      if (i < before.size()) {
        if (!here || present[i] != before[i]) is_old_or_blank = is_old = false;
      } else if (here) {
        is_old = false;
        if (present[i] != 0) is_old_or_blank = false;
      }
    }
    // The block matches neither image, so something else was written there since; one such block
    // outweighs all the others.
    if (!is_new && !is_old_or_blank) stale = true;
    all_new = all_new && is_new;
    all_old = all_old && is_old;
  });
  if (stale) return JournalVerdict::Stale;
  if (all_new) return JournalVerdict::Done;
  if (all_old) return JournalVerdict::Untouched;
  // Some blocks are new and others old or blank. An append over two blocks with the first written
  // and the second still zeros ends here, if the second's new bytes are not all zero.
  return JournalVerdict::Torn;
}

}  // namespace plebix
