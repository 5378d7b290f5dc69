#include "door/text/drop_files/formats.h"

#include <array>
#include <optional>
#include <string_view>

#include "door/text/characters.h"
#include "door/text/drop_files/lines.h"

// CALLINFO.BBS: the Wildcat! layout.

namespace plebix::text::drop_files {

namespace {

// Wildcat! baud codes; 5 is the local console. Unknown codes give no rate.
std::optional<long long> callinfo_rate(std::optional<long long> code) {
  constexpr std::array<long long, 7> k_rates{2400, 300, 1200, 9600, 19200, 0, 38400};
  if (!code || *code < 0 || *code >= static_cast<long long>(k_rates.size())) return std::nullopt;
  // The code is the index, so 3 gives 9600.
  return k_rates[static_cast<std::size_t>(*code)];
}

}  // namespace

std::optional<DropFileInfo> parse_callinfo(std::string_view bytes) {
  Lines lines(bytes);
  DropFileInfo info;
  info.user_name = clean_text(lines[1], k_user_name_width);
  if (info.user_name.empty()) return std::nullopt;
  auto code = leading_number(lines[2]);
  info.location = clean_text(lines[3], k_location_width);
  set_security(info, lines[4]);
  set_minutes(info, leading_number(lines[5]));
  info.ansi = equal_ignoring_case(trim(lines[6]), "COLOR");
  set_screen_length(info, leading_number(lines[23]));
  std::string_view session = trim(lines[28]);
  if (equal_ignoring_case(session, "LOCAL")) {
    info.local = true;
  } else if (!equal_ignoring_case(session, "REMOTE")) {
    info.local = code && *code == 5;
  }
  set_com_port(info, com_number(lines[29]));
  auto rate = callinfo_rate(code);
  set_bps(info, rate ? rate : leading_number(lines[31]));
  finish(info);
  return info;
}

}  // namespace plebix::text::drop_files
