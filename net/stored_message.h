// The stored message of a *.msg area (one message per file N.msg): a 190-byte
// header, then the NUL-terminated text. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace plebix::net {

inline constexpr std::size_t k_stored_header_size = 190;
inline constexpr std::uint16_t k_attr_private = 0x0001;
inline constexpr std::uint16_t k_attr_sent = 0x0008;
inline constexpr std::uint16_t k_attr_local = 0x0100;

struct StoredMessage {
  std::string from;     // at most 35 bytes
  std::string to;       // at most 35
  std::string subject;  // at most 71
  std::string date;     // "DD Mon YY  HH:MM:SS"
  std::uint16_t orig_node = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t reply_to = 0;  // in 1.msg: the tosser's high-water mark
  std::uint16_t attribute = 0;
  std::string text;  // without the NUL
  bool operator==(const StoredMessage&) const = default;
};

// The header and the text with its NUL; texts longer than their fields are cut.
[[nodiscard]] std::string encode_stored_message(const StoredMessage& message);

// Any bytes of at least a header give a message: the strings up to their NUL
// within their fields, the text up to its NUL or the end. nullopt when shorter
// than a header.
[[nodiscard]] std::optional<StoredMessage> decode_stored_message(std::string_view bytes);

// "30 Dec 26  13:51:46" of a broken-down local time.
[[nodiscard]] std::string fts_date(const std::tm& local);

}  // namespace plebix::net
