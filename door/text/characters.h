// The small character and text helpers of every format the door reads.
//
// They keep the meanings DOS programs gave these words: ASCII only, never the
// locale. A letter is A-Z or a-z; case is changed and ignored for those 52 bytes
// alone, so CP437 letters (0x80-0xFF) and every other byte stay as they are. A
// blank is a space or a tab; a digit is 0-9. Bytes are `char` as they come from
// files and the command line; the key and CP437 forms take `unsigned char`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plebix::text {

constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_alnum(char c) { return is_letter(c) || is_digit(c); }

// 0-15 for 0-9, A-F and a-f; -1 for any other byte.
constexpr int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr unsigned char upper(unsigned char c) {
  return static_cast<unsigned char>(upper(static_cast<char>(c)));
}
constexpr unsigned char lower(unsigned char c) {
  return static_cast<unsigned char>(lower(static_cast<char>(c)));
}

inline std::string upper_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

constexpr std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

constexpr std::string_view trim_trailing_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Blanks removed at both ends.
constexpr std::string_view trim(std::string_view text) {
  return trim_trailing_blanks(skip_blanks(text));
}

// The first `width` bytes (all of them when there are fewer), as a field of that width keeps them.
inline std::string cut(std::string_view text, std::size_t width) {
  return std::string(text.substr(0, std::min(width, text.size())));
}

// The UTF-8 byte-order mark that Windows editors put before a text file's first
// line. No text file the door reads is UTF-8, so it is never part of a line.
inline constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

constexpr bool starts_with_byte_order_mark(std::string_view text) {
  return text.substr(0, k_byte_order_mark.size()) == k_byte_order_mark;
}

// Magnitudes stop here: past it a number is junk anyway, and the arithmetic stays in range.
inline constexpr long long k_leading_number_ceiling = 1'000'000'000'000LL;

// The integer at the start of `text`: blanks skipped, an optional sign, then decimal
// digits up to the first other byte (so "3600.00" gives 3600 and "38400 BAUD"
// 38400). nullopt when no digit follows. The magnitude stops at
// k_leading_number_ceiling; callers clamp to their own fields.
constexpr std::optional<long long> leading_number(std::string_view text) {
  text = skip_blanks(text);
  bool negative = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || !is_digit(text[i])) return std::nullopt;
  long long value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    value = std::min(value * 10 + (text[i] - '0'), k_leading_number_ceiling);
  }
  return negative ? -value : value;
}

}  // namespace plebix::text
