// The sysop's monitor (plbmon) with the built door: a remote caller on one
// pseudo-terminal, the monitor on another. What the monitor's terminal shows
// (libvterm) equals the caller's cell by cell; detaching, a second monitor, a
// killed one, the door's end; bad monitors on the socket; where the socket can
// and cannot be; the monitor's side of the OS shell; its command line.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "door/kit/console/server.h"
#include "door/kit/os/directory_access.h"
#include "door/kit/screen/local_screen.h"
#include "door/polls/records.h"
#include "plebix_version.h"
#include "tests/e2e/door_host.h"
#include "tests/e2e/sysop_host.h"
#include "tests/support/console_client.h"
#include "tests/support/foreign_socket.h"
#include "tests/support/vterm_screen.h"

namespace plebix::test {
namespace {

using namespace door_host;
using namespace sysop_host;
namespace console = kit::console;

constexpr Ms k_deadline = 20s;
const std::string k_socket = "plebix-node1.sock";
const std::string k_caller = "Walter Hensley";

std::string question_bytes(const std::string& text) {
  QuestionRecord q;
  set_text(q.question, text);
  set_text(q.answers[0], "Tea");
  set_text(q.answers[1], "Coffee");
  q.answer_count = 2;
  q.votes[0] = 3;
  q.votes[1] = 1;
  q.total_votes = 4;
  set_text(q.author, "Some Author");
  const QuestionBytes b = encode(q);
  return {b.begin(), b.end()};
}

// The user file with the caller, who has voted on the first question.
std::string voter_bytes(const std::string& name) {
  UserRecord u;
  set_text(u.name, name);
  (void)u.set_voted(0);
  const UserBytes b = encode(u);
  return {b.begin(), b.end()};
}

class MonitorE2e : public ::testing::Test {
 protected:
  void SetUp() override { prepare(dir.path()); }
  // The test's node configuration again, with `extra` lines.
  void prepare_again(const std::string& extra) {
    fs::remove(dir / "DOOR.SYS");
    prepare(dir.path(), extra);
  }
  static void prepare(const fs::path& where, const std::string& extra = "") {
    write_file(where / "plb1.cfg", "; test node\r\nNode 1\r\nBBSDir " + where.string() +
                                       "\r\nSysopName Dana Whitfield\r\n" + extra);
    fs::copy_file(k_samples / "door-sys-remote/DOOR.SYS", where / "DOOR.SYS");
  }
  void start_door(std::vector<std::string> args = {"plb1.cfg"}) {
    m_door = door_on_pty(args);
    m_caller = std::make_unique<Follower>(*m_door, 25, VtermScreen::Input::Cp437);
    ASSERT_TRUE(m_door->read_until(k_menu_ready, k_deadline)) << m_door->output();
  }
  // Waits until the monitor shows what the caller sees, cell by cell (in the
  // caller's first `rows` rows).
  ::testing::AssertionResult same_screens(Monitor& monitor, Ms timeout = k_deadline, int rows = 25) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      m_caller->pump(5ms);
      monitor.screen().pump(5ms);
      const std::string diff = difference(m_caller->vt(), monitor.screen().vt(), rows);
      if (diff.empty()) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() >= end) return ::testing::AssertionFailure() << diff;
    }
  }
  void quit_door() {
    const std::size_t from = m_door->output().size();
    m_door->send("q");
    const auto end = std::chrono::steady_clock::now() + k_deadline;
    while (m_door->output().find("ENTER", from) == std::string::npos && std::chrono::steady_clock::now() < end) {
      m_door->read_until("\x01\x02never", 50ms);
    }
    m_door->send("\r");
    EXPECT_EQ(m_door->wait_exit(k_deadline), 0);
  }
  TempDir dir;
  std::unique_ptr<PtyChild> m_door;
  std::unique_ptr<Follower> m_caller;
};

// The menu, the marquee running and a results screen: the monitor shows each as
// the caller's terminal does. The socket is the owner's alone and goes with the
// session, and the monitor is told how the session ended.
TEST_F(MonitorE2e, TheMonitorShowsWhatTheCallerSees) {
  write_file(dir / "PLB31.QST", question_bytes("Tea or coffee?"));
  write_file(dir / "PLB31.USR", voter_bytes(k_caller));
  start_door();
  struct stat st {};
  ASSERT_EQ(::lstat((dir / k_socket).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  Monitor monitor(dir.path());
  ASSERT_TRUE(monitor.screen().wait_for("Quit to the BbS")) << monitor.pty().output();
  EXPECT_TRUE(same_screens(monitor));
  // The marquee moves along row 22: equal again at three different steps.
  std::set<std::string> steps;
  const auto end = std::chrono::steady_clock::now() + k_deadline;
  while (steps.size() < 3 && std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(same_screens(monitor));
    steps.insert(m_caller->row(21));
  }
  EXPECT_EQ(steps.size(), 3u);
  m_door->send("s");
  ASSERT_TRUE(m_caller->wait_for("Tea or coffee?"));
  m_door->send("1");
  ASSERT_TRUE(m_caller->wait_for("ToTal VoTes:"));
  EXPECT_TRUE(same_screens(monitor));
  m_door->send("\r");  // the results' pause, then the list again
  ASSERT_TRUE(m_caller->wait_for("View Results"));
  m_door->send("q");
  ASSERT_TRUE(m_caller->wait_for("Quit to the BbS"));
  quit_door();
  EXPECT_EQ(monitor.pty().wait_exit(k_deadline), 0);
  EXPECT_TRUE(monitor.pty().read_until(
      "plbmon: the session of node 1 has ended with exit code 0: Exiting door with errorlevel 0", k_deadline))
      << monitor.pty().output();
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / k_socket)));
}

// Ctrl-] detaches; the session goes on as if nobody had been there, and a new
// monitor draws the whole screen at once.
TEST_F(MonitorE2e, DetachingLeavesTheSessionAndAReattachDrawsItAll) {
  start_door();
  {
    Monitor monitor(dir.path());
    ASSERT_TRUE(monitor.screen().wait_for("Quit to the BbS"));
    monitor.detach();
    EXPECT_EQ(monitor.pty().wait_exit(k_deadline), 0);
    EXPECT_TRUE(monitor.pty().read_until("plbmon: detached from node 1; the session goes on", k_deadline))
        << monitor.pty().output();
    const auto settings = monitor.pty().settings();
    ASSERT_TRUE(settings);
    EXPECT_NE(settings->c_lflag & ICANON, 0u) << "the monitor left its terminal raw";
  }
  m_door->send("k");
  ASSERT_TRUE(m_caller->wait_for("Press a key to continue"));
  Monitor again(dir.path());
  ASSERT_TRUE(again.screen().wait_for("Press a key to continue"));
  EXPECT_TRUE(same_screens(again));
  again.detach();
  EXPECT_EQ(again.pty().wait_exit(k_deadline), 0);
  m_door->send("x");
  m_door->send("y");
  ASSERT_TRUE(m_caller->wait_for("ENTER"));
  m_door->send("\r");
  m_door->read_until("ENTER", k_deadline);
  m_door->send("\r");
  ASSERT_TRUE(m_caller->wait_for("Quit to the BbS"));
  quit_door();
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(k_caller, "Exiting door with errorlevel 0")));
}

TEST_F(MonitorE2e, ASecondMonitorIsToldAndTheFirstGoesOn) {
  start_door();
  Monitor first(dir.path());
  ASSERT_TRUE(first.screen().wait_for("Quit to the BbS"));
  Monitor second(dir.path());
  EXPECT_EQ(second.pty().wait_exit(k_deadline), 1);
  EXPECT_TRUE(second.pty().read_until("plbmon: Node 1 is already watched by another monitor (process ", k_deadline))
      << second.pty().output();
  EXPECT_FALSE(contains(second.pty().output(), "\x1b[?1049h")) << "the refused monitor took its terminal";
  m_door->send("k");
  ASSERT_TRUE(m_caller->wait_for("Press a key to continue"));
  EXPECT_TRUE(same_screens(first));
}

// Two monitors started at the same instant, again and again: whichever the door
// takes, the other is told "already watched" with the winner's process, never
// that the door closed the connection, and never takes its terminal.
TEST_F(MonitorE2e, OfTwoMonitorsStartedAtOnceTheLoserIsAlwaysToldWhoWatches) {
  start_door();
  const std::vector<std::string> env{"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Both children wait for the end of one pipe, which comes for both at once.
    int barrier[2];
    ASSERT_EQ(::pipe2(barrier, O_CLOEXEC), 0);
    auto body = [&] {
      ::close(barrier[1]);
      char byte;
      while (::read(barrier[0], &byte, 1) < 0 && errno == EINTR) {
      }
      for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
      ::unsetenv("COLORTERM");
      const std::string dir_arg = dir.path().string();
      ::execl(k_monitor.c_str(), k_monitor.c_str(), "-d", dir_arg.c_str(), "1", static_cast<char*>(nullptr));
      return 127;
    };
    PtyChild first(nullptr, body, k_monitor_rows);
    PtyChild second(nullptr, body, k_monitor_rows);
    ::close(barrier[0]);
    ::close(barrier[1]);
    // The loser ends by itself; the winner takes its terminal and stays.
    PtyChild* loser = nullptr;
    const auto end = std::chrono::steady_clock::now() + k_deadline;
    while (loser == nullptr && std::chrono::steady_clock::now() < end) {
      if (first.wait_exit(5ms)) loser = &first;
      else if (second.wait_exit(5ms)) loser = &second;
    }
    ASSERT_NE(loser, nullptr) << first.output() << "\n----\n" << second.output();
    PtyChild& winner = loser == &first ? second : first;
    EXPECT_EQ(loser->wait_exit(k_deadline), 1);
    const std::string told = "plbmon: Node 1 is already watched by another monitor (process " +
                             std::to_string(winner.pid()) + ").";
    ASSERT_TRUE(loser->read_until(told, k_deadline)) << loser->output();
    EXPECT_FALSE(contains(loser->output(), "\x1b[?1049h")) << "the refused monitor took its terminal";
    ASSERT_TRUE(winner.read_until("\x1b[?1049h", k_deadline)) << winner.output();
    winner.send("\x1d");
    ASSERT_EQ(winner.wait_exit(k_deadline), 0) << winner.output();
  }
  m_door->send("k");
  ASSERT_TRUE(m_caller->wait_for("Press a key to continue"));
}

// A caller's page reaches the monitor's status line without a key of the
// sysop's: the paging page with the reason, held through the menu's next round
// (which hides the status line), until the sysop's chat key answers it.
TEST_F(MonitorE2e, APageShowsOnTheMonitorsStatusLineUntilItIsAnswered) {
  prepare_again("PageDuration 2\r\n");
  start_door();
  Monitor monitor(dir.path());
  Follower& sysop = monitor.screen();
  ASSERT_TRUE(sysop.wait_for("Quit to the BbS")) << monitor.pty().output();
  EXPECT_FALSE(sysop.shows("Wants chat"));
  m_door->send("p");
  ASSERT_TRUE(m_caller->wait_for("Why would you like to chat with the sysop?"));
  m_door->send("Need a hand with the poll\r");
  ASSERT_TRUE(sysop.wait_for("Reason Need a hand with the poll")) << sysop.all();
  EXPECT_TRUE(sysop.shows("Wants chat: Alt-C answers")) << sysop.all();
  EXPECT_EQ(sysop.row_with("Reason Need a hand"), 26) << sysop.all();
  // Unanswered, the menu comes round again; the page stays on the status line.
  ASSERT_TRUE(m_caller->wait_for("does not answer"));
  ASSERT_TRUE(sysop.wait_gone("does not answer")) << sysop.all();
  ASSERT_TRUE(sysop.wait_for("Quit to the BbS")) << sysop.all();
  EXPECT_TRUE(same_screens(monitor));
  EXPECT_TRUE(sysop.shows("Reason Need a hand with the poll")) << sysop.all();
  // The chat key answers it; back at the menu the door's request counts again.
  monitor.pty().send("\x1b" "c");
  ASSERT_TRUE(m_caller->wait_for("Press Esc at any time to exit"));
  monitor.pty().send("\x1b");
  ASSERT_TRUE(sysop.wait_gone("Reason Need a hand")) << sysop.all();
  ASSERT_TRUE(m_caller->wait_gone("Press Esc at any time to exit"));
  EXPECT_TRUE(same_screens(monitor));
  EXPECT_FALSE(sysop.shows("Wants chat")) << sysop.all();
  const auto log = log_texts(dir / "PLB31.LOG");
  EXPECT_NE(std::find(log.begin(), log.end(), "Reason for chat: Need a hand with the poll"), log.end());
}

// On attaching the monitor shows its detach key for a moment, on the row below
// the caller's screen (over the caller's last row on a terminal of 25), and then
// the view is the caller's alone. The key help names the detach key too.
TEST_F(MonitorE2e, TheDetachKeyIsShownOnAttachingAndInTheKeyHelp) {
  start_door();
  const std::string hint = "plbmon: Ctrl-] detaches, the session goes on.  Alt-? lists the sysop's keys.";
  {
    Monitor tall(dir.path());
    ASSERT_TRUE(tall.screen().wait_for(hint)) << tall.pty().output();
    EXPECT_EQ(tall.screen().row_with(hint), 25);
    EXPECT_TRUE(tall.screen().shows("Quit to the BbS"));
    ASSERT_TRUE(tall.screen().wait_gone(hint)) << tall.screen().all();
    tall.detach();
    EXPECT_EQ(tall.pty().wait_exit(k_deadline), 0);
  }
  Monitor small(dir.path(), 1, 25);
  ASSERT_TRUE(small.screen().wait_for(hint)) << small.pty().output();
  EXPECT_EQ(small.screen().row_with(hint), 24);
  ASSERT_TRUE(small.screen().wait_gone(hint)) << small.screen().all();
  EXPECT_TRUE(same_screens(small));
  small.pty().send("\x1b?");
  ASSERT_TRUE(small.screen().wait_for("Ctrl-] Detach")) << small.screen().all();
  EXPECT_EQ(small.screen().row_with("Or Ctrl-O, then the key."), 24);
}

// An 80 x 26 monitor: the status line takes its last row and the caller's 25th,
// and every other row of the caller's shows.
TEST_F(MonitorE2e, AMonitorOfTwentySixRowsUsesItsLastRow) {
  start_door();
  Monitor monitor(dir.path(), 1, 26);
  Follower& sysop = monitor.screen();
  ASSERT_TRUE(sysop.wait_for("Quit to the BbS")) << monitor.pty().output();
  monitor.pty().send("\x1b[11~");  // F1
  ASSERT_TRUE(sysop.wait_until([&] {
    return sysop.row_with("Walter Hensley of") == 24 && contains(sysop.row(25), "Left ");
  })) << sysop.all();
  EXPECT_TRUE(same_screens(monitor, k_deadline, 24));
  EXPECT_TRUE(contains(sysop.row(25), "Alt-? keys")) << sysop.all();
}

// A monitor killed outright: the door notices, carries on, and takes the next.
TEST_F(MonitorE2e, AKilledMonitorLeavesTheSessionAndTheNodeFree) {
  start_door();
  {
    Monitor monitor(dir.path());
    ASSERT_TRUE(monitor.screen().wait_for("Quit to the BbS"));
    monitor.pty().signal(SIGKILL);
    EXPECT_EQ(monitor.pty().wait_exit(k_deadline), 128 + SIGKILL);
  }
  m_door->send("k");
  ASSERT_TRUE(m_caller->wait_for("Press a key to continue"));
  Monitor next(dir.path());
  ASSERT_TRUE(next.screen().wait_for("Press a key to continue")) << next.pty().output();
  EXPECT_TRUE(same_screens(next));
}

// The host hangs the door up while a monitor watches: the monitor is told, ends
// with its terminal as it was, and the socket is gone.
TEST_F(MonitorE2e, AHangUpOfTheDoorEndsTheMonitorCleanly) {
  start_door();
  Monitor monitor(dir.path());
  ASSERT_TRUE(monitor.screen().wait_for("Quit to the BbS"));
  m_door->signal(SIGHUP);
  EXPECT_EQ(m_door->wait_exit(k_deadline), 1);
  EXPECT_EQ(monitor.pty().wait_exit(k_deadline), 0);
  const std::string message = "plbmon: the session of node 1 has ended with exit code 1: Carrier lost, exiting door";
  EXPECT_TRUE(monitor.pty().read_until(message, k_deadline));
  const std::string& out = monitor.pty().output();
  const std::size_t leave = out.rfind("\x1b[?1049l");
  const std::size_t said = out.find(message);
  ASSERT_NE(leave, std::string::npos) << out;
  ASSERT_NE(said, std::string::npos) << out;
  EXPECT_LT(leave, said) << "the message went to the alternate screen";
  const auto settings = monitor.pty().settings();
  ASSERT_TRUE(settings);
  const termios fresh = fresh_pty_settings();
  EXPECT_EQ(settings->c_lflag, fresh.c_lflag);
  EXPECT_EQ(settings->c_iflag, fresh.c_iflag);
  EXPECT_EQ(settings->c_oflag, fresh.c_oflag);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / k_socket)));
}

// Monitors that misbehave on the socket: garbage, one that never reads while the
// caller goes on, one that sends 10 MB at once. The caller is never held up,
// and a real monitor attaches afterwards.
TEST_F(MonitorE2e, BadMonitorsNeitherStopTheCallerNorKeepTheNode) {
  start_door();
  {
    ConsoleClient garbage(k_socket);
    ASSERT_GE(garbage.fd(), 0);
    garbage.send_raw("GET / HTTP/1.0\r\n\r\n" + std::string(1000, '\xFF'));
    ASSERT_TRUE(garbage.until([&] { return garbage.closed(); }, {}, k_deadline));
  }
  {
    // Never reads: the caller walks through two screens meanwhile.
    ConsoleClient stuck(k_socket);
    stuck.greet();
    m_door->send("k");
    ASSERT_TRUE(m_caller->wait_for("Press a key to continue"));
    m_door->send("x");
    m_door->send("y");
    ASSERT_TRUE(m_caller->wait_for("ENTER"));
    m_door->send("\r");
    ASSERT_TRUE(m_caller->wait_for("ENTER"));
    m_door->send("\r");
    ASSERT_TRUE(m_caller->wait_for("Quit to the BbS"));
    // It holds the node while it is connected.
    Monitor refused(dir.path());
    EXPECT_EQ(refused.pty().wait_exit(k_deadline), 1);
  }
  {
    // 10 MB of keys at once (NULs, which carry no key), from another thread.
    ConsoleClient flood(k_socket);
    flood.greet();
    std::thread sender([fd = flood.fd()] {
      const std::string frame = console::encode(console::Keys{std::vector<std::uint8_t>(256, 0)});
      std::string chunk;
      while (chunk.size() < 1024 * 1024) chunk += frame;
      for (int i = 0; i < 10; ++i) {
        for (std::size_t off = 0; off < chunk.size();) {
          const ssize_t n = ::send(fd, chunk.data() + off, chunk.size() - off, MSG_NOSIGNAL);
          if (n <= 0) return;
          off += static_cast<std::size_t>(n);
        }
      }
    });
    m_door->send("k");
    EXPECT_TRUE(m_caller->wait_for("Press a key to continue"));
    sender.join();
  }
  m_door->send("x");
  m_door->send("y");
  ASSERT_TRUE(m_caller->wait_for("ENTER"));
  Monitor monitor(dir.path());
  ASSERT_TRUE(monitor.screen().wait_for("ENTER")) << monitor.pty().output();
  EXPECT_TRUE(same_screens(monitor));
}

// A door directory whose path is too long for a socket address still gets its
// console: the door binds the name within its directory, the monitor connects
// from inside it.
TEST_F(MonitorE2e, ADoorDirectoryOfAnyLengthHasItsConsole) {
  fs::path deep = dir.path();
  while (deep.string().size() < 200) deep /= "a-rather-long-directory-name";
  fs::create_directories(deep);
  prepare(deep);
  const fs::path previous = fs::current_path();
  fs::current_path(deep);
  start_door();
  fs::current_path(previous);
  Monitor monitor(deep);
  ASSERT_TRUE(monitor.screen().wait_for("Quit to the BbS")) << monitor.pty().output();
  EXPECT_TRUE(same_screens(monitor));
}

// Where the socket cannot be made (its name taken by a directory), the session
// runs without a console, and the log and the monitor say why.
TEST_F(MonitorE2e, WithoutAPlaceForTheSocketTheSessionRunsAlone) {
  fs::create_directory(dir / k_socket);
  start_door();
  m_door->send("k");
  ASSERT_TRUE(m_caller->wait_for("Press a key to continue"));
  Monitor monitor(dir.path());
  EXPECT_EQ(monitor.pty().wait_exit(k_deadline), 1);
  EXPECT_TRUE(monitor.pty().read_until("is no socket", k_deadline)) << monitor.pty().output();
  m_door->signal(SIGTERM);
  EXPECT_EQ(m_door->wait_exit(k_deadline), 1);
  const auto log = log_texts(dir / "PLB31.LOG");
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[3], "No sysop console: " + k_socket + " in " + dir.path().string() +
                        " exists and is no socket; it is left alone");
  EXPECT_TRUE(fs::is_directory(dir / k_socket));
}

// A socket left by a door that was killed is replaced by the next session.
TEST_F(MonitorE2e, AStaleSocketIsReplaced) {
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, k_socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  {
    Monitor early(dir.path());
    EXPECT_EQ(early.pty().wait_exit(k_deadline), 1);
    EXPECT_TRUE(early.pty().read_until("has ended (nobody listens on it)", k_deadline)) << early.pty().output();
  }
  start_door();
  Monitor monitor(dir.path());
  ASSERT_TRUE(monitor.screen().wait_for("Quit to the BbS")) << monitor.pty().output();
  EXPECT_TRUE(same_screens(monitor));
  EXPECT_EQ(log_texts(dir / "PLB31.LOG").size(), 3u) << "no entry about the console";
}

// In a door directory that others may write, another user started a socket at the
// console's place before the door: plbmon refuses it with its message and sends
// it nothing (no greeting, no key); the door, run as a user of its own, neither
// knocks on it nor removes it, and runs without a console, saying whose the
// socket is.
TEST_F(MonitorE2e, AnImpostorsSocketGetsNeitherTheMonitorNorTheDoor) {
  fs::permissions(dir.path(), fs::perms::all);
  if (const std::string why = ForeignSocket::unavailable(dir.path()); !why.empty()) GTEST_SKIP() << why;
  ForeignSocket impostor(dir.path(), k_socket, true);
  ASSERT_TRUE(impostor.ready());
  {
    Monitor early(dir.path());
    EXPECT_EQ(early.pty().wait_exit(k_deadline), 1);
    EXPECT_TRUE(early.pty().read_until("plbmon: " + (dir / k_socket).string() +
                                           " is served by a process of another user, nobody (uid 65534)",
                                       k_deadline))
        << early.pty().output();
    EXPECT_TRUE(contains(early.pty().output(), "not attached to node 1")) << early.pty().output();
  }
  start_door();
  quit_door();
  const auto log = log_texts(dir / "PLB31.LOG");
  // After the entering entry and the start's warnings of the directory.
  const std::size_t after =
      3 + shared_directory_warnings(dir.path(), "(mode 0777, owner " + kit::user_name(::geteuid()) + ")").size();
  ASSERT_GT(log.size(), after);
  EXPECT_EQ(log[after], "No sysop console: " + k_socket + " in " + dir.path().string() +
                            " is a socket of another user, nobody (uid 65534); it is left alone");
  struct stat st {};
  ASSERT_EQ(::lstat((dir / k_socket).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ForeignSocket::k_nobody);
  const ForeignSocket::Seen seen = impostor.finish();
  EXPECT_EQ(seen.connections, 1) << "the monitor's connect alone";
  EXPECT_EQ(seen.bytes, 0);
}

// -SILENT: the monitor shows a blank screen that says why, never the caller's;
// the first picture a monitor gets is the whole screen of the moment.
TEST_F(MonitorE2e, ASilentSessionKeepsItsScreenFromTheMonitor) {
  start_door({"plb1.cfg", "-SILENT"});
  m_door->send("k");
  ASSERT_TRUE(m_caller->wait_for("Press a key to continue"));
  Monitor monitor(dir.path());
  ASSERT_TRUE(monitor.screen().wait_for("A silent session: the caller's screen is not shown here."))
      << monitor.pty().output();
  EXPECT_FALSE(monitor.screen().shows("Press a key")) << monitor.pty().output();
  for (int r = 0; r < 25; ++r) {
    if (r != 12) {
      EXPECT_EQ(monitor.screen().row(r), "") << r;
    }
  }
}

// The monitor's side of the OS shell, with this test as the door: the terminal
// goes back to its own settings and main screen, $SHELL runs on it, and then the
// monitor takes it again, redraws and tells the door.
TEST(MonitorShell, TheShellRunsOnTheMonitorsTerminalAndThenTheSessionIsBack) {
  TempDir dir;
  kit::LocalScreen screen;
  screen.feed("\x1b[2J\x1b[3;5Hbefore the shell");
  std::string why;
  auto server = console::ConsoleServer::listen("plebix-node4.sock", 4, &screen, why);
  ASSERT_NE(server, nullptr) << why;
  auto serve_until = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + k_deadline;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      pollfd p{server->wait_fd(), POLLIN, 0};
      ::poll(&p, 1, 10);
      server->service();
    }
    return true;
  };
  Monitor monitor(dir.path(), 4, 25, {"SHELL=/bin/sh", "PS1=shell-prompt> "});
  ASSERT_TRUE(serve_until([&] { return server->attached(); }));
  ASSERT_TRUE(monitor.screen().wait_for("before the shell"));
  ASSERT_TRUE(server->start_shell());
  ASSERT_TRUE(serve_until([&] {
    monitor.pty().read_until("\x01never", 5ms);
    return contains(monitor.pty().output(), "shell-prompt> ");
  })) << monitor.pty().output();
  const auto cooked = monitor.pty().settings();
  ASSERT_TRUE(cooked);
  EXPECT_NE(cooked->c_lflag & (ICANON | ECHO), 0u);
  EXPECT_TRUE(monitor.pty().read_until("plbmon: the OS shell of node 4; the caller waits.", k_deadline));
  // The door's screen changes meanwhile; nothing of it is drawn over the shell.
  screen.feed("\x1b[4;5Hduring the shell");
  server->refresh();
  monitor.pty().send("echo ran > " + (dir / "marker").string() + "; exit\r");
  ASSERT_TRUE(serve_until([&] { return !server->shell_running(); }));
  EXPECT_EQ(read_file(dir / "marker"), "ran\n");
  server->refresh();  // as the door does once the shell is over
  ASSERT_TRUE(monitor.screen().wait_for("during the shell")) << monitor.pty().output();
  EXPECT_TRUE(monitor.screen().shows("before the shell"));
  const auto raw = monitor.pty().settings();
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->c_lflag & (ICANON | ECHO), 0u);
  // Keys go to the door again.
  monitor.pty().send("z");
  std::optional<std::uint8_t> key;
  ASSERT_TRUE(serve_until([&] {
    key = server->take_key();
    return key.has_value();
  }));
  EXPECT_EQ(*key, 'z');
  // The session ends while the sysop is in the shell: the monitor says so at
  // once, and again as its last word once the shell is left, without taking the
  // terminal again.
  ASSERT_TRUE(server->start_shell());
  const std::size_t second_shell = monitor.pty().output().size();
  ASSERT_TRUE(serve_until([&] {
    monitor.pty().read_until("\x01never", 5ms);
    return monitor.pty().output().find("shell-prompt> ", second_shell) != std::string::npos;
  }));
  server->close("Carrier lost, exiting door", 1);
  const std::string ended = "plbmon: the session of node 4 has ended with exit code 1: Carrier lost, exiting door";
  EXPECT_TRUE(monitor.pty().read_until(ended + ". Leave the shell (exit) to end plbmon.", k_deadline))
      << monitor.pty().output();
  EXPECT_FALSE(monitor.pty().wait_exit(100ms)) << "the sysop's shell still runs";
  const std::size_t left = monitor.pty().output().size();
  monitor.pty().send("exit\r");
  EXPECT_EQ(monitor.pty().wait_exit(k_deadline), 0);
  const std::string after = monitor.pty().output().substr(left);
  EXPECT_TRUE(contains(after, ended)) << after;
  EXPECT_FALSE(contains(after, "\x1b[?1049h")) << "the monitor took the terminal again: " << after;
  EXPECT_TRUE(settings_as_fresh(monitor.pty()));
}

TEST(MonitorCommandLine, AnswersVersionHelpAndWrongUse) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"-version"}, 0, "plbmon " PLEBIX_VERSION "\n"},
      {{"--version"}, 0, "plbmon " PLEBIX_VERSION "\n"},
      {{"-help"}, 0, "usage: plbmon [-d directory] [-r] [-w] node"},
      {{"1", "-l"}, 2, "plbmon: -l lists every node; give it no node"},
      {{"three"}, 2, "plbmon: the node is a number from 1 to 65535, not three"},
      {{"0"}, 2, "the node is a number from 1 to 65535, not 0"},
      {{"65536"}, 2, "not 65536"},
      {{"1", "2"}, 2, "plbmon: one node only"},
      {{"-d"}, 2, "plbmon: -d needs a directory"},
      {{"-x", "1"}, 2, "plbmon: unknown option -x"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{k_monitor};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    PtyChild program(argv);
    EXPECT_EQ(program.wait_exit(k_deadline), c.code) << c.says;
    EXPECT_TRUE(contains(program.output(), c.says)) << program.output();
  }
}

TEST(MonitorCommandLine, SaysWhenThereIsNothingToWatch) {
  TempDir dir;
  {
    PtyChild program({k_monitor, "-d", dir.path().string(), "7"});
    EXPECT_EQ(program.wait_exit(k_deadline), 1);
    EXPECT_TRUE(contains(program.output(), "plbmon: no session of node 7 runs in " + dir.path().string() +
                                               " (there is no plebix-node7.sock)"))
        << program.output();
  }
  // Not a terminal: nothing is attached.
  const std::string command = k_monitor + " 7 </dev/null >out.txt 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(contains(read_file(dir / "out.txt"), "plbmon: needs a terminal on standard input and output"));
}

}  // namespace
}  // namespace plebix::test
