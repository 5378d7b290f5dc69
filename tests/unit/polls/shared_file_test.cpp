#include "door/polls/shared_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "door/kit/signals.h"
#include "tests/support/lock_waiters.h"
#include "tests/support/manual_clock.h"
#include "tests/support/session_fixture.h"

namespace plebix {
namespace {

using kit::Ms;
using test::ManualClock;

// How long a helper process looks for an event that should come at once, or
// holds a file at most; reached only when the code under test is wrong, so that
// such a test fails instead of hanging.
constexpr Ms k_patience{30'000};

// A forked process that opens a file with open_shared_file_with and holds it until
// released or killed (or k_patience has passed).
class LockHolder {
 public:
  LockHolder(const char* name, const char* mode) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      char state = '0';
      {
        ManualClock clock;
        auto file = open_shared_file_with(name, mode, {}, clock, Ms(0));
        state = file ? '1' : '0';
        (void)!::write(ready[1], &state, 1);
        // Holds the file until the parent writes a byte or goes away.
        pollfd p{release[0], POLLIN, 0};
        (void)::poll(&p, 1, static_cast<int>(k_patience.count()));
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char state = '0';
    m_locked = ::read(ready[0], &state, 1) == 1 && state == '1';
    ::close(ready[0]);
  }
  ~LockHolder() { kill(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool locked() const { return m_locked; }

  // Lets the child close the file and exit normally.
  void release() {
    if (m_pid <= 0) return;
    const char go = 'x';
    (void)!::write(m_release, &go, 1);
    reap();
  }

  // Ends the child without letting it close anything itself.
  void kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    reap();
  }

 private:
  void reap() {
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    ::close(m_release);
  }

  pid_t m_pid = -1;
  int m_release = -1;
  bool m_locked = false;
};

class SharedFileTest : public ::testing::Test {
 protected:
  // Opens with the default limit on the manual clock, counting the calls between
  // attempts.
  SharedOpen open(const char* name, const char* mode, Ms timeout = k_shared_open_timeout) {
    m_start = m_clock.now();
    return open_shared_file_with(
        name, mode, [this] { ++m_between; }, m_clock, timeout);
  }
  Ms waited() const { return std::chrono::duration_cast<Ms>(m_clock.now() - m_start); }

  test::TempDir m_dir;
  ManualClock m_clock;
  kit::TimePoint m_start{};
  int m_between = 0;
};

TEST_F(SharedFileTest, FailuresOtherThanALockReturnAtOnce) {
  std::filesystem::create_directory(m_dir / "ADIR");
  struct Case {
    const char* name;
    const char* mode;
    SharedOpenError error;
  };
  const Case cases[] = {
      {"PLB31.QST", "r+b", SharedOpenError::NotFound},
      {"PLB31.QST", "rb", SharedOpenError::NotFound},
      {"ADIR", "r+b", SharedOpenError::OtherFailure},
      {"ADIR", "a+b", SharedOpenError::OtherFailure},
      {"NEW.DAT", "w+b", SharedOpenError::BadMode},
      {"NEW.DAT", "r", SharedOpenError::BadMode},
      {"NEW.DAT", "r+", SharedOpenError::BadMode},
      {"NEW.DAT", "", SharedOpenError::BadMode},
      {"NEW.DAT", nullptr, SharedOpenError::BadMode},
  };
  for (const auto& c : cases) {
    m_clock.clear_sleeps();
    auto file = open(c.name, c.mode);
    EXPECT_FALSE(file) << c.name << " " << (c.mode ? c.mode : "null");
    EXPECT_EQ(file.error(), c.error) << c.name << " " << (c.mode ? c.mode : "null");
    EXPECT_TRUE(m_clock.sleeps().empty());
  }
  EXPECT_EQ(m_between, 0);
  EXPECT_FALSE(std::filesystem::exists(m_dir / "PLB31.QST"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "NEW.DAT"));
}

TEST_F(SharedFileTest, AppendModeCreatesAMissingFile) {
  auto file = open("PLB31.USR", "a+b");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->record_count(736), 0u);
  EXPECT_TRUE(std::filesystem::exists(m_dir / "PLB31.USR"));
  EXPECT_EQ(std::filesystem::file_size(m_dir / "PLB31.USR"), 0u);
}

// A poll file that is a symbolic link: one the sysop made to an existing file
// opens that file in either mode; one that points nowhere is refused in either
// mode, at once, and nothing is created where it points (outside the directory).
TEST_F(SharedFileTest, ALinkToAFileWorksAndALinkToNowhereIsRefused) {
  namespace fs = std::filesystem;
  fs::create_directory(m_dir / "elsewhere");
  test::write_file(m_dir / "elsewhere" / "real.qst", std::string(870, 'q'));
  fs::create_symlink(m_dir / "elsewhere" / "real.qst", m_dir / "PLB31.QST");
  fs::create_symlink(m_dir / "elsewhere" / "missing.usr", m_dir / "PLB31.USR");
  for (const char* mode : {"r+b", "a+b"}) {
    auto linked = open("PLB31.QST", mode);
    ASSERT_TRUE(linked) << mode;
    EXPECT_EQ(linked->record_count(870), 1u);
  }
  {
    auto dangling = open("PLB31.USR", "a+b");
    EXPECT_FALSE(dangling);
    EXPECT_EQ(dangling.error(), SharedOpenError::OtherFailure);
    EXPECT_EQ(dangling.sys_errno(), ELOOP);
  }
  {
    auto dangling = open("PLB31.USR", "r+b");
    EXPECT_FALSE(dangling);
    EXPECT_EQ(dangling.error(), SharedOpenError::NotFound);
  }
  EXPECT_EQ(m_between, 0);
  EXPECT_FALSE(fs::exists(m_dir / "elsewhere" / "missing.usr"));
  EXPECT_TRUE(fs::is_symlink(m_dir / "PLB31.USR"));
}

// In a directory other users may write, none of them may put a name there that
// makes the door write (or plbexp read out) a file of its user's: a symbolic link
// is not followed and a file with a second name is not used, in every mode, and
// the file it names stays as it was. A file of its own opens as ever, a missing
// one is made. The sticky bit changes nothing: it keeps no new name out.
TEST_F(SharedFileTest, InADirectoryOthersMayWriteNoLinkIsUsed) {
  namespace fs = std::filesystem;
  const std::string secret(2 * 736, 's');
  fs::create_directory(m_dir / "private");
  test::write_file(m_dir / "private" / "secret", secret);
  for (const fs::perms mode : {fs::perms::all, fs::perms::all | fs::perms::sticky_bit}) {
    SCOPED_TRACE(static_cast<unsigned>(mode));
    fs::create_directory(m_dir / "open");
    fs::permissions(m_dir / "open", mode);
    fs::create_symlink(m_dir / "private" / "secret", m_dir / "open" / "PLB31.USR");
    fs::create_symlink(m_dir / "private" / "missing", m_dir / "open" / "PLB31.NEW");
    fs::create_hard_link(m_dir / "private" / "secret", m_dir / "open" / "PLB31.QST");
    test::write_file(m_dir / "open" / "PLB31.OWN", std::string(736, 'o'));
    struct Case {
      const char* name;
      int sys_errno;
    };
    for (const Case c : {Case{"open/PLB31.USR", ELOOP}, Case{"open/PLB31.NEW", ELOOP},
                         Case{"open/PLB31.QST", EMLINK}}) {
      for (const char* mode : {"r+b", "a+b", "rb"}) {
        auto file = open(c.name, mode);
        EXPECT_FALSE(file) << c.name << " " << mode;
        EXPECT_EQ(file.error(), SharedOpenError::Link) << c.name << " " << mode;
        EXPECT_EQ(file.sys_errno(), c.sys_errno) << c.name << " " << mode;
      }
    }
    EXPECT_EQ(test::read_file(m_dir / "private" / "secret"), secret);
    EXPECT_FALSE(fs::exists(m_dir / "private" / "missing"));
    for (const char* mode : {"r+b", "a+b", "rb"}) {
      auto own = open("open/PLB31.OWN", mode);
      ASSERT_TRUE(own) << mode;
      EXPECT_EQ(own->record_count(736), 1u);
    }
    auto made = open("open/PLB31.MADE", "a+b");
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->append_record(std::vector<std::uint8_t>(736, 'm')));
    made.reset();
    EXPECT_EQ(m_between, 0);
    fs::remove_all(m_dir / "open");
  }
}

// Only a regular file is a poll file: a FIFO (whose open must not block) or a
// device of that name is refused at once, in either mode.
TEST_F(SharedFileTest, ANameThatIsNoRegularFileIsRefused) {
  namespace fs = std::filesystem;
  ASSERT_EQ(::mkfifo((m_dir / "PLB31.QST").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", m_dir / "PLB31.USR");
  for (const char* name : {"PLB31.QST", "PLB31.USR"}) {
    for (const char* mode : {"r+b", "a+b"}) {
      auto file = open(name, mode);
      EXPECT_FALSE(file) << name << " " << mode;
      EXPECT_EQ(file.error(), SharedOpenError::OtherFailure) << name << " " << mode;
    }
  }
  EXPECT_EQ(m_between, 0);
}

TEST_F(SharedFileTest, ASecondOpenInTheSameProcessIsRefusedUntilTheFirstCloses) {
  auto first = open("PLB31.QST", "a+b");
  ASSERT_TRUE(first);
  auto second = open("PLB31.QST", "r+b", Ms(0));
  EXPECT_FALSE(second);
  EXPECT_EQ(second.error(), SharedOpenError::Busy);
  EXPECT_EQ(m_between, 0);
  first.reset();
  EXPECT_TRUE(open("PLB31.QST", "r+b", Ms(0)));
}

TEST_F(SharedFileTest, AMovedHandleKeepsTheLockUntilItsLastOwnerCloses) {
  std::optional<SharedFile> kept;
  {
    auto opened = open("PLB31.QST", "a+b");
    ASSERT_TRUE(opened);
    kept.emplace(std::move(*opened));
    SharedFile other = std::move(*kept);
    *kept = std::move(other);
  }  // the moved-from handles are gone, the lock must not be
  EXPECT_FALSE(open("PLB31.QST", "r+b", Ms(0)));
  kept.reset();
  EXPECT_TRUE(open("PLB31.QST", "r+b", Ms(0)));
}

TEST_F(SharedFileTest, AHeldFileIsWaitedForInStepsUntilTheLimit) {
  for (const Ms timeout : {k_shared_open_timeout, Ms(250), Ms(0)}) {
    auto holder = open("PLB31.QST", "a+b");
    ASSERT_TRUE(holder);
    m_between = 0;
    m_clock.clear_sleeps();
    auto file = open("PLB31.QST", "r+b", timeout);
    EXPECT_FALSE(file);
    EXPECT_EQ(file.error(), SharedOpenError::Busy);
    // Gave up at the limit, not before and not later.
    EXPECT_EQ(waited(), timeout);
    // Before every wait the housekeeping ran; no wait is longer than a step, so
    // the housekeeping stays close.
    EXPECT_EQ(static_cast<std::size_t>(m_between), m_clock.sleeps().size());
    for (const Ms wait : m_clock.sleeps()) {
      EXPECT_GT(wait, Ms(0));
      EXPECT_LE(wait, k_shared_open_step);
    }
    if (timeout > Ms(0)) {
      EXPECT_GT(m_between, 1);
    }
  }
}

// Two files for one step: while another node holds the second, the first is let
// go before every wait (that node may need it to finish), and the limit counts
// from the first attempt.
TEST_F(SharedFileTest, APairLetsGoOfTheFirstWhileItWaitsForTheSecond) {
  test::write_file(m_dir / "PLB31.QST", "");
  test::write_file(m_dir / "PLB31.USR", "");
  auto other = open("PLB31.USR", "r+b");
  ASSERT_TRUE(other);
  int waits = 0;
  int first_free = 0;
  const kit::TimePoint start = m_clock.now();
  SharedPair pair = open_shared_pair_with(
      "PLB31.QST", "r+b", "PLB31.USR", "r+b",
      [&] {
        ++waits;
        test::ManualClock other_clock;
        if (open_shared_file_with("PLB31.QST", "r+b", {}, other_clock, Ms(0))) ++first_free;
        if (waits == 3) other.reset();  // the other node is done
      },
      m_clock);
  ASSERT_TRUE(pair);
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(first_free, 3);
  EXPECT_LT(m_clock.now() - start, Ms(1000));
  // Both are held now: nobody else gets either.
  EXPECT_FALSE(open("PLB31.QST", "r+b", Ms(0)));
  EXPECT_FALSE(open("PLB31.USR", "r+b", Ms(0)));
}

TEST_F(SharedFileTest, APairGivesUpAtTheLimitAndTellsWhichFileFailed) {
  test::write_file(m_dir / "PLB31.QST", "");
  test::write_file(m_dir / "PLB31.USR", "");
  {
    auto other = open("PLB31.USR", "r+b");
    ASSERT_TRUE(other);
    const kit::TimePoint start = m_clock.now();
    SharedPair pair = open_shared_pair_with("PLB31.QST", "r+b", "PLB31.USR", "r+b", {}, m_clock);
    EXPECT_FALSE(pair);
    EXPECT_TRUE(pair.first);  // the second is the one that failed
    EXPECT_EQ(pair.second.error(), SharedOpenError::Busy);
    EXPECT_GE(m_clock.now() - start, k_shared_open_timeout);
    EXPECT_LT(m_clock.now() - start, k_shared_open_timeout + Ms(50));
  }
  {
    auto other = open("PLB31.QST", "r+b");
    SharedPair pair = open_shared_pair_with("PLB31.QST", "r+b", "PLB31.USR", "r+b", {}, m_clock);
    EXPECT_FALSE(pair.first);
    EXPECT_EQ(pair.first.error(), SharedOpenError::Busy);
    EXPECT_EQ(pair.second.error(), SharedOpenError::None);
  }
  std::filesystem::remove(m_dir / "PLB31.USR");
  m_clock.clear_sleeps();
  SharedPair pair = open_shared_pair_with("PLB31.QST", "r+b", "PLB31.USR", "r+b", {}, m_clock);
  EXPECT_TRUE(pair.first);
  EXPECT_EQ(pair.second.error(), SharedOpenError::NotFound);
  EXPECT_TRUE(m_clock.sleeps().empty());
}

TEST_F(SharedFileTest, ARecordLandsAtItsNumberTimesTheRecordSizeBeyond64KiB) {
  constexpr std::size_t k_rec = 870;
  std::string image(80 * k_rec, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i / k_rec);
  test::write_file(m_dir / "PLB31.QST", image);

  auto file = open("PLB31.QST", "r+b");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->record_count(k_rec), 80u);
  std::array<std::uint8_t, k_rec> record{};
  ASSERT_TRUE(file->read_record(76, record));  // starts at byte 66120
  for (const auto b : record) ASSERT_EQ(b, 76);
  record.fill(0xAB);
  ASSERT_TRUE(file->write_record(76, record));
  EXPECT_FALSE(file->read_record(80, record));                    // past the end
  EXPECT_FALSE(file->read_record(std::size_t{1} << 62, record));  // offset too large
  EXPECT_FALSE(file->write_record(std::size_t{1} << 62, record));
  file.reset();

  const std::string after = test::read_file(m_dir / "PLB31.QST");
  ASSERT_EQ(after.size(), image.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    const char expected = i / k_rec == 76 ? static_cast<char>(0xAB) : image[i];
    ASSERT_EQ(after[i], expected) << "byte " << i;
  }
}

TEST_F(SharedFileTest, AnAppendAfterATornRecordLandsOnTheRecordBoundary) {
  constexpr std::size_t k_rec = 736;
  const std::string whole(2 * k_rec, 'w');
  test::write_file(m_dir / "PLB31.USR", whole + std::string(100, 't'));

  auto file = open("PLB31.USR", "a+b");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->record_count(k_rec), 2u);
  std::array<std::uint8_t, k_rec> record{};
  EXPECT_FALSE(file->read_record(2, record));  // the torn record is not whole
  record.fill('n');
  EXPECT_EQ(file->append_record(record), std::optional<std::size_t>(2));
  record.fill('m');
  EXPECT_EQ(file->append_record(record), std::optional<std::size_t>(3));
  EXPECT_EQ(file->record_count(k_rec), 4u);
  file.reset();

  EXPECT_EQ(test::read_file(m_dir / "PLB31.USR"),
            whole + std::string(k_rec, 'n') + std::string(k_rec, 'm'));
}

TEST_F(SharedFileTest, AppendModeOnlyAppends) {
  const std::string image(2 * 870, 'q');
  test::write_file(m_dir / "PLB31.QST", image);
  auto file = open("PLB31.QST", "a+b");
  ASSERT_TRUE(file);
  std::array<std::uint8_t, 870> record{};
  EXPECT_FALSE(file->write_record(0, record));
  ASSERT_TRUE(file->read_record(1, record));
  EXPECT_EQ(record[0], 'q');
  file.reset();
  EXPECT_EQ(test::read_file(m_dir / "PLB31.QST"), image);
}

TEST_F(SharedFileTest, ReadOnlyOpensReadButNeverWrite) {
  const std::string image(2 * 870, 'q');
  test::write_file(m_dir / "PLB31.QST", image);
  std::filesystem::permissions(m_dir / "PLB31.QST", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
  // No write permission is needed (root has it anyway, so that half is not seen there).
  if (::geteuid() != 0) {
    EXPECT_EQ(open("PLB31.QST", "r+b", Ms(0)).error(), SharedOpenError::OtherFailure);
  }
  auto file = open("PLB31.QST", "rb");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->mode(), SharedMode::ReadOnly);
  EXPECT_EQ(file->record_count(870), 2u);
  std::array<std::uint8_t, 870> record{};
  ASSERT_TRUE(file->read_record(1, record));
  EXPECT_EQ(record[869], 'q');
  record.fill('w');
  EXPECT_FALSE(file->write_record(0, record));
  EXPECT_EQ(file->append_record(record), std::nullopt);
  file.reset();
  EXPECT_EQ(test::read_file(m_dir / "PLB31.QST"), image);
}

// The shared form of the lock keeps the door's opens out, and is kept out by them.
TEST_F(SharedFileTest, AReadOnlyOpenAndADoorOpenExcludeEachOther) {
  test::write_file(m_dir / "PLB31.QST", std::string(870, 'x'));
  for (const char* door_mode : {"r+b", "a+b"}) {
    SCOPED_TRACE(door_mode);
    {
      auto reader = open("PLB31.QST", "rb");
      ASSERT_TRUE(reader);
      EXPECT_EQ(open("PLB31.QST", door_mode, Ms(0)).error(), SharedOpenError::Busy);
      // Two readers may read at once.
      EXPECT_TRUE(open("PLB31.QST", "rb", Ms(0)));
    }
    {
      auto node = open("PLB31.QST", door_mode);
      ASSERT_TRUE(node);
      EXPECT_EQ(open("PLB31.QST", "rb", Ms(0)).error(), SharedOpenError::Busy);
    }
    EXPECT_TRUE(open("PLB31.QST", door_mode, Ms(0)));
  }
}

class SharedFileAcrossProcesses : public SharedFileTest,
                                  public ::testing::WithParamInterface<const char*> {};

TEST_P(SharedFileAcrossProcesses, AnOpenWaitsForTheOtherProcessAndSucceedsWhenItCloses) {
  test::write_file(m_dir / "PLB31.QST", std::string(870, 'x'));
  LockHolder child("PLB31.QST", GetParam());
  ASSERT_TRUE(child.locked());
  m_start = m_clock.now();
  auto file = open_shared_file_with(
      "PLB31.QST", "r+b",
      [&] {
        if (++m_between == 3) child.release();
      },
      m_clock);
  ASSERT_TRUE(file);
  EXPECT_EQ(m_between, 3);
  EXPECT_LT(waited(), Ms(1000));
}

TEST_P(SharedFileAcrossProcesses, AnOpenGivesUpWhenTheOtherProcessHoldsOnPastTheLimit) {
  test::write_file(m_dir / "PLB31.QST", std::string(870, 'x'));
  LockHolder child("PLB31.QST", GetParam());
  ASSERT_TRUE(child.locked());
  auto file = open("PLB31.QST", "a+b", Ms(1000));
  EXPECT_FALSE(file);
  EXPECT_EQ(file.error(), SharedOpenError::Busy);
  EXPECT_GE(waited(), Ms(1000));
  child.release();
  EXPECT_TRUE(open("PLB31.QST", "a+b", Ms(0)));
}

TEST_P(SharedFileAcrossProcesses, AProcessThatDiesReleasesItsLock) {
  test::write_file(m_dir / "PLB31.QST", std::string(870, 'x'));
  LockHolder child("PLB31.QST", GetParam());
  ASSERT_TRUE(child.locked());
  EXPECT_FALSE(open("PLB31.QST", "r+b", Ms(0)));
  child.kill();
  auto file = open("PLB31.QST", "r+b", Ms(0));
  EXPECT_TRUE(file);
  EXPECT_EQ(m_between, 0);
}

// Whatever mode the other process holds the file in.
INSTANTIATE_TEST_SUITE_P(EveryMode, SharedFileAcrossProcesses, ::testing::Values("r+b", "a+b", "rb"),
                         [](const auto& info) {
                           const std::string mode = info.param;
                           return std::string(mode == "r+b"   ? "ReadWrite"
                                              : mode == "a+b" ? "ReadAppend"
                                                              : "ReadOnly");
                         });

// ---- waiting on the lock itself ----

// A clock that waits for real (the lock's blocking wait and its timer) but
// whose time a test moves on, so that the 20-second limit comes at once.
class ShiftedClock final : public kit::Clock {
 public:
  kit::TimePoint now() const override { return std::chrono::steady_clock::now() + m_shift; }
  void sleep_for(Ms duration) override { std::this_thread::sleep_for(duration); }
  bool is_real() const override { return true; }
  void shift(Ms by) { m_shift += by; }

 private:
  Ms m_shift{0};
};

// A process that holds a file until another's lock request on it is blocked
// (or k_patience has passed), then runs `then` and lets go. It reports whether
// it saw the waiter, and what `then` returned.
class HolderUntilWaited {
 public:
  HolderUntilWaited(const std::filesystem::path& path, const char* mode,
                    std::function<char()> then = [] { return '-'; }) {
    int report[2];
    if (::pipe(report) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(report[0]);
      ManualClock clock;
      auto file = open_shared_file_with(path.c_str(), mode, {}, clock, Ms(0));
      char state = file ? '1' : '0';
      (void)!::write(report[1], &state, 1);
      const char saw = test::wait_until_lock_is_waited_for(path, k_patience) ? 'w' : 'n';
      const char outcome = then();
      const char both[2] = {saw, outcome};
      (void)!::write(report[1], both, 2);
      ::_exit(0);  // lets go of the file
    }
    ::close(report[1]);
    m_report = report[0];
    char state = '0';
    m_locked = ::read(m_report, &state, 1) == 1 && state == '1';
  }
  ~HolderUntilWaited() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_report >= 0) ::close(m_report);
  }
  HolderUntilWaited(const HolderUntilWaited&) = delete;
  HolderUntilWaited& operator=(const HolderUntilWaited&) = delete;

  bool locked() const { return m_locked; }
  // Its report, once it has let go: "w" and `then`'s outcome when it saw the waiter.
  std::string report() {
    char both[2] = {'?', '?'};
    std::size_t got = 0;
    while (got < 2) {
      const ssize_t n = ::read(m_report, both + got, 2 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    return std::string(both, 2);
  }

 private:
  pid_t m_pid = -1;
  int m_report = -1;
  bool m_locked = false;
};

// The waiting open sleeps in the lock itself and gets the file the moment the
// holder lets go: one wait, ended by the release, although a wait may last a
// whole minute (an open that paused and retried would still be pausing).
TEST_F(SharedFileTest, AWaitingOpenGetsTheFileTheMomentTheHolderLetsGo) {
  for (const char* mode : {"r+b", "a+b", "rb"}) {
    SCOPED_TRACE(mode);
    test::write_file(m_dir / "PLB31.QST", std::string(870, 'x'));
    HolderUntilWaited holder(m_dir / "PLB31.QST", mode);
    ASSERT_TRUE(holder.locked());
    kit::SteadyClock clock;
    int waits = 0;
    auto file = open_shared_file_with(
        "PLB31.QST", "r+b", [&] { ++waits; }, clock, Ms(3'600'000), Ms(60'000));
    ASSERT_TRUE(file);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(holder.report(), "w-") << "the open waited in the lock";
    EXPECT_EQ(file->record_count(870), 1u);
  }
}

// The limit ends a wait on the lock: the timer ends each wait (here a step of
// 50 ms), the time counts on the clock, and the open gives up at 20 seconds of
// it. Without anything to run between waits, one wait lasts to the limit. (Were
// the timer not to end a wait, the open would get the file when the holder gives
// up, and fail the test.)
TEST_F(SharedFileTest, TheLimitEndsAWaitOnTheLockItself) {
  test::write_file(m_dir / "PLB31.QST", std::string(870, 'x'));
  LockHolder child("PLB31.QST", "r+b");
  ASSERT_TRUE(child.locked());
  ShiftedClock clock;
  int waits = 0;
  const auto start = clock.now();
  auto file = open_shared_file_with(
      "PLB31.QST", "r+b",
      [&] {
        ++waits;
        clock.shift(Ms(8'000));
      },
      clock, k_shared_open_timeout, Ms(50));
  EXPECT_FALSE(file);
  EXPECT_EQ(file.error(), SharedOpenError::Busy);
  EXPECT_EQ(waits, 3);  // at 0, 8 and 16 seconds; 24 is past the limit
  EXPECT_GE(clock.now() - start, k_shared_open_timeout);

  kit::SteadyClock real;
  const auto begin = std::chrono::steady_clock::now();
  auto reader = open_shared_file_with("PLB31.QST", "rb", {}, real, Ms(200));
  EXPECT_FALSE(reader);
  EXPECT_EQ(reader.error(), SharedOpenError::Busy);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, Ms(200));
  child.release();
  EXPECT_TRUE(open_shared_file_with("PLB31.QST", "rb", {}, real, Ms(0)));
}

// The host's SIGTERM or SIGHUP ends the wait at once, so that the housekeeping
// between waits sees it and ends the session, though a wait may last a minute.
TEST_F(SharedFileTest, AHangUpOrTheHostsSignalEndsTheWaitAtOnce) {
  test::write_file(m_dir / "PLB31.QST", std::string(870, 'x'));
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    auto held = open("PLB31.QST", "r+b");
    ASSERT_TRUE(held);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      kit::install_signal_handlers();
      kit::SteadyClock clock;
      auto file = open_shared_file_with(
          "PLB31.QST", "r+b",
          [&] {
            if (kit::end_signalled()) {
              const char noticed = kit::hang_up_signalled() ? 'H' : 'T';
              (void)!::write(report[1], &noticed, 1);
              ::_exit(0);
            }
          },
          clock, Ms(3'600'000), Ms(60'000));
      const char opened = file ? 'O' : 'F';
      (void)!::write(report[1], &opened, 1);
      ::_exit(0);
    }
    ::close(report[1]);
    // The waiting process goes on every path.
    struct Reaper {
      pid_t pid;
      int fd;
      ~Reaper() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(fd);
      }
    } reaper{pid, report[0]};
    ASSERT_TRUE(test::wait_until_lock_is_waited_for(m_dir / "PLB31.QST", k_patience));
    ::kill(pid, signal_number);
    pollfd p{report[0], POLLIN, 0};
    char noticed = '?';
    if (::poll(&p, 1, static_cast<int>(k_patience.count())) == 1) {
      (void)!::read(report[0], &noticed, 1);
    }
    EXPECT_EQ(noticed, signal_number == SIGHUP ? 'H' : 'T');
  }
}

// A pair waits for its second file holding nothing: while it waits, another
// node can have the first.
TEST_F(SharedFileTest, APairWaitsForItsSecondFileHoldingNothing) {
  test::write_file(m_dir / "PLB31.QST", "");
  test::write_file(m_dir / "PLB31.USR", "");
  const auto questions = m_dir / "PLB31.QST";
  HolderUntilWaited holder(m_dir / "PLB31.USR", "r+b", [questions] {
    ManualClock clock;
    return open_shared_file_with(questions.c_str(), "r+b", {}, clock, Ms(0)) ? 'f' : 'h';
  });
  ASSERT_TRUE(holder.locked());
  kit::SteadyClock clock;
  int waits = 0;
  SharedPair pair = open_shared_pair_with(
      "PLB31.QST", "r+b", "PLB31.USR", "r+b", [&] { ++waits; }, clock, Ms(3'600'000), Ms(60'000));
  ASSERT_TRUE(pair);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(holder.report(), "wf") << "waited in the lock, the first file free meanwhile";
  EXPECT_FALSE(open("PLB31.QST", "r+b", Ms(0)));
  EXPECT_FALSE(open("PLB31.USR", "r+b", Ms(0)));
}

// The files were reset (removed) while an open waited for one of them: it
// opens the name afresh, never the file that is gone.
TEST_F(SharedFileTest, AFileRemovedWhileAnOpenWaitsIsOpenedAfresh) {
  for (const char* mode : {"a+b", "r+b"}) {
    SCOPED_TRACE(mode);
    const auto path = m_dir / "PLB31.USR";
    test::write_file(path, std::string(736, 'o'));
    HolderUntilWaited holder(path, "r+b", [path] {
      std::filesystem::remove(path);
      return 'r';
    });
    ASSERT_TRUE(holder.locked());
    kit::SteadyClock clock;
    auto file = open_shared_file_with("PLB31.USR", mode, [] {}, clock, Ms(3'600'000), Ms(60'000));
    EXPECT_EQ(holder.report(), "wr");
    if (std::string(mode) == "r+b") {
      EXPECT_FALSE(file);
      EXPECT_EQ(file.error(), SharedOpenError::NotFound);
      continue;
    }
    ASSERT_TRUE(file);
    EXPECT_EQ(file->record_count(736), 0u) << "the new file, not the old one";
    EXPECT_EQ(file->append_record(std::vector<std::uint8_t>(736, 'n')), std::optional<std::size_t>(0));
    file.reset();
    EXPECT_EQ(test::read_file(path), std::string(736, 'n'));
  }
}

}  // namespace
}  // namespace plebix
