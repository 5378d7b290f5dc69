#include "door/kit/line/line_keys.h"

namespace plebix::kit {

void LineKeys::feed(std::uint8_t byte, TimePoint now) {
  const bool was_pending = m_keys.pending();
  m_keys.feed(byte);
  if (!was_pending && m_keys.pending()) m_started = now;
}

std::optional<text::Key> LineKeys::next(Connection* line, TimePoint now) {
  for (;;) {
    if (auto key = m_keys.next()) return key;
    if (line != nullptr) {
      if (auto b = line->receive(Ms(0))) {
        feed(*b, now);
        continue;
      }
    }
    if (m_keys.pending() && now - m_started >= k_patience) {
      m_keys.expire();
      continue;
    }
    return std::nullopt;
  }
}

std::optional<Ms> LineKeys::patience_left(TimePoint now) const {
  if (!m_keys.pending()) return std::nullopt;
  const auto waited = std::chrono::duration_cast<Ms>(now - m_started);
  return waited >= k_patience ? Ms(0) : k_patience - waited;
}

}  // namespace plebix::kit
