// The monitor's end of the sysop console: finding a node's socket and connecting.
#pragma once

#include <filesystem>
#include <string>

namespace plebix::kit::console {

struct Connection {
  int fd = -1;  // connected, blocking, close-on-exec; -1 on failure
  enum class Failure { None, NoSession, Stale, Other } failure = Failure::None;
  std::string error;  // what went wrong, for the sysop
};

// Connects to the console of `node` in the door directory `dir`. A directory whose
// path is too long for a socket address is entered for the connect and left
// again, so that any door directory works.
Connection connect_console(const std::filesystem::path& dir, int node);

}  // namespace plebix::kit::console
