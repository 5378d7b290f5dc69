// The steps that change the question file, each inside one open of the file and
// without any screen: voting (read, change, rewrite one record, with the caller's
// flag in the user file), adding (count, append) and deleting (read, flag,
// rewrite). The screens call the forms that open
// the file themselves; the forms taking an open SharedFile let a test or a bench
// drive the very same step from many processes.
//
// Each step holds the file's lock only for its own reads and writes, never while a
// caller types or reads a message. Every write is on the disk before the next one
// starts and before the step returns (SharedFile), so what a step reports as
// stored survives a power cut, and a crash undoes its writes from the last one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "door/polls/records.h"
#include "door/polls/shared_file.h"

namespace plebix {

enum class StoreStatus {
  Stored,         // done; `record` holds the record as written
  OpenFailed,     // the question file could not be opened (or stayed held by others)
  ReadFailed,     // the record could not be read whole
  AnswersFull,    // an own answer, but the question already holds MAX_ANSWERS answers
  InvalidChoice,  // the answer number is not one of the fresh record's answers;
                  // `record` holds that fresh record
  Full,           // the question file already holds MAX_QUESTIONS records
  WriteFailed,    // the record could not be written whole; nothing counted
  // A caller's vote only (store_caller_vote):
  UserOpenFailed,   // the user file could not be opened (or stayed held); nothing stored
  UserWriteFailed,  // the caller's record could not be read or written whole; nothing
                    // counted
  AlreadyVoted,     // the caller's record on disk already holds the flag (the same
                    // caller voted on another node); nothing stored
};

struct StoreResult {
  StoreStatus status = StoreStatus::OpenFailed;
  QuestionRecord record{};            // with Stored: the record as written
  std::optional<std::size_t> number;  // with Stored from an append: the new record number
  // With WriteFailed, and UserWriteFailed when the caller's record could not be
  // written: the system's error number of that write (0: cut short without one).
  std::optional<int> write_errno;
};

// The forms that open the files themselves report a write that failed to the
// activity log and the system log (poll_file_report.h), as the opens do.

// Adds one vote to question `record_number`, on a fresh read of the record. With an
// empty `own_answer`, the vote goes to answer `choice` (0-based, below the fresh
// record's answer count). Otherwise `own_answer` (cut to 45 characters) becomes a
// new last answer with this one vote, unless the fresh record already holds 15
// answers.
[[nodiscard]] StoreResult store_vote_in(SharedFile& file, int record_number, int choice,
                                        std::string_view own_answer);
// The same, opening "PLB31.QST" with "r+b" for the one step.
[[nodiscard]] StoreResult store_vote(int record_number, int choice, std::string_view own_answer);

// A caller's vote: the vote in the question file and the caller's flag in the user
// file, with both files held for the one step (question file first, as every
// node takes them), so that no other node of the same caller can come between
// the check and the flag.
//
// The caller's record is read again from `users` at `user_index` and its flags
// joined into `user` (a flag is never cleared). When the flag of `record_number`
// is already set there, nothing is stored. Otherwise the flag is written (and on
// the disk) first and the vote second: a crash or power cut between the two
// leaves a flag without its vote (one vote the caller was never shown as stored
// is lost), never a vote without its flag, which would let the caller vote on the
// question again. When the vote cannot be written, the flag is taken back. With
// Stored, `user` holds the flag and both records are on the disk.
[[nodiscard]] StoreResult store_caller_vote_in(SharedFile& questions, SharedFile& users,
                                               std::int16_t user_index, UserRecord& user,
                                               int record_number, int choice,
                                               std::string_view own_answer);
// The same for current_user at current_user_index, opening "PLB31.QST" and
// "PLB31.USR" with "r+b" for the one step.
[[nodiscard]] StoreResult store_caller_vote(int record_number, int choice,
                                            std::string_view own_answer);

// Appends `record` unless the file already holds MAX_QUESTIONS or more records,
// counting them inside the same open. `file` must be open with "a+b".
[[nodiscard]] StoreResult store_new_question_in(SharedFile& file, const QuestionRecord& record);
// The same, opening "PLB31.QST" with "a+b" (which creates it when missing).
[[nodiscard]] StoreResult store_new_question(const QuestionRecord& record);

// Reads question `record_number` afresh, sets `deleted` on that copy and rewrites it,
// so the votes it holds on disk stay complete.
[[nodiscard]] StoreResult mark_question_deleted_in(SharedFile& file, int record_number);
// The same, opening "PLB31.QST" with "r+b".
[[nodiscard]] StoreResult mark_question_deleted(int record_number);

}  // namespace plebix
