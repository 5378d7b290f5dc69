// Every way a hosted session of the built door ends: the exit code the BBS sees,
// the log lines in their order, the files and the terminal left behind, and how
// soon the door is gone once the host wants it gone.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/door_host.h"

namespace plebix::test::door_host {
namespace {

const std::string k_caller = "Walter Hensley";
const std::string k_carrier_lost = "Carrier lost, exiting door";

class HostedSession : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "DOOR.SYS", m_drop_file);
    write_config("");
  }
  void write_config(const std::string& extra) {
    write_file(dir / "plb1.cfg", "Node 1\r\nBBSDir " + dir.path().string() +
                                     "\r\nSysopName Dana Whitfield\r\n" + extra);
  }
  // The session's files are whole: the caller's user record, the drop file as
  // the host wrote it, nothing half-written beside them.
  void expect_files_finished() {
    EXPECT_EQ(user_names(dir / "PLB31.USR"), std::vector<std::string>{k_caller});
    EXPECT_EQ(read_file(dir / "DOOR.SYS"), m_drop_file);
    EXPECT_EQ(stray_files(dir.path()), std::vector<std::string>{});
  }
  // Another node holds the user file: an exclusive lock, as the door takes it.
  // The descriptor to close when the other node is done; -1 on failure.
  int hold_user_file() {
    const int fd = ::open((dir / "PLB31.USR").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // Waits (reading the door's output meanwhile) until the session has started:
  // its log says the caller is entering.
  template <typename Door>
  bool wait_for_session_start(Door& door) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!contains(read_file(dir / "PLB31.LOG"), "entering door")) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      door.read_until("\x01never", 20ms);
    }
    return true;
  }
  TempDir dir;
  const std::string m_drop_file = sample("door-sys-remote", "DOOR.SYS");
};

TEST_F(HostedSession, InactivityWarnsThenEndsWithFour) {
  write_config("InactivityTimeout 3\r\n");
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until(k_menu_ready, 15s));
  ASSERT_TRUE(door->read_until("Are you still there?", 15s)) << visible_text(door->output());
  // A key (one the menu does not know: it draws the menu again) starts the wait
  // afresh, so the warning comes a second time before the end.
  door->clear_output();
  door->send("x");
  ASSERT_TRUE(door->read_until("Are you still there?", 15s)) << visible_text(door->output());
  EXPECT_FALSE(contains(door->output(), "No key for too long"));
  EXPECT_EQ(door->wait_exit(10s), 4);
  EXPECT_TRUE(contains(door->output(), "No key for too long: the door ends now."));
  EXPECT_TRUE(host_settings_back(*door));
  EXPECT_TRUE(log_is(dir / "PLB31.LOG",
                     session_log(k_caller, "User keyboard inactivity time limit exceeded, exiting door")));
  expect_files_finished();
}

// ---- the caller's line closes ----

struct HangUp {
  const char* label;
  const char* keys;     // sent once the menu is drawn
  const char* reached;  // visible text that shows the keys took effect
};

void PrintTo(const HangUp& h, std::ostream* os) { *os << h.label; }

class LineClosed : public HostedSession, public ::testing::WithParamInterface<HangUp> {};

// The host closes the pty: the door notices at once, wherever it waits, ends
// with 1 and uses next to no processor time doing so.
TEST_P(LineClosed, EndsWithOneWithinASecond) {
  const HangUp& h = GetParam();
  const auto cpu_before = children_cpu();
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until(k_menu_ready, 15s));
  door->send(h.keys);
  ASSERT_TRUE(read_until_visible(*door, h.reached, 5s)) << visible_text(door->output());
  const auto hung_up = std::chrono::steady_clock::now();
  door->hang_up();
  EXPECT_EQ(door->wait_exit(5s), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - hung_up, 1s);
  // The whole session, start-up and menu included, is a small fraction of a
  // processor second; a door that spun on the dead line would use it all.
  EXPECT_LT(children_cpu() - cpu_before, 500ms);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(k_caller, k_carrier_lost)));
  expect_files_finished();
}

INSTANTIATE_TEST_SUITE_P(
    Where, LineClosed,
    ::testing::Values(HangUp{"AtTheMenu", "", "PLeBiX v"},
                      HangUp{"AtTheClosingPause", "q", "Press [ENTER] to continue"},
                      HangUp{"WhileTypingAQuestion", "aWhat is", "blank line cancels"}),
    [](const auto& info) { return std::string(info.param.label); });

// Another node holds the user file while this one starts: the door waits for it
// (up to 20 seconds) without spinning, and a hang-up in the wait ends it at once.
TEST_F(HostedSession, HangUpWhileAnotherNodeHoldsTheUserFileEndsAtOnce) {
  const int other_node = hold_user_file();
  ASSERT_GE(other_node, 0);
  const auto cpu_before = children_cpu();
  auto door = door_on_pty({"plb1.cfg"});
  // The session has started (its log is open) and cannot get past the user file.
  ASSERT_TRUE(wait_for_session_start(*door));
  // A second of waiting: a door that spun would use all of it.
  door->read_until("\x01never", 1s);
  EXPECT_FALSE(contains(door->output(), k_menu_ready));
  const auto hung_up = std::chrono::steady_clock::now();
  door->hang_up();
  EXPECT_EQ(door->wait_exit(5s), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - hung_up, 1s);
  EXPECT_LT(children_cpu() - cpu_before, 500ms);
  ::close(other_node);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(k_caller, k_carrier_lost)));
  EXPECT_EQ(fs::file_size(dir / "PLB31.USR"), 0u);
}

// The same wait on pipes or a socket, where no signal tells of the hang-up: the
// housekeeping that runs between two attempts sees the line's end by itself.
TEST_F(HostedSession, HangUpOnPipesWhileAnotherNodeHoldsTheUserFileEndsAtOnce) {
  for (const auto plumbing : {PipeDoor::Plumbing::Pipes, PipeDoor::Plumbing::Socket})
  for (const bool output_too : {false, true}) {
    SCOPED_TRACE(plumbing == PipeDoor::Plumbing::Socket ? "socket" : "pipes");
    SCOPED_TRACE(output_too ? "both sides closed" : "input closed");
    fs::remove(dir / "PLB31.LOG");
    fs::remove(dir / "PLB31.USR");
    const int other_node = hold_user_file();
    ASSERT_GE(other_node, 0);
    const auto cpu_before = children_cpu();
    PipeDoor door({"plb1.cfg"}, 0, plumbing);
    ASSERT_TRUE(wait_for_session_start(door));
    const auto hung_up = std::chrono::steady_clock::now();
    door.close_input();
    if (output_too) door.close_output();
    EXPECT_EQ(door.wait_exit(5s), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - hung_up, 1s);
    EXPECT_LT(children_cpu() - cpu_before, 500ms);
    ::close(other_node);
    EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(k_caller, k_carrier_lost)));
    EXPECT_EQ(fs::file_size(dir / "PLB31.USR"), 0u);
  }
}

// On pipes or a socket there is no hang-up signal: the end of the input, or a
// reader that went away, is the carrier loss.
TEST_F(HostedSession, PipesClosedByTheHostEndWithOne) {
  for (const auto plumbing : {PipeDoor::Plumbing::Pipes, PipeDoor::Plumbing::Socket})
  for (const bool input_side : {true, false}) {
    SCOPED_TRACE(plumbing == PipeDoor::Plumbing::Socket ? "socket" : "pipes");
    SCOPED_TRACE(input_side ? "input closed" : "output closed");
    fs::remove(dir / "PLB31.LOG");
    const auto cpu_before = children_cpu();
    PipeDoor door({"plb1.cfg"}, 0, plumbing);
    ASSERT_TRUE(door.read_until(k_menu_ready, 15s));
    const auto closed = std::chrono::steady_clock::now();
    if (input_side) {
      door.close_input();
    } else {
      door.close_output();
    }
    EXPECT_EQ(door.wait_exit(5s), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 1s);
    EXPECT_LT(children_cpu() - cpu_before, 500ms);
    EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(k_caller, k_carrier_lost)));
    expect_files_finished();
  }
}

// ---- the host's signals ----

struct Stop {
  const char* label;
  int signal;
};

void PrintTo(const Stop& s, std::ostream* os) { *os << s.label; }

class HostSignal : public HostedSession, public ::testing::WithParamInterface<Stop> {};

// Hosts send SIGHUP, SIGTERM or SIGINT at a hang-up and SIGKILL some seconds
// later: everything is finished well before that.
TEST_P(HostSignal, EndsLikeACarrierLossWithItsFilesFinished) {
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until(k_menu_ready, 15s));
  const auto sent = std::chrono::steady_clock::now();
  door->signal(GetParam().signal);
  EXPECT_EQ(door->wait_exit(5s), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
  EXPECT_TRUE(host_settings_back(*door));
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(k_caller, k_carrier_lost)));
  expect_files_finished();
}

// The sysop's own session at the console ends the same way, and the console
// (alternate screen, raw keyboard) is given back.
TEST_P(HostSignal, EndsALocalSessionAndGivesTheConsoleBack) {
  auto door = door_on_pty({"plb1.cfg", "-local", "-USERNAME", "Walter", "Hensley"});
  ASSERT_TRUE(read_until_visible(*door, "Quit to the BbS", 5s)) << visible_text(door->output());
  door->clear_output();
  const auto sent = std::chrono::steady_clock::now();
  door->signal(GetParam().signal);
  EXPECT_EQ(door->wait_exit(5s), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
  EXPECT_TRUE(contains(door->output(), "\x1b[?1049l"));
  EXPECT_TRUE(host_settings_back(*door));
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(k_caller, k_carrier_lost)));
  expect_files_finished();
}

// The caller stopped reading: the door is stuck in a write to a full pipe when
// the host's signal comes, and must still end at once.
TEST_P(HostSignal, EndsEvenWhenTheCallerStoppedReading) {
  PipeDoor door({"plb1.cfg"}, 4096);
  ASSERT_TRUE(door.wait_until_output_blocked(20s));
  const auto sent = std::chrono::steady_clock::now();
  door.signal(GetParam().signal);
  EXPECT_EQ(door.wait_exit(5s, false), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(k_caller, k_carrier_lost)));
  expect_files_finished();
}

INSTANTIATE_TEST_SUITE_P(Signals, HostSignal,
                         ::testing::Values(Stop{"Sighup", SIGHUP}, Stop{"Sigterm", SIGTERM},
                                           Stop{"Sigint", SIGINT}),
                         [](const auto& info) { return std::string(info.param.label); });

// The caller's user record cannot be had (a directory is in the user file's
// place): the door says so, waits for Enter and ends with 1 through door_exit.
TEST_F(HostedSession, UnusableUserFileEndsWithOne) {
  fs::create_directory(dir / "PLB31.USR");
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until("Unable to access user file. File may be locked or full.\n\r", 30s))
      << visible_text(door->output());
  ASSERT_TRUE(read_until_visible(*door, "Press [ENTER] to continue", 5s));
  door->send("\r");
  EXPECT_EQ(door->wait_exit(5s), 1);
  EXPECT_TRUE(host_settings_back(*door));
  // The sysop learns why from the log (and the system log).
  auto log = session_log(k_caller, "Exiting door with errorlevel 1");
  log.insert(log.begin() + 3,
             "Unable to open " + (dir / "PLB31.USR").string() + " for reading and appending: Is a directory");
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log));
  EXPECT_EQ(read_file(dir / "DOOR.SYS"), m_drop_file);
}

// ---- an end without door_exit ----

// The question file cannot be opened for the add key (a directory is in its
// place): the door returns from its menu, and the process ends without the
// normal exit. The before-exit hook still runs, and the log closes with the
// unexpected end's line.
TEST_F(HostedSession, ReturnFromTheMenuIsLoggedAsAnUnexpectedEnd) {
  fs::create_directory(dir / "PLB31.QST");
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until(k_menu_ready, 15s));
  door->send("a");
  ASSERT_TRUE(door->read_until("Unable to access the question file.\n\r", 15s))
      << visible_text(door->output());
  ASSERT_TRUE(read_until_visible(*door, "Press [ENTER] to continue", 5s));
  door->send("\r");
  EXPECT_EQ(door->wait_exit(5s), 1);
  EXPECT_TRUE(host_settings_back(*door));
  auto log = session_log(k_caller, "Exiting door");
  log.insert(log.begin() + 3,
             "Unable to open " + (dir / "PLB31.QST").string() + " for reading and appending: Is a directory");
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log));
  expect_files_finished();
}

}  // namespace
}  // namespace plebix::test::door_host
