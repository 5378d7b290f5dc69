#include "door/text/drop_files/formats.h"

#include <optional>
#include <string_view>

#include "door/text/characters.h"
#include "door/text/drop_files/lines.h"

// DORINFOx.DEF: thirteen lines, x the node's character.

namespace plebix::text::drop_files {

namespace {

// One host writes an empty line after line 5 and repeats the name pair, shifting
// every line below; the numeric lines then hold text. Such a file is refused
// rather than read with every field shifted.
bool numeric_lines_hold_numbers(const Lines& lines) {
  auto number_or_blank = [&](std::size_t n) {
    std::string_view line = trim(lines[n]);
    return line.empty() || leading_number(line).has_value();
  };
  return number_or_blank(6) && number_or_blank(10) && number_or_blank(11) && number_or_blank(12);
}

}  // namespace

bool dorinfo_looks_sound(std::string_view bytes) { return numeric_lines_hold_numbers(Lines(bytes)); }

std::optional<DropFileInfo> parse_dorinfo(std::string_view bytes) {
  Lines lines(bytes);
  if (!numeric_lines_hold_numbers(lines)) return std::nullopt;
  DropFileInfo info;
  info.user_name = joined_name(lines[7], lines[8], k_user_name_width);
  if (info.user_name.empty()) return std::nullopt;
  info.system_name = clean_text(lines[1], k_system_name_width);
  info.sysop_name = joined_name(lines[2], lines[3], k_sysop_name_width);
  auto com = com_number(lines[4]);
  auto bps = leading_number(lines[5]);
  info.local = (com && *com == 0) || (bps && *bps == 0);
  set_com_port(info, com);
  set_bps(info, bps);
  info.location = clean_text(lines[9], k_location_width);
  // 2 is AVATAR to the RemoteAccess family but colour ANSI to RBBS-style hosts;
  // sending AVATAR codes to an ANSI terminal garbles the screen, so 2 is ANSI.
  switch (within(leading_number(lines[10]), 0, 3).value_or(0)) {
    case 1:
    case 2:
      info.ansi = true;
      break;
    case 3:
      info.ansi = info.rip = true;
      break;
    default:
      break;
  }
  set_security(info, lines[11]);
  set_minutes(info, leading_number(lines[12]));
  finish(info);
  return info;
}

}  // namespace plebix::text::drop_files
