#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "door/kit/door.h"
#include "door/polls/operations.h"
#include "door/polls/poll_files.h"
#include "door/polls/poll_store.h"
#include "door/polls/poll_text.h"
#include "door/polls/vote_choice.h"
#include "door/session/shared/effects.h"
#include "door/session/shared/settings.h"
#include "door/text/characters.h"

namespace plebix {

using namespace kit;

namespace {

constexpr std::string_view k_vote_title = "                              Vote On A Question\n\r";

// What the caller picked on the vote screen.
struct VoteChoice {
  enum class Kind { Quit, Answer, OwnAnswer, Invalid } kind = Kind::Invalid;
  int answer = -1;          // Answer: 0-based
  AnswerText own_answer{};  // OwnAnswer: the typed text
};

void show_vote_screen(const QuestionRecord& record, bool offer_add) {
  door_clear_screen();
  poll_text::print_shimmer("Question: ");
  door_printf("`bright white`%s\n\r\n\r", poll_text::shown(record.question.data()).c_str());
  const int count = record.safe_answer_count();
  for (int i = 0; i < count; ++i) {
    const int n = i + 1;
    door_printf(n <= 9 ? " `bright white`%d`grey`." : "`bright white`%d`grey`.", n);
    const std::string answer = poll_text::shown(record.answers[static_cast<std::size_t>(i)].data());
    door_printf("`bright black` %s\n\r", answer.c_str());
  }
  poll_text::print_shimmer("\n\rEnter answer number, ");
  if (offer_add) poll_text::print_shimmer("[A] to add your own response, ");
  poll_text::print_shimmer("[Q] to quit: ");
}

VoteChoice read_choice(const QuestionRecord& record, bool offer_add) {
  char typed[3] = "";
  door_set_colour(15, 0);
  door_input_str(typed, 2, 32, 255);
  door_printf("%s", "\n\r");
  VoteChoice choice;
  if (is_letter_choice(typed, 'Q')) {
    choice.kind = VoteChoice::Kind::Quit;
    return choice;
  }
  if (offer_add && is_letter_choice(typed, 'A')) {
    poll_text::print_shimmer("Please enter your new answer:\n\r");
    door_printf("%s", "`bright black`[");
    door_repeat(196, 50);
    door_printf("%s", "]\n\r ");
    door_set_colour(15, 0);
    door_input_str(choice.own_answer.data(), static_cast<int>(k_answer_text_length), 32, 255);
    if (choice.own_answer[0] != '\0') {
      choice.kind = VoteChoice::Kind::OwnAnswer;
      return choice;
    }
    // An empty new answer is read as a number like any other typing: "A" gives 0,
    // which is no answer.
  }
  const long number = typed_number(typed);
  if (number >= 1 && number <= record.safe_answer_count()) {
    choice.kind = VoteChoice::Kind::Answer;
    choice.answer = static_cast<int>(number - 1);
  }
  return choice;
}

void show_invalid_answer() { poll_text::show_notice(3, "ThaT iS NoT a vAliD Answer.\n\r", 25); }

// Tells the caller why the vote was not stored.
void report_store_failure(StoreStatus status) {
  switch (status) {
    case StoreStatus::OpenFailed:
      poll_text::show_plain_message("Unable to access the question file.\n\r");
      break;
    case StoreStatus::ReadFailed:
      poll_text::show_plain_message("Unable to read from question file.\n\r");
      break;
    case StoreStatus::AnswersFull:
      poll_text::print_shimmer(
          "Sorry,this question already has the maximum number of answers.\n\r");
      press_enter_pause();
      break;
    case StoreStatus::UserOpenFailed:
      poll_text::show_plain_message("Unable to access the user file.\n\r");
      break;
    case StoreStatus::UserWriteFailed:
      poll_text::show_plain_message("Unable to write to user file.\n\r");
      break;
    case StoreStatus::AlreadyVoted:
      poll_text::show_plain_message("You have already voted on this question.\n\r");
      break;
    case StoreStatus::WriteFailed:
    default:
      poll_text::show_plain_message("Unable to write question to file.\n\r");
      break;
  }
}

enum class VoteOutcome { Voted, Quit, Failed, AlreadyVoted };

// The vote screen for one question, from its first drawing to the stored vote.
VoteOutcome vote_on(int record_number, QuestionRecord record) {
  // A question that is full offers no own answer, whatever its flag says; only the
  // copy on screen is changed.
  const bool offer_add = record.allow_add != 0 && !record.answers_full();
  for (;;) {
    show_vote_screen(record, offer_add);
    const VoteChoice choice = read_choice(record, offer_add);
    if (choice.kind == VoteChoice::Kind::Quit) return VoteOutcome::Quit;
    if (choice.kind == VoteChoice::Kind::Invalid) {
      show_invalid_answer();
      continue;
    }
    const bool own = choice.kind == VoteChoice::Kind::OwnAnswer;
    // The caller's flag and the vote are stored in one step over both files.
    const StoreResult stored =
        store_caller_vote(record_number, choice.answer, own ? text_of(choice.own_answer) : "");
    if (stored.status == StoreStatus::InvalidChoice) {
      // The fresh record holds fewer answers than the one on screen, which only a
      // damaged file can do: show it as it is now and ask again.
      record = stored.record;
      show_invalid_answer();
      continue;
    }
    if (stored.status != StoreStatus::Stored) {
      report_store_failure(stored.status);
      // The same caller voted on it on another node: back to the list, which no
      // longer offers it.
      return stored.status == StoreStatus::AlreadyVoted ? VoteOutcome::AlreadyVoted
                                                        : VoteOutcome::Failed;
    }
    // Counted as soon as it is stored: a session that ends on the results screen
    // (a hang-up, a time-out) logs it too.
    ++session_vote_count;
    const DoorPlace voting = door_set_place(DoorPlace::Results);
    show_results(stored.record);
    door_set_place(voting);
    return VoteOutcome::Voted;
  }
}

}  // namespace

long typed_number(std::string_view typed) {
  return static_cast<long>(
      std::clamp<long long>(text::leading_number(typed).value_or(0), -INT_MAX, INT_MAX));
}

bool is_letter_choice(std::string_view typed, char letter) {
  return text::equal_ignoring_case(typed, std::string_view(&letter, 1));
}

void vote_on_question() {
  static const std::string title = poll_text::shimmer_text(k_vote_title);
  std::int16_t page_start = 0;
  for (;;) {
    const int r = browse_questions(LIST_UNVOTED, title.c_str(), page_start);
    if (r < 0) return;
    QuestionRecord record;
    if (!read_question(r, record)) return;
    const VoteOutcome outcome = vote_on(r, record);
    if (outcome != VoteOutcome::Voted && outcome != VoteOutcome::AlreadyVoted) return;
  }
}

}  // namespace plebix
