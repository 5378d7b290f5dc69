// The door's start-up sequence and its reset dialogue.
#pragma once

namespace plebix {

// The whole door: command line, reset or session, user record, main menu.
// Returns only when the main menu returns (the add key's file failure).
int run_door(int argc, char** argv);

// Asks whether to reset, deletes both poll files on Y (exit code 3), keeps them on
// N (exit code 5). Never returns.
[[noreturn]] void run_reset_dialogue();

}  // namespace plebix
