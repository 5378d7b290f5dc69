/*
 * Connects to the local socket of a node's door and turns each way this can fail into a kind and a
 * sentence for the user. The full path is tried first; one too long for a socket address is
 * reached by entering the directory for a moment. A connection is kept only after the kernel has
 * named an acceptable user as the listener. Otherwise the errno of the failed attempt picks the
 * answer, so the helpers carry it unchanged past their own clean-up calls.
 */
#include "door/kit/console/client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "door/kit/console/protocol.h"
#include "door/kit/os/directory_access.h"

namespace plebix::kit::console {

namespace {

// Gives a connected descriptor, or -1 with errno set. With `wait` false the socket is
// non-blocking, and stays so for later reads and writes; a full queue of pending connections then
// fails at once with EAGAIN instead of blocking.
int connect_to(const std::string& path, bool wait) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equal length is refused too, which leaves a zero byte after the name: with Linux's 108-byte
  // field, 107 characters fit. connect_console takes ENAMETOOLONG as the sign to try from inside
  // the directory.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
  if (fd < 0) return -1;
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Connects to `name` inside `dir` from within the directory, and goes back.
int connect_from_inside(const std::filesystem::path& dir, const std::string& name, bool wait) {
  // O_PATH gives a handle to return by without needing read permission on the directory. The
  // working directory belongs to the whole process, so relative paths in other threads would be
  // affected until fchdir.
  const int here = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) return -1;
  int fd = -1;
  if (::chdir(dir.c_str()) == 0) {
    fd = connect_to(name, wait);
    const int error = errno;
    // A connection is given up when the way back fails, so a descriptor is returned only with the
    // working directory restored.
    if (::fchdir(here) != 0 && fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    errno = error;
  }
  // This also carries the errno of a failed chdir past close, so a missing directory ends as
  // ENOENT and is reported as no session.
  const int error = errno;
  ::close(here);
  errno = error;
  return fd;
}

// Whoever listens on a socket in a directory that others may write may be an
// impostor started before the door: the kernel tells who made the listening
// socket, and nothing is sent to a process of another user.
void refuse_other_users(Connection& c, const std::filesystem::path& path, int node) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(c.fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    const int error = errno;
    ::close(c.fd);
    c.fd = -1;
    c.failure = Connection::Failure::Other;
    c.error = "cannot tell who listens on " + path.string() + ": " + std::strerror(error);
    return;
  }
  // For a monitor running as user 1000, listeners of users 1000 and 0 pass and one of user 1001 is
  // refused.
  if (peer.uid == ::geteuid() || peer.uid == 0) return;
  ::close(c.fd);
  c.fd = -1;
  c.failure = Connection::Failure::OtherUser;
  c.error = path.string() + " is served by a process of another user, " + describe_user(peer.uid) +
            ", process " + std::to_string(peer.pid) + ": not attached to node " + std::to_string(node) +
            ". plbmon attaches only to a door that runs as its own user or as root: run it as the "
            "door's user. If no door runs as that user, somebody else put the socket there";
}

}  // namespace

Connection connect_console(const std::filesystem::path& dir, int node, bool wait) {
  const std::string name = socket_name(node);
  const std::filesystem::path path = dir / name;
  Connection c;
  c.fd = connect_to(path.string(), wait);
  if (c.fd < 0 && errno == ENAMETOOLONG) c.fd = connect_from_inside(dir, name, wait);
  if (c.fd >= 0) {
    // This may turn the success back into a failure with fd -1. Its own failure and error are
    // already set, so the errno cases below are skipped.
    refuse_other_users(c, path, node);
    return c;
  }
  const int error = errno;
  if (error == ENOENT) {
    c.failure = Connection::Failure::NoSession;
    c.error = "no session of node " + std::to_string(node) + " runs in " + dir.string() + " (there is no " +
              name + ")";
  } else if (struct stat st {}; error == ECONNREFUSED && ::lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
    // Connecting to an ordinary file is refused just as connecting to a dead socket is, so this
    // test of the file's type has to come before the stale case.
    c.failure = Connection::Failure::Other;
    c.error = path.string() + " is no socket: no session of node " + std::to_string(node) + " can be watched there";
  } else if (error == EAGAIN) {
    c.failure = Connection::Failure::Busy;
    c.error = "the door of node " + std::to_string(node) + " has not taken the connections before this one yet";
  } else if (error == ECONNREFUSED) {
    // A socket's name stays in the directory after its listener has gone, until something unlinks
    // it.
    c.failure = Connection::Failure::Stale;
    c.error = "the session of node " + std::to_string(node) + " that made " + path.string() +
              " has ended (nobody listens on it)";
  } else {
    c.failure = Connection::Failure::Other;
    c.error = "cannot reach " + path.string() + ": " + std::strerror(error);
  }
  return c;
}

std::string user_text(uid_t uid) { return describe_user(uid); }

}  // namespace plebix::kit::console
