#include "door/kit/line/descriptor_line.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace plebix::kit {

namespace {

int poll_timeout(Ms timeout) {
  if (timeout.count() <= 0) return 0;
  return static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
}

// No single write larger than this: a line that takes little at a time is not
// offered the whole queue each time.
constexpr std::size_t k_write_chunk = 16 * 1024;

}  // namespace

DescriptorLine::DescriptorLine(int in_fd, int out_fd,
                               std::optional<text::TelnetFilter::Mode> telnet)
    : m_in(in_fd), m_out(out_fd) {
  if (telnet) m_telnet.emplace(*telnet);
}

void DescriptorLine::lose_carrier() {
  m_carrier = false;
  m_output.clear();
  m_output_sent = 0;
}

void DescriptorLine::drop_carrier() { lose_carrier(); }

std::optional<std::pair<int, int>> DescriptorLine::window_size() const {
  if (!m_telnet || !m_telnet->window()) return std::nullopt;
  return std::pair{m_telnet->window()->columns, m_telnet->window()->rows};
}

std::string DescriptorLine::terminal_type() const {
  return m_telnet ? m_telnet->terminal_type() : std::string();
}

// ---- output ----

void DescriptorLine::encode(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

ssize_t DescriptorLine::write_now(const std::uint8_t* data, std::size_t length) {
  for (;;) {
    const ssize_t n = ::write(m_out, data, length);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;  // EPIPE, EIO, ECONNRESET, ...: the line is gone
  }
}

bool DescriptorLine::send(std::span<const std::uint8_t> bytes) {
  if (!m_carrier) return false;
  encode(bytes, m_output);
  (void)flush_output();
  return m_carrier;
}

std::size_t DescriptorLine::flush_output() {
  std::size_t written = 0;
  while (m_carrier && output_waiting() > 0) {
    std::size_t length = std::min(output_waiting(), k_write_chunk);
    ssize_t n = write_now(m_output.data() + m_output_sent, length);
    // A pipe takes a write of up to PIPE_BUF bytes whole or not at all: offer
    // less, so that a nearly full pipe still takes what fits.
    while (n == 0 && length > 1) {
      length /= 2;
      n = write_now(m_output.data() + m_output_sent, length);
    }
    if (n < 0) {
      lose_carrier();
      break;
    }
    if (n == 0) break;
    m_output_sent += static_cast<std::size_t>(n);
    written += static_cast<std::size_t>(n);
  }
  compact_output();
  return written;
}

void DescriptorLine::compact_output() {
  if (m_output_sent == m_output.size()) {
    m_output.clear();
    m_output_sent = 0;
  } else if (m_output_sent > 4096 && m_output_sent * 2 > m_output.size()) {
    m_output.erase(m_output.begin(), m_output.begin() + static_cast<std::ptrdiff_t>(m_output_sent));
    m_output_sent = 0;
  }
}

void DescriptorLine::wait_output(Ms timeout) {
  if (!m_carrier || output_waiting() == 0) return;
  pollfd p{m_out, POLLOUT, 0};
  const int ready = ::poll(&p, 1, poll_timeout(timeout));
  if (ready < 0) {
    if (errno != EINTR && errno != EAGAIN) lose_carrier();
    return;
  }
  if (ready > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) lose_carrier();
}

void DescriptorLine::send_replies() {
  if (!m_telnet || !m_telnet->has_replies()) return;
  const std::vector<std::uint8_t> replies = m_telnet->take_replies();
  // A client that keeps asking while it reads nothing gets no more answers.
  if (!m_carrier || output_waiting() > text::TelnetFilter::k_max_replies) return;
  m_output.insert(m_output.end(), replies.begin(), replies.end());
  (void)flush_output();
}

// ---- input ----

std::optional<std::uint8_t> DescriptorLine::receive(Ms timeout) {
  if (m_released) return std::nullopt;
  if (m_next == m_end && !fill(timeout)) return std::nullopt;
  return m_buffer[m_next++];
}

bool DescriptorLine::fill(Ms timeout) {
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
  // first; the read after the last byte then reports the end of file. A read that
  // gave only telnet commands gives no key yet.
  return take_in() && m_next < m_end;
}

void DescriptorLine::check_line() {
  if (!m_carrier || m_released) return;
  if (!carrier_signal()) {
    lose_carrier();
    return;
  }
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
      if (m_carrier && room() == 0 &&
          (in.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) {
        lose_carrier();
      }
      return;
    }
  }
}

std::size_t DescriptorLine::room() const {
  const std::size_t free = m_buffer.size() - (m_end - m_next);
  const std::size_t kept = m_telnet ? 1 : 0;
  return free > kept ? free - kept : 0;
}

bool DescriptorLine::take_in() {
  if (m_next == m_end) m_next = m_end = 0;
  if (m_next > 0) {
    std::copy(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_next),
              m_buffer.begin() + static_cast<std::ptrdiff_t>(m_end), m_buffer.begin());
    m_end -= m_next;
    m_next = 0;
  }
  const std::size_t free = room();
  if (free == 0) return false;
  m_raw.resize(free);
  const ssize_t n = ::read(m_in, m_raw.data(), free);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (n <= 0) {
    // End of file, EIO from a hung-up terminal, or another read error.
    lose_carrier();
    return false;
  }
  const std::span<const std::uint8_t> got(m_raw.data(), static_cast<std::size_t>(n));
  if (!m_telnet) {
    std::copy(got.begin(), got.end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_end));
    m_end += got.size();
    return true;
  }
  m_data.clear();
  m_telnet->feed(got, m_data);
  std::copy(m_data.begin(), m_data.end(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_end));
  m_end += m_data.size();
  send_replies();
  return true;
}

}  // namespace plebix::kit
