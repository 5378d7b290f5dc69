/*
 * Judges from a directory's owner and mode whether other users may change its names, and words
 * both for messages. check_directory_of reduces a file's path to its directory, check_directory
 * looks that up, and check_directory_status decides for the effective user.
 */
#include "door/kit/os/directory_access.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace plebix::kit {

namespace {

// Nullopt covers a failed lookup, an entry too big for the buffer and a uid without an entry
// (success with `found` null); callers then show the number.
std::optional<std::string> login_name(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> buffer{};
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    return std::string(found->pw_name);
  }
  return std::nullopt;
}

}  // namespace

std::string user_name(uid_t uid) { return login_name(uid).value_or("uid " + std::to_string(uid)); }

std::string describe_user(uid_t uid) {
  const std::string number = "uid " + std::to_string(uid);
  const auto name = login_name(uid);
  return name ? *name + " (" + number + ")" : number;
}

std::string describe_mode_and_owner(const struct stat& st) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return std::string("mode ") + mode + ", owner " + user_name(st.st_uid);
}

DirectoryCheck check_directory_status(const struct stat& st, uid_t self) {
  const bool others_own_it = st.st_uid != self && st.st_uid != 0;
  // One write bit is enough: 0775 has the group's (0020) and is Shared, 0755 has neither.
  const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return {others_own_it || others_write ? DirectoryAccess::Shared : DirectoryAccess::Own,
          describe_mode_and_owner(st)};
}

DirectoryCheck check_directory(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0) {
    return {DirectoryAccess::Unknown, std::strerror(errno)};
  }
  if (!S_ISDIR(st.st_mode)) return {DirectoryAccess::Unknown, std::strerror(ENOTDIR)};
  return check_directory_status(st, ::geteuid());
}

DirectoryCheck check_directory_of(const std::string& file) {
  const auto slash = file.find_last_of('/');
  if (slash == std::string::npos) return check_directory(".");
  // For "/a.qst" the slash is at 0 and an empty substr would mean ".", so the root is named
  // outright; "x/a.qst" gives "x".
  return check_directory(slash == 0 ? std::string("/") : file.substr(0, slash));
}

}  // namespace plebix::kit
