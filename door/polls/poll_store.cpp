#include "door/polls/poll_store.h"

#include "door/polls/poll_files.h"
#include "door/polls/record_io.h"

namespace plebix {

namespace {

StoreResult failed(StoreStatus status) {
  StoreResult result;
  result.status = status;
  return result;
}

std::optional<QuestionRecord> read_fresh(const SharedFile& file, int record_number) {
  if (record_number < 0) return std::nullopt;
  return read_question_record(file, static_cast<std::size_t>(record_number));
}

}  // namespace

StoreResult store_vote_in(SharedFile& file, int record_number, int choice,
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
  if (!add_vote(*record, index)) {
    StoreResult result = failed(StoreStatus::InvalidChoice);
    result.record = *record;
    return result;
  }
  if (!write_question_record(file, static_cast<std::size_t>(record_number), *record)) {
    return failed(StoreStatus::WriteFailed);
  }
  StoreResult result;
  result.status = StoreStatus::Stored;
  result.record = *record;
  return result;
}

StoreResult store_vote(int record_number, int choice, std::string_view own_answer) {
  auto file = open_shared_file(k_question_file_name, "r+b");
  if (!file) return failed(StoreStatus::OpenFailed);
  return store_vote_in(*file, record_number, choice, own_answer);
}

StoreResult store_new_question_in(SharedFile& file, const QuestionRecord& record) {
  // Counted again here, inside the open that appends: another node may have added
  // questions since the menu's check.
  if (question_record_count(file) >= static_cast<std::size_t>(MAX_QUESTIONS)) {
    return failed(StoreStatus::Full);
  }
  const auto number = append_question_record(file, record);
  if (!number) return failed(StoreStatus::WriteFailed);
  StoreResult result;
  result.status = StoreStatus::Stored;
  result.record = record;
  result.number = number;
  return result;
}

StoreResult store_new_question(const QuestionRecord& record) {
  auto file = open_shared_file(k_question_file_name, "a+b");
  if (!file) return failed(StoreStatus::OpenFailed);
  return store_new_question_in(*file, record);
}

StoreResult mark_question_deleted_in(SharedFile& file, int record_number) {
  // The record is read again inside this open and only its flag is changed, so the
  // votes and answers that other nodes stored since the sysop's confirmation screen
  // stay complete on disk.
  auto record = read_fresh(file, record_number);
  if (!record) return failed(StoreStatus::ReadFailed);
  record->deleted = 1;
  if (!write_question_record(file, static_cast<std::size_t>(record_number), *record)) {
    return failed(StoreStatus::WriteFailed);
  }
  StoreResult result;
  result.status = StoreStatus::Stored;
  result.record = *record;
  return result;
}

StoreResult mark_question_deleted(int record_number) {
  auto file = open_shared_file(k_question_file_name, "r+b");
  if (!file) return failed(StoreStatus::OpenFailed);
  return mark_question_deleted_in(*file, record_number);
}

}  // namespace plebix
