/*
 * Finds the charset of the terminal and turns its key bytes, one at a time, into CP437. The
 * decoder settles its path once, at construction: UTF-8 goes through a text::Utf8Decoder, anything
 * else through an iconv descriptor that yields UTF-32LE. On the iconv path the bytes of an
 * unfinished character stay in a small buffer between calls, so one decoder must see one
 * terminal's stream in order. A key without a usable CP437 byte is counted instead of written.
 */
#include "door/kit/console/keyboard.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>

#include "door/text/characters.h"

namespace plebix::kit::console {

namespace {

constexpr const char* k_ascii_codeset = "ANSI_X3.4-1968";

iconv_t as_iconv(void* handle) { return static_cast<iconv_t>(handle); }

// The codeset a locale's name carries: "en_US.UTF-8@euro" gives "UTF-8".
std::string codeset_in_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view codeset = name.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  return std::string(codeset);
}

// The locale the environment names for LC_CTYPE, as setlocale reads it.
std::string locale_name_from_environment() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so LC_ALL="" still lets LC_CTYPE or LANG decide.
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

std::string terminal_codeset() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // Copied, since the next setlocale call may overwrite the string behind the pointer. The switch
  // below affects the whole process until the old locale is put back.
  const std::string before = current != nullptr ? current : "C";
  std::string codeset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* info = ::nl_langinfo(CODESET);
    codeset = info != nullptr ? info : "";
  } else {
    codeset = codeset_in_name(locale_name_from_environment());
  }
  std::setlocale(LC_CTYPE, before.c_str());
  return codeset.empty() ? std::string(k_ascii_codeset) : codeset;
}

bool is_utf8_codeset(std::string_view codeset) {
  return text::equal_ignoring_case(codeset, "UTF-8") || text::equal_ignoring_case(codeset, "UTF8");
}

KeyboardDecoder::KeyboardDecoder(std::string_view codeset) : m_utf8(is_utf8_codeset(codeset)) {
  if (m_utf8) return;
  const std::string name(codeset);
  const iconv_t handle = ::iconv_open("UTF-32LE", name.c_str());
  // An unknown codeset leaves m_iconv null: ASCII keys still pass, other bytes are dropped one by
  // one.
  if (handle != reinterpret_cast<iconv_t>(-1)) m_iconv = handle;
}

KeyboardDecoder::~KeyboardDecoder() {
  if (m_iconv != nullptr) ::iconv_close(as_iconv(m_iconv));
}

bool KeyboardDecoder::pending() const { return m_utf8 ? m_utf8_decoder.pending() : m_count > 0; }

std::size_t KeyboardDecoder::decode(std::span<const std::uint8_t> bytes, std::string& out) {
  std::size_t dropped = 0;
  for (const std::uint8_t b : bytes) {
    if (!m_utf8) {
      dropped += feed_other(b, out);
      continue;
    }
    const text::Utf8Decoder::Step step = m_utf8_decoder.feed(b);
    dropped += static_cast<std::size_t>(step.rejected);
    if (!step.has_byte) continue;
    if (step.replaced) {
      ++dropped;
    } else {
      out += static_cast<char>(step.byte);
    }
  }
  return dropped;
}

std::size_t KeyboardDecoder::feed_other(std::uint8_t b, std::string& out) {
  // Only with nothing held: in a charset such as Shift_JIS a value below 0x80 can be the second
  // byte of a character.
  if (m_count == 0 && b < 0x80) {
    out += static_cast<char>(b);
    return 0;
  }
  if (m_iconv == nullptr) return 1;  // a charset this machine cannot read
  m_held[m_count++] = static_cast<char>(b);
  // Each attempt converts again from the first held byte, so the descriptor goes back to its
  // initial state first.
  const iconv_t cd = as_iconv(m_iconv);
  (void)::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = m_held.data();
  std::size_t in_left = m_count;
  std::array<char, 4 * k_max_held> wide{};
  char* to = wide.data();
  std::size_t to_left = wide.size();
  const std::size_t result = ::iconv(cd, &in, &in_left, &to, &to_left);
  // With the buffer full, an unfinished character falls through to the malformed case, which
  // empties it; m_count is therefore below k_max_held at each store above.
  if (result == static_cast<std::size_t>(-1) && errno == EINVAL && m_count < k_max_held) {
    return 0;  // the start of a character: its rest is still to come
  }
  if (result == static_cast<std::size_t>(-1) && in_left > 0) {
    // Malformed: what was held is dropped; a byte that cut a character short
    // is read on its own.
    const bool cut_short = m_count > 1;
    m_count = 0;
    // The nested call starts with nothing held, so it cannot recurse again.
    return cut_short ? 1 + feed_other(b, out) : 1;
  }
  m_count = 0;
  std::size_t dropped = 0;
  const std::size_t produced = wide.size() - to_left;
  for (std::size_t at = 0; at + 4 <= produced; at += 4) {
    char32_t code_point = 0;
    // UTF-32LE has its lowest byte first, so the bytes are joined from the last down: E9 00 00 00
    // gives 0xE9.
    for (int i = 3; i >= 0; --i) code_point = (code_point << 8) | static_cast<std::uint8_t>(wide[at + i]);
    if (const auto byte = text::cp437_for_key(code_point)) {
      out += static_cast<char>(*byte);
    } else {
      ++dropped;
    }
  }
  return dropped;
}

}  // namespace plebix::kit::console
