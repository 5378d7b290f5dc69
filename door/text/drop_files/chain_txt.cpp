#include "door/text/drop_files/formats.h"

#include <optional>
#include <string_view>

#include "door/text/characters.h"
#include "door/text/drop_files/lines.h"

// CHAIN.TXT: the WWIV layout.

namespace plebix::text::drop_files {

std::optional<DropFileInfo> parse_chain_txt(std::string_view bytes) {
  Lines lines(bytes);
  DropFileInfo info;
  info.alias = clean_text(lines[2], k_alias_width);
  info.user_name = clean_text(lines[3], k_user_name_width);
  if (info.user_name.empty()) info.user_name = clean_text(info.alias, k_user_name_width);
  if (info.user_name.empty()) return std::nullopt;
  set_screen_length(info, leading_number(lines[10]));
  set_security(info, lines[11]);
  info.ansi = flag(lines[14]).value_or(false);
  // Line 15 is the reliable local flag; "KB" (keyboard) as the rate confirms it.
  bool keyboard = equal_ignoring_case(trim(lines[20]), "KB");
  if (auto remote = flag(lines[15])) {
    info.local = !*remote;
  } else {
    info.local = keyboard;
  }
  if (auto seconds = leading_number(lines[16])) set_seconds(info, *seconds);
  set_bps(info, leading_number(lines[20]));
  // The port line keeps the configured port even for local sessions.
  set_com_port(info, leading_number(lines[21]));
  info.system_name = clean_text(lines[22], k_system_name_width);
  info.sysop_name = clean_text(lines[23], k_sysop_name_width);
  finish(info);
  return info;
}

}  // namespace plebix::text::drop_files
