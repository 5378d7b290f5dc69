/*
 * Runs the caller's line over a terminal device, adding modem control to the buffered reading and
 * writing of DescriptorLine. Opening saves the device's settings, applies raw ones and samples DCD
 * once to decide whether it can serve as the carrier. The saved settings go back once, at release
 * or destruction, while the descriptor is still open.
 */
#include "door/kit/line/serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "door/kit/console/tty_mode.h"

namespace plebix::kit {

namespace {

struct Rate {
  long bps;
  speed_t speed;
};

// Must stay in ascending order, since serial_speed takes the first rate that is high enough.
constexpr std::array<Rate, 13> k_rates{{
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {921600, B921600},
}};

bool set_settings(int fd, const termios& settings) {
  for (;;) {
    if (::tcsetattr(fd, TCSANOW, &settings) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// nullopt means the device could not report modem lines, which differs from 0, where it has them
// and all are down.
std::optional<int> modem_lines(int fd) {
  int bits = 0;
  if (::ioctl(fd, TIOCMGET, &bits) != 0) return std::nullopt;
  return bits;
}

}  // namespace

// Scans upward: 14400 passes 9600 and stops at 19200, and 1000000 passes every entry and gets
// 921600.
speed_t serial_speed(long bps) {
  if (bps <= 0) return B38400;
  for (const Rate& rate : k_rates) {
    if (rate.bps >= bps) return rate.speed;
  }
  return k_rates.back().speed;
}

std::unique_ptr<SerialLine> SerialLine::open(const std::string& device, long bps, std::string& error) {
  // Non-blocking: neither the open nor a write may wait for a carrier or for
  // flow control.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "Unable to open serial device " + device + ": " + std::strerror(errno);
    return nullptr;
  }
  termios saved{};
  if (!::isatty(fd) || ::tcgetattr(fd, &saved) != 0) {
    error = "Unable to use serial device " + device + ": it is not a terminal";
    ::close(fd);
    return nullptr;
  }
  // Only the copy is changed, so `saved` can be written back as it was read.
  termios settings = saved;
  make_raw(settings);
  // With CLOCAL off the kernel turns a lost carrier into a hang-up on the descriptor. With HUPCL
  // off a close under these settings leaves DTR up.
  settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CLOCAL | HUPCL);
  settings.c_cflag |= CREAD | CRTSCTS;
  const speed_t speed = serial_speed(bps);
  (void)::cfsetispeed(&settings, speed);
  (void)::cfsetospeed(&settings, speed);
  if (!set_settings(fd, settings)) {
    error = "Unable to set up serial device " + device + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  const auto lines = modem_lines(fd);
  const bool watch_dcd = lines && (*lines & TIOCM_CAR) != 0;
  // From here the object owns `fd`; the failure paths above close it themselves.
  return std::unique_ptr<SerialLine>(new SerialLine(fd, saved, watch_dcd));
}

SerialLine::SerialLine(int fd, const termios& saved, bool watch_dcd)
    : DescriptorLine(fd, fd, std::nullopt), m_fd(fd), m_saved(saved), m_watch_dcd(watch_dcd) {}

SerialLine::~SerialLine() {
  release();
  ::close(m_fd);
}

bool SerialLine::carrier_signal() {
  if (!m_watch_dcd) return true;
  const auto lines = modem_lines(m_fd);
  // A failed query counts as carrier present, so only a DCD seen to be down ends the line here.
  return !lines || (*lines & TIOCM_CAR) != 0;
}

void SerialLine::hang_up() {
  int dtr = TIOCM_DTR;
  if (::ioctl(m_fd, TIOCMBIC, &dtr) == 0) {
    timespec half{0, 500'000'000};
    // nanosleep stores the time left back in `half`, so a signal after 200 ms leaves 300 ms still
    // to sleep.
    while (::nanosleep(&half, &half) != 0 && errno == EINTR) {
    }
  }
  lose_carrier();
}

void SerialLine::release() {
  DescriptorLine::release();
  // The destructor calls this again after an explicit release; the flag keeps that from
  // overwriting settings made in between.
  if (m_restored) return;
  m_restored = true;
  (void)set_settings(m_fd, m_saved);
}

}  // namespace plebix::kit
