#include "door/session/shared/settings.h"

#include <cstdio>

#include "door/kit/door.h"

namespace plebix {

std::int16_t results_list_mode = 1;
std::uint8_t allow_add_questions = 1;
std::int16_t session_vote_count = 0;

namespace {

bool equals_ignoring_case(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a;
    char y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return *a == '\0' && *b == '\0';
}

}  // namespace

void apply_config_keyword(const char* keyword, const char* value) {
  if (equals_ignoring_case(keyword, "ViewUnanswered")) {
    if (equals_ignoring_case(value, "Yes")) results_list_mode = 3;
    if (equals_ignoring_case(value, "No")) results_list_mode = 1;
  } else if (equals_ignoring_case(keyword, "AllowAdd")) {
    if (equals_ignoring_case(value, "Yes")) allow_add_questions = 1;
    if (equals_ignoring_case(value, "No")) allow_add_questions = 0;
  }
}

void log_session_votes() {
  char entry[80];
  std::snprintf(entry, sizeof entry, "User has voted on %d question(s)", session_vote_count);
  (void)kit::door_log_write(entry);
}

void reset_session_settings() {
  results_list_mode = 1;
  allow_add_questions = 1;
  session_vote_count = 0;
}

}  // namespace plebix
