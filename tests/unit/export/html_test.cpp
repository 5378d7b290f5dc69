/*
 * Renders questions as HTML and reads the bytes back as a tree of elements, so that the checks can
 * compare what a reader of the page sees rather than exact markup. Records built by the tests go
 * through render(), page_of() hands the result to the page reader, and rows_of() and total_of()
 * turn a table into plain texts to compare. Damaged records, with counts or totals out of range,
 * take the same path as sound ones. What a tree of elements would not show, such as a hidden name
 * somewhere in the output or the page's size, is checked on the raw bytes.
 */
#include "export/html.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "export/formats.h"
#include "tests/support/html_page.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::exporter {
namespace {

using test::make_anonymous;
using test::make_question;
namespace html = test::html;

// A page that fails to parse is reported here but still returned, as gtest's ASSERT macros can't
// be used in a function that returns a value. Callers therefore need their own ASSERT_TRUE(page)
// before they follow page.root.
html::Page page_of(const std::vector<Question>& questions) {
  const std::string bytes = render(questions, Format::Html, false);
  html::Page page = html::read_page(bytes);
  EXPECT_TRUE(page) << page.error << "\n" << bytes;
  return page;
}

// The index becomes the record number, so no two sections share an id. Tests of gaps in the
// numbering build their Question list by hand.
std::vector<Question> numbered(const std::vector<QuestionRecord>& records) {
  std::vector<Question> out;
  for (std::size_t i = 0; i < records.size(); ++i) out.push_back({i, records[i]});
  return out;
}

// An answer's row as the page shows it: the cells' texts and the bar's width.
struct Row {
  // Kept as the page's own texts, so the signs count too: "1." with its dot, "54%" with its
  // percent sign. The bar is the width attribute of its rect, which lets a test see that share and
  // bar agree.
  std::string number, text, votes, percent, bar;
  bool operator==(const Row&) const = default;
};

// gtest finds this operator by argument-dependent lookup and prints a differing row readably
// instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.number << " | " << r.text << " | " << r.votes << " | " << r.percent << " | " << r.bar;
}

// Walks the tbody groups alone, which keeps the column heads and the total out of the result. A
// table without a tbody gives an empty list.
std::vector<Row> rows_of(const html::Node& table) {
  std::vector<Row> rows;
  for (const html::Node* body : table.all("tbody")) {
    for (const html::Node* tr : body->elements()) {
      const auto cells = tr->elements();
      EXPECT_EQ(cells.size(), 5u);
      // The mismatch is already reported; skipping the row keeps the indexes up to cells[4] in
      // range.
      if (cells.size() != 5) continue;
      const auto rects = cells[4]->all("rect");
      EXPECT_EQ(rects.size(), 1u);
      // A missing rect gives an empty bar, which then differs from the expected width, instead of
      // calling front() on an empty list.
      rows.push_back({cells[0]->all_text(), cells[1]->all_text(), cells[2]->all_text(), cells[3]->all_text(),
                      rects.empty() ? "" : rects.front()->attribute("width")});
      EXPECT_EQ(cells[1]->name, "th") << "the answer heads its row";
    }
  }
  return rows;
}

// A missing or repeated tfoot, or one with fewer than two td cells, gives "no total", which can't
// be mistaken for a number. The total is read from the second td.
std::string total_of(const html::Node& table) {
  const auto feet = table.all("tfoot");
  if (feet.size() != 1) return "no total";
  const auto cells = feet.front()->all("td");
  return cells.size() < 2 ? "no total" : cells[1]->all_text();
}

TEST(HtmlExport, EveryCharacterThatMeansSomethingInHtmlIsAReference) {
  struct Case {
    std::string shown;  // CP437, as shown_text() gives it
    std::string html;
  };
  // An ampersand is escaped even where the text already looks like a reference, or a browser would
  // show less than the caller typed. The bytes above 0x7F are CP437 and come out as UTF-8; 0xFF
  // becomes a no-break space.
  const Case cases[] = {
      {"plain", "plain"},
      {"a<b", "a&lt;b"},
      {"a>b", "a&gt;b"},
      {"fish & chips", "fish &amp; chips"},
      {"&amp;", "&amp;amp;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it&#39;s"},
      {"</h2><script>alert('x')</script>", "&lt;/h2&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"Caf\x82", "Caf\u00e9"},
      {"\xc9\xcd\xbb\xb0\xb1\xb2\xdb", "\u2554\u2550\u2557\u2591\u2592\u2593\u2588"},
      {"\xe0\xe1 \xab \xfd \xf8", "\u03b1\u00df \u00bd \u00b2 \u00b0"},
      {"\xff", "\u00a0"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(html_text(c.shown), c.html);
  }
}

// What a browser reads out of the page is what every other format shows: the
// texts without their markup, controls as '?', CP437 as its characters.
TEST(HtmlExport, ABrowserReadsTheCallersTextsBackAsTheyAreShown) {
  const QuestionRecord q = make_question(
      "<b>Bold?</b> & \"quotes\" 'too' \xc9\xcd\xbb",
      {"`bright red`Red`grey` & <i>", "Esc\x1b[2J and tab\there", "half`open", "</td></tr></table><p>",
       "Caf\x82 \xb0\xb1\xb2"},
      {1, 2, 3, 4, 5}, "Jos\x82 <admin> & co");
  // Record number 3 in a list of one: the heading's id must be q3, so it can't come from the
  // position in the list.
  const html::Page page = page_of({{3, q}});
  ASSERT_TRUE(page);
  const auto headings = page.root->all("h2");
  ASSERT_EQ(headings.size(), 1u);
  EXPECT_EQ(headings.front()->all_text(), "<b>Bold?</b> & \"quotes\" 'too' \u2554\u2550\u2557");
  EXPECT_EQ(headings.front()->attribute("id"), "q3");
  // The author's name is the one thing the page itself sets in bold. The question's text holds
  // bold tags too, so a second element here would mean they got through as markup.
  const auto authors = page.root->all("b");
  ASSERT_EQ(authors.size(), 1u);
  EXPECT_EQ(authors.front()->all_text(), "Jos\u00e9 <admin> & co");
  const auto tables = page.root->all("table");
  ASSERT_EQ(tables.size(), 1u);
  std::vector<std::string> texts;
  for (const Row& row : rows_of(*tables.front())) texts.push_back(row.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Red & <i>", "Esc?[2J and tab?here", "half", "</td></tr></table><p>",
                                             "Caf\u00e9 \u2591\u2592\u2593"}));
  // Nothing of the texts became an element: one heading, one author, one table.
  EXPECT_EQ(page.root->all("i").size(), 0u);
  // The one paragraph is the author's line. The fourth answer tries to close the table and open
  // another.
  EXPECT_EQ(page.root->all("p").size(), 1u);
}

// Shares are whole percents rounded down, so they need not add up to 100: 12 of 22 votes is 54.5,
// shown as 54%, and the four colours together give 98.
TEST(HtmlExport, EachBarIsAsWideAsTheShareItsRowShows) {
  struct Case {
    QuestionRecord record;
    std::vector<Row> rows;
    std::string total;
  };
  // 700 x 100 is 70000, more than 16 bits hold. A product cut to 16 bits would be 4464 and show 4%
  // instead of 70%.
  QuestionRecord thousand = make_question("Of a thousand", {"most", "rest"}, {700, 300});
  // Damaged: more votes than the total, which no share shows beyond 100.
  QuestionRecord damaged = make_question("Damaged", {"over", "one"}, {500, 1});
  // Set after make_question(), which would otherwise leave a total that matches the votes. 500 of
  // 3 is far beyond 100 and is capped, while 1 of 3 still shows 33%.
  damaged.total_votes = 3;
  const Case cases[] = {
      {make_question("Colours", {"Red", "Blue", "Green", "Beige"}, {12, 7, 2, 1}),
       {{"1.", "Red", "12", "54%", "54%"},
        {"2.", "Blue", "7", "31%", "31%"},
        {"3.", "Green", "2", "9%", "9%"},
        {"4.", "Beige", "1", "4%", "4%"}},
       "22"},
      {make_question("Thirds", {"a", "b", "c"}, {1, 1, 1}),
       {{"1.", "a", "1", "33%", "33%"}, {"2.", "b", "1", "33%", "33%"}, {"3.", "c", "1", "33%", "33%"}},
       "3"},
      {make_question("Two to one", {"a", "b"}, {2, 1}),
       {{"1.", "a", "2", "66%", "66%"}, {"2.", "b", "1", "33%", "33%"}},
       "3"},
      {make_question("All", {"one", "none"}, {9, 0}),
       {{"1.", "one", "9", "100%", "100%"}, {"2.", "none", "0", "0%", "0%"}},
       "9"},
      {thousand, {{"1.", "most", "700", "70%", "70%"}, {"2.", "rest", "300", "30%", "30%"}}, "1000"},
      {make_question("Nobody yet", {"x", "y"}, {0, 0}),
       {{"1.", "x", "0", "0%", "0%"}, {"2.", "y", "0", "0%", "0%"}},
       "0"},
      {damaged, {{"1.", "over", "500", "100%", "100%"}, {"2.", "one", "1", "33%", "33%"}}, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text_of(c.record.question));
    const html::Page page = page_of({{0, c.record}});
    ASSERT_TRUE(page);
    const auto tables = page.root->all("table");
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(rows_of(*tables.front()), c.rows);
    EXPECT_EQ(total_of(*tables.front()), c.total);
    for (const html::Node* rect : tables.front()->all("rect")) EXPECT_EQ(rect->attribute("height"), "100%");
  }
  // Fifteen answers, the most a question has, and a damaged count beyond them.
  QuestionRecord many = make_question("Many", {});
  for (std::size_t i = 0; i < MAX_ANSWERS; ++i) {
    set_text(many.answers[i], "Answer " + std::to_string(i + 1));
    many.votes[i] = 1;
  }
  // The page must stop at the 15 answers a record has room for, whatever the count says. One vote
  // of 15 is 6.67, shown as 6%.
  many.answer_count = 40;
  many.total_votes = MAX_ANSWERS;
  const html::Page page = page_of({{0, many}});
  ASSERT_TRUE(page);
  const std::vector<Row> rows = rows_of(*page.root->all("table").front());
  ASSERT_EQ(rows.size(), MAX_ANSWERS);
  EXPECT_EQ(rows.back(), (Row{"15.", "Answer 15", "1", "6%", "6%"}));
}

// The record numbers have gaps, so ids taken from the position would give q1 where q2 is expected.
TEST(HtmlExport, QuestionsInFileOrderWithTheirRecordNumbers) {
  QuestionRecord hidden = make_question("Hidden author", {"a"}, {1}, "Real Name");
  hidden.anonymous = 1;
  // The name now stands in both author fields, and the flag has to keep both out of the page.
  set_text(hidden.real_author, "Real Name");
  const std::vector<Question> questions = {
      {0, make_question("First", {"a"}, {1}, "Ann")},
      {2, make_anonymous("Second", "Bob Secret")},
      {5, hidden},
      {6, make_question("Last", {"z"}, {3}, "Zoe")},
  };
  const std::string bytes = render(questions, Format::Html, false);
  // Searching the raw bytes also finds a name in an attribute or a comment, which the shown texts
  // would miss.
  EXPECT_EQ(bytes.find("Bob Secret"), std::string::npos);
  EXPECT_EQ(bytes.find("Real Name"), std::string::npos);
  const html::Page page = html::read_page(bytes);
  ASSERT_TRUE(page) << page.error;
  const auto sections = page.root->all("section");
  ASSERT_EQ(sections.size(), 4u);
  const char* const expected[][3] = {
      {"q0", "First", "Ann"}, {"q2", "Second", "Anonymous"}, {"q5", "Hidden author", "Anonymous"}, {"q6", "Last", "Zoe"}};
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const html::Node& s = *sections[i];
    ASSERT_EQ(s.all("h2").size(), 1u);
    EXPECT_EQ(s.all("h2").front()->attribute("id"), expected[i][0]);
    EXPECT_EQ(s.all("h2").front()->all_text(), expected[i][1]);
    ASSERT_EQ(s.all("p").size(), 1u);
    EXPECT_EQ(s.all("p").front()->all_text(), std::string("Question created by ") + expected[i][2]);
    // The table is named by its question for a screen reader.
    ASSERT_EQ(s.all("table").size(), 1u);
    EXPECT_EQ(s.all("table").front()->attribute("aria-labelledby"), expected[i][0]);
  }
}

TEST(HtmlExport, APageWithoutQuestionsSaysSo) {
  const html::Page page = page_of({});
  ASSERT_TRUE(page);
  EXPECT_TRUE(page.root->all("section").empty());
  const auto paragraphs = page.root->all("p");
  ASSERT_EQ(paragraphs.size(), 1u);
  EXPECT_EQ(paragraphs.front()->all_text(), "There are no questions.");
  ASSERT_EQ(page.root->all("h1").size(), 1u);
  // The browser tab and the page's heading carry the same words.
  EXPECT_EQ(page.root->all("title").front()->all_text(), page.root->all("h1").front()->all_text());
}

TEST(HtmlExport, AQuestionWithoutAnswersOrAuthorKeepsItsTable) {
  // Damaged: a negative count, an empty author.
  QuestionRecord none = make_question("No answers", {}, {}, "");
  // A negative count must give no rows. The total comes from the record and not from adding up
  // answers, so it still shows 5.
  none.answer_count = -2;
  none.total_votes = 5;
  const html::Page page = page_of({{7, none}});
  ASSERT_TRUE(page);
  const auto tables = page.root->all("table");
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_TRUE(rows_of(*tables.front()).empty());
  EXPECT_TRUE(tables.front()->all("tbody").empty()) << "no empty row group";
  EXPECT_EQ(total_of(*tables.front()), "5");
  EXPECT_EQ(page.root->all("p").front()->all_text(), "Question created by ");
  EXPECT_TRUE(page.root->all("b").empty()) << "no empty element";
}

// The page needs nothing but itself: no script, no address of anything to fetch,
// and its own policy says so to the browser.
TEST(HtmlExport, ThePageStandsAloneInBothColourSchemes) {
  const std::vector<Question> questions = {{0, make_question("https://example.com/x.png", {"url(http://x)"}, {1})}};
  const std::string bytes = render(questions, Format::Html, false);
  const html::Page page = html::read_page(bytes);
  ASSERT_TRUE(page) << page.error;
  bool policy = false;
  for (const html::Node* meta : page.root->all("meta")) {
    if (meta->attribute("http-equiv") == "Content-Security-Policy") {
      // The policy forbids loading anything; its one exception lets the page's own style element
      // apply.
      policy = meta->attribute("content") == "default-src 'none'; style-src 'unsafe-inline'";
    }
  }
  EXPECT_TRUE(policy);
  // Browsers look for the encoding near the start of the page, so its meta element comes first.
  EXPECT_EQ(page.root->all("head").front()->all("meta").front()->attribute("charset"), "utf-8");
  // The only addresses are the caller's texts, shown as text.
  for (const std::string_view fetches : {"src=", "href=", "@import", "<script", "<link", "<img"}) {
    EXPECT_EQ(bytes.find(fetches), std::string::npos) << fetches;
  }
  std::size_t urls = 0;
  // The answer's text holds one "url(" and escaping leaves it as it is. A second would come from
  // the page's own style.
  for (std::size_t at = bytes.find("url("); at != std::string::npos; at = bytes.find("url(", at + 1)) ++urls;
  EXPECT_EQ(urls, 1u) << "only the answer's text";
  const std::string sheet = page.root->all("style").front()->all_text();
  const std::size_t dark = sheet.find("@media (prefers-color-scheme:dark)");
  ASSERT_NE(dark, std::string::npos);
  // Each scheme sets every colour the page uses.
  for (const std::string_view colour : {"--back:", "--text:", "--dim:", "--rule:", "--track:", "--bar:"}) {
    const std::size_t light_at = sheet.find(colour);
    // A media query adds no weight to a rule, so light colours placed after the dark block would
    // override it. A colour that is missing altogether fails here too, as npos is the largest
    // value.
    EXPECT_LT(light_at, dark) << colour;
    EXPECT_NE(sheet.find(colour, dark), std::string::npos) << colour;
  }
}

TEST(HtmlExport, SevenHundredQuestionsOfFifteenLongAnswersMakeAPageOfAFewMegabytes) {
  std::vector<QuestionRecord> records;
  for (int n = 0; n < MAX_QUESTIONS; ++n) {
    // 70 and 45 characters fill the question and answer fields up to their closing NUL.
    QuestionRecord q = make_question(std::string(70, 'Q'), {}, {}, std::string(35, 'N'));
    for (std::size_t i = 0; i < MAX_ANSWERS; ++i) {
      set_text(q.answers[i], std::string(45, static_cast<char>('a' + i)));
      // The votes reach 699 + 14 = 713, and the largest total is 15 x 699 + 105 = 10590, well
      // within 16 bits.
      q.votes[i] = static_cast<std::uint16_t>(n + static_cast<int>(i));
      q.total_votes = static_cast<std::uint16_t>(q.total_votes + q.votes[i]);
    }
    q.answer_count = MAX_ANSWERS;
    records.push_back(q);
  }
  const std::string bytes = render(numbered(records), Format::Html, false);
  // The texts alone are 700 x (70 + 35 + 15 x 45) bytes, 546 kB; each answer's
  // row adds its cells and bar, some 140 bytes, and a question its heading,
  // author and table, some 500.
  const std::size_t texts = MAX_QUESTIONS * (70 + 35 + MAX_ANSWERS * 45);
  // Allows 160 bytes a row and 600 a question, a little above the estimate: 546000 + 700 x 3000 =
  // 2646000 bytes.
  EXPECT_LT(bytes.size(), texts + MAX_QUESTIONS * (MAX_ANSWERS * 160 + 600)) << bytes.size();
  const html::Page page = html::read_page(bytes);
  ASSERT_TRUE(page) << page.error;
  EXPECT_EQ(page.root->all("section").size(), static_cast<std::size_t>(MAX_QUESTIONS));
  EXPECT_EQ(page.root->all("rect").size(), static_cast<std::size_t>(MAX_QUESTIONS * MAX_ANSWERS));
}

}  // namespace
}  // namespace plebix::exporter
