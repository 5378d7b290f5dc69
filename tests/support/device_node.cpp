/*
 * Runs a test body against a path that behaves like a given character device. A node made with
 * mknod lets the body run in this process; failing that, a forked child enters its own mount
 * namespace, bind-mounts the device and runs the body there, sending a marked message back through
 * a pipe. The parent reads it to the end, reaps the child, deletes the mount point and turns the
 * message into the result.
 */
#include "tests/support/device_node.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plebix::test {

namespace {

bool write_text(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The kernel takes an id map in a single write, so a short write is a failure and is not
  // continued.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A node of our own, when it can be made and opened (not on a nodev mount).
bool make_node(const char* device, const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(device, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  if (::mknod(path.c_str(), S_IFCHR | 0666, st.st_rdev) != 0) return false;
  // On a nodev mount mknod can succeed and only the open fails; the node is then removed, as
  // enter_namespace creates its mount point with O_EXCL.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  ::unlink(path.c_str());
  return false;
}

// In the child: a namespace of its own with /dev/null on `path`. "" or the step
// that failed.
std::string enter_namespace(const char* device, const std::filesystem::path& path) {
  // Read before unshare: a new user namespace without maps reports the overflow ids instead.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
  if (::unshare(flags) != 0) return std::string("unshare: ") + std::strerror(errno);
  // An unprivileged process may write gid_map only after setgroups is denied.
  if (uid != 0) {
    // Ourselves as root of the namespace, which may mount.
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "the namespace's id maps";
    }
  }
  // Keeps the bind mount from propagating back to the parent's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("private mounts: ") + std::strerror(errno);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::string("mount point: ") + std::strerror(errno);
  ::close(fd);
  if (::mount(device, path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return std::string("bind mount: ") + std::strerror(errno);
  }
  return "";
}

}  // namespace

std::optional<std::string> with_device_like(const char* device, const std::filesystem::path& path,
                                            const std::function<std::string()>& body, std::string& why_not) {
  if (make_node(device, path)) {
    std::string result = body();
    ::unlink(path.c_str());
    return result;
  }
  const std::string mknod_error = std::strerror(errno);
  // The child tells what came of it through a pipe: a mark ('N' no namespace,
  // 'R' ran) and the text.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    why_not = "pipe failed";
    return std::nullopt;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string entered = enter_namespace(device, path);
    // What the body changes in memory stays in the child; only its returned text reaches the
    // caller.
    const std::string message = entered.empty() ? "R" + body() : "N" + entered;
    (void)!::write(fds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string message;
  char buffer[4096];
  // Drained before waitpid, because a message larger than the pipe's buffer would block the child
  // and so the wait.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  // A failed fork leaves pid at -1, which waitpid would take to mean any child.
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::error_code ec;
  // The parent finds a plain file here, as the mount existed only in the child's namespace.
  std::filesystem::remove(path, ec);
  if (message.empty()) return "the device's child process ended without a word";
  if (message.front() == 'N') {
    why_not = "no device node (mknod: " + mknod_error + ") and no mount namespace (" + message.substr(1) + ")";
    return std::nullopt;
  }
  return message.substr(1);
}

}  // namespace plebix::test
