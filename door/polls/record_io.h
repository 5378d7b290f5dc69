// Whole poll records read and written through an open SharedFile, by record number.
#pragma once

#include <cstddef>
#include <optional>

#include "door/polls/records.h"
#include "door/polls/shared_file.h"

namespace plebix {

// Whole question records in the file (length / 870).
[[nodiscard]] std::size_t question_record_count(const SharedFile& file);
// Record `number` (870 bytes at number x 870); nullopt when it could not be read whole.
[[nodiscard]] std::optional<QuestionRecord> read_question_record(const SharedFile& file,
                                                                 std::size_t number);
// Rewrites record `number` in place ("r+b" only); true when written whole.
[[nodiscard]] bool write_question_record(SharedFile& file, std::size_t number,
                                         const QuestionRecord& record);
// Appends after the last whole record; the new record's number, or nullopt.
[[nodiscard]] std::optional<std::size_t> append_question_record(SharedFile& file,
                                                                const QuestionRecord& record);

// The same for the user file (736-byte records).
[[nodiscard]] std::size_t user_record_count(const SharedFile& file);
[[nodiscard]] std::optional<UserRecord> read_user_record(const SharedFile& file,
                                                         std::size_t number);
[[nodiscard]] bool write_user_record(SharedFile& file, std::size_t number,
                                     const UserRecord& record);
[[nodiscard]] std::optional<std::size_t> append_user_record(SharedFile& file,
                                                            const UserRecord& record);

}  // namespace plebix
