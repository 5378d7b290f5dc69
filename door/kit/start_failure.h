// A start-up that cannot go on, and problems met on the way up. The caller's
// screen is no place for them: the host clears it at once, and the sysop is not
// watching it. So the reason, with every place the kit looked in, also goes to
// the activity log and to the system log.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "door/kit/system_log.h"
#include "door/text/config_file.h"

namespace plebix::kit {

// "Use the -HELP command line option for help, or -LOCAL for local mode.\n"
extern const char* const k_use_help_line;

// Ends a start that cannot go on, before the session exists: `caller_message` to
// standard output (as the host and the caller see it), then `report` to the
// activity log (an empty line, the header and the report as one entry, when the
// log can be opened; a relative log name taken from the start directory) and to
// the system log; then ends the process with exit code 0. Control bytes in the
// report become "?". A host that starts the door without entering the door's
// directory starts it where the program is (/usr/bin): no log goes there, only
// the system log has the report.
[[noreturn]] void kit_fail_start(const std::string& caller_message, std::string_view report);

// A problem the session meets while it starts: an entry of the log (when it is
// open) and a record of the system log.
void kit_report_problem(SyslogSeverity severity, std::string_view text);

// "Unable to <action>: <the system's reason>", for a file the door could not use.
// A permission refused (EACCES, EPERM) adds the mode and owner of `file`, or of
// its directory when the file is not there, and the user the door runs as
// ("... : Permission denied (the file: mode 0644, owner root; the door runs as
// bbs)"): the usual cause is a file or a directory that a first try as root left
// to root. `error` 0 says the operation was cut short without a reason.
std::string describe_file_failure(std::string_view action, const std::filesystem::path& file, int error);

// "Tried /bbs/doors/plb1.cfg: No such file or directory (nor in another case); ...":
// each name the configuration reader tried, relative ones taken from `start_dir`,
// and why it failed.
std::string describe_config_failure(const text::ConfigReadResult& result,
                                    const std::filesystem::path& start_dir);

}  // namespace plebix::kit
