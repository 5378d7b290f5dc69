// A character device that works as one of the machine's (/dev/null, /dev/full),
// at a name in a test's own directory, for the tests of outputs that are
// devices: the machine's own node is never the one a faulty writer could replace.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace plebix::test {

// Puts a device like `device` at `path` and runs `body` with it there; returns what
// `body` returns ("" for success, else what went wrong), or nullopt with
// `why_not` when no device can be had, and the test is to be skipped.
//
// With the right to make device nodes (root), it is a node of its own with
// `device`'s numbers, and `body` runs in this process. Without it, `body` runs
// in a child process in a user and a mount namespace of its own, where `device`
// is bind-mounted on `path` (a rename over a mount point is refused, and the mount goes with
// the namespace).
std::optional<std::string> with_device_like(const char* device, const std::filesystem::path& path,
                                            const std::function<std::string()>& body, std::string& why_not);

}  // namespace plebix::test
