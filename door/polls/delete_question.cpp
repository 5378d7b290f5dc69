#include <string>

#include "door/kit/door.h"
#include "door/polls/operations.h"
#include "door/polls/poll_files.h"
#include "door/polls/poll_store.h"
#include "door/polls/poll_text.h"
#include "door/session/shared/effects.h"

namespace plebix {

using namespace kit;

namespace {

// Below the list page, which stays on screen.
bool confirm_delete(const QuestionRecord& record) {
  poll_text::print_shimmer("\n\rAre you sure you want to delete the question:\n\r   ");
  door_printf("`bright white`%s\n\r", poll_text::shown(record.question.data()).c_str());
  poll_text::print_shimmer("by ");
  poll_text::print_framed(record.anonymous == 1 ? record.real_author.data() : record.author.data());
  door_printf("%s", "\n\r");
  poll_text::print_shimmer("[Y]es or [N]o?\n\r");
  return door_get_answer("YN") == 'Y';
}

}  // namespace

void delete_question() {
  if (!caller_is_sysop()) return;
  static const std::string title =
      poll_text::shimmer_text("                              Delete A Question\n\r");
  std::int16_t page_start = 0;
  const int r = browse_questions(LIST_ALL, title.c_str(), page_start);
  if (r < 0) return;
  QuestionRecord record;
  if (!read_question(r, record)) return;
  if (!confirm_delete(record)) return;
  // The flag is set on a copy read again inside the rewriting open, not on the copy
  // shown for confirmation: votes and answers stored by other nodes meanwhile stay
  // complete on disk.
  switch (mark_question_deleted(r).status) {
    case StoreStatus::Stored:
      return;
    case StoreStatus::OpenFailed:
      poll_text::show_plain_message("Unable to access the question file.\n\r");
      return;
    case StoreStatus::ReadFailed:
      poll_text::show_plain_message("Unable to read from question file.\n\r");
      return;
    default:
      poll_text::show_plain_message("Unable to write question to file.\n\r");
      return;
  }
}

}  // namespace plebix
