/*
 * Takes a snapshot of the question file in memory and turns it into the questions to export. The
 * bytes are read, and patched from a torn write's journal, within an inner scope whose end closes
 * the file; decoding then works on the copy alone. A failure comes back in the result, with no
 * questions, and describe words it from the same fields, so it should get the wait the read was
 * given.
 */
#include "export/question_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>

#include "door/kit/os/directory_access.h"
#include "door/polls/records.h"

namespace plebix::exporter {

QuestionFile read_question_file(const std::string& path, kit::Clock& clock, kit::Ms wait) {
  QuestionFile result;
  std::vector<std::uint8_t> bytes;
  {
    auto file = open_shared_file_with(path.c_str(), "rb", {}, clock, wait);
    if (!file) {
      result.sys_errno = file.sys_errno();
      result.error = file.error() == SharedOpenError::NotFound ? ReadError::NotFound
                     : file.error() == SharedOpenError::Busy   ? ReadError::Locked
                     : file.error() == SharedOpenError::Link   ? ReadError::Link
                                                               : ReadError::Unreadable;
      if (result.error == ReadError::Link) {
        std::error_code ec;
        // Made absolute first, since a bare file name has no parent path to show; the error code
        // keeps a failure from throwing here.
        const std::filesystem::path dir = std::filesystem::absolute(path, ec).parent_path();
        result.shared_directory = dir.string() + " (" + kit::check_directory_of(path).why + ")";
      }
      return result;
    }
    const std::size_t length = file->length();
    // The division drops a partial last record, and the cap bounds the buffer however long the
    // file is.
    const std::size_t readable =
        std::min(length / QuestionRecord::k_size, static_cast<std::size_t>(MAX_QUESTIONS));
    // All the records in one read, so that the nodes wait as briefly as can be.
    bytes.resize(readable * QuestionRecord::k_size);
    // Cleared so that a stale errno is not reported; a read that fails without setting one counts
    // as EIO.
    errno = 0;
    if (!bytes.empty() && !file->read_record(0, bytes)) {
      result.error = ReadError::Unreadable;
      result.sys_errno = errno != 0 ? errno : EIO;
      return result;
    }
    // A write that a power cut tore (a node's next session completes it) is read
    // as completed, so that the export never shows half a record.
    std::size_t effective = length;
    if (const auto torn = torn_write_in(*file)) {
      const std::size_t end = static_cast<std::size_t>(torn->offset) + torn->after.size();
      if (end % QuestionRecord::k_size == 0 &&
          end <= static_cast<std::size_t>(MAX_QUESTIONS) * QuestionRecord::k_size) {
        // The torn write may reach past the records read, so the buffer grows to take it.
        if (bytes.size() < end) bytes.resize(end, 0);
        std::copy(torn->after.begin(), torn->after.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(torn->offset));
        effective = std::max(length, end);
      }
    }
    // With records of S bytes, a length of 3S+5 gives 3 whole records and 5 partial bytes; a torn
    // write ending at 4S makes that 4 and 0.
    const std::size_t whole = effective / QuestionRecord::k_size;
    result.partial_bytes = effective % QuestionRecord::k_size;
    result.records = std::min(whole, static_cast<std::size_t>(MAX_QUESTIONS));
    result.records_beyond = whole - result.records;
    bytes.resize(result.records * QuestionRecord::k_size);
  }  // closed here: the nodes may go on
  result.questions = live_questions(bytes);
  return result;
}

std::vector<Question> live_questions(std::span<const std::uint8_t> records) {
  std::vector<Question> questions;
  const std::size_t count = records.size() / QuestionRecord::k_size;
  for (std::size_t number = 0; number < count; ++number) {
    QuestionBytes image{};
    std::memcpy(image.data(), records.data() + number * QuestionRecord::k_size, image.size());
    QuestionRecord record = decode(image);
    if (record.deleted != 0) continue;
    // The number is the place in the file, so deleted records leave gaps: with record 1 of three
    // deleted, 0 and 2 remain.
    questions.push_back({number, record});
  }
  return questions;
}

std::string describe(const QuestionFile& file, kit::Ms wait) {
  switch (file.error) {
    case ReadError::None:
      return "";
    case ReadError::Locked: {
      // Rounds down: 20000 ms gives 20, while 999 ms gives 0 and the wording without a time.
      const long seconds = static_cast<long>(wait.count() / 1000);
      if (seconds <= 0) return "held by another node";
      return "still held by another node after " + std::to_string(seconds) +
             (seconds == 1 ? " second" : " seconds");
    }
    case ReadError::Link:
      return std::string("it ") + (file.sys_errno == EMLINK ? "has a second name (a hard link)" : "is a link") +
             ", and other users may write " + file.shared_directory + ": no link is read there";
    case ReadError::NotFound:
    case ReadError::Unreadable:
      break;
  }
  return std::strerror(file.sys_errno != 0 ? file.sys_errno : EIO);
}

}  // namespace plebix::exporter
