/*
 * Carries the session over a stream socket, and can make that socket by connecting out.
 * DescriptorLine does the reading and queueing, while this class supplies the wire form of the
 * output and the write that never waits. Connecting parses the address text, resolves it and tries
 * the results in turn until one answers. The descriptor that comes back belongs to the caller, who
 * passes it on to a line created as owner.
 */
#include "door/kit/line/socket_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "door/kit/signals.h"
#include "door/text/characters.h"

namespace plebix::kit {

// A datagram socket fails on its type and a listening one on getpeername, as it has no peer. The
// address family is not looked at, so a Unix-domain stream passes too.
bool is_connected_socket(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0;
}

SocketLine::SocketLine(int fd, bool owned, bool telnet)
    : DescriptorLine(fd, fd, telnet ? std::optional(text::TelnetFilter::Mode::Negotiate) : std::nullopt),
      m_fd(fd),
      m_owned(owned) {
  // Not for the OS shell or anything else the door starts: the caller's socket is
  // the door's and the host's alone.
  const int fd_flags = ::fcntl(fd, F_GETFD);
  if (fd_flags >= 0) (void)::fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC);
  // Each key's echo goes out at once, not held back for more.
  const int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Done in this constructor's body, not the base's, because virtual calls reach this class's
  // encode and write_now only from here on, and `m_fd` is set by now.
  if (text::TelnetFilter* filter = this->telnet()) {
    filter->offer_character_mode();
    send_replies();
  }
}

SocketLine::~SocketLine() {
  release();
  if (m_owned) ::close(m_fd);
}

void SocketLine::hang_up() {
  // shutdown ends the connection itself, even while the host holds its own copy of the descriptor;
  // a close would only drop this one.
  if (carrier()) (void)::shutdown(m_fd, SHUT_RDWR);
  lose_carrier();
}

void SocketLine::encode(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
  if (telnet() != nullptr) {
    text::TelnetFilter::escape(bytes, out);
    return;
  }
  // Without the filter nothing doubles 0xFF, so it is kept off the wire, where a telnet client
  // would read it as IAC. In CP437 it is a blank, so a space looks the same.
  for (const std::uint8_t b : bytes) out.push_back(b == 0xFF ? std::uint8_t{' '} : b);
}

ssize_t SocketLine::write_now(const std::uint8_t* data, std::size_t length) {
  for (;;) {
    // MSG_DONTWAIT covers this call alone and leaves the blocking mode, which is shared with the
    // host's copy, untouched. MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a fatal
    // SIGPIPE.
    const ssize_t n = ::send(m_fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;  // EPIPE, ECONNRESET, ...: the caller is gone
  }
}

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  SocketAddress address{"127.0.0.1", ""};
  std::string_view port = text;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    address.host = std::string(text.substr(1, close - 1));
    port = text.substr(close + 2);
  } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    address.host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
  }
  // Five digits at most keep the sum below at 99999 or less, so it cannot overflow before the
  // range check.
  if (address.host.empty() || port.empty() || port.size() > 5) return std::nullopt;
  int number = 0;
  for (const char c : port) {
    if (!text::is_digit(c)) return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 65535) return std::nullopt;
  address.port = std::string(port);
  return address;
}

namespace {

// A non-blocking connect, waited for with poll(): 0, or the errno of the failure.
int connect_one(const addrinfo& ai, Ms patience, int& fd_out) {
  const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) return errno;
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) {
    fd_out = fd;
    return 0;
  }
  if (errno != EINPROGRESS) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  // The deadline is fixed once, so interrupted or repeated polls do not extend it.
  const auto end = std::chrono::steady_clock::now() + patience;
  for (;;) {
    // Rounded up, so that 0.4 ms left still polls for 1 ms instead of counting as timed out.
    const auto left = std::chrono::ceil<Ms>(end - std::chrono::steady_clock::now());
    if (left <= Ms(0)) {
      ::close(fd);
      return ETIMEDOUT;
    }
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 250)));
    // Other interruptions reach the `continue` below and wait on for what is left.
    if (ready < 0 && errno == EINTR && end_signalled()) {
      ::close(fd);
      return EINTR;
    }
    if (ready <= 0) continue;
    int error = 0;
    socklen_t length = sizeof error;
    // Writable only means that the attempt has finished; SO_ERROR tells whether it succeeded or
    // was, say, refused.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
      ::close(fd);
      return error;
    }
    fd_out = fd;
    return 0;
  }
}

}  // namespace

int connect_socket(std::string_view text, Ms patience, std::string& error) {
  const auto address = parse_socket_address(text);
  if (!address) {
    error = "Unable to connect to " + std::string(text) + ": not a host and port";
    return -1;
  }
  const std::string where = address->host + " port " + address->port;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int status = ::getaddrinfo(address->host.c_str(), address->port.c_str(), &hints, &found);
      status != 0) {
    error = "Unable to connect to " + where + ": " + ::gai_strerror(status);
    return -1;
  }
  int fd = -1;
  int last_error = 0;
  // Each address gets the full `patience`, and the first success ends the loop.
  for (const addrinfo* ai = found; ai != nullptr && fd < 0; ai = ai->ai_next) {
    last_error = connect_one(*ai, patience, fd);
    // An end signal stops the whole search, not just this address.
    if (last_error == EINTR) break;
  }
  ::freeaddrinfo(found);
  // The reason given is that of the last address tried.
  if (fd < 0) error = "Unable to connect to " + where + ": " + std::strerror(last_error);
  return fd;
}

}  // namespace plebix::kit
