// Files of fixed-size records shared by every node, opened for one step at a time.
//
// An open takes an exclusive lock over the whole file and keeps it until the handle
// is closed (destroyed or reset), as DOS's deny-all sharing did: while one node
// holds the file, every other node's open is refused and retried. The lock belongs
// to the open file itself, not to the process, so even a second open of the same
// file in the same process is refused; and a process that dies releases it.
//
// A read-only open ("rb", for programs that only read the polls, such as the
// results export) needs no write permission and takes the same lock in its shared
// form: it waits while a node holds the file and keeps every node out while it
// reads, as an exclusive open does; only two read-only opens may hold the file
// at once.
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

#include "door/kit/clock.h"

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

  // Whole records in the file: its length divided by record_size. A partial record
  // at the end (left by a crash during an append) is not counted. 0 when the length
  // cannot be read.
  [[nodiscard]] std::size_t record_count(std::size_t record_size) const;

  // Reads record `index` (bytes.size() bytes at index x bytes.size()). True only
  // when the whole record was read.
  [[nodiscard]] bool read_record(std::size_t index, std::span<std::uint8_t> bytes) const;

  // Rewrites record `index` in place. True only when the whole record was written.
  // Always false in ReadAppend mode, which only appends, and in ReadOnly mode.
  [[nodiscard]] bool write_record(std::size_t index, std::span<const std::uint8_t> bytes);

  // Writes the record after the last whole record of the file and returns its
  // record number; nullopt when it was not written whole. A partial record at the
  // end is overwritten, so record numbers never shift. Always nullopt in ReadOnly
  // mode.
  [[nodiscard]] std::optional<std::size_t> append_record(std::span<const std::uint8_t> bytes);

 private:
  friend struct SharedFileOpener;
  SharedFile(int fd, SharedMode mode) : m_fd(fd), m_mode(mode) {}
  void close();

  int m_fd = -1;
  SharedMode m_mode = SharedMode::ReadWrite;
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

// How long an open keeps retrying while another node holds the file.
inline constexpr kit::Ms k_shared_open_timeout{20'000};
// The pause between two attempts, so that a waiting node does not spin.
inline constexpr kit::Ms k_shared_open_pause{5};

// Opens `name` with `mode` ("r+b", "a+b" or "rb") and locks it. While another open holds
// the lock, retries until `timeout` has passed on `clock` since the first attempt,
// calling `between_attempts` and then pausing `pause` on `clock` before each retry.
// `between_attempts` may end the session; no file is held while it runs. Any
// other failure (a missing file with "r+b") returns at once without retrying.
[[nodiscard]] SharedOpen open_shared_file_with(const char* name, const char* mode,
                                               const std::function<void()>& between_attempts,
                                               kit::Clock& clock,
                                               kit::Ms timeout = k_shared_open_timeout,
                                               kit::Ms pause = k_shared_open_pause);

// Two files held at once, for a step that changes both. They are always taken in
// the same order, `first` then `second`, and `second` is only tried while `first`
// is held: when another node holds `second`, `first` is let go before the wait, so
// that no node ever waits while it holds a file and two nodes never wait on each
// other. The limit counts from the first attempt, as for one file.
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
                                               kit::Ms pause = k_shared_open_pause);

// The door's open of a poll file: open_shared_file_with running door_kernel between
// attempts on the kit's clock, with the 20-second limit. Shows no message; each
// caller reports a failure in its own words.
[[nodiscard]] SharedOpen open_shared_file(const char* name, const char* mode);

// The door's open of two poll files at once, as open_shared_pair_with, running
// door_kernel between attempts while it holds neither.
[[nodiscard]] SharedPair open_shared_pair(const char* first_name, const char* first_mode,
                                          const char* second_name, const char* second_mode);

}  // namespace plebix
