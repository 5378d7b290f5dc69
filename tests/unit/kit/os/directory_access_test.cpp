// Whether other users may change the names in a directory: its mode and owner,
// as the user the program runs as sees them.
#include "door/kit/os/directory_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

namespace fs = std::filesystem;

// Builds the stat result in memory, so the table below can pair modes with owners that the test
// user could not create on disk. Fields other than mode and owner stay zero.
struct stat directory(mode_t mode, uid_t owner) {
  struct stat st {};
  st.st_mode = S_IFDIR | mode;
  st.st_uid = owner;
  return st;
}

TEST(DirectoryAccess, ModeAndOwnerDecide) {
  constexpr uid_t k_self = 1000;
  constexpr uid_t k_other = 1001;
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    DirectoryAccess access;
  };
  // Shared follows from a write bit for group or others, or from a foreign owner. For example,
  // 0757 & 0022 leaves 0002, so it is Shared, while 02755 & 0022 leaves 0 and stays Own. The
  // sticky bit changes nothing: 01777 is Shared even when root owns it.
  const std::vector<Case> cases = {
      {"its own, 0755", 0755, k_self, DirectoryAccess::Own},
      {"its own, 0700", 0700, k_self, DirectoryAccess::Own},
      {"its own, set-group-id", 02755, k_self, DirectoryAccess::Own},
      {"root's, 0755", 0755, 0, DirectoryAccess::Own},
      {"its group may write", 0775, k_self, DirectoryAccess::Shared},
      {"anybody may write", 0777, k_self, DirectoryAccess::Shared},
      {"anybody may write, sticky", 01777, k_self, DirectoryAccess::Shared},
      {"its group may write, sticky", 01770, k_self, DirectoryAccess::Shared},
      {"only others may write", 0757, k_self, DirectoryAccess::Shared},
      {"root's, anybody may write", 01777, 0, DirectoryAccess::Shared},
      {"another user's, 0755", 0755, k_other, DirectoryAccess::Shared},
      {"another user's, 0700", 0700, k_other, DirectoryAccess::Shared},
  };
  for (const Case& c : cases) {
    const DirectoryCheck check = check_directory_status(directory(c.mode, c.owner), k_self);
    EXPECT_EQ(check.access, c.access) << c.name;
  }
  // Root owns everything it may write through; another user's directory is not its own.
  EXPECT_EQ(check_directory_status(directory(0755, 0), 0).access, DirectoryAccess::Own);
  // Ownership does not work both ways: root's 0755 directory is Own for uid 1000, but uid 1000's
  // is Shared for root.
  EXPECT_EQ(check_directory_status(directory(0755, k_self), 0).access, DirectoryAccess::Shared);
}

TEST(DirectoryAccess, TheReasonGivesModeAndOwner) {
  // The mode is printed as four octal digits including the sticky bit. A uid without an account
  // name appears as its number, so 4242424 must be unassigned on the test machine.
  EXPECT_EQ(check_directory_status(directory(01777, 0), 1000).why, "mode 1777, owner root");
  EXPECT_EQ(check_directory_status(directory(0755, 4242424), 1000).why,
            "mode 0755, owner uid 4242424");
  EXPECT_EQ(describe_user(0), "root (uid 0)");
  EXPECT_EQ(describe_user(4242424), "uid 4242424");
  EXPECT_EQ(user_name(4242424), "uid 4242424");
}

// A file's directory is looked at, as the program would open the file: a bare
// name is in the current directory.
TEST(DirectoryAccess, AFilesDirectoryOnDisk) {
  test::TempDir dir;
  fs::create_directory(dir / "open");
  fs::permissions(dir / "open", fs::perms::all);
  fs::create_directory_symlink(dir / "open", dir / "link");
  // Sets 0755 explicitly, so that the Own results below do not depend on the umask.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(check_directory_of("PLB31.QST").access, DirectoryAccess::Own);
  EXPECT_EQ(check_directory_of((dir / "PLB31.QST").string()).access, DirectoryAccess::Own);
  EXPECT_EQ(check_directory_of("open/PLB31.QST").access, DirectoryAccess::Shared);
  // The link's target is what counts: the reason must show the 0777 of "open".
  const DirectoryCheck through_link = check_directory_of("link/PLB31.QST");
  EXPECT_EQ(through_link.access, DirectoryAccess::Shared);
  EXPECT_EQ(through_link.why, "mode 0777, owner " + user_name(::geteuid()));
  EXPECT_EQ(check_directory_of("missing/PLB31.QST").access, DirectoryAccess::Unknown);
  test::write_file(dir / "file", "x");
  // Here the path itself is the directory to check, so a regular file gives Unknown, as a missing
  // directory does.
  EXPECT_EQ(check_directory("file").access, DirectoryAccess::Unknown);
  EXPECT_EQ(check_directory("/").access, DirectoryAccess::Own);
}

}  // namespace
}  // namespace plebix::kit
