// plbnet's own files in the door directory: the state file PLBNET.DAT, the link
// file PLBNET.REC (state_file.h) and the run lock PLBNET.LCK, which keeps a
// second plbnet (cron and the tosser's after-toss step at once) waiting.
// Files are read whole and written whole through a temporary file that is
// flushed to the disk and renamed over the old one, so a kill at any moment
// leaves the old file or the new one.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "net/state_file.h"

namespace plebix::net {

inline constexpr const char* k_state_file_name = "PLBNET.DAT";
inline constexpr const char* k_link_file_name = "PLBNET.REC";
inline constexpr const char* k_run_lock_name = "PLBNET.LCK";

struct Loaded {
  bool ok = false;
  std::string error;  // why not, in words
};

// A missing file is a fresh start; a damaged one an error (it is left alone).
[[nodiscard]] Loaded load_state(const std::string& door_dir, NetState& state);
[[nodiscard]] Loaded load_links(const std::string& door_dir, LinkState& links);
// 0 or the errno.
[[nodiscard]] int save_state(const std::string& door_dir, const NetState& state);
[[nodiscard]] int save_links(const std::string& door_dir, const LinkState& links);

// The run lock, held until destroyed.
class RunLock {
 public:
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  RunLock(RunLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  RunLock& operator=(RunLock&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
  }
  ~RunLock();
  // Waits up to `wait` while another plbnet holds it. nullopt with `error` set
  // (EBUSY when another plbnet still holds it).
  static std::optional<RunLock> take(const std::string& door_dir, std::chrono::milliseconds wait, int& error);

 private:
  explicit RunLock(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

[[nodiscard]] std::string in_dir(const std::string& dir, const std::string& name);

}  // namespace plebix::net
