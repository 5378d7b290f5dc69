/*
 * Runs the caller's session from the menu: a round draws the screen, takes a key from the marquee
 * and hands it to a poll operation, the information screens, the sysop page or the closing
 * credits. Keys that lead to nothing for this caller fetch the next waiting byte instead, so a
 * pasted burst costs one redraw. Q ends the process inside the closing screen, while a question
 * file that cannot be opened makes the loop return to run_door, which then returns 1.
 */
#include "door/session/main_menu.h"

#include <cstdio>
#include <utility>

#include "door/kit/door.h"
#include "door/polls/operations.h"
#include "door/polls/poll_files.h"
#include "door/polls/poll_text.h"
#include "door/polls/record_io.h"
#include "door/polls/records.h"
#include "door/polls/shared_file.h"
#include "door/session/art.h"
#include "door/session/shared/effects.h"
#include "door/session/shared/settings.h"
#include "door/text/characters.h"

namespace plebix {

using namespace kit;

namespace {

// "Plebix is limited to 700 questions." / "Tell the Sysop!" in the door's
// lettering, the limit lettered like the words around it.
void show_question_limit() {
  door_clear_screen();
  door_printf("%s", "\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\t\t\t");
  char line[48];
  // With a limit of 700 the line is 37 characters, which with its terminator fits the 48-byte
  // buffer.
  std::snprintf(line, sizeof line, "Plebix is limited to %d questions.\n\r", MAX_QUESTIONS);
  poll_text::print_shimmer(line, poll_text::Digits::Letters);
  // 33 blanks put the 15 characters about the middle of an 80-column row; the 28 further down do
  // the same for the 25-character pause prompt.
  door_repeat(' ', 33);
  poll_text::print_shimmer("Tell the Sysop!\n\r");
  door_printf("%s", "\n\r\n\r");
  door_repeat(' ', 28);
  press_enter_pause();
  door_clear_screen();
}

// After a key that only has the menu drawn again: the next key when one is already
// waiting (a burst pasted or flooded in), else 0. The menu is then drawn once for
// the burst, not once per byte; a key a person types still gets it drawn afresh.
unsigned char waiting_key() { return text::upper(door_get_key(false)); }

}  // namespace

// The limit is tested before the permission, so a full file brings up the limit screen even for a
// caller who may not add. That caller sees nothing when there is room, and the result is still
// true.
bool add_key_checks() {
  auto file = open_shared_file(k_question_file_name, "a+b");
  if (!file) {
    door_printf("%s", "Unable to access the question file.\n\r");
    press_enter_pause();
    return false;
  }
  const std::size_t count = question_record_count(*file);
  // Only the count is needed from here on, so the handle is let go before add_question or the
  // limit screen's pause, which can wait on the caller for a long time.
  file.reset();
  if (count < MAX_QUESTIONS) {
    if (allow_add_questions == 1 || caller_is_sysop()) add_question();
  } else {
    show_question_limit();
  }
  return true;
}

void show_information_screens() {
  door_clear_screen();
  show_screen_variant(nullptr, art::info_screen_first(), nullptr, nullptr);
  door_set_cursor(19, 27);
  door_printf("%s", "`bright white`P`grey`re`bright black`ss `bright white`a `bright white`k`grey`ey "
                    "`bright white`t`grey`o `bright white`c`grey`on`bright black`tinue...");
  // Each marquee runs until a key comes and that key is dropped, so the first key switches to the
  // second text and the next one leaves it.
  marquee_prompt(17, 25, 30, art::info_marquee_first());
  marquee_prompt(17, 25, 30, art::info_marquee_second());
  // Wipes the any-key prompt from its own start column, because the Enter prompt is typed over the
  // same spot.
  door_set_cursor(19, 27);
  door_clear_line();
  press_enter_pause();
  door_clear_screen();
  show_screen_variant(nullptr, art::info_screen_second(), nullptr, nullptr);
  press_enter_pause();
}

void show_closing_screen() {
  door_clear_screen();
  door_printf("%s", "\n\r  `bright white`P`grey`Le`bright black`BiX `bright white`v`grey`3."
                    "`bright black`1  `bright white`-  `bright white`t`grey`he `bright white`p`grey`ol"
                    "`bright black`l `bright white`d`grey`oo`bright black`r\n\r  ");
  door_set_colour(8, 0);
  door_repeat(196, 46);
  door_printf("%s", "\n\r");
  door_printf("%s", "  `bright white`T`grey`ha`bright black`nks `bright white`f`grey`or "
                    "`bright white`v`grey`ot`bright black`ing `bright white`o`grey`n "
                    "`bright white`t`grey`hi`bright black`s `bright white`b`grey`oa`bright black`rd.\n\r");
  door_printf("%s", "  `bright white`Y`grey`ou`bright black`r `bright white`v`grey`ot`bright black`es "
                    "`bright white`c`grey`ou`bright black`nt `bright white`o`grey`n "
                    "`bright white`e`grey`ve`bright black`ry `bright white`n`grey`od`bright black`e.\n\r  ");
  door_set_colour(8, 0);
  door_repeat(196, 46);
  door_printf("%s", "\n\r\n\r");
  door_printf("%s", "\n\r");
  press_enter_pause();
  door_exit(0, false);
}

void run_main_menu() {
  unsigned char key = 0;  // one that was waiting behind a key that only redraws
  for (;;) {
    if (key == 0) {
      door_set_place(DoorPlace::Menu);
      door_clear_screen();
      door_set_statusline(8);
      show_screen_variant(nullptr, art::menu_screen(), nullptr, nullptr);
      key = marquee_prompt(22, 32, 15, art::menu_marquee_text());
    }
    // The exchange empties key before the case runs, so a case that stores nothing leads to a
    // fresh menu instead of running again. With "xxV" pasted, each X falls to default and fetches
    // the next byte, and V starts voting without a redraw in between.
    switch (std::exchange(key, 0)) {
      case 'V':
        door_set_place(DoorPlace::Voting);
        vote_on_question();
        break;
      case 'S':
        door_set_place(DoorPlace::Results);
        view_results();
        break;
      case 'A':
        door_set_place(DoorPlace::Adding);
        if (!add_key_checks()) return;
        // add_question did not run for this caller, so the key is treated like one that only
        // redraws.
        if (allow_add_questions != 1 && !caller_is_sysop()) key = waiting_key();
        break;
      case 'D':
        if (caller_is_sysop()) door_set_place(DoorPlace::Deleting);
        delete_question();  // returns at once for anyone but the sysop
        if (!caller_is_sysop()) key = waiting_key();
        break;
      case 'K':
        door_set_place(DoorPlace::Information);
        show_information_screens();
        break;
      case 'P':
        door_set_place(DoorPlace::Paging);
        door_page_sysop();
        break;
      case 'Q':
        door_set_place(DoorPlace::Leaving);
        show_closing_screen();
      case '?':
        door_clear_screen();
        key = waiting_key();
        break;
      default:
        key = waiting_key();
        break;
    }
  }
}

}  // namespace plebix
