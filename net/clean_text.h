// Texts from the network made fit for a poll record and a caller's screen. Pure.
//
// What comes from another board is outside input: it may hold control bytes,
// ANSI or AVATAR sequences, malformed UTF-8 or texts of any length. The record
// keeps CP437 texts of bytes 32 to 255 (what a caller can type), so everything
// else is dropped before a text is kept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plebix::net {

// `bytes` as CP437 with every control byte (below 0x20, and 0x7F) dropped, an
// ESC taking the whole escape sequence it starts with it (ESC [ ... final byte,
// or ESC and one byte), leading and trailing blanks removed and the rest cut to
// `width` bytes.
[[nodiscard]] std::string clean_cp437(std::string_view bytes, std::size_t width);

// UTF-8 `bytes` as CP437 (a character CP437 lacks as '?', malformed sequences
// dropped), then cleaned as clean_cp437 does.
[[nodiscard]] std::string clean_utf8(std::string_view bytes, std::size_t width);

// CP437 text as UTF-8, byte by byte (for a message written in UTF-8).
[[nodiscard]] std::string cp437_as_utf8(std::string_view cp437);

// The first `width` bytes of UTF-8 `text`, never cutting a character in two.
[[nodiscard]] std::string cut_utf8(std::string_view text, std::size_t width);

}  // namespace plebix::net
