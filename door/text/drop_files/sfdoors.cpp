#include "door/text/drop_files/formats.h"

#include <optional>
#include <string_view>

#include "door/text/characters.h"
#include "door/text/drop_files/lines.h"

// SFDOORS.DAT: the Spitfire layout, also written as SFMAIN.DAT, SFFILE.DAT,
// SFMESS.DAT and SFSYSOP.DAT.

namespace plebix::text::drop_files {

std::optional<DropFileInfo> parse_sfdoors(std::string_view bytes) {
  Lines lines(bytes);
  DropFileInfo info;
  info.user_name = clean_text(lines[2], k_user_name_width);
  if (info.user_name.empty()) return std::nullopt;
  auto bps = leading_number(lines[5]);
  // A rate line that is missing or holds no number does not make the session local; a 0 must have
  // been read.
  info.local = bps && *bps == 0;
  set_bps(info, bps);
  set_com_port(info, leading_number(lines[6]));
  set_minutes(info, leading_number(lines[7]));
  info.ansi = flag(lines[10]).value_or(false);
  set_security(info, lines[11]);
  set_node(info, lines[24]);
  info.location = clean_text(lines[32], k_location_width);
  finish(info);
  return info;
}

}  // namespace plebix::text::drop_files
