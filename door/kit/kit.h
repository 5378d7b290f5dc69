// The kit's process-wide state. Only kit code includes this header; the door
// uses door/kit/door.h.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/kit/clock.h"
#include "door/kit/config_apply.h"
#include "door/kit/line/charset_probe.h"
#include "door/kit/line/connection.h"
#include "door/kit/line/line_keys.h"
#include "door/kit/door.h"
#include "door/kit/drop_files.h"
#include "door/kit/system_log.h"
#include "door/kit/screen/local_screen.h"
#include "door/kit/sysop_side.h"
#include "door/kit/timers.h"
#include "door/text/charset.h"

namespace plebix::kit {

// What the door sent on one line while the rest of its text was skipped: text
// runs and the colours chosen between them, in order.
struct HeldLine {
  struct Run {
    int attribute = -1;  // a colour chosen, or -1 for text
    std::string text{};
    bool local_echo = true;
  };
  int attribute = -1;  // the door's colour where the line began
  std::vector<Run> runs{};
  std::size_t bytes = 0;
};

// The pause at each full screen of text, for a caller who asked for it.
struct PagePause {
  int lines = 0;          // line feeds sent since the caller last typed or the screen changed
  bool due = false;       // a full screen has gone out: the next text pauses first
  bool non_stop = false;  // "=": no more pauses until the caller types again
  bool skipping = false;  // "n": the rest of this text is not sent, up to the next wait for a key
  bool prompting = false;  // the prompt itself is out
  // While skipping: the line the door is on, held back; when the door then waits
  // for a key it is sent, for it holds the prompt of that wait.
  HeldLine held{};
};

// A warning of the timers' that fell due while the door held them
// (door_hold_warnings): kept until the door takes it or the hold ends.
struct HeldWarning {
  DoorWarning warning;
  TimePoint at;  // when it fell due
};

struct Kit {
  DoorControl control;

  // Time source; the real clock unless a test installed its own.
  Clock* clock = nullptr;
  // The caller's line; null in a local session.
  std::unique_ptr<Connection> line;
  // The caller's keys as they come in over the line, one per keystroke.
  LineKeys line_keys;
  // The caller's charset and what the start-up probe learnt of the terminal;
  // for a UTF-8 caller the door's bytes go out through line_encoder.
  CallerTerminal caller_terminal;
  text::Utf8Encoder line_encoder;
  // The door's bytes for the line (in its charset) not handed to it yet: written
  // before the door next waits (kit_line_flush).
  std::string line_queue;
  // An output operation waits for the line to take its bytes (their own output
  // goes in line behind them).
  bool line_waiting = false;
  // The sysop's console; null when nobody watches (and in most tests).
  std::unique_ptr<LocalConsole> console;
  // A remote session on the process's own standard I/O: once the door directory
  // is entered, the kit offers the sysop's monitor a socket there.
  bool monitor_wanted = false;
  LocalScreen screen;

  bool started = false;        // door_init has run
  bool ending = false;         // door_exit is running; no further ends
  int current_attrib = -1;     // the attribute the caller has now; -1 = unknown
  TimePoint last_kernel{};     // the last run of door_kernel
  TimePoint session_start{};   // when door_init finished
  TimePoint last_input{};      // the last key from either side
  int output_depth = 0;        // nesting of door_printf (the chat may print inside it)

  // What the session start learnt and the session end needs.
  std::filesystem::path start_directory;  // where the door was started
  ConfigState config_state;               // DoorDir's way back, settings without a field
  std::optional<LoadedDropFile> drop_file;  // the drop file as read, for its exit update
  std::string custom_drop_file;             // or the custom one (CustomFileName) that was read
  std::vector<std::string> passed_over_drop_files;  // refused beside it, for the log
  int withheld_minutes = 0;    // MaximumDoorTime's cut, given back at the end
  bool time_adjusted = false;  // the sysop's time keys changed the caller's time
  bool lock_out = false;       // the sysop's lock-out key: the caller is locked out at the end
  int status_page = 0;         // door_set_statusline's page (0-7; 8 = no status line)
  DoorPlace place = DoorPlace::Start;  // door_set_place's
  // The sysop's side: the sysop's keys and what they started, the status line,
  // the consoles (door/kit/sysop); null when the program installed none.
  std::unique_ptr<SysopSide> sysop_side = kit_make_sysop_side();
  PagePause page_pause;
  SessionTimers timers;        // time limit and inactivity; run once the session is up
  bool timers_running = false;
  int warning_holds = 0;       // door_hold_warnings(true) not yet ended
  std::vector<HeldWarning> held_warnings;

  // Ends the process. Tests replace it with one that throws, so that a whole
  // session can run in-process.
  std::function<void(int)> terminate;

  // Where kit_system_log sends its records; tests bind a socket of their own.
  std::string system_log_socket = k_system_log_socket;
  // The directory that holds the program's own file, where a start failure is
  // never logged; empty: the one /proc/self/exe names. Tests name another.
  std::filesystem::path program_directory;
};

// The state of this process.
Kit& kit();

// The clock in use (the real one by default).
Clock& kit_clock();

// The same clock for a wait of the door's own (retrying a poll file that another
// node holds): its sleep_for writes what the door produced first
// (kit_flush_output), as every wait of the kit does.
Clock& kit_wait_clock();

// Ends the process with `code` through kit().terminate when a test installed one,
// else std::exit. Used for ends before a session exists (-HELP, a missing option
// argument, an unreadable configuration file) and as the last step of door_exit.
[[noreturn]] void kit_terminate(int code);

// Starts the session (door_init) if it has not been started yet. Every kit
// operation calls it first.
void kit_ensure_started();

// Runs door_kernel when 250 ms or more have passed since its last run. Output and
// input operations call it.
void kit_housekeeping();

// Installs a fresh Kit for the life of the guard and puts the old one back after.
class ScopedKit {
 public:
  ScopedKit();
  ~ScopedKit();
  ScopedKit(const ScopedKit&) = delete;
  ScopedKit& operator=(const ScopedKit&) = delete;
  Kit& operator*() { return *m_kit; }
  Kit* operator->() { return m_kit.get(); }

 private:
  std::unique_ptr<Kit> m_kit;
  Kit* m_previous;
};

}  // namespace plebix::kit
