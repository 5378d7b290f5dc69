// An in-process session for tests: a fresh kit with a ManualClock, a
// ScriptedConnection as the caller's line, the sysop's side installed, door_exit
// turned into an exception, and no system log (kit().system_log_socket empty).
#pragma once

#include <filesystem>
#include <string>

#include "door/kit/kit.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted_connection.h"

namespace plebix::test {

// Thrown by the fixture's terminate hook in place of ending the process.
struct SessionEnded {
  int code;
};

class SessionFixture {
 public:
  enum class Mode { Plain, Ansi, Avatar };
  explicit SessionFixture(Mode mode = Mode::Ansi);
  ~SessionFixture();
  SessionFixture(const SessionFixture&) = delete;
  SessionFixture& operator=(const SessionFixture&) = delete;

  kit::Kit& kit() { return *m_kit; }
  ManualClock& clock() { return m_clock; }
  ScriptedConnection& line() { return *m_line; }
  const kit::LocalScreen& screen() { return m_kit->screen; }
  // What the caller has once the door waits: the output the door queued is
  // written first (as the door's next wait writes it), then the line's record
  // of everything sent is returned.
  const std::string& output();
  // Forgets what the caller has received, the queued output written first.
  void clear_output();
  // Everything the door has sent the caller so far: what the line took, then
  // what waits in the kit's queue for the door's next wait. Writes nothing.
  std::string produced() { return m_line->output() + m_kit->line_queue; }

  // Runs `body`; returns the exit code if the session ended inside it, -1 otherwise.
  template <typename F>
  int run(F&& body) {
    try {
      body();
    } catch (const SessionEnded& e) {
      return e.code;
    }
    return -1;
  }

 private:
  kit::ScopedKit m_kit;
  ManualClock m_clock;
  ScriptedConnection* m_line;
};

// A fresh temporary directory, made the current directory for the guard's life.
// Removed afterwards unless the test failed (then its path is printed).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
  std::filesystem::path m_previous;
};

// Reads a whole file as bytes ("" when missing).
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace plebix::test
