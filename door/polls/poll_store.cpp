#include "door/polls/poll_store.h"

#include <limits>

#include "door/polls/poll_files.h"
#include "door/polls/record_io.h"

namespace plebix {

namespace {

// A counter that is already at its top stays there: wrapping would turn the
// question's total into 0 and make every vote on it vanish from the results.
void count_one(std::uint16_t& counter) {
  if (counter < std::numeric_limits<std::uint16_t>::max()) ++counter;
}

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
  int index;
  if (!own_answer.empty()) {
    // The limit is checked on the fresh record: another node may have added answers
    // since the caller saw the question.
    if (record->answers_full()) return failed(StoreStatus::AnswersFull);
    // A count below zero (never written by the door) starts the answers afresh at
    // slot 0 instead of indexing before the array.
    index = record->safe_answer_count();
    set_text(record->answers[static_cast<std::size_t>(index)], own_answer);
    record->votes[static_cast<std::size_t>(index)] = 0;
    record->answer_count = static_cast<std::int16_t>(index + 1);
  } else {
    // Answers are only appended, so the number the caller saw still names the same
    // answer in the fresh record.
    if (choice < 0 || choice >= record->safe_answer_count()) {
      StoreResult result = failed(StoreStatus::InvalidChoice);
      result.record = *record;
      return result;
    }
    index = choice;
  }
  count_one(record->votes[static_cast<std::size_t>(index)]);
  count_one(record->total_votes);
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
