// Code page 437, the PC's character set, as the sysop's terminal draws it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plebix::text {

// The Unicode character shown for a CP437 byte. 0x01-0x1F and 0x7F give their PC
// glyphs (smileys, arrows, ...); 0x00 gives U+0020 and 0xFF U+00A0, both blank.
char32_t cp437_to_unicode(std::uint8_t byte);

// The same character as UTF-8 (one to three bytes; the view refers to static data).
std::string_view cp437_to_utf8(std::uint8_t byte);

// The CP437 byte that shows `code_point`, or nullopt when none does. U+0020 gives
// 0x20 (not the blank cell 0x00).
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);

// A line of CP437 text from outside (a caller's name or reason) as UTF-8 for a
// program or a log that reads UTF-8: ASCII as it is, 0x80-0xFF as their
// characters, and each control byte (below 0x20, and 0x7F) as "?", so that no
// escape sequence and no line end goes through.
std::string cp437_line_to_utf8(std::string_view cp437);

}  // namespace plebix::text
