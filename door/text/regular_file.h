// Reading a whole file that the door is given from outside (its configuration
// file, a drop file), but only when it is a regular file of a sane size.
//
// A name may point at anything: /dev/zero never ends, a FIFO blocks its open
// until somebody writes, a directory or a terminal is no text at all. The open
// never blocks (O_NONBLOCK), the kind and size are checked on the open file
// itself, and the read stops at the limit even if the file grows meanwhile.
#pragma once

#include <cstddef>
#include <string>

namespace plebix::text {

// Larger than any configuration or drop file a host writes, small enough to hold.
inline constexpr std::size_t k_regular_file_limit = 1 << 20;

enum class RegularFileStatus {
  Ok,
  CannotOpen,  // missing, not permitted, a dangling link, ...
  NotRegular,  // a directory, device, FIFO, socket
  TooLarge,    // more than the limit
  ReadError,   // the read failed before the end
};

struct RegularFile {
  RegularFileStatus status = RegularFileStatus::CannotOpen;
  std::string bytes;  // the whole file when ok()
  int sys_errno = 0;  // why it failed: the open's or read's errno; EISDIR or EINVAL for
                      // no regular file, EFBIG for one too large
  unsigned file_type = 0;  // for NotRegular: the kind found (S_IFDIR, S_IFIFO, ...)
  [[nodiscard]] bool ok() const { return status == RegularFileStatus::Ok; }
};

// "a directory", "a FIFO", "a socket", "a character device", "a block device",
// "a symbolic link", "a regular file", or "a file of an unknown kind", for a
// file type (the S_IFMT bits of a mode).
[[nodiscard]] const char* file_type_name(unsigned file_type);

// Reads the whole file at `path` when it is a regular file of at most `limit`
// bytes. A read interrupted by a signal is taken up again; the file is closed on
// every path.
[[nodiscard]] RegularFile read_regular_file(const std::string& path,
                                            std::size_t limit = k_regular_file_limit);

}  // namespace plebix::text
