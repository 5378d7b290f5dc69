#include "door/kit/line/line_keys.h"

namespace plebix::kit {

namespace {

constexpr std::uint8_t k_cr = 0x0D;

// F11 and F12 of the NUL + scan code keys: the only scan codes with bit 7 set,
// which a UTF-8 decoder would take for stray continuation bytes.
bool is_high_scan_code(std::uint8_t b) { return b == 0x85 || b == 0x86; }

}  // namespace

void LineKeys::set_utf8(bool on) {
  if (on == m_utf8) return;
  if (m_utf8_decoder.finish()) ++m_rejected;
  const text::Cp437LineDecoder::Bytes held = m_cp437_decoder.expire();
  m_utf8 = on;
  // The start of a UTF-8 character on the CP437 line is the start of one still.
  for (const std::uint8_t b : held) to_keys(b);
}

void LineKeys::to_keys(std::uint8_t byte) {
  if (!m_utf8) {
    for (const std::uint8_t b : m_cp437_decoder.feed(byte)) m_keys.feed(b);
    return;
  }
  if (m_after_nul && is_high_scan_code(byte) && !m_utf8_decoder.pending()) {
    m_keys.feed(byte);
    return;
  }
  const text::Utf8Decoder::Step step = m_utf8_decoder.feed(byte);
  m_rejected += static_cast<std::size_t>(step.rejected);
  if (step.has_byte) m_keys.feed(step.byte);
}

void LineKeys::feed(std::uint8_t byte, TimePoint now) {
  const bool report_cr = m_line_cr_is_report_s && byte == k_cr &&
                         (m_report_cr_certain || now - m_report_at <= k_patience);
  m_line_cr_is_report_s = false;
  if (!report_cr) take(byte, now);
}

void LineKeys::take(std::uint8_t byte, TimePoint now) {
  const bool was_pending = pending();
  ++m_bytes_fed;
  to_keys(byte);
  m_after_nul = byte == 0;
  if (!was_pending && pending()) m_started = now;
}

void LineKeys::report_taken(TimePoint now, bool crs_seen) {
  m_line_cr_is_report_s = true;
  m_report_cr_certain = crs_seen;
  m_report_at = now;
}

void LineKeys::put_back(std::string_view bytes) {
  for (const char c : bytes) {
    if (m_put_back.size() >= k_put_back_max) break;
    m_put_back.push_back(static_cast<std::uint8_t>(c));
  }
}

std::optional<text::Key> LineKeys::next(Connection* line, TimePoint now) {
  for (;;) {
    if (auto key = m_keys.next()) {
      if (key->name == text::KeyName::CursorReport) {
        m_report_end = m_bytes_fed;
        m_report_at = now;
        continue;
      }
      const bool report_cr = key->is_char(k_cr) && m_report_end && *m_report_end + 1 == m_bytes_fed &&
                             now - m_report_at <= k_patience;
      m_report_end.reset();
      if (report_cr) continue;
      return key;
    }
    if (!m_put_back.empty()) {
      const std::uint8_t b = m_put_back.front();
      m_put_back.pop_front();
      take(b, now);
      continue;
    }
    if (line != nullptr) {
      if (auto b = line->receive(Ms(0))) {
        feed(*b, now);
        continue;
      }
    }
    if (pending() && now - m_started >= k_patience) {
      // A character cut short gives no key on a UTF-8 line, and its bytes as
      // they came on a CP437 one; an escape sequence gives what it holds.
      if (m_utf8_decoder.finish()) ++m_rejected;
      for (const std::uint8_t b : m_cp437_decoder.expire()) m_keys.feed(b);
      m_keys.expire();
      continue;
    }
    return std::nullopt;
  }
}

std::optional<Ms> LineKeys::patience_left(TimePoint now) const {
  if (!pending()) return std::nullopt;
  const auto waited = std::chrono::duration_cast<Ms>(now - m_started);
  return waited >= k_patience ? Ms(0) : k_patience - waited;
}

}  // namespace plebix::kit
