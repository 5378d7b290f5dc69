// A JAM message base: NAME.jhr (a base header, then each message's header with
// its subfields), NAME.jdt (the texts), NAME.jdx (8 bytes per message number:
// the receiver's CRC and the header's offset) and NAME.jlr (last-read records).
// All integers are little-endian. The codec is pure; open_jam_base reads and
// writes the files under the base's lock (a write lock on byte 0 of the .jhr,
// as tossers take it).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plebix::net {

class MessageBase;

inline constexpr std::size_t k_jam_base_header_size = 1024;
inline constexpr std::size_t k_jam_message_header_size = 76;
inline constexpr std::uint32_t k_jam_local = 0x00000001;
inline constexpr std::uint32_t k_jam_deleted = 0x80000000;
inline constexpr std::uint32_t k_jam_type_echo = 0x01000000;

namespace jam_subfield {
inline constexpr std::uint16_t k_oaddress = 0;
inline constexpr std::uint16_t k_sender = 2;
inline constexpr std::uint16_t k_receiver = 3;
inline constexpr std::uint16_t k_msgid = 4;
inline constexpr std::uint16_t k_replyid = 5;
inline constexpr std::uint16_t k_subject = 6;
inline constexpr std::uint16_t k_pid = 7;
inline constexpr std::uint16_t k_kludge = 2000;
}  // namespace jam_subfield

// The CRC of names and MSGIDs: CRC-32 (0xEDB88320, start 0xFFFFFFFF, no final
// XOR) over the text with A-Z lower-cased.
[[nodiscard]] std::uint32_t jam_crc(std::string_view text);

struct JamBaseHeader {
  std::uint32_t date_created = 0;
  std::uint32_t mod_counter = 0;
  std::uint32_t active = 0;
  std::uint32_t base_number = 1;
  bool operator==(const JamBaseHeader&) const = default;
};
[[nodiscard]] std::string encode_jam_base_header(const JamBaseHeader& header);
// nullopt unless it starts with "JAM\0" and holds 1024 bytes.
[[nodiscard]] std::optional<JamBaseHeader> decode_jam_base_header(std::string_view bytes);

struct JamSubfield {
  std::uint16_t id = 0;
  std::string data;
  bool operator==(const JamSubfield&) const = default;
};

struct JamMessageHeader {
  std::uint32_t msgid_crc = 0xFFFFFFFF;
  std::uint32_t reply_crc = 0xFFFFFFFF;
  std::uint32_t date_written = 0;
  std::uint32_t date_processed = 0;
  std::uint32_t number = 0;
  std::uint32_t attribute = 0;
  std::uint32_t text_offset = 0;
  std::uint32_t text_length = 0;
  std::vector<JamSubfield> subfields;
  bool operator==(const JamMessageHeader&) const = default;
};

// The 76 bytes and the subfields after them.
[[nodiscard]] std::string encode_jam_message_header(const JamMessageHeader& header);
// The fixed 76 bytes: nullopt without the signature. `subfield_length` is set
// to the length of the subfields that follow.
[[nodiscard]] std::optional<JamMessageHeader> decode_jam_fixed_header(std::string_view bytes,
                                                                      std::uint32_t& subfield_length);
// The subfields of `bytes`; nullopt when one runs past the end.
[[nodiscard]] std::optional<std::vector<JamSubfield>> decode_jam_subfields(std::string_view bytes);

[[nodiscard]] std::unique_ptr<MessageBase> open_jam_base(const std::string& base_path);

}  // namespace plebix::net
