// Putting the configuration file's settings into the control record.
//
// Most keywords take effect as soon as the file has been read, replacing what the
// command line set. A few must win over the drop file and are applied only after it
// has been read, the serial port opened and the activity log opened. The session
// start calls, in this order:
//
//   read_config_file(name, config_read_options(control, weekday),
//                    forward_to_keyword_hook(control))
//   apply_config_before_drop_file(settings, control, state)
//   resolve_node(control, getenv("TASK"))
//   the drop file, or apply_custom_drop_file(settings.custom, control, state)
//   limit_to_maximum_door_time(control)     (keep the result for the session's end)
//   open the serial line and the activity log
//   apply_config_after_drop_file(settings, control, state)
//
// and return_to_start_directory(state) as the session ends.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "door/kit/door.h"
#include "door/text/config_file.h"

namespace plebix::kit {

// What the configuration sets that the control record has no field for, and the
// directory to go back to when the session ends.
struct ConfigState {
  std::string personality;
  std::array<std::uint8_t, 5> file_list_colours = text::k_default_file_list_colours;
  std::array<std::uint8_t, 6> popup_menu_colours = text::k_default_popup_menu_colours;
  std::string disable_dtr = text::k_default_disable_dtr;
  bool no_dtr_disable = false;
  std::uint8_t fifo_control = 0x41;  // 16550 FIFO control register for the trigger level
  std::string page_command;          // PageCommand as written; empty: nothing is started

  // From a custom drop file.
  std::string alias;
  bool page_pausing = true;
  bool screen_clearing = true;

  // Set when DoorDir changed the working directory.
  bool left_start_directory = false;
  std::filesystem::path start_directory;
};

// A step that can fail with a one-line message for the sysop.
struct [[nodiscard]] ConfigStatus {
  bool ok = true;
  std::string message;  // "Unable to ..." when !ok
  std::string report;   // for the logs: the message with the full path; "" = the message
};

// The reader's options from the command line's settings (local mode, drop-file
// path) and the environment (RA, QUICK, PCB, BBS); `weekday` 0 = Sunday .. 6.
text::ConfigReadOptions config_read_options(const DoorControl& control, int weekday);

// A callback that hands every keyword line to control.custom_keyword_hook (if set).
// The control record must outlive the callback.
text::KeywordCallback forward_to_keyword_hook(const DoorControl& control);

// Everything but the settings that must win over the drop file. Call right after the
// file has been read, before the node is resolved and the drop file is read.
void apply_config_before_drop_file(const text::ConfigSettings& settings, DoorControl& control,
                                   ConfigState& state);

// The node: the TASK variable (when set and not empty) wins over the Node keyword and
// the command line; a node of 0, or none at all, is node 1.
void resolve_node(DoorControl& control, const char* task_variable);

// A custom drop file's values, in place of the standard drop file. Nothing happens
// unless values.used. A connection rate of 0 makes the session local. With
// control.use_aliases, a non-empty Alias line gives the caller's name.
void apply_custom_drop_file(const text::CustomDropValues& values, DoorControl& control,
                            ConfigState& state);

// MaximumDoorTime / -MAXTIME: when the limit is 1-1440 minutes and the caller has more
// time left, cuts the time left to it. Returns the minutes cut off, which go back to
// the caller's time when the session ends (0 when nothing was cut).
int limit_to_maximum_door_time(DoorControl& control);

// The settings kept aside, in this order: the serial port (again, over the drop
// file's), today's paging hours, InactivityTimeout (1-32767 only), SysopName (also
// when empty), SystemName, PageDuration, and last DoorDir. Call after the drop file
// has been read and the activity log opened (so that a relative log name is taken
// from the start directory). Fails, leaving the working directory as it was, when
// DoorDir cannot be entered or was too long for its field.
ConfigStatus apply_config_after_drop_file(const text::ConfigSettings& settings,
                                          DoorControl& control, ConfigState& state);

// Changes the working directory to `dir`, remembering the directory it leaves (the
// first time only). A drive letter has no meaning here and fails like any other
// directory that cannot be entered.
ConfigStatus enter_door_directory(const std::string& dir, ConfigState& state);

// Goes back to the directory remembered by enter_door_directory; does nothing when
// the directory was never changed.
ConfigStatus return_to_start_directory(ConfigState& state);

}  // namespace plebix::kit
