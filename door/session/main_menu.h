// The main menu loop and the screens behind its own keys.
#pragma once

namespace plebix {

// Draws the menu, waits in the credits marquee for a key and runs the chosen
// operation, round after round. Returns only after the add key could not open the
// question file; every other end of the session ends the process.
void run_main_menu();

void show_information_screens();

// The closing credits, then door_exit(0).
[[noreturn]] void show_closing_screen();

// The add key's checks: count the questions, show the limit message, or run
// add_question when the caller may add. False when the question file cannot be
// opened (the message has been shown).
bool add_key_checks();

}  // namespace plebix
