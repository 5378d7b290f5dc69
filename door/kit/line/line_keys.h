// The caller's keys out of the line's bytes (text::CallerKeys: Enter however the
// terminal sends it, NUL + scan code keys, escape sequences), with the short,
// bounded wait for the rest of a key whose first bytes have come.
//
// For a UTF-8 caller the bytes go through a text::Utf8Decoder first, so that the
// key decoder and the door see CP437 bytes only: "é" (C3 A9) is the key 0x82, a
// character CP437 lacks is '?', and malformed input gives no key at all. For a
// CP437 caller they go through a text::Cp437LineDecoder, since some hosts pass
// a UTF-8 terminal's keys on untranslated while they translate the door's
// output for it: a well-formed UTF-8 sequence is that character's CP437 byte,
// and every other byte stays as it came.
//
// Cursor position reports never reach the door as keys: they are the answers to
// the kit's own questions (door/kit/line/charset_probe.h), and one that comes
// late is dropped here, together with the CR that MS-DOS ANSI.SYS puts behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "door/kit/clock.h"
#include "door/kit/line/connection.h"
#include "door/text/caller_keys.h"
#include "door/text/charset.h"

namespace plebix::kit {

class LineKeys {
 public:
  // How long the rest of a key may take after its first byte. Terminals send
  // a key's bytes in one burst; a byte later than this is a key of its own.
  static constexpr Ms k_patience{150};
  // The most bytes put_back() keeps.
  static constexpr std::size_t k_put_back_max = 512;

  // The caller's terminal sends UTF-8 (true) or CP437 (false, the default). A
  // UTF-8 character half read on a CP437 line goes on as UTF-8; one half read on
  // a UTF-8 line is dropped.
  void set_utf8(bool on);
  bool utf8() const { return m_utf8; }

  // A byte the line gave to someone who waited for it.
  void feed(std::uint8_t byte, TimePoint now);
  // The next whole key. Takes the bytes put back first, then those `line` holds
  // (never waiting), until a key is whole; a key whose rest is overdue at `now`
  // is given as it stands (a lone ESC is Esc). `line` may be null.
  std::optional<text::Key> next(Connection* line, TimePoint now);
  // Part of a key waits for its rest: how long it may still wait (zero when
  // overdue); nullopt when nothing waits.
  std::optional<Ms> patience_left(TimePoint now) const;

  // Bytes that were read from the line ahead of the keys (the caller typed them
  // while the kit waited for an answer): next() reads them before the line's
  // own, in this order. What goes past k_put_back_max is dropped.
  void put_back(std::string_view bytes);

  // A cursor report was just taken from the line ahead of the keys: when the
  // line's next byte is a CR, it is the report's own; `crs_seen` (the terminal
  // has put a CR behind a report before) says so whenever it comes, otherwise
  // only within k_patience of `now`.
  void report_taken(TimePoint now, bool crs_seen);

  // Malformed UTF-8 runs dropped so far.
  std::size_t rejected() const { return m_rejected; }

 private:
  bool pending() const {
    return m_keys.pending() || m_utf8_decoder.pending() || m_cp437_decoder.pending();
  }
  // A byte of the caller's, from the line or put back.
  void take(std::uint8_t byte, TimePoint now);
  void to_keys(std::uint8_t byte);

  text::CallerKeys m_keys;
  bool m_utf8 = false;
  text::Utf8Decoder m_utf8_decoder;
  text::Cp437LineDecoder m_cp437_decoder;
  std::size_t m_rejected = 0;
  bool m_after_nul = false;  // the last byte was a NUL: a scan code may follow
  TimePoint m_started{};     // when the key that waits for its rest began
  std::deque<std::uint8_t> m_put_back;
  // Bytes fed so far, and the count when the last cursor report ended: a CR
  // that is the very next byte belongs to that report.
  std::uint64_t m_bytes_fed = 0;
  std::optional<std::uint64_t> m_report_end;
  TimePoint m_report_at{};
  bool m_line_cr_is_report_s = false;  // report_taken(): the line's next byte
  bool m_report_cr_certain = false;
};

}  // namespace plebix::kit
