#include "door/kit/line/charset_probe.h"

#include <algorithm>

#include "door/kit/kit.h"
#include "door/kit/line/line_output.h"
#include "door/kit/output.h"
#include "door/kit/session.h"
#include "door/kit/signals.h"
#include "door/text/control_codes.h"

namespace plebix::kit {

namespace {

constexpr std::uint8_t k_cr = 0x0D;
// The highest row and column a terminal can report after k_size_question.
constexpr int k_size_limit = 255;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A question goes out at once: its answer is waited for from when the line has
// taken it.
bool send(std::string_view bytes) { return kit_line_send(as_bytes(bytes)) && kit_line_flush(); }

// Waits until `replies` holds a report, the deadline has passed (with the
// patience of a key for a sequence whose first bytes have come), or the line
// is gone or the host signalled. The housekeeping runs meanwhile.
std::optional<CursorPosition> wait_for_report(ProbeReplies& replies, TimePoint deadline) {
  Kit& k = kit();
  Clock& clock = kit_clock();
  bool in_sequence = false;
  TimePoint sequence_began = clock.now();
  for (;;) {
    if (auto report = replies.take_report()) return report;
    if (!k.line || !k.line->carrier() || end_signalled()) return std::nullopt;
    kit_housekeeping();
    const TimePoint now = clock.now();
    if (replies.pending() && !in_sequence) sequence_began = now;
    in_sequence = replies.pending();
    TimePoint until = deadline;
    if (in_sequence) until = std::max(until, sequence_began + LineKeys::k_patience);
    if (now >= until) {
      replies.expire();
      return replies.take_report();
    }
    const Ms left = std::chrono::ceil<Ms>(until - now);
    // The housekeeping's own texts go out before the wait.
    kit_flush_output();
    const auto byte = k.line->receive(std::clamp(left, Ms(1), k_housekeeping_interval));
    if (byte && !replies.feed(*byte)) {
      // A flood fills the room: no answer can be told from it any more. The
      // byte goes back behind what was kept.
      k.line_keys.put_back(replies.take_kept());
      k.line_keys.put_back(std::string(1, static_cast<char>(*byte)));
      return std::nullopt;
    }
  }
}

}  // namespace

text::Charset charset_of_report(const CursorPosition& report) {
  return report.column == 2 ? text::Charset::Utf8 : text::Charset::Cp437;
}

std::optional<std::pair<int, int>> size_of_report(const CursorPosition& report,
                                                  const CursorPosition& before) {
  if (report == before) return std::nullopt;
  if (report.row < 1 || report.row > k_size_limit || report.column < 1 || report.column > k_size_limit) {
    return std::nullopt;
  }
  return std::pair{report.column, report.row};
}

// ---- the replies ----

bool ProbeReplies::feed(std::uint8_t byte) {
  if (m_bytes.size() >= k_max_bytes) return false;
  const bool after_report = m_report_just_ended;
  m_report_just_ended = false;
  if (after_report && byte == k_cr) {
    m_crs_after_reports = true;
    return true;  // the report's own CR
  }
  if (byte == text::k_esc) m_sequence_start = m_bytes.size();
  m_bytes += static_cast<char>(byte);
  m_decoder.feed(byte);
  drain();
  return true;
}

void ProbeReplies::expire() {
  m_decoder.expire();
  drain();
}

void ProbeReplies::drain() {
  while (auto key = m_decoder.next()) {
    if (key->name != text::KeyName::CursorReport) continue;
    // The report ends with the byte just fed and began at the last ESC.
    m_bytes.erase(std::min(m_sequence_start, m_bytes.size()));
    m_reports.push_back({key->row, key->column});
    m_report_just_ended = true;
  }
}

std::optional<CursorPosition> ProbeReplies::take_report() {
  if (m_reports.empty()) return std::nullopt;
  const CursorPosition report = m_reports.front();
  m_reports.pop_front();
  return report;
}

std::string ProbeReplies::take_kept() {
  std::string kept = std::move(m_bytes);
  m_bytes.clear();
  m_sequence_start = 0;
  return kept;
}

// ---- the probe ----

CallerTerminal kit_probe_caller_terminal(bool want_size) {
  Kit& k = kit();
  CallerTerminal found;
  found.source = CharsetSource::NoAnswer;
  if (!k.line || !k.line->carrier()) return found;
  ProbeReplies replies;
  std::string erase(k_probe_erase);
  if (send(k_probe_question)) {
    // The wait counts from when the line has taken the question.
    const TimePoint deadline = kit_clock().now() + k_probe_wait;
    if (const auto first = wait_for_report(replies, deadline)) {
      found.charset = charset_of_report(*first);
      found.source = CharsetSource::Probe;
      if (want_size && first->row >= 1 && first->row <= k_size_limit) {
        // Back to the row the probe began on, which the answer tells.
        const std::string back = std::string(k_size_question) + "\x1b[" + std::to_string(first->row) + ";1H\x1b[K";
        erase.clear();
        // A report that came before this question is not its answer.
        while (replies.take_report()) {
        }
        if (send(back)) {
          if (const auto corner = wait_for_report(replies, deadline)) {
            found.size = size_of_report(*corner, *first);
          }
        }
      }
    }
  }
  if (!erase.empty()) (void)send(erase);
  // What has come already is read here, so that nothing of the answers is left
  // unread; a report still to come is dropped where it comes (LineKeys), and so
  // is a partial one held here, which goes back with the keys.
  while (k.line && k.line->carrier()) {
    const auto byte = k.line->receive(Ms(0));
    if (!byte) break;
    if (!replies.feed(*byte)) {
      k.line_keys.put_back(replies.take_kept());
      k.line_keys.put_back(std::string(1, static_cast<char>(*byte)));
      break;
    }
  }
  if (replies.report_just_ended()) {
    k.line_keys.report_taken(kit_clock().now(), replies.crs_after_reports());
  }
  k.line_keys.put_back(replies.take_kept());
  return found;
}

void kit_choose_caller_charset() {
  Kit& k = kit();
  CallerTerminal terminal;
  switch (k.control.charset) {
    case text::CharsetSetting::Cp437:
    case text::CharsetSetting::Utf8:
      // A host that translates already must not have it done twice: the
      // setting wins, and nothing is asked.
      terminal.charset = k.control.charset == text::CharsetSetting::Utf8 ? text::Charset::Utf8
                                                                          : text::Charset::Cp437;
      terminal.source = CharsetSource::Setting;
      break;
    case text::CharsetSetting::Auto:
      if (k.line && k.line->carrier() && caller_wire() == Wire::Ansi) {
        const auto told = k.line->window_size();
        terminal = kit_probe_caller_terminal(!told || told->first <= 0 || told->second <= 0);
      }
      break;
  }
  k.caller_terminal = terminal;
  k.line_encoder.reset();
  k.line_keys.set_utf8(terminal.charset == text::Charset::Utf8);
}

std::optional<std::pair<int, int>> kit_caller_screen_size() {
  const Kit& k = kit();
  if (k.line) {
    // A client that says 0 (NAWS's "unknown") has told nothing.
    const auto size = k.line->window_size();
    if (size && size->first > 0 && size->second > 0) return size;
  }
  return k.caller_terminal.size;
}

}  // namespace plebix::kit
