#include "door/polls/record_io.h"

namespace plebix {

namespace {

template <typename Bytes>
std::optional<Bytes> read_bytes(const SharedFile& file, std::size_t number) {
  Bytes bytes{};
  if (!file.read_record(number, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

std::size_t question_record_count(const SharedFile& file) {
  return file.record_count(question_layout::k_size);
}

std::optional<QuestionRecord> read_question_record(const SharedFile& file, std::size_t number) {
  const auto bytes = read_bytes<QuestionBytes>(file, number);
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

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
