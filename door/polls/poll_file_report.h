// What the sysop learns when a poll file fails the door. The caller sees each
// operation's usual message ("Unable to access user file. File may be locked or
// full."); the activity log and the system log get the file's path, what the door
// tried and the system's reason, so that a door directory the door's user cannot
// write, or a poll file a first try as root left to root, is found at once.
#pragma once

#include <string_view>

#include "door/polls/shared_file.h"

namespace plebix {

// A failed open_shared_file of `name` with `mode`: "Unable to open
// /bbs/doors/plebix/PLB31.USR for reading and appending: Permission denied (...)",
// "Unable to create ...", or a file another node held past the wait. Nothing for
// a missing file that the mode does not create ("r+b" on a question file that no
// question has made yet is how the door learns that none exists), nor for a link
// refused in a directory others may write, which has a report of its own.
void report_failed_open(const char* name, const char* mode, const SharedOpen& open);

// A record that could not be read or written whole, after the file opened:
// `action` as "write record 3 of" or "append a record to", `sys_errno` the
// system's error number (0 when the write was cut short without one).
void report_failed_record(const char* name, std::string_view action, int sys_errno);

// Any other reason the door could not use a poll file, as one line.
void report_poll_file_problem(std::string_view text);

}  // namespace plebix
