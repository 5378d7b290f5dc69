// The built door on a line of the test's making, the test at the caller's end:
// a socket the door inherits (as descriptor 5, as a DOOR32.SYS host passes it),
// a TCP connection the door makes back to a listener of the test's, a pty pair
// that the door opens as its serial device, or plain pipes.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/door_host.h"

namespace plebix::test::door_host {

// The descriptor a socket host hands the door, named on DOOR32.SYS line 2.
inline constexpr int k_door_socket_fd = 5;

class LineDoor : public DoorProcess {
 public:
  enum class Line { InheritedSocket, ConnectBack, SerialPty, Pipes };

  // Starts the door with `args` (for ConnectBack, "-CONNECT 127.0.0.1:<port>"
  // is added). Its standard error goes to `stderr_file` when one is named.
  LineDoor(Line line, std::vector<std::string> args, Environment env = {},
           const fs::path& stderr_file = {}) {
    std::fflush(nullptr);
    switch (line) {
      case Line::InheritedSocket: start_on_socket(args, env, stderr_file); break;
      case Line::ConnectBack: start_connecting(args, env, stderr_file); break;
      case Line::SerialPty: start_on_serial(args, env, stderr_file); break;
      case Line::Pipes: start_on_pipes(args, env, stderr_file); break;
    }
  }
  ~LineDoor() {
    kill_if_running();
    hang_up();
    if (m_listener >= 0) ::close(m_listener);
  }

  // The caller's end is there: the door connected back (false when it did not
  // within `timeout`). Other lines are there from the start.
  bool connected(Ms timeout) {
    if (m_in >= 0) return true;
    pollfd p{m_listener, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    m_in = m_out = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    return m_in >= 0;
  }
  void send(const std::string& keys) {
    if (m_in < 0) return;
    for (std::size_t at = 0; at < keys.size();) {
      const ssize_t n = ::write(m_in, keys.data() + at, keys.size() - at);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }
  // The caller's side goes: the socket or pty master closed, the pipes too.
  void hang_up() {
    if (m_slave >= 0) ::close(m_slave);
    m_slave = -1;
    if (m_out >= 0 && m_out != m_in) ::close(m_out);
    if (m_in >= 0) ::close(m_in);
    m_in = m_out = -1;
  }
  void clear_output() { m_text.clear(); }
  int port() const { return m_port; }

 private:
  [[noreturn]] static void exec_with(const std::vector<std::string>& args, const Environment& env,
                                     const fs::path& stderr_file, int in, int out) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    if (!stderr_file.empty()) {
      const int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (err >= 0) ::dup2(err, 2);
    }
    exec_door(args, env);
  }
  static int null_device() { return ::open("/dev/null", O_RDWR | O_CLOEXEC); }

  void start_on_socket(const std::vector<std::string>& args, const Environment& env,
                       const fs::path& stderr_file) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) {
      // Without close-on-exec, so that the door inherits it.
      if (fds[1] == k_door_socket_fd) {
        ::fcntl(fds[1], F_SETFD, 0);
      } else {
        ::dup2(fds[1], k_door_socket_fd);
      }
      const int null = null_device();
      exec_with(args, env, stderr_file, null, null);
    }
    ::close(fds[1]);
    m_in = m_out = fds[0];
  }

  void start_connecting(std::vector<std::string> args, const Environment& env,
                        const fs::path& stderr_file) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listener, 1) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      return;
    }
    m_port = ntohs(a.sin_port);
    args.push_back("-CONNECT");
    args.push_back("127.0.0.1:" + std::to_string(m_port));
    m_pid = ::fork();
    if (m_pid == 0) {
      const int null = null_device();
      exec_with(args, env, stderr_file, null, null);
    }
  }

  void start_on_serial(const std::vector<std::string>& args, Environment env,
                       const fs::path& stderr_file) {
    int master = -1;
    int slave = -1;
    char name[128] = "";
    termios settings = host_settings();
    if (::openpty(&master, &slave, name, &settings, nullptr) != 0) return;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    // The door opens the device itself. The test keeps a descriptor of the slave
    // until the caller hangs up: without one a read of the master fails (EIO)
    // before the door has opened its own.
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    m_slave = slave;
    env.emplace_back("PLEBIX_SERIAL_DEVICE", name);
    m_pid = ::fork();
    if (m_pid == 0) {
      const int null = null_device();
      exec_with(args, env, stderr_file, null, null);
    }
    m_in = m_out = master;
  }

  void start_on_pipes(const std::vector<std::string>& args, const Environment& env,
                      const fs::path& stderr_file) {
    int to_door[2];
    int from_door[2];
    if (::pipe2(to_door, O_CLOEXEC) != 0 || ::pipe2(from_door, O_CLOEXEC) != 0) return;
    m_pid = ::fork();
    if (m_pid == 0) exec_with(args, env, stderr_file, to_door[0], from_door[1]);
    ::close(to_door[0]);
    ::close(from_door[1]);
    m_in = to_door[1];
    m_out = from_door[0];
  }

  int m_in = -1;
  int m_listener = -1;
  int m_slave = -1;
  int m_port = 0;
};

}  // namespace plebix::test::door_host
