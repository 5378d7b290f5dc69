#include "door/kit/line/stdio_connection.h"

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
  return take_in();
}

void StdioConnection::check_line() {
  if (!m_carrier) return;
  // A closed reader shows on the output side only: POLLERR on a pipe, POLLHUP on
  // a terminal or socket that has gone.
  pollfd out{m_out, 0, 0};
  if (::poll(&out, 1, 0) > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
    lose_carrier();
    return;
  }
  // Read until nothing more is there: the end of file comes after the last key.
  // Each read is of what poll() reported, so a blocking descriptor never blocks.
  while (m_carrier) {
    pollfd in{m_in, POLLIN | POLLRDHUP, 0};
    if (::poll(&in, 1, 0) <= 0) return;
    if ((in.revents & POLLNVAL) != 0) {
      lose_carrier();
      return;
    }
    if (!take_in()) {
      // The keys waiting fill the room: a hang-up that poll() reports is the end
      // all the same, and the keys typed before it no longer matter.
      if (m_carrier && m_next == 0 && m_end == m_buffer.size() &&
          (in.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) {
        lose_carrier();
      }
      return;
    }
  }
}

bool StdioConnection::take_in() {
  if (m_next == m_end) m_next = m_end = 0;
  if (m_next > 0) {
    std::copy(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_next),
              m_buffer.begin() + static_cast<std::ptrdiff_t>(m_end), m_buffer.begin());
    m_end -= m_next;
    m_next = 0;
  }
  if (m_end == m_buffer.size()) return false;
  const ssize_t n = ::read(m_in, m_buffer.data() + m_end, m_buffer.size() - m_end);
  if (n > 0) {
    m_end += static_cast<std::size_t>(n);
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  // End of file, EIO from a hung-up terminal, or another read error.
  lose_carrier();
  return false;
}

}  // namespace plebix::kit
