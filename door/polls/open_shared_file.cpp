// The door's own open of a poll file. Kept apart from shared_file.cpp so that code
// and tests using open_shared_file_with do not need the kit's housekeeping.
#include <cerrno>
#include <filesystem>
#include <string>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/kit/os/directory_access.h"
#include "door/kit/session.h"
#include "door/kit/start_failure.h"
#include "door/polls/poll_file_report.h"
#include "door/polls/shared_file.h"

namespace plebix {

namespace {

// A poll file refused as a link in a directory that other users may write: the
// caller gets the operation's usual message, the sysop the reason in the
// activity log and the system log.
void report_refused_link(const char* name, const SharedOpen& open) {
  if (open.error() != SharedOpenError::Link) return;
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::absolute(name, ec).parent_path();
  const kit::DirectoryCheck check = kit::check_directory_of(name);
  const std::string what = open.sys_errno() == EMLINK ? "has a second name (a hard link)" : "is a link";
  kit::kit_report_problem(kit::SyslogSeverity::Error,
                          std::filesystem::path(name).filename().string() + " refused: it " + what +
                              ", and other users may write " + dir.string() + " (" + check.why + ")");
}

// Between two waits on a lock another node holds: the housekeeping (carrier,
// time, the sysop's keys), then what the door and the sysop's keys produced goes
// out, as at every wait of the kit: the wait on the lock itself is the system's
// and writes nothing.
void between_waits() {
  kit::door_kernel();
  kit::kit_flush_output();
}

}  // namespace

SharedOpen open_shared_file(const char* name, const char* mode) {
  // The housekeeping keeps carrier loss, time limits and sysop keys served while
  // another node holds the file; it may end the session between two waits.
  // The kit's wait clock writes the door's output before each wait.
  SharedOpen open = open_shared_file_with(
      name, mode, between_waits, kit::kit_wait_clock());
  report_refused_link(name, open);
  report_failed_open(name, mode, open);
  return open;
}

SharedPair open_shared_pair(const char* first_name, const char* first_mode,
                            const char* second_name, const char* second_mode) {
  SharedPair pair = open_shared_pair_with(
      first_name, first_mode, second_name, second_mode, between_waits,
      kit::kit_wait_clock());
  report_refused_link(first_name, pair.first);
  report_refused_link(second_name, pair.second);
  report_failed_open(first_name, first_mode, pair.first);
  if (pair.first) report_failed_open(second_name, second_mode, pair.second);
  return pair;
}

RepairResult repair_torn_poll_file(const char* name) {
  return repair_torn_write_of(name, between_waits, kit::kit_wait_clock());
}

}  // namespace plebix
