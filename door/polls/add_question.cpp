/*
 * Leads the caller through adding a poll question: text, answers, anonymity, whether voters may
 * add options, and a final confirmation. The answers gather in one local record, which reaches the
 * store only after the last prompt, so leaving earlier changes nothing stored. A blank question or
 * an empty answer list ends the dialogue without a message. The store's result then decides
 * between a log entry and a message to the caller.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "door/kit/door.h"
#include "door/polls/operations.h"
#include "door/polls/poll_store.h"
#include "door/polls/poll_text.h"
#include "door/polls/records.h"
#include "door/session/shared/effects.h"

namespace plebix {

using namespace kit;

namespace {

void show_title() {
  door_clear_screen();
  poll_text::print_shimmer("                                  Add A Question\n\r");
  poll_text::print_dim_run(poll_text::rule_char(), 78);
  door_printf("%s", "\n\r\n\r ");
  poll_text::print_shimmer("                   Enter Your Question (blank line cancels)\n\r");
}

// "   [" + `length` guide characters + "]": always character 196, whatever the
// caller's terminal, as the frame of the line input below it.
void print_guide(int length, const char* after) {
  door_printf("%s", "`bright black`   [");
  door_repeat(196, length);
  door_printf("]%s", after);
}

bool read_question_text(QuestionRecord& record) {
  print_guide(static_cast<int>(k_question_text_length), "\n\r    ");
  door_set_colour(15, 0);
  door_input_str(record.question.data(), static_cast<int>(k_question_text_length), 32, 255);
  return record.question[0] != '\0';
}

// Reads up to 15 answers; an empty one ends the list. Returns how many were typed.
int read_answers(QuestionRecord& record) {
  poll_text::print_shimmer("\n\rEnter Possible Answers (blank line when done)\n\r");
  print_guide(static_cast<int>(k_answer_text_length), "\n\r");
  int count = 0;
  for (int n = 1; n <= MAX_ANSWERS; ++n) {
    // The number is padded to two columns, so that answers 1 to 9 line up with those from 10 on.
    door_printf("`bright white`%2d`bright black`: ", n);
    door_set_colour(7, 0);
    AnswerText& answer = record.answers[static_cast<std::size_t>(n - 1)];
    door_input_str(answer.data(), static_cast<int>(k_answer_text_length), 32, 255);
    if (answer[0] == '\0') break;
    record.votes[static_cast<std::size_t>(n - 1)] = 0;
    // Set only after the blank check, so it counts filled slots: two answers and then a blank line
    // break out at n = 3 with count still 2.
    count = n;
  }
  return count;
}

// A Y/N question; the capital letter in the prompt sets no default.
bool ask_yes_no(const char* prompt) {
  poll_text::print_shimmer(prompt);
  const bool yes = door_get_answer("YN") == 'Y';
  poll_text::print_shimmer(yes ? "Yes\n\r" : "No\n\r");
  return yes;
}

void show_question_limit() {
  door_clear_screen();
  door_printf("%s", "\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\t\t\t");
  // The sentence takes 34 characters without its number, so even an 11-character int and the final
  // NUL fit in 48.
  char line[48];
  std::snprintf(line, sizeof line, "Plebix is limited to %d questions.\n\r", MAX_QUESTIONS);
  // The limit is part of the sentence, lettered like its words.
  poll_text::print_shimmer(line, poll_text::Digits::Letters);
  poll_text::print_shimmer("Tell the SysOp.\n\r");
  door_printf("%s", "\n\r\n\r");
  door_repeat(' ', 27);
  press_enter_pause();
}

// The fixed words take 23 characters, so the 32 extra bytes leave room for the whole question and
// its NUL, and snprintf cuts nothing off.
void log_new_question(const QuestionRecord& record) {
  // The question is the caller's text: it is the argument here, never the format.
  char entry[32 + sizeof record.question];
  std::snprintf(entry, sizeof entry, "User adding questions: %s", record.question.data());
  (void)door_log_write(entry);
}

}  // namespace

void add_question() {
  QuestionRecord record;
  show_title();
  if (!read_question_text(record)) return;
  const int answers = read_answers(record);
  // At least one answer is required; with none, the question text already typed is dropped.
  if (answers == 0) return;
  record.answer_count = static_cast<std::int16_t>(answers);

  const char* caller = door_control().user_name;
  // The length is bounded by the field's size, so a name that fills it without a NUL is not read
  // past its end.
  const std::string_view caller_name{caller, ::strnlen(caller, sizeof door_control().user_name)};
  if (ask_yes_no("\n\rDo you want to be Anonymous? (y/N) ")) {
    record.anonymous = 1;
    set_text(record.author, "Anonymous");
    // The caller's name is still recorded with an anonymous question, apart from the author text.
    set_text(record.real_author, caller_name);
  } else {
    record.anonymous = 0;
    set_text(record.author, caller_name);
  }
  record.allow_add =
      ask_yes_no("\n\rShould voters be able to add their own options? (Y/n) ") ? 1 : 0;
  door_printf("%s", "\n\r");
  poll_text::print_shimmer("Do you wish to save this new question? (Y/n) ");
  // Only N discards the record. The fields set below do not depend on anything the caller typed.
  if (door_get_answer("YN") == 'N') return;
  record.total_votes = 0;
  record.deleted = 0;

  const StoreResult stored = store_new_question(record);
  switch (stored.status) {
    case StoreStatus::Stored:
      // Logged only once the store reports success, so a cancelled or failed question leaves no
      // entry here.
      log_new_question(record);
      return;
    case StoreStatus::OpenFailed:
      poll_text::show_plain_message("Unable to access the question file.\n\r");
      return;
    case StoreStatus::Full:
      show_question_limit();
      return;
    // Every status not named above is reported to the caller as a write failure.
    default:
      poll_text::show_plain_message("Unable to write to question file.\n\r");
      return;
  }
}

}  // namespace plebix
