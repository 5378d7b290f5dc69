// Whether a process is blocked waiting for a lock on a file: the kernel lists
// every blocked lock request in /proc/locks (the lines with "->"), with the
// file's device and inode. A test waits for that event instead of a time.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace plebix::test {

// "fe:00:10970411": how /proc/locks names the file `st` describes.
inline std::string lock_file_id(const struct stat& st) {
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return id;
}

// A lock request on `path` is blocked, waiting for the holder.
inline bool lock_is_waited_for(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string id = " " + lock_file_id(st) + " ";
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos && line.find(id) != std::string::npos) return true;
  }
  return false;
}

// Waits until a lock request on `path` is blocked; false when none is within
// `limit` (a failure of the test, which is never reached when all is well).
inline bool wait_until_lock_is_waited_for(const std::filesystem::path& path,
                                          std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!lock_is_waited_for(path)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    ::usleep(1000);
  }
  return true;
}

}  // namespace plebix::test
