#include "door/kit/line/stdio_connection.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;

// Both ends of a pipe, closed on destruction.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
  void put(const std::string& bytes) const {
    ASSERT_EQ(::write(write_end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

std::string read_all(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The next `count` bytes, each waited for at most `patience`: for a terminal,
// whose driver hands keys on from a work queue, so they may come late.
std::string take(Connection& line, std::size_t count, Ms patience) {
  std::string got;
  while (got.size() < count) {
    const auto b = line.receive(patience);
    if (!b) break;
    got += static_cast<char>(*b);
  }
  return got;
}

// Every byte the line delivers until it reports none within `timeout`.
std::string drain(Connection& line, Ms timeout) {
  std::string got;
  while (auto b = line.receive(timeout)) got += static_cast<char>(*b);
  return got;
}

// Everything the line has still waiting goes out, the test waiting for it.
bool drain_output(Connection& line, Ms patience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (line.output_waiting() > 0 && line.carrier()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    line.wait_output(100ms);
    line.flush_output();
  }
  return line.carrier();
}

TEST(StdioConnection, PipeInputIsEightBitCleanAndEndOfFileDropsTheCarrier) {
  Pipe in;
  Pipe out;
  StdioConnection line(in.read_end, out.write_end, false);
  EXPECT_FALSE(line.raw_mode());
  const std::string keys("a\r\n\x00\x1b[A\x7f\x80\xff", 10);
  in.put(keys);
  in.close_write();
  // The bytes queued before the writer closed all arrive first.
  EXPECT_EQ(drain(line, 1000ms), keys);
  EXPECT_FALSE(line.carrier());
  EXPECT_EQ(line.input_fd(), -1);
}

// Hosts and bridges that hand on a caller's raw telnet stream: the commands are
// taken out and never answered (the host owns the telnet session); a lone 0xFF
// before an ordinary byte is a key. Switched off, every byte is a key.
TEST(StdioConnection, TelnetCommandsAHostPassesOnAreTakenOut) {
  const std::string stream("a\xff\xfb\x1f" "b\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0" "c\xff" "d\xff\xff", 19);
  for (const bool strip : {true, false}) {
    SCOPED_TRACE(strip ? "stripped" : "as it is");
    Pipe in;
    Pipe out;
    StdioConnection line(in.read_end, out.write_end, strip);
    in.put(stream);
    in.close_write();
    EXPECT_EQ(drain(line, 1000ms), strip ? std::string("abc\xff" "d\xff") : stream);
    EXPECT_EQ(line.terminal_type(), "");
    line.release();  // closes the line's own open of the pipe
    out.close_write();
    EXPECT_EQ(read_all(out.read_end), "") << "nothing is answered";
  }
}

// A caller who stops reading: the write takes what fits and returns, the rest
// waits in the line, and the host's descriptor is never made non-blocking
// (the host, or the shell the door was started from, shares it).
TEST(StdioConnection, AWriteNeverWaitsForACallerWhoStoppedReading) {
  Pipe in;
  Pipe out;
  ASSERT_GT(::fcntl(out.write_end, F_SETPIPE_SZ, 4096), 0);
  const int capacity = ::fcntl(out.write_end, F_GETPIPE_SZ);
  std::string big;
  for (int i = 0; i < 100000; ++i) big += static_cast<char>('a' + i % 26);
  StdioConnection line(in.read_end, out.write_end);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(line.send(as_bytes(big)));
  line.wait_output(50ms);
  EXPECT_EQ(line.flush_output(), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(line.output_waiting(), big.size() - static_cast<std::size_t>(capacity));
  int queued = 0;
  ASSERT_EQ(::ioctl(out.read_end, FIONREAD, &queued), 0);
  EXPECT_EQ(queued, capacity) << "the pipe takes all it holds, to the last byte";
  EXPECT_EQ(::fcntl(out.write_end, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_TRUE(line.carrier());
  std::string got;
  std::thread reader([&] { got = read_all(out.read_end); });
  EXPECT_TRUE(drain_output(line, 30s));
  line.release();
  out.close_write();
  reader.join();
  EXPECT_EQ(got, big);
}

TEST(StdioConnection, NoInputWithinTheTimeoutIsNotACarrierLoss) {
  Pipe in;
  Pipe out;
  StdioConnection line(in.read_end, out.write_end);
  EXPECT_EQ(line.receive(0ms), std::nullopt);
  EXPECT_EQ(line.receive(20ms), std::nullopt);
  EXPECT_TRUE(line.carrier());
  EXPECT_EQ(line.input_fd(), in.read_end);
}

TEST(StdioConnection, AfterTheCarrierIsGoneReceiveReturnsAtOnce) {
  Pipe in;
  Pipe out;
  StdioConnection line(in.read_end, out.write_end);
  in.close_write();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(line.receive(10s), std::nullopt);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(line.receive(10s), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(line.carrier());
  EXPECT_FALSE(line.send(as_bytes("x")));
}

TEST(StdioConnection, SendsEveryByteAsItIsButFfAsABlank) {
  Pipe in;
  Pipe out;
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  {
    StdioConnection line(in.read_end, out.write_end);
    ASSERT_TRUE(line.send(as_bytes(all)));
  }
  out.close_write();
  std::string expected = all;
  expected[0xFF] = ' ';
  EXPECT_EQ(read_all(out.read_end), expected);
}

// More than a pipe holds: what the pipe does not take waits in the line, in order,
// and goes out as the reader makes room.
TEST(StdioConnection, LongOutputArrivesWholeThroughPartialWrites) {
  Pipe in;
  Pipe out;
  std::string big;
  for (int i = 0; i < 300000; ++i) big += static_cast<char>('A' + i % 26);
  std::string got;
  std::thread reader([&] { got = read_all(out.read_end); });
  {
    StdioConnection line(in.read_end, out.write_end);
    EXPECT_TRUE(line.send(as_bytes(big)));
    EXPECT_TRUE(drain_output(line, 30s));
  }
  out.close_write();
  reader.join();
  EXPECT_EQ(got, big);
}

TEST(StdioConnection, AReaderThatWentAwayIsACarrierLossNotASignal) {
  Pipe in;
  Pipe out;
  StdioConnection line(in.read_end, out.write_end);
  out.close_read();
  EXPECT_FALSE(line.send(as_bytes("hello")));
  EXPECT_FALSE(line.carrier());
  EXPECT_EQ(line.receive(10s), std::nullopt);
}

// The housekeeping looks at the line while the door reads no keys: the keys that
// came stay for receive(), in order, and an end of the input behind them is seen.
TEST(StdioConnection, CheckingTheLineKeepsTheKeysAndSeesTheEndBehindThem) {
  Pipe in;
  Pipe out;
  StdioConnection line(in.read_end, out.write_end);
  in.put("ab");
  line.check_line();
  EXPECT_TRUE(line.carrier());
  ASSERT_EQ(line.receive(0ms), std::optional<std::uint8_t>('a'));
  in.put("cd");
  line.check_line();  // "b" is still waiting; "cd" goes behind it
  line.check_line();
  EXPECT_TRUE(line.carrier());
  EXPECT_EQ(drain(line, 0ms), "bcd");
  in.put("e");
  in.close_write();
  line.check_line();
  EXPECT_FALSE(line.carrier());
  EXPECT_EQ(line.input_fd(), -1);
}

// More keys than the line keeps: nothing is lost while the caller is there, and
// a hang-up behind them is still the end.
TEST(StdioConnection, CheckingTheLineWithMoreKeysThanItKeeps) {
  std::string keys;
  for (int i = 0; i < 1000; ++i) keys += static_cast<char>('A' + i % 26);
  {
    Pipe in;
    Pipe out;
    StdioConnection line(in.read_end, out.write_end);
    in.put(keys);
    line.check_line();
    EXPECT_TRUE(line.carrier());
    EXPECT_EQ(drain(line, 0ms), keys);
  }
  {
    Pipe in;
    Pipe out;
    StdioConnection line(in.read_end, out.write_end);
    in.put(keys);
    in.close_write();
    line.check_line();
    EXPECT_FALSE(line.carrier());
  }
}

TEST(StdioConnection, CheckingTheLineSeesAReaderThatWentAway) {
  Pipe in;
  Pipe out;
  StdioConnection line(in.read_end, out.write_end);
  line.check_line();
  EXPECT_TRUE(line.carrier());
  out.close_read();
  line.check_line();
  EXPECT_FALSE(line.carrier());
}

// A socket whose other end the host closed, and one where it only stopped sending.
TEST(StdioConnection, CheckingTheLineSeesASocketClosedByTheHost) {
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "closed" : "shut down for writing");
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    {
      StdioConnection line(fds[0], fds[0]);
      ASSERT_EQ(::write(fds[1], "k", 1), 1);
      line.check_line();
      EXPECT_TRUE(line.carrier());
      if (whole) {
        ::close(fds[1]);
        fds[1] = -1;
      } else {
        ::shutdown(fds[1], SHUT_WR);
      }
      line.check_line();
      EXPECT_FALSE(line.carrier());
      EXPECT_EQ(line.receive(0ms), std::optional<std::uint8_t>('k'));
    }
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
}

// A pseudo-terminal pair whose slave starts the way hosts hand it over: cooked,
// echoing, with signal keys, XON/XOFF, CR-to-NL, bit 7 stripped, output processing.
class StdioConnectionOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    termios cooked{};
    cfmakeraw(&cooked);
    cooked.c_iflag |= ICRNL | ISTRIP | IXON | IXOFF | BRKINT;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ECHO | ECHOE | ICANON | ISIG | IEXTEN;
    cooked.c_cflag = (cooked.c_cflag & ~CSIZE) | CS7 | PARENB;
    ASSERT_EQ(::openpty(&m_master, &m_slave, nullptr, &cooked, nullptr), 0);
    ASSERT_EQ(::tcgetattr(m_slave, &m_original), 0);
  }
  void TearDown() override {
    if (m_master >= 0) ::close(m_master);
    if (m_slave >= 0) ::close(m_slave);
  }
  termios now() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(m_slave, &t), 0);
    return t;
  }
  void expect_original() const {
    const termios t = now();
    EXPECT_EQ(t.c_iflag, m_original.c_iflag);
    EXPECT_EQ(t.c_oflag, m_original.c_oflag);
    EXPECT_EQ(t.c_lflag, m_original.c_lflag);
    EXPECT_EQ(t.c_cflag, m_original.c_cflag);
    EXPECT_EQ(t.c_cc[VMIN], m_original.c_cc[VMIN]);
  }
  int m_master = -1;
  int m_slave = -1;
  termios m_original{};
};

TEST_F(StdioConnectionOnPty, TerminalIsMadeRawAndEightBitCleanAndRestoredOnRelease) {
  StdioConnection line(m_slave, m_slave);
  EXPECT_TRUE(line.raw_mode());
  const termios t = now();
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8));
  line.release();
  expect_original();
  line.release();  // a second release changes nothing
  expect_original();
}

TEST_F(StdioConnectionOnPty, DestructionRestoresTheTerminal) {
  { StdioConnection line(m_slave, m_slave); }
  expect_original();
}

TEST_F(StdioConnectionOnPty, KeysArriveUntranslatedAndOutputIsNotPostProcessed) {
  StdioConnection line(m_slave, m_slave);
  // CR, Ctrl-C, XON, XOFF, Ctrl-Z, Ctrl-V, bytes with bit 7: none may be eaten or changed.
  const std::string keys("\r\x03\x11\x13\x1a\x16\xe9\x80", 8);
  ASSERT_EQ(::write(m_master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  EXPECT_EQ(take(line, keys.size(), 10s), keys);
  EXPECT_EQ(line.receive(0ms), std::nullopt) << "a key came twice, or a byte was added";
  ASSERT_TRUE(line.send(as_bytes("a\n\rb")));
  // Read until the four bytes are there: the output may arrive in parts.
  std::string sent;
  char buf[16];
  pollfd ready{m_master, POLLIN, 0};
  while (sent.size() < 4 && ::poll(&ready, 1, 10'000) > 0) {
    const ssize_t n = ::read(m_master, buf, sizeof buf);
    if (n <= 0) break;
    sent.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(sent, "a\n\rb");
}

// The terminal's own descriptor stays blocking: the line writes through an open
// of its own, which a caller who reads nothing cannot hold up.
TEST_F(StdioConnectionOnPty, WritesNeverWaitAndLeaveTheHostsDescriptorBlocking) {
  StdioConnection line(m_slave, m_slave);
  const std::string screen(200000, 'x');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(line.send(as_bytes(screen)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_GT(line.output_waiting(), 0u) << "a terminal nobody reads holds less than this";
  EXPECT_EQ(::fcntl(m_slave, F_GETFL) & O_NONBLOCK, 0);
  line.release();
  EXPECT_EQ(::fcntl(m_slave, F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(StdioConnectionOnPty, HangUpIsSeenWithinASecond) {
  StdioConnection line(m_slave, m_slave);
  ::close(m_master);
  m_master = -1;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(line.receive(10s), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(line.carrier());
}

}  // namespace
}  // namespace plebix::kit
