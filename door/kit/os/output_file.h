// The one writer of a program's output file: plbcfg's node configuration and
// plbexp's exports. What is at the output's name decides how it is written:
//
// - nothing, or a regular file: the text goes into a temporary file beside it,
//   and only commit() puts that in its place, with the old file's permissions.
//   A run that fails or is broken off leaves any old file as it was, and no
//   temporary file behind (but after SIGKILL);
// - a symbolic link: followed, through a chain of links, to the regular file at
//   its end, which is replaced so in its own directory; the links stay links. A
//   link that leads nowhere is refused: what it names may be a removed disk or
//   someone else's place, and the file is not made there on a guess;
// - a character device or a FIFO (/dev/null, /dev/stdout, a terminal, a pipe):
//   written in place, as it comes, and never replaced. A FIFO is waited for
//   until a program opens it to read, for a bounded time;
// - anything else (a directory, a socket, a block device) is refused.
//
// Both programs ignore SIGPIPE, so a reader that goes away is an error (EPIPE).
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace plebix::kit {

// How the output is written, once create() has looked at it.
enum class OutputKind {
  None,     // not known yet, or refused
  Replace,  // a regular file, new or old, replaced whole
  InPlace,  // a character device or a FIFO, written as it is
};

// What a step came to: 0, or the errno of the failure with the reason in words
// (the system's, or what the output is and why it is not written).
struct OutputStatus {
  int error = 0;
  std::string reason;
  OutputKind kind = OutputKind::None;
  bool ok() const { return error == 0; }
};

struct OutputOptions {
  // A program's own file (plbnet's state): only a regular file, or nothing, is
  // at the name, which is replaced itself; a link or anything else is refused,
  // so that nobody who may write the directory chooses what gets replaced.
  bool own_file = false;
  // How long a FIFO is waited for while no program has it open to read.
  std::chrono::milliseconds reader_wait{20000};
  // Waits between two attempts at a FIFO; empty: sleeps. Tests put their
  // reader's arrival here.
  std::function<void(std::chrono::milliseconds)> pause;
};

class OutputFile {
 public:
  OutputFile() = default;
  // Removes the temporary file unless commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Looks at what is at `target` and gets it ready. For a file replaced whole it
  // creates the temporary file (the file's name + ".XXXXXX", in its directory)
  // with the permissions the file has, or for a new file 0666 less the umask.
  // Refuses what is never written (see above) before anything is made.
  [[nodiscard]] OutputStatus create(const std::string& target, OutputOptions options = {});
  // Writes `bytes`. A file replaced whole: to the temporary file, flushed to the
  // disk and renamed over the file; on failure the temporary file is removed and
  // the file is untouched. In place: opened now, written, closed.
  [[nodiscard]] OutputStatus commit(std::string_view bytes);

  OutputKind kind() const { return m_kind; }
  // The file that is written: the target, or the end of its links.
  const std::string& written_path() const { return m_target; }
  const std::string& temp_path() const { return m_temp; }

 private:
  void discard();
  OutputStatus commit_replace(std::string_view bytes);
  OutputStatus commit_in_place(std::string_view bytes);

  OutputOptions m_options;
  OutputKind m_kind = OutputKind::None;
  bool m_fifo = false;
  std::string m_target;
  std::string m_temp;
  int m_fd = -1;
};

// create() and commit() at once, for a target of a known text (ENOENT for an
// empty target).
[[nodiscard]] OutputStatus replace_file(const std::string& target, std::string_view bytes,
                                        OutputOptions options = {});

// Removes the temporary file of the OutputFile that is open now, if any. Safe to
// call from a signal handler.
void discard_pending_temp_file() noexcept;

}  // namespace plebix::kit
