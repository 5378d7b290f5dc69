/*
 * Turns a snapshot of session facts into the two coloured rows of one status page.
 * compose_status_page() picks the page by number, and the page's function fills both rows through
 * a RowWriter each, which paints the background and then places labels, values, keys and alerts
 * from left to right. Small formatters turn numbers and flags into text beforehand. Nothing is
 * kept between calls and nothing is sent from here: the finished rows go back to the caller.
 */
#include "door/kit/sysop/status_line.h"

#include <cstdio>
#include <string_view>

namespace plebix::kit {

namespace {

constexpr std::uint8_t k_label = 0x17;  // grey on blue
constexpr std::uint8_t k_value = 0x1F;  // bright white on blue
constexpr std::uint8_t k_key = 0x1E;    // yellow on blue: keys to press
constexpr std::uint8_t k_alert = 0x1C;  // bright red on blue: what wants the sysop

// Writes runs of text into one status row from left to right; what passes the
// 80th column is cut off.
class RowWriter {
 public:
  // Blanks the whole row in the label colour, so a page has to make a writer for each of its rows,
  // even one it leaves empty. It keeps a reference: the row must outlive the writer.
  explicit RowWriter(LocalConsole::StatusRow& row) : m_row(row) { m_row.fill(Cell{' ', k_label}); }
  RowWriter& at(int column) {
    m_col = column;
    return *this;
  }
  RowWriter& put(std::string_view text, std::uint8_t attr) {
    for (char c : text) {
      // One byte fills one cell. The lower bound matters for right(), which starts at a negative
      // column when its text is longer than the row; the front is then cut and the end stays in
      // view.
      if (m_col >= 0 && m_col < static_cast<int>(m_row.size())) {
        m_row[static_cast<std::size_t>(m_col)] = Cell{static_cast<std::uint8_t>(c), attr};
      }
      // Counts on past the edge, so that later runs stay cut off too: "abcd" at column 78 draws a
      // and b, leaves the column at 82, and the next run draws nothing.
      ++m_col;
    }
    return *this;
  }
  RowWriter& label(std::string_view text) { return put(text, k_label); }
  RowWriter& value(std::string_view text) { return put(text, k_value); }
  RowWriter& key(std::string_view text) { return put(text, k_key); }
  RowWriter& alert(std::string_view text) { return put(text, k_alert); }
  // Right-aligned so that the text ends in column 79 (0-based).
  RowWriter& right(std::string_view text, std::uint8_t attr) {
    m_col = static_cast<int>(m_row.size()) - static_cast<int>(text.size());
    return put(text, attr);
  }

 private:
  LocalConsole::StatusRow& m_row;
  int m_col = 0;
};

std::string number(long n) { return std::to_string(n); }

std::string minutes_seconds(long seconds) {
  char text[24];
  // Minutes are not split into hours: 125 seconds give 2:05, 3725 give 62:05.
  std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
  return text;
}

std::string clock_time(int minutes) {
  char text[8];
  // The hour wraps at 24, so an end of day given as 1440 minutes shows as 00:00, while 1439 shows
  // as 23:59.
  std::snprintf(text, sizeof text, "%02d:%02d", (minutes / 60) % 24, minutes % 60);
  return text;
}

std::string rate(const StatusFacts& f) { return f.local ? "local" : number(f.bps) + " bps"; }

std::string terminal(const StatusFacts& f) {
  std::string t;
  if (f.ansi) t += "ANSI ";
  if (f.avatar) t += "AVATAR ";
  if (f.rip) t += "RIP ";
  if (t.empty()) return "plain ASCII";
  // Each name brought a blank with it; the last one goes, so that "ANSI RIP " becomes "ANSI RIP".
  t.pop_back();
  return t;
}

std::string screen_size(const StatusFacts& f) {
  if (!f.screen_size) return "unknown";
  return number(f.screen_size->first) + "x" + number(f.screen_size->second);
}

std::string signed_minutes(int minutes) {
  // Only the plus needs adding, as number() writes the minus itself: 5 gives "+5 min", -5 gives
  // "-5 min" and 0 gives "0 min".
  return (minutes > 0 ? "+" : "") + number(minutes) + " min";
}

// What wants the sysop's attention, on the overview's second row.
void flags(RowWriter& w, const StatusFacts& f) {
  // The unfinished key prefix comes first and so stands furthest left, where the overview's
  // right-hand hint is least likely to cover it. Each text ends in two blanks to part it from the
  // next.
  if (f.prefix_waiting) w.alert("Ctrl-O: which key?  ");
  if (f.wants_chat) w.alert("Wants chat  ");
  if (f.in_chat) w.alert("Chat  ");
  if (f.in_shell) w.alert("Shell  ");
  if (f.keyboard_off) w.alert("Keyboard off  ");
}

void overview(StatusRows& rows, const StatusFacts& f) {
  RowWriter top(rows[0]);
  top.at(1).value(f.user_name);
  if (!f.location.empty()) top.label(" of ").value(f.location);
  // The fixed columns are written after the name and location, so that a long name gives way to
  // the node and security level instead of pushing them off the row.
  top.at(58).label("Node ").value(number(f.node));
  top.at(68).label("Sec ").value(number(f.security_level));
  RowWriter bottom(rows[1]);
  // Whole minutes, rounded down: 59 seconds left show as 0 here, while the time page shows 0:59.
  bottom.at(1).label("Left ").value(number(f.seconds_left / 60)).label(" min  On ");
  bottom.value(number(f.seconds_on / 60)).label(" min  ").value(rate(f)).label("  ");
  bottom.value(terminal(f)).label("  ");
  flags(bottom, f);
  // Drawn last, over whatever reaches that far: the hint's 12 characters take columns 68 to 79,
  // and flags running into them are covered.
  bottom.right(" Alt-? keys ", k_key);
}

void caller(StatusRows& rows, const StatusFacts& f) {
  RowWriter top(rows[0]);
  top.at(1).label("Caller ").value(f.user_name);
  top.at(46).label("Location ").value(f.location.empty() ? "-" : f.location);
  RowWriter bottom(rows[1]);
  bottom.at(1).label("Security ").value(number(f.security_level));
  bottom.label("  Screen ").value(number(f.screen_length)).label(" rows");
  bottom.at(34).label("Sysop ").value(f.sysop_name);
  if (!f.system_name.empty()) bottom.label("  BBS ").value(f.system_name);
}

void time_page(StatusRows& rows, const StatusFacts& f) {
  RowWriter top(rows[0]);
  top.at(1).label("Time left ").value(minutes_seconds(f.seconds_left));
  top.label("   Time on ").value(minutes_seconds(f.seconds_on));
  top.label("   Sysop gave ").value(signed_minutes(f.minutes_given));
  // Shown only when minutes are being held back, which leaves the row shorter in the usual case.
  if (f.minutes_held_back > 0) {
    top.label("   Held back ").value(number(f.minutes_held_back) + " min");
  }
  RowWriter bottom(rows[1]);
  bottom.at(1).label("Idle ").value(number(f.idle_seconds) + " s");
  if (f.inactivity_seconds > 0) {
    bottom.label(" of ").value(number(f.inactivity_seconds) + " s");
  }
  bottom.label("   Started ").value(f.started_at);
  bottom.label("   ").key("Alt-+").label(" one minute more, ").key("Alt--").label(" less");
}

void line(StatusRows& rows, const StatusFacts& f) {
  RowWriter top(rows[0]);
  top.at(1).label("Line ").value(f.line_kind);
  top.label("   Rate ").value(rate(f));
  // Ports count from 0 here, so port 0 is shown as COM1; a negative number means there is no port
  // to show.
  if (f.port >= 0) top.label("   Port ").value("COM" + number(f.port + 1));
  top.label("   Node ").value(number(f.node));
  if (!f.local) top.label("   Size ").value(screen_size(f));
  RowWriter bottom(rows[1]);
  bottom.at(1).label("Terminal ").value(terminal(f));
  if (!f.charset.empty()) {
    bottom.label("   Charset ").value(f.charset);
    if (!f.charset_source.empty()) bottom.label(" (" + f.charset_source + ")");
  }
  bottom.label("   Drop file ").value(f.drop_file.empty() ? "none" : f.drop_file);
}

void paging(StatusRows& rows, const StatusFacts& f) {
  RowWriter top(rows[0]);
  top.at(1).label("Paging hours ");
  // Equal start and end mean no limit, not an empty span. Otherwise 540 and 1020 read as
  // 09:00-17:00. Whether paging is open now comes ready-made in paging_now and is not worked out
  // from these hours.
  if (f.paging_start == f.paging_end) {
    top.value("all day");
  } else {
    top.value(clock_time(f.paging_start) + "-" + clock_time(f.paging_end));
  }
  top.label(f.paging_now ? "  (open now)" : "  (closed now)");
  top.label("   Pages ").value(number(f.pages));
  if (f.wants_chat) top.label("   ").alert("Wants chat: ").key("Alt-C").alert(" answers");
  RowWriter bottom(rows[1]);
  bottom.at(1).label("Reason ");
  if (f.page_reason.empty()) {
    bottom.label("(no page yet)");
  } else {
    bottom.value(f.page_reason);
  }
}

void session(StatusRows& rows, const StatusFacts& f) {
  RowWriter top(rows[0]);
  top.at(1).value(f.program_name).label(" on node ").value(number(f.node));
  top.label("   Log ").value(f.log_file.empty() ? "none" : f.log_file);
  RowWriter bottom(rows[1]);
  bottom.at(1).label("Chats ").value(number(f.chats));
  bottom.label("   Shells ").value(number(f.shells));
  bottom.label("   Caller's keyboard ").value(f.keyboard_off ? "off" : "on").label("   ");
  flags(bottom, f);
}

void pages(StatusRows& rows, const StatusFacts&) {
  RowWriter top(rows[0]);
  top.at(1);
  // The order must match the case numbers in compose_status_page(), as the index is printed as the
  // page's number. The loop runs to k_status_pages, so a new page needs a name here too, or the
  // read goes past the array.
  const char* names[] = {"Overview", "Caller", "Time", "Line", "Paging", "Session", "Pages", "Keys"};
  for (int i = 0; i < k_status_pages; ++i) {
    top.key(number(i)).label(" ").label(names[i]).label("  ");
  }
  RowWriter bottom(rows[1]);
  // These ranges are fixed text and do not follow k_status_pages; a change in the number of pages
  // has to be made here and on the keys page as well.
  bottom.at(1).key("Alt-0..7").label(", ").key("F1-F8").label(" or ").key("Ctrl-O 0..7").label(" a page   ");
  bottom.key("Alt-8").label(", ").key("F9").label(" or ").key("Ctrl-O 8").label(" none");
}

void keys(StatusRows& rows, const StatusFacts& f) {
  RowWriter top(rows[0]);
  top.at(1).label("Alt+ ");
  const std::pair<const char*, const char*> bindings[] = {
      {"C", " Chat"}, {"H", " Hang up"}, {"L", " Lock out"}, {"S", " Shell"},
      {"K", " Keyboard"}, {"D", " To BBS"}, {"+ -", " Time"}};
  for (const auto& [key, what] : bindings) top.key(key).label(what).label("  ");
  RowWriter bottom(rows[1]);
  bottom.at(1).label("Or ").key("Ctrl-O").label(", then the key.  ");
  bottom.key("0-7").label("/").key("F1-F8").label(" Page  ").key("8").label("/").key("F9");
  bottom.label(" Hide  ").key("?").label(" Keys");
  // A remote session's console is the monitor, which keeps Ctrl-] to detach.
  if (!f.local) bottom.label("  ").key("Ctrl-]").label(" Detach");
}

}  // namespace

StatusRows compose_status_page(int page, const StatusFacts& facts) {
  StatusRows rows{};
  switch (page) {
    case 0:
      overview(rows, facts);
      break;
    case 1:
      caller(rows, facts);
      break;
    case 2:
      time_page(rows, facts);
      break;
    case 3:
      line(rows, facts);
      break;
    case 4:
      paging(rows, facts);
      break;
    case 5:
      session(rows, facts);
      break;
    case 6:
      pages(rows, facts);
      break;
    // Page 7 has no case of its own: it lands here together with every number outside 0 to 6, so
    // an unknown page shows the key help rather than blank rows.
    default:
      keys(rows, facts);
      break;
  }
  return rows;
}

}  // namespace plebix::kit
