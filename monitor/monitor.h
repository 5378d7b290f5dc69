// plbmon, the sysop's monitor: attaches to the sysop console of one node's remote
// session and shows it on the sysop's terminal, with the status line, and sends
// the sysop's keys to the door.
#pragma once

#include <filesystem>
#include <string>

namespace plebix::monitor {

// Detaches from the session; every other key goes to the door.
inline constexpr unsigned char k_detach_key = 0x1D;  // Ctrl-]

inline constexpr int k_exit_ok = 0;         // detached, or the session ended
inline constexpr int k_exit_no_attach = 1;  // no session, another monitor, no terminal, lost
inline constexpr int k_exit_usage = 2;      // a wrong command line

struct Options {
  std::filesystem::path dir = ".";  // the door's working directory
  int node = 0;
};

struct Arguments {
  enum class Action { Watch, Help, Version, Wrong } action = Action::Wrong;
  Options options;
  std::string error;  // for Wrong
};

// [-d directory] node; -help (-h, --help); -version (--version). The node is a
// number from 1 to 65535.
Arguments parse_arguments(int argc, const char* const* argv);

extern const char* const k_help_text;

// Watches the node until the sysop detaches, the session ends or the terminal
// goes away. Its own terminal is standard input and output; messages for the
// sysop go to standard error once the terminal is given back. Returns the exit
// code.
int watch(const Options& options);

// Gives the terminal back as it was found, if the monitor holds it (raw mode,
// alternate screen). Safe to call at any time, more than once.
void restore_terminal();

}  // namespace plebix::monitor
