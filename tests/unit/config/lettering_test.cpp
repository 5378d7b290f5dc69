/*
 * Checks how prompt text is split into runs of dark grey, green and light green, and that printing
 * it sends those same runs to the console. Two prompts are compared run by run. A longer list of
 * texts is checked against the rules alone, which leaves the exact split inside a word open within
 * limits.
 */
#include "config/lettering.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/unit/config/scripted_console.h"

namespace plebix::config {
namespace {

// The cast matters because isalnum is undefined for negative values, which a plain char can hold.
// Digits count as word characters, blanks and punctuation do not.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

TEST(ThreeTone, ExampleWordsAndPrompt) {
  // A word goes from dark to light: S, then ys, then op. The blank before "name" has the colour of
  // the n, so both are in one run.
  const std::vector<ColourRun> expected{{"S", k_dark_grey}, {"ys", k_green}, {"op", k_light_green},
                                  {" n", k_dark_grey}, {"am", k_green}, {"e", k_light_green},
                                  {": ", k_dark_grey}};
  EXPECT_EQ(three_tone("Sysop name: "), expected);
  // Words inside parentheses are green throughout, while the parentheses and the slash stay dark
  // grey.
  const std::vector<ColourRun> hint{{"? (", k_dark_grey}, {"y", k_green}, {"/", k_dark_grey},
                              {"N", k_green}, {")? ", k_dark_grey}};
  EXPECT_EQ(three_tone("? (y/N)? "), hint);
}

// The rules, checked letter by letter over every kind of text the dialogue letters.
TEST(ThreeTone, EveryTextFollowsTheRules) {
  const char* texts[] = {
      "Drop file location (C:\\BBS\\Door ) : ",
      "Do you want to specfy special SysOp paging times? (Y/n)? ",
      "Format: (Start Time: 9:00) (End Time: 22:00) ",
      "What is your FIFO triggersize (4, 8, etc...)? ",
      "Chat User Color (Bright white on black)   : ",
      "The config for this node ALREADY exists!",
      "[=------=]",
      "Quitting...",
      "a I at the Inactivity Configuration",
      "\n\n",
      "",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::vector<ColourRun> runs = three_tone(text);
    std::string joined;
    // One colour for each character, so that a position in the text can be looked up directly.
    std::vector<Colour> colour_of;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_FALSE(runs[i].text.empty());
      if (i > 0) {
        EXPECT_NE(runs[i].colour, runs[i - 1].colour) << "runs not merged";
      }
      joined += runs[i].text;
      colour_of.insert(colour_of.end(), runs[i].text.size(), runs[i].colour);
    }
    // Has to stop the test on failure, since the loops below index colour_of by positions in the
    // text and would run past its end if characters were missing.
    ASSERT_EQ(joined, text);

    int depth = 0;
    const std::string s = text;
    // The loop header does not advance i: one branch steps over a single character, the other
    // jumps to the end of the word.
    for (std::size_t i = 0; i < s.size();) {
      if (!is_word_char(s[i])) {
        EXPECT_EQ(colour_of[i], k_dark_grey) << "'" << s[i] << "' at " << i;
        if (s[i] == '(') ++depth;
        if (s[i] == ')') --depth;
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < s.size() && is_word_char(s[end])) ++end;
      const std::size_t n = end - i;
      if (depth > 0) {
        for (std::size_t j = i; j < end; ++j) EXPECT_EQ(colour_of[j], k_green) << "example at " << j;
      } else {
        // dark grey (one or two letters), then green, then light green
        std::size_t j = i;
        while (j < end && colour_of[j] == k_dark_grey) ++j;
        const std::size_t grey = j - i;
        while (j < end && colour_of[j] == k_green) ++j;
        const std::size_t green = j - i - grey;
        while (j < end && colour_of[j] == k_light_green) ++j;
        const std::size_t light = j - i - grey - green;
        // Stopping short of the end means a tone came back or a foreign colour turned up. For
        // "Sysop" the counts are 1, 2 and 2.
        EXPECT_EQ(j, end) << "tones out of order in word at " << i;
        EXPECT_GE(grey, 1u);
        EXPECT_LE(grey, 2u);
        if (n >= 2) {
          EXPECT_GE(green, 1u) << "word at " << i;
        }
        EXPECT_LE(green, 3u);
        // Words of four letters are left open between this rule and the next; "name" does end in
        // light green.
        if (n >= 5) {
          EXPECT_GE(light, 1u) << "word at " << i;
        }
        if (n <= 3) {
          EXPECT_EQ(light, 0u) << "short word at " << i;
        }
      }
      i = end;
    }
  }
}

TEST(PrintLettered, PrintsTheRunsOnTheConsole) {
  test::ScriptedConsole console;
  print_lettered(console, "Node #    : ");
  EXPECT_EQ(console.visible(), "Node #    : ");
  // Relies on the console being new, so that it holds no runs but these.
  EXPECT_EQ(console.runs(), three_tone("Node #    : "));
}

}  // namespace
}  // namespace plebix::config
