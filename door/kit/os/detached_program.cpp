/*
 * Starts a program in a session of its own and reports later how it ended. start_detached builds
 * the argument and environment lists, takes signal and descriptor rules from a SpawnSetup and
 * passes them all to posix_spawnp. The pid it returns goes to collect_detached, whose result
 * describe_detached_end puts into words. Nothing is remembered between calls: the caller keeps the
 * pid and asks again until an end comes back.
 */
#include "door/kit/os/detached_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace plebix::kit {

namespace {

// Without a '=', find gives npos and the whole setting counts as the name, so "TERM" replaces
// "TERM=xterm".
std::string_view variable_name(std::string_view setting) {
  return setting.substr(0, setting.find('='));
}

// The door's environment without the names `variables` sets, then `variables`.
std::vector<std::string> program_environment(const std::vector<std::string>& variables) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view setting(*entry);
    bool replaced = false;
    for (const std::string& v : variables) replaced = replaced || variable_name(v) == variable_name(setting);
    if (!replaced) out.emplace_back(setting);
  }
  out.insert(out.end(), variables.begin(), variables.end());
  return out;
}

// The pointers lead into the strings' own buffers, so `strings` must stay alive and unchanged
// while the result is used. The closing null ends the list for exec: two strings give three
// entries.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The spawn's attributes and file actions, released on every way out.
class SpawnSetup {
 public:
  SpawnSetup() {
    // Each init is recorded once it succeeds, so that the destructor destroys only what was made,
    // even when a later step fails.
    m_error = ::posix_spawnattr_init(&m_attr);
    if (m_error != 0) return;
    m_attr_made = true;
    m_error = ::posix_spawn_file_actions_init(&m_actions);
    if (m_error != 0) return;
    m_actions_made = true;

    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // From here the first error stops the remaining steps and is what error() reports.
    int error = ::posix_spawnattr_setflags(&m_attr, flags);
    if (error == 0) error = ::posix_spawnattr_setsigdefault(&m_attr, &all);
    if (error == 0) error = ::posix_spawnattr_setsigmask(&m_attr, &none);
    // The child carries these out in the order added: 2 is copied from 1 once that is /dev/null,
    // and closing from 3 upwards leaves just 0 to 2.
    if (error == 0) error = ::posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0);
    if (error == 0) error = ::posix_spawn_file_actions_addopen(&m_actions, 1, "/dev/null", O_WRONLY, 0);
    if (error == 0) error = ::posix_spawn_file_actions_adddup2(&m_actions, 1, 2);
    if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
    m_error = error;
  }
  ~SpawnSetup() {
    if (m_actions_made) ::posix_spawn_file_actions_destroy(&m_actions);
    if (m_attr_made) ::posix_spawnattr_destroy(&m_attr);
  }
  // A copy would destroy the same attributes and actions a second time.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int error() const { return m_error; }
  const posix_spawnattr_t* attr() const { return &m_attr; }
  const posix_spawn_file_actions_t* actions() const { return &m_actions; }

 private:
  posix_spawnattr_t m_attr{};
  posix_spawn_file_actions_t m_actions{};
  bool m_attr_made = false;
  bool m_actions_made = false;
  int m_error = 0;
};

}  // namespace

DetachedStart start_detached(const std::vector<std::string>& words,
                             const std::vector<std::string>& variables) {
  if (words.empty() || words.front().empty()) return {-1, ENOENT};
  // posix_spawnp wants pointers to non-const characters, hence a copy of `words`; `args` and `env`
  // own the text until the call returns.
  std::vector<std::string> args = words;
  std::vector<std::string> env = program_environment(variables);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  SpawnSetup setup;
  if (setup.error() != 0) return {-1, setup.error()};
  pid_t pid = -1;
  // glibc's posix_spawn waits for the exec (CLONE_VFORK) and returns its errno,
  // so a program that cannot start leaves no process.
  const int error = ::posix_spawnp(&pid, argv[0], setup.actions(), setup.attr(), argv.data(), envp.data());
  if (error != 0) return {-1, error};
  return {pid, 0};
}

std::optional<DetachedEnd> collect_detached(pid_t pid) {
  int status = 0;
  pid_t r = -1;
  do {
    // WNOHANG makes this return 0 at once while the program runs; a pid that has ended is reaped
    // here, so its status can be had only once.
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return std::nullopt;
  if (r < 0) return DetachedEnd{};  // ECHILD: reaped already, by nobody of ours
  if (WIFEXITED(status)) return DetachedEnd{DetachedEnd::Kind::Exited, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return DetachedEnd{DetachedEnd::Kind::Signalled, WTERMSIG(status)};
  return std::nullopt;  // stopped or continued: it has not ended
}

std::string describe_detached_end(const DetachedEnd& end) {
  switch (end.kind) {
    case DetachedEnd::Kind::Exited:
      return "exit code " + std::to_string(end.code);
    case DetachedEnd::Kind::Signalled: {
      const char* name = ::strsignal(end.code);
      return "signal " + std::to_string(end.code) + (name != nullptr ? std::string(" (") + name + ")" : "");
    }
    case DetachedEnd::Kind::Unknown:
      break;
  }
  return "an unknown end";
}

}  // namespace plebix::kit
