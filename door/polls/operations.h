// The poll operations that the main menu runs.
#pragma once

#include <cstdint>

namespace plebix {

struct QuestionRecord;

// List modes of browse_questions: which live questions are listed.
inline constexpr int LIST_VOTED = 1;
inline constexpr int LIST_UNVOTED = 2;
inline constexpr int LIST_ALL = 3;
inline constexpr int PAGE_SIZE = 9;

// The paged question list. Returns the chosen record number (0-699) or -1 when the
// caller quit or there was nothing to choose. `page_start` is written back only
// when a question is chosen.
int browse_questions(int list_mode, const char* title, std::int16_t& page_start);

void vote_on_question();
void show_results(const QuestionRecord& record);
void view_results();
void add_question();
void delete_question();

}  // namespace plebix
