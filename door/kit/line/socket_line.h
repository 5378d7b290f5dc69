// The caller's line on a TCP (or UNIX-domain) stream socket: the one a host
// passes the door (DOOR32.SYS, -SOCKET), or the one the door connects back to a
// host with (-CONNECT). The kit speaks telnet on it unless told not to.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "door/kit/line/descriptor_line.h"

namespace plebix::kit {

// An open, connected stream socket (a listening one is not).
bool is_connected_socket(int fd);

class SocketLine final : public DescriptorLine {
 public:
  // `fd` must be a connected stream socket. `owned`: the line closes it when
  // destroyed (a socket the door connected itself); an inherited one stays open
  // for the host. It is never handed on to programs the door starts.
  //
  // With `telnet` the kit speaks telnet (text::TelnetFilter, Negotiate): 0xFF
  // doubled on the way out, commands taken out and answered on the way in, and
  // one offer of WILL ECHO and WILL SGA, since the host has negotiated already.
  // Without, a byte 0xFF goes out as a blank, as on standard I/O: such hosts
  // relay the stream to telnet callers themselves.
  SocketLine(int fd, bool owned, bool telnet);
  ~SocketLine() override;

  // Shuts the socket down both ways: the caller's call ends.
  void hang_up() override;

 protected:
  void encode(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) override;
  ssize_t write_now(const std::uint8_t* data, std::size_t length) override;

 private:
  int m_fd;
  bool m_owned;
};

// The address of -CONNECT: "host:port", "[address]:port" or a port alone (on
// 127.0.0.1). False when it has no port of 1-65535.
struct SocketAddress {
  std::string host;
  std::string port;
};
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// Connects to `address`, waiting at most `patience` (a hang-up or stop signal
// ends the wait). The connected socket, or -1 with `error` set to a sentence
// for the sysop ("Unable to connect to 127.0.0.1 port 2323: Connection refused").
int connect_socket(std::string_view address, Ms patience, std::string& error);

}  // namespace plebix::kit
