#include "export/formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/kit/screen/local_screen.h"
#include "door/polls/operations.h"
#include "door/text/charset.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::exporter {
namespace {

using test::make_anonymous;
using test::make_question;
using test::PollSession;
using test::SessionFixture;

// Rows the export writes before the first question: the title and a blank line.
constexpr int k_first_table_row = 2;

std::vector<Question> one(const QuestionRecord& record, std::size_t number = 0) {
  return {Question{number, record}};
}

// The door's results screen of `record`, as its local screen shows it.
void show_in_door(PollSession& s, const QuestionRecord& record) {
  s.type("\r");
  s.run([&] { show_results(record); });
}

kit::LocalScreen screen_of(const std::string& bytes) {
  kit::LocalScreen screen;
  screen.feed(bytes);
  return screen;
}

// The rows of a results table: heading, creator, blank, heads, rule, the answers,
// rule, total.
int table_rows(const QuestionRecord& record) { return 7 + record.safe_answer_count(); }

// "" when `rows` rows from `a_first` on look the same as those from `b_first` on:
// the same character in every cell and the same colour wherever something shows
// (a blank cell only needs the same background).
std::string visible_difference(const kit::LocalScreen& a, int a_first, const kit::LocalScreen& b,
                               int b_first, int rows) {
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kit::LocalScreen::k_cols; ++c) {
      const kit::Cell& x = a.cell(a_first + r, c);
      const kit::Cell& y = b.cell(b_first + r, c);
      const bool blank = x.ch == ' ' || x.ch == 0;
      const bool same = x.ch == y.ch && (blank ? (x.attr & 0x70) == (y.attr & 0x70) : x.attr == y.attr);
      if (!same) {
        return "table row " + std::to_string(r) + ", column " + std::to_string(c + 1) + ": door '" +
               std::string(1, static_cast<char>(x.ch)) + "'/" + std::to_string(x.attr) + ", export '" +
               std::string(1, static_cast<char>(y.ch)) + "'/" + std::to_string(y.attr);
      }
    }
  }
  return "";
}

std::vector<QuestionRecord> tables_to_compare() {
  std::vector<QuestionRecord> records;
  records.push_back(make_question("Which colour?", {"Red", "Blue", "Caf\x82 au lait"}, {12, 7, 1}, "Jane Caller"));
  records.push_back(make_anonymous("Stay open all night?", "Bob Secret"));
  records.back().votes = {2, 1};
  records.back().total_votes = 3;
  QuestionRecord fifteen = make_question("Fifteen?", {}, {}, "Count Person");
  unsigned total = 0;
  for (std::size_t i = 0; i < MAX_ANSWERS; ++i) {
    set_text(fifteen.answers[i], "Number " + std::to_string(i + 1));
    fifteen.votes[i] = static_cast<std::uint16_t>(i + 1);
    total += static_cast<unsigned>(i + 1);
  }
  fifteen.answer_count = MAX_ANSWERS;
  fifteen.total_votes = static_cast<std::uint16_t>(total);
  records.push_back(fifteen);
  records.push_back(make_question("All for one", {"One", "None"}, {9, 0}, "X"));
  records.push_back(make_question("Ninety-nine", {"a", "b"}, {90, 9}, "Y"));
  // Damaged: a count beyond 15, more votes than the total, texts without their NUL.
  QuestionBytes bytes{};
  std::memset(bytes.data(), 'Q', 71);
  std::memset(bytes.data() + 71, 'A', 46 * 15);
  bytes[761] = 40;
  bytes[763] = 0xF4;  // 500 votes
  bytes[764] = 0x01;
  bytes[793] = 3;  // a total of 3
  std::memset(bytes.data() + 798, 'N', 72);
  records.push_back(decode(bytes));
  return records;
}

// The bulletin shows every question as the door's own results screen shows it.
TEST(AnsiExport, EachTableLooksAsTheDoorsResultsScreen) {
  for (const QuestionRecord& record : tables_to_compare()) {
    SCOPED_TRACE(text_of(record.question));
    PollSession s;
    show_in_door(s, record);
    const kit::LocalScreen exported = screen_of(render(one(record), Format::Ansi, false));
    // A long table has scrolled the title away by the end.
    const int first = test::row_starting(exported, "[=- ");
    ASSERT_GE(first, 0) << exported.dump_utf8();
    EXPECT_EQ(visible_difference(s.screen(), 0, exported, first, table_rows(record)), "")
        << s.dump() << exported.dump_utf8();
  }
}

// Plain text: the lines a plain-ASCII caller sees, without their trailing blanks.
TEST(TextExport, EachTableReadsAsThePlainCallersScreen) {
  for (const QuestionRecord& record : tables_to_compare()) {
    SCOPED_TRACE(text_of(record.question));
    PollSession s(SessionFixture::Mode::Plain);
    show_in_door(s, record);
    const std::string text = render(one(record), Format::Text, false);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      ASSERT_NE(end, std::string::npos) << "every line ends with LF";
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    ASSERT_GE(lines.size(), static_cast<std::size_t>(k_first_table_row + table_rows(record)));
    for (int r = 0; r < table_rows(record); ++r) {
      std::string row = s.screen().row_text(r);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      EXPECT_EQ(lines[static_cast<std::size_t>(k_first_table_row + r)], row) << "row " << r;
    }
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
  }
}

TEST(Export, QuestionsInFileOrderAndNobodysRealName) {
  const std::vector<Question> questions = {
      {0, make_question("First", {"a"}, {1}, "Ann")},
      {2, make_anonymous("Second", "Bob Secret")},
  };
  for (const Format format : {Format::Text, Format::Ansi, Format::Csv, Format::Json, Format::Html}) {
    for (const bool utf8 : {false, true}) {
      const std::string out = render(questions, format, utf8);
      EXPECT_EQ(out.find("Bob Secret"), std::string::npos);
      const std::size_t first = out.find("First");
      const std::size_t second = out.find("Second");
      ASSERT_NE(first, std::string::npos);
      ASSERT_NE(second, std::string::npos);
      EXPECT_LT(first, second);
      EXPECT_NE(out.find("Anonymous"), std::string::npos);
    }
  }
  // An anonymous flag hides even an author field that holds a name.
  QuestionRecord odd = make_question("Odd", {"a"}, {1}, "Real Name");
  odd.anonymous = 1;
  EXPECT_EQ(shown_author(odd), "Anonymous");
  for (const Format format : {Format::Text, Format::Ansi, Format::Csv, Format::Json, Format::Html}) {
    EXPECT_EQ(render(one(odd), format, false).find("Real Name"), std::string::npos);
  }
}

TEST(Export, CallersTextsAreShownWithoutMarkupOrControls) {
  struct Case {
    std::string stored;
    std::string shown;
  };
  for (const Case& c : {
           Case{"plain", "plain"},
           Case{"`bright red`Red`grey` text", "Red text"},
           Case{"half`open and the rest", "half"},
           Case{"``", ""},
           Case{"Esc\x1b[2J", "Esc?[2J"},
           Case{"tab\there, bell\x07, del\x7f", "tab?here, bell?, del?"},
           Case{"Caf\x82 \xc4\xff", "Caf\x82 \xc4\xff"},
       }) {
    EXPECT_EQ(shown_text(c.stored), c.shown) << testing::PrintToString(c.stored);
  }
  // In the bulletin a text's markup colours only the text itself, and a
  // description it leaves open takes nothing of the door's own.
  const QuestionRecord q = make_question("Q", {"`bright red`Red", "half`open"}, {1, 1});
  const kit::LocalScreen screen = screen_of(render(one(q), Format::Ansi, false));
  const int first = k_first_table_row + 5;
  EXPECT_EQ(screen.row_text(first).substr(0, 8), " 1. Red ");
  EXPECT_EQ(screen.cell(first, 4).attr, 12);   // the R in bright red
  EXPECT_EQ(screen.cell(first, 52).attr, 15);  // the votes bright white again
  EXPECT_EQ(screen.row_text(first + 1).substr(0, 50), " 2. half" + std::string(42, ' '));
  EXPECT_EQ(screen.row_text(first + 1).substr(52, 1), "1");
  EXPECT_EQ(screen.cell(first + 1, 52).attr, 15);
}

TEST(CsvExport, QuotesAsRfc4180AndWritesUtf8) {
  const QuestionRecord q = make_question("Say \"hi\", Jos\x82?", {"a, b", "plain", "x\"y"}, {2, 1, 0}, "Ann");
  const std::string csv = render(one(q, 5), Format::Csv, false);
  EXPECT_EQ(csv,
            "record,question,author,anonymous,total_votes,answer,answer_text,votes,percent\r\n"
            "5,\"Say \"\"hi\"\", Jos\u00e9?\",Ann,no,3,1,\"a, b\",2,66\r\n"
            "5,\"Say \"\"hi\"\", Jos\u00e9?\",Ann,no,3,2,plain,1,33\r\n"
            "5,\"Say \"\"hi\"\", Jos\u00e9?\",Ann,no,3,3,\"x\"\"y\",0,0\r\n");
  QuestionRecord none = make_question("None", {}, {}, "Ann");
  none.answer_count = -3;
  none.total_votes = 2;
  EXPECT_EQ(render(one(none), Format::Csv, false).substr(79), "0,None,Ann,no,2,,,,\r\n");
  EXPECT_EQ(render({}, Format::Csv, false),
            "record,question,author,anonymous,total_votes,answer,answer_text,votes,percent\r\n");
}

TEST(CsvExport, ATextThatASpreadsheetWouldRunAsAFormulaGetsAnApostrophe) {
  struct Case {
    std::string text;
    std::string field;
  };
  const Case cases[] = {
      {"=1+1", "'=1+1"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},  // the apostrophe inside the quotes a CR asks for
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"-", "'-"},
      // Only the first character counts.
      {"a=1", "a=1"},
      {" =1", " =1"},
      {"1-2", "1-2"},
      {"'quoted'", "'quoted'"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(csv_text(c.text), c.field);
  }
}

TEST(CsvExport, EveryCallersTextIsKeptFromRunningAndTheNumbersStayNumbers) {
  // The question, the author's name and an answer, each a formula; the colour
  // markup before one is not shown, so the formula would come first.
  QuestionRecord q = make_question("`bright red`=cmd|'/c calc'!A0", {"+1", "@x", "ok"}, {2, 1, 0}, "-Joe");
  const std::string csv = render(one(q, 7), Format::Csv, false);
  EXPECT_EQ(csv.substr(csv.find("\r\n") + 2),
            "7,'=cmd|'/c calc'!A0,'-Joe,no,3,1,'+1,2,66\r\n"
            "7,'=cmd|'/c calc'!A0,'-Joe,no,3,2,'@x,1,33\r\n"
            "7,'=cmd|'/c calc'!A0,'-Joe,no,3,3,ok,0,0\r\n");
  // An anonymous author shows as "Anonymous", which needs nothing.
  EXPECT_NE(render(one(make_anonymous("=x", "=Hidden")), Format::Csv, false).find(",'=x,Anonymous,yes,"),
            std::string::npos);
  // The other formats show the texts as they are.
  EXPECT_NE(render(one(q), Format::Json, false).find("\"question\": \"=cmd|'/c calc'!A0\""), std::string::npos);
  EXPECT_NE(render(one(q), Format::Json, false).find("\"text\": \"+1\""), std::string::npos);
  EXPECT_NE(render(one(q), Format::Text, false).find("[=- =cmd|'/c calc'!A0 -=]"), std::string::npos);
}

TEST(JsonExport, EscapesQuotesAndBackslashesAndWritesUtf8) {
  const QuestionRecord q = make_question("a \"b\" \\c \x81", {"\xc4"}, {65535}, "D");
  const std::string json = render(one(q), Format::Json, false);
  EXPECT_NE(json.find("\"question\": \"a \\\"b\\\" \\\\c \u00fc\""), std::string::npos) << json;
  EXPECT_NE(json.find("{\"answer\": 1, \"text\": \"\u2500\", \"votes\": 65535, \"percent\": 100}"),
            std::string::npos)
      << json;
  EXPECT_EQ(render({}, Format::Json, false), "{\n  \"questions\": []\n}\n");
  // Every byte is valid UTF-8: it reads back through the decoder without a rejection.
  text::Utf8Decoder decoder;
  std::string back;
  EXPECT_EQ(decoder.decode(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()), back),
            0u);
}

TEST(Export, UnderUtf8TheScreensAreTheSameCharacters) {
  const QuestionRecord q = make_question("Caf\x82?", {"\xc9\xcd\xbb", "b"}, {1, 1}, "Ann");
  for (const Format format : {Format::Text, Format::Ansi}) {
    const std::string cp437 = render(one(q), format, false);
    const std::string utf8 = render(one(q), format, true);
    EXPECT_EQ(utf8, text::Utf8Encoder().encode(cp437));
    text::Utf8Decoder decoder;
    std::string back;
    EXPECT_EQ(decoder.decode(std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()), back),
              0u);
    EXPECT_EQ(back, cp437);
  }
}

TEST(Export, AnEmptyFileGivesTheDoorsNoQuestionsText) {
  EXPECT_EQ(render({}, Format::Text, false),
            "                                 View Results\n\nThere are no questions.\n");
  const kit::LocalScreen screen = screen_of(render({}, Format::Ansi, false));
  EXPECT_EQ(screen.row_text(2).substr(0, 23), "There are no questions.");
}

TEST(Export, FormatNamesInAnyCase) {
  EXPECT_EQ(parse_format("text"), Format::Text);
  EXPECT_EQ(parse_format("ANSI"), Format::Ansi);
  EXPECT_EQ(parse_format("Csv"), Format::Csv);
  EXPECT_EQ(parse_format("json"), Format::Json);
  EXPECT_EQ(parse_format("HTML"), Format::Html);
  EXPECT_EQ(parse_format("pdf"), std::nullopt);
  EXPECT_EQ(parse_format(""), std::nullopt);
  EXPECT_EQ(parse_format("jsonx"), std::nullopt);
}

}  // namespace
}  // namespace plebix::exporter
