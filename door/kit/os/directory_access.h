// Whether other local users may change the names in a directory.
//
// A directory that another user may write lets that user put a name there before
// a program of ours uses it: a symbolic or hard link where the door opens a poll
// file (the door would then write a record into whatever file the link names), a
// socket where the door's console listens (the sysop's monitor would attach to
// it). A directory is the program's own when its owner is this user or root and
// neither its group nor the world may write it. The sticky bit does not make it
// the program's own: it keeps others from removing or renaming names they do not
// own, but not from creating a name that is not there yet (a poll file before the
// first caller or after a reset, the socket between two sessions).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace plebix::kit {

enum class DirectoryAccess {
  Own,      // only this user (and root) may change its names
  Shared,   // another user may
  Unknown,  // it cannot be looked at
};

struct DirectoryCheck {
  DirectoryAccess access = DirectoryAccess::Unknown;
  // "mode 0777, owner bbs": what makes it shared (or why it cannot be looked at).
  std::string why;
};

// The directory of `file`: "PLB31.QST" is in "."; the directory itself is
// followed when it is a link (the link's own place is its parent's business).
[[nodiscard]] DirectoryCheck check_directory_of(const std::string& file);

// `dir` itself, followed when it is a link.
[[nodiscard]] DirectoryCheck check_directory(const std::string& dir);

// The user's login name, or "uid 1001" for a user without one.
[[nodiscard]] std::string user_name(uid_t uid);

// "nobody (uid 65534)", or "uid 1001" for a user without a name: for messages
// about another user's process or file.
[[nodiscard]] std::string describe_user(uid_t uid);

// "mode 0644, owner root": a file's or a directory's permissions as a sysop reads
// them (ls -l, chmod, chown).
[[nodiscard]] std::string describe_mode_and_owner(const struct stat& st);

// Pure but for the owner's name: what `st` (a directory's status) means for the user `self`.
[[nodiscard]] DirectoryCheck check_directory_status(const struct stat& st, uid_t self);

}  // namespace plebix::kit
