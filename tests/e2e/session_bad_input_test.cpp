// The built door given what real systems give it now and then: a configuration
// file edited by hand, damaged or odd drop files, directories that are not there.
// None of it may crash the door or leave the host's terminal raw.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/e2e/door_host.h"

namespace plebix::test::door_host {
namespace {

const std::string k_caller = "Walter Hensley";
const std::string k_errorlevel_0 = "Exiting door with errorlevel 0";
const std::string k_drop_file_message =
    "PLeBiX v3.1: Unable to read door information (drop) file.\r\n"
    "Use the -HELP command line option for help, or -LOCAL for local mode.\r\n";

std::string door_sys() { return sample("door-sys-remote", "DOOR.SYS"); }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class BadInput : public ::testing::Test {
 protected:
  TempDir dir;
};

// Q at the menu, then Enter at the closing screen's pause.
template <typename Door>
void quit(Door& door) {
  door.send("q");
  ASSERT_TRUE(read_until_visible(door, "ENTER", 5s)) << visible_text(door.output());
  door.send("\r");
}

// ---- the configuration file ----

enum class Effect {
  EndsOnInactivity,  // a two-second InactivityTimeout was read: the door ends with 4
  CutsTheTime,       // MaximumDoorTime 2 was read: the caller is warned at once
  NothingVisible,    // the session runs as without the lines; the caller quits
};

struct ConfigCase {
  const char* label;
  std::string text;  // the whole file; "%DIR%" stands for the node directory
  Effect effect;
  std::string log = "PLB31.LOG";  // the activity log's file; "" when none is written
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.label; }

class ConfigFile : public BadInput, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigFile, IsReadWithoutHarm) {
  const ConfigCase& c = GetParam();
  write_file(dir / "DOOR.SYS", door_sys());
  write_file(dir / "plb1.cfg", replaced(c.text, "%DIR%", dir.path().string()));
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
  switch (c.effect) {
    case Effect::EndsOnInactivity:
      EXPECT_EQ(door->wait_exit(10s), 4);
      break;
    case Effect::CutsTheTime:
      EXPECT_TRUE(door->read_until("You have 2 minute(s) left in the door.", 15s));
      quit(*door);
      EXPECT_EQ(door->wait_exit(5s), 0);
      break;
    case Effect::NothingVisible:
      ASSERT_TRUE(read_until_visible(*door, k_marquee_running, 5s));
      EXPECT_FALSE(contains(door->output(), "minute(s) left")) << visible_text(door->output());
      quit(*door);
      EXPECT_EQ(door->wait_exit(5s), 0);
      break;
  }
  EXPECT_TRUE(host_settings_back(*door));
  for (const char* name : {"PLB31.LOG", "DOOR.LOG"}) {
    EXPECT_EQ(fs::exists(dir / name), c.log == name) << name;
  }
  if (!c.log.empty()) {
    const std::string exit_line = c.effect == Effect::EndsOnInactivity
                                      ? "User keyboard inactivity time limit exceeded, exiting door"
                                      : k_errorlevel_0;
    EXPECT_TRUE(log_is(dir / c.log, session_log(k_caller, exit_line)));
  }
  EXPECT_EQ(user_names(dir / "PLB31.USR"), std::vector<std::string>{k_caller});
}

const std::string k_head = "Node 1\r\nBBSDir %DIR%\r\n";

std::string all_bytes_but_ctrl_z() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    if (b != 0x1A) bytes += static_cast<char>(b);
  }
  return bytes;
}

// Four kilobytes of noise from a fixed seed, without the Ctrl-Z that would end
// the file early.
std::string noise() {
  std::string bytes;
  std::uint32_t state = 12345;
  while (bytes.size() < 4096) {
    state = state * 1103515245u + 12345u;
    const auto b = static_cast<char>(state >> 24);
    if (b != '\x1a') bytes += b;
  }
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigFile,
    ::testing::Values(
        // A line is 256 characters: the rest of a longer one is a line of its own.
        ConfigCase{"LongCommentGoesOnAsALine",
                   k_head + ";" + std::string(255, 'x') + "InactivityTimeout 2\r\n",
                   Effect::EndsOnInactivity},
        ConfigCase{"LongValueThenMoreLines",
                   k_head + "SysopName " + std::string(290, 'y') + "\r\nInactivityTimeout 2\r\n",
                   Effect::EndsOnInactivity},
        ConfigCase{"LongDropFileDirectory",
                   "Node 1\r\nBBSDir " + std::string(300, 'z') + "\r\nMaximumDoorTime 2\r\n",
                   Effect::CutsTheTime},
        ConfigCase{"BinaryBytes",
                   k_head + all_bytes_but_ctrl_z() + "\r\n\x01\x7f\xff\xfe\x1b[2J\r\n" +
                       "InactivityTimeout 2\r\n",
                   Effect::EndsOnInactivity},
        ConfigCase{"NoiseBetweenTheLines", k_head + noise() + "\r\nInactivityTimeout 2\r\n",
                   Effect::EndsOnInactivity},
        ConfigCase{"NulInsideALine", k_head + std::string("InactivityTimeout 2\0 9", 23) + "\r\n",
                   Effect::EndsOnInactivity},
        ConfigCase{"NoFinalLineEnd", k_head + "InactivityTimeout 2", Effect::EndsOnInactivity},
        // A Windows editor's byte-order mark is no part of the first keyword.
        ConfigCase{"ByteOrderMarkFirst", "\xEF\xBB\xBFInactivityTimeout 2\r\n" + k_head,
                   Effect::EndsOnInactivity},
        ConfigCase{"LineFeedsOnly", replaced(k_head, "\r\n", "\n") + "MaximumDoorTime 2\n",
                   Effect::CutsTheTime},
        ConfigCase{"BlanksAndTabsAround", k_head + " \t InactivityTimeout\t \t2 \t \r\n",
                   Effect::EndsOnInactivity},
        ConfigCase{"CommentAfterTheValue", k_head + "MaximumDoorTime 2;30\r\n", Effect::CutsTheTime},
        ConfigCase{"SignedNumber", k_head + "InactivityTimeout -2\r\n", Effect::EndsOnInactivity},
        // No digit gives 0: no limit, and the default timeout (not a zero one).
        ConfigCase{"NumbersWithoutDigits",
                   k_head + "InactivityTimeout none\r\nMaximumDoorTime two\r\nPageDuration -\r\n"
                            "Node x\r\nLockedBPS fast\r\nInactivityTimeout\r\n",
                   Effect::NothingVisible},
        ConfigCase{"KeywordInMixedCase", k_head + "iNaCtIvItYtImEoUt 2\r\n",
                   Effect::EndsOnInactivity},
        ConfigCase{"KeywordInLowerCase", k_head + "maximumdoortime 2\r\n", Effect::CutsTheTime},
        ConfigCase{"FlagInUpperCase", k_head + "DISABLELOGGING\r\n", Effect::NothingVisible, ""},
        ConfigCase{"FlagWithAValue", k_head + "disablelogging no\r\n", Effect::NothingVisible, ""},
        ConfigCase{"EmptyLogFileName", k_head + "LogFileName\r\n", Effect::NothingVisible,
                   "DOOR.LOG"},
        ConfigCase{"UnknownKeywords", k_head + "Colour Red\r\nNodes 4\r\n=\r\n;;\r\n\r\n",
                   Effect::NothingVisible}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- drop files ----

enum class Outcome {
  Session,   // the caller gets the door and quits
  Refused,   // the drop-file message, exit code 0, nothing written
};

struct DropCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;
  Outcome outcome;
  std::string caller;  // for a session: the name the door takes
  // Refused: why, after "Looked in BBSDir <dir>: ". A session: a file passed over,
  // "<name>: <why>", logged after the entering entry ("" none).
  std::string why = "";
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.label; }

class DropFile : public BadInput, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropFile, NeverCrashesTheDoor) {
  const DropCase& c = GetParam();
  for (const auto& [name, bytes] : c.files) write_file(dir / name, bytes);
  write_file(dir / "plb1.cfg", "Node 1\r\nBBSDir " + dir.path().string() + "\r\n");
  auto door = door_on_pty({"plb1.cfg"});
  switch (c.outcome) {
    case Outcome::Session: {
      ASSERT_TRUE(read_until_visible(*door, k_marquee_running, 5s)) << visible_text(door->output());
      quit(*door);
      EXPECT_EQ(door->wait_exit(5s), 0);
      auto log = session_log(c.caller, k_errorlevel_0);
      if (!c.why.empty()) {
        log.insert(log.begin() + 3, "Drop file passed over: " + (dir / c.why).string());
      }
      EXPECT_TRUE(log_is(dir / "PLB31.LOG", log));
      EXPECT_EQ(user_names(dir / "PLB31.USR"), std::vector<std::string>{c.caller});
      break;
    }
    case Outcome::Refused:
      EXPECT_EQ(door->wait_exit(5s), 0);
      EXPECT_EQ(door->output(), k_drop_file_message);
      // The sysop finds why in the log: its header and one entry.
      EXPECT_TRUE(log_is(dir / "PLB31.LOG",
                         {"", "----------  ", "Unable to read door information (drop) file. Looked in BBSDir " +
                                                  dir.path().string() + ": " + c.why}));
      EXPECT_FALSE(fs::exists(dir / "PLB31.USR"));
      break;
  }
  EXPECT_TRUE(host_settings_back(*door));
  for (const auto& [name, bytes] : c.files) EXPECT_EQ(read_file(dir / name), bytes) << name;
}

std::string long_name_door_sys() {
  return with_line(door_sys(), 10, "Bartholomew Fitzgerald-Montgomery Vanderbilt III");
}
const std::string k_long_name_cut = "Bartholomew Fitzgerald-Montgomery V";

std::string dorinfo() {
  return "THE LIGHTHOUSE BBS\r\nDANA\r\nWHITFIELD\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nWALTER\r\n"
         "HENSLEY\r\nDULUTH, MN\r\n1\r\n50\r\n73\r\n-1\r\n";
}

std::string exitinfo_cut(std::size_t size) {
  return sample("exitinfo-remote", "EXITINFO.BBS").substr(0, size);
}

// Why a cut EXITINFO.BBS is not used.
std::string cut_exitinfo_refused(std::size_t size) {
  return "EXITINFO.BBS: " + std::to_string(size) +
         " bytes, which fits no EXITINFO.BBS layout (RemoteAccess 2363 bytes, QuickBBS 644, 702 or "
         "903)";
}

std::string without_final_line_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// CHAIN.TXT with LF after every other line, as one host writes it.
std::string mixed_line_ends(const std::string& text) {
  std::string out;
  bool crlf = true;
  for (char ch : text) {
    if (ch == '\r') continue;
    if (ch == '\n') {
      out += crlf ? "\r\n" : "\n";
      crlf = !crlf;
    } else {
      out += ch;
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DropFile,
    ::testing::Values(
        // Missing lines past the page length (line 21) are values the host did
        // not supply; a file of fewer lines is no DOOR.SYS of any form.
        DropCase{"DoorSysOfTwentyOneLines", {{"DOOR.SYS", first_lines(door_sys(), 21)}}, Outcome::Session,
                 k_caller},
        DropCase{"DoorSysShortForm", {{"DOOR.SYS", first_lines(door_sys(), 31)}}, Outcome::Session,
                 k_caller},
        DropCase{"DoorSysOfTenLines", {{"DOOR.SYS", first_lines(door_sys(), 10)}}, Outcome::Refused, "",
                 "DOOR.SYS: only 10 lines, where a DOOR.SYS has 21 or more (a DOOR32.SYS has 11)"},
        // A DOOR32.SYS saved as DOOR.SYS: read as one, every caller was "1" (its
        // line 10, the emulation). It is refused, and the next drop file is read.
        DropCase{"Door32SysSavedAsDoorSys", {{"DOOR.SYS", sample("door32-sys-remote", "DOOR32.SYS")}},
                 Outcome::Refused, "",
                 "DOOR.SYS: only 11 lines, where a DOOR.SYS has 21 or more (a DOOR32.SYS has 11)"},
        DropCase{"Door32SysSavedAsDoorSysBesideCallInfo",
                 {{"DOOR.SYS", sample("door32-sys-remote", "DOOR32.SYS")},
                  {"CALLINFO.BBS", sample("callinfo-remote", "CALLINFO.BBS")}},
                 Outcome::Session, "Teresa Malloy",
                 "DOOR.SYS: only 11 lines, where a DOOR.SYS has 21 or more (a DOOR32.SYS has 11)"},
        DropCase{"DoorSysWithTextForANumber", {{"DOOR.SYS", with_line(door_sys(), 15, "Walter")}},
                 Outcome::Refused, "", "DOOR.SYS: line 15 (the security level) is not a number"},
        // A byte-order mark that a Windows editor put first is no part of line 1.
        DropCase{"DoorSysAfterAByteOrderMark", {{"DOOR.SYS", "\xEF\xBB\xBF" + door_sys()}}, Outcome::Session,
                 k_caller},
        DropCase{"CallInfoBbsAfterAByteOrderMark",
                 {{"CALLINFO.BBS", "\xEF\xBB\xBF" + sample("callinfo-remote", "CALLINFO.BBS")}},
                 Outcome::Session, "Teresa Malloy"},
        DropCase{"DoorSysNamePaddedWithBlanks",
                 {{"DOOR.SYS", with_line(door_sys(), 10, "  Walter Hensley \t ")}}, Outcome::Session,
                 k_caller},
        DropCase{"DoorSysBlankName", {{"DOOR.SYS", with_line(door_sys(), 10, "   ")}},
                 Outcome::Refused, "", "DOOR.SYS: no caller's name in it"},
        DropCase{"EmptyDoorSys", {{"DOOR.SYS", ""}}, Outcome::Refused, "", "DOOR.SYS: the file is empty"},
        DropCase{"Door32SysOfFiveLines",
                 {{"DOOR32.SYS", first_lines(sample("door32-sys-remote", "DOOR32.SYS"), 5)}},
                 Outcome::Refused, "", "DOOR32.SYS: no caller's name in it"},
        DropCase{"Door32SysAliasOnly",
                 {{"DOOR32.SYS",
                   with_line(sample("door32-sys-remote", "DOOR32.SYS"), 6, "")}},
                 Outcome::Session, "Kestrel"},
        DropCase{"DorInfoOfTwelveLines", {{"DORINFO1.DEF", first_lines(dorinfo(), 12)}},
                 Outcome::Session, "WALTER HENSLEY"},
        // One host puts an empty line after line 5 and repeats the names: every
        // line below is shifted, so the file is not believed.
        DropCase{"DorInfoShifted",
                 {{"DORINFO1.DEF", replaced(dorinfo(), "BAUD,N,8,1\r\n", "BAUD,N,8,1\r\n\r\nDANA\r\n")}},
                 Outcome::Refused, "",
                 "DORINFO1.DEF: lines 6, 10, 11 and 12 are not all numbers (lines shifted)"},
        // Line ends of Linux hosts.
        DropCase{"DoorSysLineFeedsOnly", {{"DOOR.SYS", lf_only(door_sys())}}, Outcome::Session,
                 k_caller},
        DropCase{"DoorSysNoFinalLineEnd", {{"DOOR.SYS", without_final_line_end(door_sys())}},
                 Outcome::Session, k_caller},
        DropCase{"ChainTxtMixedLineEnds",
                 {{"CHAIN.TXT", mixed_line_ends(sample("chain-txt-remote", "CHAIN.TXT"))}},
                 Outcome::Session, "Teresa Malloy"},
        DropCase{"CallInfoBbsLineFeedsOnly",
                 {{"CALLINFO.BBS", lf_only(sample("callinfo-remote", "CALLINFO.BBS"))}},
                 Outcome::Session, "Teresa Malloy"},
        DropCase{"DoorSysEndsAtCtrlZ", {{"DOOR.SYS", first_lines(door_sys(), 21) + "\x1a" + "junk"}},
                 Outcome::Session, k_caller},
        // Names longer than the kit's 35 characters are cut.
        DropCase{"DoorSysLongName", {{"DOOR.SYS", long_name_door_sys()}}, Outcome::Session,
                 k_long_name_cut},
        DropCase{"DorInfoLongName",
                 {{"DORINFO1.DEF", with_line(with_line(dorinfo(), 7, "BARTHOLOMEW FITZGERALD"), 8,
                                             "MONTGOMERY VANDERBILT III")}},
                 Outcome::Session, "BARTHOLOMEW FITZGERALD MONTGOMERY V"},
        DropCase{"CallInfoBbsLongName",
                 {{"CALLINFO.BBS", with_line(sample("callinfo-remote", "CALLINFO.BBS"), 1,
                                             "Bartholomew Fitzgerald-Montgomery Vanderbilt III")}},
                 Outcome::Session, k_long_name_cut},
        // Control bytes in a name cannot reach the screens or the files; CP437
        // letters stay as they are.
        DropCase{"DoorSysNameWithControlBytes",
                 {{"DOOR.SYS", with_line(door_sys(), 10, "Walter\x1b[2J\x07 Hensley")}},
                 Outcome::Session, "Walter[2J Hensley"},
        DropCase{"DoorSysNameInCp437", {{"DOOR.SYS", with_line(door_sys(), 10, "J\x81rgen M\x94ller")}},
                 Outcome::Session, "J\x81rgen M\x94ller"},
        // EXITINFO.BBS shorter than either record layout is not usable; the
        // DORINFO beside it is.
        DropCase{"ExitInfoBbsTruncated", {{"EXITINFO.BBS", exitinfo_cut(300)}}, Outcome::Refused, "",
                 cut_exitinfo_refused(300)},
        DropCase{"ExitInfoBbsTruncatedBesideDorInfo",
                 {{"EXITINFO.BBS", exitinfo_cut(300)}, {"DORINFO1.DEF", dorinfo()}},
                 Outcome::Session, "WALTER HENSLEY", cut_exitinfo_refused(300)},
        // A RemoteAccess record cut between the layouts' sizes fits neither: read
        // with the QuickBBS offsets its time left was 0 and the caller was thrown
        // out at once. Now it is no drop file, and one beside it is used.
        DropCase{"ExitInfoBbsCutTo500", {{"EXITINFO.BBS", exitinfo_cut(500)}}, Outcome::Refused, "",
                 cut_exitinfo_refused(500)},
        DropCase{"ExitInfoBbsCutTo1000", {{"EXITINFO.BBS", exitinfo_cut(1000)}}, Outcome::Refused,
                 "", cut_exitinfo_refused(1000)},
        DropCase{"ExitInfoBbsCutTo1000BesideDorInfo",
                 {{"EXITINFO.BBS", exitinfo_cut(1000)}, {"DORINFO1.DEF", dorinfo()}},
                 Outcome::Session, "WALTER HENSLEY", cut_exitinfo_refused(1000)}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- where the door looks and works ----

// A BBSDir that does not exist: the door looks where it would without one.
TEST_F(BadInput, MissingDropFileDirectoryFallsBackToTheCurrentOne) {
  write_file(dir / "plb1.cfg", "Node 1\r\nBBSDir /nonexistent/node1\r\n");
  {
    auto door = door_on_pty({"plb1.cfg"});
    EXPECT_EQ(door->wait_exit(5s), 0);
    EXPECT_EQ(door->output(), k_drop_file_message);
    EXPECT_TRUE(host_settings_back(*door));
    EXPECT_TRUE(log_is(dir / "PLB31.LOG",
                       {"", "----------  ",
                        "Unable to read door information (drop) file. Looked in BBSDir "
                        "/nonexistent/node1: no such directory; current directory " +
                            dir.path().string() + ": no drop file"}));
    fs::remove(dir / "PLB31.LOG");
  }
  write_file(dir / "door.sys", door_sys());
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
  quit(*door);
  EXPECT_EQ(door->wait_exit(5s), 0);
  EXPECT_TRUE(host_settings_back(*door));
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(k_caller, k_errorlevel_0)));
}

// A host that keeps each node's drop file in a directory of its own passes it with
// -D; the BBSDir that plbcfg wrote names another place, which holds another
// caller's file. The host's place wins; without a file there, BBSDir's is read.
TEST_F(BadInput, TheHostsDropFilePlaceWinsOverBBSDir) {
  fs::create_directories(dir / "host" / "node1");
  fs::create_directories(dir / "bbs");
  write_file(dir / "host" / "node1" / "door32.sys", sample("door32-sys-remote", "DOOR32.SYS"));
  write_file(dir / "bbs" / "DOOR.SYS", with_line(door_sys(), 10, "Somebody Else"));
  write_file(dir / "plb1.cfg", "Node 1\r\nBBSDir " + (dir / "bbs" / "DOOR.SYS").string() + "\r\n");
  const std::vector<std::string> args{"plb1.cfg", "-D", (dir / "host" / "node1").string()};
  for (const std::string& caller : {k_caller, std::string("Somebody Else")}) {
    SCOPED_TRACE(caller);
    fs::remove(dir / "PLB31.LOG");
    auto door = door_on_pty(args);
    ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
    quit(*door);
    EXPECT_EQ(door->wait_exit(5s), 0);
    EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(caller, k_errorlevel_0)));
    fs::remove(dir / "host" / "node1" / "door32.sys");
  }
}

// The configuration file is found in another case, as the drop files are: a
// door started without arguments reads plb31.cfg, one started with plb1.cfg
// reads PLB1.CFG.
TEST_F(BadInput, ConfigurationFileInAnotherCaseIsRead) {
  write_file(dir / "DOOR.SYS", door_sys());
  const struct {
    std::string on_disk;
    std::vector<std::string> args;
  } cases[] = {{"plb31.cfg", {}}, {"PLB1.CFG", {"plb1.cfg"}}, {"Plb2.Cfg", {"PLB2.CFG"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on_disk);
    write_file(dir / c.on_disk, "Node 1\r\nLogFileName " + c.on_disk + ".log\r\n");
    auto door = door_on_pty(c.args);
    ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
    quit(*door);
    EXPECT_EQ(door->wait_exit(5s), 0);
    EXPECT_TRUE(log_is(dir / (c.on_disk + ".log"), session_log(k_caller, k_errorlevel_0)));
    fs::remove(dir / c.on_disk);
  }
}

// A DoorDir that exists: the poll files are made there, the log (opened before
// the change of directory) stays where the door was started.
TEST_F(BadInput, DoorDirectoryHoldsThePollFiles) {
  fs::create_directory(dir / "polls");
  write_file(dir / "DOOR.SYS", door_sys());
  write_file(dir / "plb1.cfg", "Node 1\r\nDoorDir polls/\r\n");
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
  quit(*door);
  EXPECT_EQ(door->wait_exit(5s), 0);
  EXPECT_EQ(user_names(dir / "polls" / "PLB31.USR"), std::vector<std::string>{k_caller});
  EXPECT_FALSE(fs::exists(dir / "PLB31.USR"));
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(k_caller, k_errorlevel_0)));
}

// A DoorDir that cannot be entered: the caller is told why, the log says it too,
// and the session ends before any poll file is made in the wrong place.
TEST_F(BadInput, DoorDirectoryThatCannotBeEnteredEndsTheSessionWithAMessage) {
  write_file(dir / "DOOR.SYS", door_sys());
  write_file(dir / "blocker", "a file in the way\r\n");
  const std::string too_long = "/" + std::string(100, 'd');
  // What the caller sees, and what the sysop reads in the log: a relative name
  // with the full path.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {dir.path().string() + "/missing",
       "Unable to enter door directory " + dir.path().string() + "/missing: No such file or directory",
       ""},
      {"blocker", "Unable to enter door directory blocker: Not a directory",
       "Unable to enter door directory blocker (" + dir.path().string() + "/blocker): Not a directory"},
      {too_long, "Unable to use door directory: DoorDir is longer than 79 characters", ""},
  };
  for (const auto& [door_dir, message, logged] : cases) {
    SCOPED_TRACE(door_dir);
    fs::remove(dir / "PLB31.LOG");
    write_file(dir / "plb1.cfg", "Node 1\r\nDoorDir " + door_dir + "\r\n");
    auto door = door_on_pty({"plb1.cfg"});
    EXPECT_EQ(door->wait_exit(10s), 0);
    // The charset probe's "ö", erased again (CR, ESC[K), then the message.
    EXPECT_EQ(visible_text(door->output()), "\r\xC3\xB6\r\n\r" + message + "\n\r");
    EXPECT_TRUE(host_settings_back(*door));
    EXPECT_TRUE(log_is(dir / "PLB31.LOG",
                       {"", "----------  ", k_caller + " entering door", logged.empty() ? message : logged,
                        "User has voted on 0 question(s)", k_errorlevel_0}));
    EXPECT_FALSE(fs::exists(dir / "PLB31.USR"));
    EXPECT_FALSE(fs::exists(dir / "PLB31.QST"));
  }
}

// A log file that cannot be written, nor its bare name in the start directory:
// the session runs without a log, and nothing is made in the log's place.
TEST_F(BadInput, UnwritableLogFileLeavesTheSessionWithoutALog) {
  write_file(dir / "DOOR.SYS", door_sys());
  fs::create_directory(dir / "logs.d");
  for (const std::string log : {"logs.d", "missing/logs.d"}) {
    SCOPED_TRACE(log);
    write_file(dir / "plb1.cfg", "Node 1\r\nLogFileName " + log + "\r\n");
    auto door = door_on_pty({"plb1.cfg"});
    ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
    quit(*door);
    EXPECT_EQ(door->wait_exit(5s), 0);
    EXPECT_TRUE(host_settings_back(*door));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(fs::is_empty(dir / "logs.d"));
    EXPECT_FALSE(fs::exists(dir / "PLB31.LOG"));
    EXPECT_EQ(user_names(dir / "PLB31.USR"), std::vector<std::string>{k_caller});
    fs::remove(dir / "PLB31.USR");
  }
}

// A LogFileName whose directory cannot be used, a DOS path among them: "\" is a
// separator and the drive names no place, so the log cannot be opened there. As
// the configuration file's name is, it is taken as its bare name in the start
// directory, and the log says why. No file is named after the whole path.
TEST_F(BadInput, ALogFileNameWhosePlaceCannotBeUsedIsTakenAsItsBareName) {
  write_file(dir / "DOOR.SYS", door_sys());
  write_file(dir / "blocker", "a file in the way\r\n");
  struct Case {
    std::string configured;
    std::string tried;  // below the start directory
    std::string why;
  };
  const Case cases[] = {
      {"C:\\BBS\\LOGS\\PLB31.LOG", "C:/BBS/LOGS/PLB31.LOG", "No such file or directory"},
      {"missing/PLB31.LOG", "missing/PLB31.LOG", "No such file or directory"},
      {"blocker/PLB31.LOG", "blocker/PLB31.LOG", "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    write_file(dir / "plb1.cfg", "Node 1\r\nLogFileName " + c.configured + "\r\n");
    auto door = door_on_pty({"plb1.cfg"});
    ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
    quit(*door);
    EXPECT_EQ(door->wait_exit(5s), 0);
    auto log = session_log(k_caller, k_errorlevel_0);
    // The name as written is given where it reads differently from the path.
    const std::string as_written = c.configured.find('\\') != std::string::npos
                                       ? " (LogFileName " + c.configured + ")"
                                       : "";
    log.insert(log.begin() + 3, "Unable to open the activity log " + (dir / c.tried).string() + as_written +
                                    ": " + c.why + "; it is written to " + (dir / "PLB31.LOG").string() +
                                    " instead");
    EXPECT_TRUE(log_is(dir / "PLB31.LOG", log));
    fs::remove(dir / "PLB31.LOG");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // The user file's journal is the new caller's record, appended.
    EXPECT_EQ(names, (std::vector<std::string>{"DOOR.SYS", "PLB31.USR", "PLB31.USR.JNL", "blocker", "plb1.cfg"}));
    EXPECT_EQ(read_file(dir / "blocker"), "a file in the way\r\n");
    fs::remove(dir / "PLB31.USR");
    fs::remove(dir / "PLB31.USR.JNL");
  }
}

}  // namespace
}  // namespace plebix::test::door_host
