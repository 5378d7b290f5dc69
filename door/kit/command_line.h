// What door_parse_command_line found, for the parts of the session start that
// need more than the control record holds.
#pragma once

#include "door/text/command_line.h"

namespace plebix::kit {

// The options of the last door_parse_command_line (all defaults before one ran).
// `node` tells whether -N was given, for the node's precedence at door_init.
const text::CommandLine& kit_command_line();

// The name a -C / -CONFIG option gave in the last door_parse_command_line, or ""
// when none did. The buffer lives as long as the process; a given -C option also
// points door_control().config_file_name at it.
const char* kit_command_line_config_name();

// The kit's own help heading, printed before the door's help text.
inline constexpr const char* k_help_heading = "AVALIABLE COMMAND LINE OPTIONS ";

}  // namespace plebix::kit
