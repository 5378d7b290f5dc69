/*
 * Converts a message to and from a fixed header of NUL-padded strings and 16-bit numbers, followed
 * by the text. Encoder and decoder use the same offsets and field sizes, so a change to one must
 * be made in the other. fts_date makes the text for the date field.
 */
#include "net/stored_message.h"

#include <cstdio>
#include <cstring>

namespace plebix::net {

namespace {

void put_string(std::string& out, std::size_t at, std::size_t field, std::string_view s) {
  // One byte of the field is left alone: a 36-byte field takes 35 bytes, and the zero already in
  // the buffer ends the string.
  const std::size_t n = std::min(s.size(), field - 1);
  std::memcpy(out.data() + at, s.data(), n);
}

void put_u16(std::string& out, std::size_t at, std::uint16_t v) {
  // Low byte first: 0x0108 is stored as 08 01.
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

std::string get_string(std::string_view in, std::size_t at, std::size_t field) {
  const std::string_view f = in.substr(at, field);
  const std::size_t nul = f.find('\0');
  // Without a NUL the field's last byte is dropped, which keeps to the length put_string writes.
  return std::string(f.substr(0, nul == std::string_view::npos ? field - 1 : nul));
}

std::uint16_t get_u16(std::string_view in, std::size_t at) {
  // The casts keep bytes from 0x80 up from being extended as negative numbers.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) | (static_cast<unsigned char>(in[at + 1]) << 8));
}

}  // namespace

std::string encode_stored_message(const StoredMessage& m) {
  // Header bytes that no field covers, such as 170 and 171, stay zero.
  std::string out(k_stored_header_size, '\0');
  put_string(out, 0, 36, m.from);
  put_string(out, 36, 36, m.to);
  put_string(out, 72, 72, m.subject);
  put_string(out, 144, 20, m.date);
  put_u16(out, 168, m.orig_node);
  put_u16(out, 172, m.orig_net);
  put_u16(out, 184, m.reply_to);
  put_u16(out, 186, m.attribute);
  out += m.text.substr(0, m.text.find('\0'));
  out.push_back('\0');
  return out;
}

std::optional<StoredMessage> decode_stored_message(std::string_view in) {
  // This check keeps every fixed offset below within the input.
  if (in.size() < k_stored_header_size) return std::nullopt;
  StoredMessage m;
  m.from = get_string(in, 0, 36);
  m.to = get_string(in, 36, 36);
  m.subject = get_string(in, 72, 72);
  m.date = get_string(in, 144, 20);
  m.orig_node = get_u16(in, 168);
  m.orig_net = get_u16(in, 172);
  m.reply_to = get_u16(in, 184);
  m.attribute = get_u16(in, 186);
  const std::string_view text = in.substr(k_stored_header_size);
  m.text = std::string(text.substr(0, text.find('\0')));
  return m;
}

std::string fts_date(const std::tm& t) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buffer[32];
  // The year keeps two digits: a tm_year of 126 gives 2026 and prints 26. A month out of range
  // prints as Jan.
  std::snprintf(buffer, sizeof buffer, "%02d %s %02d  %02d:%02d:%02d", t.tm_mday % 100,
                months[t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0], (t.tm_year + 1900) % 100, t.tm_hour % 100,
                t.tm_min % 100, t.tm_sec % 100);
  return buffer;
}

}  // namespace plebix::net
