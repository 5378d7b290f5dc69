/*
 * Moves whole records between an open SharedFile and their structs. The typed functions go through
 * encode or decode, while scan_records hands raw images to a visitor undecoded. A record that
 * cannot be read whole gives nullopt, not partial data.
 */
#include "door/polls/record_io.h"

#include <algorithm>
#include <memory>

namespace plebix {

namespace {

template <typename Bytes>
std::optional<Bytes> read_bytes(const SharedFile& file, std::size_t number) {
  Bytes bytes{};
  if (!file.read_record(number, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

std::size_t scan_records(
    const SharedFile& file, std::size_t record_size, std::size_t limit,
    const std::function<bool(std::size_t, std::span<const std::uint8_t>)>& visit) {
  if (record_size == 0) return 0;
  const std::size_t total = std::min(limit, file.record_count(record_size));
  // With 870-byte records, 131072 / 870 gives 150 per chunk, so 700 records take four reads of 150
  // and one of 100. The minimum of 1 keeps `wanted` above 0 for oversized records.
  const std::size_t per_chunk = std::max<std::size_t>(1, k_scan_chunk_bytes / record_size);
  // Not zeroed first: only the bytes a read filled are looked at.
  const std::size_t capacity = std::min(total, per_chunk) * record_size;
  const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  std::size_t visited = 0;
  while (visited < total) {
    const std::size_t wanted = std::min(per_chunk, total - visited);
    const std::size_t got =
        file.read_records(visited, record_size, std::span(chunk.get(), wanted * record_size));
    for (std::size_t i = 0; i < got; ++i) {
      // The image points into the chunk, which the next read overwrites, so `visit` must copy what
      // it keeps.
      const std::span<const std::uint8_t> image(chunk.get() + i * record_size, record_size);
      // The record that stopped the scan is counted too: a stop at number 4 returns 5.
      if (!visit(visited, image)) return visited + 1;
      ++visited;
    }
    if (got < wanted) break;
  }
  return visited;
}

std::size_t question_record_count(const SharedFile& file) {
  return file.record_count(question_layout::k_size);
}

std::optional<QuestionRecord> read_question_record(const SharedFile& file, std::size_t number) {
  const auto bytes = read_bytes<QuestionBytes>(file, number);
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

// The whole image is replaced, so `record` must come from a fresh read within the same open, or
// votes stored meanwhile are lost.
bool write_question_record(SharedFile& file, std::size_t number, const QuestionRecord& record) {
  return file.write_record(number, encode(record));
}

std::optional<std::size_t> append_question_record(SharedFile& file, const QuestionRecord& record) {
  return file.append_record(encode(record));
}

std::size_t user_record_count(const SharedFile& file) {
  return file.record_count(user_layout::k_size);
}

std::optional<UserRecord> read_user_record(const SharedFile& file, std::size_t number) {
  const auto bytes = read_bytes<UserBytes>(file, number);
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

bool write_user_record(SharedFile& file, std::size_t number, const UserRecord& record) {
  return file.write_record(number, encode(record));
}

std::optional<std::size_t> append_user_record(SharedFile& file, const UserRecord& record) {
  return file.append_record(encode(record));
}

}  // namespace plebix
