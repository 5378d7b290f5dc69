// The session's activity log: one per process, driven by the control record's
// log_enabled, logging_disabled, log_file_name, program_name and user_name.
// door_log_write (door.h) writes the door's own entries through it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "door/kit/door.h"
#include "door/text/activity_log.h"

namespace plebix::kit {

// Opens the log at the session start, once the configuration file has been read
// and the caller's name is known, and before any change to the door directory.
// A relative log name is taken from `start_dir` (the directory the door was
// started in), and later retries use the same file. With the log not enabled
// or DisableLogging given, the log is switched off for the session and true is
// returned. False: the file could not be opened; the log stays closed and the
// next door_log_write tries again.
[[nodiscard]] bool kit_log_open(const std::filesystem::path& start_dir);

// A start that cannot go on, before the session's log is open: an empty line,
// the header and `text` as one entry in the log the control record names (a
// relative name taken from `start_dir`), and the file closed again. Nothing with
// the log not enabled or DisableLogging given, and nothing when that log would
// be in `program_dir` (the directory of the program's own file, which is no
// place of the door's; empty: no such rule). False when nothing was written.
bool kit_log_start_failure(std::string_view text, const std::filesystem::path& start_dir,
                           const std::filesystem::path& program_dir = {});

// One entry of the session's own services (paging, chat, shell). Written only
// while the log is open: it never opens the log.
void kit_log_event(const char* text);

// The session's end: the exit line for `reason` ("Exiting door with errorlevel
// <errorlevel>" for the door's own exit), then the file is closed. Nothing
// happens when the log is not open.
void kit_log_close(EndReason reason, int errorlevel);

// The exit line's text for `reason` (as kit_log_close writes it), and that of an
// end without the normal exit procedure.
std::string kit_exit_text(EndReason reason, int errorlevel);
std::string kit_unexpected_exit_text();

// For the process's exit clean-up: "Exiting door" and close, when the log is
// still open because the normal exit never ran. Safe to call at any time, more
// than once, and from atexit; not from a signal handler.
void kit_log_close_unexpected();

text::ActivityLog::State kit_log_state();

// Tests: the calendar time the log's lines use (empty = local time now).
void kit_log_set_time_source(text::ActivityLog::TimeSource now);
// Forgets the log without writing anything more (a fresh session's log).
void kit_log_discard();

}  // namespace plebix::kit
