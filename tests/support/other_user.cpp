/*
 * Lets a test running as root start a program as nobody, from a copy that user can reach. The
 * constructor checks for root, copies, opens the permissions and tries the directory in a forked
 * child; the first step to fail leaves its reason in m_unavailable. Only a full pass sets m_path.
 */
#include "tests/support/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace plebix::test {

namespace fs = std::filesystem;

std::string other_user_unavailable() {
  return ::geteuid() == 0 ? "" : "needs root, to run a process as another user (nobody)";
}

bool become_nobody() {
  // The user goes last: once setuid has dropped root, the process may no longer change its groups.
  return ::setgroups(0, nullptr) == 0 && ::setgid(k_nobody) == 0 && ::setuid(k_nobody) == 0;
}

std::string unreachable_for_nobody(const fs::path& dir) {
  if (const std::string why = other_user_unavailable(); !why.empty()) return why;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return "pipe failed";
  // The trial needs a process of its own, since root given up through setuid cannot be regained.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    int error = 0;
    if (!become_nobody()) {
      error = errno != 0 ? errno : EPERM;
    } else if (::access(dir.c_str(), X_OK) != 0) {
      error = errno;
    }
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(0);
  }
  ::close(report[1]);
  int error = -1;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  // After a failed fork pid is -1, and waitpid(-1) would reap some other child of the test.
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A failed fork ends here too: with no writer left, read returns 0.
  if (n != static_cast<ssize_t>(sizeof error)) return "the child that tried as nobody ended without a word";
  if (error == 0) return "";
  return "nobody cannot enter " + dir.string() + ": " + std::strerror(error);
}

ProgramForNobody::ProgramForNobody(const fs::path& program) {
  if (m_unavailable = other_user_unavailable(); !m_unavailable.empty()) return;
  std::error_code ec;
  std::string templ = (fs::temp_directory_path(ec) / "plebix-program-XXXXXX").string();
  if (ec || ::mkdtemp(templ.data()) == nullptr) {
    m_unavailable = "no directory for a copy of " + program.string();
    return;
  }
  // Set before the copying starts, so the destructor removes the directory even when a later step
  // fails.
  m_dir = templ;
  const fs::path copy = m_dir / program.filename();
  fs::copy_file(program, copy, ec);
  if (ec) {
    m_unavailable = "cannot copy " + program.string() + ": " + ec.message();
    return;
  }
  // rwx for its owner, r-x for everybody else: the copy and its directory.
  const auto readable = static_cast<fs::perms>(0755);
  // mkdtemp creates the directory with mode 0700, which keeps nobody out.
  fs::permissions(m_dir, readable, ec);
  if (!ec) fs::permissions(copy, readable, ec);
  if (ec) {
    m_unavailable = "cannot open the copy of " + program.string() + " to nobody: " + ec.message();
    return;
  }
  if (m_unavailable = unreachable_for_nobody(m_dir); !m_unavailable.empty()) return;
  m_path = copy.string();
}

ProgramForNobody::~ProgramForNobody() {
  if (m_dir.empty()) return;
  std::error_code ec;
  fs::remove_all(m_dir, ec);
}

}  // namespace plebix::test
