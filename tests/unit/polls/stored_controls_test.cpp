// Control bytes in a question record that the door did not write (a damaged file,
// another program's record): every screen that shows a record's texts sends them
// as the glyph the caller's terminal draws, or '?', and the sysop's view shows the
// same. The record is written into PLB31.QST byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/kit/kit.h"
#include "door/polls/operations.h"
#include "door/polls/poll_files.h"
#include "door/polls/records.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::test {
namespace {

using Mode = SessionFixture::Mode;

// A clipboard write (OSC 52), a bell and a screen clear in the question; a screen
// clear, a title change and backspaces in the answers, with an AVATAR attribute
// command and line controls; a clipboard write in the names.
const std::string k_question = "Tea\x1b]52;c;cGxlYml4\x07 or\x0c coffee\x01\x16\x19\x7f?";
const std::vector<std::string> k_answers = {"Hot\x1b[2J\x07", "Iced\x1b]0;owned\x07\x08\x08",
                                            "x\x16\x01\x0f" "y\x0d\x0a\x09z"};
const std::string k_author = "Ann\x1b]52;c;cGxlYml4\x07\x0c";
const std::string k_real_author = "Bob\x1b]0;t\x07\x0c\x1b[2J";

// A record laid out at the offsets of the question file, as another program would
// write it.
std::string raw_record(const std::string& question, const std::vector<std::string>& answers,
                       const std::string& author, bool anonymous, const std::string& real_author) {
  std::string r(870, '\0');
  auto put = [&r](std::size_t at, const std::string& text) { r.replace(at, text.size(), text); };
  auto put16 = [&r](std::size_t at, unsigned v) {
    r[at] = static_cast<char>(v & 0xFF);
    r[at + 1] = static_cast<char>(v >> 8);
  };
  put(0, question);
  unsigned total = 0;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    put(71 + 46 * i, answers[i]);
    put16(763 + 2 * i, static_cast<unsigned>(i + 1));
    total += static_cast<unsigned>(i + 1);
  }
  put16(761, static_cast<unsigned>(answers.size()));
  put16(793, total);
  r[795] = 1;  // own answers allowed
  r[797] = anonymous ? 1 : 0;
  put(798, author);
  if (anonymous) put(834, real_author);
  return r;
}

// What the caller's terminal may be sent of a stored text: the controls it acts on
// (and, for AVATAR, ^V and ^Y) as '?', the CP437 glyphs it draws as they are; a
// plain terminal draws none.
std::string expected(const std::string& stored, Mode mode) {
  std::string out;
  for (const char c : stored) {
    const auto b = static_cast<std::uint8_t>(c);
    const bool control = b < 0x20 || b == 0x7F;
    bool acts = mode == Mode::Plain;
    for (const std::uint8_t a : {0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B}) acts = acts || b == a;
    if (mode == Mode::Avatar) acts = acts || b == 0x16 || b == 0x19;
    out += control && acts ? '?' : c;
  }
  return out;
}

std::string image(bool hostile, Mode mode) {
  auto text = [&](const std::string& s) { return hostile ? s : expected(s, mode); };
  std::vector<std::string> answers;
  for (const auto& a : k_answers) answers.push_back(text(a));
  return raw_record(text(k_question), answers, text(k_author), false, "") +
         raw_record(text(k_question), answers, "Anonymous", true, text(k_real_author));
}

// One screen's output on the line and the sysop's view of it afterwards.
struct Seen {
  std::string name;
  std::string output;
  std::vector<std::string> rows;
};

// The question list, the vote screen and the results to a caller; the sysop's
// list and delete confirmation.
std::vector<Seen> screens(bool hostile, Mode mode) {
  std::vector<Seen> seen;
  PollSession s(mode);
  write_file(s.dir() / "PLB31.QST", image(hostile, mode));
  auto step = [&](const char* name, const std::string& keys, auto body) {
    s.line().clear_output();
    s.type(keys);
    s.run(body);
    EXPECT_EQ(s.line().pending_input(), 0u) << name;
    Seen one{name, s.line().output(), {}};
    for (int r = 0; r < kit::LocalScreen::k_rows; ++r) one.rows.push_back(s.screen().row_text(r));
    seen.push_back(std::move(one));
  };
  std::int16_t page = 0;
  step("list", "q", [&] { (void)browse_questions(LIST_ALL, "Title\n\r", page); });
  step("vote", "1q\r", [] { vote_on_question(); });
  step("results", "\r", [] {
    QuestionRecord record;
    ASSERT_TRUE(read_question(0, record));
    show_results(record);
  });
  s.be_sysop();
  step("sysop list", "q", [&] { (void)browse_questions(LIST_ALL, "Title\n\r", page); });
  step("delete", "2n", [] { delete_question(); });
  EXPECT_EQ(s.question_bytes(), image(hostile, mode)) << "nothing was stored";
  return seen;
}

bool shows(const Seen& seen, const std::string& text) {
  for (const auto& row : seen.rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

class StoredControls : public ::testing::TestWithParam<Mode> {};

TEST_P(StoredControls, ReachTheCallerAndTheSysopAsGlyphsOrQuestionMarks) {
  const Mode mode = GetParam();
  const std::vector<Seen> hostile = screens(true, mode);
  const std::vector<Seen> clean = screens(false, mode);
  ASSERT_EQ(hostile.size(), clean.size());
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    const Seen& h = hostile[i];
    // Byte for byte what a record holding only the shown bytes gives: every other
    // byte of the output is the door's own.
    EXPECT_EQ(h.output, clean[i].output) << h.name;
    EXPECT_EQ(h.output.find("\x1b]"), std::string::npos) << h.name;
    // (To an AVATAR caller 7 is also the door's own grey, ^V ^A 7.)
    if (mode != Mode::Avatar) {
      EXPECT_EQ(h.output.find('\x07'), std::string::npos) << h.name;
    }
    EXPECT_EQ(h.rows, clean[i].rows) << h.name;
  }
  const std::string question = expected(k_question, mode);
  EXPECT_TRUE(shows(hostile[0], "1. " + question)) << hostile[0].rows[2];
  EXPECT_TRUE(shows(hostile[0], "by [=- " + expected(k_author, mode) + " -=]"));
  EXPECT_TRUE(shows(hostile[1], "Question: " + question));
  for (std::size_t a = 0; a < k_answers.size(); ++a) {
    const std::string n = " " + std::to_string(a + 1) + ". ";
    EXPECT_TRUE(shows(hostile[1], n + expected(k_answers[a], mode))) << a;
    EXPECT_TRUE(shows(hostile[2], n + expected(k_answers[a], mode))) << a;
  }
  EXPECT_TRUE(shows(hostile[2], "[=- " + question + " -=]"));
  EXPECT_TRUE(shows(hostile[2], "Question created by [=- " + expected(k_author, mode) + " -=]"));
  EXPECT_TRUE(shows(hostile[3], "by [=-  (ANON) " + expected(k_real_author, mode) + " -=]"));
  EXPECT_TRUE(shows(hostile[4], "   " + question));
  EXPECT_TRUE(shows(hostile[4], "by [=- " + expected(k_real_author, mode) + " -=]"));
}

INSTANTIATE_TEST_SUITE_P(Terminals, StoredControls,
                         ::testing::Values(Mode::Ansi, Mode::Avatar, Mode::Plain),
                         [](const auto& info) {
                           return info.param == Mode::Ansi     ? std::string("Ansi")
                                  : info.param == Mode::Avatar ? std::string("Avatar")
                                                               : std::string("Plain");
                         });

// The glyphs an ANSI caller's terminal draws stay glyphs: the smiley, ^V, ^Y and
// the house of the question stand in the cells; ESC, BEL and ^L do not.
TEST(StoredControls, AnAnsiCallersViewHoldsTheGlyphs) {
  const std::vector<Seen> seen = screens(true, Mode::Ansi);
  EXPECT_TRUE(shows(seen[1], "Question: Tea?]52;c;cGxlYml4? or? coffee\x01\x16\x19\x7f?"));
}

}  // namespace
}  // namespace plebix::test
