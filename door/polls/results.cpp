/*
 * Shows the voting results of poll questions on the caller's terminal. view_results loops between
 * a question list and a results screen; show_results draws that screen from a single record:
 * heading, one row per answer, total, then a pause. The printing helpers keep no state between
 * calls and rely on fixed column widths to line up with one another.
 */
#include <string>

#include "door/kit/door.h"
#include "door/polls/operations.h"
#include "door/polls/poll_files.h"
#include "door/polls/poll_text.h"
#include "door/polls/records.h"
#include "door/session/shared/effects.h"
#include "door/session/shared/settings.h"

namespace plebix {

using namespace kit;

namespace {

constexpr int k_rule_length = 78;
constexpr int k_full_bar = 10;

void print_rule() { poll_text::print_dim_run(poll_text::rule_char(), k_rule_length); }

void print_heading(const QuestionRecord& record) {
  poll_text::print_framed(record.question.data());
  door_printf("%s", "\n\r");
  poll_text::print_shimmer("Question created by ");
  poll_text::print_framed(record.author.data());
  door_printf("%s", "\n\r");
  // "Response" in columns 1-8; the heads stand over the columns of the rows.
  const std::string heads = "\n\rResponse" + std::string(42, ' ') + "  Votes  Percent  Graph\n\r";
  poll_text::print_shimmer(heads);
  print_rule();
  door_printf("%s", "\n\r");
}

// The slot index is used unchecked, so the caller must keep i within the record's arrays.
void print_row(const QuestionRecord& record, int i) {
  const auto slot = static_cast<std::size_t>(i);
  const int n = i + 1;
  const unsigned percent = shown_percent(record.votes[slot], record.total_votes);
  // One-digit numbers get a leading space, so the dots line up with those of 10 and up.
  door_printf(n <= 9 ? " `bright white`%d`grey`." : "`bright white`%d`grey`.", n);
  const std::string answer = poll_text::shown(record.answers[slot].data());
  // Number and answer fill columns 1-50, votes start at 53, percent at 60 and the bar at 69; a
  // full bar of 10 thus ends at 78, the rule's length.
  door_printf(" `bright black`%-46.46s  `bright white`%-5u  `grey`%3u%%     ", answer.c_str(),
              static_cast<unsigned>(record.votes[slot]), percent);
  // Integer division rounds down: 59% draws 5 cells, 9% none.
  poll_text::print_dim_run(poll_text::bar_char(), static_cast<int>(percent * k_full_bar / 100));
  door_printf("%s", "\n\r");
}

void print_total(std::uint16_t total) {
  print_rule();
  // 40 spaces and the 12-character label put the total at column 53, under the votes.
  door_repeat(' ', 40);
  poll_text::print_shimmer("ToTal VoTes:");
  // Three columns, right-aligned.
  const char* format = total <= 9    ? "`bright white`  %d"
                       : total <= 99 ? "`bright white` %d"
                                     : "`bright white`%d";
  door_printf(format, static_cast<int>(total));
  door_printf("%s", "\n\r\n\r");
}

}  // namespace

void show_results(const QuestionRecord& record) {
  if (record.total_votes == 0) {
    // Also for a damaged record that holds votes but no total: nothing to divide by.
    poll_text::show_notice(3, "Nobody has voted on this question yet.\n\r", 27);
    return;
  }
  door_clear_screen();
  print_heading(record);
  // Only the slots that exist are read, whatever answer_count claims.
  const int count = record.safe_answer_count();
  for (int i = 0; i < count; ++i) print_row(record, i);
  print_total(record.total_votes);
  press_enter_pause();
}

void view_results() {
  static const std::string title =
      poll_text::shimmer_text("                                 View Results\n\r");
  std::int16_t page_start = 0;
  for (;;) {
    const int r = browse_questions(results_list_mode, title.c_str(), page_start);
    if (r < 0) return;
    QuestionRecord record;
    // Read afresh for each choice; a failed read leaves the loop as a negative choice does.
    if (!read_question(r, record)) return;
    show_results(record);
  }
}

}  // namespace plebix
