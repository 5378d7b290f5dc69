// The door kit's public interface: the operations and the control record that
// the door uses. Everything the caller receives goes through these functions.
//
// Every operation starts the session itself (door_init) if it has not run yet.
// Output and input operations run door_kernel at least every 250 ms.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "door/text/charset.h"

namespace plebix::kit {

// Why a session ended; chooses the activity log's exit line.
enum class EndReason {
  None,            // the session is still open
  DoorExit,        // the door called door_exit itself
  CarrierLost,     // the caller's line is gone
  SysopHangUp,     // the sysop's hang-up key
  TimeExpired,     // the caller's time limit
  Inactivity,      // the inactivity timeout
  SysopDropToBbs,  // the sysop's drop-to-BBS key
};

// Exit codes that the kit itself uses when it ends a session.
inline constexpr int k_exit_carrier_lost = 1;
inline constexpr int k_exit_sysop_hang_up = 2;
inline constexpr int k_exit_time_expired = 3;
inline constexpr int k_exit_inactivity = 4;
inline constexpr int k_exit_drop_to_bbs = 5;

using Hook = void (*)();
using KeywordHook = void (*)(const char* keyword, const char* value);

// The paging hours of one day, in minutes after midnight.
struct PagingHours {
  int start = 480;
  int end = 1320;
};

// The door control record: what the door hands the kit and what the kit reports
// back. Text fields are NUL-terminated and hold at most their size less one.
struct DoorControl {
  // ---- set by the door before door_init ----
  const char* help_text = nullptr;          // the door's own -HELP text
  const char* version_text = nullptr;       // the -VERSION line; program_name when null
  bool use_config_file = false;             // door_init reads config_file_name
  const char* config_file_name = nullptr;   // points at a field that outlives the session
  KeywordHook custom_keyword_hook = nullptr;  // called for every keyword line
  bool log_enabled = false;                 // open the activity log at door_init
  char log_file_name[80] = "";
  char program_name[40] = "";
  Hook before_exit_hook = nullptr;          // first thing in door_exit, on every end
  Hook before_chat_hook = nullptr;          // the door's own chat
  Hook before_shell_hook = nullptr;
  Hook after_shell_hook = nullptr;
  // Texts the kit prints around a sysop shell and after a chat. door_init fills them;
  // nullptr prints nothing.
  const char* shell_wait_text = nullptr;
  const char* shell_return_text = nullptr;
  const char* chat_ended_text = nullptr;

  // ---- the caller and the system ----
  char user_name[36] = "";
  char location[26] = "";
  char sysop_name[40] = "";
  char system_name[40] = "";
  int security_level = 0;
  bool ansi = false;
  bool avatar = false;
  bool rip = false;
  int screen_length = 24;
  bool page_pausing = false;       // the caller wants a pause at each full screen

  // ---- the session ----
  bool local_mode = false;
  bool silent = false;             // nothing shown on the local console (remote sessions only)
  int node = 0;
  long bps = 0;                    // connection rate; 0 = local
  bool bps_given = false;
  int port = -1;                   // 0 = COM1
  bool port_given = false;
  long locked_bps = 1;             // 1 = not locked
  int time_left_minutes = 60;      // the caller's time at the start of the session
  int max_door_time = 0;           // MaximumDoorTime / -MAXTIME; 0 = no limit
  int inactivity_seconds = 200;
  int page_duration = 15;          // seconds of a page: one beep and one dot each
  PagingHours paging_today{};      // the weekday of the session start
  std::uint8_t chat_user_colour = 0x0F;
  std::uint8_t chat_sysop_colour = 0x0C;
  std::uint8_t page_prompt_colour = 0x0F;
  char drop_file_path[60] = "";    // -D / -DROPFILE: the host's place, searched first
  char bbs_dir[60] = "";           // BBSDir: searched after -D's place
  bool use_aliases = false;        // UseAliases: the caller's name is the drop file's alias
  char door_dir[80] = "";          // DoorDir
  bool logging_disabled = false;   // DisableLogging

  // Serial, FOSSIL, FIFO and swapping settings: read and kept, no effect on Linux.
  unsigned uart_address = 0;
  int uart_irq = 0;
  bool no_fossil = false;
  bool no_fifo = false;
  int fifo_trigger = 0;
  unsigned receive_buffer = 0;
  unsigned transmit_buffer = 0;
  bool swapping_disabled = false;
  bool swapping_no_ems = false;
  char swapping_dir[80] = "";
  long handle = 0;

  // ---- the caller's line ----
  // A line that takes no output for this long counts as lost (OutputTimeout /
  // -OUTPUTTIMEOUT, 1-32767 seconds).
  int output_timeout_seconds = 60;
  // The telnet layer: on a socket the kit speaks telnet, on standard I/O it takes
  // out telnet commands a host passed on (NoTelnet / -NOTELNET switch it off).
  bool telnet = true;
  // The caller's charset (Charset / -CHARSET): CP437 or UTF-8 as the sysop or
  // the host says (a host that translates already wants CP437), or Auto: the
  // kit asks an ANSI caller's terminal at start-up, and any other caller gets
  // CP437.
  text::CharsetSetting charset = text::CharsetSetting::Auto;

  // ---- reported by the kit while the session runs ----
  bool last_key_local = false;     // the last key came from the sysop's keyboard
  bool chat_active = false;
  EndReason end_reason = EndReason::None;
};

// The control record of this process.
DoorControl& door_control();

// ---- session ----
void door_parse_command_line(int argc, char** argv);
void door_init();
[[noreturn]] void door_exit(int errorlevel, bool hang_up);
void door_kernel();
bool door_log_write(const char* text);

// ---- output ----
// Raw bytes to the caller; echoed on the local screen as plain characters when asked.
void door_send(const void* bytes, std::size_t length, bool local_echo);
void door_putch(unsigned char ch);
void door_repeat(unsigned char ch, int count);
// printf-style formatting (at most 511 characters) with colour markup.
void door_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void door_set_attrib(int attribute);
// The attribute that a colour description gives (see text/colour.h); `end`, when
// given, receives where the description stopped (at a backquote while door_printf
// is running, else at the end of the text).
int door_parse_colour(const char* text, const char** end = nullptr);
void door_set_colour(int foreground, int background);
void door_clear_screen();
void door_clear_line();
// Row 1-25, column 1-80. ANSI and AVATAR callers only.
void door_set_cursor(int row, int column);
// Interprets the text's ANSI or AVATAR codes on the local screen; sends it unchanged
// to the caller when asked.
void door_display_emulated(const char* text, bool to_caller);
// Scrolls the rectangle (1-based, inclusive) up by `lines`; ANSI or AVATAR callers.
void door_scroll(int left, int top, int right, int bottom, int lines, unsigned flags);
// Saves/restores the whole screen: 4 bytes (cursor column, cursor row, attribute,
// row count) then 80 x 25 pairs of character and attribute.
inline constexpr std::size_t k_screen_save_size = 4004;
void door_save_screen(void* buffer);
void door_restore_screen(const void* buffer);
void* door_window_create(int left, int top, int right, int bottom, const char* title,
                         int frame_attrib, int title_attrib, int inside_attrib, unsigned flags);
void door_window_remove(void* window);
void door_set_statusline(int page);

// Where the caller is in the door, for the sysop's list of sessions (plbmon -l):
// each of the door's screens says so as it begins. The kit adds what it knows
// itself (a chat, the OS shell, the pause at a full screen).
enum class DoorPlace { Start, Menu, Voting, Results, Adding, Deleting, Information, Paging, Pause, Leaving };
// Sets the place and returns the one before, for a screen within another (a
// pause) to put back.
DoorPlace door_set_place(DoorPlace place);
// The place's name in the list: "start", "menu", "voting", "results", "adding",
// "deleting", "info", "paging", "pause", "leaving".
const char* door_place_name(DoorPlace place);

// ---- input ----
// The next key; 0 when none arrived and wait is false. Sets last_key_local.
unsigned char door_get_key(bool wait);
// Waits for a key in `choices` (case-insensitive) and returns the set's own character.
char door_get_answer(const char* choices);
// Line input with echo and backspace, characters lowest..highest only, at most
// max_length characters. Enter ends it and sends "\n\r".
void door_input_str(char* buffer, int max_length, unsigned char lowest, unsigned char highest);

void door_page_sysop();

// ---- the kit's warnings ----
// The time-left and inactivity warnings go out at the cursor, a bell and a line
// of their own, which breaks a screen drawn with cursor moves (full-screen art,
// a split screen). While such a screen is up the door holds them: a warning
// that falls due is kept for door_take_warning, and the door shows it where the
// screen allows, soon (its words as they are, with a bell). Holds nest. A
// warning still kept when the last hold ends goes out at the cursor at the next
// housekeeping; an inactivity warning is dropped once a key has come after it.
struct DoorWarning {
  enum class Kind { TimeLeft, Inactivity };
  Kind kind = Kind::TimeLeft;
  int amount = 0;    // minutes left; for Inactivity the seconds left to press a key in
  std::string text;  // one line, no control characters
};
void door_hold_warnings(bool hold);
// The oldest warning kept for the door, or nothing.
std::optional<DoorWarning> door_take_warning();

// Holds the kit's warnings for its own life.
class WarningHold {
 public:
  WarningHold() { door_hold_warnings(true); }
  ~WarningHold() { door_hold_warnings(false); }
  WarningHold(const WarningHold&) = delete;
  WarningHold& operator=(const WarningHold&) = delete;
};

// Waits at least `duration` on the kit's clock, running the housekeeping meanwhile
// (so carrier loss and time limits are still noticed). Effects pace themselves with it.
void door_sleep(std::chrono::milliseconds duration);

}  // namespace plebix::kit
