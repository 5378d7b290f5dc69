// Keys as a caller's terminal sends them over the line, one Key per keystroke:
//
// - Enter: CR, CR LF, CR NUL and a lone LF are one Enter each, delivered as the
//   character CR. The LF or NUL after a CR is taken as part of that Enter even
//   when it comes in a later read.
// - The NUL + scan code keys of DoorWay and AVATAR terminals (the PC keyboard's
//   BIOS codes: cursor keys, Home, End, PgUp, PgDn, Insert, Delete, F1-F12). A
//   NUL starts such a key only when it stands alone: a NUL after CR, after
//   another NUL or after a key's NUL is padding, and so is a NUL whose next byte
//   is not a scan code of one of those keys (that byte is then a key of its
//   own). A NUL never comes out as a key.
// - Escape sequences, Alt keys and cursor reports, as KeyDecoder reads them.
//
// Like KeyDecoder, the state survives between bytes; while pending() is true the
// reader waits a short, bounded time for the rest and then calls expire().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "door/text/key_decoder.h"

namespace plebix::text {

// The key of a PC keyboard scan code as DoorWay and AVATAR terminals send it
// after a NUL; nullopt for any other code.
std::optional<KeyName> scan_code_key(std::uint8_t code);

class CallerKeys {
 public:
  void feed(std::uint8_t byte);
  // The rest of a key is overdue: a NUL alone is dropped, and the escape
  // sequence decoder gives what it holds (a lone ESC becomes Esc).
  void expire();
  bool pending() const { return m_last == Last::Nul || m_decoder.pending(); }
  std::optional<Key> next();

 private:
  // What the previous byte leaves for the next one.
  enum class Last : std::uint8_t {
    Other,
    Cr,       // a CR gave Enter: an LF or NUL next belongs to it
    Padding,  // a NUL here would be padding too (after an Enter's second byte, a NUL)
    Nul,      // a lone NUL: a scan code may follow
  };

  void from_decoder();
  void emit(const Key& key);

  KeyDecoder m_decoder;
  Last m_last = Last::Other;
  std::array<Key, 8> m_out{};
  std::size_t m_out_begin = 0;
  std::size_t m_out_count = 0;
};

}  // namespace plebix::text
