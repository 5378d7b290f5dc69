// The built door waiting for a poll file that another node holds: at its start
// the user file is held by the test. The door waits in the lock itself (the
// kernel lists it as a blocked request), gets the file the moment it is let go,
// and ends the call during the wait when the host signals or the caller hangs up.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/door_host.h"
#include "tests/e2e/line_door.h"
#include "tests/support/lock_waiters.h"
#include "tests/support/session_fixture.h"

namespace plebix::test::door_host {
namespace {

constexpr Ms k_deadline{30'000};

// Another node's hold on a poll file: an exclusive lock on an open of its own.
class Hold {
 public:
  explicit Hold(const char* name) : m_fd(::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    m_held = m_fd >= 0 && ::fcntl(m_fd, F_OFD_SETLK, &lock) == 0;
  }
  ~Hold() { release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  bool held() const { return m_held; }
  void release() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd;
  bool m_held = false;
};

class LockWait : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory("node1");
    write_file("node1/DOOR.SYS", with_line(sample("door-sys-remote", "DOOR.SYS"), 10, "Waiting Caller"));
    write_file("plb1.cfg", "Node 1\r\nBBSDir node1\r\n");
    write_file("PLB31.USR", "");
  }
  TempDir m_dir;
};

TEST_F(LockWait, TheDoorGetsTheFileTheMomentAnotherNodeLetsGo) {
  Hold other("PLB31.USR");
  ASSERT_TRUE(other.held());
  LineDoor door(LineDoor::Line::Pipes, {"plb1.cfg"});
  ASSERT_TRUE(wait_until_lock_is_waited_for(m_dir / "PLB31.USR", k_deadline)) << "the door waits in the lock";
  EXPECT_FALSE(contains(door.output(), k_menu_ready));
  other.release();
  ASSERT_TRUE(door.read_until(k_menu_ready, k_deadline)) << visible_text(door.output());
  EXPECT_FALSE(contains(visible_text(door.output()), "Unable to access user file"));
  EXPECT_EQ(user_names(m_dir / "PLB31.USR"), std::vector<std::string>{"Waiting Caller"});
  door.send("q");
  ASSERT_TRUE(door.read_until("ENTER", k_deadline));
  door.send("\r");
  EXPECT_EQ(door.wait_exit(k_deadline), std::optional<int>(0));
}

// The host's SIGTERM or SIGHUP, or the caller's hang-up, ends the call while the
// door waits: it never gets as far as the message of a file that stayed held.
TEST_F(LockWait, ASignalOrAHangUpEndsTheCallDuringTheWait) {
  enum class End { Terminate, HangUpSignal, LineClosed };
  for (const End end : {End::Terminate, End::HangUpSignal, End::LineClosed}) {
    SCOPED_TRACE(static_cast<int>(end));
    fs::remove(m_dir / "PLB31.LOG");
    Hold other("PLB31.USR");
    ASSERT_TRUE(other.held());
    LineDoor door(LineDoor::Line::Pipes, {"plb1.cfg"});
    ASSERT_TRUE(wait_until_lock_is_waited_for(m_dir / "PLB31.USR", k_deadline));
    switch (end) {
      case End::Terminate: ::kill(door.pid(), SIGTERM); break;
      case End::HangUpSignal: ::kill(door.pid(), SIGHUP); break;
      case End::LineClosed: door.hang_up(); break;
    }
    EXPECT_EQ(door.wait_exit(k_deadline), std::optional<int>(1));
    EXPECT_FALSE(contains(visible_text(door.output()), "Unable to access user file"));
    const auto log = log_texts(m_dir / "PLB31.LOG");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Carrier lost, exiting door");
  }
}

}  // namespace
}  // namespace plebix::test::door_host
