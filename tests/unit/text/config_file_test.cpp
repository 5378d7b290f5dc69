/*
 * Pins how configuration text turns into settings, from single value forms up to whole files on
 * disk. Most tests hand text to read_config_text, directly or through a helper that also records
 * the hook's calls, and compare the settings that come back; the value-form tests call the small
 * parsers on their own. The disk fixtures write into a temporary directory and open files by
 * relative name, so they need it to be the current directory. Line order matters throughout: a
 * CustomFileLine takes the next line of a drop file that an earlier CustomFileName opened.
 */
#include "door/text/config_file.h"
#include "door/text/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/session_fixture.h"

namespace plebix::text {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// Reads `text` and records every keyword line handed to the callback.
struct Read {
  ConfigSettings settings;
  Lines lines;
};

// Gives a test both views of one pass: the parsed settings, and the raw keyword and value pairs in
// the order the hook got them. A line can show up in the pairs and still change no setting, as an
// unknown keyword does.
Read read(std::string_view text, const ConfigReadOptions& options = {}) {
  Read out;
  out.settings = read_config_text(text, options, [&](const std::string& k, const std::string& v) {
    out.lines.emplace_back(k, v);
  });
  return out;
}

// ---- one line at a time: every keyword and form ----

template <typename T>
std::string show(const std::optional<T>& value) {
  // An unset optional must print differently from a zero or an empty text, because many cases turn
  // on whether a line was accepted at all.
  if (!value) return "none";
  if constexpr (std::is_same_v<T, std::string>) {
    // The quotes make an empty text visible as '' and show blanks left at either end.
    return "'" + *value + "'";
  } else if constexpr (std::is_same_v<T, PagingWindow>) {
    // Both ends are minutes since midnight, so 9:00 to 22:00 prints as 540-1320.
    return std::to_string(value->start) + "-" + std::to_string(value->end);
  } else {
    // The cast lets integers of different widths and enumeration values share this branch;
    // std::to_string alone does not accept a scoped enumeration.
    return std::to_string(static_cast<long long>(*value));
  }
}
// Plain switches have no unset state, so they get their own overload. An optional does not convert
// to bool implicitly and so still goes to the template.
std::string show(bool flag) { return flag ? "on" : "off"; }

using Field = std::function<std::string(const ConfigSettings&)>;
// Turns a member, or an indexed one such as file_list_colours[0], into a function that prints it.
// Settings of different types can then stand in one table and be compared as strings.
#define FIELD(member) [](const ConfigSettings& s) { return show(s.member); }

struct LineCase {
  std::string line;
  Field field;
  std::string expected;
  // Days count from 0 for Sunday to 6 for Saturday. Cases that are not about paging hours leave it
  // at 0.
  int weekday = 0;
};

// Numbers skip leading characters that are not digits, stop at the next non-digit and keep the low
// bits that fit the setting. Node 65538 gives 65538 - 65536 = 2, OutputTimeout 70000 gives 4464,
// PageDuration 300 gives 300 - 256 = 44, and LockedBPS 4294967297 gives 1. FIFOTriggerSize is
// reduced first and matched afterwards: 270 becomes 14, which is a listed level, while 16 and an
// empty value end as 4.
TEST(ConfigFile, EachKeywordLineSetsItsSetting) {
  const std::string a245(245, 'a');
  const LineCase cases[] = {
      // Keyword case, comments, blanks, number form.
      {"Node 2", FIELD(node), "2"},
      {"NODE 2", FIELD(node), "2"},
      {"node 2", FIELD(node), "2"},
      {"Node 2 ;c", FIELD(node), "2"},
      {"Node 2;3", FIELD(node), "2"},
      {" \t Node\t\t 4 \t", FIELD(node), "4"},
      {"Node -7", FIELD(node), "7"},
      {"Node abc12x3", FIELD(node), "12"},
      {"Node", FIELD(node), "0"},
      {"Node none", FIELD(node), "0"},
      {"Node 65538", FIELD(node), "2"},
      {"; Node 5", FIELD(node), "none"},
      {"NodeX 5", FIELD(node), "none"},
      // Paths: BBSDir, DoorDir, LogFileName.
      {"BBSDir /bbs/node1/door.sys", FIELD(bbs_dir), "'/bbs/node1/door.sys'"},
      {"BBSDir " + std::string(59, 'd'), FIELD(bbs_dir), "'" + std::string(59, 'd') + "'"},
      {"BBSDir " + std::string(60, 'd'), FIELD(bbs_dir), "none"},
      {"DoorDir /doors/plebix/", FIELD(door_dir), "'/doors/plebix'"},
      {"DoorDir C:\\DOORS\\PLB\\", FIELD(door_dir), "'C:\\DOORS\\PLB'"},
      {"DoorDir /doors/plebix", FIELD(door_dir), "'/doors/plebix'"},
      {"DoorDir /", FIELD(door_dir), "'/'"},
      {"DoorDir \\", FIELD(door_dir), "'\\'"},
      {"DoorDir C:\\", FIELD(door_dir), "'C:\\'"},
      {"DoorDir /a//", FIELD(door_dir), "'/a/'"},
      {"DoorDir", FIELD(door_dir), "''"},
      {"DoorDir /" + std::string(79, 'x'), FIELD(door_dir), "none"},
      {"DoorDir /" + std::string(78, 'x') + "/", FIELD(door_dir),
       "'/" + std::string(78, 'x') + "'"},
      {"LogFileName node 1.log", FIELD(log_file_name), "'node 1.log'"},
      {"LogFileName", FIELD(log_file_name), "'DOOR.LOG'"},
      {"LogFileName   ;comment", FIELD(log_file_name), "'DOOR.LOG'"},
      // Flags ignore their value.
      {"DisableLogging", FIELD(disable_logging), "on"},
      {"DisableLogging No", FIELD(disable_logging), "on"},
      {"SwappingDisable", FIELD(swapping_disable), "on"},
      {"SwappingNoEMS", FIELD(swapping_no_ems), "on"},
      {"NoFossil", FIELD(no_fossil), "on"},
      {"LocalMode No", FIELD(local_mode), "on"},
      {"localmode", FIELD(local_mode), "on"},
      {"NoFIFO off", FIELD(no_fifo), "on"},
      {"NoDTRDisable", FIELD(no_dtr_disable), "on"},
      {"NoTelnet", FIELD(no_telnet), "on"},
      // Paging hours: only the session weekday's line.
      {"SundayPagingHours 9:00 22:00", FIELD(paging_hours), "540-1320", 0},
      {"SundayPagingHours 9:00 22:00", FIELD(paging_hours), "none", 1},
      {"MondayPagingHours 22:00\t6:30", FIELD(paging_hours), "1320-390", 1},
      {"TuesdayPagingHours", FIELD(paging_hours), "0-0", 2},
      {"WednesdayPagingHours 9.30.15 17,45", FIELD(paging_hours), "570-1065", 3},
      {"ThursdayPagingHours 12:00", FIELD(paging_hours), "720-0", 4},
      {"FridayPagingHours 8:00-20:00", FIELD(paging_hours), "480-0", 5},
      {"SaturdayPagingHours :30 1::", FIELD(paging_hours), "30-60", 6},
      {"saturdaypaginghours 10 11", FIELD(paging_hours), "600-660", 6},
      // Numbers of each width.
      {"MaximumDoorTime 30", FIELD(maximum_door_time), "30"},
      {"MaximumDoorTime 2000", FIELD(maximum_door_time), "2000"},
      {"LockedBPS 115200", FIELD(locked_bps), "115200"},
      {"LockedBPS 4294967297", FIELD(locked_bps), "1"},
      {"SerialPort 1", FIELD(serial_port), "1"},
      {"InactivityTimeout 0", FIELD(inactivity_timeout), "0"},
      {"InactivityTimeout 40000", FIELD(inactivity_timeout), "40000"},
      {"OutputTimeout 90", FIELD(output_timeout), "90"},
      {"OutputTimeout 70000", FIELD(output_timeout), "4464"},
      {"PageDuration 20", FIELD(page_duration), "20"},
      {"PageDuration 300", FIELD(page_duration), "44"},
      {"PortIRQ 260", FIELD(port_irq), "4"},
      {"ReceiveBuffer 4096", FIELD(receive_buffer), "4096"},
      {"TransmitBuffer 2048", FIELD(transmit_buffer), "2048"},
      {"FIFOTriggerSize 16", FIELD(fifo_trigger_level), "4"},
      {"FIFOTriggerSize 1", FIELD(fifo_trigger_level), "1"},
      {"FIFOTriggerSize 8", FIELD(fifo_trigger_level), "8"},
      {"FIFOTriggerSize 14", FIELD(fifo_trigger_level), "14"},
      {"FIFOTriggerSize 270", FIELD(fifo_trigger_level), "14"},
      {"FIFOTriggerSize", FIELD(fifo_trigger_level), "4"},
      // The caller's charset by its names (Auto 0, CP437 1, UTF-8 2); an unknown
      // name or none changes nothing.
      {"Charset UTF8", FIELD(charset), "2"},
      {"CHARSET utf-8 ; the host passes bytes", FIELD(charset), "2"},
      {"Charset cp437", FIELD(charset), "1"},
      {"Charset Auto", FIELD(charset), "0"},
      {"Charset Latin1", FIELD(charset), "none"},
      {"Charset", FIELD(charset), "none"},
      // The page program: the value as written, quotes and case kept (its words
      // are taken apart when it runs); a ";" starts the comment there too.
      {"PageCommand notify-send \"Page on the BBS\"", FIELD(page_command),
       "'notify-send \"Page on the BBS\"'"},
      {"pagecommand\t/opt/BBS Tools/Page.sh  -x ; mail it", FIELD(page_command),
       "'/opt/BBS Tools/Page.sh  -x'"},
      {"PageCommand", FIELD(page_command), "''"},
      {"PageCommand " + std::string(240, 'p'), FIELD(page_command), "'" + std::string(240, 'p') + "'"},
      // Hex.
      {"PortAddress 2E8", FIELD(port_address), std::to_string(0x2E8)},
      {"PortAddress 2e8h", FIELD(port_address), std::to_string(0x2E8)},
      {"PortAddress $3F8", FIELD(port_address), std::to_string(0x3F8)},
      {"PortAddress xyz", FIELD(port_address), "0"},
      {"PortAddress", FIELD(port_address), "0"},
      // Texts, cut to their widths; case and inner blanks kept.
      {"SysopName  Joe  Bloggs  ", FIELD(sysop_name), "'Joe  Bloggs'"},
      {"SysopName", FIELD(sysop_name), "''"},
      {"SystemName " + std::string(50, 's'), FIELD(system_name), "'" + std::string(39, 's') + "'"},
      {"SwappingDir /var/tmp", FIELD(swapping_dir), "'/var/tmp'"},
      {"Personality " + std::string(40, 'p'), FIELD(personality), "'" + std::string(32, 'p') + "'"},
      {"DisableDTR ATZ|", FIELD(disable_dtr), "'ATZ|'"},
      // Colours; black on black falls back to the keyword's default.
      {"ChatUserColour bright green", FIELD(chat_user_colour), "10"},
      {"ChatUserColour black", FIELD(chat_user_colour), "15"},
      {"ChatSysopColour Black", FIELD(chat_sysop_colour), "12"},
      {"ChatSysopColour magenta on black", FIELD(chat_sysop_colour), "5"},
      {"ChatSysopColour", FIELD(chat_sysop_colour), "7"},
      {"PagePromptColour black on black", FIELD(page_prompt_colour), "15"},
      {"PagePromptColour Flashing Bright White on Blue", FIELD(page_prompt_colour), "159"},
      {"FileListTitleColour black", FIELD(file_list_colours[0]), "15"},
      {"FileListNameColour black", FIELD(file_list_colours[1]), "14"},
      {"FileListSizeColour black", FIELD(file_list_colours[2]), "13"},
      {"FileListDescriptionColour black", FIELD(file_list_colours[3]), "3"},
      {"FileListOfflineColour blue", FIELD(file_list_colours[4]), "1"},
      {"PopupMenuTitleColour black", FIELD(popup_menu_colours[0]), "116"},
      {"PopupMenuBorderColour black", FIELD(popup_menu_colours[1]), "112"},
      {"PopupMenuTextColour black", FIELD(popup_menu_colours[2]), "112"},
      {"PopupMenuKeyColour black", FIELD(popup_menu_colours[3]), "127"},
      {"PopupMenuHighlightColour black", FIELD(popup_menu_colours[4]), "7"},
      {"PopupMenuHighKeyColour red on blue", FIELD(popup_menu_colours[5]), "20"},
      // Binary bytes: a NUL ends the line's text, other bytes are kept.
      {std::string("SystemName Ab\0cd", 16), FIELD(system_name), "'Ab'"},
      {"SystemName \xff\x81\x01x", FIELD(system_name), "'\xff\x81\x01x'"},
      {"SystemName Ab\rcd", FIELD(system_name), "'Ab'"},
  };
  // Colours in the table are attribute bytes: foreground, plus 16 times the background, plus 128
  // for flashing. Flashing Bright White on Blue is 128 + 16 + 15 = 159, and red on blue is 16 + 4
  // = 20. The fallback depends on the keyword: black gives 15 for ChatUserColour but 12 for
  // ChatSysopColour. A colour line without a value gives 7, not that fallback.
  for (const LineCase& c : cases) {
    // Fresh options and a fresh parse for each case keep one line's setting from reaching the
    // next.
    ConfigReadOptions options;
    options.weekday = c.weekday;
    // The added line end closes the case's text; a NUL or CR inside the case has already cut off
    // what follows it on the line.
    ConfigSettings settings = read_config_text(c.line + "\n", options);
    EXPECT_EQ(c.field(settings), c.expected) << c.line << " (weekday " << c.weekday << ")";
  }
}

// Refusal is decided line by line: the second DoorDir is dropped without clearing the first, and
// LogFileName, which has no earlier value, stays unset rather than becoming DOOR.LOG.
TEST(ConfigFile, TooLongPathsAreRefusedAndKeepTheEarlierValue) {
  // Both long lines stay below the 256 characters at which a line is split, so it is the path
  // width that refuses them.
  Read r = read("DoorDir /first\nDoorDir /" + std::string(90, 'x') + "\nLogFileName /" +
                std::string(80, 'y') + "\n");
  EXPECT_EQ(r.settings.door_dir, "/first");
  EXPECT_FALSE(r.settings.log_file_name.has_value());
  // Refused keywords are kept in file order and in upper case, whatever their spelling in the
  // text.
  EXPECT_EQ(r.settings.refused, (std::vector<std::string>{"DOORDIR", "LOGFILENAME"}));
  EXPECT_EQ(r.lines.size(), 3u);  // the hook still sees every line
}

// A later line replaces the value even when it is empty or zero: the bare SysopName wipes Ann, and
// InactivityTimeout 0 replaces 300 instead of being taken as not given.
TEST(ConfigFile, TheLaterLineWins) {
  Read r = read(
      "Node 2\nNode 3\nChatUserColour red\nChatUserColour blue\nSysopName Ann\nSysopName\n"
      "InactivityTimeout 300\nInactivityTimeout 0\n");
  EXPECT_EQ(r.settings.node, 3);
  // Blue is 1 and the earlier red is 4, so this shows that the second line replaced the colour.
  EXPECT_EQ(r.settings.chat_user_colour, 1);
  EXPECT_EQ(r.settings.sysop_name, "");
  EXPECT_EQ(r.settings.inactivity_timeout, 0);
}

// The hook gets the keyword in upper case and the value with its own case, after the comment and
// the outer blanks are removed. Comment and blank lines do not reach it, but repeated and unknown
// keywords do, so a caller can handle keywords that have no setting here.
TEST(ConfigFile, TheHookSeesEveryKeywordLineInOrderAsWritten) {
  // At 38 characters this is longer than a keyword may be. The first 32 are kept, which ends the
  // expected name at the F of Forever, and the value after it is still found.
  const std::string long_keyword = "AVeryLongKeywordThatGoesOnAndOnForever";
  Read r = read(
      "ViewUnanswered yes\r\n"
      "; a comment line\r\n"
      "   \t\r\n"
      "viewunanswered Y\n"
      "AllowAdd  No ; trailing\n"
      "\n"
      "Node 2;3\n"
      "Bogus\n" +
      long_keyword +
      " Mixed Case Value\t \n"
      "LocalMode No");
  const Lines expected{
      {"VIEWUNANSWERED", "yes"},
      {"VIEWUNANSWERED", "Y"},
      {"ALLOWADD", "No"},
      {"NODE", "2"},
      {"BOGUS", ""},
      {"AVERYLONGKEYWORDTHATGOESONANDONF", "Mixed Case Value"},
      {"LOCALMODE", "No"},
  };
  EXPECT_EQ(r.lines, expected);
  // Ties the hand-cut name above to the constant: if the limit changes, this line fails and points
  // at the literal that has to change with it.
  EXPECT_EQ(expected[5].first.size(), k_config_keyword_max);
  EXPECT_EQ(r.settings.node, 2);
  EXPECT_TRUE(r.settings.local_mode);  // the last line had no line end
}

TEST(ConfigFile, ALongLineIsReadAsSeveralLines) {
  // 300 characters: the first 256 are one line, the other 44 the next.
  const std::string line = "SystemName " + std::string(245, 'a') + "Node 7" + std::string(38, ' ');
  // Adds up as 11 for the keyword and its blank, 245 letters, 6 for Node 7 and 38 blanks. The
  // first 256 characters end right before Node, which is why the rest reads as a keyword line of
  // its own.
  ASSERT_EQ(line.size(), 300u);
  Read r = read(line + "\r\nPortIRQ 5\r\n");
  const Lines expected{{"SYSTEMNAME", std::string(245, 'a')}, {"NODE", "7"}, {"PORTIRQ", "5"}};
  EXPECT_EQ(r.lines, expected);
  // The hook got all 245 letters; the cut to 39 is made when the setting is stored, not when the
  // line is split.
  EXPECT_EQ(r.settings.system_name, std::string(39, 'a'));
  EXPECT_EQ(r.settings.node, 7);

  // 255 characters and the line end fit in one line; one more character does not.
  const std::string fits = "Personality " + std::string(243, 'p');
  // The keyword and its blank take 12 characters and the letters 243, which leaves room for
  // exactly one more in a line of 256.
  ASSERT_EQ(fits.size(), 255u);
  using Line = std::pair<std::string, std::string>;
  // The line end is the 256th character, so it is used up with the line and leaves no empty piece
  // behind.
  EXPECT_EQ(read(fits + "\nNode 1\n").lines.size(), 2u);
  // X is the 256th character here, so the next piece starts at Node even though no line end stands
  // between them.
  EXPECT_EQ(read(fits + "X" + "Node 1\n").lines.back(), (Line{"NODE", "1"}));
  // Without the X, the N of Node is the 256th character and goes to the first piece; the second
  // begins with ode.
  EXPECT_EQ(read(fits + "Node 1\n").lines.back(), (Line{"ODE", "1"}));
}

// Shows which bytes end a line, end the file or belong to a keyword. After a lone CR or a NUL the
// rest is dropped up to the next LF, and reading goes on from there; Ctrl-Z stops everything after
// it.
TEST(ConfigFile, LineEndsAndOddBytes) {
  struct Case {
    std::string text;
    Lines expected;
  };
  // The case starting with a NUL passes its length, 14, because a string built from the literal
  // alone would end at that NUL and be empty. Of two byte-order marks in a row one is removed, and
  // the second stays as the first three bytes of the keyword.
  const Case cases[] = {
      {"Node 1\r\nNode 2\nNode 3", {{"NODE", "1"}, {"NODE", "2"}, {"NODE", "3"}}},
      {"Node 1\rNode 2\n", {{"NODE", "1"}}},      // a lone CR ends the text
      {"Node 1\n\x1aNode 2\n", {{"NODE", "1"}}},  // Ctrl-Z ends the file
      {"Node 4\x1a", {{"NODE", "4"}}},
      {std::string("\0Node 1\nNode 2", 14), {{"NODE", "2"}}},  // NUL first: nothing left
      {"\x81node\xe9 1\n", {{"\x81NODE\xe9", "1"}}},           // bytes >= 0x80 unchanged
      {"\t\n \r\n;\n", {}},
      {"", {}},
      // A Windows editor's UTF-8 byte-order mark before the first line is not
      // part of it; anywhere else it is bytes like any other.
      {"\xEF\xBB\xBFNode 2\r\n", {{"NODE", "2"}}},
      {"\xEF\xBB\xBF\r\nNode 2\r\n", {{"NODE", "2"}}},
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBB\xBF\xEF\xBB\xBFNode 2\n", {{"\xEF\xBB\xBFNODE", "2"}}},
      {"Node 1\n\xEF\xBB\xBFNode 2\n", {{"NODE", "1"}, {"\xEF\xBB\xBFNODE", "2"}}},
  };
  for (const Case& c : cases) {
    // PrintToString writes control bytes and NULs as escapes, so a failing case can be told from
    // the others in the log.
    EXPECT_EQ(read(c.text).lines, c.expected) << testing::PrintToString(c.text);
  }
  // The node it names is the node: not node 1 with node 1's console.
  EXPECT_EQ(read_config_text("\xEF\xBB\xBFNode 2\r\nBBSDir /bbs/node2\r\n", {}).node, 2);
}

// An empty result means the line holds no keyword, so blank and comment-only lines look the same
// to the caller. Otherwise the comment is cut first and the value trimmed afterwards, which is why
// the blank and tab before the semicolon are gone while the two blanks inside stay.
TEST(ConfigFile, SplitsLineIntoKeywordAndValue) {
  EXPECT_FALSE(split_config_line("   ;Node 1").has_value());
  EXPECT_FALSE(split_config_line(" \t ").has_value());
  auto line = split_config_line("\tsysopname   A  B \t; c");
  // Stops the test here, since the next lines dereference the result.
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->keyword, "SYSOPNAME");
  EXPECT_EQ(line->value, "A  B");
}

// ---- value forms ----

TEST(ConfigForms, Numbers) {
  EXPECT_EQ(read_config_number(""), 0u);
  // The minus is skipped like other characters before the first digit, so no negative value comes
  // out.
  EXPECT_EQ(read_config_number("-12"), 12u);
  EXPECT_EQ(read_config_number("x1y2"), 1u);
  // This is 2^32, one more than 32 bits can hold; it wraps to 0 rather than stopping at the
  // largest value.
  EXPECT_EQ(read_config_number("4294967296"), 0u);
  EXPECT_EQ(read_config_number("99999999999999999999"), 1661992959u);  // modulo 2^32
  EXPECT_EQ(read_config_hex("0x3F8"), 0u);  // the "0" is read, the "x" stops it
  EXPECT_EQ(read_config_hex("  ff"), 0xFFu);
  // Hex values keep 16 bits, so the leading 1 of 12345 is lost.
  EXPECT_EQ(read_config_hex("12345"), 0x2345u);
}

// Up to three numbers are read, parted by a colon, a full stop or a comma. A separator also counts
// an empty number before it, so ::5 gives 0, 0, 5 and a count of 3. In 9:: 7 the blank stops the
// reading after two numbers, with end at 3. A separator after the third number is still consumed,
// so 1.2,3:4 ends at 6, on the 4. Leading blanks are not skipped: a blank before 5 gives count 0
// and end 0.
TEST(ConfigForms, TimeNumbers) {
  struct Case {
    const char* text;
    std::array<int, 3> numbers;
    int count;
    std::size_t end;
  };
  const Case cases[] = {
      {"", {0, 0, 0}, 0, 0},          {"45", {45, 0, 0}, 1, 2},     {"1:30", {1, 30, 0}, 2, 4},
      {"1:30:15", {1, 30, 15}, 3, 7}, {"1.2,3:4", {1, 2, 3}, 3, 6}, {"::5", {0, 0, 5}, 3, 3},
      {"9:: 7", {9, 0, 0}, 2, 3},     {"12h", {12, 0, 0}, 1, 2},    {" 5", {0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    TimeNumbers t = read_time_numbers(c.text);
    // Copied into one array so that the three numbers compare and print as a single value.
    EXPECT_EQ((std::array<int, 3>{t.number[0], t.number[1], t.number[2]}), c.numbers) << c.text;
    EXPECT_EQ(t.count, c.count) << c.text;
    EXPECT_EQ(t.end, c.end) << c.text;
  }
}

TEST(ConfigForms, YesNoAndBooleanLines) {
  // parse_yes_no wants the whole word, without blanks around it, and keeps a third answer for
  // anything else. A caller can then leave a setting alone instead of taking an unknown word for
  // No.
  for (const char* yes : {"Yes", "yes", "YES", "yEs"}) EXPECT_EQ(parse_yes_no(yes), true) << yes;
  for (const char* no : {"No", "no", "NO"}) EXPECT_EQ(parse_yes_no(no), false) << no;
  for (const char* other : {"Y", "N", "0", "1", "", "Yess", "No!", " Yes"}) {
    EXPECT_EQ(parse_yes_no(other), std::nullopt) << other;
  }
  // read_boolean_line has no third answer: it skips leading blanks and goes by the first
  // character, where 1, Y, T and G in either case mean true. So gr is true, while -1 is false
  // because its first character is the minus.
  for (const char* t : {"1", "Y", "yes", "T", "true", "G", "gr", " \t1"}) {
    EXPECT_TRUE(read_boolean_line(t)) << t;
  }
  for (const char* f : {"", "0", "N", "FALSE", "x", "  ", "-1"})
    EXPECT_FALSE(read_boolean_line(f)) << f;
}

// A letter is raised at the start and after a blank, tab, comma or hyphen, and the others are
// lowered. An apostrophe starts no new word, so O'BRIEN becomes O'brien; a digit does not either,
// so 1st keeps its small s.
TEST(ConfigForms, ProperCase) {
  EXPECT_EQ(proper_case("jOHN o'BRIEN-smith"), "John O'brien-Smith");
  EXPECT_EQ(proper_case("ST. ANDREWS,fife\tscotland"), "St. Andrews,Fife\tScotland");
  EXPECT_EQ(proper_case(" lead"), " Lead");
  EXPECT_EQ(proper_case("1st place"), "1st Place");
  EXPECT_EQ(proper_case(""), "");
}

// Bit 0 is set in each value and the level's position in the list 1, 4, 8, 14 goes into the top
// two bits. Level 14 is position 3, so 3 * 64 + 1 = 193, which is 0xC1.
TEST(ConfigForms, FifoControlValues) {
  EXPECT_EQ(fifo_control_value(1), 0x01);
  EXPECT_EQ(fifo_control_value(4), 0x41);
  EXPECT_EQ(fifo_control_value(8), 0x81);
  EXPECT_EQ(fifo_control_value(14), 0xC1);
}

// The start minute is inside the window and the end minute is outside. When start is greater than
// end, the window runs over midnight: a minute counts if it is at or after the start or before the
// end. Equal ends mean the whole day, so a paging line without times, read as 0-0, allows paging
// all day, and a line with just 12:00, read as 720-0, allows it from noon to midnight.
TEST(ConfigForms, PagingAvailability) {
  struct Case {
    int start, end, minute;
    bool available;
  };
  const Case cases[] = {
      {480, 1320, 479, false},
      {480, 1320, 480, true},
      {480, 1320, 1319, true},
      {480, 1320, 1320, false},
      {480, 1320, 0, false},
      // over midnight
      {1320, 360, 1319, false},
      {1320, 360, 1320, true},
      {1320, 360, 1439, true},
      {1320, 360, 0, true},
      {1320, 360, 359, true},
      {1320, 360, 360, false},
      {1320, 360, 720, false},
      // equal: always
      {0, 0, 0, true},
      {0, 0, 1439, true},
      {600, 600, 10, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paging_available(c.start, c.end, c.minute), c.available)
        << c.start << "-" << c.end << " at " << c.minute;
  }
}

// Both helpers accept slash and backslash, and bare_file_name also cuts at a drive colon, so paths
// written for DOS work on a system whose own path rules would see a single name there.
TEST(ConfigForms, PathParts) {
  EXPECT_EQ(bare_file_name("/etc/bbs/plb1.cfg"), "plb1.cfg");
  EXPECT_EQ(bare_file_name("C:\\BBS\\PLB1.CFG"), "PLB1.CFG");
  EXPECT_EQ(bare_file_name("C:PLB1.CFG"), "PLB1.CFG");
  EXPECT_EQ(bare_file_name("plb1.cfg"), "plb1.cfg");
  EXPECT_EQ(bare_file_name("dir/"), "");
  EXPECT_EQ(bare_file_name("C:\\BBS\\LOGS\\PLB31.LOG"), "PLB31.LOG");
  // The directory is cut out only when the last part is a recognised drop file name, in any case.
  // A plain directory such as node1 therefore comes back whole, and so does a near miss such as
  // DoorInfo1.def.
  EXPECT_EQ(drop_file_directory("/bbs/node1"), "/bbs/node1");
  EXPECT_EQ(drop_file_directory("/bbs/node1/door.sys"), "/bbs/node1");
  EXPECT_EQ(drop_file_directory("C:\\BBS\\DORINFO3.DEF"), "C:\\BBS");
  EXPECT_EQ(drop_file_directory("/DoorInfo1.def"), "/DoorInfo1.def");
  // The root keeps its slash. An empty result would be the same as for a name with no directory,
  // as in the next check.
  EXPECT_EQ(drop_file_directory("/Chain.Txt"), "/");
  EXPECT_EQ(drop_file_directory("EXITINFO.BBS"), "");
  // The search takes no "." for the node character of a DORINFO name, and neither does this.
  EXPECT_EQ(drop_file_directory("/bbs/DORINFO..DEF"), "/bbs/DORINFO..DEF");
  EXPECT_EQ(drop_file_directory("/bbs/sfmess.dat"), "/bbs");
}

TEST(ConfigFile, FailureMessage) {
  EXPECT_EQ(config_failure_message("PLeBiX v3.1"),
            "PLeBiX v3.1: Unable to access configuration file.\n"
            "Use the -HELP command line option for help, or -LOCAL for local mode.\n");
  // A name containing conversion signs must come back as it is, which shows that it is inserted as
  // text and not used as a format.
  EXPECT_EQ(config_failure_message("%s%n"),
            "%s%n: Unable to access configuration file.\n"
            "Use the -HELP command line option for help, or -LOCAL for local mode.\n");
}

// UseAliases takes the whole words Yes and No, in any case; the last line that
// says one of them wins.
TEST(ConfigFile, UseAliasesIsYesOrNo) {
  // Y and 1 count as true for read_boolean_line but not here, so the setting stays unset. After a
  // valid Yes, the word maybe is passed over and does not reset it.
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"", std::nullopt},
      {"UseAliases Yes\n", true},
      {"useALIASES yes\n", true},
      {"UseAliases NO ; handles off\n", false},
      {"UseAliases Y\n", std::nullopt},
      {"UseAliases 1\n", std::nullopt},
      {"UseAliases\n", std::nullopt},
      {"UseAliases Yes\nUseAliases No\n", false},
      {"UseAliases Yes\nUseAliases maybe\n", true},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(read_config_text(text, {}).use_aliases, want) << text;
  }
}

// ---- opening the file ----

class ConfigFileOnDisk : public testing::Test {
 protected:
  // Files are written under this directory and then opened by bare names, so the tests rely on it
  // being the process's current directory while the fixture lives. Tests sharing one process
  // cannot run side by side.
  test::TempDir dir;
};

TEST_F(ConfigFileOnDisk, ReadsTheNamedFile) {
  // Two files of the same name with different nodes show which one was opened; with just one of
  // them, a wrong choice could pass unseen.
  std::filesystem::create_directory(dir / "etc");
  test::write_file(dir / "etc" / "plb1.cfg", "Node 4\n");
  test::write_file(dir / "plb1.cfg", "Node 9\n");
  ConfigReadResult r = read_config_file((dir / "etc" / "plb1.cfg").string(), {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.settings.node, 4);  // no retry when the name itself opens
}

TEST_F(ConfigFileOnDisk, RetriesTheBareNameInTheCurrentDirectory) {
  test::write_file(dir / "plb1.cfg", "Node 9\n");
  // None of these opens as written, so each is reduced to the part after its last slash, backslash
  // or colon. The reported path is the name that opened, not the one asked for.
  for (std::string name :
       {"/no/such/dir/plb1.cfg", "C:\\BBS\\plb1.cfg", "C:plb1.cfg", "missing\\dir/plb1.cfg"}) {
    ConfigReadResult r = read_config_file(name, {});
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_EQ(r.path, "plb1.cfg");
    EXPECT_EQ(r.settings.node, 9) << name;
  }
}

TEST_F(ConfigFileOnDisk, AFileThatCannotBeOpenedFails) {
  std::filesystem::create_directory(dir / "sub");
  std::vector<std::string> called;
  auto hook = [&](const std::string& k, const std::string&) { called.push_back(k); };
  // Covers a missing name, a missing directory, an existing directory with and without a slash, an
  // empty name and one that looks like an option. For sub/ the bare name is empty, so the retry
  // has nothing to open.
  for (std::string name : {"PLB31.CFG", "/no/such/dir/PLB31.CFG", "sub", "sub/", "", "-local"}) {
    ConfigReadResult r = read_config_file(name, {}, hook);
    EXPECT_EQ(r.status, ConfigReadStatus::CannotOpen) << name;
  }
  // No keyword may reach the hook before a failure, or the caller would have acted on part of a
  // configuration that was then reported as not readable.
  EXPECT_TRUE(called.empty());
}

// Names that point at something other than a regular file are refused at once,
// without reading (a FIFO would block the open, /dev/zero would never end), and
// without any line applied; a bare name beside them is still tried.
TEST_F(ConfigFileOnDisk, OnlyARegularFileIsRead) {
  ASSERT_EQ(::mkfifo((dir / "fifo.cfg").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "dir.cfg");
  // A regular file one byte over the limit. It holds nothing but blank lines, which never reach
  // the hook, so the status is what proves the refusal.
  test::write_file(dir / "huge.cfg", std::string(k_regular_file_limit + 1, '\n'));
  std::vector<std::string> called;
  auto hook = [&](const std::string& k, const std::string&) { called.push_back(k); };
  for (std::string name : {"/dev/zero", "fifo.cfg", "dir.cfg", "huge.cfg", "/dev/tty"}) {
    ConfigReadResult r = read_config_file(name, {}, hook);
    EXPECT_EQ(r.status, ConfigReadStatus::CannotOpen) << name;
  }
  EXPECT_TRUE(called.empty());
  // Written after the loop on purpose: with a file named zero already here, the /dev/zero case
  // above would have succeeded through its bare name.
  test::write_file(dir / "zero", "Node 7\n");
  ConfigReadResult r = read_config_file("/dev/zero", {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.path, "zero");
  EXPECT_EQ(r.settings.node, 7);
}

// As the drop files are: a sysop writes plb1.cfg, plbcfg writes the name as typed,
// and the door is started with either spelling.
TEST_F(ConfigFileOnDisk, TheNameIsFoundInAnyCase) {
  namespace fs = std::filesystem;
  fs::create_directory(dir / "etc");
  // Each case gives the name on disk, the name asked for and the path expected back. The directory
  // part is kept when it exists; otherwise the search moves to the bare name in the current
  // directory.
  const struct {
    std::string on_disk;
    std::string asked;
    std::string opened;
  } cases[] = {
      {"plb31.cfg", "PLB31.CFG", "./plb31.cfg"},
      {"PLB1.CFG", "plb1.cfg", "./PLB1.CFG"},
      {"Plb1.Cfg", "plb1.cfg", "./Plb1.Cfg"},
      {"etc/PLB2.CFG", "etc/plb2.cfg", "etc/PLB2.CFG"},
      // The bare name in the current directory, in any case too.
      {"PLB3.CFG", "/no/such/dir/plb3.cfg", "./PLB3.CFG"},
      {"PLB4.CFG", "C:\\BBS\\plb4.cfg", "./PLB4.CFG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    test::write_file(dir / c.on_disk, "Node 7\n");
    ConfigReadResult r = read_config_file(c.asked, {});
    ASSERT_TRUE(r.ok());
    // Normalising both sides drops a leading ./ so the check holds whether or not the reader puts
    // one in front. The case of the letters is still compared.
    EXPECT_EQ(fs::path(r.path).lexically_normal(), fs::path(c.opened).lexically_normal());
    EXPECT_EQ(r.settings.node, 7);
    // Removed before the next case, because PLB1.CFG and Plb1.Cfg both match plb1.cfg and a
    // leftover would compete with the file under test.
    fs::remove(dir / c.on_disk);
  }
}

TEST_F(ConfigFileOnDisk, TheExactNameComesFirstThenTheNewestSpelling) {
  namespace fs = std::filesystem;
  // The two names differ in case alone, so this test needs a file system that keeps them apart.
  test::write_file(dir / "plb1.cfg", "Node 1\n");
  test::write_file(dir / "PLB1.CFG", "Node 2\n");
  EXPECT_EQ(read_config_file("plb1.cfg", {}).settings.node, 1);
  EXPECT_EQ(read_config_file("PLB1.CFG", {}).settings.node, 2);
  // PLB1.CFG keeps its fresh time while plb1.cfg is set back an hour, so Plb1.cfg, which matches
  // neither exactly, finds node 2. Setting PLB1.CFG back two hours makes plb1.cfg the newer one
  // and the answer changes to 1. Explicit times avoid relying on two quick writes getting
  // different stamps.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(dir / "plb1.cfg", old_time);
  EXPECT_EQ(read_config_file("Plb1.cfg", {}).settings.node, 2);
  fs::last_write_time(dir / "PLB1.CFG", old_time - std::chrono::hours(1));
  EXPECT_EQ(read_config_file("Plb1.cfg", {}).settings.node, 1);
}

// Only a name that does not exist gives way to another spelling; each name tried
// is kept, with why it failed, for the sysop's report.
TEST_F(ConfigFileOnDisk, EveryNameTriedIsReported) {
  namespace fs = std::filesystem;
  // The exact name is a directory while another spelling is a readable file. The reader must stop
  // at the directory and report it, not quietly open PLB5.CFG.
  fs::create_directory(dir / "plb5.cfg");
  test::write_file(dir / "PLB5.CFG", "Node 5\n");
  // Entries come in the order tried, and the flag at the end is true when the name was missing. A
  // path in a missing directory has two entries, the full name and the bare one; plb1.cfg has one,
  // since its bare name is the same.
  const struct {
    std::string asked;
    std::vector<ConfigOpenFailure> tried;
  } cases[] = {
      {"plb1.cfg", {{"plb1.cfg", ENOENT, true}}},
      {"/no/such/dir/plb1.cfg",
       {{"/no/such/dir/plb1.cfg", ENOENT, true}, {"plb1.cfg", ENOENT, true}}},
      {"plb5.cfg", {{"plb5.cfg", EISDIR, false}}},  // there, but a directory
      {"", {{"", ENOENT, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    ConfigReadResult r = read_config_file(c.asked, {});
    EXPECT_EQ(r.status, ConfigReadStatus::CannotOpen);
    // On failure the path goes back to the name asked for, although the last attempt may have been
    // a different one.
    EXPECT_EQ(r.path, c.asked);
    EXPECT_EQ(r.tried, c.tried);
  }
}

TEST_F(ConfigFileOnDisk, AReadErrorIsAFailure) {
  // /proc/self/mem opens, but reading its first page (never mapped) fails.
  std::FILE* probe = std::fopen("/proc/self/mem", "rb");
  // The probe tells a system without this file from a reader that fails to open it, so the test is
  // skipped there instead of failing.
  if (probe == nullptr) GTEST_SKIP() << "no /proc/self/mem";
  std::fclose(probe);
  ConfigReadResult r = read_config_file("/proc/self/mem", {});
  // Once a file has opened, a failed read gets its own status, and the single entry below shows
  // that no bare name mem was tried afterwards.
  EXPECT_EQ(r.status, ConfigReadStatus::ReadError);
  EXPECT_EQ(r.tried, (std::vector<ConfigOpenFailure>{{"/proc/self/mem", EIO, false}}));
}

// ---- the custom drop file ----

class CustomDropFile : public testing::Test {
 protected:
  test::TempDir dir;

  // Puts the text on disk under the fixed name custom.dat, replacing that of an earlier call, and
  // then parses the configuration. The file is used only if the configuration has a CustomFileName
  // line for it.
  ConfigSettings read_with(const std::string& custom, const std::string& config,
                           const ConfigReadOptions& options = {}) {
    test::write_file(dir / "custom.dat", custom);
    return read_config_text(config, options);
  }
};

// The drop file is empty and no CustomFileLine follows, so these values come from opening the file
// alone. Later lines overwrite them one at a time.
TEST_F(CustomDropFile, OpeningSetsTheSessionDefaults) {
  ConfigSettings s = read_with("", "CustomFileName custom.dat\n");
  const CustomDropValues& v = s.custom;
  ASSERT_TRUE(v.used);
  EXPECT_EQ(v.path, "custom.dat");
  EXPECT_TRUE(v.ansi);
  EXPECT_FALSE(v.avatar);
  EXPECT_FALSE(v.rip);
  EXPECT_EQ(v.screen_length, 23);
  EXPECT_TRUE(v.page_pausing);
  EXPECT_TRUE(v.screen_clearing);
  EXPECT_EQ(v.page_duration, 15);
  EXPECT_EQ(v.time_left_minutes, 0);
  EXPECT_EQ(v.user_name, "Unknown User");
  EXPECT_EQ(v.location, "Unknown Location");
  EXPECT_EQ(v.security_level, 1);
  // Port and rate stay unset because the file said nothing about them; a port of -1 or a rate of 0
  // is a value that a line has given.
  EXPECT_FALSE(v.port.has_value());
  EXPECT_FALSE(v.bps.has_value());
}

// A custom drop file saved by a Windows editor: its first line is the first value.
TEST_F(CustomDropFile, AByteOrderMarkIsNoPartOfTheFirstLine) {
  ConfigSettings s = read_with("\xEF\xBB\xBFWalter\r\n3\r\n",
                               "CustomFileName custom.dat\nCustomFileLine UserName\nCustomFileLine Node\n");
  EXPECT_EQ(s.custom.user_name, "Walter");
  // The node goes into the main settings, where a Node keyword line also puts it, and not into the
  // custom values.
  EXPECT_EQ(s.node, 3);
}

// Each CustomFileLine uses up one line of the drop file, so the two lists must stay in step:
// leaving out an entry in one shifts everything after it. The drop file has 26 lines and the
// configuration 27 entries; the last finds no line and leaves the name already built untouched.
TEST_F(CustomDropFile, EveryLineKind) {
  const std::string custom =
      "skipped line\r\n"
      "2\r\n"                  // ComPort
      "115200\r\n"             // ModemBPS: low 16 bits
      "jOHN\r\n"               // UserFirstName
      "o'BRIEN-smith\r\n"      // UserLastName
      "the BIG cheese\r\n"     // Alias
      "2\r\n"                  // HoursLeft
      "1:30\r\n"               // MinutesLeft
      "45\r\n"                 // MinutesLeft
      "3599\r\n"               // SecondsLeft
      "10:90\r\n"              // SecondsLeft
      "1:02:59\r\n"            // SecondsLeft
      "FALSE\r\n"              // ANSI
      " y\r\n"                 // AVATAR
      "0\r\n"                  // PagePausing
      "50\r\n"                 // ScreenLength
      "true\r\n"               // ScreenClearing
      "255\r\n"                // Security
      "st. ANDREWS, fife\r\n"  // City
      "3\r\n"                  // Node
      "aNN\r\n"                // SysopFirstName
      "vAN der BERG\r\n"       // SysopLastName
      "the Cheese SHOP\r\n"    // SystemName
      "Good\r\n"               // RIP
      "unused kind\n"          // an unknown kind still uses a line
      "3\n";                   // FossilPort
  const std::string config =
      "CustomFileName custom.dat\n"
      "CustomFileLine Ignore\n"
      "CustomFileLine ComPort\n"
      "CustomFileLine ModemBPS\n"
      "CustomFileLine UserFirstName\n"
      "CustomFileLine userlastname\n"
      "CustomFileLine Alias\n"
      "CustomFileLine HoursLeft\n"
      "CustomFileLine MinutesLeft\n"
      "CustomFileLine MinutesLeft\n"
      "CustomFileLine SecondsLeft\n"
      "CustomFileLine SecondsLeft\n"
      "CustomFileLine SecondsLeft\n"
      "CustomFileLine ANSI\n"
      "CustomFileLine avatar\n"
      "CustomFileLine PagePausing\n"
      "CustomFileLine ScreenLength\n"
      "CustomFileLine ScreenClearing\n"
      "CustomFileLine Security\n"
      "CustomFileLine City\n"
      "CustomFileLine Node\n"
      "CustomFileLine SysopFirstName\n"
      "CustomFileLine SysopLastName\n"
      "CustomFileLine SystemName\n"
      "CustomFileLine RIP\n"
      "CustomFileLine NoSuchKind\n"
      "CustomFileLine FossilPort\n"
      "CustomFileLine UserName\n";  // past the end: nothing
  ConfigSettings s = read_with(custom, config);
  const CustomDropValues& v = s.custom;
  ASSERT_TRUE(v.used);
  // ComPort 2 first gives port 1, as it counts from one. The later FossilPort 3 is taken as it
  // stands and replaces it.
  EXPECT_EQ(v.port, 3);
  // The rate keeps 16 bits: 115200 - 65536 = 49664.
  EXPECT_EQ(v.bps, 49664);
  // First and last name arrive on separate lines; each gets its capitals and they are joined with
  // one blank.
  EXPECT_EQ(v.user_name, "John O'brien-Smith");
  EXPECT_EQ(v.alias, "The Big Cheese");
  // Time lines add up, each cut to whole minutes on its own. HoursLeft 2 gives 120, 1:30 gives 90
  // and 45 stays 45. For seconds, 3599 gives 59, 10:90 is 690 seconds and gives 11, and 1:02:59
  // gives 62. The total is 387; adding the seconds before dividing would give 2 more.
  EXPECT_EQ(v.time_left_minutes, 120 + 90 + 45 + 59 + 11 + 62);
  EXPECT_FALSE(v.ansi);
  EXPECT_TRUE(v.avatar);
  EXPECT_FALSE(v.page_pausing);
  EXPECT_EQ(v.screen_length, 50);
  EXPECT_TRUE(v.screen_clearing);
  EXPECT_EQ(v.security_level, 255);
  EXPECT_EQ(v.location, "St. Andrews, Fife");
  EXPECT_EQ(s.node, 3);
  EXPECT_EQ(v.sysop_name, "Ann Van Der Berg");
  // The system name keeps its letters as written, unlike the names of the user, the sysop and the
  // city.
  EXPECT_EQ(v.system_name, "the Cheese SHOP");
  EXPECT_TRUE(v.rip);
}

// ComPort counts from one, so 1 gives 0 and COM3 gives 2 once its letters are skipped; 0 gives -1.
// FossilPort is used unchanged. A true LocalMode line sets the rate to 0, just as ModemBPS 0 does,
// while a false one leaves it unset.
TEST_F(CustomDropFile, PortsRatesAndLocalLines) {
  struct Case {
    const char* kind;
    const char* line;
    std::optional<int> port;
    std::optional<int> bps;
  };
  const Case cases[] = {
      {"ComPort", "1", 0, std::nullopt},          {"ComPort", "COM3", 2, std::nullopt},
      {"ComPort", "0", -1, std::nullopt},         {"FossilPort", "0", 0, std::nullopt},
      {"ModemBPS", "38400", std::nullopt, 38400}, {"ModemBPS", "0", std::nullopt, 0},
      {"LocalMode", "1", std::nullopt, 0},        {"LocalMode", "no", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ConfigSettings s =
        read_with(std::string(c.line) + "\n",
                  "CustomFileName custom.dat\nCustomFileLine " + std::string(c.kind));
    EXPECT_EQ(s.custom.port, c.port) << c.kind << " " << c.line;
    // A rate of 0 must not be confused with no rate, so the two are checked in separate branches.
    if (c.bps) {
      EXPECT_EQ(s.custom.bps, static_cast<std::uint16_t>(*c.bps)) << c.kind << " " << c.line;
    } else {
      EXPECT_FALSE(s.custom.bps.has_value()) << c.kind << " " << c.line;
    }
  }
}

// Names are cut before and after joining. The 30 letters of the user name fit, then a blank and
// four letters of the last name fill 35. Alias keeps 35, the city 25 and the system name 39.
TEST_F(CustomDropFile, NamesAreCutToTheirWidths) {
  ConfigSettings s =
      read_with(std::string(30, 'a') + "\n" + std::string(10, 'b') + "\n" + std::string(40, 'c') +
                    "\n" + std::string(30, 'd') + "\n" + std::string(50, 'e') + "\n",
                "CustomFileName custom.dat\nCustomFileLine UserName\n"
                "CustomFileLine UserLastName\nCustomFileLine Alias\n"
                "CustomFileLine City\nCustomFileLine SystemName\n");
  EXPECT_EQ(s.custom.user_name, "A" + std::string(29, 'a') + " Bbbb");
  EXPECT_EQ(s.custom.alias, "C" + std::string(34, 'c'));
  EXPECT_EQ(s.custom.location, "D" + std::string(24, 'd'));
  EXPECT_EQ(s.custom.system_name, std::string(39, 'e'));

  // Alone, a user name keeps 34 characters, one fewer than the joined form, which leaves room for
  // the blank before a last name.
  s = read_with(std::string(40, 'a') + "\n",
                "CustomFileName custom.dat\nCustomFileLine UserName\n");
  EXPECT_EQ(s.custom.user_name, "A" + std::string(33, 'a'));

  // The sysop name is cut to 38, the blank makes 39, and that is the full width. Nothing of the
  // last name fits, so the result ends in a blank.
  s = read_with(
      std::string(45, 's') + "\n" + std::string(5, 't') + "\n",
      "CustomFileName custom.dat\nCustomFileLine SysopName\nCustomFileLine SysopLastName\n");
  EXPECT_EQ(s.custom.sysop_name, "S" + std::string(37, 's') + " ");
}

// Unlike a long line in the configuration text, a long drop file line is not split: all 300
// letters go with Ignore, and UserName gets second. If the rest counted as another line, each
// later value would be off by one.
TEST_F(CustomDropFile, ALongLineIsUsedUpWhole) {
  ConfigSettings s =
      read_with(std::string(300, 'x') + "\r\nsecond\r\n" + std::string(254, 'y') + "\nthird",
                "CustomFileName custom.dat\nCustomFileLine Ignore\n"
                "CustomFileLine UserName\nCustomFileLine SystemName\n"
                "CustomFileLine City\n");
  EXPECT_EQ(s.custom.user_name, "Second");
  EXPECT_EQ(s.custom.system_name, std::string(39, 'y'));
  EXPECT_EQ(s.custom.location, "Third");  // a last line without a line end
}

TEST_F(CustomDropFile, LinesWithoutAnOpenFileDoNothing) {
  test::write_file(dir / "custom.dat", "alice\nbob\n");
  test::write_file(dir / "other.dat", "carol\n");
  // Four UserName lines, but just the last two find an open file. They take alice and then bob, so
  // Bob is the final name. Carol would mean that other.dat had replaced the open file; Alice would
  // mean that the first lines had not been passed over or that reading had restarted.
  ConfigSettings s = read_config_text(
      "CustomFileLine UserName\n"     // no file yet: does not use a line
      "CustomFileName missing.dat\n"  // not found: still no file
      "CustomFileLine UserName\n"
      "CustomFileName custom.dat\n"
      "CustomFileLine UserName\n"
      "CustomFileName other.dat\n"  // a file is open already
      "CustomFileLine UserName\n",
      {});
  EXPECT_EQ(s.custom.path, "custom.dat");
  EXPECT_EQ(s.custom.user_name, "Bob");
}

// The choice is made when the CustomFileName line is read. Local mode given in the options or on
// an earlier line keeps the file closed; a LocalMode line further down sets the switch but does
// not undo the file already in use.
TEST_F(CustomDropFile, LocalModeChosenEarlierKeepsItClosed) {
  test::write_file(dir / "custom.dat", "alice\n");
  const std::string lines = "CustomFileName custom.dat\nCustomFileLine UserName\n";
  ConfigReadOptions local;
  local.local_mode = true;
  EXPECT_FALSE(read_config_text(lines, local).custom.used);
  EXPECT_FALSE(read_config_text("LocalMode\n" + lines, {}).custom.used);
  ConfigSettings later = read_config_text(lines + "LocalMode\n", {});
  EXPECT_TRUE(later.custom.used);
  EXPECT_TRUE(later.local_mode);
}

TEST_F(CustomDropFile, SearchOrder) {
  namespace fs = std::filesystem;
  // Four files of the same name hold different text, so the city that comes back tells which one
  // was opened. The one in bbs is in upper case, so that finding it also tests the match without
  // regard to case.
  for (const char* d : {"bbs", "ra", "pcb"}) fs::create_directory(dir / d);
  test::write_file(dir / "bbs" / "CUSTOM.DAT", "from bbs\n");
  test::write_file(dir / "custom.dat", "from current\n");
  test::write_file(dir / "ra" / "custom.dat", "from ra\n");
  test::write_file(dir / "pcb" / "custom.dat", "from pcb\n");
  const std::string lines = "CustomFileName custom.dat\nCustomFileLine City\n";
  auto city = [&](const std::string& config, const ConfigReadOptions& options) {
    return read_config_text(config, options).custom.location;
  };
  ConfigReadOptions options;
  // The empty entry must neither end the search nor change the order of the directories after it.
  options.search_dirs = {"", (dir / "ra").string(), (dir / "pcb").string()};

  // The command line's place first, then BBSDir's (names matched without regard
  // to case).
  EXPECT_EQ(city("BBSDir bbs\n" + lines, options), "From Bbs");
  // BBSDir may name the drop file itself; its directory is then searched.
  EXPECT_EQ(city("BBSDir bbs/door.sys\n" + lines, options), "From Bbs");
  options.drop_path = "bbs/";
  EXPECT_EQ(city(lines, options), "From Bbs");
  EXPECT_EQ(city("BBSDir nowhere\n" + lines, options), "From Bbs");
  // A drop path may also include the file name, and its directory is tried before the one from
  // BBSDir.
  options.drop_path = "ra/DOOR.SYS";
  EXPECT_EQ(city("BBSDir bbs\n" + lines, options), "From Ra");
  // A drop path that does not exist does not end the search; BBSDir's directory is tried next.
  options.drop_path = "nowhere";
  EXPECT_EQ(city("BBSDir bbs\n" + lines, options), "From Bbs");
  options.drop_path.clear();
  // CustomFileName opens its file as soon as it is read, so a BBSDir line below it comes too late.
  EXPECT_EQ(city(lines + "BBSDir bbs\n", options), "From Current");  // only an earlier line counts

  // Then the current directory, then the listed directories in order.
  fs::remove(dir / "custom.dat");
  // The drop path was cleared above and there is no BBSDir line, so these checks rest on the
  // current directory and the list alone.
  EXPECT_EQ(city(lines, options), "From Ra");
  fs::remove(dir / "ra" / "custom.dat");
  EXPECT_EQ(city(lines, options), "From Pcb");
  fs::remove(dir / "pcb" / "custom.dat");
  // The file in bbs still exists, but no setting points there, so it must not be found.
  EXPECT_FALSE(read_config_text(lines, options).custom.used);
}

// A custom drop file of that name that is no regular file (a FIFO nobody writes,
// a directory) is passed over without blocking, like a missing one.
TEST_F(CustomDropFile, OnlyARegularFileIsTaken) {
  namespace fs = std::filesystem;
  fs::create_directory(dir / "ra");
  fs::create_directory(dir / "pcb");
  // Nobody writes to this FIFO, so opening it for reading in the ordinary way would hang the test
  // rather than fail it.
  ASSERT_EQ(::mkfifo((dir / "custom.dat").c_str(), 0600), 0);
  fs::create_directory(dir / "ra" / "custom.dat");
  test::write_file(dir / "pcb" / "CUSTOM.DAT", "from pcb\n");
  ConfigReadOptions options;
  options.search_dirs = {(dir / "ra").string(), (dir / "pcb").string()};
  const std::string lines = "CustomFileName custom.dat\nCustomFileLine City\n";
  // The FIFO in the current directory and the directory in ra are both passed over, and the search
  // goes on to the upper-case file in pcb.
  EXPECT_EQ(read_config_text(lines, options).custom.location, "From Pcb");
  fs::remove(dir / "pcb" / "CUSTOM.DAT");
  EXPECT_FALSE(read_config_text(lines, options).custom.used);
}

// ---- the configuration program's output ----

std::string dos_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Puts a CR before each LF. The text passed in must have bare LFs, since an existing CR would
    // be doubled.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(ConfigProgramOutput, AFileWithoutPagingHours) {
  // The text after Node 1 starts with a semicolon and no line end, so both share a line and the
  // value is what stands before the comment. The last line has no line end either.
  const std::string file = dos_text(
      "; PLeBiX v3.1 for Linux\n;\n;\n;"
      "\n; Location of drop file (including filename)\n"
      "BBSDir          /bbs/node1/door.sys"
      "\n;\n;\n; Location of door's filez\n"
      "DoorDir         /doors/plebix"
      "\n;\n;\n; Log file name\n"
      "LogFileName           plb1.log"
      "\n;\n;\n; Node Number\n"
      "Node     1"
      ";\n;\n; Number of beeps\n"
      "PageDuration     5"
      "\n;\n;\n; Maximum Time permitted to access the door\n"
      "MaximumDoorTime     25"
      "\n;\n;\n; Inactivity Timeout\n"
      "InactivityTimeout     200"
      "\n;\n;\n; Sysop Name\n"
      "SysopName     Joe Sysop"
      "\n;\n;\n; BBS name\n"
      "SystemName    The Cheese Shop"
      "\n;\n;\n; Door color options\n"
      "ChatUserColour     Bright white on black\n"
      "ChatSysopColour    Magenta on black\n"
      "PagePromptColour   Bright white on black"
      "\n;\n;\n; Serial Port options\n"
      "SerialPort     0"
      "\n;\n;\n; Port address\n"
      "PortAddress     3F8"
      "\n;\n;\n; Port IRQ\n"
      "PortIRQ     4"
      "\n;\n;\n; Serial I/O buffer sizes\n"
      "ReceiveBuffer     4096\n"
      "TransmitBuffer    2048"
      "\n;\n;\n; FIFO Stuff\n"
      "FIFOTriggerSize     8"
      "\n;\n;-------------------------------------"
      "-------------------------------------------");
  Read r = read(file);
  const ConfigSettings& s = r.settings;
  EXPECT_EQ(s.bbs_dir, "/bbs/node1/door.sys");
  EXPECT_EQ(s.door_dir, "/doors/plebix");
  EXPECT_EQ(s.log_file_name, "plb1.log");
  EXPECT_EQ(s.node, 1);
  EXPECT_EQ(s.page_duration, 5);
  EXPECT_EQ(s.maximum_door_time, 25);
  EXPECT_EQ(s.inactivity_timeout, 200);
  EXPECT_EQ(s.sysop_name, "Joe Sysop");
  EXPECT_EQ(s.system_name, "The Cheese Shop");
  EXPECT_EQ(s.chat_user_colour, 15);
  EXPECT_EQ(s.chat_sysop_colour, 5);
  EXPECT_EQ(s.page_prompt_colour, 15);
  EXPECT_EQ(s.serial_port, 0);
  EXPECT_EQ(s.port_address, 0x3F8);
  EXPECT_EQ(s.port_irq, 4);
  EXPECT_EQ(s.receive_buffer, 4096);
  EXPECT_EQ(s.transmit_buffer, 2048);
  EXPECT_EQ(s.fifo_trigger_level, 8);
  // With no paging line in the file the hours stay unset, which differs from the 0-0 that a paging
  // line without times gives.
  EXPECT_FALSE(s.paging_hours.has_value());
  EXPECT_FALSE(s.local_mode || s.disable_logging || s.swapping_disable || s.no_fossil || s.no_fifo);
  EXPECT_FALSE(s.locked_bps.has_value());
  EXPECT_EQ(r.lines.size(), 18u);  // every comment line dropped
  // Confirms that the semicolon directly behind the 1 did not end up in the value the hook gets.
  EXPECT_EQ(r.lines[3], (std::pair<std::string, std::string>{"NODE", "1"}));
}

// Here most keywords stand with no value. A present but empty line still sets something: numbers
// become 0, texts become empty, colours 7 and the log file DOOR.LOG. Keywords missing from the
// text stay unset.
TEST(ConfigProgramOutput, AFileWithPagingHoursAndEverySwitch) {
  std::string file =
      "; PLeBiX v3.1 for Linux\n;\n;\n;"
      "\n; Location of drop file (including filename)\n"
      "BBSDir          /"
      "\n;\n;\n; Location of door's filez\n"
      "DoorDir         "
      "\n;\n;\n; Local Mode\n"
      "LocalMode"
      "\n;\n;\n; Log file name\n"
      "LogFileName           "
      "\n;\n;\n; Disabled Logging\n"
      "DisableLogging"
      "\n;\n;\n; Node Number\n"
      "Node     2"
      "\n;\n;\n; Sysop Paging Hours\n"
      "SundayPagingHours          9:00          22:00\n"
      "MondayPagingHours          9:00          22:00\n"
      "TuesdayPagingHours         9:00          22:00\n"
      "WednesdayPagingHours       22:00          6:00\n"
      "ThursdayPagingHours                  \n"
      "FridayPagingHours                    18:00\n"
      "SaturdayPagingHours        0:00          0:00\n"
      ";\n;\n; Number of beeps\n"
      "PageDuration     "
      "\n;\n;\n; Maximum Time permitted to access the door\n"
      "MaximumDoorTime     "
      "\n;\n;\n; Inactivity Timeout\n"
      "InactivityTimeout     "
      "\n;\n;\n; Sysop Name\n"
      "SysopName     "
      "\n;\n;\n; BBS name\n"
      "SystemName    "
      "\n;\n;\n; Door color options\n"
      "ChatUserColour     \n"
      "ChatSysopColour    \n"
      "PagePromptColour   "
      "\n;\n;\n; Memory Swapping Stuff\n"
      "SwappingNoEMS\n"
      "SwappingDisable"
      "\n;\n;\n; Serial Port options\n"
      "LockedBPS     38400\n"
      "SerialPort    1"
      "\n;\n;\n; Fossil driver stuff\n"
      "NoFossil"
      "\n;\n;\n; Port address\n"
      "PortAddress     "
      "\n;\n;\n; Port IRQ\n"
      "PortIRQ     "
      "\n;\n;\n; Serial I/O buffer sizes\n"
      "ReceiveBuffer     \n"
      "TransmitBuffer    "
      "\n;\n;\n; FIFO Stuff\n"
      "NoFIFO"
      "\n;\n;-------------------------------------"
      "-------------------------------------------";
  // Converted after the text is complete, so that the whole file has the same line ends.
  file = dos_text(file);
  // Wednesday runs over midnight, from 1320 to 360. Friday has a single time far to the right; it
  // still counts as the start, 18 * 60 = 1080, because position on the line does not matter.
  // Thursday has no times and ends up the same as Saturday's two midnights.
  const std::pair<int, std::string> days[] = {
      {0, "540-1320"}, {3, "1320-360"}, {4, "0-0"}, {5, "1080-0"}, {6, "0-0"}};
  for (const auto& [weekday, hours] : days) {
    ConfigReadOptions options;
    options.weekday = weekday;
    EXPECT_EQ(show(read_config_text(file, options).paging_hours), hours) << weekday;
  }
  const ConfigSettings s = read_config_text(file, {});
  EXPECT_EQ(s.bbs_dir, "/");
  EXPECT_EQ(s.door_dir, "");
  EXPECT_EQ(s.log_file_name, "DOOR.LOG");
  EXPECT_EQ(s.node, 2);
  EXPECT_EQ(s.page_duration, 0);
  EXPECT_EQ(s.maximum_door_time, 0);
  EXPECT_EQ(s.inactivity_timeout, 0);
  EXPECT_EQ(s.sysop_name, "");
  EXPECT_EQ(s.system_name, "");
  // An empty colour value gives 7, not the 15 that a written black on black falls back to for this
  // keyword.
  EXPECT_EQ(s.chat_user_colour, 7);
  EXPECT_EQ(s.chat_sysop_colour, 7);
  EXPECT_EQ(s.page_prompt_colour, 7);
  EXPECT_TRUE(s.local_mode && s.disable_logging && s.swapping_disable && s.swapping_no_ems &&
              s.no_fossil && s.no_fifo);
  EXPECT_EQ(s.locked_bps, 38400u);
  EXPECT_EQ(s.serial_port, 1);
  EXPECT_EQ(s.port_address, 0);
  EXPECT_EQ(s.port_irq, 0);
  EXPECT_EQ(s.receive_buffer, 0);
  EXPECT_EQ(s.transmit_buffer, 0);
  // This keyword is absent from the text; an empty FIFOTriggerSize line would have given 4.
  EXPECT_FALSE(s.fifo_trigger_level.has_value());
}

}  // namespace
}  // namespace plebix::text
