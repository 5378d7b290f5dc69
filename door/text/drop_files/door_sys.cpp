#include "door/text/drop_files/formats.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "door/text/characters.h"
#include "door/text/drop_files/lines.h"

// DOOR.SYS: the 52-line form and the 31-line short form of the same layout.

namespace plebix::text::drop_files {

namespace {

// Every form of DOOR.SYS has the lines up to the page length (line 21), the last
// one the door reads that the short form has too.
constexpr std::size_t k_lines_read = 21;

// The lines the door reads as numbers, and what each one holds.
struct NumericLine {
  std::size_t number;
  const char* holds;
};
constexpr std::array<NumericLine, 6> k_numeric_lines{{
    {2, "the connection rate"},
    {4, "the node"},
    {15, "the security level"},
    {18, "the seconds left"},
    {19, "the minutes left"},
    {21, "the page length"},
}};

}  // namespace

// Another format saved under this name, or a file cut short, would be read with
// every field from the wrong line: a DOOR32.SYS gives each caller the name "1"
// (its line 10 is the emulation). Such a file is refused, so that the search
// goes on to the next drop file, as for a DORINFO whose lines are shifted.
std::string door_sys_defect(std::string_view bytes) {
  Lines lines(bytes);
  if (lines.count() < k_lines_read) {
    return "only " + std::to_string(lines.count()) + (lines.count() == 1 ? " line" : " lines") +
           ", where a DOOR.SYS has " + std::to_string(k_lines_read) + " or more (a DOOR32.SYS has 11)";
  }
  for (const NumericLine& numeric : k_numeric_lines) {
    const std::string_view line = trim(lines[numeric.number]);
    if (!line.empty() && !leading_number(line)) {
      return "line " + std::to_string(numeric.number) + " (" + numeric.holds + ") is not a number";
    }
  }
  return "";
}

std::optional<DropFileInfo> parse_door_sys(std::string_view bytes) {
  if (!door_sys_defect(bytes).empty()) return std::nullopt;
  Lines lines(bytes);
  DropFileInfo info;
  info.user_name = clean_text(lines[10], k_user_name_width);
  if (info.user_name.empty()) return std::nullopt;
  // COM0: is the local console; a remote telnet caller normally shows COM1:.
  // A rate of 0 says local only when the port line says nothing.
  auto com = com_number(lines[1]);
  auto bps = leading_number(lines[2]);
  if (com) {
    info.local = *com == 0;
    set_com_port(info, com);
  } else {
    info.local = bps && *bps == 0;
  }
  set_bps(info, bps);
  set_node(info, lines[4]);
  info.location = clean_text(lines[11], k_location_width);
  set_security(info, lines[15]);
  // Seconds are capped at 32767 by some hosts, minutes are not: take the larger.
  auto seconds = clamped(leading_number(lines[18]), 0, 60LL * k_max_time_left_minutes);
  auto minutes = clamped(leading_number(lines[19]), 0, k_max_time_left_minutes);
  if (seconds || minutes) {
    set_seconds(info, std::max(seconds.value_or(0), 60 * minutes.value_or(0)));
  }
  // GR = ANSI; NG and 7E (7-bit caller) are plain text. No line announces AVATAR
  // or RIP, and line 39 cannot be trusted (one host writes it inverted).
  info.ansi = equal_ignoring_case(trim(lines[20]), "GR");
  set_screen_length(info, leading_number(lines[21]));
  info.sysop_name = clean_text(lines[35], k_sysop_name_width);
  info.alias = clean_text(lines[36], k_alias_width);
  finish(info);
  return info;
}

namespace {

void replace_line(std::string& bytes, const Lines& lines, std::size_t number, long value) {
  if (auto span = lines.span(number)) {
    bytes.replace(span->begin, span->end - span->begin, std::to_string(value));
  }
}

}  // namespace

std::string door_sys_with_time_left(std::string_view original, long seconds) {
  seconds = std::max(seconds, 0L);
  long minutes = std::min(seconds / 60, k_time_field_max);
  std::string next(original);
  Lines lines(original);
  // The later line first, so that the earlier line's offsets stay valid.
  replace_line(next, lines, 19, minutes);
  replace_line(next, lines, 18, std::min(seconds, k_time_field_max));
  return next;
}

std::string door_sys_locked_out(std::string_view original) {
  std::string next(original);
  replace_line(next, Lines(original), 15, 0);
  return next;
}

}  // namespace plebix::text::drop_files
