/*
 * Checks how configuration lines change the session's settings, what a reset puts back, and how
 * the vote count reaches the activity log. The settings and the count are globals shared by the
 * tests, so each test sets the values it relies on before it calls anything. Keyword cases are
 * tables: set a start, apply the lines in order, then compare both settings, so that a keyword
 * touching the wrong one is caught as well.
 */
#include "door/session/shared/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "door/kit/activity_log_session.h"
#include "door/kit/kit.h"
#include "tests/support/door_output.h"
#include "tests/support/session_fixture.h"

namespace plebix {
namespace {

using test::log_entries;

// The lines of one case act on the same state without a reset between them, which is how the
// "later line wins" cases work.
struct KeywordCase {
  std::vector<std::pair<const char*, const char*>> lines;  // keyword, value, in file order
  int list_mode;   // results_list_mode afterwards
  int allow_add;   // allow_add_questions afterwards
};

// Starts from the opposite of the defaults, so that "unchanged" can be told apart
// from "set to the default".
void start_from(std::int16_t list_mode, std::uint8_t allow_add) {
  // Goes first, since it would overwrite the two values set below; it also clears the vote count.
  reset_session_settings();
  results_list_mode = list_mode;
  allow_add_questions = allow_add;
}

TEST(ApplyConfigKeyword, ViewUnansweredTakesYesOrNoInAnyCase) {
  // Yes gives list mode 3 and No gives 1. Adding starts at 0 and has to stay there, as this
  // keyword must not touch it.
  const KeywordCase cases[] = {
      {{{"ViewUnanswered", "Yes"}}, 3, 0},
      {{{"ViewUnanswered", "yes"}}, 3, 0},
      {{{"VIEWUNANSWERED", "YES"}}, 3, 0},
      {{{"viewunanswered", "yEs"}}, 3, 0},
      {{{"ViewUnanswered", "Y"}}, 1, 0},      // no abbreviations
      {{{"ViewUnanswered", "Yes "}}, 1, 0},   // whole strings only
      {{{"ViewUnanswered", "1"}}, 1, 0},
      {{{"ViewUnanswered", ""}}, 1, 0},
      {{{"ViewUnanswered", "Yes"}, {"ViewUnanswered", "No"}}, 1, 0},  // later line wins
      {{{"ViewUnanswered", "No"}, {"ViewUnanswered", "Yes"}}, 3, 0},
      {{{"ViewUnanswered", "Yes"}, {"ViewUnanswered", "N"}}, 3, 0},   // N changes nothing
  };
  for (const auto& c : cases) {
    start_from(1, 0);
    for (const auto& [keyword, value] : c.lines) apply_config_keyword(keyword, value);
    EXPECT_EQ(results_list_mode, c.list_mode) << c.lines.back().first << " " << c.lines.back().second;
    EXPECT_EQ(allow_add_questions, c.allow_add) << c.lines.back().first << " " << c.lines.back().second;
  }
  // From 3, a No has to write the 1 itself; from the table's start of 1 a lone No would look the
  // same as no change.
  start_from(3, 1);
  apply_config_keyword("viewUNANSWERED", "nO");
  EXPECT_EQ(results_list_mode, 1);
  EXPECT_EQ(allow_add_questions, 1);
}

TEST(ApplyConfigKeyword, AllowAddNoInAnyCaseLeavesAddingToTheSysop) {
  // Any other value leaves the setting alone rather than putting the default back: after "No", a
  // "0" still leaves 0.
  const KeywordCase cases[] = {
      {{{"AllowAdd", "No"}}, 3, 0},
      {{{"AllowAdd", "no"}}, 3, 0},
      {{{"AllowAdd", "NO"}}, 3, 0},
      {{{"AllowAdd", "nO"}}, 3, 0},
      {{{"ALLOWADD", "no"}}, 3, 0},
      {{{"allowadd", "No"}}, 3, 0},
      {{{"AllowAdd", "N"}}, 3, 1},
      {{{"AllowAdd", "0"}}, 3, 1},
      {{{"AllowAdd", "false"}}, 3, 1},
      {{{"AllowAdd", "No"}, {"AllowAdd", "Yes"}}, 3, 1},  // later line wins
      {{{"AllowAdd", "Yes"}, {"AllowAdd", "no"}}, 3, 0},
      {{{"AllowAdd", "No"}, {"AllowAdd", "0"}}, 3, 0},
  };
  for (const auto& c : cases) {
    start_from(3, 1);
    for (const auto& [keyword, value] : c.lines) apply_config_keyword(keyword, value);
    EXPECT_EQ(allow_add_questions, c.allow_add) << c.lines.back().first << " " << c.lines.back().second;
    EXPECT_EQ(results_list_mode, c.list_mode) << c.lines.back().first << " " << c.lines.back().second;
  }
  // Starts at 0 because from 1 a Yes that did nothing would pass.
  start_from(3, 0);
  apply_config_keyword("AllowAdd", "YES");
  EXPECT_EQ(allow_add_questions, 1);
}

TEST(ApplyConfigKeyword, OtherKeywordsAreIgnored) {
  // Keywords match as a whole: one letter more, one less or a space inside is another keyword. A
  // null keyword or value changes nothing either. The values are ones that would show a wrong
  // match, since Yes would turn the list mode to 3 and No would turn adding to 0.
  const std::pair<const char*, const char*> lines[] = {
      {"ViewUnansweredX", "Yes"}, {"View Unanswered", "Yes"}, {"ViewUnanswere", "Yes"},
      {"AllowAdds", "No"},        {"Allow", "No"},             {"SysopName", "No"},
      {"LogFileName", "Yes"},     {"Node", "No"},              {"", "No"},
      {nullptr, "No"},            {"AllowAdd", nullptr},       {"ViewUnanswered", nullptr},
  };
  for (const auto& [keyword, value] : lines) {
    start_from(1, 1);
    apply_config_keyword(keyword, value);
    EXPECT_EQ(results_list_mode, 1) << (keyword ? keyword : "(null)");
    EXPECT_EQ(allow_add_questions, 1) << (keyword ? keyword : "(null)");
  }
}

TEST(SessionSettings, DefaultsBeforeAnyConfigurationLine) {
  // All three start away from their defaults, so the reset has to write each of them.
  results_list_mode = 3;
  allow_add_questions = 0;
  session_vote_count = 9;
  reset_session_settings();
  EXPECT_EQ(results_list_mode, 1);
  EXPECT_EQ(allow_add_questions, 1);
  EXPECT_EQ(session_vote_count, 0);
}

TEST(LogSessionVotes, WritesTheCountAsOneEntry) {
  // Declared before the session and outlives it, because the log is read back from here after the
  // session has ended.
  test::TempDir dir;
  kit::kit_log_discard();
  {
    test::SessionFixture session;
    auto& control = session.kit().control;
    control.log_enabled = true;
    std::snprintf(control.log_file_name, sizeof control.log_file_name, "%s", "PLB31.LOG");
    // Zero votes still make an entry, and 32767 is the largest value the 16-bit count can hold.
    for (const int count : {0, 1, 42, 32767}) {
      session_vote_count = static_cast<std::int16_t>(count);
      log_session_votes();
    }
    kit::kit_log_discard();
  }
  // The count would otherwise stay at 32767 for whatever test runs next.
  reset_session_settings();
  const std::vector<std::string> expected{
      "User has voted on 0 question(s)", "User has voted on 1 question(s)",
      "User has voted on 42 question(s)", "User has voted on 32767 question(s)"};
  const auto entries = log_entries(test::read_file(dir / "PLB31.LOG"));
  // Only the last four entries are compared, so the log may hold others before them. The size
  // check has to come first, or the subtraction from end() could run past the beginning.
  ASSERT_GE(entries.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(entries.end() - static_cast<long>(expected.size()), entries.end()),
            expected);
}

}  // namespace
}  // namespace plebix
