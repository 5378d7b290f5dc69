#include "door/kit/config_apply.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace plebix::kit {

namespace {

// Copies text into a fixed, NUL-terminated field, cut to fit.
template <std::size_t N>
void copy_field(char (&field)[N], std::string_view text) {
  std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

constexpr int k_maximum_door_time_limit = 1440;

ConfigStatus failure(std::string message, std::string report = {}) {
  return {false, std::move(message), std::move(report)};
}

bool was_refused(const text::ConfigSettings& settings, std::string_view keyword) {
  return std::find(settings.refused.begin(), settings.refused.end(), keyword) !=
         settings.refused.end();
}

}  // namespace

text::ConfigReadOptions config_read_options(const DoorControl& control, int weekday) {
  text::ConfigReadOptions options;
  options.weekday = weekday;
  options.local_mode = control.local_mode;
  options.drop_path = control.drop_file_path;
  for (const char* name : {"RA", "QUICK", "PCB", "BBS"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') options.search_dirs.emplace_back(value);
  }
  return options;
}

text::KeywordCallback forward_to_keyword_hook(const DoorControl& control) {
  return [&control](const std::string& keyword, const std::string& value) {
    if (control.custom_keyword_hook != nullptr) {
      control.custom_keyword_hook(keyword.c_str(), value.c_str());
    }
  };
}

void apply_config_before_drop_file(const text::ConfigSettings& s, DoorControl& control,
                                   ConfigState& state) {
  if (s.node) control.node = *s.node;
  // BBSDir no longer replaces -D: a host that keeps each node's drop file in a
  // place of its own passes it with -D, and plbcfg always writes a BBSDir.
  if (s.bbs_dir) copy_field(control.bbs_dir, *s.bbs_dir);
  if (s.door_dir) copy_field(control.door_dir, *s.door_dir);
  if (s.log_file_name) copy_field(control.log_file_name, *s.log_file_name);
  if (s.disable_logging) control.logging_disabled = true;
  if (s.maximum_door_time) {
    int minutes = *s.maximum_door_time;
    control.max_door_time = (minutes >= 1 && minutes <= k_maximum_door_time_limit) ? minutes : 0;
  }
  if (s.swapping_disable) control.swapping_disabled = true;
  if (s.swapping_dir) copy_field(control.swapping_dir, *s.swapping_dir);
  if (s.swapping_no_ems) control.swapping_no_ems = true;
  // A locked rate of 0 would open the line at 0 bits per second, which hangs it up
  // (and divided by zero on the original UART code); treat it as not locked.
  if (s.locked_bps) control.locked_bps = *s.locked_bps == 0 ? 1 : static_cast<long>(*s.locked_bps);
  if (s.serial_port) control.port = *s.serial_port;
  if (s.chat_user_colour) control.chat_user_colour = *s.chat_user_colour;
  if (s.chat_sysop_colour) control.chat_sysop_colour = *s.chat_sysop_colour;
  if (s.page_prompt_colour) control.page_prompt_colour = *s.page_prompt_colour;
  for (std::size_t i = 0; i < s.file_list_colours.size(); ++i) {
    if (s.file_list_colours[i]) state.file_list_colours[i] = *s.file_list_colours[i];
  }
  for (std::size_t i = 0; i < s.popup_menu_colours.size(); ++i) {
    if (s.popup_menu_colours[i]) state.popup_menu_colours[i] = *s.popup_menu_colours[i];
  }
  if (s.personality) state.personality = *s.personality;
  if (s.page_command) state.page_command = *s.page_command;
  if (s.no_fossil) control.no_fossil = true;
  if (s.port_address) control.uart_address = *s.port_address;
  if (s.port_irq) control.uart_irq = *s.port_irq;
  if (s.receive_buffer) control.receive_buffer = *s.receive_buffer;
  if (s.transmit_buffer) control.transmit_buffer = *s.transmit_buffer;
  if (s.local_mode) control.local_mode = true;
  if (s.no_fifo) control.no_fifo = true;
  if (s.fifo_trigger_level) {
    control.fifo_trigger = *s.fifo_trigger_level;
    state.fifo_control = text::fifo_control_value(*s.fifo_trigger_level);
  }
  if (s.disable_dtr) state.disable_dtr = *s.disable_dtr;
  if (s.no_dtr_disable) state.no_dtr_disable = true;
  if (s.use_aliases) control.use_aliases = *s.use_aliases;
  if (s.output_timeout) {
    // As InactivityTimeout: a signed 16-bit field, so 0 and 32768-65535 change nothing.
    auto seconds = static_cast<std::int16_t>(*s.output_timeout);
    if (seconds > 0) control.output_timeout_seconds = seconds;
  }
  if (s.no_telnet) control.telnet = false;
  if (s.charset) control.charset = *s.charset;
}

void resolve_node(DoorControl& control, const char* task_variable) {
  if (task_variable != nullptr && *task_variable != '\0') {
    control.node = static_cast<std::uint16_t>(text::read_config_number(task_variable));
  }
  if (control.node == 0) control.node = 1;
}

void apply_custom_drop_file(const text::CustomDropValues& v, DoorControl& control,
                            ConfigState& state) {
  if (!v.used) return;
  if (v.port) control.port = *v.port;
  if (v.bps) control.bps = *v.bps;
  // Rate 0 is how the layout says "the sysop at the console" (a LocalMode line
  // sets it), as a standard drop file's local flag does.
  if (v.bps && *v.bps == 0) control.local_mode = true;
  // UseAliases: the Alias line's name, when the file gave one.
  const bool by_alias = control.use_aliases && v.alias && !v.alias->empty();
  copy_field(control.user_name, by_alias ? *v.alias : v.user_name);
  copy_field(control.location, v.location);
  control.time_left_minutes = static_cast<int>(
      std::clamp<std::int64_t>(v.time_left_minutes, 0, std::numeric_limits<int>::max()));
  control.ansi = v.ansi;
  control.avatar = v.avatar;
  control.rip = v.rip;
  control.screen_length = v.screen_length;
  control.page_pausing = v.page_pausing;
  control.security_level = v.security_level;
  control.page_duration = v.page_duration;
  if (v.sysop_name) copy_field(control.sysop_name, *v.sysop_name);
  if (v.system_name) copy_field(control.system_name, *v.system_name);
  state.alias = v.alias.value_or("");
  state.page_pausing = v.page_pausing;
  state.screen_clearing = v.screen_clearing;
}

int limit_to_maximum_door_time(DoorControl& control) {
  int limit = control.max_door_time;
  if (limit < 1 || limit > k_maximum_door_time_limit || control.time_left_minutes <= limit) {
    return 0;
  }
  int cut_off = control.time_left_minutes - limit;
  control.time_left_minutes = limit;
  return cut_off;
}

ConfigStatus apply_config_after_drop_file(const text::ConfigSettings& s, DoorControl& control,
                                          ConfigState& state) {
  if (s.serial_port) control.port = *s.serial_port;
  if (s.paging_hours) control.paging_today = {s.paging_hours->start, s.paging_hours->end};
  if (s.inactivity_timeout) {
    // Kept in a signed 16-bit field: 0 and 32768-65535 leave the timeout as it was.
    auto seconds = static_cast<std::int16_t>(*s.inactivity_timeout);
    if (seconds > 0) control.inactivity_seconds = seconds;
  }
  if (s.sysop_name) copy_field(control.sysop_name, *s.sysop_name);
  if (s.system_name) copy_field(control.system_name, *s.system_name);
  if (s.page_duration) control.page_duration = *s.page_duration;
  // Running on in the start directory would quietly start empty poll files there.
  if (was_refused(s, "DOORDIR")) {
    return failure("Unable to use door directory: DoorDir is longer than 79 characters");
  }
  // An empty DoorDir (a blank answer in the configuration program) keeps the start
  // directory.
  if (s.door_dir && !s.door_dir->empty()) return enter_door_directory(*s.door_dir, state);
  return {};
}

ConfigStatus enter_door_directory(const std::string& dir, ConfigState& state) {
  std::error_code ec;
  std::filesystem::path start = std::filesystem::current_path(ec);
  if (ec) return failure("Unable to find the current directory: " + ec.message());
  std::filesystem::current_path(dir, ec);
  if (ec) {
    const std::string why = ": " + ec.message();
    const std::filesystem::path full = (start / dir).lexically_normal();
    // The caller sees the name as configured; the logs say where that is.
    if (full == std::filesystem::path(dir)) return failure("Unable to enter door directory " + dir + why);
    return failure("Unable to enter door directory " + dir + why,
                   "Unable to enter door directory " + dir + " (" + full.string() + ")" + why);
  }
  if (!state.left_start_directory) {
    state.start_directory = std::move(start);
    state.left_start_directory = true;
  }
  return {};
}

ConfigStatus return_to_start_directory(ConfigState& state) {
  if (!state.left_start_directory) return {};
  std::error_code ec;
  std::filesystem::current_path(state.start_directory, ec);
  if (ec) {
    return failure("Unable to return to directory " + state.start_directory.string() + ": " +
                   ec.message());
  }
  state.left_start_directory = false;
  return {};
}

}  // namespace plebix::kit
