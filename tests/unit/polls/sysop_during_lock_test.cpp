// The sysop's keys while the door waits for a poll file another node holds: the
// housekeeping between the open's attempts serves them, a chat runs there and
// the screen comes back as it was.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "door/kit/activity_log_session.h"
#include "door/kit/kit.h"
#include "door/polls/shared_file.h"
#include "tests/support/door_output.h"
#include "tests/support/fake_console.h"
#include "tests/support/session_fixture.h"

namespace plebix {
namespace {

using namespace std::chrono_literals;

// Another node's hold on a file: an exclusive lock on an open of its own.
class OtherNode {
 public:
  explicit OtherNode(const char* name) : m_fd(::open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    m_locked = m_fd >= 0 && ::fcntl(m_fd, F_OFD_SETLK, &lock) == 0;
  }
  ~OtherNode() {
    if (m_fd >= 0) ::close(m_fd);
  }
  OtherNode(const OtherNode&) = delete;
  OtherNode& operator=(const OtherNode&) = delete;
  bool locked() const { return m_locked; }

 private:
  int m_fd;
  bool m_locked = false;
};

TEST(SysopDuringLock, ChatRunsInTheRetryWaitAndTheScreenComesBack) {
  test::TempDir dir;
  kit::kit_log_discard();
  test::SessionFixture s;
  kit::DoorControl& c = s.kit().control;
  c.log_enabled = true;
  std::snprintf(c.log_file_name, sizeof c.log_file_name, "%s", "LOCK.LOG");
  ASSERT_TRUE(kit::kit_log_open(dir.path()));
  auto console = std::make_unique<test::FakeConsole>(s.clock());
  test::FakeConsole* con = console.get();
  s.kit().console = std::move(console);

  kit::door_printf("%s", "Voting screen, waiting for the question file");
  const kit::LocalScreen::Grid before = s.screen().cells();
  OtherNode other("PLB31.QST");
  ASSERT_TRUE(other.locked());
  bool chatted = false;
  con->on_refresh = [&](const kit::LocalScreen&) { chatted = chatted || kit::door_control().chat_active; };
  con->type("\x1b" "c", 2s);
  s.line().type("hello from the caller", 1s);
  con->type("\x1b", 3s);

  bool opened = true;
  EXPECT_EQ(s.run([&] { opened = static_cast<bool>(open_shared_file("PLB31.QST", "r+b")); }), -1);
  EXPECT_FALSE(opened) << "the other node held it throughout";
  EXPECT_TRUE(chatted);
  EXPECT_NE(test::without_escapes(s.line().output()).find("hello from the caller"), std::string::npos);
  EXPECT_EQ(s.screen().cells(), before);
  const auto log = test::log_entries(test::read_file(dir / "LOCK.LOG"));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "Entering sysop chat mode");
  EXPECT_EQ(log[log.size() - 2], "Terminating sysop chat mode");
  // The wait that came to nothing is the sysop's to know of.
  EXPECT_EQ(log.back(), "Unable to open " + (dir / "PLB31.QST").string() +
                            " for reading and writing: still locked by another process after 20 seconds");
  kit::kit_log_discard();
}

}  // namespace
}  // namespace plebix
