// The built door as a BBS host starts it: over a pseudo-terminal or pipes, with a
// drop file, and every way its session ends, with exit codes and log lines.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plebix_version.h"
#include "tests/support/door_output.h"
#include "tests/support/pty_child.h"
#include "tests/support/session_fixture.h"

namespace plebix::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string k_door = PLEBIX_BINARY;
const fs::path k_samples = fs::path(PLEBIX_SOURCE_DIR) / "tests/data/dropfiles";
// The menu is drawn and its marquee has started: the first window's cursor move.
const std::string k_menu_ready = "\x1b[22;32H\x1b[22;32H";

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

class DoorSession : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "plb1.cfg", "; test node\r\nNode 1\r\nBBSDir " + dir.path().string() +
                                     "\r\nSysopName Dana Whitfield\r\n" + m_extra_config);
    fs::copy_file(k_samples / "door-sys-remote/DOOR.SYS", dir / "DOOR.SYS");
  }
  void add_config(const std::string& lines) {
    write_file(dir / "plb1.cfg", read_file(dir / "plb1.cfg") + lines);
  }
  TempDir dir;
  std::string m_extra_config;
};

TEST_F(DoorSession, HelpPrintsTheDoorsTextAndEndsWithOne) {
  // First or later, in the door's spelling or as other Linux programs spell it.
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {k_door, "-help"}, {k_door, "plb1.cfg", "-local", "-help"}, {k_door, "--help"},
           {k_door, "plb1.cfg", "-local", "--help"}}) {
    PtyChild door(argv);
    EXPECT_EQ(door.wait_exit(5s), 1) << argv.size() << " " << argv.back();
    EXPECT_TRUE(contains(door.output(),
                         "AVALIABLE COMMAND LINE OPTIONS \nPLeBiX v3.0 \n\n-help  = this screen \n"
                         "-local = local mode \n-reset = resets the door files \n\n"))
        << door.output();
    EXPECT_FALSE(fs::exists(dir / "PLB31.LOG"));
  }
}

// -version answers before anything of a session: no configuration file read
// (none.cfg does not exist), no drop file, no log, no user file; exit code 0.
TEST_F(DoorSession, VersionPrintsTheBuildsVersionAndEndsWithZero) {
  const std::vector<std::vector<std::string>> cases = {
      {k_door, "-version"}, {k_door, "none.cfg", "-local", "-VERSION"}, {k_door, "--version"},
      {k_door, "-reset", "/version"}, {PLBCFG_BINARY, "-version"}, {PLBCFG_BINARY, "--version"}};
  for (const auto& argv : cases) {
    const bool door = argv[0] == k_door;
    PtyChild program(argv);
    EXPECT_EQ(program.wait_exit(5s), 0) << argv.back();
    EXPECT_EQ(program.output(), std::string(door ? "plebix " : "plbcfg ") + PLEBIX_VERSION + "\n")
        << argv.back();
  }
  for (const char* name : {"PLB31.LOG", "PLB31.USR", "PLB31.QST"}) EXPECT_FALSE(fs::exists(dir / name));
}

TEST_F(DoorSession, MissingOptionArgument) {
  PtyChild door({k_door, "plb1.cfg", "-N"});
  EXPECT_EQ(door.wait_exit(5s), 1);
  EXPECT_TRUE(contains(door.output(), "Missing parameter for option: -N\n")) << door.output();
}

// A start that fails leaves the sysop its reason in the log (the default
// PLB31.LOG of the start directory, as the unread file can name no other): an
// empty line, the header and one entry with every name tried.
::testing::AssertionResult start_failure_logged(const fs::path& log, const std::string& report) {
  const auto lines = log_texts(log);
  if (lines.size() == 3 && lines[0].empty() && lines[1].starts_with("----------  ") &&
      lines[1].ends_with(", PLeBiX v3.1") && lines[2] == report) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure() << "log:";
  for (const auto& line : lines) failure << "\n  [" << line << "]";
  return failure;
}

TEST_F(DoorSession, MissingConfigurationFileEndsWithZero) {
  PtyChild door({k_door, "none.cfg"});
  EXPECT_EQ(door.wait_exit(5s), 0);
  EXPECT_TRUE(contains(door.output(),
                       "PLeBiX v3.1: Unable to access configuration file.\n"
                       "Use the -HELP command line option for help, or -LOCAL for local mode.\n"))
      << door.output();
  EXPECT_TRUE(start_failure_logged(
      dir / "PLB31.LOG", "Unable to access configuration file. Tried " + dir.path().string() +
                             "/none.cfg: No such file or directory (nor in another case)"));
}

TEST_F(DoorSession, MissingDropFileEndsWithZero) {
  fs::remove(dir / "DOOR.SYS");
  PtyChild door({k_door, "plb1.cfg", "-D", "/nonexistent/node1"});
  EXPECT_EQ(door.wait_exit(5s), 0);
  EXPECT_TRUE(contains(door.output(),
                       "PLeBiX v3.1: Unable to read door information (drop) file.\n"
                       "Use the -HELP command line option for help, or -LOCAL for local mode.\n"))
      << door.output();
  const std::string here = dir.path().string();
  EXPECT_TRUE(start_failure_logged(dir / "PLB31.LOG",
                                   "Unable to read door information (drop) file. Looked in -D "
                                   "/nonexistent/node1: no such directory; BBSDir " + here +
                                       ": no drop file"));  // BBSDir is the current directory
}

// The journal's records of `tag` (their texts), or "" when journalctl fails.
std::string journal_texts(const std::string& tag) {
  const std::string command =
      "journalctl -q --no-pager -o cat -t '" + tag + "' --since '-10min' 2>/dev/null";
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// Waits until the journal shows `text` under `tag`, for at most `limit`.
bool journal_shows(const std::string& tag, const std::string& text, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!contains(journal_texts(tag), text)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(200ms);  // journalctl is polled; the record comes when it comes
  }
  return true;
}

// Where the machine has a system log that journalctl reads, the sysop finds a
// failed start there too (the unit tests check the records through a socket of
// their own; this is the real /dev/log).
TEST_F(DoorSession, FailedStartReachesTheJournalWhereThereIsOne) {
  if (!fs::exists("/dev/log") || std::system("command -v journalctl >/dev/null 2>&1") != 0 ||
      std::system("command -v logger >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no /dev/log, journalctl or logger here";
  }
  const std::string token = "probe-" + std::to_string(::getpid());
  const std::string probe = "logger -t plebix-test-probe " + token;
  if (std::system(probe.c_str()) != 0 || !journal_shows("plebix-test-probe", token, 10s)) {
    GTEST_SKIP() << "the journal does not show this user's records";
  }
  const std::string name = "j" + std::to_string(::getpid() % 100000) + ".cfg";
  PtyChild door({k_door, name});
  EXPECT_EQ(door.wait_exit(5s), 0);
  EXPECT_TRUE(journal_shows("plebix", "Unable to access configuration file. Tried " +
                                          dir.path().string() + "/" + name, 15s));
}

// A host that does not enter the door's directory starts the door in the one
// that holds the program (/usr/bin for the package): no configuration there, and
// no log either, wherever the program is. The same start of a program kept
// elsewhere logs as before.
TEST_F(DoorSession, AStartInTheProgramsOwnDirectoryLeavesNoLogThere) {
  TempDir bin;  // the current directory from here on
  fs::copy_file(k_door, bin / "plebix");
  fs::permissions(bin / "plebix", fs::perms::owner_exec, fs::perm_options::add);
  for (const std::string& program : {(bin / "plebix").string(), k_door}) {
    SCOPED_TRACE(program);
    PtyChild door({program, "plb1.cfg"});
    EXPECT_EQ(door.wait_exit(5s), 0);
    EXPECT_TRUE(contains(door.output(), "Unable to access configuration file.")) << door.output();
    const bool own = program != k_door;
    EXPECT_EQ(fs::exists(bin / "PLB31.LOG"), !own);
  }
}

TEST_F(DoorSession, RemoteCallerFromDoorSysQuitsWithZero) {
  PtyChild door({k_door, "plb1.cfg"});
  ASSERT_TRUE(door.read_until(k_menu_ready, 15s)) << door.output();
  door.send("q");
  ASSERT_TRUE(door.read_until("ENTER", 15s));
  door.send("\r");
  EXPECT_EQ(door.wait_exit(5s), 0);
  const auto log = log_texts(dir / "PLB31.LOG");
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[0], "");
  EXPECT_TRUE(contains(log[1], "PLeBiX v3.1"));
  EXPECT_EQ(log[2], "Walter Hensley entering door");
  EXPECT_EQ(log[log.size() - 2], "User has voted on 0 question(s)");
  EXPECT_EQ(log.back(), "Exiting door with errorlevel 0");
  // The user file now knows the caller.
  EXPECT_EQ(fs::file_size(dir / "PLB31.USR"), 736u);
}

TEST_F(DoorSession, InactivityEndsWithFourAfterAWarning) {
  add_config("InactivityTimeout 3\r\n");
  PtyChild door({k_door, "plb1.cfg"});
  ASSERT_TRUE(door.read_until(k_menu_ready, 15s));
  EXPECT_EQ(door.wait_exit(10s), 4);
  const auto log = log_texts(dir / "PLB31.LOG");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "User has voted on 0 question(s)");
  EXPECT_EQ(log.back(), "User keyboard inactivity time limit exceeded, exiting door");
}

TEST_F(DoorSession, TimeLimitEndsWithThree) {
  add_config("MaximumDoorTime 1\r\nInactivityTimeout 600\r\n");
  PtyChild door({k_door, "plb1.cfg"});
  ASSERT_TRUE(door.read_until(k_menu_ready, 15s));
  EXPECT_EQ(door.wait_exit(75s), 3);
  EXPECT_EQ(log_texts(dir / "PLB31.LOG").back(), "User's time limit expired, exiting door");
}

TEST_F(DoorSession, CarrierLossEndsWithOneWithinASecond) {
  PtyChild door({k_door, "plb1.cfg"});
  ASSERT_TRUE(door.read_until(k_menu_ready, 15s));
  const auto hung_up = std::chrono::steady_clock::now();
  door.hang_up();
  EXPECT_EQ(door.wait_exit(5s), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - hung_up, 1500ms);
  const auto log = log_texts(dir / "PLB31.LOG");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "User has voted on 0 question(s)");
  EXPECT_EQ(log.back(), "Carrier lost, exiting door");
}

TEST_F(DoorSession, HostsTerminateEndsCleanlyWithLogLines) {
  PtyChild door({k_door, "plb1.cfg"});
  ASSERT_TRUE(door.read_until(k_menu_ready, 15s));
  door.signal(SIGTERM);
  auto code = door.wait_exit(5s);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 128 + SIGTERM);
  const auto log = log_texts(dir / "PLB31.LOG");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "User has voted on 0 question(s)");
}

// A local session started without a terminal has nobody to type: it says so and
// ends instead of waiting for ever.
TEST_F(DoorSession, LocalSessionWithoutATerminalEndsAtOnce) {
  const std::string command = k_door + " plb1.cfg -local </dev/null >out.txt 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(contains(read_file(dir / "out.txt"), "a local session needs a terminal"));
  EXPECT_FALSE(fs::exists(dir / "PLB31.LOG"));
}

// A "stdio" door on plain pipes, as some hosts start it.
TEST_F(DoorSession, PipesWorkAsWellAsATerminal) {
  int to_door[2];
  int from_door[2];
  ASSERT_EQ(::pipe(to_door), 0);
  ASSERT_EQ(::pipe(from_door), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_door[0], 0);
    ::dup2(from_door[1], 1);
    ::close(to_door[1]);
    ::close(from_door[0]);
    ::execl(k_door.c_str(), k_door.c_str(), "plb1.cfg", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_door[0]);
  ::close(from_door[1]);
  std::string out;
  auto read_until = [&](const std::string& text, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!contains(out, text) && std::chrono::steady_clock::now() < end) {
      pollfd p{from_door[0], POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[4096];
        ssize_t n = ::read(from_door[0], buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
      }
    }
    return contains(out, text);
  };
  EXPECT_TRUE(read_until(k_menu_ready, 15s)) << out;
  ASSERT_EQ(::write(to_door[1], "Q", 1), 1);
  EXPECT_TRUE(read_until("ENTER", 15s));
  ASSERT_EQ(::write(to_door[1], "\r", 1), 1);
  int status = 0;
  bool reaped = false;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!reaped && std::chrono::steady_clock::now() < deadline) {
    reaped = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!reaped) {
      read_until("\x01never", 100ms);
      ::usleep(20'000);
    }
  }
  ::close(to_door[1]);
  ::close(from_door[0]);
  if (!reaped) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(reaped);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace plebix::test
