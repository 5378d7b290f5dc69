// The status line of the sysop's view: two rows of 80 cells for each of the pages
// 0-7 (page 7 is the key help), composed from the session's facts. It is drawn in
// the sysop's view only and never sent to the caller; door_set_statusline(8) hides it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "door/kit/line/connection.h"

namespace plebix::kit {

inline constexpr int k_status_rows = 2;
inline constexpr int k_status_pages = 8;
// The page of paging hours, pages and the last page's reason.
inline constexpr int k_paging_status_page = 4;
using StatusRows = std::array<LocalConsole::StatusRow, k_status_rows>;

// What the status line tells, gathered from the session at one moment.
struct StatusFacts {
  std::string user_name;
  std::string location;
  std::string sysop_name;
  std::string system_name;
  int node = 0;
  int security_level = 0;
  int screen_length = 24;
  long seconds_left = 0;
  long seconds_on = 0;
  int minutes_given = 0;     // net minutes the sysop's time keys added (negative: took)
  int minutes_held_back = 0;  // MaximumDoorTime's cut, given back at the end
  long idle_seconds = 0;      // since the last key of either side
  int inactivity_seconds = 0;  // 0: no inactivity timeout
  bool local = false;
  long bps = 0;
  int port = -1;  // 0 = COM1; -1 none
  bool ansi = false;
  bool avatar = false;
  bool rip = false;
  std::string line_kind;        // "local console", "standard I/O", ...
  std::string charset;          // the caller's: "CP437" or "UTF-8"; "" in a local session
  std::string charset_source;   // how the kit knows: "set", "probe", "no answer", ""
  std::optional<std::pair<int, int>> screen_size;  // the caller's columns and rows, where known
  std::string drop_file;        // the drop file's name, "" when none
  int paging_start = 0;         // minutes after midnight
  int paging_end = 0;
  bool paging_now = false;      // paging is within today's hours now
  int pages = 0;                // pages this session
  bool wants_chat = false;      // a page is not answered yet
  std::string page_reason;      // the reason of the last page
  bool keyboard_off = false;
  bool in_chat = false;
  bool in_shell = false;
  bool prefix_waiting = false;  // Ctrl-O waits for its key
  std::string program_name;
  std::string log_file;
  std::string started_at;       // "hh:mm"
  int chats = 0;
  int shells = 0;
};

// The two rows of status page `page` (0-7; anything else gives the help page).
StatusRows compose_status_page(int page, const StatusFacts& facts);

}  // namespace plebix::kit
