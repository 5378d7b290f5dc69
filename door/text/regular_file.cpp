/*
 * Opens a path, checks the open descriptor and reads it whole into memory, reporting a failure as
 * a status with an errno value. A small owner class holds the descriptor, so the early returns
 * need no close of their own.
 */
#include "door/text/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace plebix::text {

namespace {

// Owns one descriptor. Copying is deleted because two owners would close the same number twice,
// the second time perhaps hitting a file opened since.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const { return m_fd; }

 private:
  int m_fd;
};

RegularFile failed(RegularFileStatus status, int sys_errno) {
  RegularFile out;
  out.status = status;
  out.sys_errno = sys_errno;
  return out;
}

}  // namespace

const char* file_type_name(unsigned file_type) {
  // The mask drops the permission bits, so a full st_mode works as well as the bare type.
  switch (file_type & S_IFMT) {
    case S_IFDIR:
      return "a directory";
    case S_IFIFO:
      return "a FIFO";
    case S_IFSOCK:
      return "a socket";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFLNK:
      return "a symbolic link";
    case S_IFREG:
      return "a regular file";
    default:
      return "a file of an unknown kind";
  }
}

RegularFile read_regular_file(const std::string& path, std::size_t limit) {
  if (path.empty()) return failed(RegularFileStatus::CannotOpen, ENOENT);
  int raw;
  do {
    // O_NONBLOCK: a FIFO's open returns at once instead of waiting for a writer.
    // O_NOCTTY: a terminal named here never becomes the door's controlling one.
    raw = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return failed(RegularFileStatus::CannotOpen, errno);
  const Descriptor fd(raw);
  struct stat info {};
  // Asks the descriptor, not the path: the name could come to mean another file between the check
  // and the read.
  if (::fstat(fd.get(), &info) != 0) return failed(RegularFileStatus::CannotOpen, errno);
  if (!S_ISREG(info.st_mode)) {
    RegularFile out = failed(RegularFileStatus::NotRegular, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    out.file_type = info.st_mode & S_IFMT;
    return out;
  }
  // The sign is tested before the cast, which would turn a negative size into a huge number. A
  // file of exactly `limit` bytes passes.
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > limit) {
    return failed(RegularFileStatus::TooLarge, EFBIG);
  }
  RegularFile out;
  out.bytes.reserve(static_cast<std::size_t>(info.st_size));
  std::array<char, 8192> buffer;
  // st_size only sized the reserve; the end is where read() returns 0. The limit is tested after
  // each append, so at most one buffer goes beyond it: 1048576 + 8192 bytes with the default.
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(RegularFileStatus::ReadError, errno);
    if (n == 0) break;
    out.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    // The size checked above may have grown since.
    if (out.bytes.size() > limit) return failed(RegularFileStatus::TooLarge, EFBIG);
  }
  out.status = RegularFileStatus::Ok;
  return out;
}

}  // namespace plebix::text
