#include "door/kit/os/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

namespace fs = std::filesystem;
using plebix::test::read_file;
using plebix::test::write_file;

// The names in `dir`, to see that no temporary file is left.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> entries() { return names_in("."); }

unsigned mode_of(const char* path) {
  struct stat st {};
  ::stat(path, &st);
  return st.st_mode & 07777;
}

class OutputFileTest : public ::testing::Test {
 protected:
  plebix::test::TempDir dir;
};

TEST_F(OutputFileTest, CommitReplacesTheTargetAndLeavesNoTemporaryFile) {
  write_file("plb1.cfg", "old");
  ::chmod("plb1.cfg", 0604);
  OutputFile file;
  ASSERT_EQ(file.create("plb1.cfg"), 0);
  EXPECT_EQ(entries().size(), 2u);
  EXPECT_EQ(read_file("plb1.cfg"), "old");
  ASSERT_EQ(file.commit("new\r\n"), 0);
  EXPECT_EQ(read_file("plb1.cfg"), "new\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"plb1.cfg"});
  EXPECT_EQ(mode_of("plb1.cfg"), 0604u);
}

TEST_F(OutputFileTest, ANewFileGetsTheUsualPermissions) {
  const mode_t old_mask = ::umask(027);
  {
    OutputFile file;
    ASSERT_EQ(file.create("plb2.cfg"), 0);
    ASSERT_EQ(file.commit("x"), 0);
  }
  ::umask(old_mask);
  EXPECT_EQ(mode_of("plb2.cfg"), 0640u);
}

TEST_F(OutputFileTest, WithoutCommitNothingChanges) {
  write_file("plb1.cfg", "old");
  {
    OutputFile file;
    ASSERT_EQ(file.create("plb1.cfg"), 0);
  }
  EXPECT_EQ(read_file("plb1.cfg"), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"plb1.cfg"});
  {
    OutputFile file;
    ASSERT_EQ(file.create("plb3.cfg"), 0);
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"plb1.cfg"});
}

TEST_F(OutputFileTest, TheSignalPathRemovesTheTemporaryFile) {
  write_file("plb1.cfg", "old");
  OutputFile file;
  ASSERT_EQ(file.create("plb1.cfg"), 0);
  discard_pending_temp_file();
  EXPECT_EQ(entries(), std::vector<std::string>{"plb1.cfg"});
  EXPECT_NE(file.commit("new"), 0);
  EXPECT_EQ(read_file("plb1.cfg"), "old");
}

TEST_F(OutputFileTest, FailuresReportTheirError) {
  OutputFile file;
  EXPECT_EQ(file.create("missing/plb1.cfg"), ENOENT);
  EXPECT_EQ(file.commit("x"), EBADF);
  fs::create_directory("plb1.cfg");
  ASSERT_EQ(file.create("plb1.cfg"), 0);
  EXPECT_EQ(file.commit("x"), EISDIR);
  EXPECT_EQ(entries(), std::vector<std::string>{"plb1.cfg"});
}

TEST(ReplaceFile, ReplacesTheOldFileWholeAndKeepsItsPermissions) {
  plebix::test::TempDir dir;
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

TEST(ReplaceFile, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  plebix::test::TempDir dir;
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
}  // namespace plebix::kit
