// What the text drop-file readers share: the lines of a file by number, and the
// forms their values take (names, numbers, flags, ports) on the way into a
// DropFileInfo.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/text/drop_files/drop_file.h"

namespace plebix::text::drop_files {

struct LineSpan {
  std::size_t begin;  // offset of the line's first byte
  std::size_t end;    // offset after its last byte, line end excluded
};

// The lines of a text drop file by number. Hosts end lines with CR LF, LF, or mix
// both in one file, and may leave the last line unterminated: split on LF and drop
// one CR before it. A Ctrl-Z ends the file, as DOS editors wrote it; a UTF-8
// byte-order mark before the first line, as Windows editors write it, is skipped.
// The view must outlive the Lines.
class Lines {
 public:
  explicit Lines(std::string_view bytes);

  std::size_t count() const { return m_spans.size(); }

  // Line `number` (1-based) without its line end; "" when the file is shorter.
  std::string_view operator[](std::size_t number) const;

  // Where line `number` (1-based) lies in the bytes; nullopt when the file is shorter.
  std::optional<LineSpan> span(std::size_t number) const;

 private:
  std::string_view m_bytes;
  std::vector<LineSpan> m_spans;
};

// `n` kept within low-high; nullopt stays nullopt.
std::optional<int> clamped(std::optional<long long> n, long long low, long long high);
// `n` when it lies within low-high; otherwise nullopt.
std::optional<int> within(std::optional<long long> n, long long low, long long high);

// Y/N, 1/0, TRUE/FALSE in any case; anything else is unknown, not false.
std::optional<bool> flag(std::string_view s);

// A name or place for the kit's fields: tabs become blanks, other control bytes
// (junk, or an escape sequence that would reach the screens) are dropped, blanks
// around it trimmed, and the rest cut to `width` bytes. CP437 bytes stay as they are.
std::string clean_text(std::string_view s, std::size_t width);

// First and last name lines joined by one blank (the last may be empty), cleaned.
std::string joined_name(std::string_view first, std::string_view last, std::size_t width);

// "COM2:", "COM2", "com2" or a bare "2" -> 2; nullopt when no number follows.
std::optional<long long> com_number(std::string_view s);

// The values into the info, each only when it is present and makes sense.
void set_com_port(DropFileInfo& info, std::optional<long long> com);  // COM1 = port 0
void set_minutes(DropFileInfo& info, std::optional<long long> minutes);
void set_seconds(DropFileInfo& info, long long seconds);  // the minutes follow
void set_security(DropFileInfo& info, std::string_view line);
void set_bps(DropFileInfo& info, std::optional<long long> bps);
void set_node(DropFileInfo& info, std::string_view line);
void set_screen_length(DropFileInfo& info, std::optional<long long> rows);

// A local session has no connection rate, whatever rate line the host wrote.
void finish(DropFileInfo& info);

}  // namespace plebix::text::drop_files
