#include "door/kit/stdio_connection.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "door/kit/signals.h"

namespace plebix::kit {

namespace {

bool same_device(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

int poll_timeout(Ms timeout) {
  if (timeout.count() <= 0) return 0;
  return static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
}

}  // namespace

StdioConnection::StdioConnection(int in_fd, int out_fd) : m_in(in_fd), m_out(out_fd) {
  ::signal(SIGPIPE, SIG_IGN);
  if (::isatty(m_in)) (void)m_in_mode.make_raw(m_in);
  // Output post-processing belongs to the output side; when that is a terminal of
  // its own (not the one just made raw) it needs the same treatment.
  if (::isatty(m_out) && !(m_in_mode.active() && same_device(m_in, m_out))) {
    (void)m_out_mode.make_raw(m_out);
  }
}

StdioConnection::~StdioConnection() { release(); }

void StdioConnection::release() {
  m_in_mode.restore();
  m_out_mode.restore();
}

bool StdioConnection::send(std::span<const std::uint8_t> bytes) {
  if (!m_carrier) return false;
  // Pass the bytes through a small stack buffer so that 0xFF can be replaced
  // without touching the caller's data or allocating.
  std::array<std::uint8_t, 512> chunk;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t n = std::min(chunk.size(), bytes.size() - at);
    std::transform(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + n), chunk.begin(),
                   [](std::uint8_t b) { return b == 0xFF ? std::uint8_t{' '} : b; });
    if (!write_all(chunk.data(), n)) return false;
    at += n;
  }
  return true;
}

bool StdioConnection::write_all(const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(m_out, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      // The host's hang-up or stop: give up on a caller who may never read again.
      if (end_signalled()) return false;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The host handed us a non-blocking descriptor: wait until it takes more.
      pollfd p{m_out, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno == EINTR && end_signalled()) return false;
      if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        lose_carrier();
        return false;
      }
      continue;
    }
    // EPIPE, EIO, ECONNRESET, or a write that took nothing: the line is gone.
    lose_carrier();
    return false;
  }
  return true;
}

std::optional<std::uint8_t> StdioConnection::receive(Ms timeout) {
  if (m_next == m_end && !fill(timeout)) return std::nullopt;
  return m_buffer[m_next++];
}

bool StdioConnection::fill(Ms timeout) {
  if (!m_carrier) return false;
  pollfd p{m_in, POLLIN, 0};
  const int ready = ::poll(&p, 1, poll_timeout(timeout));
  if (ready < 0) {
    if (errno != EINTR && errno != EAGAIN) lose_carrier();
    return false;
  }
  if (ready == 0) return false;
  if ((p.revents & POLLNVAL) != 0) {
    lose_carrier();
    return false;
  }
  // POLLHUP may come with data still to read (a pipe whose writer closed): read it
  // first; the read after the last byte then reports the end of file.
  const ssize_t n = ::read(m_in, m_buffer.data(), m_buffer.size());
  if (n > 0) {
    m_next = 0;
    m_end = static_cast<std::size_t>(n);
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  // End of file, EIO from a hung-up terminal, or another read error.
  lose_carrier();
  return false;
}

}  // namespace plebix::kit
