// The console of a remote session, as the kit runs it: whole sessions in a child
// process on a pseudo-terminal (the caller's line) with a bare monitor on the
// node's socket: the picture, even while the door sleeps; the monitor's keys;
// the bell; every way the session ends, told to the monitor, socket removed.
#include "door/kit/sysop/monitor_console.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "door/kit/kit.h"
#include "door/kit/session.h"
#include "door/kit/sysop/sysop.h"
#include "tests/support/console_client.h"
#include "tests/support/pty_child.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using test::ConsoleClient;
using test::PtyChild;
namespace fs = std::filesystem;
namespace console = kit::console;

const std::string k_socket = "plebix-node3.sock";

void say(const char* text) { (void)!::write(STDOUT_FILENO, text, std::strlen(text)); }

// A remote session of node 3 (rate and port given: no drop file) on the child's
// standard I/O. Keys: 'p' prints, 'b' rings, 's' sleeps 20 s, 'w' sleeps a
// second (housekeeping rounds) and says so, 'm' and 'v' set the place to the
// menu and voting, 'x' calls door_exit(5), 'q' returns from main; a key from
// the sysop's console is said.
int remote_session(bool silent) {
  kit_install_sysop();
  door_control().bps_given = true;
  door_control().port_given = true;
  door_control().node = 3;
  door_control().silent = silent;
  door_control().ansi = true;
  kit_ensure_started();
  say(kit().console ? "ready" : "no console");
  for (;;) {
    const unsigned char key = door_get_key(true);
    if (door_control().last_key_local) {
      door_printf("sysop pressed %c", key);
      continue;
    }
    switch (key) {
      case 'p':
        door_set_cursor(5, 10);
        door_printf("%s", "painted for the sysop");
        break;
      case 'b':
        door_printf("%s", "\a");
        break;
      case 's':
        say("sleeping");
        door_sleep(Ms(20'000));
        break;
      case 'w':
        door_sleep(Ms(1'000));
        say("slept");
        break;
      case 'm':
        door_set_place(DoorPlace::Menu);
        say("at the menu");
        break;
      case 'v':
        door_set_place(DoorPlace::Voting);
        say("voting");
        break;
      case 'x':
        door_exit(5, false);
      case 'q':
        return 0;
    }
  }
}

class MonitoredSession : public ::testing::Test {
 protected:
  void start(bool silent = false) {
    termios raw{};
    cfmakeraw(&raw);
    m_door = std::make_unique<PtyChild>(&raw, [silent] { return remote_session(silent); });
    ASSERT_TRUE(m_door->read_until("ready", 10s)) << m_door->output();
  }
  std::unique_ptr<ConsoleClient> attach() {
    auto client = std::make_unique<ConsoleClient>(k_socket);
    EXPECT_GE(client->fd(), 0) << std::strerror(client->error());
    client->greet();
    EXPECT_TRUE(client->until([&] { return client->pictured(); }, {}, 10s));
    return client;
  }
  static std::string row(const ConsoleClient& c, int r) {
    std::string s;
    for (const Cell& cell : c.frame().cells[static_cast<std::size_t>(r)]) s += static_cast<char>(cell.ch);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  test::TempDir dir;
  std::unique_ptr<PtyChild> m_door;
};

TEST_F(MonitoredSession, TheMonitorSeesTheScreenAndItsKeysReachTheDoor) {
  start();
  struct stat st {};
  ASSERT_EQ(::lstat(k_socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  m_door->send("p");
  ASSERT_TRUE(m_door->read_until("painted for the sysop", 10s));
  auto monitor = attach();
  EXPECT_EQ(row(*monitor, 4), "         painted for the sysop");
  monitor->keys("m");
  ASSERT_TRUE(m_door->read_until("sysop pressed m", 10s));
  ASSERT_TRUE(monitor->until([&] { return row(*monitor, 4).ends_with("sysop pressed m"); }, {}, 10s));
  m_door->send("b");
  ASSERT_TRUE(monitor->until([&] { return monitor->count<console::Bell>() == 1; }, {}, 10s));
  m_door->send("x");
  EXPECT_EQ(m_door->wait_exit(10s), 5);
}

// A monitor that attaches while the door pauses gets its picture at once, not
// when the pause is over.
TEST_F(MonitoredSession, AMonitorAttachingDuringAPauseIsServed) {
  start();
  m_door->send("p");
  ASSERT_TRUE(m_door->read_until("painted for the sysop", 10s));
  m_door->send("s");
  ASSERT_TRUE(m_door->read_until("sleeping", 10s));
  const auto asked = std::chrono::steady_clock::now();
  auto monitor = attach();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 15s) << "served only after the pause";
  EXPECT_EQ(row(*monitor, 4), "         painted for the sysop");
  m_door->signal(SIGTERM);
  EXPECT_EQ(m_door->wait_exit(10s), k_exit_carrier_lost);
}

// A list of the sessions follows the session: it gets the summary (the node,
// where the caller is, his time) even while the door sleeps, a new one when the
// place changes, none while nothing does, and the monitor with keys attaches
// beside it.
TEST_F(MonitoredSession, AListGetsASummaryWhenSomethingChanges) {
  start();
  ConsoleClient list(k_socket);
  list.greet(console::Role::List);
  auto places = [&list] {
    std::vector<std::string> seen;
    for (const auto& m : list.messages()) {
      if (const auto* s = std::get_if<console::Summary>(&m)) {
        if (seen.empty() || seen.back() != s->place) seen.push_back(s->place);
      }
    }
    return seen;
  };
  ASSERT_TRUE(list.until([&] { return list.count<console::Summary>() == 1; }, {}, 10s));
  const console::Summary first = *list.last<console::Summary>();
  EXPECT_EQ(first.node, 3);
  EXPECT_EQ(first.place, "start");
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_NEAR(static_cast<double>(first.ends_at - now), 60 * 60, 5);
  EXPECT_NEAR(static_cast<double>(first.last_key_at), static_cast<double>(now), 5);
  EXPECT_FALSE(first.watched);
  m_door->send("m");
  ASSERT_TRUE(list.until([&] { return places().size() == 2; }, {}, 10s));
  m_door->send("s");
  ASSERT_TRUE(m_door->read_until("sleeping", 10s));
  auto monitor = attach();
  ASSERT_TRUE(list.until([&] { return list.last<console::Summary>()->watched; }, {}, 10s))
      << "not told during the door's sleep";
  m_door->signal(SIGTERM);
  EXPECT_EQ(m_door->wait_exit(10s), k_exit_carrier_lost);
  ASSERT_TRUE(list.until([&] { return list.closed(); }, {}, 10s));
  EXPECT_EQ(places(), (std::vector<std::string>{"start", "menu"}));
  // Every summary told something new: none repeats the one before it.
  const console::Summary* before = nullptr;
  for (const auto& m : list.messages()) {
    const auto* s = std::get_if<console::Summary>(&m);
    if (s == nullptr) continue;
    if (before != nullptr) {
      const bool same = s->place == before->place && s->watched == before->watched &&
                        std::abs(s->ends_at - before->ends_at) <= 1 && std::abs(s->last_key_at - before->last_key_at) <= 1;
      EXPECT_FALSE(same) << "a summary that told nothing new";
    }
    before = s;
  }
}

// Rounds of the housekeeping with nothing new: no summary goes.
TEST_F(MonitoredSession, AListGetsNothingWhileNothingChanges) {
  start();
  ConsoleClient list(k_socket);
  list.greet(console::Role::List);
  ASSERT_TRUE(list.until([&] { return list.count<console::Summary>() == 1; }, {}, 10s));
  m_door->send("v");
  ASSERT_TRUE(list.until([&] { return list.last<console::Summary>()->place == "voting"; }, {}, 10s));
  const std::size_t told = list.count<console::Summary>();
  m_door->send("w");
  ASSERT_TRUE(m_door->read_until("slept", 10s));
  list.read_now();
  // The key 'w' itself may be told (its time), nothing more.
  EXPECT_LE(list.count<console::Summary>(), told + 1);
  m_door->send("x");
  EXPECT_EQ(m_door->wait_exit(10s), 5);
}

struct Ending {
  const char* name;
  int signal;        // 0: a key ends it
  const char* keys;  // sent when signal is 0
  int exit_code;
  console::Bye bye;
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class MonitoredSessionEnding : public MonitoredSession, public ::testing::WithParamInterface<Ending> {};

// However the session ends, the monitor is told how, and the socket is gone.
TEST_P(MonitoredSessionEnding, TellsTheMonitorAndRemovesTheSocket) {
  const Ending& e = GetParam();
  start();
  auto monitor = attach();
  if (e.signal != 0) {
    m_door->signal(e.signal);
  } else {
    m_door->send(e.keys);
  }
  EXPECT_EQ(m_door->wait_exit(10s), e.exit_code);
  ASSERT_TRUE(monitor->until([&] { return monitor->closed(); }, {}, 10s));
  ASSERT_NE(monitor->last<console::Bye>(), nullptr);
  EXPECT_EQ(*monitor->last<console::Bye>(), e.bye);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / k_socket)));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, MonitoredSessionEnding,
    ::testing::Values(
        Ending{"DoorExit", 0, "x", 5, {console::ByeReason::SessionEnded, 5, "Exiting door with errorlevel 5"}},
        Ending{"ReturnFromMain", 0, "q", 0, {console::ByeReason::SessionEnded, -1, "Exiting door"}},
        Ending{"Sighup", SIGHUP, "", k_exit_carrier_lost,
               {console::ByeReason::SessionEnded, 1, "Carrier lost, exiting door"}},
        Ending{"Sigterm", SIGTERM, "", k_exit_carrier_lost,
               {console::ByeReason::SessionEnded, 1, "Carrier lost, exiting door"}}),
    [](const auto& info) { return std::string(info.param.name); });

// -SILENT: the monitor sees a blank screen, no bell, and its keys still work.
TEST_F(MonitoredSession, ASilentSessionKeepsItsScreenFromTheMonitor) {
  termios raw{};
  cfmakeraw(&raw);
  m_door = std::make_unique<PtyChild>(&raw, [] { return remote_session(true); });
  ASSERT_TRUE(m_door->read_until("ready", 10s)) << m_door->output();
  auto monitor = attach();
  EXPECT_TRUE(monitor->last<console::Hello>()->silent);
  m_door->send("pb");
  ASSERT_TRUE(m_door->read_until("painted for the sysop", 10s));
  monitor->keys("m");
  ASSERT_TRUE(m_door->read_until("sysop pressed m", 10s));
  monitor->read_now();
  EXPECT_EQ(monitor->frame(), ScreenFrame{});
  EXPECT_EQ(monitor->count<console::Bell>(), 0u);
  m_door->send("x");
  EXPECT_EQ(m_door->wait_exit(10s), 5);
}

// A second door on the same node (a misconfiguration) does not take the first
// one's socket: it runs without a console.
TEST_F(MonitoredSession, ASecondDoorOnTheNodeRunsWithoutAConsole) {
  start();
  termios raw{};
  cfmakeraw(&raw);
  PtyChild second(&raw, [] { return remote_session(false); });
  ASSERT_TRUE(second.read_until("no console", 10s)) << second.output();
  auto monitor = attach();
  m_door->send("p");
  ASSERT_TRUE(monitor->until([&] { return row(*monitor, 4) == "         painted for the sysop"; }, {}, 10s));
  second.send("x");
  EXPECT_EQ(second.wait_exit(10s), 5);
  EXPECT_TRUE(fs::exists(fs::symlink_status(dir / k_socket))) << "the second door removed the first one's socket";
  m_door->send("x");
  EXPECT_EQ(m_door->wait_exit(10s), 5);
}

}  // namespace
}  // namespace plebix::kit
