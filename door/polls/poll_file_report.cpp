/*
 * Turns a failed open or record access on a poll file into one line for the sysop through
 * kit_report_problem. report_failed_open first sorts out the failures that are normal or reported
 * elsewhere, then words the attempt with open_action; report_failed_record gets its action from
 * the caller. Both put the full path in the text.
 */
#include "door/polls/poll_file_report.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "door/kit/start_failure.h"

namespace plebix {

namespace {

// The file as the sysop finds it: relative names are in the door's directory,
// which is the current one.
std::filesystem::path full_path(const char* name) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(name, ec);
  return ec ? std::filesystem::path(name) : full.lexically_normal();
}

// lstat does not follow links, so a link whose target is missing still counts as there.
bool is_there(const std::filesystem::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0;
}

// What the open tried, the path in its place.
std::string open_action(const char* mode, const std::filesystem::path& file) {
  const auto parsed = parse_shared_mode(mode);
  // Looked up after the open failed: an append mode with no file present means that creating it
  // was what failed.
  if (parsed == SharedMode::ReadAppend && !is_there(file)) return "create " + file.string();
  const char* how = "for reading and writing";
  if (parsed == SharedMode::ReadAppend) how = "for reading and appending";
  if (parsed == SharedMode::ReadOnly) how = "for reading";
  return "open " + file.string() + " " + how;
}

}  // namespace

void report_failed_open(const char* name, const char* mode, const SharedOpen& open) {
  if (open || name == nullptr) return;
  const std::filesystem::path file = full_path(name);
  switch (open.error()) {
    case SharedOpenError::None:
    case SharedOpenError::Link:
      return;
    case SharedOpenError::NotFound:
      // Only where the door would have made the file: its directory is gone.
      if (parse_shared_mode(mode) != SharedMode::ReadAppend) return;
      break;
    // A lock wait that ran out is described by its length, in whole seconds, not by a system
    // error.
    case SharedOpenError::Busy: {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(k_shared_open_timeout).count();
      report_poll_file_problem("Unable to " + open_action(mode, file) + ": still locked by another process after " +
                               std::to_string(seconds) + " seconds");
      return;
    }
    case SharedOpenError::BadMode:
    case SharedOpenError::OtherFailure:
      break;
  }
  // Reached for a missing file in append mode, a bad mode and other failures.
  report_poll_file_problem(kit::describe_file_failure(open_action(mode, file), file, open.sys_errno()));
}

void report_failed_record(const char* name, std::string_view action, int sys_errno) {
  const std::filesystem::path file = full_path(name);
  report_poll_file_problem(kit::describe_file_failure(std::string(action) + " " + file.string(), file, sys_errno));
}

void report_poll_file_problem(std::string_view text) { kit::kit_report_problem(kit::SyslogSeverity::Error, text); }

}  // namespace plebix
