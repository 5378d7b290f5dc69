#include "door/polls/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "door/kit/os/directory_access.h"

namespace plebix {

namespace {

// record_size x index as a file offset; nullopt when it does not fit in off_t.
std::optional<off_t> record_offset(std::size_t index, std::size_t record_size) {
  constexpr auto k_max = static_cast<std::size_t>(std::numeric_limits<off_t>::max());
  if (record_size == 0 || index > (k_max - record_size) / record_size) return std::nullopt;
  return static_cast<off_t>(index * record_size);
}

std::optional<off_t> file_length(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return st.st_size;
}

// pread until the span is full; false on end of file or an error.
bool read_all(int fd, off_t at, std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, off_t at, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

enum class LockResult { Locked, Busy, Failed };

// An open-file-description lock, not a classic POSIX record lock: a POSIX lock
// belongs to the process, so it would never refuse a second open in the same
// process, and closing any descriptor of the file would silently drop it.
//
// A descriptor open for reading only can take the shared form alone, which still
// conflicts with every exclusive lock.
LockResult lock_whole_file(int fd, SharedMode mode) {
  struct flock fl {};
  fl.l_type = mode == SharedMode::ReadOnly ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file, however far it grows
  fl.l_pid = 0;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return LockResult::Locked;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EACCES ? LockResult::Busy : LockResult::Failed;
  }
}

int open_retrying(const char* name, int flags) {
  int fd;
  do {
    fd = ::open(name, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// How an open of a poll file went: the descriptor, or the errno of the failure
// and whether it was a link refused.
struct PollOpen {
  int fd = -1;
  int error = 0;
  bool link = false;
};

PollOpen failed_open(int error, bool link = false) { return {-1, error, link}; }

bool is_symlink(const char* name) {
  struct stat st {};
  return ::lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

// Opens a poll file for reading and writing (reading only for "rb").
//
// A missing file is created (for "a+b") only as a new file of its own name, with
// O_EXCL, which never follows a symbolic link: a link to nowhere would otherwise
// make the door create its file wherever the link points, outside the door's
// directory. A link the sysop made to an existing file opens as that file, unless
// other users may write the directory: there no link is followed (O_NOFOLLOW) and
// a file with more than one name is not used. A dangling link fails with ELOOP,
// and so the operation's "Unable to ..." message. Only a regular file is a poll
// file: a directory of that name fails with EISDIR, a device or a FIFO with
// EINVAL.
PollOpen open_poll_file(const char* name, SharedMode mode) {
  const bool guarded = kit::check_directory_of(name).access != kit::DirectoryAccess::Own;
  // No O_APPEND for "a+b": Linux's pwrite ignores its offset on an O_APPEND
  // descriptor, and appends must land on the last record boundary, not at the
  // raw end of the file. O_NONBLOCK keeps a FIFO of that name from blocking.
  const int flags = (mode == SharedMode::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY |
                    O_NONBLOCK | (guarded ? O_NOFOLLOW : 0);
  int fd = open_retrying(name, flags);
  if (fd < 0 && errno == ENOENT && mode == SharedMode::ReadAppend) {
    fd = open_retrying(name, flags | O_CREAT | O_EXCL);
    if (fd < 0 && errno == EEXIST) {
      // Another node created it meanwhile, or the name is a link to nowhere.
      fd = open_retrying(name, flags);
      if (fd < 0 && errno == ENOENT) errno = ELOOP;
    }
  }
  if (fd < 0) {
    const int error = errno;
    return failed_open(error, guarded && error == ELOOP && is_symlink(name));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool directory = S_ISDIR(st.st_mode);
    ::close(fd);
    return failed_open(directory ? EISDIR : EINVAL);
  }
  if (guarded && st.st_nlink > 1) {
    ::close(fd);
    return failed_open(EMLINK, true);
  }
  return {fd, 0, false};
}

}  // namespace

// Builds handles; the only code that may call SharedFile's private constructor.
struct SharedFileOpener {
  struct Attempt {
    std::optional<SharedFile> file;
    SharedOpenError error = SharedOpenError::None;
    int sys_errno = 0;
  };

  static Attempt attempt(const char* name, SharedMode mode) {
    const PollOpen opened = open_poll_file(name, mode);
    const int fd = opened.fd;
    if (fd < 0) {
      const int e = opened.error;
      if (opened.link) return {std::nullopt, SharedOpenError::Link, e};
      return {std::nullopt, e == ENOENT ? SharedOpenError::NotFound : SharedOpenError::OtherFailure,
              e};
    }
    SharedFile file(fd, mode);  // closes fd on every path from here
    const LockResult locked = lock_whole_file(fd, mode);
    const int e = errno;
    switch (locked) {
      case LockResult::Locked:
        return {std::move(file), SharedOpenError::None, 0};
      case LockResult::Busy:
        return {std::nullopt, SharedOpenError::Busy, e};
      case LockResult::Failed:
        break;
    }
    return {std::nullopt, SharedOpenError::OtherFailure, e};
  }
};

std::optional<SharedMode> parse_shared_mode(const char* mode) {
  if (mode == nullptr) return std::nullopt;
  if (std::strcmp(mode, "r+b") == 0) return SharedMode::ReadWrite;
  if (std::strcmp(mode, "a+b") == 0) return SharedMode::ReadAppend;
  if (std::strcmp(mode, "rb") == 0) return SharedMode::ReadOnly;
  return std::nullopt;
}

SharedFile::SharedFile(SharedFile&& other) noexcept : m_fd(other.m_fd), m_mode(other.m_mode) {
  other.m_fd = -1;
}

SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
  if (this != &other) {
    close();
    m_fd = other.m_fd;
    m_mode = other.m_mode;
    other.m_fd = -1;
  }
  return *this;
}

SharedFile::~SharedFile() { close(); }

void SharedFile::close() {
  if (m_fd >= 0) {
    // Not retried on EINTR: on Linux the descriptor is gone either way. Closing the
    // last descriptor of the open file releases its lock.
    ::close(m_fd);
    m_fd = -1;
  }
}

std::size_t SharedFile::record_count(std::size_t record_size) const {
  if (record_size == 0 || m_fd < 0) return 0;
  const auto length = file_length(m_fd);
  if (!length || *length < 0) return 0;
  return static_cast<std::size_t>(*length) / record_size;
}

bool SharedFile::read_record(std::size_t index, std::span<std::uint8_t> bytes) const {
  const auto at = record_offset(index, bytes.size());
  return m_fd >= 0 && at && read_all(m_fd, *at, bytes);
}

bool SharedFile::write_record(std::size_t index, std::span<const std::uint8_t> bytes) {
  if (m_fd < 0 || m_mode != SharedMode::ReadWrite) return false;
  const auto at = record_offset(index, bytes.size());
  return at && write_all(m_fd, *at, bytes);
}

std::optional<std::size_t> SharedFile::append_record(std::span<const std::uint8_t> bytes) {
  if (m_fd < 0 || bytes.empty() || m_mode == SharedMode::ReadOnly) return std::nullopt;
  const auto length = file_length(m_fd);
  if (!length || *length < 0) return std::nullopt;
  // The new record goes right after the last whole record. A partial record left
  // there by a crash is shorter than a record, so writing a whole one covers it
  // completely and no truncation is needed; cutting it off first would only add a
  // second step that a crash could interrupt. A short write here leaves a partial
  // record in turn, which the next append covers the same way.
  const std::size_t index = static_cast<std::size_t>(*length) / bytes.size();
  const auto at = record_offset(index, bytes.size());
  if (!at || !write_all(m_fd, *at, bytes)) return std::nullopt;
  return index;
}

SharedOpen open_shared_file_with(const char* name, const char* mode,
                                 const std::function<void()>& between_attempts, kit::Clock& clock,
                                 kit::Ms timeout, kit::Ms pause) {
  const auto parsed = parse_shared_mode(mode);
  if (!parsed) return {SharedOpenError::BadMode, EINVAL};
  if (name == nullptr) return {SharedOpenError::OtherFailure, EINVAL};
  const kit::TimePoint start = clock.now();
  for (;;) {
    auto attempt = SharedFileOpener::attempt(name, *parsed);
    if (attempt.file) return {std::move(*attempt.file)};
    // Only a lock held by another open is worth waiting for; a missing file or a
    // permission error will not go away by itself.
    if (attempt.error != SharedOpenError::Busy) return {attempt.error, attempt.sys_errno};
    if (clock.now() - start >= timeout) return {attempt.error, attempt.sys_errno};
    if (between_attempts) between_attempts();
    clock.sleep_for(pause);
  }
}

SharedPair open_shared_pair_with(const char* first_name, const char* first_mode,
                                 const char* second_name, const char* second_mode,
                                 const std::function<void()>& between_attempts, kit::Clock& clock,
                                 kit::Ms timeout, kit::Ms pause) {
  const kit::TimePoint start = clock.now();
  for (;;) {
    const auto elapsed = std::chrono::duration_cast<kit::Ms>(clock.now() - start);
    const kit::Ms left = elapsed >= timeout ? kit::Ms(0) : timeout - elapsed;
    SharedOpen first =
        open_shared_file_with(first_name, first_mode, between_attempts, clock, left, pause);
    if (!first) return {std::move(first), SharedOpen(SharedOpenError::None, 0)};
    // One attempt only while `first` is held: nobody waits holding a file.
    SharedOpen second = open_shared_file_with(second_name, second_mode, {}, clock, kit::Ms(0), pause);
    if (second || second.error() != SharedOpenError::Busy || clock.now() - start >= timeout) {
      return {std::move(first), std::move(second)};
    }
    first.reset();
    if (between_attempts) between_attempts();
    clock.sleep_for(pause);
  }
}

}  // namespace plebix
