#include "export/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/session_fixture.h"

namespace plebix::exporter {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The names in `dir`, to see that no temporary file is left.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExportOutputFile, ReplacesTheOldFileWholeAndKeepsItsPermissions) {
  TempDir dir;
  EXPECT_EQ(replace_file("polls.json", "first"), 0);
  EXPECT_EQ(read_file(dir / "polls.json"), "first");
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(fs::status(dir / "polls.json").permissions(), static_cast<fs::perms>(0666 & ~mask));

  fs::permissions(dir / "polls.json", static_cast<fs::perms>(0640));
  const std::string big(1 << 20, 'x');
  EXPECT_EQ(replace_file((dir / "polls.json").string(), big), 0);
  EXPECT_EQ(read_file(dir / "polls.json"), big);
  EXPECT_EQ(fs::status(dir / "polls.json").permissions(), static_cast<fs::perms>(0640));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"polls.json"});
}

TEST(ExportOutputFile, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  write_file(dir / "polls.ans", "old bulletin");
  // A target that is a directory: the rename is refused.
  fs::create_directory(dir / "adir");
  EXPECT_EQ(replace_file("adir", "new"), EISDIR);
  EXPECT_TRUE(fs::is_directory(dir / "adir"));
  // A directory that does not exist.
  EXPECT_EQ(replace_file("nowhere/polls.ans", "new"), ENOENT);
  EXPECT_EQ(replace_file("", "new"), ENOENT);
  EXPECT_EQ(read_file(dir / "polls.ans"), "old bulletin");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"adir", "polls.ans"}));
  // A directory that cannot be written (root may write anywhere; the end-to-end
  // test runs the program as another user for it).
  if (::geteuid() != 0) {
    fs::create_directory(dir / "locked");
    write_file(dir / "locked/polls.ans", "old bulletin");
    fs::permissions(dir / "locked", static_cast<fs::perms>(0555));
    EXPECT_EQ(replace_file("locked/polls.ans", "new"), EACCES);
    EXPECT_EQ(read_file(dir / "locked/polls.ans"), "old bulletin");
    fs::permissions(dir / "locked", static_cast<fs::perms>(0755));
  }
}

}  // namespace
}  // namespace plebix::exporter
