// The serial line on a pseudo-terminal pair: the door opens the slave as its
// device, the test is the modem on the master. A pty has no modem lines, so the
// carrier drops as a real line's hang-up shows: the master closing (EIO, HUP).
#include "door/kit/line/serial_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;

// The span points into the string and copies nothing; a temporary passed in lives only until the
// end of the calling statement.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class SerialOnPty : public ::testing::Test {
 protected:
  // The slave starts with echo, line editing, CR translation, bit stripping and HUPCL on, the
  // opposite of what the door needs, so an open that changed nothing would fail the checks.
  void SetUp() override {
    termios cooked{};
    cfmakeraw(&cooked);
    cooked.c_iflag |= ICRNL | ISTRIP;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ECHO | ICANON;
    cooked.c_cflag |= HUPCL;
    char name[128] = "";
    int slave = -1;
    ASSERT_EQ(::openpty(&m_master, &slave, name, &cooked, nullptr), 0);
    // Read back from the device, because the settings it holds are what release is measured
    // against.
    ASSERT_EQ(::tcgetattr(slave, &m_original), 0);
    ::close(slave);  // the door's open is then the only one of the slave
    m_device = name;
  }
  void TearDown() override {
    if (m_master >= 0) ::close(m_master);
  }
  // Output may come in pieces, so this reads on until count bytes are there, the read fails or 5
  // seconds pass without data.
  std::string from_door(std::size_t count) {
    std::string got;
    char buf[256];
    pollfd p{m_master, POLLIN, 0};
    while (got.size() < count && ::poll(&p, 1, 5000) > 0) {
      const ssize_t n = ::read(m_master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Terminal settings belong to the device and not to a descriptor, so a second open sees what the
  // door has set. O_NOCTTY keeps the pty from becoming the test's controlling terminal.
  termios settings_now() {
    termios t{};
    const int fd = ::open(m_device.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    return t;
  }
  int m_master = -1;
  std::string m_device;
  termios m_original{};
};

TEST_F(SerialOnPty, OpensRawAtTheRateWithHardwareFlowControlAndGivesTheSettingsBack) {
  std::string error;
  auto line = SerialLine::open(m_device, 33600, error);
  ASSERT_TRUE(line) << error;
  const termios t = settings_now();
  // 33600 has no speed constant of its own and goes up to the next one, 38400.
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B38400));
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
  EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_cflag & (HUPCL | CLOCAL), 0u) << "the line stays up when the door ends";
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  // Bytes both ways, 8-bit clean, 0xFF included.
  ASSERT_EQ(::write(m_master, "k\r\xff\xe9", 4), 4);
  std::string keys;
  while (keys.size() < 4) {
    const auto b = line->receive(5s);
    if (!b) break;
    keys += static_cast<char>(*b);
  }
  EXPECT_EQ(keys, "k\r\xff\xe9");
  ASSERT_TRUE(line->send(as_bytes("a\n\r\xff")));
  EXPECT_EQ(from_door(4), "a\n\r\xff");
  line->release();
  // The line object is still alive here, so release itself must have put the settings back, not
  // the destructor.
  const termios back = settings_now();
  EXPECT_EQ(back.c_cflag, m_original.c_cflag);
  EXPECT_EQ(back.c_lflag, m_original.c_lflag);
  EXPECT_EQ(back.c_iflag, m_original.c_iflag);
}

TEST_F(SerialOnPty, TheFarSideHangingUpDropsTheCarrier) {
  std::string error;
  auto line = SerialLine::open(m_device, 9600, error);
  ASSERT_TRUE(line) << error;
  line->check_line();
  EXPECT_TRUE(line->carrier());
  ::close(m_master);
  // Keeps TearDown from closing the same descriptor number a second time.
  m_master = -1;
  const auto start = std::chrono::steady_clock::now();
  // The hang-up may take more than one round to show; the 5 seconds keep a missed one from hanging
  // the test.
  while (line->carrier() && std::chrono::steady_clock::now() - start < 5s) {
    line->check_line();
    (void)line->receive(50ms);
  }
  EXPECT_FALSE(line->carrier());
  EXPECT_FALSE(line->send(as_bytes("x")));
}

TEST(SerialLine, NamesWhyADeviceCannotBeUsed) {
  std::string error;
  EXPECT_EQ(SerialLine::open("/dev/no-such-serial-port", 9600, error), nullptr);
  EXPECT_EQ(error, "Unable to open serial device /dev/no-such-serial-port: No such file or directory");
  // The same string is passed again: the new error must replace the old text, not follow it.
  EXPECT_EQ(SerialLine::open("/dev/null", 9600, error), nullptr);
  EXPECT_EQ(error, "Unable to use serial device /dev/null: it is not a terminal");
}

TEST(SerialLine, RatesBecomeTheNextStandardSpeed) {
  struct Case {
    long bps;
    speed_t speed;
  };
  // Rates between two speeds go up, 14400 to 19200; 2000000 is held at 921600, and zero or less
  // gives 38400.
  const Case cases[] = {{300, B300},        {2400, B2400},     {9600, B9600},   {14400, B19200},
                        {33600, B38400},    {38400, B38400},   {57600, B57600}, {115200, B115200},
                        {49664, B57600},    {2000000, B921600}, {0, B38400},    {-5, B38400}};
  for (const Case& c : cases) EXPECT_EQ(serial_speed(c.bps), c.speed) << c.bps;
}

}  // namespace
}  // namespace plebix::kit
