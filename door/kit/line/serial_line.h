// The caller's line on a serial device (a port, a USB adapter, a pty): opened
// raw at the session's rate, 8N1 with RTS/CTS, and DCD watched as the carrier.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "door/kit/line/descriptor_line.h"

namespace plebix::kit {

// The standard rate the device is set to for `bps`: the lowest one that is not
// below it (a modem's connect rate such as 33600 runs on a faster port), the
// fastest for more, 38400 for an unknown rate (0 or less).
speed_t serial_speed(long bps);

class SerialLine final : public DescriptorLine {
 public:
  // Opens `device` and sets it up, or nullptr with `error` set to a sentence
  // for the sysop ("Unable to open serial device /dev/ttyS1: No such file or
  // directory", "... is not a terminal").
  static std::unique_ptr<SerialLine> open(const std::string& device, long bps, std::string& error);
  ~SerialLine() override;

  // Drops DTR for half a second: the modem hangs up.
  void hang_up() override;
  // Puts the device's settings back and stops reading.
  void release() override;

 protected:
  // DCD, when the device has modem lines and DCD was up when the line opened: a
  // port whose DCD is down from the start has none wired (a null-modem cable),
  // and a pty has no modem lines at all. Those rely on a hang-up or EIO instead.
  bool carrier_signal() override;

 private:
  SerialLine(int fd, const termios& saved, bool watch_dcd);

  int m_fd;
  termios m_saved;
  bool m_restored = false;
  bool m_watch_dcd;
};

}  // namespace plebix::kit
