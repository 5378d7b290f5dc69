// The record operations with their messages. Every file is closed before a
// message is shown: press_enter_pause waits for the caller, and no node may be
// kept waiting on a lock while a caller reads.
#include "door/polls/poll_files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/polls/poll_file_report.h"
#include "door/polls/record_io.h"
#include "door/polls/shared_file.h"
#include "door/polls/user_file.h"
#include "door/session/shared/effects.h"

namespace plebix {

namespace {

void report(const char* message) {
  kit::door_printf("%s", message);
  press_enter_pause();
}

// Why the caller's record could not be had, for the sysop: the caller is told
// only that the user file is locked or full.
void report_user_lookup(const UserSlot& slot, std::string_view name) {
  switch (slot.status) {
    case UserLookup::Found:
    case UserLookup::Created:
      return;
    case UserLookup::Full:
      report_poll_file_problem(std::string(k_user_file_name) + " holds " + std::to_string(MAX_USERS) +
                               " callers, as many as it may: no record for " + std::string(name));
      return;
    case UserLookup::ReadFailed:
      report_failed_record(k_user_file_name, "read record " + std::to_string(slot.failed_record) + " of",
                           slot.sys_errno);
      return;
    case UserLookup::WriteFailed:
      report_failed_record(k_user_file_name, "append a record to", slot.sys_errno);
      return;
  }
}

}  // namespace

bool read_question(int record_number, QuestionRecord& record) {
  auto file = open_shared_file(k_question_file_name, "r+b");
  if (!file) {
    report("Unable to access the question file.\n\r");
    return false;
  }
  std::optional<QuestionRecord> read;
  if (record_number >= 0) {
    read = read_question_record(*file, static_cast<std::size_t>(record_number));
  }
  file.reset();
  if (!read) {
    report("Unable to read from question file.\n\r");
    return false;
  }
  record = *read;
  return true;
}

bool load_user_record() {
  // The session's first use of the poll files: a write that a power cut tore is
  // completed before anything reads it.
  (void)repair_torn_poll_file(k_user_file_name);
  (void)repair_torn_poll_file(k_question_file_name);
  auto file = open_shared_file(k_user_file_name, "a+b");
  if (!file) return false;
  const auto& name = kit::door_control().user_name;
  const std::string_view caller{name, ::strnlen(name, sizeof name)};
  const UserSlot slot = find_or_append_user(*file, caller);
  file.reset();
  report_user_lookup(slot, caller);
  if (!slot.ok()) return false;
  current_user = slot.record;
  current_user_index = slot.index;
  return true;
}

bool save_user_record() {
  auto file = open_shared_file(k_user_file_name, "r+b");
  if (!file) {
    report("Unable to access the user file.\n\r");
    return false;
  }
  // Re-read inside this open: the flags another node of the same caller set on
  // disk are kept (and joined into current_user), never wiped by this write.
  const UserSave saved = save_user_in(*file, current_user_index, current_user);
  const int error = errno;
  file.reset();
  if (saved == UserSave::WriteFailed) {
    report_failed_record(k_user_file_name, "write record " + std::to_string(current_user_index) + " of",
                         error);
  }
  if (saved != UserSave::Written) {
    report("Unable to write to user file.\n\r");
    return false;
  }
  return true;
}

void refresh_voted_flags() {
  if (current_user_index < 0) return;
  // One attempt: a user file held by another node just leaves the flags in
  // memory as they are; the vote itself checks the disk again under the lock.
  auto file = open_shared_file_with(k_user_file_name, "r+b", {}, kit::kit_clock(), kit::Ms(0));
  if (file) (void)join_voted_flags_in(*file, current_user_index, current_user);
}

}  // namespace plebix
