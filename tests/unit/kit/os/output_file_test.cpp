/*
 * Checks how output reaches its target through create and commit, or through replace_file, which
 * does both in one call. A regular file or a new name goes through a temporary file that takes the
 * target's place at commit, while character devices and FIFOs are written in place. Directories,
 * sockets, block devices and dangling links are refused with an error and a reason. Most checks
 * look at the directory afterwards as well as at the status, because a leftover temporary file or
 * a replaced link is also a failure. The tests use bare names, which depend on the temporary
 * directory being the current one.
 */
#include "door/kit/os/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/device_node.h"
#include "tests/support/fifo_reader.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

namespace fs = std::filesystem;
using plebix::test::read_file;
using plebix::test::write_file;

// The names in `dir`, to see that no temporary file is left.
std::vector<std::string> names_in(const fs::path& dir) {
  // A directory iterator gives names in no fixed order, so they are sorted to compare with a
  // literal list. It skips "." and "..", so an empty directory gives an empty list.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> entries() { return names_in("."); }

// Follows links, so for a link this is the mode of its target. If stat fails, the zeroed struct
// gives 0, which matches none of the modes expected here.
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
  ASSERT_TRUE(file.create("plb1.cfg").ok());
  EXPECT_EQ(file.kind(), OutputKind::Replace);
  // The second entry is the temporary file, which create has already made next to the target.
  // Until commit, readers of plb1.cfg still get the old text.
  EXPECT_EQ(entries().size(), 2u);
  EXPECT_EQ(read_file("plb1.cfg"), "old");
  ASSERT_TRUE(file.commit("new\r\n").ok());
  EXPECT_EQ(read_file("plb1.cfg"), "new\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"plb1.cfg"});
  // 0604 is not a mode that a umask of 022 would give a new file (that is 0644), so finding it
  // shows that the old file's mode was carried over.
  EXPECT_EQ(mode_of("plb1.cfg"), 0604u);
}

TEST_F(OutputFileTest, ANewFileGetsTheUsualPermissions) {
  // With this umask a new file must get 0666 & ~027 = 0640. The umask belongs to the whole
  // process, so the old one is put back after the commit.
  const mode_t old_mask = ::umask(027);
  {
    OutputFile file;
    ASSERT_TRUE(file.create("plb2.cfg").ok());
    ASSERT_TRUE(file.commit("x").ok());
  }
  ::umask(old_mask);
  EXPECT_EQ(mode_of("plb2.cfg"), 0640u);
}

TEST_F(OutputFileTest, WithoutCommitNothingChanges) {
  write_file("plb1.cfg", "old");
  {
    // The inner scope ends without a commit, so the destructor has to remove the temporary file.
    OutputFile file;
    ASSERT_TRUE(file.create("plb1.cfg").ok());
  }
  EXPECT_EQ(read_file("plb1.cfg"), "old");
  EXPECT_EQ(entries(), std::vector<std::string>{"plb1.cfg"});
  {
    // The same for a target that does not exist yet: neither the temporary file nor an empty
    // plb3.cfg may remain.
    OutputFile file;
    ASSERT_TRUE(file.create("plb3.cfg").ok());
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"plb1.cfg"});
}

TEST_F(OutputFileTest, TheSignalPathRemovesTheTemporaryFile) {
  write_file("plb1.cfg", "old");
  OutputFile file;
  ASSERT_TRUE(file.create("plb1.cfg").ok());
  // Removes the temporary file while the OutputFile still counts on it. The commit that follows
  // must then fail and leave the target's old text alone.
  discard_pending_temp_file();
  EXPECT_EQ(entries(), std::vector<std::string>{"plb1.cfg"});
  EXPECT_FALSE(file.commit("new").ok());
  EXPECT_EQ(read_file("plb1.cfg"), "old");
}

TEST_F(OutputFileTest, FailuresReportTheirError) {
  OutputFile file;
  const OutputStatus missing = file.create("missing/plb1.cfg");
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.reason, "No such file or directory");
  // The kind tells how far create got: a missing directory still reports Replace, while a target
  // refused for its type reports None.
  EXPECT_EQ(missing.kind, OutputKind::Replace);
  // A failed create leaves nothing to commit, so commit answers EBADF. The same object can be used
  // for another create afterwards, as the rest of this test does.
  EXPECT_EQ(file.commit("x").error, EBADF);
  // A directory is refused before anything is made.
  fs::create_directory("plb1.cfg");
  const OutputStatus directory = file.create("plb1.cfg");
  EXPECT_EQ(directory.error, EISDIR);
  EXPECT_EQ(directory.reason, "it is a directory");
  EXPECT_EQ(directory.kind, OutputKind::None);
  EXPECT_EQ(file.commit("x").error, EBADF);
  EXPECT_EQ(entries(), std::vector<std::string>{"plb1.cfg"});
  // One commit per create.
  ASSERT_TRUE(file.create("plb2.cfg").ok());
  ASSERT_TRUE(file.commit("x").ok());
  // The first commit used up the temporary file, so the second must fail and "x" must stay in
  // place.
  EXPECT_EQ(file.commit("y").error, EBADF);
  EXPECT_EQ(read_file("plb2.cfg"), "x");
}

TEST(ReplaceFile, ReplacesTheOldFileWholeAndKeepsItsPermissions) {
  plebix::test::TempDir dir;
  EXPECT_TRUE(replace_file("polls.json", "first").ok());
  EXPECT_EQ(read_file(dir / "polls.json"), "first");
  // The umask can only be read by setting it, so it is set to 022 for a moment and put back at
  // once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(fs::status(dir / "polls.json").permissions(), static_cast<fs::perms>(0666 & ~mask));

  // 0640 differs from the usual 0644 of a new file, so the check after the second write can tell a
  // kept mode from a default one.
  fs::permissions(dir / "polls.json", static_cast<fs::perms>(0640));
  const std::string big(1 << 20, 'x');
  EXPECT_TRUE(replace_file((dir / "polls.json").string(), big).ok());
  EXPECT_EQ(read_file(dir / "polls.json"), big);
  EXPECT_EQ(fs::status(dir / "polls.json").permissions(), static_cast<fs::perms>(0640));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"polls.json"});
}

TEST(ReplaceFile, AFailureLeavesTheOldFileAndNoTemporaryFile) {
  plebix::test::TempDir dir;
  write_file(dir / "polls.ans", "old bulletin");
  // A target that is a directory is refused.
  fs::create_directory(dir / "adir");
  EXPECT_EQ(replace_file("adir", "new").error, EISDIR);
  EXPECT_TRUE(fs::is_directory(dir / "adir"));
  // A directory that does not exist.
  EXPECT_EQ(replace_file("nowhere/polls.ans", "new").error, ENOENT);
  EXPECT_EQ(replace_file("", "new").error, ENOENT);
  EXPECT_EQ(read_file(dir / "polls.ans"), "old bulletin");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"adir", "polls.ans"}));
  // A directory that cannot be written (root may write anywhere; the end-to-end
  // test runs the program as another user for it).
  if (::geteuid() != 0) {
    // Mode 0555 takes away the right to add names, so the temporary file cannot be made even
    // though polls.ans itself is writable. The old file must survive the EACCES.
    fs::create_directory(dir / "locked");
    write_file(dir / "locked/polls.ans", "old bulletin");
    fs::permissions(dir / "locked", static_cast<fs::perms>(0555));
    EXPECT_EQ(replace_file("locked/polls.ans", "new").error, EACCES);
    EXPECT_EQ(read_file(dir / "locked/polls.ans"), "old bulletin");
    // Gives the write permission back, without which the files inside could not be deleted when
    // the temporary directory is cleaned up.
    fs::permissions(dir / "locked", static_cast<fs::perms>(0755));
  }
}

// ---- outputs that are not a regular file ----

// The type bits of what is at `path` itself (a link is a link), 0 when nothing is.
mode_t type_at(const fs::path& path) {
  struct stat st {};
  // lstat does not follow links, so the callers can tell a link that was kept from one that a file
  // has replaced.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Everything a reader gets from `fd` until the writer closes.
std::string read_to_end(int fd) {
  std::string got;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is tried again. End of file (0) and other errors both end the
    // loop, and the bytes received so far are returned.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST_F(OutputFileTest, AChainOfLinksIsFollowedAndItsFileReplacedInItsOwnDirectory) {
  fs::create_directories("www/data");
  fs::create_directory("bbs");
  write_file("www/data/polls.json", "old");
  ::chmod("www/data/polls.json", 0640);
  // bbs/polls.json -> ../www/polls.json -> data/polls.json, relative to each
  // link's own directory; and an absolute link to the same file.
  fs::create_symlink("data/polls.json", "www/polls.json");
  fs::create_symlink("../www/polls.json", "bbs/polls.json");
  fs::create_symlink(fs::absolute("www/data/polls.json"), "absolute.json");
  const std::string big(1 << 20, 'j');
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The second round starts from the file the first one put in place, so the 0640 has to survive
  // two replacements, the second with 1 MiB of data.
  for (const Case& c : {Case{"bbs/polls.json", "through two links"}, Case{"absolute.json", big}}) {
    SCOPED_TRACE(c.name);
    OutputFile file;
    ASSERT_TRUE(file.create(c.name).ok());
    EXPECT_EQ(file.kind(), OutputKind::Replace);
    // The temporary file must be in the directory of the final target, not in that of the link,
    // since a rename replaces a file in one step only within one file system.
    EXPECT_TRUE(fs::equivalent(fs::path(file.temp_path()).parent_path(), "www/data")) << file.temp_path();
    ASSERT_TRUE(file.commit(c.bytes).ok());
    EXPECT_EQ(read_file("www/data/polls.json"), c.bytes);
    EXPECT_EQ(type_at("www/data/polls.json"), S_IFREG);
    EXPECT_EQ(mode_of("www/data/polls.json"), 0640u);
  }
  // The links must keep their exact text, which shows that they were followed and not rewritten.
  EXPECT_EQ(fs::read_symlink("bbs/polls.json"), "../www/polls.json");
  EXPECT_EQ(fs::read_symlink("www/polls.json"), "data/polls.json");
  EXPECT_EQ(type_at("absolute.json"), S_IFLNK);
  EXPECT_EQ(names_in("www/data"), std::vector<std::string>{"polls.json"});
  EXPECT_EQ(names_in("www"), (std::vector<std::string>{"data", "polls.json"}));
  EXPECT_EQ(names_in("bbs"), std::vector<std::string>{"polls.json"});
}

TEST_F(OutputFileTest, ALinkToNowhereIsRefusedAndNothingIsMade) {
  fs::create_directory("www");
  struct Case {
    const char* link;
    const char* to;
    const char* reason;
  };
  // The directory www exists, so the file for gone.json could have been created, yet it is
  // refused. For far.json even the directory is missing. chain.json leads to gone.json and must
  // name www/polls.json, where the chain stops.
  const Case cases[] = {
      {"gone.json", "www/polls.json", "it is a link to www/polls.json, which does not exist"},
      {"far.json", "/nonexistent-plebix/polls.json",
       "it is a link to /nonexistent-plebix/polls.json, which does not exist"},
      // The end of a chain is named.
      {"chain.json", "gone.json", "it is a link to www/polls.json, which does not exist"},
  };
  for (const Case& c : cases) fs::create_symlink(c.to, c.link);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const OutputStatus status = replace_file(c.link, "new");
    EXPECT_EQ(status.error, ENOENT);
    EXPECT_EQ(status.reason, c.reason);
    EXPECT_EQ(status.kind, OutputKind::None);
    EXPECT_EQ(fs::read_symlink(c.link), c.to);
  }
  EXPECT_TRUE(fs::is_empty("www"));
  EXPECT_EQ(entries(), (std::vector<std::string>{"chain.json", "far.json", "gone.json", "www"}));
  // A loop of links.
  fs::create_symlink("loop2", "loop1");
  // loop1 and loop2 point at each other, so following them never ends and the error is ELOOP,
  // unlike the ENOENT of a dangling link.
  fs::create_symlink("loop1", "loop2");
  EXPECT_EQ(replace_file("loop1", "new").error, ELOOP);
  EXPECT_EQ(type_at("loop1"), S_IFLNK);
}

// A program's own file takes no link, whoever planted it: the link and what it
// leads to stay as they are; a regular file or nothing is written as usual.
TEST_F(OutputFileTest, AnOwnFileIsNeverWrittenThroughALinkOrIntoAnythingButAFile) {
  OutputOptions own;
  own.own_file = true;
  write_file("private", "the user's own");
  fs::create_symlink("private", "STATE");
  fs::create_symlink("nowhere", "DANGLING");
  fs::create_directory("DIR");
  ::mkfifo("FIFO", 0600);
  struct Case {
    const char* name;
    int error;
  };
  // With own_file set, links fail with ELOOP whether or not their target exists. A directory gives
  // ENOTSUP where the default options give EISDIR, and a FIFO is refused where it would otherwise
  // be written in place.
  for (const Case& c : {Case{"STATE", ELOOP}, Case{"DANGLING", ELOOP}, Case{"DIR", ENOTSUP},
                        Case{"FIFO", ENOTSUP}}) {
    SCOPED_TRACE(c.name);
    const OutputStatus status = replace_file(c.name, "new state", own);
    EXPECT_EQ(status.error, c.error);
    EXPECT_FALSE(status.reason.empty());
  }
  EXPECT_EQ(read_file("private"), "the user's own");
  EXPECT_EQ(type_at("STATE"), S_IFLNK);
  EXPECT_EQ(type_at("FIFO"), S_IFIFO);
  ASSERT_TRUE(replace_file("NEW", "first", own).ok());
  // The second call finds a regular file under the name, the first found nothing. Both cases must
  // work with own_file set.
  ASSERT_TRUE(replace_file("NEW", "second", own).ok());
  EXPECT_EQ(read_file("NEW"), "second");
  EXPECT_EQ(entries(), (std::vector<std::string>{"DANGLING", "DIR", "FIFO", "NEW", "STATE", "private"}));
}

TEST_F(OutputFileTest, WhatIsNeitherAFileNorADeviceNorAFifoIsRefused) {
  fs::create_directory("adir");
  fs::create_directory_symlink("adir", "dirlink");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "sock");
  // bind creates the name "sock" in the current directory. A relative name also stays within the
  // short sun_path, which a long temporary path might not.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    const char* name;
    int error;
    const char* reason;
    mode_t type;
  };
  // The type column is what lstat must still find at the name afterwards. dirlink is refused
  // because it leads to a directory, but it has to remain a link itself.
  std::vector<Case> cases = {
      {"adir", EISDIR, "it is a directory", S_IFDIR},
      {"dirlink", EISDIR, "it is a directory", S_IFLNK},
      {"sock", ENXIO, "it is a socket", S_IFSOCK},
  };
  // A block device: a node of its own for a RAM disk, which the test never opens.
  if (::mknod("disk", S_IFBLK | 0600, ::makedev(1, 0)) == 0) {
    // Making a device node needs privileges, so this row is added only where mknod succeeded.
    cases.push_back({"disk", ENOTSUP, "it is a block device (a disk)", S_IFBLK});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputFile file;
    const OutputStatus status = file.create(c.name);
    EXPECT_EQ(status.error, c.error);
    EXPECT_EQ(status.reason, c.reason);
    EXPECT_EQ(status.kind, OutputKind::None);
    EXPECT_TRUE(file.temp_path().empty());
    EXPECT_EQ(file.commit("new").error, EBADF);
    EXPECT_EQ(type_at(c.name), c.type);
  }
  EXPECT_TRUE(fs::is_empty("adir"));
  // Each row stands for one name in the directory, so with three rows there must be exactly three
  // entries, and a temporary file would make a fourth.
  EXPECT_EQ(entries().size(), cases.size()) << "no temporary file";
  ::close(sock);
}

TEST_F(OutputFileTest, ACharacterDeviceIsWrittenInPlaceAndStaysADevice) {
  const fs::path null = dir / "null";
  std::string why_not;
  // The body reports by returning a string, because the ASSERT macros work only in functions that
  // return void. An empty string means success. When there is no result at all, the device could
  // not be provided and the test is skipped with the reason in why_not.
  const auto result = plebix::test::with_device_like(
      "/dev/null", null,
      [&]() -> std::string {
        // The full path and the bare name must behave alike: no temporary path after create, and a
        // commit that writes into the device.
        for (const std::string& name : {null.string(), std::string("null")}) {
          OutputFile file;
          const OutputStatus made = file.create(name);
          if (!made.ok()) return "create: " + made.reason;
          if (made.kind != OutputKind::InPlace || !file.temp_path().empty()) return "not written in place";
          const OutputStatus written = file.commit(std::string(100000, 'x'));
          if (!written.ok()) return "commit: " + written.reason;
        }
        // Through a link, too.
        fs::create_symlink("null", "null-link");
        if (const OutputStatus s = replace_file("null-link", "through a link"); !s.ok()) return "link: " + s.reason;
        struct stat st {};
        // The type and the device number are both compared, so that neither a regular file nor a
        // different device at this name would pass.
        if (::lstat(null.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != ::makedev(1, 3)) {
          return "the device was replaced";
        }
        if (type_at("null-link") != S_IFLNK) return "the link was replaced";
        if (names_in(dir.path()) != std::vector<std::string>{"null", "null-link"}) return "a file was left";
        fs::remove("null-link");
        return "";
      },
      why_not);
  if (!result) GTEST_SKIP() << why_not;
  EXPECT_EQ(*result, "");
}

TEST_F(OutputFileTest, ADeviceThatRefusesTheBytesFailsWithItsError) {
  std::string why_not;
  const auto result = plebix::test::with_device_like(
      "/dev/full", dir / "full",
      []() -> std::string {
        // /dev/full can be opened but fails each write with ENOSPC. The error therefore comes from
        // the writing itself, and the kind is already InPlace.
        const OutputStatus status = replace_file("full", "x");
        if (status.error != ENOSPC || status.reason != "No space left on device") return "got " + status.reason;
        if (status.kind != OutputKind::InPlace) return "not in place";
        if (type_at("full") != S_IFCHR) return "the device was replaced";
        if (entries() != std::vector<std::string>{"full"}) return "a file was left";
        return "";
      },
      why_not);
  if (!result) GTEST_SKIP() << why_not;
  EXPECT_EQ(*result, "");
}

TEST_F(OutputFileTest, AFifoIsWrittenInPlaceToItsReader) {
  ASSERT_EQ(::mkfifo("polls.fifo", 0600), 0);
  fs::create_symlink("polls.fifo", "fifo-link");
  // More than a pipe holds, so that the writes must wait for the reader.
  std::string bytes;
  // The lines are numbered so that lost, repeated or reordered pieces change the text. 300000
  // bytes are well above the 65536 that a Linux pipe holds by default.
  for (int i = 0; bytes.size() < 300000; ++i) bytes += "line " + std::to_string(i) + "\n";
  for (const char* name : {"polls.fifo", "fifo-link"}) {
    SCOPED_TRACE(name);
    // The reader has to be at work while replace_file writes, since the writer cannot finish until
    // the pipe is drained. It reads polls.fifo in both rounds, also when the writer goes through
    // the link.
    plebix::test::FifoReader reader("polls.fifo");
    const OutputStatus status = replace_file(name, bytes);
    const std::string got = reader.take();
    EXPECT_TRUE(status.ok()) << status.reason;
    EXPECT_EQ(status.kind, OutputKind::InPlace);
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not 300 KB of text.
    EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes";
  }
  EXPECT_EQ(type_at("polls.fifo"), S_IFIFO);
  EXPECT_EQ(type_at("fifo-link"), S_IFLNK);
  EXPECT_EQ(entries(), (std::vector<std::string>{"fifo-link", "polls.fifo"}));
}

TEST_F(OutputFileTest, AFifoWithoutAReaderIsWaitedForAsLongAsAsked) {
  ASSERT_EQ(::mkfifo("polls.fifo", 0600), 0);
  // No reader ever comes: the writer gives up when the wait is over.
  std::chrono::milliseconds paused{0};
  int pauses = 0;
  OutputOptions patient;
  patient.reader_wait = std::chrono::seconds(2);
  // Stands in for the real sleep, so the two seconds are only added up and the test does not wait.
  patient.pause = [&](std::chrono::milliseconds step) {
    paused += step;
    ++pauses;
  };
  OutputStatus status = replace_file("polls.fifo", "x", patient);
  EXPECT_EQ(status.error, ENXIO);
  EXPECT_EQ(status.reason, "no program opened the FIFO to read it within 2 seconds");
  EXPECT_EQ(status.kind, OutputKind::InPlace);
  // The steps must add up to exactly the wait asked for. More than one pause shows that the FIFO
  // is tried again in between.
  EXPECT_EQ(paused, std::chrono::seconds(2));
  EXPECT_GT(pauses, 1);
  // No wait at all: one attempt.
  pauses = 0;
  // With a wait of zero the pause function is not called, and the reason leaves out the time.
  patient.reader_wait = std::chrono::milliseconds(0);
  status = replace_file("polls.fifo", "x", patient);
  EXPECT_EQ(status.reason, "no program opened the FIFO to read it");
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(type_at("polls.fifo"), S_IFIFO);
  EXPECT_EQ(entries(), std::vector<std::string>{"polls.fifo"});

  // A reader that comes during the wait gets the whole text.
  int reader = -1;
  pauses = 0;
  patient.reader_wait = std::chrono::seconds(2);
  patient.pause = [&](std::chrono::milliseconds) {
    // The reader opens the FIFO from inside the third pause, on the writer's own thread. Without
    // O_NONBLOCK this open would block until a writer came, and the writer could not go on.
    if (++pauses == 3) reader = ::open("polls.fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  };
  status = replace_file("polls.fifo", "the export", patient);
  EXPECT_TRUE(status.ok()) << status.reason;
  // The attempt after the third pause must succeed, so a fourth pause would mean that the reader
  // was missed.
  EXPECT_EQ(pauses, 3);
  ASSERT_GE(reader, 0);
  // The ten bytes fit in the pipe and wait there while the reader is open. The writer has closed
  // its end by now, so reading stops at end of file.
  EXPECT_EQ(read_to_end(reader), "the export");
  ::close(reader);
}

}  // namespace
}  // namespace plebix::kit
