// A syslog socket of the test's own: a UNIX datagram socket bound in a directory,
// which kit().system_log_socket can name in place of /dev/log.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace plebix::test {

class SyslogListener {
 public:
  explicit SyslogListener(std::filesystem::path path) : m_path(std::move(path)) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = m_path.string();
    if (m_fd < 0 || name.size() >= sizeof address.sun_path) {
      ADD_FAILURE() << "no socket for " << name;
      return;
    }
    std::memcpy(address.sun_path, name.data(), name.size());
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ADD_FAILURE() << "cannot bind " << name;
    }
  }
  ~SyslogListener() {
    if (m_fd >= 0) ::close(m_fd);
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
  }
  SyslogListener(const SyslogListener&) = delete;
  SyslogListener& operator=(const SyslogListener&) = delete;

  const std::filesystem::path& path() const { return m_path; }

  // The records that have arrived so far (the kit sends before it returns), in
  // order; each is taken once.
  std::vector<std::string> take() {
    std::vector<std::string> records;
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) break;
      records.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return records;
  }

 private:
  std::filesystem::path m_path;
  int m_fd = -1;
};

}  // namespace plebix::test
