/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target.
 * replace_file() keeps the temporary name and a flag in static storage while it works, and
 * discard_pending_temp_file() reads both to clean up from a signal handler.
 */
#include "export/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plebix::exporter {

namespace {

// The temporary file in progress, in plain storage so that a signal handler can
// remove it without touching the heap.
char g_pending_path[4096];
volatile sig_atomic_t g_pending = 0;

// Only a regular file passes on its permissions. Otherwise the umask applies, which can be read
// only by setting it, hence the second call that puts it back: 022 gives 0644.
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
    // Counted as an error because a write that makes no progress would keep the loop going for
    // ever.
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Makes the rename itself durable; a directory that cannot be synced is no failure.
void sync_directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // The slash is kept so that a file in the root directory gives "/" and not an empty name.
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

int replace_file(const std::string& target, std::string_view bytes) {
  if (target.empty()) return ENOENT;
  std::string temp = target + ".XXXXXX";
  // Equal is too long as well, because the terminating zero needs a byte.
  if (temp.size() >= sizeof g_pending_path) return ENAMETOOLONG;
  std::memcpy(g_pending_path, temp.c_str(), temp.size() + 1);
  const int fd = ::mkostemp(g_pending_path, O_CLOEXEC);
  if (fd < 0) return errno;
  g_pending = 1;
  temp = g_pending_path;  // the name mkostemp chose
  // mkostemp creates the file for its owner alone, so the mode has to be set before the rename.
  int error = ::fchmod(fd, mode_for(target)) == 0 ? 0 : errno;
  if (error == 0) error = write_all(fd, bytes);
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  g_pending = 0;
  if (error != 0) {
    ::unlink(temp.c_str());
    return error;
  }
  sync_directory_of(target);
  return 0;
}

void discard_pending_temp_file() noexcept {
  if (g_pending) {
    g_pending = 0;
    ::unlink(g_pending_path);
  }
}

}  // namespace plebix::exporter
