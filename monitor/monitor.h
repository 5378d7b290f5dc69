// plbmon, the sysop's monitor: attaches to the sysop console of one node's remote
// session and shows it on the sysop's terminal, with the status line, and sends
// the sysop's keys to the door; or watches it without keys; or lists every live
// session of the door directory and watches the one chosen.
#pragma once

#include <filesystem>
#include <string>

namespace plebix::monitor {

// Detaches from the session (back to the list, when it came from there); every
// other key goes to the door.
inline constexpr unsigned char k_detach_key = 0x1D;  // Ctrl-]

inline constexpr int k_exit_ok = 0;         // detached, or the session ended, or the list left
inline constexpr int k_exit_no_attach = 1;  // no session, another monitor, no terminal, lost
inline constexpr int k_exit_usage = 2;      // a wrong command line

struct Options {
  std::filesystem::path dir = ".";  // the door's working directory
  int node = 0;                     // 0: the list of sessions
  bool view_only = false;           // -r: no key goes to the door
  bool wait = false;                // -w: waits for the node's session to start
};

struct Arguments {
  enum class Action { Watch, List, Help, Version, Wrong } action = Action::Wrong;
  Options options;
  std::string error;  // for Wrong
};

// [-d directory] [-r] [-w] node; [-d directory] [-l]; -help (-h, --help);
// -version (--version). The node is a number from 1 to 65535.
Arguments parse_arguments(int argc, const char* const* argv);

extern const char* const k_help_text;

// Watches the node until the sysop detaches, the session ends or the terminal
// goes away (waiting for its session first with -w). Its own terminal is
// standard input and output; messages for the sysop go to standard error once
// the terminal is given back. Returns the exit code.
int watch(const Options& options);

// The list of sessions (monitor/lister.h).
int list(const Options& options);

// How one watch ended: the exit code and what the sysop is told of it.
struct Outcome {
  int code = k_exit_ok;
  std::string text;
};

// Watches the session on connection `fd` (connected, not greeted yet; closed
// here) on the sysop's terminal. `from_list`: the list's terminal is kept, and
// the detach key goes back to it.
Outcome watch_connected(const Options& options, int fd, bool from_list);

// Gives the terminal back as it was found, if the monitor holds it (raw mode,
// alternate screen). Safe to call at any time, more than once.
void restore_terminal();

}  // namespace plebix::monitor
