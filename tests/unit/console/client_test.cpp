// The monitor's end of the console: it attaches only to a door that runs as its
// own user (or as root), as the kernel tells of the process that listens.
#include "door/kit/console/client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "door/kit/console/protocol.h"
#include "tests/support/foreign_socket.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit::console {
namespace {

namespace fs = std::filesystem;

TEST(ConsoleClient, AttachesToADoorOfItsOwnUser) {
  test::TempDir dir;
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = socket_name(5);
  std::memcpy(address.sun_path, name.data(), name.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  Connection c = connect_console(dir.path(), 5);
  EXPECT_GE(c.fd, 0) << c.error;
  EXPECT_EQ(c.failure, Connection::Failure::None);
  if (c.fd >= 0) ::close(c.fd);
  ::close(listener);
}

// A socket another user listens on at the node's place (planted in a directory
// that others may write, before the door made its own): the monitor lets it go
// at once and sends it nothing, and the sysop is told whose it is.
TEST(ConsoleClient, RefusesAProcessOfAnotherUser) {
  test::TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  if (const std::string why = test::ForeignSocket::unavailable(dir.path()); !why.empty()) GTEST_SKIP() << why;
  test::ForeignSocket impostor(dir.path(), socket_name(5), true);
  ASSERT_TRUE(impostor.ready());
  Connection c = connect_console(dir.path(), 5);
  EXPECT_EQ(c.fd, -1);
  EXPECT_EQ(c.failure, Connection::Failure::OtherUser);
  const std::string path = (dir.path() / socket_name(5)).string();
  EXPECT_EQ(c.error.rfind(path + " is served by a process of another user, nobody (uid 65534), process ", 0), 0u)
      << c.error;
  EXPECT_NE(c.error.find(": not attached to node 5. plbmon attaches only to a door that runs as its own user "
                         "or as root: run it as the door's user."),
            std::string::npos)
      << c.error;
  const test::ForeignSocket::Seen seen = impostor.finish();
  EXPECT_EQ(seen.connections, 1);
  EXPECT_EQ(seen.bytes, 0);
}

}  // namespace
}  // namespace plebix::kit::console
