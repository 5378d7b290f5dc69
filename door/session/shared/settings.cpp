/*
 * Holds the settings and vote count of one session. run_door registers the two hooks before
 * door_init, and the menu later reads the add permission set here.
 */
#include "door/session/shared/settings.h"

#include <cstdio>

#include "door/kit/door.h"
#include "door/text/characters.h"

namespace plebix {

std::int16_t results_list_mode = 1;
std::uint8_t allow_add_questions = 1;
std::int16_t session_vote_count = 0;

void apply_config_keyword(const char* keyword, const char* value) {
  if (keyword == nullptr || value == nullptr) return;
  using text::equal_ignoring_case;
  if (equal_ignoring_case(keyword, "ViewUnanswered")) {
    // Other values change nothing: "yes" gives 3, "Maybe" keeps the mode already set.
    if (equal_ignoring_case(value, "Yes")) results_list_mode = 3;
    if (equal_ignoring_case(value, "No")) results_list_mode = 1;
  } else if (equal_ignoring_case(keyword, "AllowAdd")) {
    if (equal_ignoring_case(value, "Yes")) allow_add_questions = 1;
    if (equal_ignoring_case(value, "No")) allow_add_questions = 0;
  }
}

void log_session_votes() {
  char entry[80];
  std::snprintf(entry, sizeof entry, "User has voted on %d question(s)", session_vote_count);
  (void)kit::door_log_write(entry);
}

// Keep these values equal to the initialisers at the top, or a reset session would differ from a
// new one.
void reset_session_settings() {
  results_list_mode = 1;
  allow_add_questions = 1;
  session_vote_count = 0;
}

}  // namespace plebix
