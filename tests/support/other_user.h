// A program of ours run as another user (nobody), for tests that run as root
// and need permissions to hold: root may write anywhere, nobody may not.
//
// Wherever the tests run, nobody may not reach the build: a clone in root's home
// (mode 0700) keeps every program out of its reach. So the program is copied to
// a directory of its own under the system's temporary directory, which nobody may
// enter; a test whose directories nobody cannot reach skips, and says why.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace plebix::test {

inline constexpr uid_t k_nobody = 65534;

// Why no second user can be had here ("" when one can): only root may become another user.
std::string other_user_unavailable();

// In a forked child: gives up root's rights for nobody's (groups, group, user).
// False when that failed; the child should end then.
[[nodiscard]] bool become_nobody();

// Whether nobody may enter `dir`, each directory above it included: "" when it
// may, else why not ("nobody cannot enter /root/clone: Permission denied").
std::string unreachable_for_nobody(const std::filesystem::path& dir);

// A copy of a program that nobody may run, removed again with the object.
class ProgramForNobody {
 public:
  explicit ProgramForNobody(const std::filesystem::path& program);
  ~ProgramForNobody();
  ProgramForNobody(const ProgramForNobody&) = delete;
  ProgramForNobody& operator=(const ProgramForNobody&) = delete;

  // The copy's path; empty when there is none.
  const std::string& path() const { return m_path; }
  // "" when the copy can be run as nobody, else why not (the test skips with it).
  const std::string& unavailable() const { return m_unavailable; }

 private:
  std::filesystem::path m_dir;
  std::string m_path;
  std::string m_unavailable;
};

}  // namespace plebix::test
