// A bare client of a sysop console socket, for tests: it connects, sends frames or
// any bytes, and reads and decodes what the door sends, with the picture and the
// status rows that the messages build.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "door/kit/console/protocol.h"

namespace plebix::test {

class ConsoleClient {
 public:
  using Ms = std::chrono::milliseconds;

  // Connects to `path` (a name in the current directory, or a path). fd() < 0
  // when the connect failed; error() then holds errno.
  explicit ConsoleClient(const std::string& path) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      m_error = errno;
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~ConsoleClient() { close(); }
  ConsoleClient(const ConsoleClient&) = delete;
  ConsoleClient& operator=(const ConsoleClient&) = delete;

  int fd() const { return m_fd; }
  int error() const { return m_error; }
  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

  // Sends bytes without waiting; how many went.
  std::size_t send_raw(const std::string& bytes) {
    if (m_fd < 0) return 0;
    const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  void send(const kit::console::Message& message) { send_raw(kit::console::encode(message)); }
  void greet(kit::console::Role role = kit::console::Role::Keys) {
    send(kit::console::Hello{kit::console::k_version, 0, false, role});
  }
  void keys(const std::string& bytes) {
    send(kit::console::Keys{std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
  }

  // Reads what is there without waiting. False once the door closed the
  // connection (or sent what cannot be read).
  bool read_now() {
    while (m_fd >= 0 && !m_closed) {
      char buffer[8192];
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        m_closed = true;
        break;
      }
      m_received += static_cast<std::size_t>(n);
      std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n));
      while (!bytes.empty() && !m_decoder.failed()) {
        bytes = bytes.subspan(m_decoder.feed(bytes));
        if (auto m = m_decoder.take()) take(*m);
      }
      if (m_decoder.failed()) m_closed = true;
    }
    return !m_closed;
  }

  // Keeps running `service` (the door's side) and reading until `done` holds or
  // `timeout` is over.
  bool until(const std::function<bool()>& done, const std::function<void()>& service, Ms timeout = Ms(5000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (service) service();
      read_now();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      pollfd p{m_fd, POLLIN, 0};
      ::poll(&p, 1, 5);
    }
  }

  const std::vector<kit::console::Message>& messages() const { return m_messages; }
  template <typename M>
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& m : m_messages) n += std::holds_alternative<M>(m) ? 1 : 0;
    return n;
  }
  template <typename M>
  const M* last() const {
    for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it) {
      if (const auto* m = std::get_if<M>(&*it)) return m;
    }
    return nullptr;
  }
  const kit::ScreenFrame& frame() const { return m_frame; }
  bool pictured() const { return m_pictured; }
  const std::vector<kit::StatusRow>& status() const { return m_status; }
  bool closed() const { return m_closed; }
  std::size_t received() const { return m_received; }
  // Pictures and changes received.
  std::size_t updates() const { return m_updates; }
  // From now on the picture after each Picture or Changes frame is kept, in order.
  void keep_pictures() { m_keep_pictures = true; }
  const std::vector<kit::ScreenFrame>& pictures() const { return m_pictures; }
  const std::string& decode_error() const { return m_decoder.error(); }

 private:
  void take(const kit::console::Message& m) {
    if (const auto* p = std::get_if<kit::console::Picture>(&m)) {
      kit::console::apply(m_frame, *p);
      m_pictured = true;
      ++m_updates;
    } else if (const auto* c = std::get_if<kit::console::Changes>(&m)) {
      kit::console::apply(m_frame, *c);
      ++m_updates;
    }
    if (m_keep_pictures && (std::holds_alternative<kit::console::Picture>(m) ||
                            std::holds_alternative<kit::console::Changes>(m))) {
      m_pictures.push_back(m_frame);
    } else if (const auto* s = std::get_if<kit::console::Status>(&m)) {
      m_status = s->rows;
    }
    // Pictures are kept only as the frame they build: thousands of them may come.
    if (!std::holds_alternative<kit::console::Picture>(m) && !std::holds_alternative<kit::console::Changes>(m)) {
      m_messages.push_back(m);
    }
  }

  int m_fd = -1;
  int m_error = 0;
  bool m_closed = false;
  std::size_t m_received = 0;
  std::size_t m_updates = 0;
  kit::console::Decoder m_decoder{kit::console::From::Door};
  std::vector<kit::console::Message> m_messages;
  kit::ScreenFrame m_frame;
  bool m_pictured = false;
  bool m_keep_pictures = false;
  std::vector<kit::ScreenFrame> m_pictures;
  std::vector<kit::StatusRow> m_status;
};

}  // namespace plebix::test
