// What the kit asks of the sysop's side of a session. That side (door/kit/sysop:
// the sysop's keys and commands, the status line, the line chat, the shell, the
// page dialogue, the consoles) builds on the kit and uses its state and
// operations freely; the kit reaches it only through SysopSide, so that nothing
// of the kit needs the sysop's library. Only kit code includes this header.
//
// The program installs the side once, before door_init (the door's start-up, the
// tests' fixtures: kit_install_sysop in door/kit/sysop/sysop.h). A kit without
// one has nobody at a console: no console is opened (a local session cannot
// start), no sysop's key is read, no status line is drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "door/kit/clock.h"
#include "door/kit/line/connection.h"

namespace plebix::kit {

class SysopSide {
 public:
  virtual ~SysopSide() = default;

  // The sysop's console of a local session, on the terminal of standard input
  // and output (kit_open_line); null when they are no terminal.
  virtual std::unique_ptr<LocalConsole> open_local_console() = 0;
  // The sysop's console of a remote session, served to the sysop's monitor from
  // the door directory once door_init has entered it; null and `why` set when
  // there can be none.
  virtual std::unique_ptr<LocalConsole> open_monitor_console(std::string& why) = 0;

  // The housekeeping's look at the console (door_kernel): the sysop's commands
  // run from here, the other keys are kept for console_key.
  virtual void check_keys() = 0;
  // The next byte of the sysop's ordinary keys, waiting at most `wait` for the
  // console; sysop commands among the bytes run on the way.
  virtual std::optional<std::uint8_t> console_key(Ms wait) = 0;
  // Hands the console the status rows in force when they changed (the
  // housekeeping, door_set_statusline).
  virtual void update_status() = 0;
  // Hands a console that a list of the sessions follows the session's summary,
  // when it changed; once a housekeeping round, and nothing without a list.
  virtual void update_summary() {}

  // The sysop's keyboard-off key: the caller's keys are ignored.
  virtual bool caller_keyboard_off() const = 0;
  // A chat or the OS shell runs: the kit's own loop, which takes no pause at a
  // full screen.
  virtual bool in_chat_or_shell() const = 0;
};

// Makes the sysop's side of one kit state.
using SysopSideMaker = std::unique_ptr<SysopSide> (*)();

// Installs `make` for the process: the current kit state gets its side now,
// unless it has one, and every Kit made afterwards (ScopedKit) gets its own.
void kit_install_sysop_side(SysopSideMaker make);
// A side from the maker installed; null while none is.
std::unique_ptr<SysopSide> kit_make_sysop_side();

// The kit's calls of the side, each doing nothing (finding nothing) without one.
std::optional<std::uint8_t> kit_console_key(Ms wait);
void kit_check_sysop_keys();
void kit_update_status();
void kit_update_summary();
bool kit_caller_keyboard_off();
bool kit_in_chat_or_shell();

}  // namespace plebix::kit
