// The sysop's side of a session: the keys from the sysop's console and what they
// do (chat, hang up, lock out, shell, keyboard off, drop to BBS, time up and
// down, the status line's pages). Only kit code includes this header.
//
// The housekeeping reads the console: sysop commands run from there, in the
// middle of whatever kit operation the door is in; every other key the sysop
// types is kept for door_get_key, as a key from the sysop's keyboard. The kit
// reaches all of it through its SysopSide (door/kit/sysop_side.h), which
// kit_install_sysop gives it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "door/kit/clock.h"
#include "door/kit/sysop/status_line.h"
#include "door/kit/sysop/sysop_keys.h"
#include "door/kit/sysop_side.h"

namespace plebix::kit {

// The sysop's keys the door has not read yet are kept up to this many bytes; more
// are dropped (the console beeps), as a full keyboard buffer does.
inline constexpr std::size_t k_sysop_key_buffer = 128;

// A page program (PageCommand) started and not collected yet.
struct PageProgram {
  pid_t pid = -1;
  std::string name;  // its first word, for the log
};

struct SysopState {
  SysopKeyReader keys;
  std::deque<std::uint8_t> door_keys;  // the sysop's ordinary keys, for door_get_key
  bool keys_dropped = false;  // door_keys was full; the console has beeped
  bool keyboard_off = false;  // the caller's keys are ignored
  bool in_chat = false;       // a chat runs (the door's or the kit's)
  bool door_chat = false;     // ... and it is the door's (the before-chat hook runs)
  bool chat_deserted = false;  // the sysop left the console during the chat
  bool in_shell = false;      // the OS shell runs, its hooks included
  int chats = 0;
  int shells = 0;
  int pages = 0;              // the caller's pages this session
  bool wants_chat = false;    // the last page is not answered yet
  std::string page_reason;    // the reason of the last page
  // An unanswered page holds the status line on the paging page, until the
  // sysop chooses a page himself or the chat answers it.
  bool page_holds_status = false;
  std::vector<PageProgram> page_programs;  // still running, as far as the door knows
  int minutes_given = 0;      // what the time keys added, net
  // The status page the sysop chose with a page key (or that a time or keyboard
  // key brought up); it wins over door_set_statusline until the sysop hides the
  // status line again. nullopt: the door's page is shown.
  std::optional<int> chosen_page;
  // The status rows last handed to the console; nullopt: hidden, or not known.
  std::optional<StatusRows> shown_status;
  bool status_hidden = false;
};

// Installs the sysop's side in the kit for the process (kit_install_sysop_side):
// the program calls it once, before door_init, so that door_init opens the
// sysop's console and the housekeeping reads it.
void kit_install_sysop();

// The sysop's side of the current kit state; one is made for it if the program
// installed none.
SysopState& kit_sysop();

// Runs one sysop command.
void kit_run_sysop_command(SysopCommand command, int page = 0);

// The status page in force: the paging page while a page waits for an answer,
// else the sysop's choice, else the door's (door_set_statusline);
// k_hidden_status_page when none is shown.
int kit_status_page_shown();

// Forgets what the console shows, so that the next update sends the rows again
// (the console lost them: a shell had its terminal).
void kit_status_redraw();

// What the status line shows, now.
StatusFacts kit_status_facts();

// Where the caller is, for the list of sessions: the chat or the shell when one
// runs, the pause at a full screen, else the place the door set.
std::string kit_place_text();

// The chat key: starts the chat (the door's before-chat hook, then the kit's own
// line chat if the hook leaves the chat-active flag set), or ends the one that runs.
void kit_sysop_chat();

// The shell key: the OS shell on the sysop's terminal, with the door's hooks and
// the kit's texts around it, the caller's line watched while it runs.
void kit_sysop_shell();

// The caller paged the sysop with `reason` (door_page_sysop): kept for the status
// line, which shows it until a chat answers it, and sent to the system log with
// the node and the caller's name, for a sysop who watches no session.
void kit_note_page(const char* reason);

// The sysop's page program (PageCommand), started for the caller's page with
// `reason` (door_page_sysop), when the configuration names one. The node, the
// caller's name and the reason reach it in its environment alone, in UTF-8:
// PLEBIX_NODE, PLEBIX_CALLER, PLEBIX_REASON. The door does not wait for it: the
// housekeeping collects it (kit_collect_page_programs) while the page dialogue
// and the session go on. A command that cannot run, or a program that cannot
// start, ends with a non-zero code or by a signal, is told in the activity log
// and the system log; the caller never sees it.
void kit_start_page_program(const char* reason);

// Collects every page program that has ended, without waiting, and logs those
// that failed. The housekeeping calls it.
void kit_collect_page_programs();

}  // namespace plebix::kit
