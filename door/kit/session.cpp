// Starting and ending the session. Each of door_init and door_exit is a list of
// small steps, so that further steps (configuration file, drop files, activity
// log, time limits) slot in where their order requires.
#include "door/kit/session.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>

#include "door/kit/activity_log_session.h"
#include "door/kit/kit.h"
#include "door/kit/os/directory_access.h"
#include "door/kit/signals.h"
#include "door/kit/command_line.h"
#include "door/kit/line/charset_probe.h"
#include "door/kit/line/line_choice.h"
#include "door/kit/line/line_output.h"
#include "door/kit/line/socket_line.h"
#include "door/kit/start_failure.h"

namespace plebix::kit {

namespace {

// The errorlevel of the door_exit that is running, for a nested call.
int g_exit_code = 0;

// The kit's own texts around a sysop shell and after a chat; the door may replace them.
constexpr const char* k_shell_wait_text =
    "\n\rThe system operator has gone to the operating system shell. Please wait...\n\r";
constexpr const char* k_shell_return_text = "\n\rThe system operator is back.\n\r";
constexpr const char* k_chat_ended_text = "\n\rChat mode ended.\n\r";

const char* program_name(const DoorControl& c) {
  return c.program_name[0] != '\0' ? c.program_name : "door";
}

void start_timers(Kit& k) {
  const TimePoint now = kit_clock().now();
  k.session_start = now;
  k.last_kernel = now;
  k.last_input = now;
}

void start_session_timers(Kit& k) {
  k.timers.start(kit_clock().now(), k.control.time_left_minutes, k.control.inactivity_seconds);
  k.timers_running = true;
}

void run_before_exit_hook(const Kit& k) {
  if (k.control.before_exit_hook != nullptr) k.control.before_exit_hook();
}

int weekday_now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local.tm_wday;
}

// A hang-up or a stop signal that came while a start-up step ran ends the door
// before the next step: the session is not up yet, so there is nothing to close
// and no log line to write.
void end_if_signalled_at_start() {
  if (end_signalled()) kit_terminate(k_exit_carrier_lost);
}

// Reads the configuration file and applies what takes effect at once. Ends the
// process with exit code 0 when the file cannot be read; the reason goes to the
// log under the door's default name, as LogFileName is in the unread file.
std::optional<text::ConfigSettings> read_configuration(Kit& k) {
  DoorControl& c = k.control;
  if (!c.use_config_file || c.config_file_name == nullptr) return std::nullopt;
  auto result = text::read_config_file(c.config_file_name, config_read_options(c, weekday_now()),
                                       forward_to_keyword_hook(c));
  if (!result.ok()) {
    kit_fail_start(text::config_failure_message(program_name(c)),
                   std::string(text::k_config_unreadable) + " " +
                       describe_config_failure(result, k.start_directory));
  }
  apply_config_before_drop_file(result.settings, c, k.config_state);
  return std::move(result.settings);
}

// Finds and reads the BBS's drop file (or takes the custom one). A remote session
// without one ends with exit code 0, unless a rate and a port were both given.
void read_drop_file(Kit& k, const std::optional<text::ConfigSettings>& settings) {
  DoorControl& c = k.control;
  if (settings && settings->custom.used) {
    apply_custom_drop_file(settings->custom, c, k.config_state);
    k.custom_drop_file = settings->custom.path;
    return;
  }
  if (c.local_mode) return;
  DropFileSearchReport report;
  auto loaded = load_drop_file(session_drop_file_places(c), c.node, k.start_directory, &report);
  if (loaded) {
    apply_drop_file(loaded->info, c);
    k.drop_file = std::move(loaded);
    k.passed_over_drop_files = std::move(report.passed_over);
    return;
  }
  if (c.bps_given && c.port_given) return;
  kit_fail_start(std::string(program_name(c)) + ": " + k_drop_file_unreadable + "\n" +
                     k_use_help_line,
                 std::string(k_drop_file_unreadable) + " Looked in " + describe_search(report));
}

// Drop files refused where the one read was found: the sysop should know.
void report_passed_over_drop_files(Kit& k) {
  for (const auto& file : k.passed_over_drop_files) {
    kit_report_problem(SyslogSeverity::Warning, "Drop file passed over: " + file);
  }
  k.passed_over_drop_files.clear();
}

// A local session without a caller name asks for one at the console. Blanks
// around the answer are dropped, as they are from a drop file's name: an answer
// of blanks alone is no name (it would become a nameless user record), so the
// question comes again.
void ask_local_name(DoorControl& c) {
  while (c.user_name[0] == '\0') {
    door_printf("%s", "\n\rPlease enter your name: ");
    char answer[sizeof c.user_name] = "";
    door_input_str(answer, static_cast<int>(sizeof answer) - 1, ' ', 255);
    std::string_view name(answer);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    std::snprintf(c.user_name, sizeof c.user_name, "%.*s", static_cast<int>(name.size()),
                  name.data());
  }
}

// The caller's line could not be opened (nobody listens where the door was to
// connect, a serial device that is not there): nobody can be reached, which ends
// the session as a lost carrier does, with the reason in the log and on the
// host's standard error.
[[noreturn]] void end_without_line(const DoorControl& c, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n", program_name(c), reason.c_str());
  kit_log_event(reason.c_str());
  kit_end_session(EndReason::CarrierLost, k_exit_carrier_lost, false);
}

// The settings that win over the drop file, DoorDir last. A DoorDir that cannot
// be entered ends the session: the poll files must not be started afresh in some
// other directory.
void apply_kept_settings(Kit& k, const std::optional<text::ConfigSettings>& settings) {
  if (!settings) return;
  ConfigStatus status = apply_config_after_drop_file(*settings, k.control, k.config_state);
  if (status.ok) return;
  door_printf("\n\r%s\n\r", status.message.c_str());
  kit_report_problem(SyslogSeverity::Error, status.report.empty() ? status.message : status.report);
  door_sleep(Ms(2000));
  door_exit(0, false);
}

// A door directory that other users may write lets them put links where the poll
// files are opened and a socket where the console listens. The door refuses
// both; the sysop is told once a session, so that the directory gets mended.
void warn_if_door_directory_shared() {
  const DirectoryCheck check = check_directory(".");
  if (check.access != DirectoryAccess::Shared) return;
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  kit_report_problem(SyslogSeverity::Warning,
                     "Other users may write the door directory " + dir.string() + " (" + check.why +
                         "): no link there is taken as a poll file; give it to the door's user, "
                         "mode 0755");
}

// A remote session run as root (a host started as root, a first try by hand)
// creates the poll files as root's, and the BBS's user cannot write them when it
// runs the door later: every caller is then refused. Where the door directory is
// root's alone, no other user runs the door there, so nothing is said.
void warn_if_run_as_root(const DoorControl& c) {
  if (c.local_mode || ::geteuid() != 0) return;
  const DirectoryCheck check = check_directory(".");
  if (check.access == DirectoryAccess::Own) return;
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  kit_report_problem(SyslogSeverity::Warning,
                     "The door runs as root: the poll files it creates in " + dir.string() + " (" + check.why +
                         ") belong to root, and the door run as the BBS's user cannot write them; start it "
                         "as the BBS's user");
}

// The exit update of the drop file: the caller's time left, with a MaximumDoorTime
// cut given back, and the sysop's lock-out.
void update_drop_file_at_exit(Kit& k) {
  if (!k.drop_file) return;
  const auto now = kit_clock().now();
  long seconds = k.timers_running
                     ? static_cast<long>(k.timers.seconds_left(now).count())
                     : static_cast<long>(k.control.time_left_minutes) * 60;
  seconds += static_cast<long>(k.withheld_minutes) * 60;
  (void)update_drop_file(k.drop_file->location.path, k.drop_file->location.format,
                         k.drop_file->original,
                         DropFileUpdate{.time_left_seconds = seconds,
                                        .time_changed = k.time_adjusted,
                                        .lock_out = k.lock_out});
}

// The end of a session, whoever ends it: the door's hook first, then the way back
// to the start directory, the drop file and the log's exit line.
void close_session(Kit& k, bool normal_exit, int errorlevel) {
  run_before_exit_hook(k);
  (void)return_to_start_directory(k.config_state);
  update_drop_file_at_exit(k);
  if (normal_exit) {
    kit_log_close(k.control.end_reason, errorlevel);
  } else {
    kit_log_close_unexpected();
  }
}

// The socket of the sysop's monitor, in the door directory now entered. Without
// one the session runs as it would with nobody at the console; the log says why.
void open_monitor_console(Kit& k) {
  if (!k.monitor_wanted || k.console) return;
  k.monitor_wanted = false;
  if (!k.sysop_side) return;
  std::string why;
  k.console = k.sysop_side->open_monitor_console(why);
  if (!k.console) kit_report_problem(SyslogSeverity::Warning, "No sysop console: " + why);
}

// The process ends without door_exit (a return from main, exit() elsewhere): the
// session is closed as an unexpected end and the terminal given back.
void close_at_exit() {
  Kit& k = kit();
  if (k.started && !k.ending) {
    k.ending = true;
    close_session(k, false, 0);
    kit_line_finish_output();
    if (k.console) k.console->session_ended(kit_unexpected_exit_text(), -1);
  }
  kit_restore_terminal();
}

}  // namespace

void kit_install_exit_handling() {
  install_signal_handlers();
  static bool registered = false;
  if (!registered) {
    registered = std::atexit(close_at_exit) == 0;
  }
}

std::string kit_open_line() {
  Kit& k = kit();
  if (k.line || k.console) return {};
  if (k.control.local_mode) {
    if (k.sysop_side) k.console = k.sysop_side->open_local_console();
    return {};
  }
  const LineChoice choice =
      choose_line(kit_command_line().line, std::getenv("PLEBIX_SERIAL_DEVICE"),
                  k.drop_file ? &k.drop_file->info : nullptr, is_connected_socket);
  OpenedLine opened = open_line(choice, k.control);
  k.line = std::move(opened.line);
  if (!k.line) return opened.error;
  k.monitor_wanted = true;
  return {};
}

void kit_restore_terminal() {
  Kit& k = kit();
  if (k.console) k.console->shutdown();
  if (k.line) k.line->release();
}

void door_init() {
  Kit& k = kit();
  if (k.started) return;
  kit_install_exit_handling();
  DoorControl& c = k.control;
  std::error_code ec;
  k.start_directory = std::filesystem::current_path(ec);
  // The configuration file and the drop file come first: they decide local mode
  // and which line the caller is on.
  const auto settings = read_configuration(k);
  end_if_signalled_at_start();
  resolve_node(c, std::getenv("TASK"));
  read_drop_file(k, settings);
  end_if_signalled_at_start();
  if (c.sysop_name[0] == '\0' && !k.drop_file) std::snprintf(c.sysop_name, sizeof c.sysop_name, "%s", "Sysop");
  k.withheld_minutes = limit_to_maximum_door_time(c);
  const std::string line_error = kit_open_line();
  end_if_signalled_at_start();
  if (c.local_mode && !k.line && !k.console) {
    // Nobody could type: a local session needs the console's terminal.
    std::fprintf(stderr, "%s: a local session needs a terminal on standard input and output.\n",
                 program_name(c));
    kit_terminate(1);
  }
  // From here on the kit's own operations work, so that later start-up steps may
  // prompt (a local session without a caller name asks for one).
  k.started = true;
  c.shell_wait_text = k_shell_wait_text;
  c.shell_return_text = k_shell_return_text;
  c.chat_ended_text = k_chat_ended_text;
  start_timers(k);
  // The timers run during the name prompt too, so that a console nobody answers
  // still ends; they start afresh once the settings that win are in place.
  start_session_timers(k);
  if (c.local_mode) ask_local_name(c);
  (void)kit_log_open(k.start_directory);
  report_passed_over_drop_files(k);
  if (!line_error.empty()) end_without_line(c, line_error);
  // Before anything is written to the caller: the bytes that follow are
  // translated for the charset found here.
  kit_choose_caller_charset();
  apply_kept_settings(k, settings);
  warn_if_door_directory_shared();
  warn_if_run_as_root(c);
  open_monitor_console(k);
  start_session_timers(k);
  kit_refresh_console();
}

void door_exit(int errorlevel, bool hang_up) {
  Kit& k = kit();
  if (k.ending) {
    // Called again from inside the exit path (the door's before-exit hook): the
    // first call's steps are under way, so only give the terminal back and end.
    kit_restore_terminal();
    kit_terminate(g_exit_code);
  }
  kit_ensure_started();
  k.ending = true;
  g_exit_code = errorlevel;
  if (k.control.end_reason == EndReason::None) k.control.end_reason = EndReason::DoorExit;
  // The drop file's update and the activity log's exit line follow the hook, so
  // that what the door logs in its hook comes before the exit line.
  close_session(k, true, errorlevel);
  // What the caller has not taken yet goes out first (a short, bounded wait).
  // Standard I/O cannot be hung up from this side: the host ends the call when
  // the door exits. A socket or serial line drops here when `hang_up` asks for it,
  // and only then: the host goes on with a caller the door hands back.
  kit_line_finish_output();
  if (hang_up && k.line) k.line->hang_up();
  if (k.console) k.console->session_ended(kit_exit_text(k.control.end_reason, errorlevel), errorlevel);
  kit_restore_terminal();
  kit_terminate(errorlevel);
}

}  // namespace plebix::kit
