// The two poll records: QuestionRecord (the question file "PLB31.QST") and
// UserRecord (the user file "PLB31.USR"), with their fixed little-endian disk images.
//
// Record k of a file starts at byte k x record size. Records are only appended or
// rewritten in place, so a question's record number names it for the life of the
// files; the user record's voted flags are indexed by it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

namespace plebix {

// Question records in the question file, deleted ones included.
inline constexpr int MAX_QUESTIONS = 700;
// Answers per question.
inline constexpr int MAX_ANSWERS = 15;
// Records in the user file.
inline constexpr int MAX_USERS = 3000;

// Longest texts, without the terminating NUL.
inline constexpr std::size_t k_question_text_length = 70;
inline constexpr std::size_t k_answer_text_length = 45;
inline constexpr std::size_t k_name_length = 35;

// Byte offsets of the question record's disk image.
namespace question_layout {
inline constexpr std::size_t k_question = 0;  // char[71]
inline constexpr std::size_t k_answers = 71;  // 15 x char[46]
inline constexpr std::size_t k_answer_stride = 46;
inline constexpr std::size_t k_answer_count = 761;  // signed 16-bit
inline constexpr std::size_t k_votes = 763;         // 15 x unsigned 16-bit
inline constexpr std::size_t k_total_votes = 793;   // unsigned 16-bit
inline constexpr std::size_t k_allow_add = 795;     // byte
inline constexpr std::size_t k_deleted = 796;       // byte
inline constexpr std::size_t k_anonymous = 797;     // byte
inline constexpr std::size_t k_author = 798;        // char[36]
inline constexpr std::size_t k_real_author = 834;   // char[36]
inline constexpr std::size_t k_size = 870;
}  // namespace question_layout

// Byte offsets of the user record's disk image.
namespace user_layout {
inline constexpr std::size_t k_name = 0;    // char[36]
inline constexpr std::size_t k_voted = 36;  // 700 bytes, one per question record
inline constexpr std::size_t k_size = 736;
}  // namespace user_layout

using QuestionBytes = std::array<std::uint8_t, question_layout::k_size>;
using UserBytes = std::array<std::uint8_t, user_layout::k_size>;

using QuestionText = std::array<char, k_question_text_length + 1>;
using AnswerText = std::array<char, k_answer_text_length + 1>;
using NameText = std::array<char, k_name_length + 1>;

struct QuestionRecord {
  // Bytes of one record in the question file.
  static constexpr std::size_t k_size = question_layout::k_size;

  QuestionText question{};
  std::array<AnswerText, MAX_ANSWERS> answers{};
  // As stored: 1 to 15 in a sound file, but any value may come from disk. Index
  // answers and votes only below safe_answer_count().
  std::int16_t answer_count = 0;
  std::array<std::uint16_t, MAX_ANSWERS> votes{};
  // As stored; meant to be the sum of the used votes, but a file may disagree.
  std::uint16_t total_votes = 0;
  std::uint8_t allow_add = 0;  // 1 = voters may add their own answer
  std::uint8_t deleted = 0;    // 1 = the sysop deleted the question
  std::uint8_t anonymous = 0;  // 1 = author reads "Anonymous", real_author holds the name
  NameText author{};
  NameText real_author{};  // meaningful only when anonymous is non-zero

  // answer_count clamped to 0..MAX_ANSWERS: the number of answer and vote slots
  // that may be read. A negative count gives 0, anything above 15 gives 15.
  [[nodiscard]] int safe_answer_count() const;
  // True when the question holds MAX_ANSWERS or more answers by its stored count,
  // so no further answer may be added.
  [[nodiscard]] bool answers_full() const { return answer_count >= MAX_ANSWERS; }

  bool operator==(const QuestionRecord&) const = default;
};

struct UserRecord {
  // Bytes of one record in the user file.
  static constexpr std::size_t k_size = user_layout::k_size;

  NameText name{};
  std::array<std::uint8_t, MAX_QUESTIONS> voted{};

  // Byte `question` of voted is non-zero. Record numbers outside 0..699 (which the
  // system never creates) count as not voted.
  [[nodiscard]] bool has_voted(long question) const;
  // Sets the flag of `question` to 1; false (nothing changed) outside 0..699.
  [[nodiscard]] bool set_voted(long question);

  bool operator==(const UserRecord&) const = default;
};

// Disk images. Integers are little-endian; every text is written with its NUL and
// zeros after it. Bytes that the format leaves undefined are written as zeros: the
// answer and vote slots from safe_answer_count() on, and real_author when the
// question is not anonymous. A text that fills its array is cut to leave room for
// the NUL.
[[nodiscard]] QuestionBytes encode(const QuestionRecord& record);
[[nodiscard]] UserBytes encode(const UserRecord& record);

// Any bytes give a record that is safe to use: every text is NUL-terminated within
// its array (a text without NUL keeps all but its last byte) with zeros after it.
// Counts, votes and flags are kept as read, so callers can show what the file
// holds; only safe_answer_count() may bound an index. What the format leaves
// undefined is not read and stays zero, so decode(encode(r)) == r for any decoded r.
[[nodiscard]] QuestionRecord decode(const QuestionBytes& bytes);
[[nodiscard]] UserRecord decode(const UserBytes& bytes);

// The name a user record's image holds, as decode reads it (up to its NUL, at most
// k_name_length bytes), without decoding the rest: for a scan by name. `image`
// holds at least the name field.
[[nodiscard]] std::string_view user_name_in(std::span<const std::uint8_t> image);
// user_name_in(image) == name, for a name of at most k_name_length bytes without
// a NUL (as stored_user_name gives), in a few byte compares.
[[nodiscard]] bool holds_user_name(std::span<const std::uint8_t> image, std::string_view name);

// Appends an answer of the voter's own (cut to 45 characters) with 0 votes after
// the answers in use and returns its index; nullopt, with nothing changed, when the
// stored count is already MAX_ANSWERS or more. A stored count below 0 counts as 0.
[[nodiscard]] std::optional<int> append_answer(QuestionRecord& record, std::string_view text);

// Adds one vote to answer `answer` (0-based) and one to the total; false, with
// nothing changed, unless 0 <= answer < safe_answer_count().
[[nodiscard]] bool add_vote(QuestionRecord& record, int answer);

// votes x 100 / total, truncated, at a width that cannot overflow; 0 when total is 0.
// Votes above the total give more than 100.
[[nodiscard]] unsigned vote_percent(std::uint16_t votes, std::uint16_t total);

// The share as the results show it: vote_percent, but never above 100, so that a
// damaged record holding more votes for one answer than its total keeps the
// table's columns (100% and a full bar).
[[nodiscard]] unsigned shown_percent(std::uint16_t votes, std::uint16_t total);

// The text held in a fixed field: up to its first NUL, never beyond the array.
template <std::size_t N>
[[nodiscard]] std::string_view text_of(const std::array<char, N>& field) {
  const void* nul = std::memchr(field.data(), '\0', N);
  return {field.data(), nul != nullptr
                            ? static_cast<std::size_t>(static_cast<const char*>(nul) - field.data())
                            : N};
}

// Stores `text` in a fixed field, cut to N - 1 bytes, NUL-terminated and zero-filled.
template <std::size_t N>
void set_text(std::array<char, N>& field, std::string_view text) {
  static_assert(N > 0);
  field.fill('\0');
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  if (n > 0) std::memcpy(field.data(), text.data(), n);
}

}  // namespace plebix
