// Reading the question file for an export: one read-only open under the nodes'
// lock, held only while the bytes are read, and never a write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "door/kit/clock.h"
#include "door/polls/shared_file.h"
#include "export/formats.h"

namespace plebix::exporter {

enum class ReadError {
  None,
  NotFound,    // no such file
  Locked,      // a node still held it when the wait was over
  Unreadable,  // any other failure: permissions, a directory, an I/O error
  Link,        // a link (or a second name) in a directory other users may write
};

struct QuestionFile {
  ReadError error = ReadError::None;
  int sys_errno = 0;                // the system's reason, for NotFound and Unreadable
  std::string shared_directory;     // for Link: the directory and what makes it shared
  std::vector<Question> questions;  // the live questions, in file order
  std::size_t records = 0;          // whole records read, deleted ones included
  std::size_t partial_bytes = 0;    // bytes of a partial record at the end, left out
  std::size_t records_beyond = 0;   // whole records past MAX_QUESTIONS, left out
};

// Reads `path` as the door's question list does: the whole records from number 0,
// at most MAX_QUESTIONS of them (a longer file has no voted flags for the rest),
// leaving out the deleted ones and a partial record at the end. A write that a
// power cut tore is read as its journal completes it (torn_write_in); the file is
// never written. While a node holds the file the open waits on `clock` until
// `wait` has passed. The file is closed before any record is decoded.
[[nodiscard]] QuestionFile read_question_file(const std::string& path, kit::Clock& clock,
                                              kit::Ms wait = k_shared_open_timeout);

// The questions of whole records read from the file's start, record 0 first:
// each decoded, the deleted ones left out, a partial record at the end ignored.
[[nodiscard]] std::vector<Question> live_questions(std::span<const std::uint8_t> records);

// The reason in words, for the message: "No such file or directory", "still held
// by another node after 20 seconds", ...
[[nodiscard]] std::string describe(const QuestionFile& file, kit::Ms wait);

}  // namespace plebix::exporter
