// A socket of another user at a console's place, for tests that run as root: a
// child process drops root's rights to become `nobody`, binds the socket and
// listens on it (or leaves it behind unlistened, as a dead session does), and
// counts the connections that reach it and the bytes they bring, until the test
// asks. Tests that do not run as root cannot have a second user, and tests whose
// directory nobody cannot reach (under a directory of mode 0700) cannot put
// nobody's socket there: both skip.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/other_user.h"

namespace plebix::test {

class ForeignSocket {
 public:
  static constexpr uid_t k_nobody = test::k_nobody;

  // Why no second user can put a socket in `dir` here; empty when one can.
  static std::string unavailable(const std::filesystem::path& dir) { return unreachable_for_nobody(dir); }

  struct Seen {
    int connections = -1;
    long bytes = -1;
  };

  // `dir` must let nobody in and write (mode 0777, say).
  ForeignSocket(const std::filesystem::path& dir, const std::string& name, bool listening) {
    int ready[2];
    int control[2];
    int report[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
      return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(ready[0]);
      ::close(control[1]);
      ::close(report[0]);
      run_child(dir, name, listening, ready[1], control[0], report[1]);
    }
    ::close(ready[1]);
    ::close(control[0]);
    ::close(report[1]);
    m_control = control[1];
    m_report = report[0];
    char state = '0';
    m_ready = ::read(ready[0], &state, 1) == 1 && state == '1';
    ::close(ready[0]);
  }
  ~ForeignSocket() { (void)finish(); }
  ForeignSocket(const ForeignSocket&) = delete;
  ForeignSocket& operator=(const ForeignSocket&) = delete;

  // The socket is there (and listened on, when asked for).
  bool ready() const { return m_ready; }

  // Ends the child; what reached the socket until then (-1s when it was never up).
  Seen finish() {
    if (m_pid <= 0) return m_seen;
    ::close(m_control);  // the child's word to report and end
    Seen seen;
    if (::read(m_report, &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen)) m_seen = seen;
    ::close(m_report);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return m_seen;
  }

 private:
  [[noreturn]] static void run_child(const std::filesystem::path& dir, const std::string& name, bool listening,
                                     int ready, int control, int report) {
    const char no = '0';
    const char yes = '1';
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Non-blocking, so that the last look at the backlog below ends.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (!become_nobody() || ::chdir(dir.c_str()) != 0 || fd < 0 || name.size() >= sizeof address.sun_path) {
      (void)!::write(ready, &no, 1);
      ::_exit(1);
    }
    std::memcpy(address.sun_path, name.data(), name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd, 8) != 0)) {
      (void)!::write(ready, &no, 1);
      ::_exit(1);
    }
    if (!listening) ::close(fd);  // the socket's file stays, as a dead session's does
    (void)!::write(ready, &yes, 1);
    Seen seen{0, 0};
    std::vector<pollfd> fds{{control, POLLIN, 0}};
    if (listening) fds.push_back({fd, POLLIN, 0});
    for (;;) {
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents != 0) break;
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        if (i == 1) {
          const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (connection >= 0) {
            ++seen.connections;
            fds.push_back({connection, POLLIN, 0});
          }
          continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          seen.bytes += n;
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          ::close(fds[i].fd);
          fds[i].fd = -1;  // poll leaves it out from now on
        }
      }
    }
    // Connections still waiting to be taken count too.
    while (listening) {
      const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (connection < 0) break;
      ++seen.connections;
      char buffer[4096];
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n > 0) seen.bytes += n;
      ::close(connection);
    }
    (void)!::write(report, &seen, sizeof seen);
    ::_exit(0);
  }

  pid_t m_pid = -1;
  int m_control = -1;
  int m_report = -1;
  bool m_ready = false;
  Seen m_seen;
};

}  // namespace plebix::test
