#include "door/text/drop_files/formats.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/text/drop_files/lines.h"

// EXITINFO.BBS: a Turbo Pascal record, packed, little-endian. String[n] is a
// length byte and n character slots; slots past the length are undefined.

namespace plebix::text::drop_files {

namespace {

// A bounds-checked view of the record: a field that does not lie wholly inside
// the file reads as absent.
class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : m_bytes(bytes) {}

  bool holds(std::size_t offset, std::size_t size) const {
    return offset <= m_bytes.size() && size <= m_bytes.size() - offset;
  }
  std::optional<std::uint8_t> byte(std::size_t offset) const {
    if (!holds(offset, 1)) return std::nullopt;
    return static_cast<std::uint8_t>(m_bytes[offset]);
  }
  std::optional<std::uint16_t> word(std::size_t offset) const {
    if (!holds(offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(m_bytes[offset]) |
                                      (static_cast<std::uint8_t>(m_bytes[offset + 1]) << 8));
  }
  std::optional<std::int16_t> integer(std::size_t offset) const {
    auto w = word(offset);
    if (!w) return std::nullopt;
    return static_cast<std::int16_t>(*w);
  }
  std::string pascal_string(std::size_t offset, std::size_t slots) const {
    if (!holds(offset, slots + 1)) return {};
    std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(m_bytes[offset]), slots);
    return std::string(m_bytes.substr(offset + 1, length));
  }
  bool boolean(std::size_t offset) const { return byte(offset).value_or(0) != 0; }

 private:
  std::string_view m_bytes;
};

// Offsets shared by both layouts.
constexpr std::size_t k_exit_baud = 0;
constexpr std::size_t k_exit_name = 241;      // String[35]
constexpr std::size_t k_exit_location = 277;  // String[25]

// RemoteAccess 2.x (also EleBBS): 2363 bytes.
constexpr std::size_t k_ra_size = 2363;
constexpr std::size_t k_ra_handle = 507;         // String[35]
constexpr std::size_t k_ra_attribute = 675;      // bit 2 more prompt, bit 3 ANSI
constexpr std::size_t k_ra_attribute2 = 676;     // bit 1 AVATAR
constexpr std::size_t k_ra_security = 691;       // Word
constexpr std::size_t k_ra_screen_length = 723;  // Word
constexpr std::size_t k_ra_time_limit = 1293;    // Word, minutes left
constexpr std::size_t k_ra_does_avt = 2275;      // Boolean
constexpr std::size_t k_ra_rip_mode = 2276;      // Boolean

// QuickBBS family: the sizes its writers use. QuickBBS 2.75 ends after the menu
// field (644 bytes), older Synchronet after the ANSI flag (702), current
// Synchronet writes the whole 2.9x record (903).
constexpr std::array<std::size_t, 3> k_qbbs_sizes{644, 702, 903};
constexpr std::size_t k_qbbs_attrib = 360;          // bit 2 more prompt, bit 3 ANSI
constexpr std::size_t k_qbbs_security = 373;        // Word
constexpr std::size_t k_qbbs_screen_length = 389;   // Integer
constexpr std::size_t k_qbbs_time_limit = 435;      // Integer, minutes left
constexpr std::size_t k_qbbs_more_prompts = 645;    // Boolean
constexpr std::size_t k_qbbs_screen_length2 = 648;  // Integer
constexpr std::size_t k_qbbs_ansi_capable = 701;    // Boolean
constexpr std::size_t k_qbbs_rip_active = 703;      // Boolean

constexpr std::uint8_t k_more_prompt_bit = 0x04;

std::size_t time_limit_offset(ExitInfoLayout layout) {
  return layout == ExitInfoLayout::RemoteAccess ? k_ra_time_limit : k_qbbs_time_limit;
}

}  // namespace

// The layout is told by the size alone. A record of any other size has been cut
// short: read with either layout's offsets it would give the caller another
// field's bytes as the time left (a RemoteAccess record cut to 1000 bytes reads 0
// minutes at the QuickBBS offset).
std::optional<ExitInfoLayout> exitinfo_layout(std::size_t size) {
  if (size >= k_ra_size) return ExitInfoLayout::RemoteAccess;
  if (std::find(k_qbbs_sizes.begin(), k_qbbs_sizes.end(), size) != k_qbbs_sizes.end()) {
    return ExitInfoLayout::QuickBbs;
  }
  return std::nullopt;
}

std::optional<DropFileInfo> parse_exitinfo(std::string_view bytes) {
  const auto layout = exitinfo_layout(bytes.size());
  if (!layout) return std::nullopt;
  RecordReader record(bytes);
  DropFileInfo info;
  info.user_name = clean_text(record.pascal_string(k_exit_name, 35), k_user_name_width);
  if (info.user_name.empty()) return std::nullopt;
  info.location = clean_text(record.pascal_string(k_exit_location, 25), k_location_width);
  // A 16-bit rate field wraps 115200 to 49664.
  long baud = record.word(k_exit_baud).value_or(0);
  info.bps = baud == 49664 ? 115200 : baud;
  info.local = baud == 0;
  if (*layout == ExitInfoLayout::RemoteAccess) {
    info.alias = clean_text(record.pascal_string(k_ra_handle, 35), k_alias_width);
    info.ansi = (record.byte(k_ra_attribute).value_or(0) & 0x08) != 0;
    info.page_pausing = (record.byte(k_ra_attribute).value_or(0) & k_more_prompt_bit) != 0;
    info.avatar =
        (record.byte(k_ra_attribute2).value_or(0) & 0x02) != 0 || record.boolean(k_ra_does_avt);
    info.rip = record.boolean(k_ra_rip_mode);
    info.security_level = record.word(k_ra_security);
    set_screen_length(info, record.word(k_ra_screen_length));
    set_minutes(info, record.word(k_ra_time_limit));
  } else {
    info.ansi =
        (record.byte(k_qbbs_attrib).value_or(0) & 0x08) != 0 || record.boolean(k_qbbs_ansi_capable);
    info.rip = record.boolean(k_qbbs_rip_active);
    info.page_pausing = (record.byte(k_qbbs_attrib).value_or(0) & k_more_prompt_bit) != 0 ||
                        record.boolean(k_qbbs_more_prompts);
    info.security_level = record.word(k_qbbs_security);
    set_screen_length(info, record.integer(k_qbbs_screen_length));
    if (!info.screen_length) set_screen_length(info, record.integer(k_qbbs_screen_length2));
    set_minutes(info, record.integer(k_qbbs_time_limit));
  }
  return info;
}

std::optional<std::string> exitinfo_with_time_left(std::string_view original, long seconds) {
  const auto layout = exitinfo_layout(original.size());
  if (!layout) return std::nullopt;
  const std::size_t offset = time_limit_offset(*layout);
  long minutes = std::min(std::max(seconds, 0L) / 60, k_time_field_max);
  std::string next(original);
  next[offset] = static_cast<char>(minutes & 0xFF);
  next[offset + 1] = static_cast<char>((minutes >> 8) & 0xFF);
  return next;
}

std::optional<std::string> exitinfo_locked_out(std::string_view original) {
  const auto layout = exitinfo_layout(original.size());
  if (!layout) return std::nullopt;
  const std::size_t offset = *layout == ExitInfoLayout::RemoteAccess ? k_ra_security : k_qbbs_security;
  std::string next(original);
  next[offset] = 0;
  next[offset + 1] = 0;
  return next;
}

}  // namespace plebix::text::drop_files
