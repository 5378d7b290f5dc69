#include "door/text/caller_keys.h"

namespace plebix::text {

namespace {

constexpr std::uint8_t k_cr = 0x0D;
constexpr std::uint8_t k_lf = 0x0A;
constexpr std::uint8_t k_nul = 0x00;

}  // namespace

std::optional<KeyName> scan_code_key(std::uint8_t code) {
  if (code >= 0x3B && code <= 0x44) {
    return static_cast<KeyName>(static_cast<int>(KeyName::F1) + (code - 0x3B));
  }
  switch (code) {
    case 0x47: return KeyName::Home;
    case 0x48: return KeyName::Up;
    case 0x49: return KeyName::PageUp;
    case 0x4B: return KeyName::Left;
    case 0x4D: return KeyName::Right;
    case 0x4F: return KeyName::End;
    case 0x50: return KeyName::Down;
    case 0x51: return KeyName::PageDown;
    case 0x52: return KeyName::Insert;
    case 0x53: return KeyName::Delete;
    case 0x85: return KeyName::F11;
    case 0x86: return KeyName::F12;
    default:
      return std::nullopt;
  }
}

void CallerKeys::feed(std::uint8_t byte) {
  if (m_last == Last::Nul) {
    if (byte == k_nul) {
      m_last = Last::Padding;
      return;
    }
    m_last = Last::Other;
    if (const auto name = scan_code_key(byte)) {
      emit(Key::named(*name));
      return;
    }
    // No scan code: the NUL was padding, and this byte is read on its own.
  }
  switch (byte) {
    case k_cr:
      m_decoder.feed(k_cr);
      m_last = Last::Cr;
      break;
    case k_lf:
      if (m_last != Last::Cr) m_decoder.feed(k_cr);  // a lone LF is an Enter of its own
      m_last = Last::Padding;
      break;
    case k_nul:
      if (m_last == Last::Cr || m_last == Last::Padding) {
        m_last = Last::Padding;
      } else if (m_decoder.pending()) {
        // Padding inside an escape sequence breaks it off, as any control byte
        // does; the NUL itself is no key (next() drops it).
        m_decoder.feed(k_nul);
        m_last = Last::Padding;
      } else {
        m_last = Last::Nul;
      }
      break;
    default:
      m_decoder.feed(byte);
      m_last = Last::Other;
      break;
  }
  from_decoder();
}

void CallerKeys::expire() {
  if (m_last == Last::Nul) m_last = Last::Other;
  m_decoder.expire();
  from_decoder();
}

// The decoder's keys join the queue behind the keys before them, so that the
// order stays the order of the bytes.
void CallerKeys::from_decoder() {
  while (auto key = m_decoder.next()) {
    if (key->name == KeyName::Char && key->byte == k_nul && !key->alt) continue;
    emit(*key);
  }
}

void CallerKeys::emit(const Key& key) {
  // One byte completes at most three keys and next() drains them before the
  // next feed; a full queue drops the oldest rather than grow.
  if (m_out_count == m_out.size()) {
    m_out_begin = (m_out_begin + 1) % m_out.size();
    --m_out_count;
  }
  m_out[(m_out_begin + m_out_count) % m_out.size()] = key;
  ++m_out_count;
}

std::optional<Key> CallerKeys::next() {
  if (m_out_count == 0) return std::nullopt;
  const Key key = m_out[m_out_begin];
  m_out_begin = (m_out_begin + 1) % m_out.size();
  --m_out_count;
  return key;
}

}  // namespace plebix::text
