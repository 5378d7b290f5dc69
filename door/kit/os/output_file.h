// A file that is written whole or not at all: the text goes into a temporary file
// beside the target, and only commit() puts it in the target's place. A run that
// fails or is broken off leaves any old target as it was, and no temporary file
// behind (but after SIGKILL). plbcfg writes the node's configuration this way and
// plbexp its exports.
#pragma once

#include <string>
#include <string_view>

namespace plebix::kit {

class OutputFile {
 public:
  OutputFile() = default;
  // Removes the temporary file unless commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file (target + ".XXXXXX", same directory) with the
  // permissions the target has, or for a new target 0666 less the umask.
  // Returns 0, or the errno of the failure.
  [[nodiscard]] int create(const std::string& target);
  // Writes `bytes` to the temporary file, flushes it to the disk and renames it
  // over the target. Returns 0, or the errno of the failure; on failure the
  // temporary file is removed and the target is untouched.
  [[nodiscard]] int commit(std::string_view bytes);

  const std::string& temp_path() const { return m_temp; }

 private:
  void discard();

  std::string m_target;
  std::string m_temp;
  int m_fd = -1;
};

// create() and commit() at once, for a target of a known text. Returns 0, or the
// errno of the failure (ENOENT for an empty target).
[[nodiscard]] int replace_file(const std::string& target, std::string_view bytes);

// Removes the temporary file of the OutputFile that is open now, if any. Safe to
// call from a signal handler.
void discard_pending_temp_file() noexcept;

}  // namespace plebix::kit
