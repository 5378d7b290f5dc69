// Files of fixed-size records shared by every node, opened for one step at a time.
//
// An open takes an exclusive lock over the whole file and keeps it until the handle
// is closed (destroyed or reset), as DOS's deny-all sharing did: while one node
// holds the file, every other node's open waits. The lock belongs to the open file
// itself, not to the process, so even a second open of the same file in the same
// process is refused; and a process that dies releases it. A waiting open waits on
// the lock itself, so it gets the file the moment the holder lets go.
//
// A read-only open ("rb", for programs that only read the polls, such as the
// results export) needs no write permission and takes the same lock in its shared
// form: it waits while a node holds the file and keeps every node out while it
// reads, as an exclusive open does; only two read-only opens may hold the file
// at once.
//
// Every write is on the disk when it returns (fdatasync), so the order in which
// a step writes is the order a power cut can undo it in. A write that changes
// more than one disk block goes through the file's journal first
// (door/polls/write_journal.h), so that a power cut inside it leaves nothing torn
// once the journal is applied (repair_torn_write).
//
// In a directory that other users may write (door/kit/os/directory_access.h) a
// poll file is opened only as a file of its own: a symbolic link there is not
// followed and a file with a second name (a hard link) is not used, since either
// may have been planted by another user to make the program write, or read out,
// a file of its owner's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "door/kit/clock.h"
#include "door/polls/write_journal.h"

namespace plebix {

enum class SharedMode {
  ReadWrite,   // "r+b": the file must exist; records are read and rewritten in place
  ReadAppend,  // "a+b": created when missing; records are read and appended only
  ReadOnly,    // "rb": the file must exist; records are only read, never written
};

// "r+b", "a+b" and "rb"; anything else gives nullopt.
[[nodiscard]] std::optional<SharedMode> parse_shared_mode(const char* mode);

class SharedFile {
 public:
  SharedFile(SharedFile&& other) noexcept;
  SharedFile& operator=(SharedFile&& other) noexcept;
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;
  // Closes the file, which releases the lock.
  ~SharedFile();

  [[nodiscard]] SharedMode mode() const { return m_mode; }

  // The file's length: as the open found it once the lock was granted, with this
  // open's own writes. No other node changes the file while the lock is held.
  [[nodiscard]] std::size_t length() const { return m_length; }

  // Whole records in the file: its length divided by record_size. A partial record
  // at the end (left by a crash during an append) is not counted.
  [[nodiscard]] std::size_t record_count(std::size_t record_size) const;

  // Reads record `index` (bytes.size() bytes at index x bytes.size()). True only
  // when the whole record was read.
  [[nodiscard]] bool read_record(std::size_t index, std::span<std::uint8_t> bytes) const;

  // Reads whole records of `record_size` from record `first` on into `bytes`, as
  // many as it holds (bytes.size() / record_size) and the file has, in as few
  // reads as the system allows: a chunk of a scan. The number of whole records
  // read; a partial record at the end of the file is not counted.
  [[nodiscard]] std::size_t read_records(std::size_t first, std::size_t record_size,
                                         std::span<std::uint8_t> bytes) const;

  // Rewrites record `index` in place and waits until it is on the disk. True only
  // when the whole record was written and synced. Always false in ReadAppend
  // mode, which only appends, and in ReadOnly mode.
  [[nodiscard]] bool write_record(std::size_t index, std::span<const std::uint8_t> bytes);

  // Writes the record after the last whole record of the file, waits until it is
  // on the disk and returns its record number; nullopt when it was not written
  // whole and synced. A partial record at the end is overwritten, so record
  // numbers never shift. Always nullopt in ReadOnly mode.
  [[nodiscard]] std::optional<std::size_t> append_record(std::span<const std::uint8_t> bytes);

 private:
  friend struct SharedFileOpener;
  friend struct JournalAccess;
  SharedFile(int fd, SharedMode mode, std::string name, std::uint64_t device, std::uint64_t inode,
             std::size_t length);
  void close();
  // Writes `bytes` at `at` (through the journal when they change more than one
  // disk block) and syncs; `before` is what the file holds there.
  bool write_durably(off_t at, std::span<const std::uint8_t> before,
                     std::span<const std::uint8_t> bytes);
  // What the file holds at [at, at + size): the bytes this open last read or
  // wrote there when they are that range, else read afresh into `scratch`.
  std::span<const std::uint8_t> current_bytes(off_t at, std::size_t size,
                                              std::vector<std::uint8_t>& scratch) const;
  void remember(off_t at, std::span<const std::uint8_t> bytes) const;

  int m_fd = -1;
  SharedMode m_mode = SharedMode::ReadWrite;
  std::string m_name;  // as opened: the journal lies beside it
  std::uint64_t m_device = 0;
  std::uint64_t m_inode = 0;
  std::size_t m_length = 0;
  // The last single record read or written, so that a rewrite can tell which
  // disk blocks it changes without reading the record again.
  mutable std::vector<std::uint8_t> m_last;
  mutable off_t m_last_at = -1;
};

enum class SharedOpenError {
  None,
  BadMode,       // the mode is not one of the two in use
  NotFound,      // "r+b" or "rb" on a missing file
  Busy,          // still held by another open when the time ran out
  Link,          // a link in a directory that other users may write: refused
  OtherFailure,  // any other refusal by the system (permissions, a directory, ...)
};

// The result of an open: the handle, or why there is none.
class SharedOpen {
 public:
  SharedOpen(SharedFile file) : m_file(std::move(file)) {}
  SharedOpen(SharedOpenError error, int sys_errno) : m_error(error), m_errno(sys_errno) {}

  explicit operator bool() const { return m_file.has_value(); }
  SharedFile& operator*() { return *m_file; }
  const SharedFile& operator*() const { return *m_file; }
  SharedFile* operator->() { return &*m_file; }
  const SharedFile* operator->() const { return &*m_file; }
  [[nodiscard]] SharedOpenError error() const { return m_error; }
  // The system's error number of the last attempt (0 when none).
  [[nodiscard]] int sys_errno() const { return m_errno; }
  // Closes the file now, releasing the lock.
  void reset() { m_file.reset(); }

 private:
  std::optional<SharedFile> m_file;
  SharedOpenError m_error = SharedOpenError::None;
  int m_errno = 0;
};

// How long an open keeps waiting while another node holds the file.
inline constexpr kit::Ms k_shared_open_timeout{20'000};
// How long one wait on the lock lasts at most before `between_attempts` runs
// again: the housekeeping of a waiting door (its caller's line, the sysop's keys,
// the time limit) stays this close.
inline constexpr kit::Ms k_shared_open_step{100};
// Its name from when an open paused between attempts, for callers that still
// pass it.
inline constexpr kit::Ms k_shared_open_pause = k_shared_open_step;

// Opens `name` with `mode` ("r+b", "a+b" or "rb") and locks it. While another open
// holds the lock, waits on the lock itself until `timeout` has passed on `clock`
// since the first attempt, calling `between_attempts` before each wait of at most
// `step`; without `between_attempts` one wait lasts to the limit. The wait ends the
// moment the holder lets go (a blocking lock, ended by a timer; a signal such as
// the host's SIGTERM or SIGHUP ends it at once, so that `between_attempts` sees
// it). On a clock that is not the real one (a test's) a wait is one more attempt
// after `clock.sleep_for`. `between_attempts` may end the session; the file is not
// locked while it runs. Any other failure (a missing file with "r+b") returns at
// once without waiting.
[[nodiscard]] SharedOpen open_shared_file_with(const char* name, const char* mode,
                                               const std::function<void()>& between_attempts,
                                               kit::Clock& clock,
                                               kit::Ms timeout = k_shared_open_timeout,
                                               kit::Ms step = k_shared_open_step);

// Two files held at once, for a step that changes both. No node ever waits while
// it holds a file, so two nodes never wait on each other: `first` is taken
// (waiting for it as one open does), then `second` is tried once; when another
// node holds `second`, `first` is let go and the wait is on `second`, which is
// then held while `first` is tried once; and so on in turn. The limit counts from
// the first attempt, as for one file.
struct SharedPair {
  SharedOpen first;
  SharedOpen second;
  // Both are open and locked.
  explicit operator bool() const { return static_cast<bool>(first) && static_cast<bool>(second); }
};

// With `first` open and `second` not, `second` is the one that failed; with
// neither open, `first` failed and `second` holds SharedOpenError::None.
[[nodiscard]] SharedPair open_shared_pair_with(const char* first_name, const char* first_mode,
                                               const char* second_name, const char* second_mode,
                                               const std::function<void()>& between_attempts,
                                               kit::Clock& clock,
                                               kit::Ms timeout = k_shared_open_timeout,
                                               kit::Ms step = k_shared_open_step);

// The door's open of a poll file: open_shared_file_with running door_kernel between
// waits on the kit's clock, with the 20-second limit. Shows no message; each
// caller reports a failure in its own words.
[[nodiscard]] SharedOpen open_shared_file(const char* name, const char* mode);

// The door's open of two poll files at once, as open_shared_pair_with, running
// door_kernel between waits while it holds neither.
[[nodiscard]] SharedPair open_shared_pair(const char* first_name, const char* first_mode,
                                          const char* second_name, const char* second_mode);

enum class RepairResult {
  Nothing,    // no write of the journal was left torn
  Completed,  // a torn write was completed from the journal and is on the disk
  Failed,     // a torn write could not be completed (the file cannot be written)
};

// Completes the write that the journal beside `file` holds when a crash tore it
// (some of its disk blocks new, the others old), so that every record reads as
// one the program wrote. `file` must be open for writing ("r+b" or "a+b"), which
// holds the lock that every journaled write holds. A journal of another file
// (the files were reset), a torn or emptied one, and a write that is whole,
// never began or was written over since are left alone. A journal that another
// user made, or that is no plain file of its own, is never read.
[[nodiscard]] RepairResult repair_torn_write(SharedFile& file);

// The same for a reader that may not write ("rb"): the entry whose write is torn
// in the file, for the reader to lay over the bytes it read; nullopt when there
// is none.
[[nodiscard]] std::optional<JournalEntry> torn_write_in(const SharedFile& file);

// What a program that writes the poll files runs before it first uses `name`:
// when the journal beside it holds a write, the file is opened "r+b" (waiting as
// open_shared_file_with does) and repair_torn_write runs; a missing file or
// journal costs one look. After a power cut every node starts afresh, so this at
// the start of each session comes before anything reads a torn record.
RepairResult repair_torn_write_of(const char* name, const std::function<void()>& between_attempts,
                                  kit::Clock& clock);

// The door's form, at the start of a session: running door_kernel while it waits.
RepairResult repair_torn_poll_file(const char* name);

}  // namespace plebix
