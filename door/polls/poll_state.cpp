// The session state of the poll files and the sysop test; no output of their own.
#include <cstring>
#include <string_view>

#include "door/kit/door.h"
#include "door/polls/poll_files.h"

namespace plebix {

UserRecord current_user{};
std::int16_t current_user_index = -1;

namespace {

template <std::size_t N>
std::string_view field_text(const char (&field)[N]) {
  return {field, ::strnlen(field, N)};
}

}  // namespace

bool caller_is_sysop() {
  const auto& control = kit::door_control();
  const std::string_view user = field_text(control.user_name);
  // A blank user name matching a blank sysop name (a drop file without one) must
  // not hand out the sysop's rights.
  return !user.empty() && user == field_text(control.sysop_name);
}

}  // namespace plebix
