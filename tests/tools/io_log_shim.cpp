// An LD_PRELOAD library for the power-cut test: logs, in the order the program
// makes them, its writes and syncs of the poll files, their journals and the
// directory that holds them, and what it sends its caller on standard output, to
// the file that PLEBIX_IO_LOG names. One line per call:
//
//   open <fd> <created> <name>   a watched name opened (created: 1 when this open made it)
//   write <fd> <offset> <hex>    bytes written at an offset
//   sync <fd>                    fdatasync or fsync returned 0
//   trunc <fd> <length>
//   close <fd>
//   out <hex>                    bytes written to the caller: descriptor 1, or a
//                                descriptor opened on the same file (the door
//                                opens its own, through /proc/self/fd/1)
//   unsupported <call> <fd>      a call on a watched descriptor the test does not model
//
// Watched: names whose last part starts with "PLB31." but for the activity log,
// and directories opened (the door syncs its directory after making a file).
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int k_max_fd = 4096;
int g_log = -1;
bool g_watched[k_max_fd];
bool g_output[k_max_fd];

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void emit(const char* text, std::size_t length) {
  if (g_log < 0) return;
  while (length > 0) {
    const long n = ::syscall(SYS_write, g_log, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

// One line: the prefix, then the bytes in hex when there are any. Long data is
// split into lines of its own, each with the prefix and its own offset.
void emit_bytes(const char* kind, int fd, bool with_offset, long long offset, const void* data,
                std::size_t length) {
  static char line[64 + 2 * 4096 + 2];
  constexpr std::size_t k_piece = 4096;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  do {
    const std::size_t piece = length - done < k_piece ? length - done : k_piece;
    int n;
    if (with_offset) {
      n = std::snprintf(line, 64, "%s %d %lld ", kind, fd, offset + static_cast<long long>(done));
    } else {
      n = std::snprintf(line, 64, "%s ", kind);
    }
    std::size_t at = static_cast<std::size_t>(n);
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < piece; ++i) {
      line[at++] = digits[bytes[done + i] >> 4];
      line[at++] = digits[bytes[done + i] & 15];
    }
    line[at++] = '\n';
    emit(line, at);
    done += piece;
  } while (done < length);
}

void emit_fd(const char* kind, int fd) {
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%s %d\n", kind, fd);
  emit(line, static_cast<std::size_t>(n));
}

bool watched(int fd) { return fd >= 0 && fd < k_max_fd && g_watched[fd]; }
bool output(int fd) { return fd == 1 || (fd >= 0 && fd < k_max_fd && g_output[fd]); }

// The descriptor is open on the file standard output is (the same pipe).
bool same_as_output(int fd) {
  struct stat a {};
  struct stat b {};
  return ::syscall(SYS_fstat, fd, &a) == 0 && ::syscall(SYS_fstat, 1, &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool watched_name(const char* path) {
  if (path == nullptr) return false;
  const char* base = std::strrchr(path, '/');
  base = base == nullptr ? path : base + 1;
  if (std::strncmp(base, "PLB31.", 6) != 0) return false;
  return strcasecmp(base, "PLB31.LOG") != 0;
}

bool exists(int dirfd, const char* path) { return ::faccessat(dirfd, path, F_OK, AT_SYMLINK_NOFOLLOW) == 0; }

int opened(int fd, const char* path, int flags, bool existed) {
  if (fd < 0 || fd >= k_max_fd) return fd;
  g_output[fd] = same_as_output(fd);
  const bool directory = (flags & O_DIRECTORY) != 0;
  g_watched[fd] = directory || watched_name(path);
  if (!g_watched[fd]) return fd;
  char line[4200];
  const bool created = (flags & O_CREAT) != 0 && !existed;
  const int n = std::snprintf(line, sizeof line, "open %d %d %s\n", fd, created ? 1 : 0,
                              directory ? "." : path);
  emit(line, static_cast<std::size_t>(n));
  return fd;
}

mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

__attribute__((constructor)) void start_log() {
  const char* path = std::getenv("PLEBIX_IO_LOG");
  if (path == nullptr) return;
  g_log = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  const bool existed = exists(AT_FDCWD, path);
  return opened(real<int (*)(const char*, int, ...)>("open")(path, flags, mode), path, flags, existed);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  const bool existed = exists(AT_FDCWD, path);
  return opened(real<int (*)(const char*, int, ...)>("open64")(path, flags, mode), path, flags, existed);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  const bool existed = exists(dirfd, path);
  return opened(real<int (*)(int, const char*, int, ...)>("openat")(dirfd, path, flags, mode), path,
                flags, existed);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  const bool existed = exists(dirfd, path);
  return opened(real<int (*)(int, const char*, int, ...)>("openat64")(dirfd, path, flags, mode),
                path, flags, existed);
}

int __open_2(const char* path, int flags) {
  const bool existed = exists(AT_FDCWD, path);
  return opened(real<int (*)(const char*, int)>("__open_2")(path, flags), path, flags, existed);
}

int __open64_2(const char* path, int flags) {
  const bool existed = exists(AT_FDCWD, path);
  return opened(real<int (*)(const char*, int)>("__open64_2")(path, flags), path, flags, existed);
}

int close(int fd) {
  if (watched(fd)) {
    emit_fd("close", fd);
    g_watched[fd] = false;
  }
  if (fd >= 0 && fd < k_max_fd) g_output[fd] = false;
  return real<int (*)(int)>("close")(fd);
}

ssize_t pwrite(int fd, const void* data, size_t length, off_t offset) {
  const ssize_t n = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, length, offset);
  if (n > 0 && watched(fd)) emit_bytes("write", fd, true, offset, data, static_cast<std::size_t>(n));
  return n;
}

ssize_t pwrite64(int fd, const void* data, size_t length, off_t offset) {
  const ssize_t n =
      real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, data, length, offset);
  if (n > 0 && watched(fd)) emit_bytes("write", fd, true, offset, data, static_cast<std::size_t>(n));
  return n;
}

ssize_t write(int fd, const void* data, size_t length) {
  const off_t at = watched(fd) ? static_cast<off_t>(::syscall(SYS_lseek, fd, 0, SEEK_CUR)) : 0;
  const ssize_t n = real<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, length);
  if (n > 0 && output(fd)) emit_bytes("out", fd, false, 0, data, static_cast<std::size_t>(n));
  if (n > 0 && watched(fd)) emit_bytes("write", fd, true, at, data, static_cast<std::size_t>(n));
  return n;
}

ssize_t send(int fd, const void* data, size_t length, int flags) {
  const ssize_t n = real<ssize_t (*)(int, const void*, size_t, int)>("send")(fd, data, length, flags);
  if (n > 0 && output(fd)) emit_bytes("out", fd, false, 0, data, static_cast<std::size_t>(n));
  return n;
}

int fdatasync(int fd) {
  const int r = real<int (*)(int)>("fdatasync")(fd);
  if (r == 0 && watched(fd)) emit_fd("sync", fd);
  return r;
}

int fsync(int fd) {
  const int r = real<int (*)(int)>("fsync")(fd);
  if (r == 0 && watched(fd)) emit_fd("sync", fd);
  return r;
}

int ftruncate(int fd, off_t length) {
  const int r = real<int (*)(int, off_t)>("ftruncate")(fd, length);
  if (r == 0 && watched(fd)) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "trunc %d %lld\n", fd, static_cast<long long>(length));
    emit(line, static_cast<std::size_t>(n));
  }
  return r;
}

int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

ssize_t writev(int fd, const struct iovec* iov, int count) {
  if (watched(fd)) emit_fd("unsupported writev", fd);
  const ssize_t n = real<ssize_t (*)(int, const struct iovec*, int)>("writev")(fd, iov, count);
  if (n > 0 && output(fd)) {
    std::size_t left = static_cast<std::size_t>(n);
    for (int i = 0; i < count && left > 0; ++i) {
      const std::size_t piece = iov[i].iov_len < left ? iov[i].iov_len : left;
      emit_bytes("out", fd, false, 0, iov[i].iov_base, piece);
      left -= piece;
    }
  }
  return n;
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
  if (watched(fd)) emit_fd("unsupported pwritev", fd);
  return real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev")(fd, iov, count, offset);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (watched(fd)) emit_fd("unsupported fallocate", fd);
  return real<int (*)(int, int, off_t, off_t)>("fallocate")(fd, mode, offset, length);
}

}  // extern "C"
