/*
 * Words start-up problems and passes them to the logs. kit_fail_start also prints a message for
 * the caller and ends the process, while kit_report_problem returns so that the session can go on;
 * both put their report through text::one_line first. The two describe functions log nothing and
 * only build text for such reports.
 */
#include "door/kit/start_failure.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "door/kit/activity_log_session.h"
#include "door/kit/kit.h"
#include "door/kit/os/directory_access.h"

namespace plebix::kit {

const char* const k_use_help_line =
    "Use the -HELP command line option for help, or -LOCAL for local mode.\n";

namespace {

// The directory of the running program's file; empty when it cannot be told.
std::filesystem::path own_program_directory() {
  // The error_code overload keeps an unreadable /proc from throwing while a failure is being
  // reported.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

void kit_fail_start(const std::string& caller_message, std::string_view report) {
  std::fputs(caller_message.c_str(), stdout);
  // Flushed here so that the message is out of stdio's buffer before the logging and the end of
  // the process.
  std::fflush(stdout);
  const std::string text = text::one_line(report);
  Kit& k = kit();
  const std::filesystem::path program_dir =
      k.program_directory.empty() ? own_program_directory() : k.program_directory;
  (void)kit_log_start_failure(text, k.start_directory, program_dir);
  kit_system_log(SyslogSeverity::Error, text);
  kit_terminate(0);
}

void kit_report_problem(SyslogSeverity severity, std::string_view text) {
  const std::string line = text::one_line(text);
  kit_log_event(line.c_str());
  kit_system_log(severity, line);
}

std::string describe_file_failure(std::string_view action, const std::filesystem::path& file, int error) {
  std::string text = "Unable to " + std::string(action) + ": " +
                     (error == 0 ? std::string("cut short") : std::generic_category().message(error));
  if (error != EACCES && error != EPERM) return text;
  struct stat st {};
  // lstat describes a symbolic link itself, so a dangling link still counts as there. When it
  // fails, the stat below refills st from the directory; a bare file name has an empty parent,
  // hence ".".
  const bool there = ::lstat(file.c_str(), &st) == 0;
  std::filesystem::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  if (!there && ::stat(dir.c_str(), &st) != 0) return text;
  return text + " (" + (there ? "the file: " : "its directory: ") + describe_mode_and_owner(st) +
         "; the door runs as " + user_name(::geteuid()) + ")";
}

std::string describe_config_failure(const text::ConfigReadResult& result,
                                    const std::filesystem::path& start_dir) {
  std::string out = "Tried ";
  bool first = true;
  for (const auto& failure : result.tried) {
    if (!first) out += "; ";
    first = false;
    // An absolute failure.path replaces start_dir in the join. Normalizing works on the text
    // alone: /bbs/doors with ../a.cfg gives /bbs/a.cfg.
    out += (start_dir / failure.path).lexically_normal().string();
    // The reader gives EINVAL for a name that is no regular file (a FIFO, a device).
    out += ": " + (failure.error == EINVAL ? std::string("not a regular file")
                                           : std::generic_category().message(failure.error));
    if (failure.no_other_case) out += " (nor in another case)";
  }
  // Still true only when the list of tries was empty: the requested path is then named without a
  // reason.
  if (first) out += (start_dir / result.path).lexically_normal().string();
  return out;
}

}  // namespace plebix::kit
