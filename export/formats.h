// The results of the polls in the five export formats. Pure: records in, bytes out.
//
// Every format shows the live questions in file order, each with its answers,
// votes, shares and author, as the door's results screen shows them: the answers
// that safe_answer_count() allows, the shares of shown_percent(), the `author`
// field ("Anonymous" whenever the question is anonymous, never the real name).
// A caller's text is shown as the door shows it: its colour markup is never
// shown, and a byte below 0x20 or 0x7F, which the door never stores, shows as
// '?' so that a damaged record cannot put controls into a bulletin or a file.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "door/polls/records.h"

namespace plebix::exporter {

enum class Format {
  Text,  // the results tables as a plain-ASCII caller sees them, one question after another
  Ansi,  // a bulletin screen in the door's own colours and box characters
  Csv,   // one row per answer, RFC 4180, UTF-8; no text a spreadsheet runs as a formula
  Json,  // every question with its answers, UTF-8
  Html,  // a self-contained web page of tables and bars, UTF-8 (export/html.h)
};

// "text", "ansi", "csv", "json" or "html", in any case.
[[nodiscard]] std::optional<Format> parse_format(std::string_view name);

// One live question and its record number in the question file.
struct Question {
  std::size_t number = 0;
  QuestionRecord record;
};

// The first characters that make a spreadsheet run a CSV cell as a formula. A
// caller's text that begins with one is written with an apostrophe before it.
inline constexpr char k_formula_starts[] = "=+-@\t\r";

// Text and ANSI are CP437 bytes as the door sends them, or UTF-8 with `utf8`; CSV,
// JSON and HTML are always UTF-8. Text ends its lines with LF, ANSI with CR LF, CSV
// with CR LF (RFC 4180), JSON and HTML with LF.
[[nodiscard]] std::string render(std::span<const Question> questions, Format format, bool utf8);

// A caller's text (UTF-8) as a CSV field: after the apostrophe that
// k_formula_starts asks for, quoted as RFC 4180 has it.
[[nodiscard]] std::string csv_text(std::string_view utf8);

// A stored text as every format shows it: colour markup left out, bytes below
// 0x20 and 0x7F as '?'. Still CP437.
[[nodiscard]] std::string shown_text(std::string_view stored);

// The author the results show: "Anonymous" for an anonymous question, else the
// `author` field.
[[nodiscard]] std::string_view shown_author(const QuestionRecord& record);

}  // namespace plebix::exporter
