#include "door/kit/os/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plebix::kit {

namespace {

// The path of the temporary file in progress, kept in plain storage so that a
// signal handler can remove it without touching the heap.
char g_pending_path[4096];
volatile sig_atomic_t g_pending = 0;

void set_pending(const std::string& path) {
  g_pending = 0;
  if (path.size() >= sizeof g_pending_path) return;
  std::memcpy(g_pending_path, path.c_str(), path.size() + 1);
  g_pending = 1;
}

void clear_pending() { g_pending = 0; }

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

// Makes the rename itself durable; a directory that cannot be synced is no failure.
void sync_directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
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

int OutputFile::create(const std::string& target) {
  discard();
  m_target = target;
  std::string temp = target + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  m_fd = fd;
  m_temp = temp;
  set_pending(m_temp);
  if (::fchmod(m_fd, mode_for(target)) != 0) {
    const int error = errno;
    discard();
    return error;
  }
  return 0;
}

int OutputFile::commit(std::string_view bytes) {
  if (m_fd < 0) return EBADF;
  int error = write_all(m_fd, bytes);
  if (error == 0 && ::fsync(m_fd) != 0) error = errno;
  const int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(m_temp.c_str(), m_target.c_str()) != 0) error = errno;
  if (error != 0) {
    discard();
    return error;
  }
  clear_pending();
  m_temp.clear();
  sync_directory_of(m_target);
  return 0;
}

int replace_file(const std::string& target, std::string_view bytes) {
  if (target.empty()) return ENOENT;
  OutputFile file;
  if (const int error = file.create(target); error != 0) return error;
  return file.commit(bytes);
}

void discard_pending_temp_file() noexcept {
  if (g_pending) {
    g_pending = 0;
    ::unlink(g_pending_path);
  }
}

}  // namespace plebix::kit
