#include "door/kit/os/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace plebix::kit {

namespace {

// The path of the temporary file in progress, kept in plain storage so that a
// signal handler can remove it without touching the heap.
char g_pending_path[4096];
volatile sig_atomic_t g_pending = 0;

// Links followed before a chain counts as a loop, as the kernel counts them.
constexpr int k_max_links = 40;
// Between two attempts at a FIFO that nobody reads yet.
constexpr std::chrono::milliseconds k_reader_poll{10};

void set_pending(const std::string& path) {
  g_pending = 0;
  if (path.size() >= sizeof g_pending_path) return;
  std::memcpy(g_pending_path, path.c_str(), path.size() + 1);
  g_pending = 1;
}

void clear_pending() { g_pending = 0; }

OutputStatus failure(int error, OutputKind kind, std::string reason = {}) {
  if (reason.empty()) reason = std::strerror(error);
  return {error, std::move(reason), kind};
}

mode_t mode_for(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

int write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// "dir/" of "dir/name", "" of "name".
std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Makes the rename itself durable; a directory that cannot be synced is no failure.
void sync_directory_of(const std::string& path) {
  const std::string dir = directory_of(path);
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// The name at the end of `path`'s chain of links (the directories on the way
// are the system's to follow), or the errno that stopped the walk with the name
// it stopped at: ENOENT for a link to nowhere.
struct LinkEnd {
  std::string path;
  int error = 0;
};

LinkEnd end_of_links(std::string path) {
  for (int hops = 0; hops <= k_max_links; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {path, errno};
    if (!S_ISLNK(st.st_mode)) return {path, 0};
    std::string text(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return {path, errno};
    if (static_cast<std::size_t>(n) == text.size()) return {path, ENAMETOOLONG};
    if (n == 0) return {path, ENOENT};
    text.resize(static_cast<std::size_t>(n));
    path = text.front() == '/' ? text : directory_of(path) + text;
  }
  return {path, ELOOP};
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_temp.empty()) {
    clear_pending();
    ::unlink(m_temp.c_str());
    m_temp.clear();
  }
}

OutputStatus OutputFile::create(const std::string& target, OutputOptions options) {
  discard();
  m_options = std::move(options);
  m_kind = OutputKind::None;
  m_fifo = false;
  m_target.clear();
  if (target.empty()) return failure(ENOENT, OutputKind::None);

  struct stat st {};
  if (m_options.own_file) {
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno != ENOENT) return failure(errno, OutputKind::Replace);
    } else if (S_ISLNK(st.st_mode)) {
      return failure(ELOOP, OutputKind::None, "it is a link, and this file is never written through one");
    } else if (!S_ISREG(st.st_mode)) {
      return failure(ENOTSUP, OutputKind::None, "it is not a regular file");
    }
    // Replaced by rename(), which takes the name itself, never what it leads to.
    m_target = target;
  } else if (::stat(target.c_str(), &st) != 0) {
    // What the name leads to, the links followed by the system as any open would.
    const int error = errno;
    struct stat link {};
    if (error == ENOENT && ::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return failure(ENOENT, OutputKind::None,
                     "it is a link to " + end_of_links(target).path + ", which does not exist");
    }
    if (error != ENOENT) return failure(error, OutputKind::Replace);
    // Nothing there yet: a new file (a missing directory fails below).
    m_target = target;
  } else if (S_ISREG(st.st_mode)) {
    // Replaced in its own directory, so that the links to it stay links. The walk
    // must end at the file the system found, or the name would be a guess.
    const LinkEnd end = end_of_links(target);
    struct stat found {};
    if (end.error != 0 || ::lstat(end.path.c_str(), &found) != 0 || !S_ISREG(found.st_mode) ||
        found.st_dev != st.st_dev || found.st_ino != st.st_ino) {
      return failure(ENOENT, OutputKind::None, "it leads to a file that has no name to replace it by");
    }
    m_target = end.path;
  } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      return failure(errno, OutputKind::InPlace);
    }
    m_target = target;
    m_fifo = S_ISFIFO(st.st_mode);
    m_kind = OutputKind::InPlace;
    return {0, {}, m_kind};
  } else if (S_ISDIR(st.st_mode)) {
    return failure(EISDIR, OutputKind::None, "it is a directory");
  } else if (S_ISSOCK(st.st_mode)) {
    return failure(ENXIO, OutputKind::None, "it is a socket");
  } else if (S_ISBLK(st.st_mode)) {
    return failure(ENOTSUP, OutputKind::None, "it is a block device (a disk)");
  } else {
    return failure(ENOTSUP, OutputKind::None, "it is neither a file, a device nor a FIFO");
  }

  std::string temp = m_target + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return failure(errno, OutputKind::Replace);
  m_fd = fd;
  m_temp = temp;
  set_pending(m_temp);
  if (::fchmod(m_fd, mode_for(m_target)) != 0) {
    const int error = errno;
    discard();
    return failure(error, OutputKind::Replace);
  }
  m_kind = OutputKind::Replace;
  return {0, {}, m_kind};
}

OutputStatus OutputFile::commit(std::string_view bytes) {
  const OutputKind kind = std::exchange(m_kind, OutputKind::None);
  if (kind == OutputKind::InPlace) return commit_in_place(bytes);
  if (kind == OutputKind::Replace && m_fd >= 0) return commit_replace(bytes);
  return failure(EBADF, OutputKind::None);
}

OutputStatus OutputFile::commit_replace(std::string_view bytes) {
  int error = write_all(m_fd, bytes);
  if (error == 0 && ::fsync(m_fd) != 0) error = errno;
  const int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(m_temp.c_str(), m_target.c_str()) != 0) error = errno;
  if (error != 0) {
    discard();
    return failure(error, OutputKind::Replace);
  }
  clear_pending();
  m_temp.clear();
  sync_directory_of(m_target);
  return {0, {}, OutputKind::Replace};
}

OutputStatus OutputFile::commit_in_place(std::string_view bytes) {
  // Without O_NONBLOCK a FIFO's open would wait for its reader for ever, and a
  // serial line's for its carrier; so the open never blocks and is tried again
  // while a FIFO has no reader, and the writes that follow do block.
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  std::chrono::milliseconds waited{0};
  int fd = -1;
  for (;;) {
    fd = ::open(m_target.c_str(), flags);
    if (fd >= 0) break;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != ENXIO || !m_fifo) return failure(error, OutputKind::InPlace);
    if (waited >= m_options.reader_wait) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_options.reader_wait).count();
      std::string reason = "no program opened the FIFO to read it";
      if (seconds > 0) reason += " within " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
      return failure(ENXIO, OutputKind::InPlace, reason);
    }
    if (m_options.pause) {
      m_options.pause(k_reader_poll);
    } else {
      std::this_thread::sleep_for(k_reader_poll);
    }
    waited += k_reader_poll;
  }
  // The name may have been given to something else since create() looked.
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    ::close(fd);
    return failure(EAGAIN, OutputKind::InPlace, "it was replaced by something else while it was written");
  }
  const int status_flags = error == 0 ? ::fcntl(fd, F_GETFL) : -1;
  if (error == 0 && (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0)) error = errno;
  if (error == 0) error = write_all(fd, bytes);
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error != 0) return failure(error, OutputKind::InPlace);
  return {0, {}, OutputKind::InPlace};
}

OutputStatus replace_file(const std::string& target, std::string_view bytes, OutputOptions options) {
  OutputFile file;
  if (OutputStatus status = file.create(target, std::move(options)); !status.ok()) return status;
  return file.commit(bytes);
}

void discard_pending_temp_file() noexcept {
  if (g_pending) {
    g_pending = 0;
    ::unlink(g_pending_path);
  }
}

}  // namespace plebix::kit
