#include "door/text/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/session_fixture.h"

namespace plebix::text {
namespace {

namespace fs = std::filesystem;

class RegularFileRead : public testing::Test {
 protected:
  test::TempDir dir;
};

// What a name may point at, and what the read makes of it. None of them blocks:
// a FIFO without a writer and /dev/zero would each hold the door up for ever.
TEST_F(RegularFileRead, ReadsOnlyRegularFilesOfASaneSize) {
  test::write_file(dir / "plain.cfg", "Node 2\r\n");
  test::write_file(dir / "empty.cfg", "");
  test::write_file(dir / "big.cfg", std::string(65, 'x'));
  fs::create_directory(dir / "sub");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "plain.cfg", dir / "link.cfg");
  fs::create_symlink(dir / "nowhere", dir / "dangling.cfg");
  struct Case {
    std::string path;
    RegularFileStatus status;
    std::string bytes;
    const char* kind = nullptr;  // the kind a file that is no regular one is named as
  };
  const Case cases[] = {
      {"plain.cfg", RegularFileStatus::Ok, "Node 2\r\n"},
      {"empty.cfg", RegularFileStatus::Ok, ""},
      {"link.cfg", RegularFileStatus::Ok, "Node 2\r\n"},
      {"big.cfg", RegularFileStatus::TooLarge, ""},
      {"missing.cfg", RegularFileStatus::CannotOpen, ""},
      {"dangling.cfg", RegularFileStatus::CannotOpen, ""},
      {"", RegularFileStatus::CannotOpen, ""},
      {"sub", RegularFileStatus::NotRegular, "", "a directory"},
      {"fifo", RegularFileStatus::NotRegular, "", "a FIFO"},
      {"/dev/zero", RegularFileStatus::NotRegular, "", "a character device"},
      {"/dev/null", RegularFileStatus::NotRegular, "", "a character device"},
  };
  for (const Case& c : cases) {
    const RegularFile got = read_regular_file(c.path, 64);
    EXPECT_EQ(got.status, c.status) << c.path;
    EXPECT_EQ(got.bytes, c.bytes) << c.path;
    EXPECT_EQ(got.ok(), c.status == RegularFileStatus::Ok) << c.path;
    if (c.kind != nullptr) {
      EXPECT_STREQ(file_type_name(got.file_type), c.kind) << c.path;
    }
  }
}

TEST_F(RegularFileRead, AFileOfExactlyTheLimitIsRead) {
  test::write_file(dir / "edge.cfg", std::string(64, 'y'));
  EXPECT_EQ(read_regular_file("edge.cfg", 64).bytes, std::string(64, 'y'));
  EXPECT_EQ(read_regular_file("edge.cfg", 63).status, RegularFileStatus::TooLarge);
}

TEST_F(RegularFileRead, AFileThatCannotBeReadIsAReadError) {
  // /proc/self/mem is a regular file that opens, but reading its first page
  // (never mapped) fails.
  const RegularFile got = read_regular_file("/proc/self/mem");
  if (got.status == RegularFileStatus::CannotOpen) GTEST_SKIP() << "no /proc/self/mem";
  EXPECT_EQ(got.status, RegularFileStatus::ReadError);
  EXPECT_NE(got.sys_errno, 0);
}

}  // namespace
}  // namespace plebix::text
