/*
 * Runs the kit's activity log through short sessions in a temporary directory and checks the file
 * they leave, the log's state and the records sent to the system log. A session goes through
 * kit_log_open, then door_log_write and kit_log_event, then kit_log_close, or
 * kit_log_close_unexpected when the process ends without one. These are free functions whose log
 * outlives any one call, so the fixture discards it before and after each test. The control record
 * must be filled before the open, because the switches, the file name and the heading come from
 * it. Two tests fork, to see what remains after an exit and after a kill.
 */
#include "door/kit/activity_log_session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "door/kit/kit.h"
#include "door/kit/os/directory_access.h"
#include "tests/support/session_fixture.h"
#include "tests/support/syslog_listener.h"

namespace plebix::kit {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using text::ActivityLog;

// std::tm counts years from 1900 and months from 0, so 97 and 3 mean April 1997. The weekday is
// set by hand to 6, Saturday, as nothing here calls mktime to work it out. The expected lines
// therefore read "Sat 05 Apr 97" and "14:03:27".
std::tm fixed_time() {
  std::tm t{};
  t.tm_year = 97;
  t.tm_mon = 3;
  t.tm_mday = 5;
  t.tm_wday = 6;
  t.tm_hour = 14;
  t.tm_min = 3;
  t.tm_sec = 27;
  return t;
}

// The heading as the log must write it, led by an empty line and with CR LF ends. It repeats the
// program name, the user name and the time that the fixture sets, so a change to one of them must
// be made here too.
constexpr const char* k_session_start =
    "\r\n"
    "----------  Sat 05 Apr 97, PLeBiX v3.1\r\n"
    "> 14:03:27  Jane Caller entering door\r\n";

// A fresh kit and log, set up as the door sets the control record before door_init.
class LogSession : public ::testing::Test {
 protected:
  LogSession() {
    // Drops what an earlier test in the same process may have left. The time source must be in
    // place before a test opens the log, since the heading already carries the time.
    kit_log_discard();
    kit_log_set_time_source(fixed_time);
    DoorControl& c = m_kit->control;
    c.log_enabled = true;
    std::strcpy(c.log_file_name, "PLB31.LOG");
    std::strcpy(c.program_name, "PLeBiX v3.1");
    std::strcpy(c.user_name, "Jane Caller");
  }
  // Runs before the members are destroyed, so the log is let go while the kit and the directory
  // still exist.
  ~LogSession() override {
    kit_log_discard();
    kit_log_set_time_source({});
  }

  DoorControl& control() { return m_kit->control; }
  fs::path log_file() const { return m_dir / "PLB31.LOG"; }

  // Declared before the kit, hence built first and destroyed last.
  test::TempDir m_dir;
  ScopedKit m_kit;
};

TEST_F(LogSession, StartedAndLeftAtOnce) {
  ASSERT_TRUE(kit_log_open(m_dir.path()));
  EXPECT_TRUE(door_log_write("User has voted on 0 question(s)"));
  kit_log_close(EndReason::DoorExit, 0);
  EXPECT_EQ(kit_log_state(), ActivityLog::State::Closed);
  EXPECT_EQ(read_file(log_file()), std::string(k_session_start) +
                                       "> 14:03:27  User has voted on 0 question(s)\r\n"
                                       "> 14:03:27  Exiting door with errorlevel 0\r\n");
}

TEST_F(LogSession, ExitLineForEveryEnd) {
  struct Case {
    EndReason reason;
    int errorlevel;
    const char* line;
  };
  // The reason alone picks the text: CarrierLost and the first DoorExit both pass errorlevel 1 and
  // get different lines. Only DoorExit puts the number into its line, which the last two cases
  // show with 1 and 0.
  const Case cases[] = {
      {EndReason::CarrierLost, 1, "> 14:03:27  Carrier lost, exiting door\r\n"},
      {EndReason::SysopHangUp, 2, "> 14:03:27  System operator terminating call, exiting door\r\n"},
      {EndReason::TimeExpired, 3, "> 14:03:27  User's time limit expired, exiting door\r\n"},
      {EndReason::Inactivity, 4,
       "> 14:03:27  User keyboard inactivity time limit exceeded, exiting door\r\n"},
      {EndReason::SysopDropToBbs, 5,
       "> 14:03:27  System operator returning user to BBS, exiting door\r\n"},
      {EndReason::DoorExit, 1, "> 14:03:27  Exiting door with errorlevel 1\r\n"},
      {EndReason::DoorExit, 0, "> 14:03:27  Exiting door with errorlevel 0\r\n"},
  };
  for (const auto& c : cases) {
    // The expected text holds a single session, so no case may find the file or the state of the
    // one before. The fixed time source survives the discard, as the equal time stamps show.
    fs::remove(log_file());
    kit_log_discard();
    ASSERT_TRUE(kit_log_open(m_dir.path()));
    EXPECT_TRUE(door_log_write("User has voted on 2 question(s)"));
    kit_log_close(c.reason, c.errorlevel);
    EXPECT_EQ(read_file(log_file()), std::string(k_session_start) +
                                         "> 14:03:27  User has voted on 2 question(s)\r\n" + c.line);
  }
}

TEST_F(LogSession, RelativeNameComesFromTheStartDirectory) {
  const fs::path start = m_dir / "start";
  fs::create_directory(start);
  ASSERT_TRUE(kit_log_open(start));  // the current directory is m_dir
  kit_log_close(EndReason::DoorExit, 0);
  EXPECT_TRUE(fs::exists(start / "PLB31.LOG"));
  EXPECT_FALSE(fs::exists(log_file()));
}

TEST_F(LogSession, RetryAfterADirectoryChangeKeepsTheStartFile) {
  std::strcpy(control().log_file_name, "logs/PLB31.LOG");
  // No logs directory yet, and the bare name that an unusable path falls back
  // to is taken by a directory.
  fs::create_directory(m_dir / "PLB31.LOG");
  // Both places fail here, the named path and the bare name, yet the start directory passed in is
  // remembered for later tries.
  EXPECT_FALSE(kit_log_open(m_dir.path()));
  EXPECT_EQ(kit_log_state(), ActivityLog::State::Closed);
  kit_log_event("User paging system operator");  // lost while the log is closed
  EXPECT_FALSE(door_log_write("User adding questions: Early?"));

  // The door changes to its own directory, which has a logs directory of its own.
  const fs::path door_dir = m_dir / "door";
  fs::create_directories(door_dir / "logs");
  fs::current_path(door_dir);
  fs::create_directory(m_dir / "logs");
  // A write while the log is closed tries the open again. The name is resolved from the remembered
  // start directory, so the file appears in m_dir/logs although door/logs would fit the current
  // directory.
  EXPECT_TRUE(door_log_write("User has voted on 1 question(s)"));
  kit_log_close(EndReason::CarrierLost, 1);
  fs::current_path(m_dir.path());

  EXPECT_FALSE(fs::exists(door_dir / "logs" / "PLB31.LOG"));
  // The heading comes with the open that succeeds. The paging event and the "Early?" line are
  // absent because nothing is queued while the log is closed.
  EXPECT_EQ(read_file(m_dir / "logs" / "PLB31.LOG"),
            std::string(k_session_start) +
                "> 14:03:27  User has voted on 1 question(s)\r\n"
                "> 14:03:27  Carrier lost, exiting door\r\n");
}

// The texts of the system log's records, tag and time stripped.
std::vector<std::string> record_texts(test::SyslogListener& syslog) {
  // Cuts after the first "]: ", so a later one inside the text is kept. For "door[12]: text" the
  // find gives 7, and 7 + 3 is where the text starts.
  std::vector<std::string> texts;
  for (const std::string& record : syslog.take()) texts.push_back(record.substr(record.find("]: ") + 3));
  return texts;
}

// LogFileName with a DOS path: no file of that literal name, the log in the start
// directory under its bare name, and why in both logs.
TEST_F(LogSession, ADosPathIsTakenAsItsBareNameAndBothLogsSayWhy) {
  test::SyslogListener syslog{m_dir / "syslog.sock"};
  // Must be set before the open, which is the call that reports the trouble.
  m_kit->system_log_socket = syslog.path().string();
  std::strcpy(control().log_file_name, "C:\\BBS\\LOGS\\PLB31.LOG");
  ASSERT_TRUE(kit_log_open(m_dir.path()));
  kit_log_close(EndReason::DoorExit, 0);
  // The message shows the path as it was tried, with slashes for backslashes and below the start
  // directory, then the setting as it was written. There is no C: directory there, hence "No such
  // file or directory".
  const std::string why = "Unable to open the activity log " + (m_dir / "C:/BBS/LOGS/PLB31.LOG").string() +
                          " (LogFileName C:\\BBS\\LOGS\\PLB31.LOG): No such file or directory; it is written to " +
                          log_file().string() + " instead";
  // The activity log carries the same sentence as its first line after the heading, with a time
  // stamp.
  EXPECT_EQ(read_file(log_file()), std::string(k_session_start) + "> 14:03:27  " + why +
                                       "\r\n> 14:03:27  Exiting door with errorlevel 0\r\n");
  EXPECT_EQ(record_texts(syslog), std::vector<std::string>{why});
  EXPECT_FALSE(fs::exists(m_dir / "C:"));
  EXPECT_FALSE(fs::exists(m_dir / "C:\\BBS\\LOGS\\PLB31.LOG"));
}

// A log that cannot be opened anywhere is the system log's to tell: the sysop
// otherwise finds nothing at all.
TEST_F(LogSession, ALogThatCannotBeOpenedIsToldToTheSystemLog) {
  test::SyslogListener syslog{m_dir / "syslog.sock"};
  m_kit->system_log_socket = syslog.path().string();
  // A directory in the log's place makes the open fail. The name is already a bare one, so there
  // is no second place to fall back to.
  fs::create_directory(log_file());
  EXPECT_FALSE(kit_log_open(m_dir.path()));
  EXPECT_EQ(record_texts(syslog), std::vector<std::string>{"Unable to open the activity log " +
                                                           log_file().string() +
                                                           ": Is a directory; the session keeps no activity log"});
}

// A start directory that other users may write (mode 0777), where one of them
// planted PLB31.LOG as a link to a private file of the door's user: the door
// appends no line to it (callers' names among them), runs without its log, and
// the system log says why.
TEST_F(LogSession, ALinkPlantedAsTheLogWhereOthersMayWriteIsRefused) {
  const fs::path private_dir = m_dir / "private";
  fs::create_directory(private_dir);
  test::write_file(private_dir / "secret", "private\n");
  test::SyslogListener syslog{private_dir / "syslog.sock"};
  m_kit->system_log_socket = syslog.path().string();
  fs::permissions(m_dir.path(), fs::perms::all);
  fs::create_symlink(private_dir / "secret", log_file());
  EXPECT_FALSE(kit_log_open(m_dir.path()));
  // This write tries the open again and is refused again, but the system log below holds one
  // record: the refusal is told once, not at each try.
  EXPECT_FALSE(door_log_write("User adding questions: Where does this go?"));
  kit_log_close(EndReason::DoorExit, 0);
  fs::permissions(m_dir.path(), fs::perms::owner_all);
  EXPECT_EQ(read_file(private_dir / "secret"), "private\n");
  EXPECT_TRUE(fs::is_symlink(log_file()));
  EXPECT_EQ(record_texts(syslog),
            std::vector<std::string>{"PLB31.LOG refused: it is a link, and other users may write " +
                                     m_dir.path().string() + " (mode 0777, owner " + user_name(::geteuid()) +
                                     "); the session keeps no activity log"});
  // Once the link is gone, a log of its own opens there.
  fs::remove(log_file());
  // The directory is back to owner-only and the name is free, so the retry inside this write can
  // create the file.
  EXPECT_TRUE(door_log_write("User adding questions: Here?"));
  // symlink_status looks at the name itself; a plain status would follow a link and report its
  // target.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log_file())));
}

TEST_F(LogSession, SwitchedOffCreatesNoFile) {
  struct Case {
    bool enabled;
    bool disabled;
  };
  // Either flag is enough to switch the log off: logging_disabled wins over log_enabled in the
  // first case, and log_enabled is false in the second. Opens and writes still return true, so a
  // caller doesn't take a log that is switched off for a failure.
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    kit_log_discard();
    control().log_enabled = c.enabled;
    control().logging_disabled = c.disabled;
    EXPECT_TRUE(kit_log_open(m_dir.path()));
    EXPECT_EQ(kit_log_state(), ActivityLog::State::SwitchedOff);
    EXPECT_TRUE(door_log_write("User has voted on 0 question(s)"));
    kit_log_event("Entering sysop chat mode");
    kit_log_close(EndReason::DoorExit, 0);
    kit_log_close_unexpected();
    EXPECT_TRUE(fs::is_empty(m_dir.path()));
  }
}

TEST_F(LogSession, EmptyNameFallsBackToDoorLog) {
  control().log_file_name[0] = '\0';
  ASSERT_TRUE(kit_log_open(m_dir.path()));
  kit_log_close(EndReason::DoorExit, 0);
  EXPECT_TRUE(fs::exists(m_dir / "DOOR.LOG"));
}

TEST_F(LogSession, WriteBeforeTheSessionOpenedTheLogOpensItHere) {
  // With no open before it, the write opens the log itself, in the current directory. The "% s" in
  // the text would be a conversion in a printf format, so the caller's words must be written as
  // they are.
  EXPECT_TRUE(door_log_write("User adding questions: 100% sure?"));
  kit_log_close(EndReason::DoorExit, 0);
  EXPECT_EQ(read_file(log_file()), std::string(k_session_start) +
                                       "> 14:03:27  User adding questions: 100% sure?\r\n"
                                       "> 14:03:27  Exiting door with errorlevel 0\r\n");
}

TEST_F(LogSession, EventsWhileOpenAndTheUnexpectedEnd) {
  ASSERT_TRUE(kit_log_open(m_dir.path()));
  kit_log_event("Terminating sysop chat mode");
  kit_log_close_unexpected();
  // The first call writes "Exiting door" and closes the log. The second call and the normal close
  // after it find nothing open and add no line.
  kit_log_close_unexpected();
  kit_log_close(EndReason::DoorExit, 0);
  EXPECT_EQ(read_file(log_file()), std::string(k_session_start) +
                                       "> 14:03:27  Terminating sysop chat mode\r\n"
                                       "> 14:03:27  Exiting door\r\n");
}

TEST_F(LogSession, NormalCloseLeavesNothingForTheUnexpectedEnd) {
  ASSERT_TRUE(kit_log_open(m_dir.path()));
  kit_log_close(EndReason::SysopHangUp, 2);
  kit_log_close_unexpected();
  EXPECT_EQ(read_file(log_file()),
            std::string(k_session_start) +
                "> 14:03:27  System operator terminating call, exiting door\r\n");
}

// Runs `child` in a forked process and returns its wait status.
template <typename F>
int in_child(F&& child) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    child();
    // Without this, a child whose function returned would go on to run the remaining tests as a
    // second copy of the test program.
    std::_Exit(99);  // child() should not come back
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST_F(LogSession, ProcessExitWritesTheUnexpectedExitLine) {
  const int status = in_child([&] {
    // Registered in the child only, so the parent's own exit is unaffected. std::exit runs this
    // handler but not the fixture's destructor, which leaves the directory to the parent. A failed
    // open leaves through _Exit(98), which skips the handler, and the code tells the parent, as a
    // failed expectation in the child would not.
    std::atexit(kit_log_close_unexpected);
    if (!kit_log_open(m_dir.path())) std::_Exit(98);
    (void)door_log_write("User has voted on 0 question(s)");
    std::exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(log_file()), std::string(k_session_start) +
                                       "> 14:03:27  User has voted on 0 question(s)\r\n"
                                       "> 14:03:27  Exiting door\r\n");
}

TEST_F(LogSession, EveryLineIsOnDiskWhenTheProcessIsKilled) {
  const int status = in_child([&] {
    if (!kit_log_open(m_dir.path())) std::_Exit(98);
    (void)door_log_write("User adding questions: Killed?");
    // SIGKILL can't be caught, so no handler runs and no stdio buffer is flushed. The line is
    // found only if door_log_write had handed it to the system before it returned, and no exit
    // line follows it.
    std::raise(SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(read_file(log_file()),
            std::string(k_session_start) + "> 14:03:27  User adding questions: Killed?\r\n");
}

}  // namespace
}  // namespace plebix::kit
