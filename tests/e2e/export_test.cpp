// plbexp as a sysop runs it, by hand and from cron: the fixed question file in
// every format byte for byte, every bad question file and output place, a file
// held by a node, 700 questions, and exports again and again while eight nodes
// vote.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "door/polls/poll_store.h"
#include "door/polls/records.h"
#include "door/polls/shared_file.h"
#include "tests/support/device_node.h"
#include "tests/support/fifo_reader.h"
#include "tests/support/manual_clock.h"
#include "tests/support/other_user.h"
#include "tests/support/session_fixture.h"
#include "tests/unit/polls/poll_session.h"
#include "plebix_version.h"

namespace plebix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// start() hands this path to execv, which does not search PATH, and the child runs in the test's
// temporary directory, so the macro has to hold a path that resolves from there.
const std::string k_plbexp = PLBEXP_BINARY;
const fs::path k_fixture = fs::path(PLEBIX_SOURCE_DIR) / "tests/data/export";

// What one finished run left behind. The -1 stands until wait_code() fills it in, and no exit
// status can equal it, since those run from 0 to 255.
struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

// Rewinds before reading, because the descriptor shares its offset with the copy the child wrote
// through and so stands at the end of the output. A failed read ends the loop like the end of the
// file does, so it would show as text cut short.
std::string read_all(int fd) {
  std::string bytes;
  ::lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Starts plbexp with `args` in the current directory, its output and errors into
// memory files. With `as_nobody` (a copy of plbexp that nobody may run) it runs
// as nobody, root's rights dropped first, so that permissions hold.
pid_t start(const std::vector<std::string>& args, int out, int err, const ProgramForNobody* as_nobody = nullptr) {
  // The strings are copied so that argv can point at writable characters, as execv asks. `all` has
  // to outlive the fork; the child then works on its own copy of both vectors.
  std::vector<std::string> all = {as_nobody != nullptr ? as_nobody->path() : k_plbexp};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // Rights are dropped only after the output is in place and before plbexp starts. The exit code
    // 126 tells a failed change of user from 127, a program that could not be started.
    if (as_nobody != nullptr && !become_nobody()) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits again when a signal interrupts the call. A program killed by a signal gets 128 plus its
// number, as in a shell: SIGKILL (9) gives 137, so a crash never passes for one of the small exit
// codes the tests expect.
int wait_code(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The output is read only after the program has ended. Memory files make that possible: with a
// pipe, a long export would fill it and block, while this process waited for an end that never
// came.
Ran run(const std::vector<std::string>& args, const ProgramForNobody* as_nobody = nullptr) {
  const int out = ::memfd_create("plbexp-out", MFD_CLOEXEC);
  const int err = ::memfd_create("plbexp-err", MFD_CLOEXEC);
  Ran r;
  r.code = wait_code(start(args, out, err, as_nobody));
  r.out = read_all(out);
  r.err = read_all(err);
  ::close(out);
  ::close(err);
  return r;
}

// Sorted because a directory is listed in no fixed order. Tests compare with lists in byte order,
// where capitals come first: PLB31.QST stands before adir. Subdirectories are named but not
// entered.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// `file` serves twice: it names the expected bytes in the fixture directory and the output that
// plbexp writes in the temporary one.
struct Golden {
  const char* format;
  bool utf8;
  const char* file;
};

constexpr Golden k_golden[] = {
    {"text", false, "results.txt"}, {"text", true, "results-utf8.txt"}, {"ansi", false, "results.ans"},
    {"ansi", true, "results-utf8.ans"}, {"csv", false, "results.csv"},  {"json", false, "results.json"},
    {"html", false, "results.html"},
};

// tests/data/export/make_questions.py describes the records of the fixed file.
TEST(ExportProgram, WritesTheFixedQuestionFileByteForByteInEveryFormat) {
  // The tests give plbexp bare names and then look for the files under `dir`, so they rely on this
  // object making its directory the current one. It has to exist before the first run.
  TempDir dir;
  const std::string questions = (k_fixture / "PLB31.QST").string();
  for (const Golden& g : k_golden) {
    SCOPED_TRACE(g.file);
    const std::string expected = read_file(k_fixture / g.file);
    // Without this check, an empty expected text would equal an export that wrote nothing.
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> args = {g.format, g.file, "-questions", questions};
    if (g.utf8) args.push_back("-utf8");
    const Ran to_file = run(args);
    EXPECT_EQ(to_file.code, 0) << to_file.err;
    EXPECT_EQ(to_file.err, "");
    EXPECT_EQ(to_file.out, "");
    // Compared inside EXPECT_TRUE so that a mismatch names the file instead of printing two whole
    // exports, escape sequences included.
    EXPECT_TRUE(read_file(dir / g.file) == expected) << "differs from tests/data/export/" << g.file;
    // The same bytes on standard output; and the question file read from the
    // current directory by default.
    fs::copy_file(k_fixture / "PLB31.QST", dir / "PLB31.QST", fs::copy_options::overwrite_existing);
    // With no output name the export goes to standard output, and without -questions the name
    // PLB31.QST is used. The switch is spelt -utf8 above and --UTF8 here, so both forms have to be
    // accepted.
    std::vector<std::string> to_stdout = {g.format};
    if (g.utf8) to_stdout.push_back("--UTF8");
    const Ran out = run(to_stdout);
    EXPECT_EQ(out.code, 0) << out.err;
    EXPECT_TRUE(out.out == expected);
  }
  EXPECT_EQ(read_file(dir / "PLB31.QST"), read_file(k_fixture / "PLB31.QST")) << "the poll file is only read";
}

TEST(ExportProgram, BadQuestionFilesEndWithAMessageAndKeepTheOldExport) {
  TempDir dir;
  const std::string old_export = "the old export\n";
  const std::string two = image_of({make_question("One?", {"a"}, {1}, "Ann"), make_question("Two?", {"b"}, {2}, "Bo")});
  // Each case fixes the exit code and the whole error text. Across these tests 1 means a wrong
  // command line, 2 a question file that cannot be read and 3 an output that cannot be written; a
  // partial record at the end is only a warning, with code 0.
  struct Case {
    const char* name;
    bool exists;
    std::string bytes;
    int code;
    std::string err;
    std::vector<std::string> questions;  // the questions exported, when written
  };
  // The two partial cases differ in what comes before the cut: 300 bytes after two whole records
  // still export both questions, while 869 bytes alone hold no whole record and give an empty
  // list, which replaces the old export.
  const Case cases[] = {
      {"missing", false, "", 2, "plbexp: cannot read the question file PLB31.QST: No such file or directory\n", {}},
      {"empty", true, "", 0, "", {}},
      {"whole", true, two, 0, "", {"One?", "Two?"}},
      {"truncated", true, two + two.substr(0, 300), 0,
       "plbexp: PLB31.QST ends in a partial record of 300 bytes, which is left out\n", {"One?", "Two?"}},
      {"shorter than a record", true, two.substr(0, 869), 0,
       "plbexp: PLB31.QST ends in a partial record of 869 bytes, which is left out\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one directory, so the question file of the case before has to go first.
    // Removing a file that is not there is no error.
    fs::remove(dir / "PLB31.QST");
    if (c.exists) write_file(dir / "PLB31.QST", c.bytes);
    write_file(dir / "polls.json", old_export);
    const Ran r = run({"json", "polls.json"});
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    const std::string written = read_file(dir / "polls.json");
    if (c.code != 0) {
      EXPECT_EQ(written, old_export);
    } else {
      std::size_t at = 0;
      // `at` carries over from one question to the next, so they have to appear in the order of
      // the file: Two? is searched for only from where One? was found.
      for (const std::string& q : c.questions) {
        at = written.find("\"question\": \"" + q + "\"", at);
        EXPECT_NE(at, std::string::npos) << q << "\n" << written;
      }
      // Holds in both directions: the output is the bare empty list exactly when the case expects
      // no questions.
      EXPECT_EQ(c.questions.empty(), written == "{\n  \"questions\": []\n}\n") << written;
    }
    // The question file and polls.json make two names; in the missing case only polls.json is
    // there.
    EXPECT_EQ(names_in(dir.path()).size(), c.exists ? 2u : 1u) << "no temporary file is left";
  }
  fs::create_directory(dir / "ADIR");
  const Ran r = run({"text", "-questions", "ADIR"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "plbexp: cannot read the question file ADIR: Is a directory\n");
  EXPECT_EQ(r.out, "");
}

TEST(ExportProgram, AHeldFileIsWaitedForAndGivenUpAfterTheWait) {
  TempDir dir;
  write_file(dir / "PLB31.QST", image_of({make_question("Held?", {"a"}, {1}, "Ann")}));
  ManualClock clock;
  {
    // This process is the node: its lock refuses the export's open.
    auto node = open_shared_file_with("PLB31.QST", "r+b", {}, clock, kit::Ms(0));
    ASSERT_TRUE(node);
    // The lock is held by this very process for the whole run, so the export can only use up its
    // one second and fail. Nothing may have been created under the output name by then.
    const Ran r = run({"text", "polls.txt", "-wait", "1"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "plbexp: cannot read the question file PLB31.QST: still held by another node after 1 second\n");
    EXPECT_FALSE(fs::exists(dir / "polls.txt"));

    // With the usual wait the export sits it out: once it is seen waiting (asleep
    // between two attempts), the node lets go, and the export is written.
    const int out = ::memfd_create("out", MFD_CLOEXEC);
    const int err = ::memfd_create("err", MFD_CLOEXEC);
    // Started without waiting for its end, since the lock has to be released from here while the
    // export is still trying.
    const pid_t pid = start({"text", "polls.txt"}, out, err);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The line reads like "1234 (plbexp) S 1 ...". The name in parentheses may itself hold
      // spaces or parentheses, so the last one is taken; the state letter stands two characters
      // after it. In this example the parenthesis is at 12 and the S at 14.
      const std::size_t paren = line.rfind(')');
      if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'S') break;
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the export never waited: " << line;
      std::this_thread::sleep_for(1ms);
    }
    // Lets go of the file and its lock. This has to come after the sleep was seen, or the export
    // might never meet the lock, and before wait_code(), or the export would wait in vain.
    node.reset();
    EXPECT_EQ(wait_code(pid), 0) << read_all(err);
    ::close(out);
    ::close(err);
  }
  EXPECT_NE(read_file(dir / "polls.txt").find("[=- Held? -=]"), std::string::npos);
}

TEST(ExportProgram, ADirectoryThatCannotBeWrittenKeepsTheOldExportWhole) {
  TempDir dir;
  // The export runs as another user when the tests run as root, who may write
  // anywhere; from a copy of plbexp, since the build may be out of that user's
  // reach (a clone in root's home).
  std::optional<ProgramForNobody> as_nobody;
  // Root is not held back by permission bits, so the refusal could not be provoked as root.
  // Otherwise as_nobody stays empty and plbexp runs as the current user.
  if (::geteuid() == 0) {
    // The other user needs to enter this directory and read the question file in it. The
    // directories above it matter too, which is what unreachable_for_nobody() is asked about
    // below.
    fs::permissions(dir.path(), static_cast<fs::perms>(0755));
    as_nobody.emplace(k_plbexp);
    if (!as_nobody->unavailable().empty()) GTEST_SKIP() << as_nobody->unavailable();
    if (const std::string why = unreachable_for_nobody(dir.path()); !why.empty()) GTEST_SKIP() << why;
  }
  write_file(dir / "PLB31.QST", image_of({make_question("New?", {"a"}, {1}, "Ann")}));
  fs::create_directory(dir / "bulletins");
  write_file(dir / "bulletins/polls.ans", "the old bulletin");
  // Mode 0555 forbids creating, renaming or removing names in the directory, while the mode of the
  // old bulletin itself is not touched.
  fs::permissions(dir / "bulletins", static_cast<fs::perms>(0555));
  const Ran r = run({"ansi", "bulletins/polls.ans"}, as_nobody ? &*as_nobody : nullptr);
  // Restored before any check, so that the directory can be cleaned up whatever the checks find,
  // and so that the second export below, run as the test's own user, can write there.
  fs::permissions(dir / "bulletins", static_cast<fs::perms>(0755));
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err,
            "plbexp: cannot write bulletins/polls.ans: Permission denied; an old bulletins/polls.ans is left as it "
            "was\n");
  EXPECT_EQ(read_file(dir / "bulletins/polls.ans"), "the old bulletin");
  EXPECT_EQ(names_in(dir / "bulletins"), std::vector<std::string>{"polls.ans"});
  // Once the directory may be written, the same export goes through.
  const Ran ok = run({"ansi", "bulletins/polls.ans"});
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_NE(read_file(dir / "bulletins/polls.ans").find("New?"), std::string::npos);
}

// ---- outputs that are not a regular file ----

mode_t type_at(const fs::path& path) {
  struct stat st {};
  // lstat does not follow links, so a link is reported as a link. A path that cannot be examined
  // gives 0, which equals none of the file types.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Waits until `pid` sleeps (between two attempts at something it waits for).
bool seen_asleep(pid_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // A child that ended early stays in /proc in state Z until it is waited for, so it is never
  // taken for a sleeper; the loop then runs to its limit and the answer is false.
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t paren = line.rfind(')');
    if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'S') return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// SetUp takes one export through standard output, and the tests hold what arrives by other ways
// against it. They check the delivery; the bytes themselves are checked against the fixtures
// further up.
class ExportOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "PLB31.QST", image_of({make_question("Where to?", {"here", "there"}, {3, 1}, "Ann")}));
    const Ran out = run({"json"});
    ASSERT_EQ(out.code, 0) << out.err;
    expected = out.out;
    ASSERT_NE(expected.find("Where to?"), std::string::npos);
  }

  TempDir dir;
  std::string expected;  // the export on standard output
};

TEST_F(ExportOutputs, ADeviceIsWrittenInPlaceAndStaysADevice) {
  std::string why_not;
  // The lambda reports by a string, empty when all went well. An empty optional means that no
  // device could be had here, and the test is skipped with the reason in why_not.
  const auto result = with_device_like(
      "/dev/null", dir / "null",
      [&]() -> std::string {
        const Ran r = run({"json", "null"});
        if (r.code != 0 || !r.err.empty()) return "plbexp: " + std::to_string(r.code) + " " + r.err;
        struct stat st {};
        // Writing a new file and renaming it over the name would leave a regular file here, which
        // this check would show.
        if (::lstat("null", &st) != 0 || !S_ISCHR(st.st_mode)) return "the device was replaced";
        if (names_in(dir.path()) != std::vector<std::string>{"PLB31.QST", "null"}) return "a file was left";
        return "";
      },
      why_not);
  if (!result) GTEST_SKIP() << why_not;
  EXPECT_EQ(*result, "");
}

TEST_F(ExportOutputs, AFifoGetsTheWholeExportAndStaysAFifo) {
  ASSERT_EQ(::mkfifo("polls.fifo", 0644), 0);
  {
    // A reader that is there first.
    FifoReader reader("polls.fifo");
    const Ran r = run({"json", "polls.fifo"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(reader.ended_by_writer());
    EXPECT_EQ(reader.take(), expected);
  }
  {
    // A reader that comes while the export waits for one.
    const int out = ::memfd_create("out", MFD_CLOEXEC);
    const int err = ::memfd_create("err", MFD_CLOEXEC);
    const pid_t pid = start({"json", "polls.fifo"}, out, err);
    // The reader may open the FIFO only once the export is asleep; opened earlier, this would be
    // the first case over again.
    ASSERT_TRUE(seen_asleep(pid)) << "the export never waited for a reader";
    FifoReader reader("polls.fifo");
    EXPECT_EQ(wait_code(pid), 0) << read_all(err);
    EXPECT_EQ(reader.take(), expected);
    ::close(out);
    ::close(err);
  }
  // No reader: the export gives up when the wait is over.
  const Ran r = run({"json", "polls.fifo", "-wait", "0"});
  // The wait given with -wait covers a FIFO without a reader as well as a held question file, but
  // the failure is one of the output, hence 3 and not 2.
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "plbexp: cannot write polls.fifo: no program opened the FIFO to read it\n");
  EXPECT_EQ(type_at("polls.fifo"), S_IFIFO);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"PLB31.QST", "polls.fifo"}));
}

TEST_F(ExportOutputs, StandardOutputByNameIsWrittenInPlace) {
  // /dev/stdout on a pipe: the pipe gets the export, nothing is made.
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const int err = ::memfd_create("err", MFD_CLOEXEC);
  const pid_t pid = start({"json", "/dev/stdout"}, pipe_fds[1], err);
  ::close(pipe_fds[1]);
  std::string got;
  char buffer[4096];
  // Reads until the last writing end is closed, which is why this process closed its own copy
  // first; otherwise the loop would never end. Reading comes before waiting, since an export
  // larger than the pipe can hold would block the child.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  EXPECT_EQ(wait_code(pid), 0) << read_all(err);
  ::close(err);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"PLB31.QST"});
}

TEST_F(ExportOutputs, ALinkIsFollowedToItsFileAndStaysALink) {
  fs::create_directories("www/html");
  write_file("www/html/polls.json", "the old export");
  ::chmod("www/html/polls.json", 0604);
  fs::create_symlink("www/html/polls.json", "polls.json");
  const Ran r = run({"json", "polls.json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file("www/html/polls.json"), expected);
  // The mode 0604 was set on purpose before the run: a file created afresh under the common umask
  // 022 would have 0644, so a lost mode would be noticed.
  EXPECT_EQ(fs::status("www/html/polls.json").permissions(), static_cast<fs::perms>(0604));
  // The link still has its old target, so the new export went to the file behind it and did not
  // take the link's place.
  EXPECT_EQ(fs::read_symlink("polls.json"), "www/html/polls.json");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"PLB31.QST", "polls.json", "www"}));
  EXPECT_EQ(names_in("www/html"), std::vector<std::string>{"polls.json"});
}

TEST_F(ExportOutputs, ALinkToNowhereAndADirectoryAreRefused) {
  fs::create_directory("www");
  // The directory www exists and only the file in it is missing, so creating it through the link
  // would be possible; the test demands a refusal and finds www still empty afterwards.
  fs::create_symlink("www/polls.json", "polls.json");
  fs::create_directory("adir");
  struct Case {
    const char* output;
    const char* err;
  };
  for (const Case& c : {
           Case{"polls.json", "plbexp: cannot write polls.json: it is a link to www/polls.json, which does not exist\n"},
           Case{"adir", "plbexp: cannot write adir: it is a directory\n"},
       }) {
    SCOPED_TRACE(c.output);
    const Ran r = run({"json", c.output});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(fs::read_symlink("polls.json"), "www/polls.json");
  EXPECT_TRUE(fs::is_empty("www"));
  EXPECT_TRUE(fs::is_empty("adir"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"PLB31.QST", "adir", "polls.json", "www"}));
}

TEST(ExportProgram, ExportsAFullFileOfSevenHundredQuestions) {
  TempDir dir;
  std::vector<QuestionRecord> records;
  for (int n = 0; n < MAX_QUESTIONS; ++n) {
    records.push_back(make_question("Question " + std::to_string(n), {"yes", "no", "maybe"},
                                    {static_cast<unsigned>(n), 1, 2}, "Author " + std::to_string(n % 13)));
    // Marks records 50, 150 and so on up to 650 as deleted: seven of 700, which leaves the 693
    // questions expected below.
    if (n % 100 == 50) records.back().deleted = 1;
  }
  write_file(dir / "PLB31.QST", image_of(records));
  for (const char* format : {"text", "ansi", "csv", "json", "html"}) {
    const Ran r = run({format, std::string("all.") + format});
    EXPECT_EQ(r.code, 0) << format << ": " << r.err;
  }
  const std::string json = read_file(dir / "all.json");
  std::size_t count = 0;
  for (std::size_t at = json.find("\"record\": "); at != std::string::npos; at = json.find("\"record\": ", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 693u);
  EXPECT_NE(json.find("\"question\": \"Question 699\""), std::string::npos);
  EXPECT_EQ(json.find("\"question\": \"Question 150\""), std::string::npos) << "deleted";
  // One row per answer and the heads.
  const std::string csv = read_file(dir / "all.csv");
  // One head line and three answers for each question: 1 + 693 * 3 = 2080 line ends. The count
  // works because no text in these records contains a line break.
  EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), 1 + 693u * 3);
  // A section per question and a row per answer.
  const std::string html = read_file(dir / "all.html");
  std::size_t sections = 0;
  for (std::size_t at = html.find("<section>"); at != std::string::npos; at = html.find("<section>", at + 1)) {
    ++sections;
  }
  EXPECT_EQ(sections, 693u);
  std::size_t bars = 0;
  for (std::size_t at = html.find("<rect "); at != std::string::npos; at = html.find("<rect ", at + 1)) ++bars;
  EXPECT_EQ(bars, 693u * 3);
  // The id carries the record's number in the file, not its place among the questions shown;
  // counted without the deleted ones, the last would be q692.
  EXPECT_NE(html.find("<h2 id=\"q699\">Question 699</h2>"), std::string::npos);
}

TEST(ExportProgram, TheCommandLine) {
  TempDir dir;
  Ran r = run({"-version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "plbexp " PLEBIX_VERSION "\n");
  r = run({"--help"});
  EXPECT_EQ(r.code, 0);
  // rfind with position 0 can match only at the start, so this asks whether the help begins with
  // that text.
  EXPECT_EQ(r.out.rfind("plbexp: the results of the plebix polls", 0), 0u) << r.out;
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  for (const Case& c : {
           Case{{}, "plbexp: no format given (text, ansi, csv, json or html)\nplbexp -help shows how to use it.\n"},
           Case{{"pdf"}, "plbexp: unknown format pdf (text, ansi, csv, json or html)\nplbexp -help shows how to use it.\n"},
           Case{{"json", "-wait", "x"},
                "plbexp: -wait needs a number of seconds from 0 to 3600\nplbexp -help shows how to use it.\n"},
       }) {
    r = run(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Neither the two information switches nor the refused command lines may leave a file.
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// ---- exports while eight nodes vote ----

constexpr int k_nodes = 8;
// Records count from 0, so this is "Target", the second of the three. It has a neighbour on each
// side.
constexpr int k_target = 1;
constexpr int k_answers = 3;
constexpr int k_min_votes = 60;          // each node votes at least this often
constexpr long k_exports_wanted = 12;    // exports that must run while the nodes vote
constexpr int k_max_votes = 20000;       // a node stops here whatever happens

// Lies in memory shared with the forked nodes. Each node adds only to its own row, and the sums
// are taken after all have ended, so plain additions do there; exports_done is read while it
// changes and needs the atomic calls.
struct Board {
  long exports_done;  // written by the sysop's loop
  long votes[k_nodes][k_answers];
  long failures[k_nodes];
};

// The vote counts of the target question in a JSON export, and its total.
struct Counts {
  bool found = false;
  long total = 0;
  std::vector<long> votes;
};

// Leaves `at` just behind the key, so that calls can follow one another through the text. A
// missing key gives -1, which no vote count can be, and sets `at` to npos.
long number_after(const std::string& text, const std::string& key, std::size_t& at) {
  at = text.find(key, at);
  if (at == std::string::npos) return -1;
  at += key.size();
  return std::strtol(text.c_str() + at, nullptr, 10);
}

Counts target_counts(const std::string& json) {
  Counts c;
  // The comma belongs to the search: without it, record 1 would also match 10 or 100.
  std::size_t at = json.find("\"record\": " + std::to_string(k_target) + ",");
  if (at == std::string::npos) return c;
  c.total = number_after(json, "\"total_votes\": ", at);
  const std::size_t end = json.find(']', at);
  for (;;) {
    // Tries ahead on a copy of the position. After the counts of x, y and z the next hit belongs
    // to the question "After", beyond the closing bracket at `end`, and is dropped.
    std::size_t next = at;
    const long v = number_after(json, "\"votes\": ", next);
    if (v < 0 || next > end) break;
    c.votes.push_back(v);
    at = next;
  }
  c.found = c.total >= 0;
  return c;
}

TEST(ExportProgram, ExportsAgainAndAgainWhileEightNodesVote) {
  TempDir dir;
  write_file(dir / "PLB31.QST",
             image_of({make_question("Before", {"a"}, {1}, "A"), make_question("Target", {"x", "y", "z"}, {}, "B"),
                       make_question("After", {"b"}, {2}, "C")}));
  void* shared = ::mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  // Set to zero before the forks, so that every node inherits the same mapping with all counters
  // at 0.
  auto* board = new (shared) Board{};
  std::vector<pid_t> nodes;
  for (int n = 0; n < k_nodes; ++n) {
    const pid_t pid = ::fork();
    // The child votes and leaves by _exit, so it never returns into the test framework or cleans
    // up the directory the others still use.
    if (pid == 0) {
      kit::SteadyClock clock;
      bool last = false;
      for (int i = 0; i < k_max_votes && !last; ++i) {
        // Enough exports have seen the votes: one vote more, after the last of
        // them, and the node is done.
        last = i >= k_min_votes && __atomic_load_n(&board->exports_done, __ATOMIC_SEQ_CST) >= k_exports_wanted;
        // Opened anew for each vote and closed at the end of the round, so that the other nodes
        // and the export get their turn at the file.
        auto file = open_shared_file_with("PLB31.QST", "r+b", {}, clock);
        if (!file) {
          ++board->failures[n];
          continue;
        }
        // Spreads the votes over the answers: node 2 starts with answer 2, then takes 0, 1 and 2
        // again.
        const int choice = (n + i) % k_answers;
        if (store_vote_in(*file, k_target, choice, "").status == StoreStatus::Stored) {
          ++board->votes[n][choice];
        } else {
          ++board->failures[n];
        }
      }
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    nodes.push_back(pid);
  }
  // The sysop's cron job, as fast as it can, until every node has finished.
  std::vector<Counts> seen;
  std::vector<std::string> failures;
  // -1 marks a node still running; its exit code takes that place once it has been collected, so
  // no node is waited for twice.
  std::vector<int> codes(nodes.size(), -1);
  bool running = true;
  while (running) {
    // The nodes are looked at before the export of the same round. When the last one is found to
    // have ended, the loop still makes one more export, and that one has to contain every vote.
    running = false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (codes[i] >= 0) continue;
      int status = 0;
      if (::waitpid(nodes[i], &status, WNOHANG) == nodes[i]) {
        codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        running = true;
      }
    }
    const Ran r = run({"json", "polls.json"});
    if (r.code != 0 || !r.err.empty()) failures.push_back(std::to_string(r.code) + ": " + r.err);
    seen.push_back(target_counts(read_file(dir / "polls.json")));
    // Counted once votes have come in, so that the nodes go on until exports have
    // seen them voting.
    if (running && seen.back().total > 0) __atomic_add_fetch(&board->exports_done, 1, __ATOMIC_SEQ_CST);
  }
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(failures.empty()) << failures.front();
  for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], 0) << "node " << i;

  long stored[k_answers] = {};
  long total = 0;
  for (int n = 0; n < k_nodes; ++n) {
    EXPECT_EQ(board->failures[n], 0) << "node " << n << " could not store a vote";
    for (int a = 0; a < k_answers; ++a) {
      stored[a] += board->votes[n][a];
      total += board->votes[n][a];
    }
  }
  EXPECT_GE(total, k_nodes * k_min_votes);
  // Every export saw a whole record, never fewer votes than the one before, and
  // the last one, after the nodes, everything they stored.
  ASSERT_GE(seen.size(), static_cast<std::size_t>(k_exports_wanted));
  // Starts below zero so that a first export without any vote, total 0, passes the comparison.
  long previous = -1;
  for (std::size_t e = 0; e < seen.size(); ++e) {
    const Counts& c = seen[e];
    ASSERT_TRUE(c.found) << "export " << e;
    ASSERT_EQ(c.votes.size(), static_cast<std::size_t>(k_answers)) << "export " << e;
    long sum = 0;
    for (long v : c.votes) sum += v;
    // The total and the single counts are separate numbers in the export. Read in the middle of a
    // vote they would disagree, for example 5, 4 and 4 beside a total of 12.
    EXPECT_EQ(sum, c.total) << "export " << e << " read a torn record";
    EXPECT_GE(c.total, previous) << "export " << e;
    previous = c.total;
  }
  EXPECT_EQ(seen.back().total, total);
  for (int a = 0; a < k_answers; ++a) EXPECT_EQ(seen.back().votes[static_cast<std::size_t>(a)], stored[a]);
  // Exports ran while votes came in: some saw a count between none and all.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const Counts& c) { return c.total > 0 && c.total < total; }));
  ::munmap(shared, sizeof(Board));
}

}  // namespace
}  // namespace plebix::test
