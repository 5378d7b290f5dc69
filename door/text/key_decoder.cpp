/*
 * Turns terminal bytes into keys, one byte at a time. feed runs a state machine: Ground passes
 * ordinary bytes on, ESC opens a sequence, and the byte after it selects CSI, SS3 or an Alt key.
 * csi_byte gathers the parameters, and finish_csi names the key from them and the final byte.
 * Finished keys wait in a small ring until next takes them, so a reader should drain it after each
 * feed. expire settles a sequence whose remaining bytes did not come.
 */
#include "door/text/key_decoder.h"

#include <algorithm>

namespace plebix::text {

namespace {

constexpr std::uint8_t k_esc = 0x1B;
// No key has a larger parameter; the cap keeps the arithmetic in range.
constexpr int k_param_limit = 65535;

bool is_printable_ascii(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// xterm's modifier parameter is 1 + a bit set: 1 Shift, 2 Alt, 4 Control, 8 Meta.
bool modifier_has_alt(int modifier) { return modifier >= 2 && ((modifier - 1) & (2 | 8)) != 0; }

// The codes skip 16 and 22, so a function key cannot be computed as an offset from F1. Those gaps,
// and the 0 that finish_csi passes when there is no parameter, give Unknown.
KeyName tilde_key(int code) {
  switch (code) {
    case 1:
    case 7:
      return KeyName::Home;
    case 2:
      return KeyName::Insert;
    case 3:
      return KeyName::Delete;
    case 4:
    case 8:
      return KeyName::End;
    case 5:
      return KeyName::PageUp;
    case 6:
      return KeyName::PageDown;
    case 11: return KeyName::F1;
    case 12: return KeyName::F2;
    case 13: return KeyName::F3;
    case 14: return KeyName::F4;
    case 15: return KeyName::F5;
    case 17: return KeyName::F6;
    case 18: return KeyName::F7;
    case 19: return KeyName::F8;
    case 20: return KeyName::F9;
    case 21: return KeyName::F10;
    case 23: return KeyName::F11;
    case 24: return KeyName::F12;
    default:
      return KeyName::Unknown;
  }
}

// The final byte of CSI or SS3 that names a key by itself.
KeyName letter_key(std::uint8_t final_byte) {
  // R is left out because in CSI it may also end a cursor report; both callers deal with it
  // themselves.
  switch (final_byte) {
    case 'A': return KeyName::Up;
    case 'B': return KeyName::Down;
    case 'C': return KeyName::Right;
    case 'D': return KeyName::Left;
    case 'H': return KeyName::Home;
    case 'F': return KeyName::End;
    case 'P': return KeyName::F1;
    case 'Q': return KeyName::F2;
    case 'S': return KeyName::F4;
    default:
      return KeyName::Unknown;
  }
}

// SS3 keys of the numeric keypad in application mode: the characters they stand for.
std::optional<std::uint8_t> keypad_char(std::uint8_t final_byte) {
  // The letters p to y run parallel to the digits: 'r' is two past 'p' and gives '2'.
  if (final_byte >= 'p' && final_byte <= 'y') return static_cast<std::uint8_t>('0' + final_byte - 'p');
  switch (final_byte) {
    case 'M': return '\r';
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    case 'X': return '=';
    default:
      return std::nullopt;
  }
}

}  // namespace

const char* key_name_text(KeyName name) {
  switch (name) {
    case KeyName::Char: return "Char";
    case KeyName::Up: return "Up";
    case KeyName::Down: return "Down";
    case KeyName::Right: return "Right";
    case KeyName::Left: return "Left";
    case KeyName::Home: return "Home";
    case KeyName::End: return "End";
    case KeyName::Insert: return "Insert";
    case KeyName::Delete: return "Delete";
    case KeyName::PageUp: return "PageUp";
    case KeyName::PageDown: return "PageDown";
    case KeyName::F1: return "F1";
    case KeyName::F2: return "F2";
    case KeyName::F3: return "F3";
    case KeyName::F4: return "F4";
    case KeyName::F5: return "F5";
    case KeyName::F6: return "F6";
    case KeyName::F7: return "F7";
    case KeyName::F8: return "F8";
    case KeyName::F9: return "F9";
    case KeyName::F10: return "F10";
    case KeyName::F11: return "F11";
    case KeyName::F12: return "F12";
    case KeyName::CursorReport: return "CursorReport";
    case KeyName::Unknown: return "Unknown";
  }
  // Reached only when the value is none of the enumerators.
  return "Unknown";
}

std::optional<std::uint8_t> door_key_byte(const Key& key) {
  if (key.name == KeyName::Char) {
    if (key.alt) return std::nullopt;
    return key.byte;
  }
  if (key.name == KeyName::Delete) return 0x7F;
  return std::nullopt;
}

void KeyDecoder::emit(const Key& key) {
  // A byte completes at most two keys and next() drains them before the next
  // feed in every reader; a full queue drops the oldest rather than grow.
  if (m_out_count == m_out.size()) {
    m_out_begin = (m_out_begin + 1) % m_out.size();
    --m_out_count;
  }
  // The write position wraps round the ring: with four slots, begin 3 and count 2, the key goes
  // into slot 1.
  m_out[(m_out_begin + m_out_count) % m_out.size()] = key;
  ++m_out_count;
}

std::optional<Key> KeyDecoder::next() {
  if (m_out_count == 0) return std::nullopt;
  const Key key = m_out[m_out_begin];
  m_out_begin = (m_out_begin + 1) % m_out.size();
  --m_out_count;
  return key;
}

// Runs on entry to CSI and SS3, so that numbers from a sequence that was broken off cannot reach
// the next one. m_length is not touched here; feed sets it.
void KeyDecoder::reset_sequence() {
  m_params = {};
  m_param_count = 0;
  m_param_started = false;
  m_private = false;
  m_intermediate = false;
}

void KeyDecoder::feed(std::uint8_t byte) {
  switch (m_state) {
    case State::Ground:
      if (byte == k_esc) {
        m_state = State::Escape;
        m_length = 1;
      } else {
        emit(Key::character(byte));
      }
      return;

    case State::Escape:
      if (byte == '[') {
        m_state = State::Csi;
        m_length = 2;
        reset_sequence();
      } else if (byte == 'O') {
        m_state = State::Ss3;
        m_length = 2;
        reset_sequence();
      } else if (byte == k_esc) {
        // The state stays Escape and m_length stays 1, since the second ESC may itself open a
        // sequence.
        emit(Key::character(k_esc));  // the first ESC was a key of its own
      } else if (is_printable_ascii(byte)) {
        m_state = State::Ground;
        emit(Key::character(byte, true));
      } else {
        // A control byte or a CP437 character after ESC is not part of it.
        m_state = State::Ground;
        emit(Key::character(k_esc));
        // The state is Ground by now and the byte is not ESC, so this inner call emits one
        // character and goes no deeper.
        feed(byte);
      }
      return;

    case State::Csi:
      csi_byte(byte);
      return;

    case State::CsiLinuxConsole:
      m_state = State::Ground;
      if (byte >= 'A' && byte <= 'E') {
        // Relies on F1 to F5 being consecutive in KeyName: 'C' is 2 past 'A' and gives F3.
        emit(Key::named(static_cast<KeyName>(static_cast<int>(KeyName::F1) + (byte - 'A'))));
      } else {
        emit(Key::named(KeyName::Unknown));
        // A printable byte is taken as the end of the unknown sequence and swallowed; any other
        // byte is read again from Ground.
        if (!is_printable_ascii(byte)) feed(byte);
      }
      return;

    case State::Ss3:
      // m_length already counts ESC and O, so the seventeenth byte trips this and is dropped with
      // the rest.
      if (++m_length > k_max_sequence) {
        m_state = State::Ground;
        emit(Key::named(KeyName::Unknown));
        return;
      }
      if (byte >= '0' && byte <= '9') {
        // A modifier before the final byte (ESC O 3 P): keep the last number.
        int& modifier = m_params[0];
        modifier = std::min(k_param_limit, modifier * 10 + (byte - '0'));
        m_param_count = 1;
        return;
      }
      if (byte == ';') {
        // Starts the number over, so ESC O 1 ; 3 P ends with modifier 3 and gives Alt-F1.
        m_params[0] = 0;
        return;
      }
      m_state = State::Ground;
      if (!is_printable_ascii(byte)) {
        // ESC O and then a control byte: Alt-O, and the byte on its own.
        emit(Key::character('O', true));
        feed(byte);
        return;
      }
      {
        const bool alt = m_param_count > 0 && modifier_has_alt(m_params[0]);
        if (const KeyName name = letter_key(byte); name != KeyName::Unknown) {
          emit(Key::named(name, alt));
        } else if (byte == 'R') {
          emit(Key::named(KeyName::F3, alt));
        } else if (const auto c = keypad_char(byte)) {
          // The character goes out without Alt, even when a modifier was read.
          emit(Key::character(*c));
        } else {
          emit(Key::named(KeyName::Unknown));
        }
      }
      return;
  }
}

void KeyDecoder::csi_byte(std::uint8_t byte) {
  if (++m_length > k_max_sequence) {
    m_state = State::Ground;
    emit(Key::named(KeyName::Unknown));
    return;
  }
  // Length 3 means that this '[' directly follows ESC [. Later in a sequence '[' counts as a final
  // byte.
  if (m_length == 3 && byte == '[') {
    m_state = State::CsiLinuxConsole;
    return;
  }
  if (byte >= '0' && byte <= '9') {
    // A parameter is counted at its first digit and stays open until a separator, so "15" fills
    // one slot: 1, then 1 * 10 + 5.
    if (!m_param_started) {
      if (m_param_count < m_params.size()) ++m_param_count;
      m_param_started = true;
    }
    if (m_param_count > 0 && m_param_count <= m_params.size()) {
      int& p = m_params[m_param_count - 1];
      p = std::min(k_param_limit, p * 10 + (byte - '0'));
    }
    return;
  }
  if (byte == ';' || byte == ':') {
    // Counting the empty parameter keeps the later ones in place. In ESC [ ; 3 A the first is 0
    // and the 3 lands in the second slot, where the modifier is looked for.
    if (!m_param_started && m_param_count < m_params.size()) ++m_param_count;  // an empty one
    m_param_started = false;
    return;
  }
  if (byte >= '<' && byte <= '?') {
    m_private = true;
    return;
  }
  if (byte >= 0x20 && byte <= 0x2F) {
    m_intermediate = true;
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    m_state = State::Ground;
    finish_csi(byte);
    return;
  }
  // ESC, a control byte or a byte above 0x7E breaks the sequence off; it is read
  // again as the start of what follows.
  m_state = State::Ground;
  emit(Key::named(KeyName::Unknown));
  // The state must be Ground before this call, or the byte would come straight back to csi_byte.
  feed(byte);
}

void KeyDecoder::finish_csi(std::uint8_t final_byte) {
  // The sequence has been read to its final byte, so none of it turns up as typed characters: ESC
  // [ ? 6 c yields a single Unknown.
  if (m_private || m_intermediate) {
    emit(Key::named(KeyName::Unknown));
    return;
  }
  const int first = m_param_count > 0 ? m_params[0] : 0;
  // In ESC [ 1 ; 3 A the second parameter is 3; less 1 that is 2, the Alt bit, so the key is
  // Alt-Up.
  const bool alt = m_param_count >= 2 && modifier_has_alt(m_params[1]);
  // Must come before R is taken as F3. Two parameters make a report, as in ESC [ 12 ; 40 R for row
  // 12, column 40; ESC [ R is the key.
  if (final_byte == 'R' && m_param_count == 2) {
    Key report = Key::named(KeyName::CursorReport);
    report.row = m_params[0];
    report.column = m_params[1];
    emit(report);
    return;
  }
  if (final_byte == '~') {
    emit(Key::named(tilde_key(first), alt));
    return;
  }
  KeyName name = letter_key(final_byte);
  // These finals apply to CSI alone, which is why they are not in letter_key, where SS3 would see
  // them too.
  switch (final_byte) {
    case 'K':  // SyncTERM's End
      name = KeyName::End;
      break;
    case '@':  // SyncTERM's Insert
      name = KeyName::Insert;
      break;
    case 'V':  // SyncTERM's PgUp and PgDn
      name = KeyName::PageUp;
      break;
    case 'U':
      name = KeyName::PageDown;
      break;
    case 'R':
      name = KeyName::F3;
      break;
    default:
      break;
  }
  // Unknown carries no Alt, so each one emitted compares equal to the next.
  emit(Key::named(name, name == KeyName::Unknown ? false : alt));
}

// Does nothing in Ground, so a call with no sequence waiting is harmless. From every other state
// it emits one key and returns to Ground.
void KeyDecoder::expire() {
  switch (m_state) {
    case State::Ground:
      return;
    case State::Escape:
      emit(Key::character(k_esc));
      break;
    case State::Ss3:
      // Length 2 means that nothing followed ESC O. After ESC O 3 it is 3, and the fragment
      // becomes Unknown rather than Alt-O.
      if (m_length == 2) {
        emit(Key::character('O', true));
      } else {
        emit(Key::named(KeyName::Unknown));
      }
      break;
    case State::Csi:
      if (m_length == 2) {
        emit(Key::character('[', true));
      } else {
        emit(Key::named(KeyName::Unknown));
      }
      break;
    case State::CsiLinuxConsole:
      emit(Key::named(KeyName::Unknown));
      break;
  }
  m_state = State::Ground;
}

}  // namespace plebix::text
