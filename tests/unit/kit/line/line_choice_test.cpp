/*
 * Checks which line to the caller is picked when several are on offer, and what opening a bad one
 * reports. The table test hands choose_line a command-line option, a serial device name and
 * drop-file data; the first that applies wins, and standard I/O is left when none does. The socket
 * check is passed in as a function, so the table needs no real descriptors. The last test goes
 * through open_line instead, which reports a bad descriptor in its error text.
 */
#include "door/kit/line/line_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plebix::kit {
namespace {

using text::LineOption;
using text::LineOptionKind;

text::DropFileInfo door32(int comm_type, long handle) {
  text::DropFileInfo info;
  info.user_name = "Walter Hensley";
  info.comm_type = comm_type;
  info.comm_handle = handle;
  return info;
}

struct Case {
  const char* what;
  std::optional<LineOption> option;
  const char* serial_device;
  std::optional<text::DropFileInfo> drop_file;
  // The fourth value is true where the option or the serial variable named the line, and false
  // where the socket came from the drop file.
  LineChoice expected;
};

// Descriptors 7 and 9 are sockets here; 8 is not (a pipe, a file, closed).
bool fake_socket(int fd) { return fd == 7 || fd == 9; }

TEST(ChooseLine, CommandLineThenSerialDeviceThenDoor32SocketThenStandardIo) {
  const LineChoice stdio{};
  const std::vector<Case> cases = {
      {"nothing said", std::nullopt, nullptr, std::nullopt, stdio},
      {"DOOR32.SYS socket", std::nullopt, nullptr, door32(2, 7), {LineKind::Socket, 7, {}, false}},
      {"any comm type: the handle decides", std::nullopt, nullptr, door32(0, 7),
       {LineKind::Socket, 7, {}, false}},
      {"a handle that is no socket", std::nullopt, nullptr, door32(2, 8), stdio},
      {"Mystic's handle 0 is stdin", std::nullopt, nullptr, door32(2, 0), stdio},
      {"handles 1, 2 and -1", std::nullopt, nullptr, door32(2, 2), stdio},
      {"no handle", std::nullopt, nullptr, door32(2, -1), stdio},
      {"an empty serial variable", std::nullopt, "", door32(2, 7), {LineKind::Socket, 7, {}, false}},
      {"the serial variable", std::nullopt, "/dev/ttyS1", door32(2, 7),
       {LineKind::Serial, -1, "/dev/ttyS1", true}},
      {"-STDIO over both", LineOption{}, "/dev/ttyS1", door32(2, 7), {LineKind::Stdio, -1, {}, true}},
      {"-SOCKET", LineOption{LineOptionKind::Socket, 9, {}}, nullptr, door32(2, 7),
       {LineKind::Socket, 9, {}, true}},
      {"-SOCKET, checked when opened", LineOption{LineOptionKind::Socket, 8, {}}, nullptr, std::nullopt,
       {LineKind::Socket, 8, {}, true}},
      {"-CONNECT", LineOption{LineOptionKind::Connect, -1, "127.0.0.1:2323"}, "/dev/ttyS1",
       std::nullopt, {LineKind::Connect, -1, "127.0.0.1:2323", true}},
      {"-SERIAL", LineOption{LineOptionKind::Serial, -1, "/dev/ttyUSB0"}, "/dev/ttyS1", std::nullopt,
       {LineKind::Serial, -1, "/dev/ttyUSB0", true}},
  };
  for (const Case& c : cases) {
    const LineChoice got =
        choose_line(c.option, c.serial_device, c.drop_file ? &*c.drop_file : nullptr, fake_socket);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST(OpenLine, ASocketOptionThatNamesNoSocketSaysSo) {
  DoorControl control;
  // choose_line passes on whatever number -SOCKET gives, as the table's descriptor 8 shows, so the
  // refusal has to come from here.
  const OpenedLine opened = open_line({LineKind::Socket, 999, {}, true}, control);
  EXPECT_EQ(opened.line, nullptr);
  EXPECT_EQ(opened.error, "Unable to use the caller's socket: descriptor 999 is no connected socket");
}

}  // namespace
}  // namespace plebix::kit
