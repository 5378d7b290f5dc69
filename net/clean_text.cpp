#include "net/clean_text.h"

#include <cstdint>
#include <span>

#include "door/text/charset.h"
#include "door/text/cp437.h"

namespace plebix::net {

namespace {

constexpr unsigned char k_esc = 0x1B;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Drops controls and escape sequences; the sequence's bytes after ESC may be
// printable ("[31m"), so they go with it.
std::string drop_controls(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == k_esc) {
      if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
        // CSI: parameter and intermediate bytes, then one final byte 0x40-0x7E.
        std::size_t j = i + 2;
        while (j < bytes.size()) {
          const auto p = static_cast<unsigned char>(bytes[j]);
          if (p < 0x20 || p > 0x3F) break;
          ++j;
        }
        if (j < bytes.size()) {
          const auto f = static_cast<unsigned char>(bytes[j]);
          if (f >= 0x40 && f <= 0x7E) ++j;
        }
        i = j - 1;
      } else if (i + 1 < bytes.size()) {
        ++i;  // ESC and the one byte it names
      }
      continue;
    }
    if (is_control(c)) continue;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string trimmed_cut(std::string text, std::size_t width) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  std::size_t end = text.size();
  while (end > start && text[end - 1] == ' ') --end;
  text = text.substr(start, end - start);
  if (text.size() > width) text.resize(width);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string clean_cp437(std::string_view bytes, std::size_t width) {
  return trimmed_cut(drop_controls(bytes), width);
}

std::string clean_utf8(std::string_view bytes, std::size_t width) {
  text::Utf8Decoder decoder;
  std::string cp437;
  cp437.reserve(bytes.size());
  (void)decoder.decode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      cp437);
  return clean_cp437(cp437, width);
}

std::string cp437_as_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  for (const char c : cp437) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out += text::cp437_to_utf8(b);
    }
  }
  return out;
}

std::string cut_utf8(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  std::size_t n = width;
  // Step back over continuation bytes to the start of the character cut.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

}  // namespace plebix::net
