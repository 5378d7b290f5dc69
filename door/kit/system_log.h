// The system log: where a sysop looks (journalctl -t plebix, /var/log/syslog)
// when the door did not start. One record per call, sent as a datagram to the
// syslog socket, as syslog(3) does.
#pragma once

#include <string_view>

#include "door/text/system_log.h"

namespace plebix::kit {

using text::SyslogSeverity;

// The socket journald and rsyslog listen on; kit().system_log_socket names
// another one (tests bind their own).
inline constexpr const char* k_system_log_socket = "/dev/log";

// Sends `text` to the system log, tagged with the program's name and process id,
// with the local time. Never blocks and never fails loudly: with no syslog
// socket, or one that is full, the record is lost.
void kit_system_log(SyslogSeverity severity, std::string_view text);

}  // namespace plebix::kit
