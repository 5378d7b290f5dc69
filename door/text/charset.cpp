#include "door/text/charset.h"

#include "door/text/characters.h"
#include "door/text/control_codes.h"
#include "door/text/cp437.h"

namespace plebix::text {

namespace {

constexpr std::array<bool, 256> k_ansi_glyphs = screen_glyph_table(false);
constexpr std::array<bool, 256> k_avatar_glyphs = screen_glyph_table(true);

// Printable ASCII is the same in CP437 and UTF-8; every other glyph is not.
constexpr bool is_printable_ascii(std::uint8_t b) { return b >= 0x20 && b < 0x7F; }

}  // namespace

std::optional<CharsetSetting> parse_charset_setting(std::string_view name) {
  if (equal_ignoring_case(name, "CP437")) return CharsetSetting::Cp437;
  if (equal_ignoring_case(name, "UTF8") || equal_ignoring_case(name, "UTF-8")) return CharsetSetting::Utf8;
  if (equal_ignoring_case(name, "Auto")) return CharsetSetting::Auto;
  return std::nullopt;
}

const char* charset_name(Charset charset) { return charset == Charset::Utf8 ? "UTF-8" : "CP437"; }

void Utf8Encoder::ground(std::uint8_t b, std::string& out) {
  if (b == k_esc) {
    out += static_cast<char>(b);
    m_state = State::Escape;
    return;
  }
  if (m_avatar && b == k_avatar_prefix) {
    out += static_cast<char>(b);
    m_state = State::AvatarCode;
    return;
  }
  if (m_avatar && b == k_avatar_repeat) {
    m_state = State::RepeatChar;  // held until its count shows what it repeats
    return;
  }
  const auto& glyphs = m_avatar ? k_avatar_glyphs : k_ansi_glyphs;
  if (glyphs[b] && !is_printable_ascii(b)) {
    out += cp437_to_utf8(b);
  } else {
    out += static_cast<char>(b);
  }
}

void Utf8Encoder::encode(std::span<const std::uint8_t> bytes, std::string& out) {
  out.reserve(out.size() + bytes.size() + bytes.size() / 2);
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (m_state == State::Ground) {
      // Most of any stream: printable ASCII, copied as it is.
      std::size_t end = i;
      while (end < bytes.size() && is_printable_ascii(bytes[end])) ++end;
      out.append(reinterpret_cast<const char*>(bytes.data() + i), end - i);
      i = end;
      if (i == bytes.size()) break;
    }
    const std::uint8_t b = bytes[i++];
    switch (m_state) {
      case State::Ground:
        ground(b, out);
        break;
      case State::Escape:
        // Every other sequence is ASCII up to its end; a byte outside the grammar
        // ends it on the terminal and is read as in ground state.
        if (opens_escape_string(b)) {
          out += static_cast<char>(b);
          m_state = State::String;
        } else {
          m_state = State::Ground;
          ground(b, out);
        }
        break;
      case State::String:
        out += static_cast<char>(b);
        if (b == k_esc) m_state = State::StringEscape;
        break;
      case State::StringEscape:
        out += static_cast<char>(b);
        if (b == '\\') {
          m_state = State::Ground;
        } else if (b != k_esc) {
          m_state = State::String;
        }
        break;
      case State::AvatarCode: {
        out += static_cast<char>(b);
        const int length = avatar_command_length(b);
        m_state = State::Ground;
        if (b == k_avatar_set_attribute) {
          m_state = State::AvatarAttribute;
        } else if (b == k_avatar_repeat) {
          m_state = State::AvatarArguments;
          m_pattern_length_next = true;
        } else if (length > 1) {
          m_state = State::AvatarArguments;
          m_arguments_left = static_cast<std::size_t>(length - 1);
        }
        break;
      }
      case State::AvatarArguments:
        out += static_cast<char>(b);
        if (m_pattern_length_next) {
          m_pattern_length_next = false;
          m_arguments_left = static_cast<std::size_t>(b) + 1;  // the pattern, then its count
        } else if (--m_arguments_left == 0) {
          m_state = State::Ground;
        }
        break;
      case State::AvatarAttribute:
        out += static_cast<char>(b);
        m_state = b == k_dle ? State::AvatarDle : State::Ground;
        break;
      case State::AvatarDle:
        // DLE and a byte with bit 7 set hide an attribute; without bit 7 the DLE
        // was the attribute and this byte is read on its own.
        m_state = State::Ground;
        if (b & 0x80) {
          out += static_cast<char>(b);
        } else {
          ground(b, out);
        }
        break;
      case State::RepeatChar:
        m_repeat_char = b;
        m_state = State::RepeatCount;
        break;
      case State::RepeatCount: {
        m_state = State::Ground;
        const std::uint8_t c = m_repeat_char;
        if (k_avatar_glyphs[c] && !is_printable_ascii(c)) {
          const std::string_view glyph = cp437_to_utf8(c);
          for (int n = 0; n < b; ++n) out += glyph;
        } else {
          out += static_cast<char>(k_avatar_repeat);
          out += static_cast<char>(c);
          out += static_cast<char>(b);
        }
        break;
      }
    }
  }
}

std::string Utf8Encoder::encode(std::string_view bytes) {
  std::string out;
  encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), out);
  return out;
}

std::optional<std::uint8_t> cp437_for_key(char32_t code_point) {
  if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
  const auto byte = cp437_from_unicode(code_point);
  if (!byte || *byte < 0x20 || *byte == 0x7F) return std::nullopt;
  return *byte;
}

std::uint8_t cp437_for_input(char32_t code_point) {
  return cp437_for_key(code_point).value_or(k_charset_replacement);
}

namespace {

// What a byte that starts a UTF-8 character says about the rest.
struct Utf8Lead {
  int need = 0;  // continuation bytes to come; -1: the byte starts no character
  char32_t code_point = 0;
  std::uint8_t low = 0x80;  // the range the first continuation byte must lie in:
  std::uint8_t high = 0xBF;  // narrower after E0, ED, F0 and F4
};

Utf8Lead utf8_lead(std::uint8_t b) {
  Utf8Lead lead;
  if (b < 0x80) {
    lead.code_point = b;
  } else if (b >= 0xC2 && b <= 0xDF) {
    lead.need = 1;
    lead.code_point = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    lead.need = 2;
    lead.code_point = b & 0x0F;
    if (b == 0xE0) lead.low = 0xA0;   // below: an overlong form of U+0000-U+07FF
    if (b == 0xED) lead.high = 0x9F;  // above: the surrogates U+D800-U+DFFF
  } else if (b >= 0xF0 && b <= 0xF4) {
    lead.need = 3;
    lead.code_point = b & 0x07;
    if (b == 0xF0) lead.low = 0x90;   // below: an overlong form of U+0000-U+FFFF
    if (b == 0xF4) lead.high = 0x8F;  // above: beyond U+10FFFF
  } else {
    // A continuation byte without its lead, C0 and C1 (always overlong), F5-FF.
    lead.need = -1;
  }
  return lead;
}

}  // namespace

Utf8Decoder::Step Utf8Decoder::start(std::uint8_t b) {
  const Utf8Lead lead = utf8_lead(b);
  m_low = lead.low;
  m_high = lead.high;
  if (lead.need < 0) return {1, false, 0};
  if (lead.need == 0) return {0, true, b};
  m_need = lead.need;
  m_code_point = lead.code_point;
  return {};
}

Utf8Decoder::Step Utf8Decoder::feed(std::uint8_t b) {
  if (m_need == 0) return start(b);
  if (b >= m_low && b <= m_high) {
    m_code_point = (m_code_point << 6) | (b & 0x3F);
    m_low = 0x80;
    m_high = 0xBF;
    if (--m_need > 0) return {};
    const auto byte = cp437_for_key(m_code_point);
    return {0, true, byte.value_or(k_charset_replacement), !byte};
  }
  // The sequence so far is rejected; the byte that cut it short starts afresh.
  m_need = 0;
  Step step = start(b);
  ++step.rejected;
  return step;
}

std::size_t Utf8Decoder::decode(std::span<const std::uint8_t> bytes, std::string& out) {
  std::size_t rejected = 0;
  for (const std::uint8_t b : bytes) {
    const Step step = feed(b);
    rejected += static_cast<std::size_t>(step.rejected);
    if (step.has_byte) out += static_cast<char>(step.byte);
  }
  return rejected;
}

bool Utf8Decoder::finish() {
  const bool cut = m_need > 0;
  m_need = 0;
  m_low = 0x80;
  m_high = 0xBF;
  return cut;
}

Cp437LineDecoder::Bytes Cp437LineDecoder::feed(std::uint8_t b) {
  Bytes out;
  if (m_count > 0) {
    if (b >= m_low && b <= m_high) {
      m_code_point = (m_code_point << 6) | (b & 0x3F);
      m_low = 0x80;
      m_high = 0xBF;
      if (--m_need > 0) {
        m_held[m_count++] = b;
        return out;
      }
      m_count = 0;
      out.push(cp437_for_input(m_code_point));
      out.decoded = true;
      return out;
    }
    // Not UTF-8 after all: the bytes held are the caller's CP437, and the byte
    // that cut the sequence short is read on its own.
    out = expire();
  }
  const Utf8Lead lead = utf8_lead(b);
  if (lead.need <= 0) {
    out.push(b);
    return out;
  }
  m_held[0] = b;
  m_count = 1;
  m_need = lead.need;
  m_code_point = lead.code_point;
  m_low = lead.low;
  m_high = lead.high;
  return out;
}

Cp437LineDecoder::Bytes Cp437LineDecoder::expire() {
  Bytes out;
  for (std::size_t i = 0; i < m_count; ++i) out.push(m_held[i]);
  m_count = 0;
  m_need = 0;
  return out;
}

std::size_t Cp437LineDecoder::decode(std::span<const std::uint8_t> bytes, std::string& out) {
  std::size_t decoded = 0;
  for (const std::uint8_t b : bytes) {
    const Bytes got = feed(b);
    out.append(got.begin(), got.end());
    if (got.decoded) ++decoded;
  }
  return decoded;
}

}  // namespace plebix::text
