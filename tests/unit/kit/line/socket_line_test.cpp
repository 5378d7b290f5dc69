#include "door/kit/line/socket_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using namespace text::telnet;

std::string iac(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A connected pair: the door's end and the caller's.
struct SocketPair {
  int door = -1;
  int caller = -1;
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      door = fds[0];
      caller = fds[1];
    }
  }
  ~SocketPair() {
    if (door >= 0) ::close(door);
    if (caller >= 0) ::close(caller);
  }
  void put(const std::string& bytes) const {
    ASSERT_EQ(::write(caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The next `count` bytes the caller receives (fewer when none come for 5 s).
  std::string receive_exactly(std::size_t count) const {
    std::string got;
    char buf[4096];
    pollfd p{caller, POLLIN, 0};
    while (got.size() < count && ::poll(&p, 1, 5000) > 0) {
      const ssize_t n = ::read(caller, buf, std::min(sizeof buf, count - got.size()));
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Everything the caller received until nothing more came for `patience`: for
  // checks that nothing (more) was sent.
  std::string received(Ms patience = 50ms) const {
    std::string got;
    char buf[4096];
    pollfd p{caller, POLLIN, 0};
    while (::poll(&p, 1, static_cast<int>(patience.count())) > 0) {
      const ssize_t n = ::read(caller, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
};

// The next `count` keys (fewer when none come for 5 s).
std::string take(Connection& line, std::size_t count) {
  std::string got;
  while (got.size() < count) {
    const auto b = line.receive(5s);
    if (!b) break;
    got += static_cast<char>(*b);
  }
  return got;
}

std::string drain(Connection& line, Ms timeout) {
  std::string got;
  while (auto b = line.receive(timeout)) got += static_cast<char>(*b);
  return got;
}

const std::string k_offer = iac({k_iac, k_will, k_echo, k_iac, k_will, k_suppress_go_ahead});

TEST(SocketLine, TelnetOffersCharacterModeOnceAndDoublesFfOnTheWayOut) {
  SocketPair pair;
  SocketLine line(pair.door, false, true);
  EXPECT_EQ(pair.receive_exactly(k_offer.size()), k_offer);
  ASSERT_TRUE(line.send(as_bytes("a\xff" "b\x16\x19\xff\x05")));  // text and an AVATAR repeat of 0xFF
  EXPECT_EQ(pair.receive_exactly(9), "a\xff\xff" "b\x16\x19\xff\xff\x05");
  // The client agrees: nothing more is said.
  pair.put(iac({k_iac, k_do, k_echo, k_iac, k_do, k_suppress_go_ahead}) + "k");
  EXPECT_EQ(take(line, 1), "k");
  EXPECT_EQ(pair.received(), "");
}

// The client's keys come through with every command taken out, wherever its
// writes split them; its requests are answered once each.
TEST(SocketLine, TelnetInputIsStrippedAtEverySplitPoint) {
  const std::string stream = "ab" + iac({k_iac, k_will, k_window_size}) + "c" +
                             iac({k_iac, k_sb, k_window_size, 0, 80, 0, 25, k_iac, k_se}) + "d" +
                             iac({k_iac, k_iac}) + "e" + iac({k_iac, k_do, 6}) + "\r" +
                             std::string(1, '\0');
  const std::string keys = "abcd\xff" "e\r" + std::string(1, '\0');
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    SocketPair pair;
    SocketLine line(pair.door, false, true);
    ASSERT_EQ(pair.receive_exactly(k_offer.size()), k_offer);
    pair.put(stream.substr(0, cut));
    std::string got = drain(line, 0ms);
    pair.put(stream.substr(cut));
    got += take(line, keys.size() - got.size());
    EXPECT_EQ(got, keys);
    EXPECT_EQ(line.window_size(), (std::pair{80, 25}));
    const std::string answers = iac({k_iac, k_do, k_window_size, k_iac, k_wont, 6});
    EXPECT_EQ(pair.receive_exactly(answers.size()), answers);
  }
}

// Without telnet (a host that hands on a cleaned stream): bytes both ways as
// they are, but 0xFF goes out as a blank, as on standard I/O.
TEST(SocketLine, WithoutTelnetBytesGoAsTheyAre) {
  SocketPair pair;
  SocketLine line(pair.door, false, false);
  EXPECT_EQ(pair.received(), "") << "no telnet offer";
  ASSERT_TRUE(line.send(as_bytes("a\xff" "b")));
  EXPECT_EQ(pair.receive_exactly(3), "a b");
  const std::string raw = iac({k_iac, k_do, k_echo}) + "x";
  pair.put(raw);
  EXPECT_EQ(take(line, raw.size()), raw);
  EXPECT_EQ(pair.received(), "") << "nothing is answered";
}

// A peer that closes or resets is a lost carrier; the socket is the door's and
// the host's only, and only a hang-up shuts it down.
TEST(SocketLine, ThePeerClosingIsACarrierLoss) {
  SocketPair pair;
  SocketLine line(pair.door, false, true);
  EXPECT_NE(::fcntl(pair.door, F_GETFD) & FD_CLOEXEC, 0) << "never handed on to the OS shell";
  pair.put("k");
  ::close(pair.caller);
  pair.caller = -1;
  line.check_line();
  EXPECT_FALSE(line.carrier());
  EXPECT_FALSE(line.send(as_bytes("x")));
}

TEST(SocketLine, OnlyAHangUpShutsTheSocketDown) {
  {
    SocketPair pair;
    {
      SocketLine line(pair.door, false, true);
      line.release();
    }
    // The host still has its caller: the socket is open and still carries bytes.
    EXPECT_EQ(pair.receive_exactly(k_offer.size()), k_offer);
    ASSERT_EQ(::write(pair.door, "bbs", 3), 3);
    EXPECT_EQ(pair.receive_exactly(3), "bbs");
  }
  {
    SocketPair pair;
    SocketLine line(pair.door, false, true);
    EXPECT_EQ(pair.receive_exactly(k_offer.size()), k_offer);
    line.hang_up();
    EXPECT_FALSE(line.carrier());
    char c;
    EXPECT_EQ(::read(pair.caller, &c, 1), 0) << "the caller sees the end of the call";
  }
}

// A caller's socket that takes nothing: the send returns at once, the rest waits.
TEST(SocketLine, ACallerWhoStopsReadingNeverBlocksASend) {
  SocketPair pair;
  SocketLine line(pair.door, false, false);
  const std::string big(4 * 1024 * 1024, 'x');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(line.send(as_bytes(big)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_GT(line.output_waiting(), 0u);
  line.wait_output(20ms);
  EXPECT_TRUE(line.carrier());
}

TEST(IsConnectedSocket, OnlyAConnectedStreamSocket) {
  SocketPair pair;
  EXPECT_TRUE(is_connected_socket(pair.door));
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_FALSE(is_connected_socket(p[0]));
  test::TempDir dir;
  const int file = ::open((dir / "file").c_str(), O_RDWR | O_CREAT, 0600);
  EXPECT_FALSE(is_connected_socket(file));
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  EXPECT_FALSE(is_connected_socket(listener));
  const int datagram = ::socket(AF_INET, SOCK_DGRAM, 0);
  EXPECT_FALSE(is_connected_socket(datagram));
  for (int fd : {p[0], p[1], file, listener, datagram}) ::close(fd);
  EXPECT_FALSE(is_connected_socket(file)) << "closed";
  EXPECT_FALSE(is_connected_socket(-1));
}

TEST(SocketAddress, HostAndPortForms) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    const char* port;
  };
  const Case cases[] = {
      {"127.0.0.1:2323", "127.0.0.1", "2323"}, {"2323", "127.0.0.1", "2323"},
      {"localhost:23", "localhost", "23"},     {"[::1]:2323", "::1", "2323"},
      {"bbs.example:65535", "bbs.example", "65535"},
      {"127.0.0.1:0", nullptr, nullptr},       {"127.0.0.1:65536", nullptr, nullptr},
      {"127.0.0.1:", nullptr, nullptr},        {":2323", nullptr, nullptr},
      {"127.0.0.1:23x", nullptr, nullptr},     {"[::1]2323", nullptr, nullptr},
      {"", nullptr, nullptr},                  {"127.0.0.1:999999999999", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const auto got = parse_socket_address(c.text);
    if (c.host == nullptr) {
      EXPECT_FALSE(got) << c.text;
      continue;
    }
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->host, c.host);
    EXPECT_EQ(got->port, c.port);
  }
}

// A listener of the test's own on 127.0.0.1, on a port the system picks.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
      port = ntohs(a.sin_port);
    }
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(ConnectSocket, ReachesAListenerAndNamesWhyItCannot) {
  Listener listener;
  ASSERT_GT(listener.port, 0);
  std::string error;
  const int fd = connect_socket("127.0.0.1:" + std::to_string(listener.port), 5s, error);
  ASSERT_GE(fd, 0) << error;
  const int accepted = ::accept(listener.fd, nullptr, nullptr);
  EXPECT_GE(accepted, 0);
  EXPECT_TRUE(is_connected_socket(fd));
  ::close(accepted);
  ::close(fd);
  // Nobody listens there any more.
  const int port = listener.port;
  ::close(listener.fd);
  listener.fd = -1;
  EXPECT_EQ(connect_socket(std::to_string(port), 5s, error), -1);
  EXPECT_EQ(error, "Unable to connect to 127.0.0.1 port " + std::to_string(port) + ": Connection refused");
  EXPECT_EQ(connect_socket("nowhere", 5s, error), -1);
  EXPECT_EQ(error, "Unable to connect to nowhere: not a host and port");
}

}  // namespace
}  // namespace plebix::kit
