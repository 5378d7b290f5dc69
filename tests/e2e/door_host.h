// The built door as a BBS host runs it: the files a host leaves in the node
// directory, the door on a pseudo-terminal with the host's cooked settings or on
// plain pipes, and what the session left behind (log lines, user file, terminal).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/door_output.h"
#include "tests/support/pty_child.h"
#include "tests/support/session_fixture.h"

namespace plebix::test::door_host {

using test::log_texts;

using Ms = std::chrono::milliseconds;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline const std::string k_door = PLEBIX_BINARY;
inline const fs::path k_samples = fs::path(PLEBIX_SOURCE_DIR) / "tests/data/dropfiles";

// An ANSI caller's menu is drawn and its marquee has started: the first window's
// cursor move.
inline const std::string k_menu_ready = "\x1b[22;32H\x1b[22;32H";
// A plain-ASCII caller's menu: the form feed that clears the screen, then the
// marquee's first window, which is all blanks.
inline const std::string k_plain_menu_ready = "\f" + std::string(15, ' ');
// The marquee has shown its eighth window (about a second in), so the
// housekeeping has run at least once: a time warning due at the start would
// stand before it. Matched in the visible text.
inline const std::string k_marquee_running = "PLeBiX v";

inline bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The output without its escape sequences (CSI sequences and two-byte ESC
// sequences), as a person reads the text on the screen.
inline std::string visible_text(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\x1b') {
      out += raw[i];
      continue;
    }
    if (i + 1 < raw.size() && raw[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < raw.size() && !(raw[j] >= 0x40 && raw[j] <= 0x7E)) ++j;
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

// What a session that runs and ends at once writes: the empty line, the header,
// the entering entry, the votes entry and the exit line.
inline std::vector<std::string> session_log(const std::string& caller, const std::string& exit_line) {
  return {"", "----------  " /* date follows */, caller + " entering door",
          "User has voted on 0 question(s)", exit_line};
}

// Compares a log with session_log(): the header only by its fixed parts.
inline ::testing::AssertionResult log_is(const fs::path& log, const std::vector<std::string>& want) {
  auto got = log_texts(log);
  auto dump = [&] {
    std::string s;
    for (const auto& line : got) s += "\n  [" + line + "]";
    return s;
  };
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << got.size() << " log lines, want " << want.size() << dump();
  }
  for (std::size_t i = 0; i < want.size(); ++i) {
    const bool header = want[i] == "----------  ";
    const bool same = header ? got[i].rfind(want[i], 0) == 0 && contains(got[i], ", PLeBiX v3.1")
                             : got[i] == want[i];
    if (!same) return ::testing::AssertionFailure() << "log line " << i << " differs:" << dump();
  }
  return ::testing::AssertionSuccess();
}

// What a remote session logs at its start in a door directory that other users
// may write, `mode` as "(mode 0777, owner root)": the warning of it, and, for
// a door run as root (as the tests may be), that root's poll files there would
// lock the BBS's user out.
inline std::vector<std::string> shared_directory_warnings(const fs::path& dir, const std::string& mode) {
  std::vector<std::string> warnings{"Other users may write the door directory " + dir.string() + " " + mode +
                                    ": no link there is taken as a poll file; give it to the door's user, "
                                    "mode 0755"};
  if (::geteuid() == 0) {
    warnings.push_back("The door runs as root: the poll files it creates in " + dir.string() + " " + mode +
                       " belong to root, and the door run as the BBS's user cannot write them; start it as the "
                       "BBS's user");
  }
  return warnings;
}

// The name field (the first 36 bytes, NUL-terminated) of each user record.
inline std::vector<std::string> user_names(const fs::path& user_file) {
  constexpr std::size_t k_record = 736;
  constexpr std::size_t k_name = 36;
  const std::string all = read_file(user_file);
  std::vector<std::string> names;
  for (std::size_t at = 0; at + k_record <= all.size(); at += k_record) {
    const std::string field = all.substr(at, k_name);
    names.push_back(field.substr(0, field.find('\0')));
  }
  return names;
}

// A text drop file with line `number` (1-based) replaced by `value`; the line
// ends stay as they were.
inline std::string with_line(const std::string& file, int number, const std::string& value) {
  std::size_t begin = 0;
  for (int n = 1; n < number; ++n) {
    begin = file.find('\n', begin);
    if (begin == std::string::npos) return file;
    ++begin;
  }
  std::size_t end = file.find('\n', begin);
  if (end == std::string::npos) end = file.size();
  if (end > begin && file[end - 1] == '\r') --end;
  return file.substr(0, begin) + value + file.substr(end);
}

// The first `count` lines of a text file, line ends included.
inline std::string first_lines(const std::string& file, int count) {
  std::size_t end = 0;
  for (int n = 0; n < count && end != std::string::npos; ++n) {
    end = file.find('\n', end);
    if (end != std::string::npos) ++end;
  }
  return end == std::string::npos ? file : file.substr(0, end);
}

// The file with every CR LF turned into LF, as Linux-native hosts write.
inline std::string lf_only(const std::string& file) {
  std::string out;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (!(file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')) out += file[i];
  }
  return out;
}

inline std::string sample(const std::string& folder, const std::string& name) {
  return read_file(k_samples / folder / name);
}

// How BBS hosts hand a stdio door its pty: cooked, echoing, signal keys on,
// XON/XOFF, CR to NL, bit 7 stripped, output post-processing.
inline termios host_settings() {
  termios t{};
  cfmakeraw(&t);
  t.c_iflag |= ICRNL | ISTRIP | IXON | IXOFF | BRKINT;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ECHO | ECHOE | ICANON | ISIG | IEXTEN;
  t.c_cc[VMIN] = 1;
  return t;
}

// The same settings as a terminal holds them (the driver adds flags such as CREAD).
inline termios as_applied(const termios& settings) {
  int master = -1;
  int slave = -1;
  termios t = settings;
  if (::openpty(&master, &slave, nullptr, &settings, nullptr) == 0) {
    ::tcgetattr(slave, &t);
    ::close(slave);
    ::close(master);
  }
  return t;
}

// The pty's settings equal the host's: the door gave the terminal back as it found it.
inline ::testing::AssertionResult host_settings_back(const PtyChild& door) {
  const auto got = door.settings();
  if (!got) return ::testing::AssertionFailure() << "the pty's settings cannot be read";
  const termios want = as_applied(host_settings());
  if (got->c_iflag != want.c_iflag || got->c_oflag != want.c_oflag ||
      got->c_lflag != want.c_lflag || got->c_cflag != want.c_cflag ||
      got->c_cc[VMIN] != want.c_cc[VMIN] || got->c_cc[VTIME] != want.c_cc[VTIME]) {
    return ::testing::AssertionFailure()
           << std::hex << "terminal left changed: iflag " << got->c_iflag << " (want "
           << want.c_iflag << "), oflag " << got->c_oflag << " (" << want.c_oflag << "), lflag "
           << got->c_lflag << " (" << want.c_lflag << "), cflag " << got->c_cflag << " ("
           << want.c_cflag << ")";
  }
  return ::testing::AssertionSuccess();
}

// In the child, before the door starts: an environment that does not depend on
// the one the tests run in (no node number or drop-file directories from it; a
// UTF-8 xterm for a local session's console).
inline void clean_environment() {
  for (const char* name : {"TASK", "RA", "QUICK", "PCB", "BBS", "LC_CTYPE", "COLORTERM"}) {
    ::unsetenv(name);
  }
  ::setenv("TERM", "xterm", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// `program` is the door's binary (a test build of the door may stand in).
[[noreturn]] inline void exec_door(const std::vector<std::string>& args, const Environment& env = {},
                                   const std::string& program = k_door) {
  clean_environment();
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// The door on a pseudo-terminal that starts with the host's settings; `env` is
// set on top of the clean environment.
inline std::unique_ptr<PtyChild> door_on_pty(const std::vector<std::string>& args,
                                             const Environment& env = {},
                                             const std::string& program = k_door) {
  const termios settings = host_settings();
  return std::make_unique<PtyChild>(&settings,
                                    [args, env, program]() -> int { exec_door(args, env, program); });
}

// Processor time of this process's reaped children so far.
inline std::chrono::microseconds children_cpu() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto of = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

// What every door a test starts on pipes or a socket shares: its process, and
// its output read into a string while the test waits.
class DoorProcess {
 public:
  bool read_until(const std::string& text, Ms timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!contains(m_text, text)) {
      const auto left = std::chrono::ceil<Ms>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !pump(static_cast<int>(left))) return contains(m_text, text);
    }
    return true;
  }
  // Exit code, 128 + signal, or nullopt on timeout; drains the output meanwhile
  // unless `drain` is false (a caller who stopped reading).
  std::optional<int> wait_exit(Ms timeout, bool drain = true) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!m_status) {
      if (!drain || !pump(20)) ::usleep(10'000);
      reap(WNOHANG);
      if (!m_status && std::chrono::steady_clock::now() >= end) break;
    }
    return m_status;
  }
  const std::string& output() const { return m_text; }
  pid_t pid() const { return m_pid; }

 protected:
  DoorProcess() = default;
  ~DoorProcess() = default;
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // For the destructors: a door still running is killed and reaped.
  void kill_if_running() {
    if (m_pid > 0 && !m_status) {
      ::kill(m_pid, SIGKILL);
      reap(0);
    }
  }
  bool pump(int timeout_ms) {
    if (m_out < 0 || m_eof) return false;
    pollfd p{m_out, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[4096];
    const ssize_t n = ::read(m_out, buf, sizeof buf);
    if (n > 0) {
      m_text.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) return true;
    m_eof = true;
    return false;
  }
  void reap(int flags) {
    int st = 0;
    if (::waitpid(m_pid, &st, flags) == m_pid) {
      m_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
  }

  pid_t m_pid = -1;
  int m_out = -1;
  bool m_eof = false;
  std::optional<int> m_status;
  std::string m_text;
};

// The door with its standard input and output on pipes, or on one socket, as
// hosts start a "stdio" door without a terminal.
class PipeDoor : public DoorProcess {
 public:
  enum class Plumbing { Pipes, Socket };

  // `output_buffer` > 0 shrinks the output pipe to that many bytes, so that a
  // caller who stops reading blocks the door's writes soon.
  explicit PipeDoor(const std::vector<std::string>& args, int output_buffer = 0,
                    Plumbing plumbing = Plumbing::Pipes) {
    int to_door[2];
    int from_door[2];
    if (plumbing == Plumbing::Socket) {
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_door) != 0) {
        ADD_FAILURE() << "socketpair";
        return;
      }
      from_door[0] = ::fcntl(to_door[1], F_DUPFD_CLOEXEC, 0);
      from_door[1] = ::fcntl(to_door[0], F_DUPFD_CLOEXEC, 0);
      m_socket = true;
    } else if (::pipe2(to_door, O_CLOEXEC) != 0 || ::pipe2(from_door, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    if (output_buffer > 0) ::fcntl(from_door[1], F_SETPIPE_SZ, output_buffer);
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(to_door[0], 0);
      ::dup2(from_door[1], 1);
      exec_door(args);
    }
    ::close(to_door[0]);
    ::close(from_door[1]);
    m_in = to_door[1];
    m_out = from_door[0];
  }
  ~PipeDoor() {
    kill_if_running();
    close_input();
    close_output();
  }

  void send(const std::string& keys) {
    if (m_in >= 0) (void)!::write(m_in, keys.data(), keys.size());
  }
  // The host closes the caller's side of the door's input: end of file. (On a
  // socket only this direction is shut down.)
  void close_input() {
    if (m_in >= 0 && m_socket) ::shutdown(m_in, SHUT_WR);
    if (m_in >= 0) ::close(m_in);
    m_in = -1;
  }
  // Nobody reads the door's output any more: its next write fails with EPIPE.
  void close_output() {
    if (m_out >= 0 && m_socket) ::shutdown(m_out, SHUT_RD);
    if (m_out >= 0) ::close(m_out);
    m_out = -1;
  }
  void signal(int sig) { ::kill(m_pid, sig); }
  // Waits (without reading) until the door is blocked writing to its full output
  // pipe: a caller who stopped reading. A write that does not fit the room left
  // waits with the pipe not quite full, so the kernel's word on where the door
  // sleeps counts as well as a full pipe.
  bool wait_until_output_blocked(Ms timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    const int capacity = ::fcntl(m_out, F_GETPIPE_SZ);
    const fs::path wchan = fs::path("/proc") / std::to_string(m_pid) / "wchan";
    for (;;) {
      int queued = 0;
      if (capacity > 0 && ::ioctl(m_out, FIONREAD, &queued) == 0 && queued >= capacity) return true;
      if (contains(read_file(wchan), "pipe_write")) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      ::usleep(10'000);
    }
  }

 private:
  int m_in = -1;
  bool m_socket = false;
};

// Waits until the visible text (escape sequences removed) holds `text`.
template <typename Door>
bool read_until_visible(Door& door, const std::string& text, Ms timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (contains(visible_text(door.output()), text)) return true;
    const auto left = std::chrono::ceil<Ms>(end - std::chrono::steady_clock::now());
    if (left <= Ms(0)) return false;
    // Reads a little more: a marker that is never in the output costs its wait.
    door.read_until("\x01\x02never", std::min(left, Ms(50)));
  }
}

// Files the door left in `dir` that no session should leave (a drop file's
// half-written temporary copy).
inline std::vector<std::string> stray_files(const fs::path& dir) {
  std::vector<std::string> stray;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name[0] == '.') stray.push_back(name);
  }
  return stray;
}

}  // namespace plebix::test::door_host
