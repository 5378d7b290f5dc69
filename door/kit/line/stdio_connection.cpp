#include "door/kit/line/stdio_connection.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace plebix::kit {

namespace {

bool same_device(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

}  // namespace

StdioConnection::StdioConnection(int in_fd, int out_fd, bool strip_telnet)
    : DescriptorLine(in_fd, out_fd,
                     strip_telnet ? std::optional(text::TelnetFilter::Mode::Strip) : std::nullopt) {
  ::signal(SIGPIPE, SIG_IGN);
  if (::isatty(in_fd)) (void)m_in_mode.make_raw(in_fd);
  // Output post-processing belongs to the output side; when that is a terminal of
  // its own (not the one just made raw) it needs the same treatment.
  if (::isatty(out_fd) && !(m_in_mode.active() && same_device(in_fd, out_fd))) {
    (void)m_out_mode.make_raw(out_fd);
  }
  open_writer(out_fd);
}

StdioConnection::~StdioConnection() { release(); }

// A write to the host's descriptor must never block: the caller behind it may
// have stopped reading. O_NONBLOCK belongs to the open file, which the host (and
// a shell the door was started from) shares, so the door writes through an open
// of its own where it can.
void StdioConnection::open_writer(int out_fd) {
  struct stat st {};
  if (::fstat(out_fd, &st) != 0) return;
  if (S_ISSOCK(st.st_mode)) {
    m_socket_out = true;
    return;
  }
  const int flags = ::fcntl(out_fd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) != 0 || S_ISREG(st.st_mode)) return;
  const std::string path = "/proc/self/fd/" + std::to_string(out_fd);
  m_own_out = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (m_own_out >= 0) {
    set_output_fd(m_own_out);
    return;
  }
  if (::fcntl(out_fd, F_SETFL, flags | O_NONBLOCK) == 0) {
    m_flags_fd = out_fd;
    m_saved_flags = flags;
  }
}

void StdioConnection::release() {
  DescriptorLine::release();
  m_in_mode.restore();
  m_out_mode.restore();
  if (m_flags_fd >= 0) {
    (void)::fcntl(m_flags_fd, F_SETFL, m_saved_flags);
    m_flags_fd = -1;
  }
  if (m_own_out >= 0) {
    set_output_fd(-1);
    ::close(m_own_out);
    m_own_out = -1;
  }
}

void StdioConnection::encode(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
  for (const std::uint8_t b : bytes) out.push_back(b == 0xFF ? std::uint8_t{' '} : b);
}

ssize_t StdioConnection::write_now(const std::uint8_t* data, std::size_t length) {
  if (!m_socket_out) return DescriptorLine::write_now(data, length);
  for (;;) {
    const ssize_t n = ::send(output_descriptor(), data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

}  // namespace plebix::kit
