// The poll files as the session uses them: the caller's user record, reading one
// question, and the sysop test.
#pragma once

#include <cstdint>

#include "door/polls/records.h"

namespace plebix {

inline constexpr const char* k_question_file_name = "PLB31.QST";
inline constexpr const char* k_user_file_name = "PLB31.USR";

// The caller's record, loaded once by load_user_record and updated in memory when
// the caller votes; rewritten to the user file by save_user_record.
extern UserRecord current_user;
// Its record number in the user file; -1 until load_user_record succeeds.
extern std::int16_t current_user_index;

// True when the kit's user name equals the kit's sysop name byte for byte. An empty
// user name is never the sysop.
[[nodiscard]] bool caller_is_sysop();

// Reads question record `record_number` into `record`. On failure shows
// "Unable to access the question file." or "Unable to read from question file.",
// waits in press_enter_pause and returns false; `record` is then unchanged. The
// file is closed before anything is shown.
[[nodiscard]] bool read_question(int record_number, QuestionRecord& record);

// Finds the caller's record by the kit's user name, or appends a new one, and makes
// it current_user / current_user_index. First, as the session's first use of the
// files, completes a write of either file that a crash tore (repair_torn_poll_file). False, with nothing shown and the session
// state unchanged, when the user file cannot be opened, holds MAX_USERS other
// callers, cannot be read, or the new record could not be written.
[[nodiscard]] bool load_user_record();

// Rewrites current_user at current_user_index, keeping every voted flag that is
// set on disk (the same caller may be on another node) and joining those flags
// into current_user; a flag is never cleared by a save. On failure shows
// "Unable to access the user file." or "Unable to write to user file.", waits in
// press_enter_pause and returns false. The file is closed before anything is shown.
[[nodiscard]] bool save_user_record();

// Joins into current_user the voted flags that the caller's record on disk holds
// (votes the same caller stored on another node), so that a list shows what is
// voted on now. Best effort and silent: when the user file is held or cannot be
// read, current_user stays as it is.
void refresh_voted_flags();

}  // namespace plebix
