/*
 * Settles which transport carries the session and then builds it, in two steps that share only a
 * LineChoice. choose_line opens nothing: it weighs its arguments in order of precedence and asks
 * the caller's predicate about a drop file handle. open_line turns the choice into a Connection,
 * or leaves `line` null with a sentence in `error`. The descriptor of a socket connected here
 * passes to the line, while one handed in stays with the host.
 */
#include "door/kit/line/line_choice.h"

#include <unistd.h>

#include "door/kit/line/serial_line.h"
#include "door/kit/line/socket_line.h"
#include "door/kit/line/stdio_connection.h"

namespace plebix::kit {

LineChoice choose_line(const std::optional<text::LineOption>& option, const char* serial_device,
                       const text::DropFileInfo* drop_file,
                       const std::function<bool(int)>& is_socket) {
  if (option) {
    switch (option->kind) {
      case text::LineOptionKind::Stdio:
        return {LineKind::Stdio, -1, {}, true};
      case text::LineOptionKind::Socket:
        return {LineKind::Socket, option->handle, {}, true};
      case text::LineOptionKind::Connect:
        return {LineKind::Connect, -1, option->address, true};
      case text::LineOptionKind::Serial:
        return {LineKind::Serial, -1, option->address, true};
    }
  }
  if (serial_device != nullptr && *serial_device != '\0') {
    return {LineKind::Serial, -1, serial_device, true};
  }
  // Descriptors 0-2 are standard I/O whatever the file says (Mystic writes 0).
  if (drop_file != nullptr && drop_file->comm_handle > 2 && drop_file->comm_handle <= 0x7FFFFFFF) {
    // The range test makes this cast exact: a handle such as 0x80000000 would not fit an int.
    const int fd = static_cast<int>(drop_file->comm_handle);
    if (is_socket(fd)) return {LineKind::Socket, fd, {}, false};
  }
  return {};
}

OpenedLine open_line(const LineChoice& choice, const DoorControl& control) {
  OpenedLine opened;
  switch (choice.kind) {
    case LineKind::Stdio:
      opened.line = std::make_unique<StdioConnection>(STDIN_FILENO, STDOUT_FILENO, control.telnet);
      break;
    case LineKind::Socket:
      // A handle from the command line has not been through choose_line's `is_socket`, so it is
      // checked here.
      if (!is_connected_socket(choice.socket)) {
        opened.error = "Unable to use the caller's socket: descriptor " +
                       std::to_string(choice.socket) + " is no connected socket";
        break;
      }
      opened.line = std::make_unique<SocketLine>(choice.socket, false, control.telnet);
      break;
    case LineKind::Connect: {
      // On failure connect_socket has already filled `opened.error`, and `line` stays null.
      const int fd = connect_socket(choice.address, k_connect_patience, opened.error);
      if (fd >= 0) opened.line = std::make_unique<SocketLine>(fd, true, control.telnet);
      break;
    }
    case LineKind::Serial: {
      // A locked rate of 1 or less counts as unset: locked 0 with bps 33600 asks for 33600, which
      // serial_speed raises to 38400.
      const long bps = control.locked_bps > 1 ? control.locked_bps : control.bps;
      opened.line = SerialLine::open(choice.address, bps, opened.error);
      break;
    }
  }
  return opened;
}

}  // namespace plebix::kit
