// Kit-internal view of the output layer (the operations themselves are in door.h).
#pragma once

#include "door/kit/repaint.h"

namespace plebix::kit {

// The encoding the caller gets now: AVATAR if the caller has it, else ANSI, else plain.
[[nodiscard]] Wire caller_wire();

// The door waits for the caller's keys. The skip of the rest of a text that the
// caller chose at "Continue? [Y/n/=]" ends here, and the line the door was on
// (the prompt of this wait) is sent now, as it would have gone out, colours and
// all: every prompt that waits for a key is shown.
void kit_page_pause_wait();

// Where the caller's cursor stood, in which colour, on which screen: taken
// before a text whose effect on the cursor is to be undone.
struct CallerPlace {
  int row = 0;  // 0-based
  int col = 0;
  int attribute = 0x07;
  LocalScreen::Grid cells{};
};
[[nodiscard]] CallerPlace kit_caller_place();

// Puts the caller's colour back as it was at `place`, and the cursor too when
// what was sent since moved it along its row only (backspaces, a carriage
// return, a text written over and blanked): every other row is as it was. A text
// that went to another row or scrolled the screen is meant to stay, and the
// cursor stays after it. An ANSI or AVATAR caller gets a cursor move; a plain
// terminal, which has none, backspaces or the characters it shows already.
void kit_back_to_place(const CallerPlace& place);

// The status-line page last chosen with door_set_statusline (0-8, 8 = none); 0 at
// start-up. The sysop's console reads it.
[[nodiscard]] int kit_statusline_page();

}  // namespace plebix::kit
