// The process's activity log and door_log_write.
#include "door/kit/activity_log_session.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "door/kit/os/directory_access.h"
#include "door/kit/start_failure.h"
#include "door/kit/system_log.h"

namespace plebix::kit {

namespace {

struct LogSession {
  text::ActivityLog::TimeSource time_source;
  std::unique_ptr<text::ActivityLog> log;
  bool file_resolved = false;  // kit_log_open has fixed the file
};

LogSession& session();

std::unique_ptr<text::ActivityLog> make_log() {
  return std::make_unique<text::ActivityLog>([] {
    const auto& source = session().time_source;
    return source ? source() : text::local_time_now();
  });
}

// Never destroyed: kit_log_close_unexpected may run from atexit after static
// objects have gone. The file descriptor needs no flushing (each line is
// written through at once), so nothing is lost by skipping the destructor.
LogSession& session() {
  static LogSession* const s = [] {
    auto* made = new LogSession;
    made->log = make_log();
    return made;
  }();
  return *s;
}

template <std::size_t N>
std::string field_text(const char (&field)[N]) {
  return std::string(field, ::strnlen(field, N));
}

bool logging_wanted(const DoorControl& control) {
  return control.log_enabled && !control.logging_disabled;
}

// In a directory that other users may write, a name there may be a link one of
// them planted: the log does not follow it.
bool others_may_plant_links(const std::filesystem::path& file) {
  return check_directory_of(file.string()).access != DirectoryAccess::Own;
}

// The log file for the configured name, with its fallback and the link guard.
void aim(text::ActivityLog& log, const DoorControl& control, const std::filesystem::path& start_dir) {
  const std::string configured = field_text(control.log_file_name);
  log.set_target(text::log_file_path(configured, start_dir), field_text(control.program_name),
                 field_text(control.user_name));
  log.set_fallback(text::log_fallback_path(configured, start_dir));
  log.set_link_guard(others_may_plant_links);
}

// The names an opening uses come from the control record as it is now; the
// file stays the one fixed at the session start once there is one.
void refresh_target(LogSession& s, const DoorControl& control,
                    const std::filesystem::path& start_dir) {
  if (!s.file_resolved) {
    aim(*s.log, control, start_dir);
    return;
  }
  s.log->set_target(s.log->file(), field_text(control.program_name), field_text(control.user_name));
}

// Why the log could not be opened where it was named (and where it went
// instead), for the system log and, when the log is open after all, the log.
void report_open_failures(const text::ActivityLog& log, const DoorControl& control) {
  const bool opened = log.state() == text::ActivityLog::State::Open;
  bool first = true;
  for (const text::LogOpenFailure& failure : log.open_failures()) {
    std::string text;
    if (failure.refused) {
      const DirectoryCheck check = check_directory_of(failure.file.string());
      text = failure.file.filename().string() + " refused: it " +
             (failure.error == EMLINK ? "has a second name (a hard link)" : "is a link") +
             ", and other users may write " + failure.file.parent_path().string() + " (" + check.why + ")";
    } else {
      std::string action = "open the activity log " + failure.file.string();
      // A DOS path reads differently once its "\" became "/": the name as written too.
      const std::string configured = field_text(control.log_file_name);
      if (first && configured.find('\\') != std::string::npos) action += " (LogFileName " + configured + ")";
      text = describe_file_failure(action, failure.file, failure.error);
    }
    first = false;
    if (opened) {
      text += "; it is written to " + log.file().string() + " instead";
      kit_report_problem(SyslogSeverity::Warning, text);
    } else {
      kit_system_log(SyslogSeverity::Error, text::one_line(text + "; the session keeps no activity log"));
    }
  }
}

text::LogExit exit_of(EndReason reason) {
  switch (reason) {
    case EndReason::CarrierLost:
      return text::LogExit::CarrierLost;
    case EndReason::SysopHangUp:
      return text::LogExit::SysopHangUp;
    case EndReason::TimeExpired:
      return text::LogExit::TimeExpired;
    case EndReason::Inactivity:
      return text::LogExit::Inactivity;
    case EndReason::SysopDropToBbs:
      return text::LogExit::SysopDropToBbs;
    case EndReason::None:
    case EndReason::DoorExit:
      break;
  }
  return text::LogExit::Errorlevel;
}

}  // namespace

bool kit_log_open(const std::filesystem::path& start_dir) {
  LogSession& s = session();
  const DoorControl& control = door_control();
  if (!logging_wanted(control)) {
    s.log->switch_off();
    return true;
  }
  refresh_target(s, control, start_dir);
  s.file_resolved = true;
  const bool opened = s.log->open();
  report_open_failures(*s.log, control);
  return opened;
}

bool kit_log_start_failure(std::string_view text, const std::filesystem::path& start_dir,
                           const std::filesystem::path& program_dir) {
  const DoorControl& control = door_control();
  if (!logging_wanted(control)) return false;
  auto log = make_log();
  aim(*log, control, start_dir);
  if (!program_dir.empty()) {
    // The same directory under another name counts too (/bin and /usr/bin).
    auto in_program_dir = [&](const std::filesystem::path& file) {
      std::error_code ec;
      return !file.empty() && std::filesystem::equivalent(file.parent_path(), program_dir, ec);
    };
    if (in_program_dir(log->file())) return false;
    if (in_program_dir(text::log_fallback_path(field_text(control.log_file_name), start_dir))) {
      log->set_fallback({});
    }
  }
  return log->write_report(text);
}

bool door_log_write(const char* text) {
  LogSession& s = session();
  const DoorControl& control = door_control();
  if (!logging_wanted(control)) return true;
  if (s.log->state() == text::ActivityLog::State::Closed) {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    refresh_target(s, control, here);
  }
  return s.log->write(text != nullptr ? text : "");
}

void kit_log_event(const char* text) { session().log->write_if_open(text != nullptr ? text : ""); }

void kit_log_close(EndReason reason, int errorlevel) {
  session().log->close(exit_of(reason), errorlevel);
}

std::string kit_exit_text(EndReason reason, int errorlevel) {
  return text::log_exit_text(exit_of(reason), errorlevel);
}

std::string kit_unexpected_exit_text() { return text::log_exit_text(text::LogExit::Unexpected, 0); }

void kit_log_close_unexpected() { session().log->close(text::LogExit::Unexpected, 0); }

text::ActivityLog::State kit_log_state() { return session().log->state(); }

void kit_log_set_time_source(text::ActivityLog::TimeSource now) {
  session().time_source = std::move(now);
}

void kit_log_discard() {
  LogSession& s = session();
  s.log = make_log();
  s.file_resolved = false;
}

}  // namespace plebix::kit
