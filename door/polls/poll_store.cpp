#include "door/polls/poll_store.h"

#include <cerrno>
#include <string>

#include "door/polls/poll_file_report.h"
#include "door/polls/poll_files.h"
#include "door/polls/record_io.h"
#include "door/polls/user_file.h"

namespace plebix {

namespace {

StoreResult failed(StoreStatus status) {
  StoreResult result;
  result.status = status;
  return result;
}

// A write that failed, with the system's reason (read at once, before anything
// else can change errno).
StoreResult failed_write(StoreStatus status, int sys_errno) {
  StoreResult result = failed(status);
  result.write_errno = sys_errno;
  return result;
}

std::string record_action(const char* verb, std::size_t record_number) {
  return std::string(verb) + " record " + std::to_string(record_number) + " of";
}

// The question file's write that failed, told to the sysop.
void report_question_write(const StoreResult& result, const char* action_verb, int record_number) {
  if (result.status != StoreStatus::WriteFailed || !result.write_errno) return;
  report_failed_record(k_question_file_name,
                       record_number < 0 ? std::string(action_verb)
                                         : record_action(action_verb, static_cast<std::size_t>(record_number)),
                       *result.write_errno);
}

std::optional<QuestionRecord> read_fresh(const SharedFile& file, int record_number) {
  if (record_number < 0) return std::nullopt;
  return read_question_record(file, static_cast<std::size_t>(record_number));
}

// The vote worked out on a fresh read of the record, nothing written yet: Stored
// with the record as it is to be written, or why the vote cannot be stored.
StoreResult vote_on_fresh_record(const SharedFile& file, int record_number, int choice,
                                 std::string_view own_answer) {
  auto record = read_fresh(file, record_number);
  if (!record) return failed(StoreStatus::ReadFailed);
  int index = choice;
  if (!own_answer.empty()) {
    // The limit is checked on the fresh record: another node may have added answers
    // since the caller saw the question.
    const auto added = append_answer(*record, own_answer);
    if (!added) return failed(StoreStatus::AnswersFull);
    index = *added;
  }
  // Answers are only appended, so the number the caller saw still names the same
  // answer in the fresh record.
  StoreResult result;
  result.status = add_vote(*record, index) ? StoreStatus::Stored : StoreStatus::InvalidChoice;
  result.record = *record;
  return result;
}

}  // namespace

StoreResult store_vote_in(SharedFile& file, int record_number, int choice,
                          std::string_view own_answer) {
  StoreResult result = vote_on_fresh_record(file, record_number, choice, own_answer);
  if (result.status != StoreStatus::Stored) return result;
  if (!write_question_record(file, static_cast<std::size_t>(record_number), result.record)) {
    return failed_write(StoreStatus::WriteFailed, errno);
  }
  return result;
}

StoreResult store_vote(int record_number, int choice, std::string_view own_answer) {
  auto file = open_shared_file(k_question_file_name, "r+b");
  if (!file) return failed(StoreStatus::OpenFailed);
  StoreResult result = store_vote_in(*file, record_number, choice, own_answer);
  file.reset();
  report_question_write(result, "write", record_number);
  return result;
}

StoreResult store_caller_vote_in(SharedFile& questions, SharedFile& users,
                                 std::int16_t user_index, UserRecord& user, int record_number,
                                 int choice, std::string_view own_answer) {
  UserRecord voter = user;
  if (!join_voted_flags_in(users, user_index, voter)) return failed(StoreStatus::UserWriteFailed);
  user = voter;  // what other nodes of this caller stored counts from now on
  if (voter.has_voted(record_number)) return failed(StoreStatus::AlreadyVoted);
  const UserRecord before = voter;
  if (!voter.set_voted(record_number)) return failed(StoreStatus::ReadFailed);

  // The vote is worked out on the fresh record before anything is written, so
  // that a refusal leaves both files as they were.
  StoreResult result = vote_on_fresh_record(questions, record_number, choice, own_answer);
  if (result.status != StoreStatus::Stored) return result;

  // The flag first, then the vote.
  if (!write_user_record(users, static_cast<std::size_t>(user_index), voter)) {
    // A short write may have left part of the record; the flags it holds are
    // still a superset of those on disk before, and the name is unchanged.
    return failed_write(StoreStatus::UserWriteFailed, errno);
  }
  if (!write_question_record(questions, static_cast<std::size_t>(record_number), result.record)) {
    const int error = errno;
    // Nothing was counted: the flag is taken back, so the caller may try again.
    (void)write_user_record(users, static_cast<std::size_t>(user_index), before);
    return failed_write(StoreStatus::WriteFailed, error);
  }
  user = voter;
  return result;
}

StoreResult store_caller_vote(int record_number, int choice, std::string_view own_answer) {
  SharedPair files = open_shared_pair(k_question_file_name, "r+b", k_user_file_name, "r+b");
  if (!files.first) return failed(StoreStatus::OpenFailed);
  if (!files.second) return failed(StoreStatus::UserOpenFailed);
  StoreResult result = store_caller_vote_in(*files.first, *files.second, current_user_index,
                                            current_user, record_number, choice, own_answer);
  files.first.reset();
  files.second.reset();
  report_question_write(result, "write", record_number);
  if (result.status == StoreStatus::UserWriteFailed && result.write_errno && current_user_index >= 0) {
    report_failed_record(k_user_file_name,
                         record_action("write", static_cast<std::size_t>(current_user_index)),
                         *result.write_errno);
  }
  return result;
}

StoreResult store_new_question_in(SharedFile& file, const QuestionRecord& record) {
  // Counted again here, inside the open that appends: another node may have added
  // questions since the menu's check.
  if (question_record_count(file) >= static_cast<std::size_t>(MAX_QUESTIONS)) {
    return failed(StoreStatus::Full);
  }
  const auto number = append_question_record(file, record);
  if (!number) return failed_write(StoreStatus::WriteFailed, errno);
  StoreResult result;
  result.status = StoreStatus::Stored;
  result.record = record;
  result.number = number;
  return result;
}

StoreResult store_new_question(const QuestionRecord& record) {
  auto file = open_shared_file(k_question_file_name, "a+b");
  if (!file) return failed(StoreStatus::OpenFailed);
  StoreResult result = store_new_question_in(*file, record);
  file.reset();
  report_question_write(result, "append a record to", -1);
  return result;
}

StoreResult mark_question_deleted_in(SharedFile& file, int record_number) {
  // The record is read again inside this open and only its flag is changed, so the
  // votes and answers that other nodes stored since the sysop's confirmation screen
  // stay complete on disk.
  auto record = read_fresh(file, record_number);
  if (!record) return failed(StoreStatus::ReadFailed);
  record->deleted = 1;
  if (!write_question_record(file, static_cast<std::size_t>(record_number), *record)) {
    return failed_write(StoreStatus::WriteFailed, errno);
  }
  StoreResult result;
  result.status = StoreStatus::Stored;
  result.record = *record;
  return result;
}

StoreResult mark_question_deleted(int record_number) {
  auto file = open_shared_file(k_question_file_name, "r+b");
  if (!file) return failed(StoreStatus::OpenFailed);
  StoreResult result = mark_question_deleted_in(*file, record_number);
  file.reset();
  report_question_write(result, "write", record_number);
  return result;
}

}  // namespace plebix
