#include "export/formats.h"

#include <cstdio>
#include <string>

#include "door/text/attributes.h"
#include "door/text/characters.h"
#include "door/text/charset.h"
#include "door/text/cp437.h"
#include "door/text/markup.h"
#include "door/text/shimmer.h"
#include "export/html.h"

namespace plebix::exporter {

namespace {

constexpr int k_rule_length = 78;
constexpr int k_full_bar = 10;
constexpr std::size_t k_answer_column = 46;
// The rule before the total is followed by 40 blanks, which an 80-column screen
// wraps after two: the label starts in column 39 of the next line.
constexpr int k_total_indent = 38;
constexpr std::uint8_t k_grey = 0x07;

constexpr const char* k_title = "                                 View Results";
constexpr const char* k_no_questions = "There are no questions.";

// A byte of a caller's text as it is shown: the door stores 32-255 but 0x7F.
char shown_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7F ? '?' : c;
}

// The door's screens as bytes: for ANSI with the SGR changes the door sends, for
// plain text without colours and without trailing blanks.
class Writer {
 public:
  explicit Writer(bool ansi) : m_ansi(ansi) {}

  // The door's own markup; never a caller's text.
  void door(std::string_view markup) {
    for (const text::MarkupAction& action : text::scan_markup(markup)) {
      if (action.kind == text::MarkupAction::Kind::Attribute) {
        attribute(action.attribute);
      } else {
        m_out.append(action.text);
      }
    }
  }

  // A door text in the shimmer lettering.
  void shimmer(std::string_view text) {
    for (const std::string& piece : text::shimmer_markup(text)) door(piece);
  }

  // A caller's text from a record. Its backquotes act as colour markup, as they do
  // in the door, but only within the text itself, so a description it leaves open
  // cannot swallow the door's own colours after it. With `width`, the shown
  // characters are cut to that many and padded with blanks to it.
  void caller(std::string_view stored, std::size_t width = 0) {
    std::size_t shown = 0;
    for (const text::MarkupAction& action : text::scan_markup(stored)) {
      if (action.kind == text::MarkupAction::Kind::Attribute) {
        if (width == 0 || shown < width) attribute(action.attribute);
        continue;
      }
      for (const char c : action.text) {
        if (width > 0 && shown >= width) break;
        m_out += shown_byte(c);
        ++shown;
      }
    }
    if (shown < width) m_out.append(width - shown, ' ');
  }

  void repeat(char c, int count) { m_out.append(static_cast<std::size_t>(count), c); }

  void end_line() {
    if (m_ansi) {
      m_out += "\r\n";
      return;
    }
    while (!m_out.empty() && m_out.back() == ' ') m_out.pop_back();
    m_out += '\n';
  }

  void attribute(std::uint8_t to) {
    if (!m_ansi) return;
    const text::AttributeChange change = text::encode_ansi(m_current, to);
    m_out += change.bytes;
    m_current = change.current;
  }

  void raw(std::string_view bytes) { m_out.append(bytes); }

  std::string take() { return std::move(m_out); }

 private:
  bool m_ansi;
  int m_current = -1;  // unknown until the first change
  std::string m_out;
};

std::string number_text(const char* format, unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// "[=- " + text + " -=]": bright black brackets, grey "=", the text bright white.
void framed(Writer& w, std::string_view stored) {
  w.door("`bright black`[`grey`=`bright black`- `bright white`");
  w.caller(stored);
  w.door(" `bright black`-`grey`=`bright black`]");
}

// One question's results table, row for row as the door's results screen draws it.
void results_table(Writer& w, const QuestionRecord& record, bool ansi) {
  const char rule = ansi ? '\xc4' : '-';
  const char bar = ansi ? '\xdc' : '=';
  framed(w, text_of(record.question));
  w.end_line();
  w.shimmer("Question created by ");
  framed(w, shown_author(record));
  w.end_line();
  w.end_line();
  w.shimmer("Response" + std::string(42, ' ') + "  Votes  Percent  Graph");
  w.end_line();
  w.door("`bright black`");
  w.repeat(rule, k_rule_length);
  w.end_line();
  const int count = record.safe_answer_count();
  for (int i = 0; i < count; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    const auto n = static_cast<unsigned>(i + 1);
    const unsigned percent = shown_percent(record.votes[slot], record.total_votes);
    w.door(n <= 9 ? " `bright white`" : "`bright white`");
    w.door(number_text("%u", n) + "`grey`.");
    w.door(" `bright black`");
    w.caller(text_of(record.answers[slot]), k_answer_column);
    w.door("  `bright white`" + number_text("%-5u", record.votes[slot]) + "  `grey`" +
           number_text("%3u", percent) + "%     ");
    w.door("`bright black`");
    w.repeat(bar, static_cast<int>(percent * k_full_bar / 100));
    w.end_line();
  }
  w.door("`bright black`");
  w.repeat(rule, k_rule_length);
  w.end_line();
  w.repeat(' ', k_total_indent);
  w.shimmer("ToTal VoTes:");
  const unsigned total = record.total_votes;
  w.door("`bright white`" + number_text(total <= 9 ? "  %u" : total <= 99 ? " %u" : "%u", total));
  w.end_line();
  w.end_line();
}

std::string render_screen(std::span<const Question> questions, bool ansi) {
  Writer w(ansi);
  if (ansi) {
    // The attribute first: the clear fills the screen with it.
    w.attribute(k_grey);
    w.raw("\x1b[2J\x1b[H");
  }
  w.shimmer(k_title);
  w.end_line();
  w.end_line();
  if (questions.empty()) {
    w.shimmer(k_no_questions);
    w.end_line();
  }
  for (const Question& q : questions) results_table(w, q.record, ansi);
  w.attribute(k_grey);  // what follows the bulletin starts in the usual colour
  return w.take();
}

std::string utf8_of(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) out += text::cp437_to_utf8(static_cast<std::uint8_t>(c));
  return out;
}

// A field of RFC 4180: quoted when it holds a comma, a quote or a line break,
// with each quote doubled.
std::string csv_field(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string out = "\"";
  for (const char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}


std::string render_csv(std::span<const Question> questions) {
  std::string out = "record,question,author,anonymous,total_votes,answer,answer_text,votes,percent\r\n";
  for (const Question& q : questions) {
    const QuestionRecord& r = q.record;
    const std::string head = std::to_string(q.number) + "," + csv_text(utf8_of(shown_text(text_of(r.question)))) +
                             "," + csv_text(utf8_of(shown_text(shown_author(r)))) + "," +
                             (r.anonymous != 0 ? "yes" : "no") + "," + std::to_string(r.total_votes) + ",";
    const int count = r.safe_answer_count();
    if (count == 0) out += head + ",,,\r\n";  // a damaged record without answers
    for (int i = 0; i < count; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      out += head + std::to_string(i + 1) + "," + csv_text(utf8_of(shown_text(text_of(r.answers[slot])))) +
             "," + std::to_string(r.votes[slot]) + "," +
             std::to_string(shown_percent(r.votes[slot], r.total_votes)) + "\r\n";
    }
  }
  return out;
}

std::string json_string(std::string_view cp437) {
  std::string out = "\"";
  for (const char c : cp437) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(b));
      out += escape;
    } else {
      out += text::cp437_to_utf8(b);
    }
  }
  return out + "\"";
}

std::string render_json(std::span<const Question> questions) {
  std::string out = "{\n  \"questions\": [";
  bool first = true;
  for (const Question& q : questions) {
    const QuestionRecord& r = q.record;
    out += first ? "\n" : ",\n";
    first = false;
    out += "    {\n";
    out += "      \"record\": " + std::to_string(q.number) + ",\n";
    out += "      \"question\": " + json_string(shown_text(text_of(r.question))) + ",\n";
    out += "      \"author\": " + json_string(shown_text(shown_author(r))) + ",\n";
    out += std::string("      \"anonymous\": ") + (r.anonymous != 0 ? "true" : "false") + ",\n";
    out += "      \"total_votes\": " + std::to_string(r.total_votes) + ",\n";
    out += "      \"answers\": [";
    const int count = r.safe_answer_count();
    for (int i = 0; i < count; ++i) {
      const auto slot = static_cast<std::size_t>(i);
      out += i == 0 ? "\n" : ",\n";
      out += "        {\"answer\": " + std::to_string(i + 1) +
             ", \"text\": " + json_string(shown_text(text_of(r.answers[slot]))) +
             ", \"votes\": " + std::to_string(r.votes[slot]) +
             ", \"percent\": " + std::to_string(shown_percent(r.votes[slot], r.total_votes)) + "}";
    }
    out += count > 0 ? "\n      ]\n" : "]\n";
    out += "    }";
  }
  out += first ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

}  // namespace

std::optional<Format> parse_format(std::string_view name) {
  if (text::equal_ignoring_case(name, "text")) return Format::Text;
  if (text::equal_ignoring_case(name, "ansi")) return Format::Ansi;
  if (text::equal_ignoring_case(name, "csv")) return Format::Csv;
  if (text::equal_ignoring_case(name, "json")) return Format::Json;
  if (text::equal_ignoring_case(name, "html")) return Format::Html;
  return std::nullopt;
}

std::string shown_text(std::string_view stored) {
  std::string out;
  for (const text::MarkupAction& action : text::scan_markup(stored)) {
    if (action.kind != text::MarkupAction::Kind::Text) continue;
    for (const char c : action.text) out += shown_byte(c);
  }
  return out;
}

// A spreadsheet runs a cell that begins with one of k_formula_starts as a
// formula; an apostrophe in front makes it a text.
std::string csv_text(std::string_view utf8) {
  if (!utf8.empty() && std::string_view(k_formula_starts).find(utf8.front()) != std::string_view::npos) {
    return csv_field("'" + std::string(utf8));
  }
  return csv_field(utf8);
}

std::string_view shown_author(const QuestionRecord& record) {
  return record.anonymous != 0 ? std::string_view("Anonymous") : text_of(record.author);
}

std::string render(std::span<const Question> questions, Format format, bool utf8) {
  switch (format) {
    case Format::Text:
    case Format::Ansi: {
      std::string screen = render_screen(questions, format == Format::Ansi);
      if (!utf8) return screen;
      text::Utf8Encoder encoder;
      return encoder.encode(screen);
    }
    case Format::Csv:
      return render_csv(questions);
    case Format::Html:
      return render_html(questions);
    case Format::Json:
      break;
  }
  return render_json(questions);
}

}  // namespace plebix::exporter
