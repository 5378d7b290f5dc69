/*
 * Loads and saves the state and link files as whole units and provides the lock that keeps runs
 * apart. Both loads share one template that differs only in the decoder, and both saves go through
 * one replacing write. The lock is tied to an open descriptor, so it lasts exactly as long as the
 * RunLock that owns it.
 */
#include "net/net_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "door/kit/os/output_file.h"
#include "door/text/regular_file.h"

namespace plebix::net {

namespace {

// The state of a network of a thousand boards runs to tens of megabytes.
constexpr std::size_t k_max_own_file = std::size_t{1} << 30;

// `out` is replaced only on success or when the file is missing; after an error the caller's value
// is untouched.
template <typename T, typename Decode>
Loaded load(const std::string& path, T& out, Decode decode) {
  Loaded result;
  const text::RegularFile file = text::read_regular_file(path, k_max_own_file);
  if (!file.ok()) {
    if (file.status == text::RegularFileStatus::CannotOpen && file.sys_errno == ENOENT) {
      out = T{};
      result.ok = true;
      return result;
    }
    // Some refusals carry no errno, and EIO stands in so that the message does not report success.
    result.error = path + ": " + std::strerror(file.sys_errno != 0 ? file.sys_errno : EIO);
    return result;
  }
  std::string why;
  auto decoded = decode(file.bytes, why);
  if (!decoded) {
    result.error = path + " is damaged: " + why + "; it is left as it is";
    return result;
  }
  out = std::move(*decoded);
  result.ok = true;
  return result;
}

// Written whole (a temporary file flushed to the disk and renamed over the old
// one); a link or anything but a regular file at the name is refused, never
// followed. 0 or the errno of the failure.
int save_own_file(const std::string& path, std::string_view bytes) {
  kit::OutputOptions options;
  options.own_file = true;
  return kit::replace_file(path, bytes, options).error;
}

}  // namespace

std::string in_dir(const std::string& dir, const std::string& name) {
  // For "PLBNET.DAT", "." gives the bare name, while "/door" and "/door/" both give
  // "/door/PLBNET.DAT".
  if (dir.empty() || dir == ".") return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

Loaded load_state(const std::string& door_dir, NetState& state) {
  return load(in_dir(door_dir, k_state_file_name), state, decode_state);
}

Loaded load_links(const std::string& door_dir, LinkState& links) {
  return load(in_dir(door_dir, k_link_file_name), links, decode_links);
}

int save_state(const std::string& door_dir, const NetState& state) {
  return save_own_file(in_dir(door_dir, k_state_file_name), encode_state(state));
}

int save_links(const std::string& door_dir, const LinkState& links) {
  return save_own_file(in_dir(door_dir, k_link_file_name), encode_links(links));
}

RunLock::~RunLock() {
  // Closing releases the lock. A moved-from object holds -1 and closes nothing.
  if (m_fd >= 0) ::close(m_fd);
}

std::optional<RunLock> RunLock::take(const std::string& door_dir, std::chrono::milliseconds wait, int& error) {
  const std::string path = in_dir(door_dir, k_run_lock_name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  // Owns the descriptor from here on, so each error return below closes it.
  RunLock lock(fd);
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Zeroed start and length cover the whole file, and this kind of lock requires a process id of
    // 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // The lock belongs to this open of the file, so a second take in the same process has to wait
    // as well.
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) {
      error = errno;
      return std::nullopt;
    }
    // Checked after an attempt, so a wait of 0 still tries once.
    if (std::chrono::steady_clock::now() >= until) {
      error = EBUSY;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace plebix::net
