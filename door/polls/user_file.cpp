#include "door/polls/user_file.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <span>

#include "door/polls/record_io.h"

namespace plebix {

std::string_view stored_user_name(std::string_view name) {
  return name.substr(0, std::min(name.size(), k_name_length));
}

UserSlot find_or_append_user(SharedFile& file, std::string_view name) {
  const std::string_view key = stored_user_name(name);
  // The count of whole records decides both where the scan ends and whether the
  // file is full. A record that cannot be read inside that count is an error, not
  // the end of the file: taking it for the end would append a second record for a
  // caller who is further on.
  const std::size_t count = user_record_count(file);
  constexpr auto k_index_limit = static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max());
  const std::size_t scan = std::min(count, k_index_limit + 1);
  // The names are compared in the images as read, a chunk at a time: every other
  // node's vote waits while this open holds the file.
  std::optional<UserSlot> found;
  const std::size_t visited =
      scan_records(file, UserRecord::k_size, scan, [&](std::size_t i, std::span<const std::uint8_t> image) {
        if (!holds_user_name(image, key)) return true;
        UserBytes bytes{};
        std::copy(image.begin(), image.end(), bytes.begin());
        found = UserSlot{UserLookup::Found, decode(bytes), static_cast<std::int16_t>(i)};
        return false;
      });
  if (found) return *found;
  if (visited < scan) return {UserLookup::ReadFailed, {}, -1, visited, errno};
  if (count >= static_cast<std::size_t>(MAX_USERS)) return {UserLookup::Full, {}, -1};

  UserRecord fresh;
  set_text(fresh.name, key);
  // The append returns where the record really landed (after the last whole
  // record), which is the index to rewrite later.
  const auto landed = append_user_record(file, fresh);
  if (!landed) return {UserLookup::WriteFailed, {}, -1, count, errno};
  return {UserLookup::Created, fresh, static_cast<std::int16_t>(*landed)};
}

void keep_voted_flags(UserRecord& into, const UserRecord& from) {
  // Most of the time memory and disk hold the same flags: one comparison.
  if (into.voted == from.voted) return;
  for (std::size_t k = 0; k < into.voted.size(); ++k) {
    if (into.voted[k] == 0) into.voted[k] = from.voted[k];
  }
}

bool join_voted_flags_in(const SharedFile& file, std::int16_t index, UserRecord& user) {
  if (index < 0) return false;
  const auto stored = read_user_record(file, static_cast<std::size_t>(index));
  if (!stored || text_of(stored->name) != text_of(user.name)) return false;
  keep_voted_flags(user, *stored);
  return true;
}

UserSave save_user_in(SharedFile& file, std::int16_t index, UserRecord& user) {
  if (!join_voted_flags_in(file, index, user)) return UserSave::ReadFailed;
  if (!write_user_record(file, static_cast<std::size_t>(index), user)) return UserSave::WriteFailed;
  return UserSave::Written;
}

}  // namespace plebix
