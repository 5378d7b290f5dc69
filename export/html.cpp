/*
 * Builds the web page in memory as one string: a fixed start, a section for each question and a
 * fixed end. render_html() takes the questions in the order given, and question_html() appends
 * each one to the same string. Text from a record goes through shown_text() first, which still
 * yields CP437, and then through html_text(), which escapes it and turns it into UTF-8. Numbers
 * are written as plain digits and need neither step.
 */
#include "export/html.h"

#include <cstdint>
#include <string>

#include "door/text/cp437.h"

namespace plebix::exporter {

namespace {

// The page up to the first question. The colours are custom properties, one set
// per scheme; the bars' track is the SVG's background and the bar its one
// rectangle, as wide as the share in per cent of the track.
constexpr std::string_view k_page_start =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<meta name=\"color-scheme\" content=\"light dark\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
    "<title>Poll results</title>\n"
    "<style>\n"
    ":root{color-scheme:light dark;--back:#ffffff;--text:#1f2328;--dim:#59636e;--rule:#d1d9e0;"
    "--track:#dde3ea;--bar:#0b5cad}\n"
    "@media (prefers-color-scheme:dark){:root{--back:#0d1117;--text:#e6edf3;--dim:#9198a1;--rule:#3d444d;"
    "--track:#262c36;--bar:#58a6ff}}\n"
    "body{margin:0 auto;max-width:60rem;padding:1rem 1.25rem 2rem;background:var(--back);color:var(--text);"
    "font:1rem/1.45 system-ui,\"Segoe UI\",Roboto,\"DejaVu Sans\",sans-serif}\n"
    "h1{font-size:1.6rem;margin:.5rem 0 1.5rem}\n"
    "section{margin:0 0 2.25rem}\n"
    "h2{font-size:1.2rem;margin:0 0 .2rem}\n"
    "h2,b,tbody th{white-space:pre-wrap;overflow-wrap:anywhere}\n"
    "p{margin:0 0 .6rem;color:var(--dim)}\n"
    "b{color:var(--text);font-weight:600}\n"
    "table{border-collapse:collapse;width:100%}\n"
    "th,td{padding:.3rem .6rem;text-align:left;vertical-align:middle}\n"
    "thead th{font-size:.85rem;font-weight:600;color:var(--dim);border-bottom:2px solid var(--rule)}\n"
    "thead th,td{white-space:nowrap}\n"
    "thead th:nth-child(-n+4):not(:nth-child(2)),td{text-align:right}\n"
    "td{font-variant-numeric:tabular-nums}\n"
    "tbody th,tfoot th{width:100%}\n"
    "tbody th{font-weight:normal}\n"
    "tbody tr{border-bottom:1px solid var(--rule)}\n"
    "tfoot th,tfoot td{font-weight:600;border-top:2px solid var(--rule)}\n"
    "svg{display:block;width:200px;height:14px;background:var(--track)}\n"
    "rect{fill:var(--bar)}\n"
    "@media (max-width:40rem){body{padding:.5rem .75rem 1.5rem}svg{width:20vw}th,td{padding:.3rem .25rem}}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<h1>Poll results</h1>\n";

constexpr std::string_view k_page_end = "</body>\n</html>\n";

// The five columns here must match the cells of each answer row and of the totals row in
// question_html(). The style sheet also counts on their order: its nth-child rule picks heads 1 to
// 4 except 2, so No., Votes and Percent are right-aligned over their numbers.
constexpr std::string_view k_heads =
    "<thead><tr><th scope=\"col\">No.</th><th scope=\"col\">Response</th><th scope=\"col\">Votes</th>"
    "<th scope=\"col\">Percent</th><th scope=\"col\">Graph</th></tr></thead>\n";

void question_html(std::string& out, const Question& q) {
  const QuestionRecord& r = q.record;
  // Made from the record number, not from the place on the page: record 7 gives q7 even when it is
  // the first one shown. The table's aria-labelledby names the same id, which ties the table to
  // its heading.
  const std::string id = "q" + std::to_string(q.number);
  out += "<section>\n<h2 id=\"" + id + "\">";
  // The order matters: shown_text() works on the stored CP437 bytes, so it has to run before
  // html_text() turns them into UTF-8.
  out += html_text(shown_text(text_of(r.question)));
  out += "</h2>\n<p>Question created by ";
  // Tested for emptiness only after shown_text(), because a field that holds nothing but colour
  // markup becomes empty there.
  const std::string author = html_text(shown_text(shown_author(r)));
  // An empty element would only be dropped by a checker; the words stand alone.
  if (!author.empty()) out += "<b>" + author + "</b>";
  out += "</p>\n<table aria-labelledby=\"" + id + "\">\n";
  out += k_heads;
  // This count bounds the index into both votes and answers. At 0 the table has no body, just its
  // head and the totals row.
  const int count = r.safe_answer_count();
  if (count > 0) out += "<tbody>\n";
  for (int i = 0; i < count; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    // One rounded figure serves both the cell and the bar, so the two cannot disagree: 25 shows as
    // 25% and draws 50 of the track's 200 pixels.
    const std::string percent = std::to_string(shown_percent(r.votes[slot], r.total_votes));
    out += "<tr><td>" + std::to_string(i + 1) + ".</td><th scope=\"row\">";
    out += html_text(shown_text(text_of(r.answers[slot])));
    out += "</th><td>" + std::to_string(r.votes[slot]) + "</td><td>" + percent + "%</td>";
    // The numbers are in the cells before it: the bar is for the eye alone.
    out += "<td><svg aria-hidden=\"true\"><rect width=\"" + percent + "%\" height=\"100%\"/></svg></td></tr>\n";
  }
  if (count > 0) out += "</tbody>\n";
  // The total is the record's own total_votes, the figure the shares are worked out from, not a
  // sum of the rows above.
  out += "<tfoot><tr><td></td><th scope=\"row\">Total votes</th><td>" + std::to_string(r.total_votes) +
         "</td><td></td><td></td></tr></tfoot>\n</table>\n</section>\n";
}

}  // namespace

// Works in one pass over the input, so the ampersand of a reference just written is not escaped
// again. The reserved size is only a starting point, since references and characters beyond ASCII
// take more bytes than they had.
std::string html_text(std::string_view shown_cp437) {
  std::string out;
  out.reserve(shown_cp437.size());
  for (const char c : shown_cp437) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Where char is signed, a byte from 0x80 up is negative; the cast gives back its code, 128
        // to 255.
        out += text::cp437_to_utf8(static_cast<std::uint8_t>(c));
        break;
    }
  }
  return out;
}

std::string render_html(std::span<const Question> questions) {
  std::string out(k_page_start);
  if (questions.empty()) out += "<p>There are no questions.</p>\n";
  for (const Question& q : questions) question_html(out, q);
  out += k_page_end;
  return out;
}

}  // namespace plebix::exporter
