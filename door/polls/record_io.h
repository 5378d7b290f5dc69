// Whole poll records read and written through an open SharedFile, by record number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "door/polls/records.h"
#include "door/polls/shared_file.h"

namespace plebix {

// The size of one read of a scan over many records: a chunk of whole records.
inline constexpr std::size_t k_scan_chunk_bytes = 128 * 1024;

// Visits the whole records of `record_size` from number 0 on, at most `limit` of
// them, read in chunks of whole records (about k_scan_chunk_bytes each) rather
// than one read per record, so that a scan holds the file's lock briefly:
// `visit(number, image)` for each, until it returns false. The number of records
// handed to `visit`: fewer than `limit` and the file's whole records only when a
// read failed or `visit` stopped the scan.
std::size_t scan_records(
    const SharedFile& file, std::size_t record_size, std::size_t limit,
    const std::function<bool(std::size_t, std::span<const std::uint8_t>)>& visit);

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
