/*
 * Pages through the question list and returns the record number of the question the caller picks.
 * browse_questions refreshes the voted flags in current_user when the mode depends on them, has
 * build_question_list filter the question file into memory, and closes that file before show_page
 * draws. Paging and choosing then work on this list alone, so a question that another node changes
 * meanwhile still shows as it was read; delete_question, for one, reads the record again before it
 * acts.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "door/kit/door.h"
#include "door/polls/operations.h"
#include "door/polls/poll_files.h"
#include "door/polls/poll_text.h"
#include "door/polls/question_list.h"
#include "door/polls/record_io.h"
#include "door/session/shared/effects.h"
#include "door/text/characters.h"

namespace plebix {

using namespace kit;

namespace {

const char* empty_list_message(int list_mode) {
  switch (list_mode) {
    case LIST_VOTED:
      return "There are no questions that you have voted on.\n\r";
    case LIST_UNVOTED:
      return "You have voted on all the questions.\n\r";
    default:
      return "There are no questions.\n\r";
  }
}

bool is_listed(const QuestionRecord& record, int list_mode, bool voted) {
  // Deleted questions stay in the file as records, so they are dropped here in every mode,
  // LIST_ALL included.
  if (record.deleted != 0) return false;
  // The modes are bits: LIST_ALL (3) is LIST_VOTED (1) plus LIST_UNVOTED (2), so it passes either
  // state.
  return voted ? (list_mode & LIST_VOTED) != 0 : (list_mode & LIST_UNVOTED) != 0;
}

// The real name behind an anonymous question reaches the list only in the sysop's view. A label
// too long for the entry is cut by snprintf and still terminated.
void set_author_label(QuestionListEntry& entry, const QuestionRecord& record, bool sysop_view) {
  const auto& label = entry.author;
  if (sysop_view && record.anonymous == 1) {
    std::snprintf(entry.author.data(), label.size(), " (ANON) %s", record.real_author.data());
  } else {
    std::snprintf(entry.author.data(), label.size(), "%s", record.author.data());
  }
}

void show_page(const std::vector<QuestionListEntry>& list, const char* title, int page_start) {
  door_clear_screen();
  door_printf("%s", title);
  door_printf("%s", "`bright black`[");
  door_repeat(poll_text::rule_char(), 78);
  door_printf("%s", "]\n\r");
  const int entries = static_cast<int>(list.size());
  for (int c = 0; c < PAGE_SIZE && page_start + c < entries; ++c) {
    const QuestionListEntry& entry = list[static_cast<std::size_t>(page_start + c)];
    door_printf("`bright white`%c`grey`.", '1' + c);
    door_printf("`bright black` %s\n\r", poll_text::shown(entry.question.data()).c_str());
    door_printf("%s", "   `bright white`b`grey`y ");
    poll_text::print_framed(entry.author.data());
    door_printf("%s", "\n\r");
  }
  char page_line[48];
  // page_start counts entries, not pages: 18 gives 18 / 9 + 1, page 3.
  std::snprintf(page_line, sizeof page_line, "\n\r[Page %d]  Choose a question  # or",
                page_start / PAGE_SIZE + 1);
  poll_text::print_shimmer(page_line);
  // The same test guards the N key in browse_questions; keep the two alike. With 18 entries and
  // start 9 it is 9 > 9, so no next page; a 19th entry makes one.
  if (entries - PAGE_SIZE > page_start) poll_text::print_shimmer(" [N]ext page,");
  if (page_start > 0) poll_text::print_shimmer(" [P]revious page,");
  poll_text::print_shimmer(" [Q]uit.\n\r");
}


// The list index that a choice key names on the page starting at `page_start`, or
// -1 when the key is not a choice key. '1'-'9' name the page's entries; 'A'-'H' the
// eight entries after the page.
int chosen_index(unsigned char key, int page_start) {
  if (key >= '1' && key <= '9') return page_start + (key - '1');
  if (key >= 'A' && key <= 'H') return page_start + PAGE_SIZE + (key - 'A');
  return -1;
}

}  // namespace

std::vector<QuestionListEntry> build_question_list(const SharedFile& file, int list_mode,
                                                   const UserRecord& voter, bool sysop_view) {
  std::vector<QuestionListEntry> list;
  list.reserve(MAX_QUESTIONS);
  // In chunks of whole records: the file is locked while the list is built.
  (void)scan_records(file, QuestionRecord::k_size, static_cast<std::size_t>(MAX_QUESTIONS),
                     [&](std::size_t number, std::span<const std::uint8_t> image) {
                       QuestionBytes bytes{};
                       std::copy(image.begin(), image.end(), bytes.begin());
                       const QuestionRecord record = decode(bytes);
                       if (is_listed(record, list_mode, voter.has_voted(static_cast<long>(number)))) {
                         QuestionListEntry& entry = list.emplace_back();
                         entry.question = record.question;
                         // The position in the file, counted over deleted and filtered records
                         // too, since it is what the record operations take. It stays below
                         // MAX_QUESTIONS and so fits 16 bits.
                         entry.record_number = static_cast<std::int16_t>(number);
                         set_author_label(entry, record, sysop_view);
                       }
                       return true;
                     });
  return list;
}

// Rounds a remembered start down to a page boundary, then steps back while the list is too short
// for it. Stored 20 with 12 entries: 20 - 2 = 18, then 9. A negative start or an empty list gives
// 0.
int usable_page_start(int stored, int entries) {
  int start = stored < 0 ? 0 : stored - stored % PAGE_SIZE;
  while (start > 0 && start >= entries) start -= PAGE_SIZE;
  return start;
}

int browse_questions(int list_mode, const char* title, std::int16_t& page_start) {
  // The caller may be on another node too: what was voted on there counts here.
  if (list_mode != LIST_ALL) refresh_voted_flags();
  std::vector<QuestionListEntry> list;
  {
    auto file = open_shared_file(k_question_file_name, "r+b");
    if (!file) {
      poll_text::show_notice(0, "                     No questions have been created so far.\n\r",
                             27);
      return -1;
    }
    list = build_question_list(*file, list_mode, current_user, caller_is_sysop());
  }  // the file is closed before the caller is shown anything
  if (list.empty()) {
    poll_text::show_notice(3, empty_list_message(list_mode), 27);
    return -1;
  }
  const int entries = static_cast<int>(list.size());
  int start = usable_page_start(page_start, entries);
  show_page(list, title, start);
  for (;;) {
    // Upper-casing lets small letters work as well. Keys that match no branch, or name an entry
    // past the end of the list, are ignored and the loop waits for the next one.
    const unsigned char key = text::upper(door_get_key(true));
    if (key == 'Q') return -1;
    if (key == 'P' && start > 0) {
      start -= PAGE_SIZE;
      show_page(list, title, start);
    } else if (key == 'N' && entries - PAGE_SIZE > start) {
      start += PAGE_SIZE;
      show_page(list, title, start);
    } else if (const int index = chosen_index(key, start); index >= 0 && index < entries) {
      page_start = static_cast<std::int16_t>(start);
      // The index counts listed entries only. If record 1 is deleted, index 1 may be record 2, so
      // the stored number is returned, not the index.
      return list[static_cast<std::size_t>(index)].record_number;
    }
  }
}

}  // namespace plebix
