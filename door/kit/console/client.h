// The monitor's end of the sysop console: finding a node's socket and connecting.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace plebix::kit::console {

struct Connection {
  int fd = -1;  // connected, blocking, close-on-exec; -1 on failure
  // OtherUser: the process listening on the socket runs as another user than
  // this one (and not as root): not a door of this sysop's.
  // Busy: the door has not taken the knocks before this one yet (a connection
  // that was not to wait).
  enum class Failure { None, NoSession, Stale, OtherUser, Busy, Other } failure = Failure::None;
  std::string error;  // what went wrong, for the sysop
};

// Connects to the console of `node` in the door directory `dir`. A directory whose
// path is too long for a socket address is entered for the connect and left
// again, so that any door directory works. The connection is kept only when the
// process that listens on the socket runs as this user or as root (its peer
// credentials): a socket another user put there gets nothing from the monitor,
// neither the greeting nor a key.
// `wait` false: the connection is non-blocking from the start, and a door that
// has not taken the knocks before it yet (its backlog full) is Busy rather than
// waited for, so that a list of many sessions never hangs on one.
Connection connect_console(const std::filesystem::path& dir, int node, bool wait = true);

// A user as the monitor's messages name one: "nobody (uid 65534)".
std::string user_text(uid_t uid);

}  // namespace plebix::kit::console
