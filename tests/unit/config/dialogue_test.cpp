/*
 * Runs the configuration dialogue against a scripted console and compares the file it writes, its
 * exit code and the console transcript with fixed expectations. Input is queued in the order of
 * the questions, so the helper that queues it has to follow the same branches as the dialogue; an
 * unread count of zero then shows that nothing queued was left over. Paths in the tests are
 * relative and rely on the fixture's temporary directory being the current one. The tests at the
 * end call the helpers for cutting, naming, joining and line ends directly, without a console.
 */
#include "config/dialogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/session_fixture.h"
#include "tests/unit/config/expected_files.h"
#include "tests/unit/config/scripted_console.h"

namespace plebix::config {
namespace {

using expected::k_file_a;
using expected::k_file_b;
using expected::k_file_blank;
using test::ScriptedConsole;
namespace fs = std::filesystem;

// Keys for the seven yes/no questions, in the order they are asked.
struct Keys {
  // The tested letters, from here down, are y, d, y, n, y, n and n. The initialisers are
  // positional, so a change in the order of these fields silently changes what each key set means.
  char local;
  char logging;
  char paging;
  char swapping;
  char locked;
  char fossil;
  char fifo;
};

// Holds the typed lines, including some that a given run is not asked for: the times need y at
// paging, the speed needs y at locked, and the trigger is skipped on n at FIFO. Initialisers are
// positional here too.
struct Answers {
  std::string sysop, bbs, node, drop_dir, drop_name, door_dir, log;
  // Start and end alternate from Sunday to Saturday, so day d has its start at 2*d and its end at
  // 2*d+1. Index 7, for example, is the end on Wednesday.
  std::array<std::string, 14> times;
  std::string beeps, door_time, timeout, user_colour, sysop_colour, prompt_colour;
  std::string speed, port, address, irq, receive, transmit, trigger;
};

// The letter must be given in lower case: 'y' - 'a' + 'A' is 'Y', while a capital passed in would
// give an unrelated character.
bool is_letter(char key, char letter) { return key == letter || key == letter - 'a' + 'A'; }

// Queues the answers in the order the sysop is asked for them.
void script(ScriptedConsole& console, const Answers& a, const Keys& k,
            std::optional<char> continue_key = std::nullopt) {
  // The start screen waits for Enter before the first question.
  console.key('\r');
  console.line(a.sysop).line(a.bbs).line(a.node);
  // The dialogue asks whether to continue right after the node, and only when that node's file
  // exists. Pass a key just in that case, or the queue no longer matches the questions.
  if (continue_key) console.key(*continue_key);
  console.line(a.drop_dir).line(a.drop_name).line(a.door_dir);
  console.key(k.local).line(a.log).key(k.logging).key(k.paging);
  // The fourteen times are asked only after y. Queued in other cases, they would be left over or
  // taken as answers to later questions.
  if (is_letter(k.paging, 'y')) {
    for (const std::string& time : a.times) console.line(time);
  }
  console.line(a.beeps).line(a.door_time).line(a.timeout);
  console.line(a.user_colour).line(a.sysop_colour).line(a.prompt_colour);
  console.key(k.swapping).key(k.locked);
  // A speed is asked for only when the modem speed is locked.
  if (is_letter(k.locked, 'y')) console.line(a.speed);
  console.line(a.port).key(k.fossil);
  console.line(a.address).line(a.irq).line(a.receive).line(a.transmit).key(k.fifo);
  // This test is the other way round from the two above: any key but n, Enter included, leads to
  // the trigger size question.
  if (!is_letter(k.fifo, 'n')) console.line(a.trigger);
}

// Has to agree with k_file_a, and the node 1 gives the file name plb1.cfg. The times mix cases on
// purpose: Tuesday is blank, Wednesday has only an end, Thursday runs over midnight, and Saturday
// uses a dot and a comma as separators.
const Answers k_answers_a{
    "Joe Sysop", "The Night Owl", "1", "/bbs/node1", "DOOR.SYS", "/bbs/doors/plebix", "plb1.log",
    {"9:00", "22:00", "8:00", "23:00", "", "", "", "18:00", "22:00", "6:00", "0:00", "23:59",
     "10.30", "20,15"},
    "5", "25", "200", "Bright white on black", "Magenta on black", "Bright white on blue",
    "38400", "0", "3F8", "4", "4096", "2048", "8"};

// Every choice that writes something extra: local only, no logging, paging
// hours, no swapping, locked speed, no FOSSIL, no FIFO.
const Keys k_keys_a{'y', 'd', 'y', 'n', 'y', 'n', 'n'};

// Has to agree with k_file_b and with the full transcript further down. The times and the speed
// stay empty because k_keys_b does not lead to those questions; the log name and the beeps are
// asked for and left blank.
const Answers k_answers_b{
    "Ann", "Owl", "2", "/var/bbs", "door32.sys", "/opt/plebix/", "",
    {},
    "", "60", "300", "bright cyan", "flashing red on black", "white on black",
    "", "1", "2E8", "3", "8192", "4096", "14"};

// Enter at every question: no local mode, logging on, no paging hours,
// swapping on, no locked speed, FOSSIL, FIFO with a trigger size.
const Keys k_keys_b{'\r', '\r', '\r', '\r', '\r', '\r', '\r'};

// The screens print "Format:" straight after this text with no line feed between, so the expected
// transcripts join the two directly.
const std::string k_separator =
    "[=----------------------------------------------------------------------------=]";

// Sorted because a directory iterator gives its entries in no fixed order. Comparing the whole
// list also catches a temporary file left beside the config file.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a new fixture object, hence an empty directory and a console with no history.
// Tests that run the dialogue several times in a loop make their own console, since transcript and
// clears would otherwise pile up.
class Dialogue : public ::testing::Test {
 protected:
  int run() { return run_dialogue(console); }
  plebix::test::TempDir dir;
  ScriptedConsole console;
};

TEST_F(Dialogue, SeparatorIsOneScreenLine) { EXPECT_EQ(k_separator.size(), 80u); }

TEST_F(Dialogue, EveryExtraChoiceWritesItsBlock) {
  script(console, k_answers_a, k_keys_a);
  EXPECT_EQ(run(), k_exit_written);
  EXPECT_EQ(plebix::test::read_file("plb1.cfg"), k_file_a);
  // Leftover input would mean that the dialogue skipped a question that script() had an answer
  // for.
  EXPECT_EQ(console.unread(), 0u);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"plb1.cfg"});
}

TEST_F(Dialogue, EnterEverywhereWritesTheShortFile) {
  script(console, k_answers_b, k_keys_b);
  EXPECT_EQ(run(), k_exit_written);
  EXPECT_EQ(plebix::test::read_file("plb2.cfg"), k_file_b);
  EXPECT_EQ(console.unread(), 0u);
}

// Each question tests one letter in either case; every other key is the other choice.
struct KeyCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  Keys keys;
  // Selects the answers, the file name and the expected contents together, because the keys decide
  // which answers are asked for.
  bool gives_a;
};

class DialogueKeys : public Dialogue, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogueKeys, OnlyTheTestedLetterInEitherCaseCounts) {
  const KeyCase& c = GetParam();
  // The false cases must all take the branches that Enter takes, since k_answers_b has no times
  // and no speed to offer.
  const Answers& answers = c.gives_a ? k_answers_a : k_answers_b;
  script(console, answers, c.keys);
  EXPECT_EQ(run(), k_exit_written);
  EXPECT_EQ(plebix::test::read_file(c.gives_a ? "plb1.cfg" : "plb2.cfg"), c.gives_a ? k_file_a : k_file_b);
  EXPECT_EQ(console.unread(), 0u);
}

// The last row gives each question a letter that counts only elsewhere, such as d at paging and y
// at logging. It would fail if the dialogue used one shared test for all its questions.
INSTANTIATE_TEST_SUITE_P(
    Keys, DialogueKeys,
    ::testing::Values(KeyCase{"upper_case", {'Y', 'D', 'Y', 'N', 'Y', 'N', 'N'}, true},
                      KeyCase{"line_feed", {'\n', '\n', '\n', '\n', '\n', '\n', '\n'}, false},
                      KeyCase{"the_other_letters", {'n', 'e', 'n', 'y', 'n', 'y', 'y'}, false},
                      KeyCase{"other_keys", {'x', ' ', '1', '\x1b', 'q', 'Y', 'f'}, false},
                      KeyCase{"letters_of_other_questions", {'n', 'y', 'd', 'y', 'd', 'y', 'y'}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dialogue, BlankAnswersAreWrittenBlank) {
  // Value initialisation leaves every string empty. With an empty node the file name shrinks to
  // plb.cfg.
  Answers blank{};
  script(console, blank, k_keys_b);
  EXPECT_EQ(run(), k_exit_written);
  EXPECT_EQ(plebix::test::read_file("plb.cfg"), k_file_blank);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"plb.cfg"});
}

TEST_F(Dialogue, EndOfInputGivesBlankAnswersAndOtherKeysAndFinishes) {
  // Nothing is queued, so each read meets the end of input at once. A line then counts as blank
  // and a key as one that is not the tested letter, which gives the same file as Enter with blank
  // answers.
  EXPECT_EQ(run(), k_exit_written);
  EXPECT_EQ(plebix::test::read_file("plb.cfg"), k_file_blank);
  // Other keys keep the start screen waiting, but the end of input has to leave it, or the program
  // would hang there.
  EXPECT_NE(console.transcript().find("Press [ENTER] to start...<eof>{clear 10}"), std::string::npos);
  // The trigger size is still asked for, because the end of input is not an n at the FIFO
  // question.
  EXPECT_NE(console.transcript().find("triggersize (4, 8, etc...)? [eof]\n\n\nQuitting...\n{sleep 1000}{clear 7}"),
            std::string::npos);
}

TEST_F(Dialogue, ScreenTextsComeInOrderWithTheirClears) {
  script(console, k_answers_b, k_keys_b);
  ASSERT_EQ(run(), k_exit_written);
  // In the transcript <x> is a key read, [x] a line read, {clear n} a screen clear in colour n and
  // {sleep n} a pause. The comparison is exact, so a changed blank or line feed in a prompt fails
  // here.
  const std::string expected =
      "{clear -1}"
      "\nPLeBiX 3.1 Release 1"
      "\nSecond public release..."
      "\n\n\nPlBcFg v1.1"
      "\nPLeBiX 3.1 Config Program"
      "\n\n\nP.S. Stuff in parenthesis (like this) is NOT the default"
      "\nchoices.  If you leave things blank, they WILL stay blank"
      "\n                                         Linux edition by the plebix developers"
      "\n\n\n\nPress [ENTER] to start...<\r>"
      "{clear 10}"
      "\nSysop name: [Ann]"
      "\nBBS name  : [Owl]"
      "\nNode #    : [2]"
      "\nDrop file location (C:\\BBS\\Door ) : [/var/bbs]"
      "\nDrop file name (door.sys, chain.txt, etc..) : [door32.sys]"
      "\nDoor directory (C:\\BBS\\Door\\PLeBiX) : [/opt/plebix/]"
      "\nIs this config for local node ONLY? (y/N)? <\r>"
      "\n\nLog file name (plb30.log) : []"
      "\nEnable or Disable logging? (E/d)? <\r>"
      "\n\nDo you want to specfy special SysOp paging times? (Y/n)? <\r>"
      "\n\nNumber of beeps (5) ? []"
      "\nMaximum Door Time (25) : [60]"
      "\nInactivity Timeout (200) : [300]"
      "{clear 2}"
      "Door Color Configz\n" +
      k_separator +
      "Format: {Bright} {Flashing} {Foreground color} on {Background Color}\n\n"
      "Colors are: Black"
      "\n            Blue"
      "\n            Green"
      "\n            Cyan"
      "\n            Red"
      "\n            Magenta"
      "\n            Yellow / Brown"
      "\n            White / Grey "
      "\n\n\n"
      "Chat User Color (Bright white on black)   : [bright cyan]"
      "\nChat SysOp Color (Magenta on black)       : [flashing red on black]"
      "\nPage Prompt Color (Bright white on black) : [white on black]"
      "{clear 2}"
      "\nDo you want to enable memory swapping? (Y/n)? <\r>"
      "\n\nModem speed locked? (Y/n)? <\r>"
      "\n\nSerial Port (0-3) : [1]"
      "\nDo you have a FOSSIL driver loaded? (Y/n)? <\r>"
      "\n\nEnter Port Address (2E8, 3F8, etc...) : [2E8]"
      "\nEnter Port IRQ (2, 3, 4, etc...) : [3]"
      "\nReceive Buffer (4096) : [8192]"
      "\nTransmit Buffer (2048) : [4096]"
      "\nDo you have FIFO buffers? (Y/n)? <\r>"
      "\n\nWhat is your FIFO triggersize (4, 8, etc...)? [14]"
      "\n\n\nQuitting...\n"
      "{sleep 1000}{clear 7}";
  EXPECT_EQ(console.transcript(), expected);
}

TEST_F(Dialogue, BranchScreensOfTheExtraChoices) {
  script(console, k_answers_a, k_keys_a);
  ASSERT_EQ(run(), k_exit_written);
  const std::string& t = console.transcript();
  // With paging hours the beeps question stays on the paging screen and a clear comes before the
  // maximum door time. Without them the two questions follow each other on one screen, as in the
  // test above.
  const std::string paging =
      "\n\nDo you want to specfy special SysOp paging times? (Y/n)? <y>"
      "{clear 2}"
      "\nSysop Paging Hours\n" +
      k_separator +
      "Format: (Start Time: 9:00) (End Time: 22:00) \n\n"
      "Sunday Start Time   : [9:00]Sunday End Time     : [22:00]"
      "Monday Start Time   : [8:00]Monday End Time     : [23:00]"
      "Tuesday Start Time  : []Tuesday End Time    : []"
      "Wednesday Start Time: []Wednesday End Time  : [18:00]"
      "Thursday Start Time : [22:00]Thursday End Time   : [6:00]"
      "Friday Start Time   : [0:00]Friday End Time     : [23:59]"
      "Saturday Start Time : [10.30]Saturday End Time   : [20,15]"
      "\nNumber of beeps (5) ? [5]"
      "{clear 2}"
      "\nMaximum Door Time (25) : [25]";
  EXPECT_NE(t.find(paging), std::string::npos) << t;
  // The speed question comes between the lock question and the serial port, and only on this
  // branch.
  const std::string serial =
      "\nDo you want to enable memory swapping? (Y/n)? <n>"
      "\n\nModem speed locked? (Y/n)? <y>"
      "\n\nLocked Modem Speed (38400) : [38400]"
      "\nSerial Port (0-3) : [0]"
      "\nDo you have a FOSSIL driver loaded? (Y/n)? <n>"
      "\n\nEnter Port Address";
  EXPECT_NE(t.find(serial), std::string::npos) << t;
  const std::string end =
      "\nDo you have FIFO buffers? (Y/n)? <n>"
      "\n\n\nQuitting...\n{sleep 1000}{clear 7}";
  // The min keeps the start position from wrapping below zero when the transcript is shorter than
  // the expected end. substr would then throw, whereas this way the check just fails and shows the
  // text.
  EXPECT_EQ(t.substr(t.size() - std::min(t.size(), end.size())), end);
  EXPECT_NE(t.find("ONLY? (y/N)? <y>\n\nLog file name"), std::string::npos);
  EXPECT_NE(t.find("(E/d)? <d>\n\nDo you want to specfy"), std::string::npos);
  // The four clears in colour 2 come before the paging hours, after the beeps, before the colour
  // screen and before the swapping question. A run without paging hours has only the last two.
  EXPECT_EQ(console.clears(), (std::vector<Colour>{k_normal_colour, 10, 2, 2, 2, 2, 7}));
}

TEST_F(Dialogue, StartScreenIsInTheNormalColourAndWipesOtherKeys) {
  // These three keys come before the Enter that script() queues, so the start screen has to get
  // past them without taking them as answers.
  console.key('x').key('\x1b').key('?');
  script(console, k_answers_b, k_keys_b);
  ASSERT_EQ(run(), k_exit_written);
  const std::string& t = console.transcript();
  // A printable key shows and is wiped at once; a control key is not sent at all.
  EXPECT_NE(t.find("to start...<x>x\bx\b \b<\x1b><?>?\b?\b \b<\r>{clear 10}"), std::string::npos);
  // An entry with empty text marks a screen clear; the others are stretches of text printed in one
  // colour.
  const auto& runs = console.runs();
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(runs[0], (ColourRun{"", k_normal_colour}));  // the clear
  EXPECT_EQ(runs[1].colour, k_normal_colour);
  // Runs hold only what was printed, so the marks for keys read, such as <x>, are absent here
  // although the transcript has them.
  EXPECT_NE(runs[1].text.find("Press [ENTER] to start...x\bx\b \b?\b?\b \b"), std::string::npos);
  EXPECT_EQ(runs[2], (ColourRun{"", k_light_green}));
}

TEST_F(Dialogue, PromptsAreInThreeTonesAndTheColourScreenInItsOwn) {
  script(console, k_answers_a, k_keys_a);
  ASSERT_EQ(run(), k_exit_written);
  const auto& runs = console.runs();
  // Neighbouring text of one colour is a single run, so the list starts at "orm": the F is dark
  // grey and belongs to the run of the separator before it. For the same reason it ends with the C
  // of "Chat User Color", and "Black", shown in dark grey, does not stand alone.
  const std::vector<ColourRun> format_and_list{
      {"orm", k_green},
      {"at", k_light_green},        {": {", k_dark_grey},
      {"Bright", k_light_green},
      {"} {", k_dark_grey},         {"Flashing", k_flashing_light_green},
      {"} {", k_dark_grey},         {"Foreground color", k_light_green},
      {"}", k_dark_grey},           {" on", k_light_green},
      {" {", k_dark_grey},          {"Background Color", k_light_green},
      {"}\n\nC", k_dark_grey},      {"olo", k_green},
      {"rs", k_light_green},        {" a", k_dark_grey},
      {"re", k_green},              {": Black\n            ", k_dark_grey},
      {"Blue", k_blue},             {"\n            ", k_dark_grey},
      {"Green", k_green},           {"\n            ", k_dark_grey},
      {"Cyan", k_cyan},             {"\n            ", k_dark_grey},
      {"Red", k_red},               {"\n            ", k_dark_grey},
      {"Magenta", k_magenta},       {"\n            ", k_dark_grey},
      {"Yellow / Brown", k_brown},  {"\n            ", k_dark_grey},
      {"White / Grey ", k_light_grey}, {"\n\n\nC", k_dark_grey},
  };
  // Looks for the whole list as one unbroken stretch, comparing both text and colour.
  auto at = std::search(runs.begin(), runs.end(), format_and_list.begin(), format_and_list.end());
  EXPECT_NE(at, runs.end()) << "colour screen runs not found";

  // Outside the start screen and the colour screen, only the three tones appear.
  const std::set<Colour> tones{k_dark_grey, k_green, k_light_green};
  // Counts the clears met so far. The first opens the start screen and the second ends it, so the
  // tones are checked from the second clear on.
  std::size_t clear_count = 0;
  for (auto it = runs.begin(); it != runs.end(); ++it) {
    if (it->text.empty()) {
      ++clear_count;
      continue;
    }
    if (clear_count <= 1) continue;  // the start screen
    // Leaves out the stretch that was found. If the search failed nothing is left out, and the
    // colour screen's own colours are then reported one by one as well.
    if (at != runs.end() && it >= at && it < at + static_cast<std::ptrdiff_t>(format_and_list.size())) continue;
    EXPECT_TRUE(tones.count(it->colour)) << "\"" << it->text << "\" in " << it->colour;
  }
}

TEST_F(Dialogue, ExistingFileIsKeptOnN) {
  for (const char key : {'n', 'N'}) {
    SCOPED_TRACE(key);
    plebix::test::write_file("plb1.cfg", "old\r\n");
    ::chmod("plb1.cfg", 0640);
    // A console for each round, so that the transcript and the clears hold one run only.
    ScriptedConsole c;
    // The extra line stands for input after the refusal. It must still be unread at the end, which
    // shows that no further question was asked.
    c.key('\r').line("Joe").line("BBS").line("1").key(key).line("unused");
    EXPECT_EQ(run_dialogue(c), k_exit_kept);
    EXPECT_EQ(plebix::test::read_file("plb1.cfg"), "old\r\n");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"plb1.cfg"});
    const std::string end = std::string("\nNode #    : [1]\n\nThe config for this node ALREADY exists!") +
                            "\nContinue (y/N)? <" + key + ">\n\nQuitting...\n{sleep 1000}{clear 7}";
    const std::string& t = c.transcript();
    EXPECT_EQ(t.substr(t.size() - std::min(t.size(), end.size())), end);
    // No clear in colour 2 appears, because the dialogue quits from the screen that the question
    // is on.
    EXPECT_EQ(c.clears(), (std::vector<Colour>{k_normal_colour, 10, 7}));
    EXPECT_EQ(c.unread(), 1u);
  }
}

// Running out of input has to count as a refusal here, although any key other than n means
// continue. Otherwise a closed input would replace the file with blank answers.
TEST_F(Dialogue, InputEndingAtTheExistingFileQuestionKeepsTheFile) {
  plebix::test::write_file("plb1.cfg", "old\r\n");
  ScriptedConsole c;
  c.key('\r').line("Joe").line("BBS").line("1");
  EXPECT_EQ(run_dialogue(c), k_exit_kept);
  EXPECT_EQ(plebix::test::read_file("plb1.cfg"), "old\r\n");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"plb1.cfg"});
}

TEST_F(Dialogue, ExistingFileIsReplacedOnAnyOtherKey) {
  for (const char key : {'y', '\r', 'x'}) {
    SCOPED_TRACE(key);
    plebix::test::write_file("plb2.cfg", "old\r\n");
    ::chmod("plb2.cfg", 0640);
    ScriptedConsole c;
    // The key is queued right after the node, where the question about the existing file comes.
    script(c, k_answers_b, k_keys_b, key);
    EXPECT_EQ(run_dialogue(c), k_exit_written);
    EXPECT_EQ(plebix::test::read_file("plb2.cfg"), k_file_b);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"plb2.cfg"});
    // The replacement takes over the permissions of the old file. With the common umask of 022 a
    // newly made file would have 0644 instead.
    EXPECT_EQ(fs::status("plb2.cfg").permissions() & fs::perms::mask, fs::perms(0640));
    EXPECT_NE(c.transcript().find(std::string("ALREADY exists!\nContinue (y/N)? <") + key +
                                  ">{clear 2}\nDrop file location"),
              std::string::npos);
    // One clear more than in a run without an existing file: continuing wipes the question before
    // the drop file location is asked for.
    EXPECT_EQ(c.clears(), (std::vector<Colour>{k_normal_colour, 10, 2, 2, 2, 7}));
  }
}

TEST_F(Dialogue, NoQuestionAboutAFileThatIsNotThere) {
  script(console, k_answers_b, k_keys_b);
  ASSERT_EQ(run(), k_exit_written);
  EXPECT_EQ(console.transcript().find("ALREADY"), std::string::npos);
}

// The value written after `keyword` on its line of `file`.
std::string value_of(const std::string& file, const std::string& keyword_and_blanks) {
  // The line end in front ties the match to the start of a line, so a keyword inside a comment or
  // a value is not taken. It also means that the very first line of a file cannot be found.
  const std::size_t at = file.find("\r\n" + keyword_and_blanks);
  // A text that no test expects as a value, so a missing keyword shows up plainly in the failure
  // message.
  if (at == std::string::npos) return "<missing>";
  // The 2 skips the line end that was part of the search; the keyword is passed with its blanks so
  // that the value begins right here.
  const std::size_t start = at + 2 + keyword_and_blanks.size();
  // When no line end follows, the count is still larger than what is left and substr returns the
  // rest of the file.
  return file.substr(start, file.find("\r\n", start) - start);
}

TEST_F(Dialogue, LongAnswersAreCutToTheirFields) {
  const std::string long_text(60, 'a');
  Answers a = k_answers_a;
  a.sysop = "S" + long_text;
  a.bbs = "B" + long_text;
  // Longer than the node's own limit of 42 characters, which is smaller than the 49 of the other
  // fields.
  a.node = std::string(50, '7');
  a.drop_dir = "/bbs/" + std::string(30, 'd');  // 35 characters
  a.drop_name = std::string(30, 'n');
  a.door_dir = "D" + long_text;
  a.log = "L" + long_text;
  for (auto& time : a.times) time = std::string(55, '1');
  a.beeps = a.door_time = a.timeout = std::string(50, '9');
  a.user_colour = a.sysop_colour = a.prompt_colour = "bright " + long_text;
  a.speed = a.port = a.address = a.irq = a.receive = a.transmit = std::string(70, '2');
  a.trigger = std::string(51, '4');
  // Paging hours, locked speed and FIFO are all chosen so that the times, the speed and the
  // trigger size are asked for and can be cut.
  script(console, a, Keys{'n', 'e', 'y', 'y', 'y', 'y', 'y'});
  ASSERT_EQ(run(), k_exit_written);

  // With 42 characters of node the file name comes to 3 + 42 + 4 = 49 characters.
  const std::string node42(42, '7');
  const std::string file_name = "plb" + node42 + ".cfg";
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{file_name});
  const std::string file = plebix::test::read_file(file_name);
  EXPECT_EQ(value_of(file, "Node     "), node42);
  // The limit of 49 holds for the joined path: 35 characters of directory and the slash make 36,
  // which leaves 13 for the name.
  EXPECT_EQ(value_of(file, "BBSDir          "), "/bbs/" + std::string(30, 'd') + "/" + std::string(13, 'n'));
  EXPECT_EQ(value_of(file, "SysopName     "), ("S" + long_text).substr(0, 49));
  EXPECT_EQ(value_of(file, "SystemName    "), ("B" + long_text).substr(0, 49));
  EXPECT_EQ(value_of(file, "DoorDir         "), ("D" + long_text).substr(0, 49));
  EXPECT_EQ(value_of(file, "LogFileName           "), ("L" + long_text).substr(0, 49));
  const std::string time49(49, '1');
  // Start and end are cut separately to 49 each, so the line as a whole is longer than one field.
  EXPECT_EQ(value_of(file, "SundayPagingHours          "), time49 + "          " + time49);
  EXPECT_EQ(value_of(file, "SaturdayPagingHours        "), time49 + "          " + time49);
  EXPECT_EQ(value_of(file, "PageDuration     "), std::string(49, '9'));
  EXPECT_EQ(value_of(file, "MaximumDoorTime     "), std::string(49, '9'));
  // The word bright and its blank take 7 characters, which leaves room for 42 of the letters.
  EXPECT_EQ(value_of(file, "ChatUserColour     "), ("bright " + long_text).substr(0, 49));
  EXPECT_EQ(value_of(file, "PagePromptColour   "), ("bright " + long_text).substr(0, 49));
  EXPECT_EQ(value_of(file, "LockedBPS     "), std::string(49, '2'));
  EXPECT_EQ(value_of(file, "SerialPort    "), std::string(49, '2'));
  EXPECT_EQ(value_of(file, "PortAddress     "), std::string(49, '2'));
  EXPECT_EQ(value_of(file, "TransmitBuffer    "), std::string(49, '2'));
  EXPECT_EQ(value_of(file, "FIFOTriggerSize     "), std::string(49, '4'));
}

TEST_F(Dialogue, ALongDropFileDirectoryLeavesNoRoomForTheName) {
  Answers a = k_answers_b;
  // Cut to 49 characters, the directory fills the path by itself, and neither the slash nor the
  // name is added.
  a.drop_dir = std::string(60, 'd');
  script(console, a, k_keys_b);
  ASSERT_EQ(run(), k_exit_written);
  EXPECT_EQ(value_of(plebix::test::read_file("plb2.cfg"), "BBSDir          "), std::string(49, 'd'));
}

TEST_F(Dialogue, ASlashInTheNodeDoesNotLeaveTheCurrentDirectory) {
  Answers a = k_answers_b;
  a.node = "../x";
  script(console, a, k_keys_b);
  ASSERT_EQ(run(), k_exit_written);
  // Only the slash is replaced. The dots stay, but without a slash they are just part of a name in
  // the current directory.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"plb.._x.cfg"});
  // The file keeps the node as typed. The semicolon is there because value_of reads to the end of
  // the line, and without paging hours the Node line ends with one.
  EXPECT_EQ(value_of(plebix::test::read_file("plb.._x.cfg"), "Node     "), "../x;");
}

TEST_F(Dialogue, AFileThatCannotBeCreatedStopsTheDialogue) {
  // Working in a directory that has been removed makes creation fail with ENOENT for root too,
  // which taking away write permission would not do.
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove(dir.path() / "gone");
  script(console, k_answers_b, k_keys_b);
  const int code = run();
  // Goes back before any check, so that a failure cannot leave the rest of the test process in a
  // directory that no longer exists.
  fs::current_path(dir.path());
  EXPECT_EQ(code, k_exit_unwritable);
  // The message follows the node directly: the file is tried before the other questions, so the
  // sysop does not answer them for nothing.
  const std::string end = "\nNode #    : [2]\n\nUnable to create plb2.cfg: No such file or directory\n";
  const std::string& t = console.transcript();
  EXPECT_EQ(t.substr(t.size() - std::min(t.size(), end.size())), end);
  EXPECT_GT(console.unread(), 0u);
}

TEST_F(Dialogue, AFileThatCannotBeReplacedKeepsWhatIsThere) {
  // A directory under the target's name cannot be replaced by a file, whatever the permissions
  // are.
  fs::create_directory("plb2.cfg");
  script(console, k_answers_b, k_keys_b, 'y');
  EXPECT_EQ(run(), k_exit_unwritable);
  EXPECT_TRUE(fs::is_directory("plb2.cfg"));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"plb2.cfg"});
  // Refused at once, before the sysop answers the other questions.
  const std::string end = "\n\nUnable to create plb2.cfg: it is a directory\n";
  const std::string& t = console.transcript();
  EXPECT_EQ(t.substr(t.size() - std::min(t.size(), end.size())), end);
  EXPECT_EQ(t.find("Drop file location"), std::string::npos);
  EXPECT_GT(console.unread(), 0u);
}

TEST(CutAnswer, KeepsAtMostTheFieldAndNoBrokenCharacter) {
  struct Case {
    std::string typed;
    // Counted in bytes, not characters, which is why the rows with accented letters matter.
    std::size_t width;
    std::string kept;
  };
  // With 48 letters in front, a two-byte character takes bytes 49 and 50. At width 49 it is
  // dropped whole and 48 bytes remain; at width 50 it just fits. The euro sign after 47 letters
  // would end at byte 50 and is dropped in the same way.
  const std::string a48(48, 'a');
  const Case cases[] = {
      {std::string(49, 'x'), 49, std::string(49, 'x')},
      {std::string(50, 'x'), 49, std::string(49, 'x')},
      {std::string(43, '1'), 42, std::string(42, '1')},
      {"", 49, ""},
      {"ab\0cd", 49, "ab"},
      {a48 + "\xC3\xA9", 49, a48},                     // e acute would be split
      {a48 + "\xC3\xA9", 50, a48 + "\xC3\xA9"},
      {std::string(47, 'a') + "\xE2\x82\xAC", 49, std::string(47, 'a')},  // euro sign
      {a48 + "x\xC3\xA9", 49, a48 + "x"},
      {a48 + "\xE9zz", 49, a48 + "\xE9"},              // not UTF-8: cut as bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut_answer(c.typed, c.width), c.kept) << c.typed;
  }
}

TEST(ConfigFileName, IsPlbNodeCfg) {
  EXPECT_EQ(config_file_name("1"), "plb1.cfg");
  EXPECT_EQ(config_file_name(""), "plb.cfg");
  EXPECT_EQ(config_file_name("12a"), "plb12a.cfg");
  // Each slash becomes an underscore, the leading one too.
  EXPECT_EQ(config_file_name("/etc/x"), "plb_etc_x.cfg");
}

TEST(DropFilePath, JoinsWithASlash) {
  // The slash is added even between two empty parts, so blank answers give "/" as the path.
  EXPECT_EQ(drop_file_path("", ""), "/");
  EXPECT_EQ(drop_file_path("/bbs", "DOOR.SYS"), "/bbs/DOOR.SYS");
  // 48 characters and the slash reach the limit of 49, so nothing of the name is kept.
  EXPECT_EQ(drop_file_path(std::string(48, 'd'), "x"), std::string(48, 'd') + "/");
}

TEST(DosLineEnds, EveryLineFeedBecomesCrLf) {
  // Two line feeds in a row are converted separately, which keeps the empty line.
  EXPECT_EQ(dos_line_ends("a\nb\n\nc"), "a\r\nb\r\n\r\nc");
  EXPECT_EQ(dos_line_ends(""), "");
}

}  // namespace
}  // namespace plebix::config
