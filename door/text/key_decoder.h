// Keys as terminals send them: an ordinary byte, or an escape sequence that names
// a cursor, editing or function key (ANSI/xterm CSI, VT100 SS3 in cursor or keypad
// application mode, the Linux console's function keys, SyncTERM's CSI finals), an
// Alt key (ESC and a character), or a cursor position report.
//
// The decoder keeps its state between bytes, so a sequence may arrive split across
// reads. A lone ESC cannot be told from the start of a sequence until the rest is
// overdue: while pending() is true, the reader waits a short, bounded time for more
// bytes and then calls expire().
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace plebix::text {

enum class KeyName : std::uint8_t {
  Char,  // an ordinary byte, in Key::byte (ESC itself included, for a lone Esc)
  Up,
  Down,
  Right,
  Left,
  Home,
  End,
  Insert,
  Delete,
  PageUp,
  PageDown,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  CursorReport,  // ESC [ row ; column R: Key::row and Key::column, 1-based
  Unknown,       // a sequence that names no key here, or a broken one: drop it
};

struct Key {
  KeyName name = KeyName::Char;
  std::uint8_t byte = 0;  // KeyName::Char only
  bool alt = false;       // ESC before a character, or an Alt modifier in a sequence
  int row = 0;            // KeyName::CursorReport only
  int column = 0;

  static Key character(std::uint8_t b, bool alt = false) {
    Key k;
    k.byte = b;
    k.alt = alt;
    return k;
  }
  static Key named(KeyName n, bool alt = false) {
    Key k;
    k.name = n;
    k.alt = alt;
    return k;
  }
  bool is_char(std::uint8_t b) const { return name == KeyName::Char && byte == b && !alt; }
  bool operator==(const Key&) const = default;
};

// A readable name for tests and logs ("Up", "F5", "CursorReport").
const char* key_name_text(KeyName name);

// The byte the door reads for a key, from the caller's line and the sysop's
// keyboard alike: a character as it is (a lone Esc as ESC), the Delete key as DEL
// (as SyncTERM sends that key). Every other key (cursor, editing and function
// keys, Alt keys, terminal reports) gives nothing: none of them may act as the
// letters and digits its bytes hold.
std::optional<std::uint8_t> door_key_byte(const Key& key);

class KeyDecoder {
 public:
  // Feeds one byte. The keys it completes (none, one or two) come out of next().
  void feed(std::uint8_t byte);
  // The rest of a sequence is overdue: a lone ESC becomes the Esc key, ESC O and
  // ESC [ become Alt-O and Alt-[, a longer unfinished sequence is dropped.
  void expire();
  // Part of a sequence waits for more bytes.
  bool pending() const { return m_state != State::Ground; }
  // The next decoded key, if any.
  std::optional<Key> next();

  // Longest escape sequence accepted; a longer one is dropped and the decoder
  // reads on from the next byte as ordinary input.
  static constexpr std::size_t k_max_sequence = 16;

 private:
  enum class State : std::uint8_t { Ground, Escape, Csi, CsiLinuxConsole, Ss3 };

  void emit(const Key& key);
  void csi_byte(std::uint8_t byte);
  void finish_csi(std::uint8_t final_byte);
  void reset_sequence();

  State m_state = State::Ground;
  // CSI parameters: up to four numbers, and whether a private marker came first.
  std::array<int, 4> m_params{};
  std::size_t m_param_count = 0;
  bool m_param_started = false;
  bool m_private = false;
  bool m_intermediate = false;
  std::size_t m_length = 0;  // bytes of the sequence so far, ESC included

  // Keys decoded and not yet taken; a byte completes at most two.
  std::array<Key, 4> m_out{};
  std::size_t m_out_begin = 0;
  std::size_t m_out_count = 0;
};

}  // namespace plebix::text
