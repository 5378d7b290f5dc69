// The list that browse_questions pages through: the live questions that pass a list
// mode, in file order, built in one pass over the question file.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "door/polls/records.h"
#include "door/polls/shared_file.h"

namespace plebix {

// " (ANON) " and a name.
inline constexpr std::size_t k_author_label_size = 8 + k_name_length + 1;

struct QuestionListEntry {
  QuestionText question{};
  std::array<char, k_author_label_size> author{};  // NUL-terminated
  std::int16_t record_number = 0;
};

// Reads the whole records from number 0 (in chunks of many records) until a whole
// record can no longer be read, but never beyond MAX_QUESTIONS records: a longer file (which the door never writes) has no
// voted flags for its extra records, so they are not listed. Keeps a record when it
// is not deleted and either it is voted on in `voter` and `list_mode` has LIST_VOTED
// set, or it is not and `list_mode` has LIST_UNVOTED set. The author label is
// " (ANON) " + real_author for an anonymous question when `sysop_view`, else
// `author`.
[[nodiscard]] std::vector<QuestionListEntry> build_question_list(const SharedFile& file,
                                                                 int list_mode,
                                                                 const UserRecord& voter,
                                                                 bool sysop_view);

// The page start to show for a list of `entries` (at least 1): a negative or
// unaligned stored value is brought down to a multiple of PAGE_SIZE, then it steps
// back by PAGE_SIZE while it lies at or past the end of a list that has shrunk.
[[nodiscard]] int usable_page_start(int stored, int entries);

}  // namespace plebix
