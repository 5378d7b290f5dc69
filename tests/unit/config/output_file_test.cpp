/*
 * Checks that a file is replaced in two steps: create makes a temporary file and leaves the target
 * alone, and commit writes the new contents and puts them in the target's place. Both return 0 or
 * an errno value. Listing the directory after each step shows whether a temporary file was left
 * behind.
 */
#include "config/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/session_fixture.h"

namespace plebix::config {
namespace {

namespace fs = std::filesystem;
using plebix::test::read_file;
using plebix::test::write_file;

std::vector<std::string> entries() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned mode_of(const char* path) {
  // Zeroed so that a failed stat gives mode 0, which no test expects.
  struct stat st {};
  ::stat(path, &st);
  // Drops the file type bits and keeps the permissions with the set-id and sticky bits.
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
  // The target and the temporary file, which lies in the same directory.
  EXPECT_EQ(entries().size(), 2u);
  EXPECT_EQ(read_file("plb1.cfg"), "old");
  ASSERT_EQ(file.commit("new\r\n"), 0);
  EXPECT_EQ(read_file("plb1.cfg"), "new\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"plb1.cfg"});
  // An unusual mode, so a match shows that it was taken over from the old file.
  EXPECT_EQ(mode_of("plb1.cfg"), 0604u);
}

TEST_F(OutputFileTest, ANewFileGetsTheUsualPermissions) {
  // A new file starts from 0666, and without the bits of 027 that is 0640. The mask belongs to the
  // whole process, so the old one is put back afterwards.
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
    // The inner block ends the object's life without a commit, and its destructor has to remove
    // the temporary file.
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
  // Takes no argument, so the pending file is known outside the object. The commit that follows
  // must fail and leave the old contents in place.
  discard_pending_temp_file();
  EXPECT_EQ(entries(), std::vector<std::string>{"plb1.cfg"});
  EXPECT_NE(file.commit("new"), 0);
  EXPECT_EQ(read_file("plb1.cfg"), "old");
}

TEST_F(OutputFileTest, FailuresReportTheirError) {
  OutputFile file;
  EXPECT_EQ(file.create("missing/plb1.cfg"), ENOENT);
  // After a failed create there is no open file to write to.
  EXPECT_EQ(file.commit("x"), EBADF);
  fs::create_directory("plb1.cfg");
  // A directory in the target's place does not disturb create; the error shows only at commit.
  ASSERT_EQ(file.create("plb1.cfg"), 0);
  EXPECT_EQ(file.commit("x"), EISDIR);
  // The object still exists here, so the failed commit itself has removed the temporary file.
  EXPECT_EQ(entries(), std::vector<std::string>{"plb1.cfg"});
}

}  // namespace
}  // namespace plebix::config
