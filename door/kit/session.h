// The steps of a session's start and end that door_init, door_exit, door_kernel
// and the input operations share. Only kit code includes this header.
#pragma once

#include <chrono>
#include <string>

#include "door/kit/clock.h"
#include "door/kit/door.h"

namespace plebix::kit {

// door_kernel runs at least this often while the door sends or waits for keys.
inline constexpr Ms k_housekeeping_interval{250};

// Picks the caller's line and the sysop's console, unless a test has already put
// them in place. A local session has no line, and the sysop side's console on
// the terminal when standard input and output are one. A remote session talks to
// the caller on the line door/kit/line/line_choice.h chooses (standard I/O unless
// an option, the environment or DOOR32.SYS names another). Returns why no line
// could be opened, or "" when one was (or none was needed).
[[nodiscard]] std::string kit_open_line();

// Installs the signal handlers and, once per process, the at-exit clean-up that
// gives the terminal back on a plain exit() too. Idempotent.
void kit_install_exit_handling();

// Gives the sysop's console and the caller's line back as they were found (leaves
// the alternate screen, restores terminal settings). Idempotent.
void kit_restore_terminal();

// Brings the sysop's console up to date with the local screen (nothing when
// there is no console, or in a silent remote session) and rings a pending bell.
void kit_refresh_console();

// The door is about to wait (for a key, a pause, a lock, the shell): what it
// produced since it last waited goes out, the caller's queued bytes in one
// write (waited for until the line has taken them) and the sysop's console as
// one picture. Every wait of the kit begins with it; the door's output
// operations only queue.
void kit_flush_output();

// True when the session's only way to the person on the other side is gone: the
// caller's line in a remote session, the sysop's terminal in a local one.
bool kit_line_lost();

// Ends the session as the caller's time running out does (the caller is told,
// exit code 3) once that time is up; nothing before. For the loops that run
// while the housekeeping does not (the sysop's shell).
void kit_check_time_limit();

// Ends the session from inside the kit: records why in the control record, then
// door_exit(code, hang_up). Does not return.
[[noreturn]] void kit_end_session(EndReason reason, int code, bool hang_up);

}  // namespace plebix::kit
