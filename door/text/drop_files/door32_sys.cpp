#include "door/text/drop_files/formats.h"

#include <optional>
#include <string_view>

#include "door/text/characters.h"
#include "door/text/drop_files/lines.h"

// DOOR32.SYS: eleven lines, with the descriptor a host passes to the door.

namespace plebix::text::drop_files {

std::optional<DropFileInfo> parse_door32_sys(std::string_view bytes) {
  Lines lines(bytes);
  DropFileInfo info;
  // Hosts without real names repeat the alias; some leave line 6 blank.
  info.alias = clean_text(lines[7], k_alias_width);
  info.user_name = clean_text(lines[6], k_user_name_width);
  if (info.user_name.empty()) info.user_name = clean_text(info.alias, k_user_name_width);
  if (info.user_name.empty()) return std::nullopt;
  info.comm_type = within(leading_number(lines[1]), 0, 255);
  if (auto handle = leading_number(lines[2]); handle && *handle >= -1 && *handle <= 0x7FFFFFFF) {
    info.comm_handle = static_cast<long>(*handle);
  }
  auto bps = leading_number(lines[3]);
  set_bps(info, bps);
  // Type 0 alone only says "no handle passed" (stdio doors of Linux hosts are
  // remote callers); local needs a zero rate as well.
  info.local = info.comm_type == 0 && bps && *bps == 0;
  set_security(info, lines[8]);
  set_minutes(info, leading_number(lines[9]));
  // 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 "maximum graphics"; 2-4 fall back to ANSI.
  switch (within(leading_number(lines[10]), 0, 4).value_or(0)) {
    case 1:
      info.ansi = true;
      break;
    case 2:
      info.ansi = info.avatar = true;
      break;
    case 3:
      info.ansi = info.rip = true;
      break;
    case 4:
      info.ansi = true;
      break;
    default:
      break;
  }
  set_node(info, lines[11]);
  finish(info);
  return info;
}

}  // namespace plebix::text::drop_files
