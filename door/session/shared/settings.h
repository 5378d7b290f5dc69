// The session settings of the door: one caller per process, so plain
// process-wide variables, and the two hooks the kit calls back.
#pragma once

#include <cstdint>

namespace plebix {

// List mode of the results list: 1 = only questions the caller voted on,
// 3 = every live question (ViewUnanswered Yes).
extern std::int16_t results_list_mode;
// 1 = every caller may add questions; 0 = only the sysop (AllowAdd No).
extern std::uint8_t allow_add_questions;
// Votes stored in this session.
extern std::int16_t session_vote_count;

// The kit's custom keyword hook: applies ViewUnanswered and AllowAdd. Keyword and
// value match as whole words, ASCII letters case-insensitive.
void apply_config_keyword(const char* keyword, const char* value);

// The kit's before-exit hook: logs "User has voted on %d question(s)".
void log_session_votes();

// Puts the settings back to their start-up values (tests).
void reset_session_settings();

}  // namespace plebix
