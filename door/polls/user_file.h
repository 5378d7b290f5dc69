// Finding the caller's record in the user file, independent of the session.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/polls/records.h"
#include "door/polls/shared_file.h"

namespace plebix {

enum class UserLookup {
  Found,        // the name was in the file; the record is as stored
  Created,      // a new record (the name, no votes) was appended
  Full,         // MAX_USERS records and the name is not among them
  ReadFailed,   // a whole record inside the file could not be read
  WriteFailed,  // the new record could not be written whole
};

struct UserSlot {
  UserLookup status = UserLookup::ReadFailed;
  UserRecord record{};
  std::int16_t index = -1;  // record number; valid when ok()
  // ReadFailed, WriteFailed: the record that failed and the system's error number
  // (0 when it was cut short without one).
  std::size_t failed_record = 0;
  int sys_errno = 0;

  [[nodiscard]] bool ok() const {
    return status == UserLookup::Found || status == UserLookup::Created;
  }
};

// The name as a user record stores it: cut to k_name_length bytes.
[[nodiscard]] std::string_view stored_user_name(std::string_view name);

// Looks for the record whose name equals `name` byte for byte (case-sensitive),
// comparing the name as it would be stored. When it is missing and the file holds
// fewer than MAX_USERS records, appends a new record for it with all voted flags 0.
// `file` must be open with "a+b" for the append.
[[nodiscard]] UserSlot find_or_append_user(SharedFile& file, std::string_view name);

// Every voted flag set in `from` is set in `into` as well; no flag is cleared.
void keep_voted_flags(UserRecord& into, const UserRecord& from);

enum class UserSave {
  Written,      // the record is on disk, with every flag of disk and memory
  ReadFailed,   // the record at the index could not be read whole, or holds
                // another caller's name: nothing was written
  WriteFailed,  // the record could not be written whole
};

// Rewrites the caller's record `user` at `index` in `file` ("r+b"). The record on
// disk is read again inside this open first and every flag set there is kept and
// joined into `user`: the same caller on another node may have voted meanwhile,
// and a save never wipes that vote. A slot holding another name (the files were
// reset meanwhile) is never overwritten.
[[nodiscard]] UserSave save_user_in(SharedFile& file, std::int16_t index, UserRecord& user);

// Joins the flags of the caller's record on disk at `index` into `user`, without
// writing. False, with `user` unchanged, when the slot cannot be read or holds
// another name.
[[nodiscard]] bool join_voted_flags_in(const SharedFile& file, std::int16_t index, UserRecord& user);

}  // namespace plebix
