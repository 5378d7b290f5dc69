/*
 * Formats one record and sends it as a single datagram to the socket path held in the kit state,
 * opening and closing a descriptor on each call so that nothing is kept between calls.
 */
#include "door/kit/system_log.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "door/kit/kit.h"
#include "door/text/activity_log.h"

namespace plebix::kit {

void kit_system_log(SyslogSeverity severity, std::string_view text) {
  const std::string& socket_path = kit().system_log_socket;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for a final NUL, which the zeroed address supplies: with a 108-byte
  // sun_path, 107 characters are the most accepted.
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  // The program's name as started (plebix), as syslog(3) tags its records.
  const std::string record = text::format_syslog_record(
      severity, text::local_time_now(), program_invocation_short_name, ::getpid(), text);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  ssize_t sent;
  do {
    sent = ::sendto(fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (sent < 0 && errno == EINTR);
  ::close(fd);
}

}  // namespace plebix::kit
