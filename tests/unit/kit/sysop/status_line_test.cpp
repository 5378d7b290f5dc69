// The status line's pages: what each tells, and that nothing of it is cut off.
#include "door/kit/sysop/status_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plebix::kit {
namespace {

// Only the low byte of each cell's character is kept, and trailing blanks are dropped, so an
// expected text must not end in padding. A row of nothing but blanks comes back as an empty
// string.
std::string row_text(const LocalConsole::StatusRow& row) {
  std::string s;
  for (const Cell& c : row) s += static_cast<char>(c.ch);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The newline between the two rows keeps a search from matching across them: a text is found only
// if it stands whole on one row.
std::string page_text(int page, const StatusFacts& f) {
  const StatusRows rows = compose_status_page(page, f);
  return row_text(rows[0]) + "\n" + row_text(rows[1]);
}

StatusFacts sample() {
  StatusFacts f;
  f.user_name = "Walter Hensley";
  f.location = "Duluth, MN";
  f.sysop_name = "Dana Whitfield";
  f.system_name = "The Lighthouse";
  f.node = 3;
  f.security_level = 50;
  f.screen_length = 24;
  // 4512 seconds, which the pages show in two forms: page 0 in whole minutes as "Left 75 min",
  // page 2 as "75:12".
  f.seconds_left = 75 * 60 + 12;
  // Gives "On 2 min" on page 0 and "2:05" on page 2, so the seconds must be padded to two digits.
  f.seconds_on = 125;
  f.minutes_given = 2;
  f.minutes_held_back = 10;
  f.idle_seconds = 7;
  f.inactivity_seconds = 200;
  f.bps = 38400;
  // Ports count from zero here: 0 is shown as "COM1".
  f.port = 0;
  f.ansi = true;
  f.line_kind = "remote caller";
  f.charset = "UTF-8";
  f.charset_source = "probe";
  // Columns first, then rows, shown as "132x43".
  f.screen_size = std::pair{132, 43};
  f.drop_file = "DOOR.SYS";
  // Paging hours are minutes after midnight: 480 / 60 gives 08:00, and 1320 / 60 gives 22:00.
  f.paging_start = 480;
  f.paging_end = 1320;
  f.paging_now = true;
  f.pages = 1;
  f.wants_chat = true;
  f.page_reason = "Need help with a question";
  f.keyboard_off = true;
  f.program_name = "PLeBiX v3.1";
  f.log_file = "PLB31.LOG";
  f.started_at = "21:14";
  f.chats = 1;
  f.shells = 2;
  return f;
}

TEST(StatusLine, EachPageTellsItsFacts) {
  const StatusFacts f = sample();
  // Fragments rather than whole rows, so spacing between facts may change; blanks inside a
  // fragment, as between "Terminal ANSI" and "Charset", must match exactly.
  const std::vector<std::pair<int, std::vector<std::string>>> pages = {
      {0, {"Walter Hensley of Duluth, MN", "Node 3", "Sec 50", "Left 75 min", "On 2 min", "38400 bps",
           "ANSI", "Wants chat", "Keyboard off", "Alt-? keys"}},
      {1, {"Caller Walter Hensley", "Location Duluth, MN", "Security 50", "Screen 24 rows",
           "Sysop Dana Whitfield", "BBS The Lighthouse"}},
      {2, {"Time left 75:12", "Time on 2:05", "Sysop gave +2 min", "Held back 10 min", "Idle 7 s of 200 s",
           "Started 21:14", "Alt-+ one minute more, Alt-- less"}},
      {3, {"Line remote caller", "Rate 38400 bps", "Port COM1", "Node 3", "Size 132x43",
           "Terminal ANSI   Charset UTF-8 (probe)", "Drop file DOOR.SYS"}},
      {4, {"Paging hours 08:00-22:00  (open now)", "Pages 1", "Wants chat: Alt-C answers",
           "Reason Need help with a question"}},
      {5, {"PLeBiX v3.1 on node 3", "Log PLB31.LOG", "Chats 1", "Shells 2", "Caller's keyboard off"}},
      {6, {"0 Overview", "1 Caller", "2 Time", "3 Line", "4 Paging", "5 Session", "6 Pages", "7 Keys",
           "Alt-0..7, F1-F8 or Ctrl-O 0..7 a page", "Alt-8, F9 or Ctrl-O 8 none"}},
      {7, {"Alt+ C Chat  H Hang up  L Lock out  S Shell  K Keyboard  D To BBS  + - Time",
           "Or Ctrl-O, then the key.", "0-7/F1-F8 Page  8/F9 Hide  ? Keys  Ctrl-] Detach"}},
  };
  for (const auto& [page, wants] : pages) {
    const std::string text = page_text(page, f);
    for (const std::string& want : wants) {
      EXPECT_NE(text.find(want), std::string::npos) << "page " << page << " lacks [" << want << "]\n" << text;
    }
  }
}

// One set of facts is changed step by step, so the order matters: the session stays local until
// the flag is cleared near the end, and each check sees all the changes before it.
TEST(StatusLine, QuietFactsAndOtherStates) {
  StatusFacts f = sample();
  f.wants_chat = false;
  f.keyboard_off = false;
  // With no location the joining " of " must go too, not just the place name.
  f.location.clear();
  f.local = true;
  f.ansi = false;
  // Equal start and end mean no limit on the hours, shown as "all day".
  f.paging_start = f.paging_end = 0;
  // The page count is still 1 from the sample, so "(no page yet)" follows from the empty reason,
  // not from the count.
  f.page_reason.clear();
  f.prefix_waiting = true;
  const std::string overview = page_text(0, f);
  EXPECT_EQ(overview.find(" of "), std::string::npos);
  EXPECT_EQ(overview.find("Wants chat"), std::string::npos);
  EXPECT_NE(overview.find("local"), std::string::npos);
  EXPECT_NE(overview.find("plain ASCII"), std::string::npos);
  EXPECT_NE(overview.find("Ctrl-O: which key?"), std::string::npos);
  EXPECT_NE(page_text(4, f).find("Paging hours all day"), std::string::npos);
  EXPECT_NE(page_text(4, f).find("(no page yet)"), std::string::npos);
  // A local session has no monitor to detach.
  EXPECT_EQ(page_text(7, f).find("Detach"), std::string::npos);
  f.in_shell = true;
  f.in_chat = true;
  EXPECT_NE(page_text(5, f).find("Chat  Shell"), std::string::npos);
  // A local session has no caller's charset or screen.
  EXPECT_EQ(page_text(3, f).find("Size"), std::string::npos);
  f.charset.clear();
  f.charset_source.clear();
  EXPECT_EQ(page_text(3, f).find("Charset"), std::string::npos);
  // Remote again, so the size is shown once more; with no value set it must read "unknown" instead
  // of disappearing.
  f.local = false;
  f.ansi = true;
  f.charset = "CP437";
  f.charset_source = "no answer";
  f.screen_size.reset();
  EXPECT_NE(page_text(3, f).find("Charset CP437 (no answer)"), std::string::npos);
  EXPECT_NE(page_text(3, f).find("Size unknown"), std::string::npos);
  // Pages outside 0-7 show the keys.
  EXPECT_EQ(page_text(9, f), page_text(7, f));
}

// Names as long as the fields allow are cut at the row's end, never past it; every
// cell keeps the status line's blue background.
TEST(StatusLine, LongValuesStayInsideTheRows) {
  StatusFacts f = sample();
  f.user_name = std::string(35, 'N');
  f.location = std::string(25, 'L');
  f.sysop_name = std::string(39, 'S');
  f.system_name = std::string(39, 'B');
  f.page_reason = std::string(60, 'R');
  f.drop_file = std::string(200, 'D');
  f.charset_source = "no answer";
  f.screen_size = std::pair{65535, 65535};
  for (int page = 0; page < k_status_pages; ++page) {
    const StatusRows rows = compose_status_page(page, f);
    for (const auto& row : rows) {
      // The mask keeps the three background bits, where 0x10 is blue; the text colour in the low
      // four bits may differ from cell to cell.
      for (const Cell& cell : row) EXPECT_EQ(cell.attr & 0x70, 0x10) << "page " << page;
    }
  }
  // A reason of 60 characters is not cut: it must appear unbroken on a single row.
  EXPECT_NE(page_text(4, f).find(std::string(60, 'R')), std::string::npos);
}

}  // namespace
}  // namespace plebix::kit
