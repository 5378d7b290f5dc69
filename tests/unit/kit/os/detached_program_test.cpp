// A program started apart from the door: what it gets (descriptors, session,
// signals, environment, words), how its end is collected, and a start that fails.
#include "door/kit/os/detached_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string proc_file(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The value of a "Name:\tvalue" line of /proc/<pid>/status.
std::string status_field(pid_t pid, const std::string& field) {
  std::istringstream in(proc_file(pid, "status"));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return line.substr(line.find_first_not_of(" \t", field.size() + 1));
  }
  return "";
}

// Fields 5 and 6 of /proc/<pid>/stat: the process group and the session.
std::pair<long, long> group_and_session(pid_t pid) {
  const std::string stat = proc_file(pid, "stat");
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string state;
  long parent = 0;
  long group = 0;
  long session = 0;
  rest >> state >> parent >> group >> session;
  return {group, session};
}

std::vector<std::string> nul_separated(const std::string& bytes) {
  std::vector<std::string> out;
  std::string item;
  for (char c : bytes) {
    if (c == '\0') {
      out.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return out;
}

// "<number> <target>" for each descriptor of the process, in order; a descriptor
// closed while it is read is left out.
std::vector<std::string> descriptors(pid_t pid) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec) out.push_back(entry.path().filename().string() + " " + target.string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Waits for the program's end (a process state), for as long as a busy machine needs.
std::optional<DetachedEnd> wait_end(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto end = collect_detached(pid)) return end;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

// The door's own state that must not reach the program: a descriptor without
// O_CLOEXEC, SIGPIPE ignored, SIGUSR1 blocked, a variable the program's own
// setting replaces. Put back afterwards.
class DoorState {
 public:
  DoorState() {
    m_fd = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC
    m_old_pipe = ::signal(SIGPIPE, SIG_IGN);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &usr1, &m_old_mask);
    ::setenv("PLEBIX_REASON", "the door's own", 1);
    ::setenv("DETACHED_TEST_KEPT", "kept", 1);
  }
  ~DoorState() {
    ::close(m_fd);
    ::signal(SIGPIPE, m_old_pipe);
    ::sigprocmask(SIG_SETMASK, &m_old_mask, nullptr);
    ::unsetenv("PLEBIX_REASON");
    ::unsetenv("DETACHED_TEST_KEPT");
  }
  DoorState(const DoorState&) = delete;
  DoorState& operator=(const DoorState&) = delete;
  int fd() const { return m_fd; }

 private:
  int m_fd = -1;
  sighandler_t m_old_pipe = SIG_DFL;
  sigset_t m_old_mask{};
};

TEST(DetachedProgram, RunsApartFromTheDoorWithItsWordsAndVariables) {
  DoorState door;
  ASSERT_GE(door.fd(), 3);
  const DetachedStart start = start_detached({"sleep", "1000"}, {"PLEBIX_REASON=a $(reason)", "PLEBIX_NODE=7"});
  ASSERT_TRUE(start.started()) << start.error;
  const pid_t pid = start.pid;
  // Ended however the test ends.
  struct Kill {
    pid_t pid;
    ~Kill() {
      if (pid > 0 && collect_detached(pid) == std::nullopt) {
        ::kill(pid, SIGKILL);
        (void)wait_end(pid);
      }
    }
  } kill_at_end{pid};
  // posix_spawn returns once the exec is past its point of no return; the new
  // program's words show a moment later.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (proc_file(pid, "cmdline").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(nul_separated(proc_file(pid, "cmdline")), (std::vector<std::string>{"sleep", "1000"}));

  // Its descriptors: the three on /dev/null and nothing of the door's. (Its
  // loader opens a library for a moment as it starts, so the test waits for the
  // three alone; a descriptor of the door's would keep it waiting to the end.)
  const std::vector<std::string> null_three{"0 /dev/null", "1 /dev/null", "2 /dev/null"};
  std::vector<std::string> fds;
  while (std::chrono::steady_clock::now() < deadline) {
    fds = descriptors(pid);
    if (fds == null_three) break;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(fds, null_three);
  // Nothing ignored, SIGPIPE included, but glibc's own signals 32 and 33 (no
  // program's: its C library sets them up itself), which its posix_spawn leaves
  // ignored in the child.
  const unsigned long long glibc_own = (1ULL << 31) | (1ULL << 32);
  EXPECT_EQ(std::stoull(status_field(pid, "SigIgn"), nullptr, 16) & ~glibc_own, 0u);
  EXPECT_EQ(status_field(pid, "SigBlk"), "0000000000000000");
  // A session and process group of its own.
  EXPECT_EQ(group_and_session(pid), (std::pair<long, long>{pid, pid}));
  EXPECT_NE(::getsid(0), pid);

  const std::vector<std::string> env = nul_separated(proc_file(pid, "environ"));
  auto count = [&env](const std::string& prefix) {
    return std::count_if(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(prefix); });
  };
  EXPECT_EQ(count("PLEBIX_REASON="), 1);
  EXPECT_NE(std::find(env.begin(), env.end(), "PLEBIX_REASON=a $(reason)"), env.end());
  EXPECT_NE(std::find(env.begin(), env.end(), "PLEBIX_NODE=7"), env.end());
  EXPECT_NE(std::find(env.begin(), env.end(), "DETACHED_TEST_KEPT=kept"), env.end());

  ASSERT_EQ(collect_detached(pid), std::nullopt);  // still running
  ::kill(pid, SIGKILL);
  const auto end = wait_end(pid);
  kill_at_end.pid = -1;
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, DetachedEnd::Kind::Signalled);
  EXPECT_EQ(end->code, SIGKILL);
  EXPECT_TRUE(end->failed());
  EXPECT_EQ(describe_detached_end(*end), "signal 9 (Killed)");
}

TEST(DetachedProgram, ItsEndIsCollectedAsItCame) {
  const struct {
    std::vector<std::string> words;
    DetachedEnd::Kind kind;
    int code;
    bool failed;
    std::string description;
  } cases[] = {
      {{"/bin/sh", "-c", "exit 0"}, DetachedEnd::Kind::Exited, 0, false, "exit code 0"},
      {{"sh", "-c", "exit 3"}, DetachedEnd::Kind::Exited, 3, true, "exit code 3"},
      {{"sh", "-c", "kill -TERM $$"}, DetachedEnd::Kind::Signalled, SIGTERM, true, "signal 15 (Terminated)"},
  };
  for (const auto& c : cases) {
    const DetachedStart start = start_detached(c.words, {});
    ASSERT_TRUE(start.started()) << c.words.back();
    const auto end = wait_end(start.pid);
    ASSERT_TRUE(end.has_value()) << c.words.back();
    EXPECT_EQ(end->kind, c.kind) << c.words.back();
    EXPECT_EQ(end->code, c.code) << c.words.back();
    EXPECT_EQ(end->failed(), c.failed) << c.words.back();
    EXPECT_EQ(describe_detached_end(*end), c.description);
  }
}

// The name is looked up as execvp does: a bare name in PATH, a name with a "/"
// as a path from the working directory.
TEST(DetachedProgram, ANameIsLookedUpInPathAPathIsTakenAsItIs) {
  test::TempDir dir;
  fs::create_directory(dir / "bin");
  test::write_file(dir / "bin" / "plebix-test-notifier", "#!/bin/sh\nexit 4\n");
  fs::permissions(dir / "bin" / "plebix-test-notifier", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
  const DetachedStart by_name = start_detached({"plebix-test-notifier"}, {});
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(by_name.started()) << by_name.error;
  EXPECT_EQ(wait_end(by_name.pid)->code, 4);

  const DetachedStart by_path = start_detached({"bin/plebix-test-notifier"}, {});
  ASSERT_TRUE(by_path.started()) << by_path.error;
  EXPECT_EQ(wait_end(by_path.pid)->code, 4);
}

TEST(DetachedProgram, AProgramThatCannotStartIsToldByTheStart) {
  test::TempDir dir;
  test::write_file(dir / "not-executable", "#!/bin/sh\nexit 0\n");
  fs::permissions(dir / "not-executable", fs::perms::owner_read | fs::perms::owner_write);
  test::write_file(dir / "no-interpreter-line", "echo a script without its #! line\n");
  fs::permissions(dir / "no-interpreter-line", fs::perms::owner_all);
  fs::create_directory(dir / "a-directory");
  const struct {
    std::vector<std::string> words;
    int error;
  } cases[] = {
      {{"plebix-no-such-program", "x"}, ENOENT},
      {{"/nonexistent/notify"}, ENOENT},
      {{""}, ENOENT},
      {{(dir / "not-executable").string()}, EACCES},
      {{(dir / "a-directory").string()}, EACCES},
      {{(dir / "no-interpreter-line").string()}, ENOEXEC},
  };
  for (const auto& c : cases) {
    const DetachedStart start = start_detached(c.words, {});
    EXPECT_FALSE(start.started()) << c.words.front();
    EXPECT_EQ(start.error, c.error) << c.words.front();
  }
}

}  // namespace
}  // namespace plebix::kit
