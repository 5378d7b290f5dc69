// The sysop's keyboard in the charset of the sysop's own terminal, turned into
// the CP437 bytes the door reads: the local console and the monitor decode what
// their terminal sends before the keys go on, so that the sysop's "é" is the
// door's 0x82, as a caller's is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "door/text/charset.h"

namespace plebix::kit::console {

// The charset of the terminal this process runs on, as the rest of Linux takes
// it: the codeset of the locale the environment names (setlocale(LC_CTYPE, ""),
// then nl_langinfo(CODESET)), for example "UTF-8", "ISO-8859-1" or
// "ANSI_X3.4-1968" (plain ASCII, the C locale). A locale that is not installed
// on this machine gives the codeset its name carries ("en_US.UTF-8" gives
// "UTF-8"), since that is what the terminal was set up for; one without gives
// ASCII. The process's own locale is left as it was.
std::string terminal_codeset();

// True for UTF-8, however the codeset is written.
bool is_utf8_codeset(std::string_view codeset);

// Bytes of the terminal's charset in, CP437 bytes out. ASCII passes as it is
// (controls and escape sequences included), so the key bindings read the same
// bytes whatever the charset. A character is its CP437 byte (text::cp437_for_key);
// one CP437 lacks, one CP437 shows only in its control range, and malformed
// input are dropped, and counted, so that the console can beep. A character may
// be split across calls.
class KeyboardDecoder {
 public:
  explicit KeyboardDecoder(std::string_view codeset);
  ~KeyboardDecoder();
  KeyboardDecoder(const KeyboardDecoder&) = delete;
  KeyboardDecoder& operator=(const KeyboardDecoder&) = delete;

  // Appends the CP437 bytes of `bytes` to `out`; returns how many keys were dropped.
  std::size_t decode(std::span<const std::uint8_t> bytes, std::string& out);
  // Bytes of an unfinished character are held.
  [[nodiscard]] bool pending() const;

 private:
  // One byte of a charset other than UTF-8, through iconv.
  std::size_t feed_other(std::uint8_t b, std::string& out);

  bool m_utf8 = false;
  text::Utf8Decoder m_utf8_decoder;
  void* m_iconv = nullptr;  // iconv_t to UTF-32LE; null when the charset is unknown
  // The bytes of a character of a multi-byte charset read so far.
  static constexpr std::size_t k_max_held = 8;
  std::array<char, k_max_held> m_held{};
  std::size_t m_count = 0;
};

}  // namespace plebix::kit::console
