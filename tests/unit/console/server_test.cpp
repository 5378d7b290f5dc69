// The door's end of the sysop console, with bare clients on its socket: the
// socket's name, mode and removal, stale and live sockets, one monitor at a
// time, bad and slow monitors, keys, the shell and the goodbye.
#include "door/kit/console/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "door/kit/screen/local_screen.h"
#include "tests/support/console_client.h"
#include "tests/support/foreign_socket.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit::console {
namespace {

using test::ConsoleClient;
using test::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string k_name = "plebix-node3.sock";

// A socket bound at `name` (in the current directory); listening or not.
int bound_socket(const std::string& name, bool listening) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  if (listening) {
    EXPECT_EQ(::listen(fd, 1), 0);
  }
  return fd;
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

class ConsoleServerTest : public ::testing::Test {
 protected:
  std::unique_ptr<ConsoleServer> listen(const LocalScreen* screen) {
    std::string why;
    auto server = ConsoleServer::listen(k_name, 3, screen, why);
    EXPECT_NE(server, nullptr) << why;
    return server;
  }
  // A monitor that has greeted and has its first picture.
  std::unique_ptr<ConsoleClient> attach(ConsoleServer& server) {
    auto client = std::make_unique<ConsoleClient>(k_name);
    EXPECT_GE(client->fd(), 0);
    client->greet();
    EXPECT_TRUE(client->until([&] { return client->pictured(); }, [&] { server.service(); }));
    EXPECT_TRUE(server.attached());
    return client;
  }
  TempDir dir;
  LocalScreen screen;
};

// The socket is the node's, for its owner alone whatever the umask, and gone
// when the server closes.
TEST_F(ConsoleServerTest, TheNodesSocketIsTheOwnersAloneAndGoesAway) {
  const mode_t old = ::umask(0);
  auto server = listen(&screen);
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::lstat(k_name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  server->close("bye", 0);
  EXPECT_FALSE(fs::exists(dir / k_name));
  server->close();  // again: nothing happens
}

// A later door's socket of the same name is not removed by the one before it.
TEST_F(ConsoleServerTest, OnlyItsOwnSocketIsRemoved) {
  auto server = listen(&screen);
  ASSERT_EQ(::unlink(k_name.c_str()), 0);
  const int other = bound_socket(k_name, true);
  server.reset();
  EXPECT_TRUE(fs::exists(fs::symlink_status(dir / k_name)));
  ::close(other);
}

TEST_F(ConsoleServerTest, AStaleSocketIsReplacedAndNothingElseIsTaken) {
  struct Case {
    const char* name;
    std::function<int()> make;  // returns a descriptor to close afterwards, or -1
    bool listens;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"a socket nobody listens on", [] { return bound_socket(k_name, false); }, true, ""},
      {"a socket a running door listens on", [] { return bound_socket(k_name, true); }, false,
       "another running door listens on"},
      {"a file of that name",
       [] {
         test::write_file(k_name, "keep me");
         return -1;
       },
       false, "is no socket; it is left alone"},
      {"a directory of that name",
       [] {
         fs::create_directory(k_name);
         return -1;
       },
       false, "is no socket; it is left alone"},
  };
  for (const Case& c : cases) {
    const int fd = c.make();
    std::string why;
    auto server = ConsoleServer::listen(k_name, 3, &screen, why);
    EXPECT_EQ(server != nullptr, c.listens) << c.name;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    if (server) {
      ConsoleClient client(k_name);
      EXPECT_GE(client.fd(), 0) << c.name;
      server.reset();
    } else {
      EXPECT_NE(why.find(dir.path().string()), std::string::npos) << why;
    }
    if (fd >= 0) ::close(fd);
    if (fs::is_regular_file(k_name)) {
      EXPECT_EQ(test::read_file(k_name), "keep me");
    }
    std::error_code ec;
    fs::remove(k_name, ec);
  }
}

// In a directory that other users may write, another user's socket at the
// console's name, live or left over, is neither knocked on (it may be an impostor
// waiting for the sysop's monitor) nor removed: the door goes without a console
// and says whose the socket is.
TEST_F(ConsoleServerTest, AnotherUsersSocketIsNeitherKnockedOnNorReplaced) {
  fs::permissions(dir.path(), fs::perms::all);
  if (const std::string why = test::ForeignSocket::unavailable(dir.path()); !why.empty()) GTEST_SKIP() << why;
  for (const bool listening : {true, false}) {
    SCOPED_TRACE(listening ? "a live socket" : "a socket nobody listens on");
    test::ForeignSocket impostor(dir.path(), k_name, listening);
    ASSERT_TRUE(impostor.ready());
    std::string why;
    auto server = ConsoleServer::listen(k_name, 3, &screen, why);
    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(why, k_name + " in " + dir.path().string() +
                       " is a socket of another user, nobody (uid 65534); it is left alone");
    struct stat st {};
    ASSERT_EQ(::lstat(k_name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_uid, test::ForeignSocket::k_nobody);
    const test::ForeignSocket::Seen seen = impostor.finish();
    if (listening) {
      EXPECT_EQ(seen.connections, 0);
    }
    fs::remove(k_name);
  }
}

// A directory the door may not write to: no socket, and why.
TEST_F(ConsoleServerTest, ADirectoryWithoutWriteAccessGivesNoSocket) {
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::seteuid(65534), 0);  // nobody, who may not write the test's directory
  } else {
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  std::string why;
  auto server = ConsoleServer::listen(k_name, 3, &screen, why);
  if (root) {
    ASSERT_EQ(::seteuid(0), 0);
  } else {
    fs::permissions(dir.path(), fs::perms::owner_all);
  }
  EXPECT_EQ(server, nullptr);
  EXPECT_EQ(why, "cannot create " + k_name + " in " + dir.path().string() + ": Permission denied");
}

TEST_F(ConsoleServerTest, AMonitorGetsTheWholePictureThenWhatChanges) {
  screen.feed("\x1b[2J\x1b[1;33mHello, sysop\x1b[5;10Hrow five");
  auto server = listen(&screen);
  ConsoleClient client(k_name);
  ASSERT_TRUE(client.until([&] { return client.count<Hello>() == 1; }, [&] { server->service(); }));
  EXPECT_EQ(*client.last<Hello>(), (Hello{k_version, 3, false}));
  EXPECT_FALSE(client.pictured()) << "no picture before the monitor answers";
  client.greet();
  ASSERT_TRUE(client.until([&] { return client.pictured(); }, [&] { server->service(); }));
  EXPECT_EQ(client.frame(), ScreenFrame::of(screen));
  const std::size_t before = client.received();
  screen.feed("\x1b[12;1Hmore");
  server->refresh();
  ASSERT_TRUE(client.until([&] { return client.frame() == ScreenFrame::of(screen); }, [&] { server->service(); }));
  // Four cells and the cursor, not a picture.
  EXPECT_LT(client.received() - before, 30u);
  StatusRow row;
  row.fill(Cell{'S', 0x70});
  std::vector<StatusRow> rows{row, row};
  server->show_status(rows);
  server->refresh();
  ASSERT_TRUE(client.until([&] { return client.status().size() == 2; }, [&] { server->service(); }));
  EXPECT_EQ(client.status()[1], row);
  server->show_status({});
  server->refresh();
  ASSERT_TRUE(client.until([&] { return client.status().empty(); }, [&] { server->service(); }));
}

// What the screen shows between two refreshes (the door's waits) goes to the
// monitor as one frame, at the second: the service in between (the door's
// housekeeping in the middle of its drawing) sends none of it, an unchanged
// screen costs no frame, and nothing is left to wake the door afterwards.
TEST_F(ConsoleServerTest, TheChangesBetweenTwoRefreshesGoAsOneFrame) {
  auto server = listen(&screen);
  auto monitor = attach(*server);
  for (int step = 0; step < 5; ++step) {
    const std::size_t updates = monitor->updates();
    const std::string letter(1, static_cast<char>('a' + step));
    for (const std::string& more : {std::string("\x1b[22;32H"), letter, std::string("\x1b[1;37m"), letter,
                                     letter, std::string("\x1b[0;37m"), letter}) {
      screen.feed(more);
      server->service();
    }
    // A socket of this machine: what the door sent is there to read at once.
    monitor->read_now();
    EXPECT_EQ(monitor->updates(), updates) << "step " << step << " went out before the refresh";
    server->refresh();
    ASSERT_TRUE(monitor->until([&] { return monitor->frame() == ScreenFrame::of(screen); }, {})) << step;
    EXPECT_EQ(monitor->updates(), updates + 1) << "step " << step;
  }
  const std::size_t updates = monitor->updates();
  server->refresh();
  server->service();
  monitor->read_now();
  EXPECT_EQ(monitor->updates(), updates) << "a frame for an unchanged screen";
  EXPECT_FALSE(readable(server->wait_fd()));
}

TEST_F(ConsoleServerTest, ASecondMonitorIsToldWhoWatches) {
  auto server = listen(&screen);
  auto first = attach(*server);
  ConsoleClient second(k_name);
  second.greet();
  ASSERT_TRUE(second.until([&] { return second.closed(); }, [&] { server->service(); }));
  const Bye* bye = second.last<Bye>();
  ASSERT_NE(bye, nullptr);
  EXPECT_EQ(bye->reason, ByeReason::Busy);
  EXPECT_EQ(bye->text, "Node 3 is already watched by another monitor (process " + std::to_string(::getpid()) + ").");
  // The first one goes on as before.
  screen.feed("still here");
  server->refresh();
  ASSERT_TRUE(first->until([&] { return first->frame() == ScreenFrame::of(screen); }, [&] { server->service(); }));
  EXPECT_FALSE(first->closed());
}

// A connection that never answers the greeting does not keep the node from the
// sysop: the next monitor takes its place, and it is told who watches.
TEST_F(ConsoleServerTest, AConnectionThatNeverGreetsGivesWay) {
  auto server = listen(&screen);
  ConsoleClient silent(k_name);
  ASSERT_TRUE(silent.until([&] { return silent.count<Hello>() == 1; }, [&] { server->service(); }));
  auto monitor = attach(*server);
  ASSERT_TRUE(silent.until([&] { return silent.closed(); }, [&] { server->service(); }));
  ASSERT_NE(silent.last<Bye>(), nullptr);
  EXPECT_EQ(silent.last<Bye>()->reason, ByeReason::Busy);
  EXPECT_EQ(silent.last<Bye>()->text,
            "Node 3 is already watched by another monitor (process " + std::to_string(::getpid()) + ").");
  EXPECT_FALSE(monitor->closed());
}

// Two monitors that knock before the door looks, the first with its greeting
// sent: the door takes both knocks in one go, the first watches and the second
// is told so, not let go without a word.
TEST_F(ConsoleServerTest, OfTwoMonitorsKnockingAtOnceTheFirstToGreetWatches) {
  auto server = listen(&screen);
  ConsoleClient first(k_name);
  first.greet();
  ConsoleClient second(k_name);
  second.greet();
  ASSERT_TRUE(second.until([&] { return second.closed(); }, [&] { server->service(); }));
  ASSERT_NE(second.last<Bye>(), nullptr);
  EXPECT_EQ(second.last<Bye>()->reason, ByeReason::Busy);
  ASSERT_TRUE(first.until([&] { return first.pictured(); }, [&] { server->service(); }));
  EXPECT_FALSE(first.closed());
  EXPECT_TRUE(server->attached());
}

// Garbage, keys before the greeting, a greeting of another version: that
// connection ends, the door goes on, and a proper monitor attaches afterwards.
TEST_F(ConsoleServerTest, BadMonitorsAreLetGoAndTheNextOneAttaches) {
  auto server = listen(&screen);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"text", "GET / HTTP/1.0\r\n\r\n"},
      {"a huge length", std::string("\x08\xFF\xFF", 3) + std::string(100, 'x')},
      {"keys before the greeting", encode(Keys{{'x'}})},
      {"a picture from the monitor", encode(Picture{})},
      {"a greeting of version 9", std::string("\x01\x05\x00", 3) + "PLBX\x09"},
      {"two greetings", encode(Hello{}) + encode(Hello{})},
  };
  for (const auto& [name, bytes] : cases) {
    ConsoleClient bad(k_name);
    bad.send_raw(bytes);
    ASSERT_TRUE(bad.until([&] { return bad.closed(); }, [&] { server->service(); })) << name;
    EXPECT_FALSE(server->attached()) << name;
  }
  ConsoleClient v9(k_name);
  v9.send_raw(std::string("\x01\x05\x00", 3) + "PLBX\x09");
  ASSERT_TRUE(v9.until([&] { return v9.closed(); }, [&] { server->service(); }));
  ASSERT_NE(v9.last<Bye>(), nullptr);
  EXPECT_EQ(v9.last<Bye>()->text,
            "The door of node 3 speaks version 2 of the console protocol, this monitor version 9.");
  auto good = attach(*server);
  good->keys("ok");
  std::string keys;
  ASSERT_TRUE(good->until([&] { return keys == "ok"; },
                          [&] {
                            server->service();
                            while (auto k = server->take_key()) keys += static_cast<char>(*k);
                          }));
}

// Keys come in the order typed. A monitor that types far faster than the door
// reads (10 MB of keys) waits with them in its own socket: the door holds a
// bounded number, its descriptor goes quiet while it holds them, and every key
// arrives in the end.
TEST_F(ConsoleServerTest, KeysComeInOrderAndAFloodWaitsInTheMonitorsSocket) {
  auto server = listen(&screen);
  auto monitor = attach(*server);
  std::string frames;
  std::string expected;
  for (int i = 0; frames.size() < 10 * 1024 * 1024; ++i) {
    std::string keys(200, static_cast<char>('a' + i % 26));
    keys[0] = static_cast<char>(i & 0xFF);
    expected += keys;
    frames += encode(Keys{{keys.begin(), keys.end()}});
  }
  std::size_t sent = 0;
  std::string got;
  bool quiet_while_full = true;
  std::size_t most_held = 0;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (got.size() < expected.size() && std::chrono::steady_clock::now() < end) {
    if (sent < frames.size()) sent += monitor->send_raw(frames.substr(sent, 256 * 1024));
    server->service();
    most_held = std::max(most_held, server->keys_held());
    // Full: nothing to do until the door takes keys.
    if (sent < frames.size() && readable(server->wait_fd())) {
      server->service();
      if (readable(server->wait_fd())) quiet_while_full = false;
    }
    // The door reads keys a few at a time.
    for (int i = 0; i < 3000; ++i) {
      auto key = server->take_key();
      if (!key) break;
      got += static_cast<char>(*key);
    }
  }
  EXPECT_TRUE(quiet_while_full);
  EXPECT_LE(most_held, ConsoleServer::k_max_keys_held);
  EXPECT_GT(most_held, ConsoleServer::k_max_keys_held / 2) << "the test did not fill the door's keys";
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// A monitor that never reads: the door's work stays bounded and never blocks,
// and when the monitor reads at last, what it gets ends with the screen as it is.
TEST_F(ConsoleServerTest, AMonitorThatNeverReadsIsSkippedAndRepairedLater) {
  auto server = listen(&screen);
  auto monitor = attach(*server);
  std::size_t most = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20000; ++i) {
    screen.feed("\x1b[" + std::to_string(1 + i % 25) + ";1H" + std::to_string(i) + " changes and more changes");
    if (i % 1000 == 0) screen.feed("\x1b[2J");
    server->refresh();
    server->service();
    most = std::max(most, server->outgoing());
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LE(most, ConsoleServer::k_max_outgoing + ConsoleServer::k_control_room);
  EXPECT_GT(most, ConsoleServer::k_max_outgoing / 2) << "the test did not fill the buffer";
  EXPECT_LT(took, 30s);
  server->bell();
  // The door waits again and again meanwhile, each wait a refresh.
  ASSERT_TRUE(monitor->until([&] { return monitor->frame() == ScreenFrame::of(screen); },
                             [&] {
                               server->service();
                               server->refresh();
                             },
                             10s));
  EXPECT_FALSE(monitor->closed());
}

// After service() the descriptor is quiet unless something new happens, so that
// a poll on it never spins: idle, after a knock, after keys, after a departure.
TEST_F(ConsoleServerTest, TheWaitDescriptorIsQuietOnceServed) {
  auto server = listen(&screen);
  EXPECT_FALSE(readable(server->wait_fd()));
  {
    ConsoleClient knock(k_name);
    pollfd p{server->wait_fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 5000), 1);
    server->service();
    EXPECT_FALSE(readable(server->wait_fd()));
  }
  auto monitor = attach(*server);
  server->service();
  EXPECT_FALSE(readable(server->wait_fd()));
  monitor->keys("abc");
  ASSERT_TRUE(monitor->until([&] { return readable(server->wait_fd()); }, {}));
  server->service();
  EXPECT_FALSE(readable(server->wait_fd()));
  monitor->close();
  ASSERT_TRUE(monitor->until([&] { return readable(server->wait_fd()); }, {}));
  server->service();
  EXPECT_FALSE(server->attached());
  EXPECT_FALSE(readable(server->wait_fd()));
  // The keys typed before the monitor left are still the door's.
  EXPECT_EQ(server->take_key(), 'a');
}

TEST_F(ConsoleServerTest, TheShellRunsUntilTheMonitorSaysItIsOver) {
  auto server = listen(&screen);
  EXPECT_FALSE(server->start_shell()) << "no monitor, no shell";
  auto monitor = attach(*server);
  ASSERT_TRUE(server->start_shell());
  ASSERT_TRUE(monitor->until([&] { return monitor->count<ShellStart>() == 1; }, [&] { server->service(); }));
  // Nothing is drawn for a monitor whose terminal the shell has.
  screen.feed("during the shell");
  server->refresh();
  server->service();
  EXPECT_TRUE(server->shell_running());
  monitor->send(ShellDone{});
  ASSERT_TRUE(monitor->until([&] { return !server->shell_running(); }, [&] { server->service(); }));
  server->refresh();
  ASSERT_TRUE(monitor->until([&] { return monitor->frame() == ScreenFrame::of(screen); }, [&] { server->service(); }));
  // A monitor that goes away ends its shell too.
  ASSERT_TRUE(server->start_shell());
  monitor->close();
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (server->shell_running() && std::chrono::steady_clock::now() < end) {
    pollfd p{server->wait_fd(), POLLIN, 0};
    ::poll(&p, 1, 10);
    server->service();
  }
  EXPECT_FALSE(server->shell_running());
}

TEST_F(ConsoleServerTest, ClosingTellsTheMonitorHowTheSessionEnded) {
  auto server = listen(&screen);
  auto monitor = attach(*server);
  server->close("Sysop hung up on user, exiting door", 2);
  ASSERT_TRUE(monitor->until([&] { return monitor->closed(); }, {}));
  ASSERT_NE(monitor->last<Bye>(), nullptr);
  EXPECT_EQ(*monitor->last<Bye>(), (Bye{ByeReason::SessionEnded, 2, "Sysop hung up on user, exiting door"}));
  EXPECT_FALSE(fs::exists(dir / k_name));
}

// A silent session: the greeting says so and the picture stays blank.
TEST_F(ConsoleServerTest, ASilentSessionShowsABlankScreen) {
  screen.feed("secret");
  std::string why;
  auto server = ConsoleServer::listen(k_name, 3, nullptr, why);
  ASSERT_NE(server, nullptr) << why;
  auto monitor = attach(*server);
  EXPECT_TRUE(monitor->last<Hello>()->silent);
  server->refresh();
  server->service();
  monitor->read_now();
  EXPECT_EQ(monitor->frame(), ScreenFrame{});
}

// View-only monitors watch beside the one with keys: each gets the picture and
// what changes; their keys never reach the door; they take no keyed slot, so a
// second monitor with keys is still refused, and the first may come after them.
TEST_F(ConsoleServerTest, ViewOnlyMonitorsWatchBesideTheOneWithKeys) {
  auto server = listen(&screen);
  screen.feed("before");
  ConsoleClient viewer(k_name);
  viewer.greet(Role::ViewOnly);
  ASSERT_TRUE(viewer.until([&] { return viewer.pictured(); }, [&] { server->service(); }));
  EXPECT_FALSE(server->attached()) << "a view-only monitor took the keyed slot";
  auto keyed = attach(*server);
  ConsoleClient second_viewer(k_name);
  second_viewer.greet(Role::ViewOnly);
  ASSERT_TRUE(second_viewer.until([&] { return second_viewer.pictured(); }, [&] { server->service(); }));
  EXPECT_EQ(server->viewers(), 2u);
  ConsoleClient second_keyed(k_name);
  second_keyed.greet();
  ASSERT_TRUE(second_keyed.until([&] { return second_keyed.closed(); }, [&] { server->service(); }));
  ASSERT_NE(second_keyed.last<Bye>(), nullptr);
  EXPECT_EQ(second_keyed.last<Bye>()->reason, ByeReason::Busy);
  // The viewers' keys are dropped at the door, the keyed monitor's come in.
  viewer.keys("vv");
  second_viewer.keys("ww");
  keyed->keys("k");
  std::string keys;
  ASSERT_TRUE(keyed->until([&] { return keys.find('k') != std::string::npos; },
                           [&] {
                             server->service();
                             while (auto k = server->take_key()) keys += static_cast<char>(*k);
                           }));
  // A round more for keys sent after the viewers' to come in, had they counted.
  keyed->keys("z");
  ASSERT_TRUE(keyed->until([&] { return keys.find('z') != std::string::npos; },
                           [&] {
                             server->service();
                             while (auto k = server->take_key()) keys += static_cast<char>(*k);
                           }));
  EXPECT_EQ(keys, "kz");
  // Each watcher follows the screen; only the keyed monitor is asked for a shell.
  screen.feed("\x1b[2;1Hafter");
  server->refresh();
  for (ConsoleClient* c : {keyed.get(), &viewer, &second_viewer}) {
    ASSERT_TRUE(c->until([&] { return c->frame() == ScreenFrame::of(screen); }, [&] { server->service(); }));
  }
  ASSERT_TRUE(server->start_shell());
  ASSERT_TRUE(keyed->until([&] { return keyed->count<ShellStart>() == 1; }, [&] { server->service(); }));
  viewer.read_now();
  EXPECT_EQ(viewer.count<ShellStart>(), 0u);
  EXPECT_FALSE(viewer.closed());
  // More view-only monitors than the node takes: the last is told so.
  std::vector<std::unique_ptr<ConsoleClient>> more;
  for (std::size_t i = server->viewers(); i < ConsoleServer::k_max_viewers; ++i) {
    more.push_back(std::make_unique<ConsoleClient>(k_name));
    more.back()->greet(Role::ViewOnly);
    ASSERT_TRUE(more.back()->until([&] { return more.back()->pictured(); }, [&] { server->service(); }));
  }
  ConsoleClient one_too_many(k_name);
  one_too_many.greet(Role::ViewOnly);
  ASSERT_TRUE(one_too_many.until([&] { return one_too_many.closed(); }, [&] { server->service(); }));
  ASSERT_NE(one_too_many.last<Bye>(), nullptr);
  EXPECT_EQ(one_too_many.last<Bye>()->text,
            "Node 3 is watched by 4 view-only monitors already, as many as it takes.");
}

// A list gets the summary and nothing of the screen, a new one only when it
// differs (who watches counts), and never takes the keyed slot.
TEST_F(ConsoleServerTest, AListGetsTheSummaryWhenItChangesAndTakesNoSlot) {
  auto server = listen(&screen);
  ConsoleClient list(k_name);
  list.greet(Role::List);
  ASSERT_TRUE(list.until([&] { return server->listed(); }, [&] { server->service(); }));
  EXPECT_FALSE(server->attached());
  Summary given;
  given.node = 99;  // the server's own node counts
  given.caller = "Walter Hensley";
  given.place = "menu";
  server->show_summary(given);
  ASSERT_TRUE(list.until([&] { return list.count<Summary>() == 1; }, [&] { server->service(); }));
  Summary want = given;
  want.node = 3;
  EXPECT_EQ(*list.last<Summary>(), want);
  server->show_summary(given);  // the same again: nothing goes
  auto keyed = attach(*server);
  ConsoleClient viewer(k_name);
  viewer.greet(Role::ViewOnly);
  want.watched = true;
  want.viewers = 1;
  ASSERT_TRUE(list.until([&] { return list.last<Summary>() && *list.last<Summary>() == want; },
                         [&] { server->service(); }));
  EXPECT_EQ(list.count<Summary>(), 3u) << "the keyed monitor, then the viewer";
  EXPECT_FALSE(list.pictured());
  EXPECT_EQ(list.updates(), 0u);
  keyed->close();
  want.watched = false;
  ASSERT_TRUE(list.until([&] { return *list.last<Summary>() == want; }, [&] { server->service(); }));
  // A list that greets later gets the last summary at once.
  ConsoleClient late(k_name);
  late.greet(Role::List);
  ASSERT_TRUE(late.until([&] { return late.count<Summary>() == 1; }, [&] { server->service(); }));
  EXPECT_EQ(*late.last<Summary>(), want);
  server->close("Exiting door with errorlevel 0", 0);
  ASSERT_TRUE(list.until([&] { return list.closed(); }, {}));
  ASSERT_NE(list.last<Bye>(), nullptr);
  EXPECT_EQ(list.last<Bye>()->reason, ByeReason::SessionEnded);
}

}  // namespace
}  // namespace plebix::kit::console
