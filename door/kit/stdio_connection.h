// The caller's line over the process's standard input and output, as Linux BBS
// hosts hand it to a door: a pseudo-terminal, a pipe or a socket.
#pragma once

#include <array>
#include <cstddef>

#include "door/kit/connection.h"
#include "door/kit/console/tty_mode.h"

namespace plebix::kit {

class StdioConnection final : public Connection {
 public:
  // Uses `in_fd` and `out_fd` (not owned, never closed). When either is a terminal
  // its settings are saved and it is made raw and 8-bit clean; release() and the
  // destructor put them back. A pipe or socket is used as it is. SIGPIPE is
  // ignored from here on, so that a write to a vanished reader fails with EPIPE.
  explicit StdioConnection(int in_fd = 0, int out_fd = 1);
  ~StdioConnection() override;
  StdioConnection(const StdioConnection&) = delete;
  StdioConnection& operator=(const StdioConnection&) = delete;

  // Writes all bytes at once, before returning; a byte 0xFF goes out as a blank,
  // because hosts relay it to telnet callers without doubling it. Partial writes
  // and interrupted calls are resumed. False once the line is gone (EPIPE, EIO,
  // ...), or when a hang-up or stop signal interrupted the write.
  bool send(std::span<const std::uint8_t> bytes) override;
  // Blocks in poll() for at most `timeout`. The line is gone at end of file, on a
  // read error, or when poll() reports a hang-up with no data left; from then on
  // it returns nullopt at once. An interrupting signal ends the wait early.
  std::optional<std::uint8_t> receive(Ms timeout) override;
  bool carrier() const override { return m_carrier; }
  // Takes in what the caller sent (kept for receive()), so that an end of file
  // behind the keys is seen; an error or hang-up on the output side counts too.
  // With no room left for keys, a hang-up that poll() reports is the end.
  void check_line() override;
  int input_fd() const override { return m_carrier ? m_in : -1; }
  void release() override;

  // True when a terminal was put into raw mode.
  bool raw_mode() const { return m_in_mode.active() || m_out_mode.active(); }

 private:
  bool fill(Ms timeout);
  // Reads what is there into the free room after the waiting keys. False when
  // nothing came (no room, nothing to read, or the line is gone).
  bool take_in();
  void lose_carrier() { m_carrier = false; }
  bool write_all(const std::uint8_t* data, std::size_t length);

  int m_in;
  int m_out;
  bool m_carrier = true;
  TtyMode m_in_mode;
  TtyMode m_out_mode;
  std::array<std::uint8_t, 256> m_buffer{};
  std::size_t m_next = 0;
  std::size_t m_end = 0;
};

}  // namespace plebix::kit
