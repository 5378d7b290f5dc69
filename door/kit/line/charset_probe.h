// The caller's terminal at start-up: whether it decodes UTF-8, and its size.
//
// At column 1 (after a CR) the kit sends "ö" in UTF-8 (C3 B6) and asks for the
// cursor position (CSI 6n). A terminal that decodes UTF-8 shows one character
// and reports column 2; a CP437 terminal shows two (├╢) and reports column 3,
// and so does any other 8-bit one. Where the telnet client has not told the
// size (NAWS), the kit then sends the cursor to row 255, column 255, which a
// terminal clamps to its last row and column, and asks again. Last it goes back
// to column 1 of the row it started on and erases that row from there, so that
// nothing of the probe stays on the screen.
//
// The whole probe waits at most k_probe_wait, less when the answers come. A
// terminal that does not answer in time gets CP437. The answers are taken out
// of the caller's input (an answer that comes later still never reaches the
// door: door/kit/line/line_keys.h drops it); keys the caller typed meanwhile are
// kept, in order, for the first prompt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "door/kit/clock.h"
#include "door/text/charset.h"
#include "door/text/key_decoder.h"

namespace plebix::kit {

// The longest the start-up probe waits for the terminal, both questions together.
inline constexpr Ms k_probe_wait{500};

// The probe's first question: CR, "ö" as UTF-8, the cursor position report.
inline constexpr std::string_view k_probe_question = "\r\xC3\xB6\x1b[6n";
// The size question: the cursor as far down and right as the terminal lets it go.
inline constexpr std::string_view k_size_question = "\x1b[255;255H\x1b[6n";
// Where no row is known: back to column 1, the probe's glyphs erased.
inline constexpr std::string_view k_probe_erase = "\r\x1b[K";

// How the kit came to the caller's charset.
enum class CharsetSource : std::uint8_t {
  NotAsked,  // no line, or a caller who is not on ANSI (plain ASCII, AVATAR)
  Setting,   // the Charset keyword or the -CHARSET option
  Probe,     // the terminal answered the probe
  NoAnswer,  // the terminal did not answer in time: CP437
};

// What the kit knows of the caller's terminal.
struct CallerTerminal {
  text::Charset charset = text::Charset::Cp437;
  CharsetSource source = CharsetSource::NotAsked;
  // Columns and rows, where the probe learnt them.
  std::optional<std::pair<int, int>> size;
  bool operator==(const CallerTerminal&) const = default;
};

// A cursor position report: row and column, 1-based.
struct CursorPosition {
  int row = 0;
  int column = 0;
  bool operator==(const CursorPosition&) const = default;
};

// The charset a report after k_probe_question tells: column 2 is UTF-8; column
// 3 (an 8-bit terminal) and anything else (a terminal that shows something odd)
// are CP437.
text::Charset charset_of_report(const CursorPosition& report);

// The size a report after k_size_question tells, as columns and rows: nothing
// when it is the position before it (a terminal that ignores a row too large,
// as MS-DOS ANSI.SYS does), or out of range.
std::optional<std::pair<int, int>> size_of_report(const CursorPosition& report,
                                                  const CursorPosition& before);

// The bytes the caller's side sent while the probe waited, read through the key
// decoder: cursor reports taken out (and a CR right behind one, which MS-DOS
// ANSI.SYS adds), every other byte kept as it came. Pure: bytes in, reports
// and bytes out.
class ProbeReplies {
 public:
  // The most bytes kept; a caller who floods the line does not grow this.
  static constexpr std::size_t k_max_bytes = 256;

  // Takes one byte; false (the byte not taken) when k_max_bytes are held.
  bool feed(std::uint8_t byte);
  // The rest of a sequence is overdue: what it holds is the caller's.
  void expire();
  // Part of an escape sequence waits for more bytes.
  bool pending() const { return m_decoder.pending(); }
  // The oldest report not taken yet.
  std::optional<CursorPosition> take_report();
  // Everything but the reports, in the order it came.
  std::string take_kept();
  // The last byte taken ended a report (a CR may still follow).
  bool report_just_ended() const { return m_report_just_ended; }
  // A CR came right behind a report: this terminal ends its reports so.
  bool crs_after_reports() const { return m_crs_after_reports; }

 private:
  void drain();

  text::KeyDecoder m_decoder;
  std::string m_bytes;
  std::size_t m_sequence_start = 0;  // where the last ESC stands in m_bytes
  std::deque<CursorPosition> m_reports;
  bool m_report_just_ended = false;
  bool m_crs_after_reports = false;
};

// Runs the probe on the kit's line (door_init calls it for an ANSI caller whose
// charset is Auto): sends the questions through the kit's output, waits for
// the answers at most k_probe_wait (running the housekeeping), puts the keys
// typed meanwhile back in front of the caller's keys. `want_size`: ask for the
// size as well.
CallerTerminal kit_probe_caller_terminal(bool want_size);

// Decides the caller's charset at start-up from the control record's setting,
// the probe where it is Auto and the caller is on ANSI, CP437 otherwise; sets
// the line's translation both ways.
void kit_choose_caller_charset();

// The caller's screen as columns and rows: what the telnet client said (NAWS,
// where neither is 0) wins over what the probe learnt; nothing when neither told.
std::optional<std::pair<int, int>> kit_caller_screen_size();

}  // namespace plebix::kit
