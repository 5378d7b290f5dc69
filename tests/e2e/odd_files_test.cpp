// The built programs given odd files and descriptors by a host or a sysop: a
// configuration file that is no regular file, standard output closed at the
// start, poll files that are links to nowhere. None of it may hang a node, put a
// screen into a file, or make a file outside the door's directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "door/kit/os/directory_access.h"
#include "door/polls/records.h"
#include "tests/e2e/door_host.h"
#include "tests/support/other_user.h"

namespace plebix::test::door_host {
namespace {

const std::string k_caller = "Walter Hensley";
const std::string k_config_message =
    "PLeBiX v3.1: Unable to access configuration file.\r\n"
    "Use the -HELP command line option for help, or -LOCAL for local mode.\r\n";

class OddFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "DOOR.SYS", sample("door-sys-remote", "DOOR.SYS"));
    write_file(dir / "plb1.cfg", "Node 1\r\nBBSDir " + dir.path().string() + "\r\n");
  }
  TempDir dir;
};

// ---- the configuration file ----

// A name that is no regular file gets the usual message and exit code at once:
// /dev/zero used to be read for ever at full speed, deaf to SIGTERM and SIGHUP,
// and a FIFO's open waited for ever for a writer.
TEST_F(OddFiles, AConfigurationFileThatIsNoRegularFileEndsTheDoorAtOnce) {
  ASSERT_EQ(::mkfifo((dir / "fifo.cfg").c_str(), 0600), 0);
  fs::create_directory(dir / "dir.cfg");
  for (const std::string name : {"/dev/zero", "fifo.cfg", "dir.cfg"}) {
    SCOPED_TRACE(name);
    auto door = door_on_pty({name});
    EXPECT_EQ(door->wait_exit(10s), 0) << visible_text(door->output());
    EXPECT_EQ(door->output(), k_config_message);
    EXPECT_TRUE(host_settings_back(*door));
    EXPECT_FALSE(fs::exists(dir / "PLB31.USR"));
    // The sysop finds why in the start directory's log.
    const std::string log = read_file(dir / "PLB31.LOG");
    EXPECT_NE(log.find("Unable to access configuration file. Tried "), std::string::npos) << log;
    EXPECT_NE(log.find(name == "dir.cfg" ? ": Is a directory" : ": not a regular file"),
              std::string::npos)
        << log;
    fs::remove(dir / "PLB31.LOG");
  }
}

// A log name that is a FIFO nobody reads does not hold the start up: the session
// runs (its log lines have nowhere to go).
TEST_F(OddFiles, ALogThatIsAFifoNobodyReadsDoesNotHoldTheSessionUp) {
  ASSERT_EQ(::mkfifo((dir / "PLB31.LOG").c_str(), 0600), 0);
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
  door->send("q");
  ASSERT_TRUE(read_until_visible(*door, "ENTER", 10s)) << visible_text(door->output());
  door->send("\r");
  EXPECT_EQ(door->wait_exit(10s), 0);
  EXPECT_EQ(user_names(dir / "PLB31.USR"), std::vector<std::string>{k_caller});
}

// ---- standard output closed at the start ----

// Runs `argv` with standard input on a pipe (returned in `input`) and standard
// output closed, as a careless host may start a program.
pid_t start_with_stdout_closed(const std::vector<std::string>& argv, int& input) {
  int to_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    clean_environment();
    ::dup2(to_child[0], 0);
    ::close(1);
    std::vector<char*> av;
    for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    ::execv(av[0], av.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  input = to_child[1];
  return pid;
}

std::optional<int> reap_within(pid_t pid, Ms limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int st = 0;
    if (::waitpid(pid, &st, WNOHANG) == pid) {
      return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return std::nullopt;
    }
    ::usleep(10'000);
  }
}

// The activity log must not take descriptor 1: the session's screens would all
// go into it. The log holds its own lines and nothing else.
TEST_F(OddFiles, StandardOutputClosedAtTheStartKeepsTheScreenOutOfTheLog) {
  int input = -1;
  const pid_t pid = start_with_stdout_closed({k_door, "plb1.cfg"}, input);
  ASSERT_GT(pid, 0);
  // The caller's record is made after the log is open; then the caller hangs up.
  const auto end = std::chrono::steady_clock::now() + 15s;
  while (user_names(dir / "PLB31.USR").empty() && std::chrono::steady_clock::now() < end) {
    ::usleep(10'000);
  }
  EXPECT_EQ(user_names(dir / "PLB31.USR"), std::vector<std::string>{k_caller});
  ::close(input);
  EXPECT_EQ(reap_within(pid, 15s), 1);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(k_caller, "Carrier lost, exiting door")));
  EXPECT_EQ(read_file(dir / "PLB31.LOG").find("\x1b["), std::string::npos);
}

// plbcfg writes its file through a descriptor of its own: with standard output
// closed, the dialogue's screens must not land in the configuration file.
TEST_F(OddFiles, StandardOutputClosedAtTheStartKeepsTheDialogueOutOfPlbcfgsFile) {
  int input = -1;
  const pid_t pid = start_with_stdout_closed({PLBCFG_BINARY}, input);
  ASSERT_GT(pid, 0);
  const std::string script = "\rJoe\nBBS\n3\n";
  ASSERT_EQ(::write(input, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  ::close(input);
  EXPECT_EQ(reap_within(pid, 15s), 0);
  const std::string file = read_file(dir / "plb3.cfg");
  EXPECT_EQ(file.rfind("; PLeBiX v3.1 for Linux\r\n", 0), 0u) << file.substr(0, 200);
  EXPECT_EQ(file.find("\x1b["), std::string::npos);
  EXPECT_EQ(file.find("Quitting"), std::string::npos);
}

// ---- poll files that are links ----

// A poll file that is a link to nowhere: the door refuses it with the operation's
// usual message and makes no file where the link points, outside its directory.
TEST_F(OddFiles, APollFileThatLinksToNowhereIsRefusedAndNothingIsMadeElsewhere) {
  fs::create_directory(dir / "outside");
  fs::create_symlink(dir / "outside" / "questions", dir / "PLB31.QST");
  {
    auto door = door_on_pty({"plb1.cfg"});
    ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
    door->send("a");
    ASSERT_TRUE(read_until_visible(*door, "Unable to access the question file.", 10s))
        << visible_text(door->output());
    ASSERT_TRUE(read_until_visible(*door, "ENTER", 10s));
    door->send("\r");
    EXPECT_EQ(door->wait_exit(10s), 1);
  }
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
  EXPECT_TRUE(fs::is_symlink(dir / "PLB31.QST"));

  fs::remove(dir / "PLB31.USR");  // made by the session above
  fs::create_symlink(dir / "outside" / "users", dir / "PLB31.USR");
  {
    auto door = door_on_pty({"plb1.cfg"});
    ASSERT_TRUE(read_until_visible(*door, "Unable to access user file. File may be locked or full.", 15s))
        << visible_text(door->output());
    ASSERT_TRUE(read_until_visible(*door, "ENTER", 10s));
    door->send("\r");
    EXPECT_EQ(door->wait_exit(10s), 1);
  }
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

// A door directory that other users may write (mode 0777), where one of them put
// links as the poll files to a private file of the door's user: the door neither
// writes a user record over it nor takes it for questions. The caller sees each
// operation's usual message, the log says why, and the start warns of the
// directory.
TEST_F(OddFiles, LinksPlantedInADirectoryOthersMayWriteAreRefused) {
  fs::create_directory(dir / "private");
  fs::permissions(dir / "private", fs::perms::owner_all);
  const std::string secret = "the door's user's private file\n";
  write_file(dir / "private" / "secret", secret);
  fs::permissions(dir.path(), fs::perms::all);
  const std::string mode = "(mode 0777, owner " + kit::user_name(::geteuid()) + ")";
  const std::string why = ", and other users may write " + dir.path().string() + " " + mode;
  const std::vector<std::string> warnings = shared_directory_warnings(dir.path(), mode);
  auto start_of = [&](const std::vector<std::string>& log) {
    return std::vector<std::string>(log.begin() + 3, log.begin() + 3 + static_cast<long>(warnings.size()));
  };
  const std::size_t after = 3 + warnings.size();

  fs::create_symlink(dir / "private" / "secret", dir / "PLB31.USR");
  {
    auto door = door_on_pty({"plb1.cfg"});
    ASSERT_TRUE(read_until_visible(*door, "Unable to access user file. File may be locked or full.", 15s))
        << visible_text(door->output());
    ASSERT_TRUE(read_until_visible(*door, "ENTER", 10s));
    door->send("\r");
    EXPECT_EQ(door->wait_exit(10s), 1);
  }
  EXPECT_EQ(read_file(dir / "private" / "secret"), secret);
  auto log = log_texts(dir / "PLB31.LOG");
  ASSERT_EQ(log.size(), 6u + warnings.size()) << read_file(dir / "PLB31.LOG");
  EXPECT_EQ(start_of(log), warnings);
  EXPECT_EQ(log[after], "PLB31.USR refused: it is a link" + why);

  fs::remove(dir / "PLB31.USR");
  fs::remove(dir / "PLB31.LOG");
  fs::create_symlink(dir / "private" / "secret", dir / "PLB31.QST");
  {
    auto door = door_on_pty({"plb1.cfg"});
    ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
    door->send("a");
    ASSERT_TRUE(read_until_visible(*door, "Unable to access the question file.", 10s))
        << visible_text(door->output());
    ASSERT_TRUE(read_until_visible(*door, "ENTER", 10s));
    door->send("\r");
    EXPECT_EQ(door->wait_exit(10s), 1);
  }
  EXPECT_EQ(read_file(dir / "private" / "secret"), secret);
  EXPECT_TRUE(fs::is_symlink(dir / "PLB31.QST"));
  log = log_texts(dir / "PLB31.LOG");
  ASSERT_GE(log.size(), after + 1) << read_file(dir / "PLB31.LOG");
  EXPECT_EQ(start_of(log), warnings);
  EXPECT_EQ(log[after], "PLB31.QST refused: it is a link" + why);
}

// The activity log in a start directory that other users may write: one of them
// put a link as PLB31.LOG to a private file of the door's user, to have the
// door append the callers' names and the log's lines to it. The door does not
// follow it; the session runs without its log, and the link stays as it was.
TEST_F(OddFiles, ALinkPlantedAsTheLogInADirectoryOthersMayWriteIsNotFollowed) {
  fs::create_directory(dir / "private");
  fs::permissions(dir / "private", fs::perms::owner_all);
  const std::string secret = "the door's user's private file\n";
  write_file(dir / "private" / "secret", secret);
  fs::permissions(dir.path(), fs::perms::all);
  fs::create_symlink(dir / "private" / "secret", dir / "PLB31.LOG");
  {
    auto door = door_on_pty({"plb1.cfg"});
    ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
    door->send("q");
    ASSERT_TRUE(read_until_visible(*door, "ENTER", 10s));
    door->send("\r");
    EXPECT_EQ(door->wait_exit(10s), 0);
  }
  EXPECT_EQ(read_file(dir / "private" / "secret"), secret);
  EXPECT_TRUE(fs::is_symlink(dir / "PLB31.LOG"));
  EXPECT_EQ(user_names(dir / "PLB31.USR"), std::vector<std::string>{k_caller});
}

// The traps of a sysop's first install, with the door run as the BBS's user (here
// nobody, the test being root): a door directory that user cannot write, then
// a user file a first try as root left to root. Each caller gets the usual
// message and exit code 1; the log says what the door tried, where and why.
TEST_F(OddFiles, PermissionMistakesAreToldInTheLog) {
  if (const std::string why = other_user_unavailable(); !why.empty()) GTEST_SKIP() << why;
  ProgramForNobody door_program(k_door);
  if (!door_program.unavailable().empty()) GTEST_SKIP() << door_program.unavailable();
  fs::permissions(dir.path(), static_cast<fs::perms>(0755));
  if (const std::string why = unreachable_for_nobody(dir.path()); !why.empty()) GTEST_SKIP() << why;
  const std::string users = (dir / "PLB31.USR").string();
  auto run_as_nobody = [&] {
    write_file(dir / "PLB31.LOG", "");
    fs::permissions(dir / "PLB31.LOG", static_cast<fs::perms>(0666));
    const termios settings = host_settings();
    PtyChild door(&settings, [&]() -> int {
      if (!become_nobody()) return 126;
      exec_door({"plb1.cfg"}, {}, door_program.path());
    });
    EXPECT_TRUE(read_until_visible(door, "Unable to access user file. File may be locked or full.", 15s))
        << visible_text(door.output());
    EXPECT_TRUE(read_until_visible(door, "ENTER", 10s));
    door.send("\r");
    EXPECT_EQ(door.wait_exit(10s), 1);
  };

  // The directory is root's: nothing can be created there.
  auto want = session_log(k_caller, "Exiting door with errorlevel 1");
  want.insert(want.begin() + 3, {"No sysop console: cannot create plebix-node1.sock in " + dir.path().string() +
                                     ": Permission denied",
                                 "Unable to create " + users +
                                     ": Permission denied (its directory: mode 0755, owner root; the door runs "
                                     "as nobody)"});
  run_as_nobody();
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", want));
  EXPECT_FALSE(fs::exists(users));
  fs::remove(dir / "PLB31.LOG");

  // The directory is nobody's, but root's first try left the user file behind.
  ASSERT_EQ(::chown(dir.path().c_str(), k_nobody, k_nobody), 0);
  write_file(dir / "PLB31.USR", "");
  want = session_log(k_caller, "Exiting door with errorlevel 1");
  want.insert(want.begin() + 3, "Unable to open " + users +
                                    " for reading and appending: Permission denied (the file: mode 0644, owner "
                                    "root; the door runs as nobody)");
  run_as_nobody();
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", want));
  EXPECT_EQ(read_file(dir / "PLB31.USR"), "");
}

// Links the sysop made to existing files keep working: the votes go into them.
TEST_F(OddFiles, PollFilesThatLinkToExistingFilesKeepWorking) {
  fs::create_directory(dir / "shared");
  QuestionRecord q;
  set_text(q.question, "Tea or coffee?");
  set_text(q.answers[0], "Tea");
  set_text(q.answers[1], "Coffee");
  q.answer_count = 2;
  set_text(q.author, "Dana Whitfield");
  const auto bytes = encode(q);
  write_file(dir / "shared" / "questions", std::string(bytes.begin(), bytes.end()));
  write_file(dir / "shared" / "users", "");
  fs::create_symlink(dir / "shared" / "questions", dir / "PLB31.QST");
  fs::create_symlink(dir / "shared" / "users", dir / "PLB31.USR");
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
  door->send("v");
  ASSERT_TRUE(read_until_visible(*door, "Choose a question", 10s)) << visible_text(door->output());
  door->send("1");
  ASSERT_TRUE(read_until_visible(*door, "to quit: ", 10s)) << visible_text(door->output());
  door->send("2\r");
  ASSERT_TRUE(read_until_visible(*door, "ToTal", 10s)) << visible_text(door->output());
  door->send("\r");
  ASSERT_TRUE(read_until_visible(*door, "all the questions", 10s)) << visible_text(door->output());
  door->send("\r");
  door->send("q");
  ASSERT_TRUE(read_until_visible(*door, "ENTER", 10s));
  door->send("\r");
  EXPECT_EQ(door->wait_exit(10s), 0);
  EXPECT_TRUE(fs::is_symlink(dir / "PLB31.QST"));
  const std::string stored = read_file(dir / "shared" / "questions");
  ASSERT_EQ(stored.size(), QuestionRecord::k_size);
  QuestionBytes raw{};
  std::copy(stored.begin(), stored.end(), raw.begin());
  EXPECT_EQ(decode(raw).votes[1], 1);
  EXPECT_EQ(user_names(dir / "shared" / "users"), std::vector<std::string>{k_caller});
}

}  // namespace
}  // namespace plebix::test::door_host
