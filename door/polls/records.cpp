#include "door/polls/records.h"

#include <algorithm>
#include <cstring>

namespace plebix {

namespace q = question_layout;
namespace u = user_layout;

// The layout tables must tile each record exactly: every field ends where the next
// one starts and the last one ends at the record size.
static_assert(q::k_question + sizeof(QuestionText) == q::k_answers);
static_assert(q::k_answers + MAX_ANSWERS * q::k_answer_stride == q::k_answer_count);
static_assert(q::k_answer_stride == sizeof(AnswerText));
static_assert(q::k_answer_count + 2 == q::k_votes);
static_assert(q::k_votes + MAX_ANSWERS * 2 == q::k_total_votes);
static_assert(q::k_total_votes + 2 == q::k_allow_add);
static_assert(q::k_allow_add + 1 == q::k_deleted);
static_assert(q::k_deleted + 1 == q::k_anonymous);
static_assert(q::k_anonymous + 1 == q::k_author);
static_assert(q::k_author + sizeof(NameText) == q::k_real_author);
static_assert(q::k_real_author + sizeof(NameText) == q::k_size);
static_assert(q::k_size == 870);
static_assert(u::k_name + sizeof(NameText) == u::k_voted);
static_assert(u::k_voted + MAX_QUESTIONS == u::k_size);
static_assert(u::k_size == 736);

namespace {

template <std::size_t N>
void put_u16(std::array<std::uint8_t, N>& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFFu);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

template <std::size_t N>
std::uint16_t get_u16(const std::array<std::uint8_t, N>& in, std::size_t at) {
  return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}

// Two's complement on disk; the conversions between int16 and uint16 are defined
// as modular in C++20.
template <std::size_t N>
void put_i16(std::array<std::uint8_t, N>& out, std::size_t at, std::int16_t value) {
  put_u16(out, at, static_cast<std::uint16_t>(value));
}

template <std::size_t N>
std::int16_t get_i16(const std::array<std::uint8_t, N>& in, std::size_t at) {
  return static_cast<std::int16_t>(get_u16(in, at));
}

// Writes the field's text up to its NUL (at most N - 1 bytes) and zeros after it.
// The bytes after a NUL may hold anything in memory; on disk they are always zero.
template <std::size_t N, std::size_t M>
void put_text(std::array<std::uint8_t, M>& out, std::size_t at, const std::array<char, N>& text) {
  const std::string_view s = text_of(text);
  const std::size_t n = std::min(s.size(), N - 1);
  std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), N, std::uint8_t{0});
  std::copy_n(s.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Reads a text field up to its NUL and zeros the rest. A field written without a
// NUL (by a fault or a foreign tool) keeps N - 1 bytes, so it can never run past
// its array.
template <std::size_t N, std::size_t M>
void get_text(const std::array<std::uint8_t, M>& in, std::size_t at, std::array<char, N>& text) {
  text.fill('\0');
  const std::uint8_t* from = in.data() + at;
  const void* nul = std::memchr(from, 0, N - 1);
  const std::size_t n = nul != nullptr
                            ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - from)
                            : N - 1;
  std::copy_n(from, n, text.begin());
}

}  // namespace

int QuestionRecord::safe_answer_count() const {
  return std::clamp<int>(answer_count, 0, MAX_ANSWERS);
}

bool UserRecord::has_voted(long question) const {
  return question >= 0 && question < MAX_QUESTIONS &&
         voted[static_cast<std::size_t>(question)] != 0;
}

bool UserRecord::set_voted(long question) {
  if (question < 0 || question >= MAX_QUESTIONS) return false;
  voted[static_cast<std::size_t>(question)] = 1;
  return true;
}

QuestionBytes encode(const QuestionRecord& record) {
  QuestionBytes out{};
  put_text(out, q::k_question, record.question);
  const auto used = static_cast<std::size_t>(record.safe_answer_count());
  for (std::size_t i = 0; i < used; ++i) {
    put_text(out, q::k_answers + i * q::k_answer_stride, record.answers[i]);
    put_u16(out, q::k_votes + i * 2, record.votes[i]);
  }
  put_i16(out, q::k_answer_count, record.answer_count);
  put_u16(out, q::k_total_votes, record.total_votes);
  out[q::k_allow_add] = record.allow_add;
  out[q::k_deleted] = record.deleted;
  out[q::k_anonymous] = record.anonymous;
  put_text(out, q::k_author, record.author);
  if (record.anonymous != 0) put_text(out, q::k_real_author, record.real_author);
  return out;
}

UserBytes encode(const UserRecord& record) {
  UserBytes out{};
  put_text(out, u::k_name, record.name);
  std::copy(record.voted.begin(), record.voted.end(),
            out.begin() + static_cast<std::ptrdiff_t>(u::k_voted));
  return out;
}

QuestionRecord decode(const QuestionBytes& in) {
  QuestionRecord record;
  get_text(in, q::k_question, record.question);
  record.answer_count = get_i16(in, q::k_answer_count);
  // Only the slots in use are read; the others stay zero, as encode writes them,
  // so a decoded record holds nothing that the format leaves undefined.
  const auto used = static_cast<std::size_t>(record.safe_answer_count());
  for (std::size_t i = 0; i < used; ++i) {
    get_text(in, q::k_answers + i * q::k_answer_stride, record.answers[i]);
    record.votes[i] = get_u16(in, q::k_votes + i * 2);
  }
  record.total_votes = get_u16(in, q::k_total_votes);
  record.allow_add = in[q::k_allow_add];
  record.deleted = in[q::k_deleted];
  record.anonymous = in[q::k_anonymous];
  get_text(in, q::k_author, record.author);
  if (record.anonymous != 0) get_text(in, q::k_real_author, record.real_author);
  return record;
}

UserRecord decode(const UserBytes& in) {
  UserRecord record;
  get_text(in, u::k_name, record.name);
  std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(u::k_voted), MAX_QUESTIONS,
              record.voted.begin());
  return record;
}

std::string_view user_name_in(std::span<const std::uint8_t> image) {
  const std::size_t field = std::min(image.size(), k_name_length);
  const auto* from = reinterpret_cast<const char*>(image.data()) + u::k_name;
  const void* nul = std::memchr(from, 0, field);
  return {from, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - from) : field};
}

bool holds_user_name(std::span<const std::uint8_t> image, std::string_view name) {
  if (name.size() > k_name_length || image.size() < k_name_length) return user_name_in(image) == name;
  const auto* field = image.data() + u::k_name;
  // The name's bytes, then its end: a NUL, or the field's end.
  return std::memcmp(field, name.data(), name.size()) == 0 &&
         (name.size() == k_name_length || field[name.size()] == 0) &&
         name.find('\0') == std::string_view::npos;
}

std::optional<int> append_answer(QuestionRecord& record, std::string_view text) {
  if (record.answers_full()) return std::nullopt;
  const int index = record.safe_answer_count();
  const auto slot = static_cast<std::size_t>(index);
  set_text(record.answers[slot], text);
  record.votes[slot] = 0;
  record.answer_count = static_cast<std::int16_t>(index + 1);
  return index;
}

bool add_vote(QuestionRecord& record, int answer) {
  if (answer < 0 || answer >= record.safe_answer_count()) return false;
  // The counters are unsigned 16-bit on disk; they wrap only after 65535 votes on
  // one question, which a BBS poll does not reach.
  ++record.votes[static_cast<std::size_t>(answer)];
  ++record.total_votes;
  return true;
}

unsigned vote_percent(std::uint16_t votes, std::uint16_t total) {
  if (total == 0) return 0;
  return static_cast<unsigned>(std::uint32_t{votes} * 100u / total);
}

unsigned shown_percent(std::uint16_t votes, std::uint16_t total) {
  const unsigned percent = vote_percent(votes, total);
  return percent > 100 ? 100 : percent;
}

}  // namespace plebix
