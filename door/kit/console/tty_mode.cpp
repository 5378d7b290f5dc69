#include "door/kit/console/tty_mode.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace plebix::kit {

namespace {

// TCSANOW throughout: TCSADRAIN would hang on a caller who stopped reading, and
// TCSAFLUSH would throw away keys the caller already typed.
bool set_settings(int fd, const termios& settings) {
  for (;;) {
    if (::tcsetattr(fd, TCSANOW, &settings) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void make_raw(termios& settings) {
  settings.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                             ICRNL | IXON | IXOFF | IXANY | INPCK);
#ifdef IUCLC
  settings.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings.c_lflag &=
      ~static_cast<tcflag_t>(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  settings.c_cflag |= CS8;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

TtyMode::TtyMode(TtyMode&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_saved(other.m_saved) {}

TtyMode& TtyMode::operator=(TtyMode&& other) noexcept {
  if (this != &other) {
    restore();
    m_fd = std::exchange(other.m_fd, -1);
    m_saved = other.m_saved;
  }
  return *this;
}

bool TtyMode::make_raw(int fd) {
  restore();
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return false;
  const termios saved = settings;
  kit::make_raw(settings);
  if (!set_settings(fd, settings)) return false;
  m_fd = fd;
  m_saved = saved;
  return true;
}

void TtyMode::restore() {
  if (m_fd < 0) return;
  // A terminal that was hung up refuses with EIO; there is nothing left to restore.
  (void)set_settings(m_fd, m_saved);
  m_fd = -1;
}

}  // namespace plebix::kit
