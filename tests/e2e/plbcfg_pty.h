// Runs a program for plbcfg's end-to-end tests, either on a pseudo-terminal
// (PtyProgram: a cooked, echoing line as a sysop's console has) or with its
// standard input and output on pipes (PipeProgram: a script). Both collect the
// output, wait for texts with a deadline, and always reap the child.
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
#include <optional>
#include <string>
#include <vector>

namespace plebix::test::plbcfg_e2e {

using Ms = std::chrono::milliseconds;

// The output as a person sees it: SGR, clear and cursor sequences removed.
inline std::string visible_text(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < raw.size() && !(raw[j] >= 0x40 && raw[j] <= 0x7E)) ++j;
      i = j;
      continue;
    }
    out += raw[i];
  }
  return out;
}

class ChildProgram {
 public:
  ChildProgram() = default;
  virtual ~ChildProgram() { stop(); }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(m_input, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Collects output until `done(output)` holds or the time is up.
  template <typename Predicate>
  bool read_until(Predicate done, Ms timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done(m_output)) {
      const auto left = std::chrono::duration_cast<Ms>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !pump(static_cast<int>(left))) return done(m_output);
    }
    return true;
  }
  bool read_until_visible(const std::string& text, std::size_t from, Ms timeout) {
    return read_until([&](const std::string& raw) { return visible_text(raw).find(text, from) != std::string::npos; },
                      timeout);
  }
  // Exit code, 128 + signal, or nullopt on timeout; drains output meanwhile.
  std::optional<int> wait_exit(Ms timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!m_status) {
      if (!pump(20)) ::usleep(10'000);
      reap(WNOHANG);
      if (!m_status && std::chrono::steady_clock::now() >= end) break;
    }
    return m_status;
  }
  void signal(int signal_number) {
    if (m_pid > 0 && !m_status) ::kill(m_pid, signal_number);
  }
  void stop() {
    if (m_pid > 0 && !m_status) {
      ::kill(m_pid, SIGKILL);
      reap(0);
    }
    if (m_output_fd == m_input) m_output_fd = -1;  // one pty master for both
    close_fd(m_input);
    close_fd(m_output_fd);
  }
  const std::string& output() const { return m_output; }
  pid_t pid() const { return m_pid; }

 protected:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  static std::vector<char*> argv_of(const std::vector<std::string>& args) {
    std::vector<char*> av;
    for (const auto& a : args) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    return av;
  }
  pid_t m_pid = -1;
  int m_input = -1;      // what the test writes to
  int m_output_fd = -1;  // what the test reads from
  std::string m_output;

 private:
  bool pump(int timeout_ms) {
    if (m_output_fd < 0) return false;
    pollfd p{m_output_fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[4096];
    const ssize_t n = ::read(m_output_fd, buf, sizeof buf);
    if (n > 0) {
      m_output.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) return true;
    if (m_output_fd != m_input) close_fd(m_output_fd);  // pipe: end of output
    else m_output_fd = -1;                              // pty master: keep it for termios
    return false;
  }
  void reap(int flags) {
    int status = 0;
    if (::waitpid(m_pid, &status, flags) == m_pid) {
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  std::optional<int> m_status;
};

// The program on a pseudo-terminal with the terminal's usual settings (canonical,
// echo, signal keys), as started from a sysop's shell.
class PtyProgram final : public ChildProgram {
 public:
  explicit PtyProgram(const std::vector<std::string>& args) {
    winsize ws{25, 80, 0, 0};
    std::vector<char*> av = argv_of(args);
    int master = -1;
    m_pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (m_pid == 0) {
      ::execv(av[0], av.data());
      ::_exit(127);
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    m_input = master;
    m_output_fd = master;
    m_master = master;
  }
  ~PtyProgram() override { stop(); }
  // The terminal's settings as the program left them (valid until destruction).
  termios settings() const {
    termios t{};
    ::tcgetattr(m_master, &t);
    return t;
  }
  // Waits until the program has put the terminal in line (canonical) or key mode.
  bool wait_for_canonical(bool canonical, Ms timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (((settings().c_lflag & ICANON) != 0) == canonical) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      read_until([](const std::string&) { return false; }, Ms(5));
    }
  }

 private:
  int m_master = -1;
};

// The program with standard input and output on pipes, in the current directory;
// its standard error goes to `errors` when one is named.
class PipeProgram final : public ChildProgram {
 public:
  explicit PipeProgram(const std::vector<std::string>& args, const std::string& errors = "") {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<char*> av = argv_of(args);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      if (!errors.empty()) {
        const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(126);
      }
      ::execv(av[0], av.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_input = in[1];
    m_output_fd = out[0];
  }
  void close_input() { close_fd(m_input); }
};

}  // namespace plebix::test::plbcfg_e2e
