// Which line the caller is on, and opening it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "door/kit/door.h"
#include "door/kit/line/connection.h"
#include "door/text/command_line.h"
#include "door/text/drop_files/drop_file.h"

namespace plebix::kit {

enum class LineKind {
  Stdio,    // standard input and output
  Socket,   // a socket the host passed
  Connect,  // a socket the door connects to the host with
  Serial,   // a serial device
};

struct LineChoice {
  LineKind kind = LineKind::Stdio;
  int socket = -1;      // Socket: the descriptor
  std::string address;  // Connect: host and port as given; Serial: the device
  bool explicit_choice = false;  // named by the command line or the environment
  bool operator==(const LineChoice&) const = default;
};

// The caller's line, in this order: the command line's choice (-STDIO, -SOCKET,
// -CONNECT, -SERIAL); the serial device that PLEBIX_SERIAL_DEVICE names (passed
// as `serial_device`, when set and not empty); a DOOR32.SYS handle above 2 that
// `is_socket` finds to be a connected stream socket; otherwise standard I/O.
// DOOR32.SYS's comm type alone never decides: hosts write 0, 1 or 2 whatever
// they really do.
LineChoice choose_line(const std::optional<text::LineOption>& option, const char* serial_device,
                       const text::DropFileInfo* drop_file,
                       const std::function<bool(int)>& is_socket);

// What opening the line gave: the line, or a sentence for the sysop that says
// why there is none.
struct OpenedLine {
  std::unique_ptr<Connection> line;
  std::string error;
};

// How long a connect to the host may take.
inline constexpr Ms k_connect_patience{10000};

// Opens the chosen line with the control record's settings: the telnet switch,
// and for a serial line LockedBPS (when set) or else the connection rate.
OpenedLine open_line(const LineChoice& choice, const DoorControl& control);

}  // namespace plebix::kit
