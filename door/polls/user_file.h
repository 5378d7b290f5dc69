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

}  // namespace plebix
