// A child process on a pseudo-terminal, as a caller's line or a sysop's terminal:
// the test writes keys to the master, reads everything the child wrote, hangs up
// by closing the master, and collects the exit code.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace plebix::test {

class PtyChild {
 public:
  using Ms = std::chrono::milliseconds;

  // Runs `argv` on a new pty. raw=true starts the slave in raw mode (no echo, no
  // \n -> \r\n), so output() holds exactly the bytes the program wrote.
  explicit PtyChild(const std::vector<std::string>& argv, int rows = 25, int cols = 80,
                    bool raw = true) {
    termios settings{};
    cfmakeraw(&settings);
    std::vector<char*> av;
    for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    start(raw ? &settings : nullptr, rows, cols, [&av]() {
      ::execvp(av[0], av.data());
      return 127;
    });
  }

  // Runs `body` in a forked copy of this process on a new pty whose slave starts
  // with `settings` (the pty's defaults when null). The child ends with
  // std::exit(body()), so at-exit handlers run as in a real program.
  PtyChild(const termios* settings, const std::function<int()>& body, int rows = 25,
           int cols = 80) {
    start(settings, rows, cols, body);
  }

  ~PtyChild() { stop(); }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  void send(const std::string& keys) {
    for (std::size_t off = 0; off < keys.size();) {
      const ssize_t n = ::write(m_master, keys.data() + off, keys.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("write to pty");
      off += static_cast<std::size_t>(n);
    }
  }
  // Collects output until `text` has appeared or `timeout` is over.
  bool read_until(const std::string& text, Ms timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (m_out.find(text) == std::string::npos) {
      const auto left = std::chrono::ceil<Ms>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !pump(static_cast<int>(left))) return m_out.find(text) != std::string::npos;
    }
    return true;
  }
  // Waits at most `timeout` for output and collects what has come; false once the
  // child's side is closed. Returns as soon as any output is there.
  bool read_some(Ms timeout) { return pump(static_cast<int>(timeout.count())); }
  // Exit code, 128 + signal, or nullopt on timeout. Keeps draining the master
  // meanwhile, so that a child writing a full screen does not block.
  std::optional<int> wait_exit(Ms timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!m_status) {
      if (!pump(20)) ::usleep(10'000);
      reap(WNOHANG);
      if (!m_status && std::chrono::steady_clock::now() >= end) break;
    }
    return m_status;
  }
  // The caller hangs up: close the master. The child, session leader with the pty
  // as its controlling terminal, gets SIGHUP; its reads then fail with EIO or 0.
  void hang_up() {
    if (m_master >= 0) {
      ::close(m_master);
      m_master = -1;
    }
  }
  // SIGTERM, a grace period, then SIGKILL; always reaps.
  void stop(Ms grace = Ms(500)) {
    if (m_pid > 0 && !m_status) {
      signal_all(SIGTERM);
      if (!wait_exit(grace)) {
        signal_all(SIGKILL);
        reap(0);
      }
    }
    hang_up();
  }
  // Sends `sig` to the child alone.
  void signal(int sig) { ::kill(m_pid, sig); }
  // The slave's current settings, read through the master (Linux shares them).
  std::optional<termios> settings() const {
    termios t{};
    if (m_master < 0 || ::tcgetattr(m_master, &t) != 0) return std::nullopt;
    return t;
  }
  const std::string& output() const { return m_out; }
  void clear_output() { m_out.clear(); }
  pid_t pid() const { return m_pid; }
  int master() const { return m_master; }

 private:
  template <typename Body>
  void start(const termios* settings, int rows, int cols, const Body& body) {
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    std::fflush(nullptr);  // no buffered parent output may leak into the child's pty
    m_pid = ::forkpty(&m_master, nullptr, const_cast<termios*>(settings), &ws);
    if (m_pid == 0) {
      int code = 126;
      try {
        code = body();
      } catch (...) {
        ::_exit(125);
      }
      std::exit(code);
    }
    if (m_pid < 0) throw std::runtime_error("forkpty");
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
  }
  void signal_all(int sig) {  // the group may not exist yet (child not past setsid)
    if (::kill(-m_pid, sig) != 0) ::kill(m_pid, sig);
  }
  bool pump(int timeout_ms) {  // false once no slave descriptor is left open
    if (m_master < 0 || m_eof) return false;
    pollfd p{m_master, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[4096];
    const ssize_t n = ::read(m_master, buf, sizeof buf);
    if (n > 0) {
      m_out.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) return true;
    m_eof = true;  // Linux: EIO on the master once the child is gone
    return false;
  }
  void reap(int flags) {
    int st = 0;
    if (::waitpid(m_pid, &st, flags) == m_pid) {
      m_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
  }

  pid_t m_pid = -1;
  int m_master = -1;
  bool m_eof = false;
  std::optional<int> m_status;
  std::string m_out;
};

}  // namespace plebix::test
