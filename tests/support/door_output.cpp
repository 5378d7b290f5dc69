/*
 * Reduces the door's raw output and its log to plain text that tests can compare; an escape
 * sequence cut off at the end is dropped, a last line without CR LF is kept.
 */
#include "tests/support/door_output.h"

#include "tests/support/session_fixture.h"

namespace plebix::test {

std::string without_escapes(std::string_view raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1b') {
      // ESC, then (for CSI) "[" and parameters, up to the final byte.
      while (i < raw.size() && !(raw[i] >= '@' && raw[i] <= '~' && raw[i] != '[')) ++i;
      // Here i is on the final byte, which the loop's own step passes: "\x1b[1;32mA" leaves "A".
      continue;
    }
    text += raw[i];
  }
  return text;
}

std::vector<std::string> log_entries(std::string_view log) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    if (end == std::string_view::npos) end = log.size();
    const std::string_view line = log.substr(start, end - start);
    // A line of 12 characters or fewer stays whole even when it starts with '>'.
    entries.emplace_back(line.size() > 12 && line[0] == '>' ? line.substr(12) : line);
    start = end + 2;
  }
  return entries;
}

std::vector<std::string> log_texts(const std::filesystem::path& log) { return log_entries(read_file(log)); }

}  // namespace plebix::test
