/*
 * Cuts a text drop file into numbered lines and turns the text of a line into a value that a
 * DropFileInfo can hold. Lines stores offsets into the caller's bytes, so its views and spans
 * count from the same first byte. A format's reader takes a line, converts it with helpers such as
 * flag or clean_text, and hands numbers to a set_ function that checks or bounds them before
 * storing. finish comes last, because it needs both local and bps settled.
 */
#include "door/text/drop_files/lines.h"

#include <algorithm>

#include "door/text/characters.h"

namespace plebix::text::drop_files {

namespace {

constexpr char k_ctrl_z = 0x1A;

}  // namespace

Lines::Lines(std::string_view bytes) : m_bytes(bytes) {
  std::size_t eof = bytes.find(k_ctrl_z);
  // Only the local view is cut. m_bytes keeps the whole file, and offsets fit both because the cut
  // is at the tail.
  if (eof != std::string_view::npos) bytes = bytes.substr(0, eof);
  // A byte-order mark that an editor put before the first line is no part of
  // it; the spans still count from the file's first byte, so that an exit
  // update leaves the mark where it was.
  std::size_t pos = starts_with_byte_order_mark(bytes) ? k_byte_order_mark.size() : 0;
  while (pos < bytes.size()) {
    std::size_t lf = bytes.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    std::size_t content_end = end;
    // The test against pos keeps an empty line from looking at the byte before it. In "A\r\nB" the
    // first span is 0-1 and the next line starts at 3.
    if (content_end > pos && bytes[content_end - 1] == '\r') --content_end;
    m_spans.push_back({pos, content_end});
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
}

std::string_view Lines::operator[](std::size_t number) const {
  auto s = span(number);
  return s ? m_bytes.substr(s->begin, s->end - s->begin) : std::string_view{};
}

std::optional<LineSpan> Lines::span(std::size_t number) const {
  if (number == 0 || number > m_spans.size()) return std::nullopt;
  return m_spans[number - 1];
}

std::optional<int> clamped(std::optional<long long> n, long long low, long long high) {
  if (!n) return std::nullopt;
  return static_cast<int>(std::clamp(*n, low, high));
}

std::optional<int> within(std::optional<long long> n, long long low, long long high) {
  if (!n || *n < low || *n > high) return std::nullopt;
  return static_cast<int>(*n);
}

std::optional<bool> flag(std::string_view s) {
  s = trim(s);
  for (std::string_view yes : {"1", "Y", "YES", "TRUE"}) {
    if (equal_ignoring_case(s, yes)) return true;
  }
  for (std::string_view no : {"0", "N", "NO", "FALSE"}) {
    if (equal_ignoring_case(s, no)) return false;
  }
  return std::nullopt;
}

std::string clean_text(std::string_view s, std::size_t width) {
  std::string out;
  for (char c : s) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += ' ';
    } else if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    }
  }
  std::string_view kept = trim(out);
  // The cut can leave a blank at the end, hence the second trim: "AB CD" at width 3 becomes "AB ",
  // then "AB".
  if (kept.size() > width) kept = trim(kept.substr(0, width));
  return std::string(kept);
}

std::string joined_name(std::string_view first, std::string_view last, std::size_t width) {
  std::string name = clean_text(first, 255);
  std::string rest = clean_text(last, 255);
  if (!rest.empty()) name += (name.empty() ? "" : " ") + rest;
  return clean_text(name, width);
}

std::optional<long long> com_number(std::string_view s) {
  s = trim(s);
  if (s.size() >= 3 && equal_ignoring_case(s.substr(0, 3), "COM")) s.remove_prefix(3);
  // The digit test refuses a sign or a word after COM, and the empty test must precede front().
  if (s.empty() || !is_digit(s.front())) return std::nullopt;
  return leading_number(s);
}

void set_com_port(DropFileInfo& info, std::optional<long long> com) {
  if (com && *com >= 1 && *com <= 255) info.port = static_cast<int>(*com - 1);
}

void set_minutes(DropFileInfo& info, std::optional<long long> minutes) {
  if (minutes) info.time_left_minutes = clamped(minutes, 0, k_max_time_left_minutes);
}

void set_seconds(DropFileInfo& info, long long seconds) {
  // Both fields come from the same bounded value and the minutes round down: 119 seconds gives 1
  // minute.
  seconds = std::clamp(seconds, 0LL, 60LL * k_max_time_left_minutes);
  info.time_left_seconds = static_cast<long>(seconds);
  info.time_left_minutes = static_cast<int>(seconds / 60);
}

void set_security(DropFileInfo& info, std::string_view line) {
  // A line without a number leaves the level as it was; 70000 is stored as 65535.
  if (auto level = clamped(leading_number(line), 0, 65535)) info.security_level = level;
}

void set_bps(DropFileInfo& info, std::optional<long long> bps) {
  if (bps && *bps >= 0) info.bps = static_cast<long>(std::min(*bps, 100'000'000LL));
}

void set_node(DropFileInfo& info, std::string_view line) {
  info.node = within(leading_number(line), 1, 65535);
}

void set_screen_length(DropFileInfo& info, std::optional<long long> rows) {
  // Rows outside 1-255 clear the field instead of moving to the nearest bound, so parse_exitinfo
  // can see the gap and try its second length field.
  info.screen_length = within(rows, 1, 255);
}

void finish(DropFileInfo& info) {
  if (info.local) info.bps = 0;
}

}  // namespace plebix::text::drop_files
