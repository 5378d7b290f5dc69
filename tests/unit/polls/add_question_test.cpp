/*
 * Plays scripted callers through the add-question dialogue and inspects the stored record, the
 * screen and the log. A script follows the order of the dialogue: the question, the answers, a
 * blank line to end them, then Y or N for anonymity, for added options and for saving. Author
 * checks after each run that the script was used up, so a prompt that appears or vanishes shows up
 * as leftover keys even where a test looks at something else.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/polls/operations.h"
#include "tests/unit/polls/poll_session.h"

namespace plebix::test {
namespace {

struct Author : PollSession {
  // The whole script is queued before the dialogue starts, so it has to match the prompts key for
  // key.
  void add(const std::string& keys) {
    type(keys);
    run([] { add_question(); });
    EXPECT_EQ(line().pending_input(), 0u) << "keys left over";
  }
};

TEST(AddQuestion, NamedQuestionWithTwoAnswersIsStoredAndLogged) {
  Author a;
  // Enter is no answer to the Y/N prompts; only Y or N are.
  a.add("Tea or coffee?\r" "Tea\r" "Coffee\r" "\r" "\rn" "Y" "y");
  const std::string bytes = a.question_bytes();
  ASSERT_EQ(bytes.size(), 870u);
  // The record's image, field by field at its offsets.
  EXPECT_EQ(bytes.substr(0, 15), std::string("Tea or coffee?\0", 15));
  // The explicit lengths keep the closing NUL in the comparison; from a plain literal it would be
  // dropped.
  EXPECT_EQ(bytes.substr(71, 4), std::string("Tea\0", 4));
  // Answers lie 46 bytes apart, 45 for text and one for the NUL. Fifteen of them from offset 71
  // end at 71 + 690 = 761, where the answer count starts.
  EXPECT_EQ(bytes.substr(71 + 46, 7), std::string("Coffee\0", 7));
  EXPECT_EQ(bytes.substr(761, 2), std::string("\x02\x00", 2));
  EXPECT_EQ(bytes.substr(763, 4), std::string(4, '\0'));
  EXPECT_EQ(bytes.substr(793, 2), std::string(2, '\0'));
  EXPECT_EQ(bytes[795], 1);  // allow_add
  EXPECT_EQ(bytes[796], 0);  // deleted
  EXPECT_EQ(bytes[797], 0);  // anonymous
  EXPECT_EQ(bytes.substr(798, 12), std::string("Test Caller\0", 12));
  EXPECT_NE(a.log_text().find("User adding questions: Tea or coffee?"), std::string::npos)
      << a.log_text();
  const std::string dialogue = a.dump();
  EXPECT_NE(dialogue.find("Do you want to be Anonymous? (y/N) No"), std::string::npos) << dialogue;
  EXPECT_NE(dialogue.find("Should voters be able to add their own options? (Y/n) Yes"),
            std::string::npos);
  EXPECT_NE(dialogue.find("\nDo you wish to save this new question? (Y/n)"), std::string::npos);
}

TEST(AddQuestion, DialogueLayout) {
  Author a;
  a.add("Q\r" "\r");
  const auto& screen = a.screen();
  EXPECT_EQ(trimmed(screen.row_text(0)), std::string(34, ' ') + "Add A Question");
  EXPECT_EQ(trimmed(screen.row_text(1)), std::string(78, '\xc4'));
  EXPECT_EQ(trimmed(screen.row_text(3)),
            std::string(20, ' ') + "Enter Your Question (blank line cancels)");
  // The ruler shows how much may be typed: 70 characters here and 45 for an answer, the same
  // limits at which input stops.
  EXPECT_EQ(screen.row_text(4).substr(0, 75), "   [" + std::string(70, '\xc4') + "]");
  EXPECT_EQ(trimmed(screen.row_text(5)), "    Q");
  // Column 4 lies under the ruler's first mark, after three blanks and the bracket, and holds the
  // typed Q.
  EXPECT_EQ(screen.cell(5, 4).attr, 15);
  EXPECT_EQ(trimmed(screen.row_text(7)), "Enter Possible Answers (blank line when done)");
  EXPECT_EQ(trimmed(screen.row_text(8)), "   [" + std::string(45, '\xc4') + "]");
  EXPECT_EQ(trimmed(screen.row_text(9)), " 1:");
  EXPECT_EQ(screen.cell(9, 1).attr, 15);
  EXPECT_EQ(screen.cell(9, 2).attr, 8);
  // No answer: nothing stored, nothing asked.
  EXPECT_FALSE(std::filesystem::exists(a.dir() / "PLB31.QST"));
  EXPECT_EQ(a.dump().find("Anonymous"), std::string::npos);
}

TEST(AddQuestion, AnonymousAuthorKeepsTheRealNameApart) {
  Author a;
  a.add("Secret?\r" "Yes\r" "\r" "Y" "N" "Y");
  const QuestionRecord q = a.questions().at(0);
  EXPECT_EQ(q.anonymous, 1);
  EXPECT_STREQ(q.author.data(), "Anonymous");
  EXPECT_STREQ(q.real_author.data(), "Test Caller");
  EXPECT_EQ(q.allow_add, 0);
}

TEST(AddQuestion, NothingIsStoredWithoutQuestionAnswersOrSaving) {
  // The scripts stop at different stages: a blank question, a question without answers, and a
  // complete one that is turned down at the save prompt.
  for (const char* keys : {"\r", "Q?\r\r", "Q?\rA\r\rnyN"}) {
    SCOPED_TRACE(keys);
    Author a;
    a.add(keys);
    EXPECT_FALSE(std::filesystem::exists(a.dir() / "PLB31.QST"));
    EXPECT_EQ(a.log_text().find("User adding questions"), std::string::npos);
  }
}

TEST(AddQuestion, FifteenAnswersEndTheListWithoutASixteenthPrompt) {
  Author a;
  std::string keys = "Many?\r";
  for (int i = 1; i <= 15; ++i) keys += "Answer " + std::to_string(i) + "\r";
  // No blank line comes before "nny". The fifteenth answer closes the list by itself, so an extra
  // Enter would not be needed.
  a.add(keys + "nny");
  const QuestionRecord q = a.questions().at(0);
  EXPECT_EQ(q.answer_count, 15);
  EXPECT_STREQ(q.answers[14].data(), "Answer 15");
  // A sixteenth prompt would print this number; the answers typed above stop at 15 and cannot
  // produce it.
  EXPECT_EQ(a.line().output().find("16"), std::string::npos);
}

TEST(AddQuestion, TextsStopAtTheirLimits) {
  Author a;
  // The five keys beyond 70 are dropped and do not run on into the first answer, which consists
  // purely of a's. The five beyond 45 go the same way.
  a.add(std::string(75, 'q') + "\r" + std::string(50, 'a') + "\r\r" + "nny");
  const QuestionRecord q = a.questions().at(0);
  EXPECT_EQ(std::string(q.question.data()), std::string(70, 'q'));
  EXPECT_EQ(std::string(q.answers[0].data()), std::string(45, 'a'));
  EXPECT_NE(a.log_text().find("User adding questions: " + std::string(70, 'q')),
            std::string::npos);
}

TEST(AddQuestion, CountIsTakenAgainWhenSaving) {
  struct Case {
    int existing;
    bool stored;
  };
  // With 699 stored, the new question becomes number 700, at index 699, and fits. With 700 stored
  // it is refused, though the dialogue has been answered to its end by then.
  for (const Case c : {Case{699, true}, Case{700, false}}) {
    SCOPED_TRACE(c.existing);
    Author a;
    a.write_questions(std::vector<QuestionRecord>(static_cast<std::size_t>(c.existing),
                                                  make_question("Old", {"a"})));
    const std::string before = a.question_bytes();
    // The refusal waits for Enter, so that case needs one key more; in the other it would be left
    // over.
    a.add("New?\r" "a\r" "\r" "nny" + std::string(c.stored ? "" : "\r"));
    if (c.stored) {
      ASSERT_EQ(a.question_bytes().size(), 700u * 870);
      EXPECT_STREQ(a.questions()[699].question.data(), "New?");
    } else {
      EXPECT_EQ(a.question_bytes(), before);
      EXPECT_EQ(trimmed(a.screen().row_text(10)),
                std::string(24, ' ') + "Plebix is limited to 700 questions.");
      EXPECT_EQ(trimmed(a.screen().row_text(11)), "Tell the SysOp.");
      // The limit is lettered like the words around it, not as a bright value.
      const int limit_at = 24 + 21;
      // "Plebix is limited to " has 21 characters, which puts limit_at on the 7. That digit is
      // bright like the first letter of a word, and the two zeros are not.
      EXPECT_EQ(a.screen().cell(10, limit_at).attr, 15);
      EXPECT_EQ(a.screen().cell(10, limit_at + 1).attr, 7);
      EXPECT_EQ(a.screen().cell(10, limit_at + 2).attr, 7);
      EXPECT_EQ(a.log_text().find("User adding questions"), std::string::npos);
    }
  }
}

TEST(AddQuestion, CallerTextIsStoredAndLoggedAsTyped) {
  Author a;
  // Percent signs and backquotes would change if the text were used as a format or read as colour
  // markup on its way to the file or the log.
  a.add("Is 100%s %n%x`red` fair?\r" "%s%n\r" "\r" "nny");
  const QuestionRecord q = a.questions().at(0);
  EXPECT_STREQ(q.question.data(), "Is 100%s %n%x`red` fair?");
  EXPECT_STREQ(q.answers[0].data(), "%s%n");
  EXPECT_NE(a.log_text().find("User adding questions: Is 100%s %n%x`red` fair?"),
            std::string::npos);
}

}  // namespace
}  // namespace plebix::test
