// What the lines over descriptors share (standard I/O, a socket, a serial
// device): the caller's bytes read ahead into a small buffer, through the telnet
// filter where the line has one, and the door's bytes queued in the line's wire
// form and written as the descriptor takes them, never waiting in a write.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "door/kit/line/connection.h"
#include "door/text/telnet.h"

namespace plebix::kit {

class DescriptorLine : public Connection {
 public:
  DescriptorLine(const DescriptorLine&) = delete;
  DescriptorLine& operator=(const DescriptorLine&) = delete;

  bool send(std::span<const std::uint8_t> bytes) override;
  std::size_t output_waiting() const override { return m_output.size() - m_output_sent; }
  std::size_t flush_output() override;
  // poll() for room on the output side; an error or hang-up there is the end.
  void wait_output(Ms timeout) override;
  // Blocks in poll() for at most `timeout`. The line is gone at end of file, on a
  // read error, or when poll() reports a hang-up with no data left; from then on
  // it returns nullopt at once. An interrupting signal ends the wait early.
  std::optional<std::uint8_t> receive(Ms timeout) override;
  bool carrier() const override { return m_carrier; }
  // Takes in what the caller sent (kept for receive()), so that an end of file
  // behind the keys is seen; an error or hang-up on the output side counts too,
  // and so does a dropped carrier signal. With no room left for keys, a hang-up
  // that poll() reports is the end.
  void check_line() override;
  int input_fd() const override { return m_carrier && !m_released ? m_in : -1; }
  void drop_carrier() override;
  // Stops reading; nothing is read from the line after this.
  void release() override { m_released = true; }
  std::optional<std::pair<int, int>> window_size() const override;
  std::string terminal_type() const override;

 protected:
  // Reads `in_fd` and writes `out_fd` (neither owned). `telnet`: the filter the
  // caller's bytes go through, if any. `out_fd` must not block: a socket written
  // with MSG_DONTWAIT (write_now overridden), or a descriptor with O_NONBLOCK.
  DescriptorLine(int in_fd, int out_fd, std::optional<text::TelnetFilter::Mode> telnet);

  // Appends the line's wire form of the door's bytes to `out`.
  virtual void encode(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);
  // Writes at most `length` bytes without waiting: the count written, 0 when the
  // line takes none now, -1 when it is gone.
  virtual ssize_t write_now(const std::uint8_t* data, std::size_t length);
  // The line's own carrier signal (a serial line's DCD): false once it dropped.
  virtual bool carrier_signal() { return true; }

  void lose_carrier();
  void set_output_fd(int fd) { m_out = fd; }
  int input_descriptor() const { return m_in; }
  int output_descriptor() const { return m_out; }
  text::TelnetFilter* telnet() { return m_telnet ? &*m_telnet : nullptr; }
  // Sends the telnet filter's answers, unless too much output already waits.
  void send_replies();

 private:
  bool fill(Ms timeout);
  // Room for keys read now: one byte is kept free behind the telnet filter, which
  // can give two data bytes for one (a lone IAC from the last read, and a byte).
  std::size_t room() const;
  // Reads what is there into the room after the waiting keys. False when nothing
  // came (no room, nothing to read, or the line is gone).
  bool take_in();
  void compact_output();

  int m_in;
  int m_out;
  bool m_carrier = true;
  bool m_released = false;
  std::optional<text::TelnetFilter> m_telnet;
  std::array<std::uint8_t, 256> m_buffer{};
  std::size_t m_next = 0;
  std::size_t m_end = 0;
  std::vector<std::uint8_t> m_raw;   // what one read gave, before the telnet filter
  std::vector<std::uint8_t> m_data;  // what the filter let through
  std::vector<std::uint8_t> m_output;
  std::size_t m_output_sent = 0;  // bytes of m_output already written
};

}  // namespace plebix::kit
