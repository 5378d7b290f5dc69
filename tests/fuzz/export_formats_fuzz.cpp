// plbexp's renderers over a question file as another node, a crash or a damaged
// disk may leave it: the input is the file's bytes. Every format must come out
// well formed whatever the records hold: CSV rows of nine fields, one per
// answer, no text that a spreadsheet would run; JSON that parses, in valid
// UTF-8; the plain and ANSI texts without control bytes of a caller's; the web
// page in valid UTF-8, every element in its place and closed, and each text a
// browser reads out of it the text the other formats show (no '<' of a record
// ever starts an element).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/polls/records.h"
#include "door/text/cp437.h"
#include "export/formats.h"
#include "export/question_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/html_page.h"

namespace {

using namespace plebix;
using namespace plebix::exporter;

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

// RFC 4180 rows (CR LF between them, the last one ended too). False when the
// text is not CSV of that form.
bool parse_csv(std::string_view s, std::vector<std::vector<std::string>>& rows) {
  std::vector<std::string> row;
  std::string field;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '"') {
      if (!field.empty()) return false;  // a quote only opens a field
      ++i;
      for (;;) {
        if (i >= s.size()) return false;
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += s[i++];
      }
      if (i < s.size() && s[i] != ',' && s[i] != '\r') return false;
      continue;
    }
    if (s[i] == ',') {
      row.push_back(std::move(field));
      field.clear();
      ++i;
    } else if (s[i] == '\r') {
      if (i + 1 >= s.size() || s[i + 1] != '\n') return false;
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
      i += 2;
    } else if (s[i] == '\n') {
      return false;  // a line break outside quotes is always CR LF
    } else {
      field += s[i++];
    }
  }
  return row.empty() && field.empty();
}

// JSON by its grammar, as far as the export uses it: objects, arrays, strings,
// whole numbers, true and false.
class JsonChecker {
 public:
  explicit JsonChecker(std::string_view s) : m_s(s) {}
  bool document() {
    if (!value(0)) return false;
    blanks();
    return m_at == m_s.size();
  }

 private:
  void blanks() {
    while (m_at < m_s.size() && (m_s[m_at] == ' ' || m_s[m_at] == '\n' || m_s[m_at] == '\r' || m_s[m_at] == '\t')) {
      ++m_at;
    }
  }
  bool take(char c) {
    blanks();
    if (m_at < m_s.size() && m_s[m_at] == c) {
      ++m_at;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    if (m_s.substr(m_at, w.size()) != w) return false;
    m_at += w.size();
    return true;
  }
  bool string() {
    if (!take('"')) return false;
    while (m_at < m_s.size()) {
      const auto c = static_cast<unsigned char>(m_s[m_at++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') continue;
      if (m_at >= m_s.size()) return false;
      const char e = m_s[m_at++];
      if (e == 'u') {
        for (int k = 0; k < 4; ++k, ++m_at) {
          if (m_at >= m_s.size() || std::strchr("0123456789abcdefABCDEF", m_s[m_at]) == nullptr) return false;
        }
      } else if (std::strchr("\"\\/bfnrt", e) == nullptr || e == '\0') {
        return false;
      }
    }
    return false;
  }
  bool number() {
    const std::size_t start = m_at;
    if (m_at < m_s.size() && m_s[m_at] == '-') ++m_at;
    while (m_at < m_s.size() && m_s[m_at] >= '0' && m_s[m_at] <= '9') ++m_at;
    return m_at > start && m_s[m_at - 1] != '-';
  }
  bool value(int depth) {
    if (depth > 8) return false;  // the export nests three deep
    blanks();
    if (m_at >= m_s.size()) return false;
    const char c = m_s[m_at];
    if (c == '{') {
      ++m_at;
      if (take('}')) return true;
      do {
        if (!string() || !take(':') || !value(depth + 1)) return false;
      } while (take(','));
      return take('}');
    }
    if (c == '[') {
      ++m_at;
      if (take(']')) return true;
      do {
        if (!value(depth + 1)) return false;
      } while (take(','));
      return take(']');
    }
    if (c == '"') return string();
    if (c == 't') return word("true");
    if (c == 'f') return word("false");
    return number();
  }

  std::string_view m_s;
  std::size_t m_at = 0;
};

// No control byte but those the format itself writes.
bool controls_only(std::string_view s, std::string_view allowed) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 || b == 0x7F) && allowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

std::string utf8_of(std::string_view cp437) {
  std::string out;
  for (const char c : cp437) out += text::cp437_to_utf8(static_cast<std::uint8_t>(c));
  return out;
}

std::size_t count_of(std::string_view s, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The whole records as plbexp reads them: at most the door's 700.
  const std::size_t records =
      std::min(size / QuestionRecord::k_size, static_cast<std::size_t>(MAX_QUESTIONS));
  const std::vector<Question> questions =
      live_questions(std::span<const std::uint8_t>(data, records * QuestionRecord::k_size));
  PLEBIX_FUZZ_CHECK(questions.size() <= records);

  std::size_t answer_rows = 0;
  std::size_t answers = 0;
  for (const Question& q : questions) {
    const int count = q.record.safe_answer_count();
    PLEBIX_FUZZ_CHECK(count >= 0 && count <= MAX_ANSWERS);
    answer_rows += count == 0 ? 1 : static_cast<std::size_t>(count);
    answers += static_cast<std::size_t>(count);
  }

  const std::string csv = render(questions, Format::Csv, false);
  PLEBIX_FUZZ_CHECK(valid_utf8(csv));
  std::vector<std::vector<std::string>> rows;
  PLEBIX_FUZZ_CHECK(parse_csv(csv, rows));
  PLEBIX_FUZZ_CHECK(rows.size() == 1 + answer_rows);
  for (const auto& row : rows) {
    PLEBIX_FUZZ_CHECK(row.size() == 9);
    // The texts: question, author, answer text.
    for (const std::size_t column : {1u, 2u, 6u}) {
      const std::string& cell = row[column];
      PLEBIX_FUZZ_CHECK(cell.empty() || std::strchr(k_formula_starts, cell.front()) == nullptr);
    }
  }

  const std::string json = render(questions, Format::Json, false);
  PLEBIX_FUZZ_CHECK(valid_utf8(json));
  PLEBIX_FUZZ_CHECK(JsonChecker(json).document());
  PLEBIX_FUZZ_CHECK(count_of(json, "\n      \"record\": ") == questions.size());

  for (const bool utf8 : {false, true}) {
    const std::string text = render(questions, Format::Text, utf8);
    const std::string ansi = render(questions, Format::Ansi, utf8);
    PLEBIX_FUZZ_CHECK(controls_only(text, "\n"));
    PLEBIX_FUZZ_CHECK(controls_only(ansi, "\x1b\r\n"));
    if (utf8) PLEBIX_FUZZ_CHECK(valid_utf8(text) && valid_utf8(ansi));
    // A results table per question (a caller's text may say the words too).
    PLEBIX_FUZZ_CHECK(count_of(text, "Question created by ") >= questions.size());
  }
  const std::string html = render(questions, Format::Html, false);
  PLEBIX_FUZZ_CHECK(valid_utf8(html));
  PLEBIX_FUZZ_CHECK(controls_only(html, "\n"));
  const test::html::Page page = test::html::read_page(html);
  if (!page) std::fprintf(stderr, "the page: %s\n", page.error.c_str());
  PLEBIX_FUZZ_CHECK(page);
  const auto sections = page.root->all("section");
  PLEBIX_FUZZ_CHECK(sections.size() == questions.size());
  PLEBIX_FUZZ_CHECK(page.root->all("rect").size() == answers);
  for (std::size_t i = 0; i < questions.size(); ++i) {
    const QuestionRecord& r = questions[i].record;
    const auto headings = sections[i]->all("h2");
    PLEBIX_FUZZ_CHECK(headings.size() == 1);
    PLEBIX_FUZZ_CHECK(headings.front()->all_text() == utf8_of(shown_text(text_of(r.question))));
    const auto rows = sections[i]->all("tbody");
    const auto cells = sections[i]->all("th");
    // The five heads, an answer's text in each of its rows, the total's label.
    PLEBIX_FUZZ_CHECK(cells.size() == 5 + static_cast<std::size_t>(r.safe_answer_count()) + 1);
    for (int a = 0; a < r.safe_answer_count(); ++a) {
      PLEBIX_FUZZ_CHECK(cells[5 + static_cast<std::size_t>(a)]->all_text() ==
                        utf8_of(shown_text(text_of(r.answers[static_cast<std::size_t>(a)]))));
    }
    PLEBIX_FUZZ_CHECK(sections[i]->all("p").front()->all_text() ==
                      "Question created by " + utf8_of(shown_text(shown_author(r))));
    PLEBIX_FUZZ_CHECK(rows.size() == (r.safe_answer_count() > 0 ? 1u : 0u));
  }
  return 0;
}
