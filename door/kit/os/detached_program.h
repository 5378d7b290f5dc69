// A program of the sysop's that the door starts and does not wait for (the page
// notifier): run without a shell, apart from the caller's line and the door's
// terminal, in a session of its own.
//
// The program gets /dev/null as its standard input, output and error, no other
// descriptor of the door (close_range in the child, whatever lacks O_CLOEXEC),
// every signal at its default action and none blocked (an ignored SIGPIPE or a
// blocked SIGTERM of the door's would survive the exec), and a new session
// (setsid): no controlling terminal, and a host's signal to the door's process
// group does not reach it. Its environment is the door's, with the given
// variables set on top.
//
// It is started with posix_spawnp, which looks the name up as execvp does: a name
// with a "/" is a path (a relative one from the working directory), any other is
// searched for in PATH. A program that cannot be started (missing, not
// executable, no "#!" line) is told by the start itself, with its errno, before
// any process is left behind.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace plebix::kit {

struct DetachedStart {
  pid_t pid = -1;  // the program's process, > 0 when it was started
  int error = 0;   // errno when it was not
  bool started() const { return pid > 0; }
};

// Starts `words[0]` with `words` as its arguments (argv[0] included) and
// `variables` ("NAME=value") added to the door's environment, replacing any of
// the same name. `words` must not be empty.
DetachedStart start_detached(const std::vector<std::string>& words,
                             const std::vector<std::string>& variables);

// How a detached program ended.
struct DetachedEnd {
  enum class Kind {
    Exited,     // `code` is its exit status
    Signalled,  // `code` is the signal that ended it
    Unknown,    // gone without a status (the door's SIGCHLD ignored by its host)
  };
  Kind kind = Kind::Unknown;
  int code = 0;
  bool failed() const { return kind != Kind::Unknown && !(kind == Kind::Exited && code == 0); }
};

// Collects `pid` when it has ended, without waiting; nullopt while it runs. Once it
// has returned an end, the pid is no longer the door's to look at.
std::optional<DetachedEnd> collect_detached(pid_t pid);

// "exit code 3", "signal 9 (Killed)".
std::string describe_detached_end(const DetachedEnd& end);

}  // namespace plebix::kit
