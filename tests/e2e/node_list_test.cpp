// plbmon's list of sessions, its wait for a node's session and its view-only
// watching, with the built door: several remote callers on pseudo-terminals in
// one door directory, plbmon on a terminal of its own (libvterm). The list's
// lines as sessions page, chat, start and end; a node watched from the list and
// the list back; -w attaching as the session starts; a view-only monitor whose
// keys never reach the caller, beside the keyed one; stale sockets and another
// user's; the greeting's version told to an old door's monitor.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "door/kit/console/protocol.h"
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

struct Caller {
  std::string name;
  std::string location;
};
const std::map<int, Caller> k_callers = {
    {1, {"Walter Hensley", "Duluth, MN"}},
    {2, {"Jane Caller", "Anytown, OH"}},
    {3, {"Bob Builder", "Springfield"}},
    {4, {"Ann Other", "Fargo, ND"}},
};

// A program of ours on a terminal of its own (80 x 33), followed by libvterm.
class Screen {
 public:
  explicit Screen(std::vector<std::string> args)
      : m_pty(command(std::move(args)), k_monitor_rows, 80, false),
        m_screen(m_pty, k_monitor_rows, VtermScreen::Input::Utf8) {}
  PtyChild& pty() { return m_pty; }
  Follower& screen() { return m_screen; }

 private:
  static std::vector<std::string> command(std::vector<std::string> args) {
    std::vector<std::string> argv{"env", "-u", "COLORTERM", "TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                  k_monitor};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  PtyChild m_pty;
  Follower m_screen;
};

class NodeListE2e : public ::testing::Test {
 protected:
  // Node `n`'s configuration and drop file (in a directory of its own, as a
  // host keeps them), with its caller.
  void prepare(int n, const std::string& extra = "") {
    write_file(dir / ("plb" + std::to_string(n) + ".cfg"),
               "; test node\r\nNode " + std::to_string(n) + "\r\nSysopName Dana Whitfield\r\n" + extra);
    const fs::path drop = dir / ("node" + std::to_string(n));
    fs::create_directories(drop);
    std::string door_sys = sample("door-sys-remote", "DOOR.SYS");
    door_sys = with_line(door_sys, 10, k_callers.at(n).name);
    door_sys = with_line(door_sys, 11, k_callers.at(n).location);
    write_file(drop / "DOOR.SYS", door_sys);
  }
  PtyChild& start_door(int n, const std::string& extra = "") {
    prepare(n, extra);
    auto& door = doors[n];
    door = door_on_pty({"plb" + std::to_string(n) + ".cfg", "-D", (dir / ("node" + std::to_string(n))).string()});
    callers[n] = std::make_unique<Follower>(*door, 25, VtermScreen::Input::Cp437);
    EXPECT_TRUE(door->read_until(k_menu_ready, k_deadline)) << door->output();
    return *door;
  }
  void quit_door(int n) {
    PtyChild& door = *doors[n];
    door.send("q");
    ASSERT_TRUE(callers[n]->wait_for("ENTER")) << callers[n]->all();
    door.send("\r");
    EXPECT_EQ(door.wait_exit(k_deadline), 0);
  }
  std::unique_ptr<Screen> list() { return std::make_unique<Screen>(std::vector<std::string>{"-d", dir.path().string()}); }
  // The list's line of node `n` (by its first five columns), or "".
  static std::string line_of(Follower& f, int n) {
    std::string head = std::to_string(n);
    head = std::string(5 - head.size(), ' ') + head;
    for (int r = 2; r < k_monitor_rows - 2; ++r) {
      if (f.row(r).substr(0, 5) == head) return f.row(r);
    }
    return "";
  }
  static bool line_has(Follower& f, int n, const std::string& text) {
    return f.wait_until([&] { return contains(line_of(f, n), text); });
  }

  TempDir dir;
  std::map<int, std::unique_ptr<PtyChild>> doors;
  std::map<int, std::unique_ptr<Follower>> callers;
};

// Three sessions, one paging and one in a chat, a session starting and one
// ending under the list, a node watched from the list and the list back.
TEST_F(NodeListE2e, TheListFollowsEverySessionAndWatchesTheOneChosen) {
  {
    auto empty = list();
    ASSERT_TRUE(empty->screen().wait_for("No session runs here; waiting for one.")) << empty->pty().output();
    start_door(1);
    ASSERT_TRUE(line_has(empty->screen(), 1, "Walter Hensley")) << empty->screen().all();
    empty->pty().send("q");
    EXPECT_EQ(empty->pty().wait_exit(k_deadline), 0);
    EXPECT_TRUE(settings_as_fresh(empty->pty()));
  }
  start_door(2, "PageDuration 120\r\n");
  start_door(3);
  // The sysop chats with node 3's caller from a monitor with keys.
  Monitor chat(dir.path(), 3);
  ASSERT_TRUE(chat.screen().wait_for("Quit to the BbS")) << chat.pty().output();
  chat.pty().send("\x1b" "c");
  ASSERT_TRUE(callers[3]->wait_for("Press Esc at any time to exit"));

  auto shown = list();
  Follower& f = shown->screen();
  ASSERT_TRUE(f.wait_for("plbmon: the sessions in " + dir.path().string())) << shown->pty().output();
  EXPECT_TRUE(f.shows(" Node  Caller             Location        Where     Left  Idle  Page")) << f.all();
  ASSERT_TRUE(line_has(f, 1, "Walter Hensley     Duluth, MN      menu")) << f.all();
  ASSERT_TRUE(line_has(f, 2, "Jane Caller        Anytown, OH     menu")) << f.all();
  ASSERT_TRUE(line_has(f, 3, "Bob Builder        Springfield     chat")) << f.all();
  EXPECT_EQ(line_of(f, 3).substr(0, 6), "    3*") << "watched with keys";
  EXPECT_TRUE(contains(line_of(f, 1), "72m")) << f.all();
  // Node 2's caller pages: the line says so, highlighted, the list rings.
  const std::size_t before_page = shown->pty().output().size();
  doors[2]->send("p");
  ASSERT_TRUE(callers[2]->wait_for("Why would you like to chat with the sysop?"));
  doors[2]->send("Need help with a question\r");
  ASSERT_TRUE(line_has(f, 2, "paging")) << f.all();
  ASSERT_TRUE(line_has(f, 2, "Page: Need help")) << f.all();
  EXPECT_NE(shown->pty().output().find('\a', before_page), std::string::npos) << "no bell for the page";
  // Selected, its whole reason shows.
  shown->pty().send("\x1b[B");  // Down, from node 1
  ASSERT_TRUE(f.wait_for("Node 2 pages the sysop: Need help with a question")) << f.all();
  // A session starts and one ends under the list.
  start_door(4);
  ASSERT_TRUE(line_has(f, 4, "Ann Other")) << f.all();
  quit_door(1);
  ASSERT_TRUE(f.wait_until([&] { return line_of(f, 1).empty(); })) << f.all();
  // Node 4 chosen with the cursor keys and watched; Ctrl-] comes back.
  shown->pty().send("\x1b[B");  // Down: from node 2 to node 3
  ASSERT_TRUE(f.wait_until([&] { return contains(line_of(f, 3), "Bob Builder") && line_of(f, 2).find("Jane") != std::string::npos; }));
  shown->pty().send("\x1b[B\r");  // and node 4, watched
  ASSERT_TRUE(f.wait_for("plbmon: Ctrl-] goes back to the list.")) << f.all();
  ASSERT_TRUE(f.wait_until([&] {
    callers[4]->pump(5ms);
    return difference(callers[4]->vt(), f.vt()).empty();
  }))
      << difference(callers[4]->vt(), f.vt());
  shown->pty().send("\x1d");
  ASSERT_TRUE(f.wait_for("detached from node 4; the session goes on")) << f.all();
  ASSERT_TRUE(line_has(f, 4, "Ann Other")) << f.all();
  EXPECT_EQ(line_of(f, 4).substr(0, 6), "    4 ") << "the list's own watch is over";
  // The list never took a node's monitor: a keyed monitor attaches beside it.
  {
    Monitor keyed(dir.path(), 4);
    ASSERT_TRUE(keyed.screen().wait_for("Quit to the BbS")) << keyed.pty().output();
    ASSERT_TRUE(f.wait_until([&] { return line_of(f, 4).substr(0, 6) == "    4*"; })) << f.all();
    keyed.detach();
    EXPECT_EQ(keyed.pty().wait_exit(k_deadline), 0);
  }
  // The session ends while it is watched from the list: back to the list, told how.
  shown->pty().send("4\r");
  ASSERT_TRUE(f.wait_for("plbmon: Ctrl-] goes back to the list.")) << f.all();
  quit_door(4);
  ASSERT_TRUE(f.wait_for("the session of node 4 has ended with exit code 0")) << f.all();
  ASSERT_TRUE(f.wait_until([&] { return line_of(f, 4).empty(); })) << f.all();
  shown->pty().send("\x1b");  // a lone Esc leaves
  EXPECT_EQ(shown->pty().wait_exit(k_deadline), 0);
  EXPECT_TRUE(settings_as_fresh(shown->pty()));
}

// -w: nothing runs yet; the session starts and plbmon is attached to it.
TEST_F(NodeListE2e, WaitingForANodeAttachesWhenItsSessionStarts) {
  Screen waiting({"-d", dir.path().string(), "-w", "1"});
  ASSERT_TRUE(waiting.pty().read_until("plbmon: waiting for the next session of node 1 in " + dir.path().string(),
                                       k_deadline))
      << waiting.pty().output();
  start_door(1);
  ASSERT_TRUE(waiting.screen().wait_for("Quit to the BbS")) << waiting.pty().output();
  ASSERT_TRUE(waiting.screen().wait_until([&] {
    callers[1]->pump(5ms);
    return difference(callers[1]->vt(), waiting.screen().vt()).empty();
  }));
  waiting.pty().send("\x1d");
  EXPECT_EQ(waiting.pty().wait_exit(k_deadline), 0);
  EXPECT_TRUE(waiting.pty().read_until("plbmon: detached from node 1; the session goes on", k_deadline));
  // Ended before a session came: it says so.
  Screen stopped({"-d", dir.path().string(), "-w", "2"});
  ASSERT_TRUE(stopped.pty().read_until("waiting for the next session of node 2", k_deadline));
  stopped.pty().signal(SIGTERM);
  EXPECT_EQ(stopped.pty().wait_exit(k_deadline), 1);
  EXPECT_TRUE(stopped.pty().read_until("plbmon: stopped waiting for node 2", k_deadline)) << stopped.pty().output();
}

// A view-only monitor beside the keyed one: it shows the caller's screen and
// says "view only"; what is typed at it never reaches the door (the hang-up key
// among it), not from plbmon and not from a connection that sends keys anyway;
// a second monitor with keys is still refused.
TEST_F(NodeListE2e, AViewOnlyMonitorWatchesBesideTheKeyedOneAndSendsNothing) {
  start_door(1);
  Monitor keyed(dir.path(), 1);
  ASSERT_TRUE(keyed.screen().wait_for("Quit to the BbS")) << keyed.pty().output();
  Screen viewer({"-d", dir.path().string(), "-r", "1"});
  Follower& v = viewer.screen();
  ASSERT_TRUE(v.wait_for("plbmon: view only (no key is sent).  Ctrl-] detaches, the session goes on."))
      << viewer.pty().output();
  ASSERT_TRUE(v.wait_until([&] {
    callers[1]->pump(5ms);
    return difference(callers[1]->vt(), v.vt()).empty();
  }));
  // Alt-H would hang up, k would show the information screen.
  viewer.pty().send("\x1b" "h");
  viewer.pty().send("k");
  ConsoleClient raw((dir / "plebix-node1.sock").string());
  raw.greet(console::Role::ViewOnly);
  ASSERT_TRUE(raw.until([&] { return raw.pictured(); }, {}, k_deadline));
  raw.keys("\x1b" "hk");
  // The keyed monitor's keys still work, after the others'.
  keyed.pty().send("\x1b[11~");  // F1
  ASSERT_TRUE(keyed.screen().wait_for("Walter Hensley of Duluth, MN")) << keyed.screen().all();
  ASSERT_TRUE(v.wait_for("Walter Hensley of Duluth, MN")) << v.all();
  {
    Monitor second(dir.path(), 1);
    EXPECT_EQ(second.pty().wait_exit(k_deadline), 1);
    EXPECT_TRUE(second.pty().read_until("plbmon: Node 1 is already watched by another monitor (process ", k_deadline))
        << second.pty().output();
  }
  EXPECT_FALSE(callers[1]->shows("Press a key to continue")) << callers[1]->all();
  EXPECT_FALSE(doors[1]->wait_exit(0ms));
  viewer.pty().send("\x1d");
  EXPECT_EQ(viewer.pty().wait_exit(k_deadline), 0);
  EXPECT_TRUE(viewer.pty().read_until("plbmon: detached from node 1; the session goes on", k_deadline));
  quit_door(1);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log("Walter Hensley", "Exiting door with errorlevel 0")));
}

// A hundred sockets of sessions that ended and one of another user's: the list
// says so calmly, knocks on no socket of another user's, and lists the live one.
TEST_F(NodeListE2e, StaleSocketsAndAnotherUsersSocketAreToldCalmly) {
  for (int n = 100; n < 200; ++n) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "plebix-node" + std::to_string(n) + ".sock";
    std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  std::unique_ptr<ForeignSocket> foreign;
  fs::permissions(dir.path(), fs::perms::all);
  const std::string why = ForeignSocket::unavailable(dir.path());
  if (why.empty()) {
    foreign = std::make_unique<ForeignSocket>(dir.path(), "plebix-node7.sock", true);
    ASSERT_TRUE(foreign->ready());
  }
  start_door(1);
  auto shown = list();
  Follower& f = shown->screen();
  ASSERT_TRUE(line_has(f, 1, "Walter Hensley")) << f.all();
  ASSERT_TRUE(f.wait_for("100 sockets are left by sessions that have ended (nobody listens on them).")) << f.all();
  if (foreign) {
    ASSERT_TRUE(line_has(f, 7, "plebix-node7.sock is another user's, nobody (uid 65534): not asked")) << f.all();
    shown->pty().send("7\r");
    ASSERT_TRUE(f.wait_for("node 7: plebix-node7.sock is another user's")) << f.all();
  }
  // The session ends; its line goes, and the stale sockets stay as they were.
  quit_door(1);
  ASSERT_TRUE(f.wait_until([&] { return line_of(f, 1).empty(); })) << f.all();
  shown->pty().send("q");
  EXPECT_EQ(shown->pty().wait_exit(k_deadline), 0);
  for (int n = 100; n < 200; ++n) EXPECT_TRUE(fs::exists(dir / ("plebix-node" + std::to_string(n) + ".sock")));
  if (foreign) {
    const ForeignSocket::Seen seen = foreign->finish();
    EXPECT_EQ(seen.connections, 0) << "the list knocked on another user's socket";
  } else {
    GTEST_SKIP() << why;
  }
}

// A door directory the list cannot read, a wrong command line for the new
// options: said on one line, nothing taken.
TEST_F(NodeListE2e, WhatTheListCannotDoIsSaid) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"-d", (dir / "missing").string()}, 1,
       "plbmon: cannot list the sessions in " + (dir / "missing").string() + ": No such file or directory"},
      {{"-d", (dir / "missing").string(), "-w", "3"}, 1,
       "plbmon: cannot wait in " + (dir / "missing").string() + ": No such file or directory"},
      {{"-l", "3"}, 2, "plbmon: -l lists every node; give it no node"},
      {{"-w"}, 2, "plbmon: -w needs a node: which one?"},
      {{"-r"}, 2, "plbmon: -r needs a node: which one?"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{k_monitor};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    PtyChild program(argv);
    EXPECT_EQ(program.wait_exit(k_deadline), c.code) << c.says;
    EXPECT_TRUE(contains(program.output(), c.says)) << program.output();
    EXPECT_FALSE(contains(program.output(), "\x1b[?1049h")) << c.says;
  }
}

// A door of the first version of the console protocol (its greeting as it was
// sent): plbmon says which versions meet, and the list notes it for the node.
TEST_F(NodeListE2e, AnOldDoorIsToldApart) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, "plebix-node5.sock", sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 8), 0);
  std::atomic<bool> done{false};
  std::thread old_door([&] {
    const std::string hello = std::string("\x01\x08\x00", 3) + "PLBX" + std::string("\x01\x05\x00\x00", 4);
    while (!done) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) continue;
      (void)!::send(c, hello.data(), hello.size(), MSG_NOSIGNAL);
      char buffer[64];
      while (::recv(c, buffer, sizeof buffer, 0) > 0) {
      }
      ::close(c);
    }
  });
  {
    Screen watch({"-d", dir.path().string(), "5"});
    EXPECT_EQ(watch.pty().wait_exit(k_deadline), 1);
    EXPECT_TRUE(watch.pty().read_until("plbmon: the door of node 5 speaks version 1 of the console protocol, this "
                                       "monitor version 2; use the plbmon that came with the door",
                                       k_deadline))
        << watch.pty().output();
  }
  {
    auto shown = list();
    ASSERT_TRUE(line_has(shown->screen(), 5, "its door speaks version 1 of the console protocol, this plbmon version 2"))
        << shown->screen().all();
    shown->pty().send("q");
    EXPECT_EQ(shown->pty().wait_exit(k_deadline), 0);
  }
  done = true;
  old_door.join();
  ::close(fd);
}

}  // namespace
}  // namespace plebix::test
