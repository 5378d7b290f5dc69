// The caller's line over the process's standard input and output, as Linux BBS
// hosts hand it to a door: a pseudo-terminal, a pipe or a socket.
#pragma once

#include "door/kit/line/descriptor_line.h"
#include "door/kit/console/tty_mode.h"

namespace plebix::kit {

class StdioConnection final : public DescriptorLine {
 public:
  // Uses `in_fd` and `out_fd` (not owned, never closed). When either is a terminal
  // its settings are saved and it is made raw and 8-bit clean; release() and the
  // destructor put them back. A pipe or socket is used as it is. SIGPIPE is
  // ignored from here on, so that a write to a vanished reader fails with EPIPE.
  //
  // Writes never wait: a socket is written with MSG_DONTWAIT; a terminal or pipe
  // through a second, non-blocking open of the same file (/proc/self/fd), so that
  // the host's own descriptor keeps its flags. Where that open fails, O_NONBLOCK
  // is set on the descriptor itself and taken off again by release().
  //
  // `strip_telnet`: telnet commands that a host passes on raw are taken out of the
  // input, never answered (text::TelnetFilter::Mode::Strip).
  StdioConnection(int in_fd = 0, int out_fd = 1, bool strip_telnet = true);
  ~StdioConnection() override;

  // A byte 0xFF goes out as a blank, because hosts relay it to telnet callers
  // without doubling it.
  void release() override;

  // True when a terminal was put into raw mode.
  bool raw_mode() const { return m_in_mode.active() || m_out_mode.active(); }

 protected:
  void encode(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) override;
  ssize_t write_now(const std::uint8_t* data, std::size_t length) override;

 private:
  void open_writer(int out_fd);

  TtyMode m_in_mode;
  TtyMode m_out_mode;
  bool m_socket_out = false;
  int m_own_out = -1;         // the non-blocking second open, closed by release()
  int m_flags_fd = -1;        // where O_NONBLOCK was set and must come off again
  int m_saved_flags = 0;
};

}  // namespace plebix::kit
