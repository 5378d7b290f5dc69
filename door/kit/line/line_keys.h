// The caller's keys out of the line's bytes (text::CallerKeys: Enter however the
// terminal sends it, NUL + scan code keys, escape sequences), with the short,
// bounded wait for the rest of a key whose first bytes have come.
#pragma once

#include <cstdint>
#include <optional>

#include "door/kit/clock.h"
#include "door/kit/line/connection.h"
#include "door/text/caller_keys.h"

namespace plebix::kit {

class LineKeys {
 public:
  // How long the rest of a key may take after its first byte. Terminals send
  // a key's bytes in one burst; a byte later than this is a key of its own.
  static constexpr Ms k_patience{150};

  // A byte the line gave to someone who waited for it.
  void feed(std::uint8_t byte, TimePoint now);
  // The next whole key. Takes the bytes `line` holds (never waiting) until a key
  // is whole; a key whose rest is overdue at `now` is given as it stands (a lone
  // ESC is Esc). `line` may be null.
  std::optional<text::Key> next(Connection* line, TimePoint now);
  // Part of a key waits for its rest: how long it may still wait (zero when
  // overdue); nullopt when nothing waits.
  std::optional<Ms> patience_left(TimePoint now) const;

 private:
  text::CallerKeys m_keys;
  TimePoint m_started{};  // when the key that waits for its rest began
};

}  // namespace plebix::kit
