// The built door started by a BBS host from each drop-file format: the caller's
// name, time and terminal as the file gives them, local and remote sessions, and
// what the door leaves of the drop file when it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/door_host.h"

namespace plebix::test::door_host {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// A remote DORINFO1.DEF as RemoteAccess-family hosts write it beside EXITINFO.BBS.
std::string companion_dorinfo(const std::string& minutes_left) {
  return "THE LIGHTHOUSE BBS\r\nDANA\r\nWHITFIELD\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nWALTER\r\n"
         "HENSLEY\r\nDULUTH, MN\r\n1\r\n50\r\n" +
         minutes_left + "\r\n-1\r\n";
}

// The same, for a caller on its own (no EXITINFO.BBS).
std::string remote_dorinfo() { return companion_dorinfo("73"); }

// The SFDOORS.DAT sample as a remote caller's: a rate in place of the local 0.
std::string remote_sfdoors() { return with_line(sample("sfdoors-local", "SFDOORS.DAT"), 5, "38400"); }

std::string patched(std::string bytes, std::size_t offset, std::initializer_list<unsigned char> values) {
  for (unsigned char v : values) bytes[offset++] = static_cast<char>(v);
  return bytes;
}

std::string exitinfo() { return sample("exitinfo-remote", "EXITINFO.BBS"); }
std::string door_sys() { return sample("door-sys-remote", "DOOR.SYS"); }
std::string door32_sys() { return sample("door32-sys-remote", "DOOR32.SYS"); }
std::string chain_txt() { return sample("chain-txt-remote", "CHAIN.TXT"); }
std::string callinfo_bbs() { return sample("callinfo-remote", "CALLINFO.BBS"); }

struct Session {
  const char* label;
  Files files;         // written into the node directory under these names
  std::string caller;  // the name the door must take
};

void PrintTo(const Session& s, std::ostream* os) { *os << s.label; }

std::string label_of(const ::testing::TestParamInfo<Session>& info) { return info.param.label; }

class NodeDirectory : public ::testing::Test {
 protected:
  void write_config(const std::string& extra = "") {
    write_file(dir / "plb1.cfg", "Node 1\r\nBBSDir " + dir.path().string() + "\r\n" + extra);
  }
  void write_files(const Files& files) {
    for (const auto& [name, bytes] : files) write_file(dir / name, bytes);
  }
  // Every file as it was written, for checking that the session left them alone.
  Files snapshot(const Files& files) {
    Files now;
    for (const auto& [name, bytes] : files) now.emplace_back(name, read_file(dir / name));
    return now;
  }
  TempDir dir;
};

// Q at the menu, then Enter at the closing screen's pause.
template <typename Door>
void quit(Door& door) {
  door.send("q");
  ASSERT_TRUE(read_until_visible(door, "ENTER", 5s)) << visible_text(door.output());
  door.send("\r");
}

// ---- remote callers, one per format ----

class RemoteCaller : public NodeDirectory, public ::testing::WithParamInterface<Session> {};

TEST_P(RemoteCaller, TakesTheNameAndTerminalAndQuitsWithZero) {
  const Session& s = GetParam();
  write_files(s.files);
  write_config();
  std::vector<fs::file_time_type> written;
  for (const auto& file : s.files) written.push_back(fs::last_write_time(dir / file.first));
  auto door = door_on_pty({"plb1.cfg"});
  // An ANSI caller: the menu comes with cursor moves, in CP437 bytes, straight
  // onto the line (no console of a local session).
  ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
  EXPECT_FALSE(contains(door->output(), "\x1b[?1049h"));
  EXPECT_TRUE(contains(door->output(), "\xdc\xdc\xdc"));
  ASSERT_TRUE(read_until_visible(*door, k_marquee_running, 5s));
  // Every sample leaves the caller an hour or more: no time warning.
  EXPECT_FALSE(contains(door->output(), "minute(s) left")) << visible_text(door->output());
  quit(*door);
  EXPECT_EQ(door->wait_exit(5s), 0);
  EXPECT_TRUE(host_settings_back(*door));
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(s.caller, "Exiting door with errorlevel 0")));
  EXPECT_EQ(user_names(dir / "PLB31.USR"), std::vector<std::string>{s.caller});
  // The caller's time was not changed by the sysop: every drop file stays as the
  // host wrote it, its time stamp included (EleBBS takes a touched EXITINFO.BBS
  // as the door's new record of the caller).
  EXPECT_EQ(snapshot(s.files), s.files);
  for (std::size_t i = 0; i < s.files.size(); ++i) {
    EXPECT_EQ(fs::last_write_time(dir / s.files[i].first), written[i]) << s.files[i].first;
  }
  EXPECT_EQ(stray_files(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RemoteCaller,
    ::testing::Values(
        Session{"DoorSys", {{"DOOR.SYS", door_sys()}}, "Walter Hensley"},
        Session{"DoorSysInLowerCase", {{"door.sys", door_sys()}}, "Walter Hensley"},
        Session{"Door32Sys", {{"DOOR32.SYS", door32_sys()}}, "Walter Hensley"},
        Session{"ChainTxt", {{"CHAIN.TXT", chain_txt()}}, "Teresa Malloy"},
        Session{"CallInfoBbs", {{"CALLINFO.BBS", callinfo_bbs()}}, "Teresa Malloy"},
        Session{"DorInfoDef", {{"DORINFO1.DEF", remote_dorinfo()}}, "WALTER HENSLEY"},
        Session{"SfDoorsDat", {{"SFDOORS.DAT", remote_sfdoors()}}, "Dana Whitfield"},
        Session{"ExitInfoBbs", {{"EXITINFO.BBS", exitinfo()}}, "Walter Hensley"},
        // The name is EXITINFO.BBS's own, as the host keeps it; the DORINFO beside
        // it spells it in capitals.
        Session{"ExitInfoBbsWithItsDorInfo",
                {{"EXITINFO.BBS", exitinfo()}, {"DORINFO1.DEF", companion_dorinfo("73")}},
                "Walter Hensley"}),
    label_of);

// ---- UseAliases: callers known by their handles ----

// With UseAliases Yes the caller is the drop file's alias wherever the format has
// one: in the log, in the user file, on every question the caller adds. A format
// without an alias field gives the real name still.
class HandleCaller : public NodeDirectory, public ::testing::WithParamInterface<Session> {};

TEST_P(HandleCaller, IsKnownByTheAlias) {
  const Session& s = GetParam();
  write_files(s.files);
  write_config("UseAliases Yes\r\n");
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
  quit(*door);
  EXPECT_EQ(door->wait_exit(5s), 0);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(s.caller, "Exiting door with errorlevel 0")));
  EXPECT_EQ(user_names(dir / "PLB31.USR"), std::vector<std::string>{s.caller});
}

INSTANTIATE_TEST_SUITE_P(
    Formats, HandleCaller,
    ::testing::Values(Session{"DoorSysLine36", {{"DOOR.SYS", door_sys()}}, "Kestrel"},
                      Session{"Door32SysLine7", {{"DOOR32.SYS", door32_sys()}}, "Kestrel"},
                      Session{"ChainTxtLine2", {{"CHAIN.TXT", chain_txt()}}, "NIGHTOWL"},
                      Session{"ExitInfoBbsHandle", {{"EXITINFO.BBS", exitinfo()}}, "Kestrel"},
                      Session{"DorInfoHasNone", {{"DORINFO1.DEF", remote_dorinfo()}},
                              "WALTER HENSLEY"}),
    label_of);

// ---- which drop file, when a node directory holds several ----

// Hosts write DORINFO1.DEF, or one named after the node. The node comes from
// the configuration file, and the host's TASK variable wins over it.
TEST_F(NodeDirectory, TheNodesOwnDorInfoIsRead) {
  write_file(dir / "DORINFO1.DEF", with_line(with_line(remote_dorinfo(), 7, "ALICE"), 8, "ONE"));
  write_file(dir / "DORINFO2.DEF", with_line(with_line(remote_dorinfo(), 7, "BOB"), 8, "TWO"));
  write_file(dir / "DORINFO3.DEF", with_line(with_line(remote_dorinfo(), 7, "CAROL"), 8, "THREE"));
  struct Case {
    const char* node_line;
    Environment env;
    const char* caller;
  };
  for (const Case& c : {Case{"Node 2\r\n", {}, "BOB TWO"}, Case{"Node 2\r\n", {{"TASK", "3"}}, "CAROL THREE"},
                        Case{"", {}, "ALICE ONE"}}) {
    SCOPED_TRACE(c.caller);
    fs::remove(dir / "PLB31.LOG");
    write_file(dir / "plb1.cfg", c.node_line + std::string("BBSDir ") + dir.path().string() + "\r\n");
    auto door = door_on_pty({"plb1.cfg"}, c.env);
    ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
    quit(*door);
    EXPECT_EQ(door->wait_exit(5s), 0);
    EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log(c.caller, "Exiting door with errorlevel 0")));
  }
}

// A shared node directory still holds the drop file an earlier door was given an
// hour ago: the file the host wrote for this call is the one read, although the
// older one's format comes first in the reading order.
TEST_F(NodeDirectory, LeftoverOfAnEarlierDoorIsPassedOver) {
  write_file(dir / "DOOR32.SYS", with_line(door32_sys(), 6, "Someone Earlier"));
  fs::last_write_time(dir / "DOOR32.SYS", fs::file_time_type::clock::now() - std::chrono::hours(1));
  write_file(dir / "CHAIN.TXT", chain_txt());
  write_config();
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until(k_menu_ready, 15s)) << visible_text(door->output());
  quit(*door);
  EXPECT_EQ(door->wait_exit(5s), 0);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log("Teresa Malloy", "Exiting door with errorlevel 0")));
}

// ---- the time left ----

// Each format with two minutes left: the caller is warned at once.
class TimeLeft : public NodeDirectory, public ::testing::WithParamInterface<Session> {};

TEST_P(TimeLeft, ComesFromTheDropFile) {
  write_files(GetParam().files);
  write_config();
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until("You have 2 minute(s) left in the door.", 15s))
      << visible_text(door->output());
  ASSERT_TRUE(door->read_until(k_menu_ready, 15s));
  quit(*door);
  EXPECT_EQ(door->wait_exit(5s), 0);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG",
                     session_log(GetParam().caller, "Exiting door with errorlevel 0")));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TimeLeft,
    ::testing::Values(
        // DOOR.SYS: line 18 in seconds, line 19 in minutes.
        Session{"DoorSys", {{"DOOR.SYS", with_line(with_line(door_sys(), 18, "120"), 19, "2")}},
                "Walter Hensley"},
        // The larger of the two lines counts (hosts cap the seconds at 32767):
        // here the seconds.
        Session{"DoorSysSecondsOnly",
                {{"DOOR.SYS", with_line(with_line(door_sys(), 18, "120"), 19, "0")}},
                "Walter Hensley"},
        Session{"Door32Sys", {{"DOOR32.SYS", with_line(door32_sys(), 9, "2")}}, "Walter Hensley"},
        Session{"ChainTxt", {{"CHAIN.TXT", with_line(chain_txt(), 16, "    120.00")}},
                "Teresa Malloy"},
        Session{"CallInfoBbs", {{"CALLINFO.BBS", with_line(callinfo_bbs(), 5, "2")}},
                "Teresa Malloy"},
        Session{"DorInfoDef", {{"DORINFO1.DEF", companion_dorinfo("2")}}, "WALTER HENSLEY"},
        Session{"SfDoorsDat", {{"SFDOORS.DAT", with_line(remote_sfdoors(), 7, "2")}},
                "Dana Whitfield"},
        Session{"ExitInfoBbs", {{"EXITINFO.BBS", patched(exitinfo(), 1293, {2, 0})}},
                "Walter Hensley"},
        // EXITINFO.BBS says 73 minutes; the DORINFO of the same session is the
        // time left (one host puts the per-call limit into EXITINFO).
        Session{"ExitInfoBbsWithItsDorInfo",
                {{"EXITINFO.BBS", exitinfo()}, {"DORINFO1.DEF", companion_dorinfo("2")}},
                "Walter Hensley"}),
    label_of);

// The drop file's time is what ends the session: a minute left, exit code 3.
TEST_F(NodeDirectory, OneMinuteLeftEndsTheSessionWithThree) {
  const std::string one_minute = with_line(with_line(door_sys(), 18, "60"), 19, "1");
  write_file(dir / "DOOR.SYS", one_minute);
  write_config("InactivityTimeout 600\r\n");
  const auto written = fs::last_write_time(dir / "DOOR.SYS");
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until("You have 1 minute(s) left in the door.", 15s));
  ASSERT_TRUE(door->read_until(k_menu_ready, 15s));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(door->wait_exit(75s), 3);
  EXPECT_GT(std::chrono::steady_clock::now() - started, 50s);
  EXPECT_TRUE(contains(door->output(), "Your time in the door is used up."));
  EXPECT_TRUE(host_settings_back(*door));
  EXPECT_TRUE(log_is(dir / "PLB31.LOG",
                     session_log("Walter Hensley", "User's time limit expired, exiting door")));
  // The host deducts the minutes used itself; the file stays as it wrote it.
  EXPECT_EQ(read_file(dir / "DOOR.SYS"), one_minute);
  EXPECT_EQ(fs::last_write_time(dir / "DOOR.SYS"), written);
}

// MaximumDoorTime cuts the caller's 73 minutes to 2 for the door. The minutes cut
// off must come back at the end: the door writes no shortened time into the drop
// file, so the host goes on from its own figure less the time really used.
TEST_F(NodeDirectory, MaximumDoorTimeCutIsNotWrittenBack) {
  const Files files{{"DOOR.SYS", door_sys()}, {"EXITINFO.BBS", exitinfo()}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    for (const auto& f : files) fs::remove(dir / f.first);
    fs::remove(dir / "PLB31.LOG");
    write_file(dir / name, bytes);
    write_config("MaximumDoorTime 2\r\n");
    const auto written = fs::last_write_time(dir / name);
    auto door = door_on_pty({"plb1.cfg"});
    ASSERT_TRUE(door->read_until("You have 2 minute(s) left in the door.", 15s));
    ASSERT_TRUE(door->read_until(k_menu_ready, 15s));
    quit(*door);
    EXPECT_EQ(door->wait_exit(5s), 0);
    EXPECT_EQ(read_file(dir / name), bytes);
    EXPECT_EQ(fs::last_write_time(dir / name), written);
    EXPECT_EQ(stray_files(dir.path()), std::vector<std::string>{});
  }
}

// ---- the terminal ----

// Drop files that say the caller has no ANSI terminal (or say it in a way the
// door does not know, which must not be taken for ANSI): not one escape
// sequence goes out, from the menu to the closing screen.
class PlainCaller : public NodeDirectory, public ::testing::WithParamInterface<Session> {};

TEST_P(PlainCaller, GetsNoEscapeSequences) {
  write_files(GetParam().files);
  write_config();
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(door->read_until(k_plain_menu_ready, 15s)) << door->output();
  ASSERT_TRUE(door->read_until("PLeBiX v3.1", 15s)) << door->output();
  quit(*door);
  EXPECT_EQ(door->wait_exit(5s), 0);
  EXPECT_TRUE(host_settings_back(*door));
  EXPECT_FALSE(contains(door->output(), "\x1b")) << door->output();
  EXPECT_TRUE(contains(door->output(), "Press [ENTER] to continue"));
  EXPECT_TRUE(log_is(dir / "PLB31.LOG",
                     session_log(GetParam().caller, "Exiting door with errorlevel 0")));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PlainCaller,
    ::testing::Values(
        Session{"DoorSysNoGraphics", {{"DOOR.SYS", with_line(door_sys(), 20, "NG")}},
                "Walter Hensley"},
        Session{"DoorSysSevenBit", {{"DOOR.SYS", with_line(door_sys(), 20, "7E")}},
                "Walter Hensley"},
        Session{"DoorSysUnknownGraphics", {{"DOOR.SYS", with_line(door_sys(), 20, "VT")}},
                "Walter Hensley"},
        Session{"Door32SysAscii", {{"DOOR32.SYS", with_line(door32_sys(), 10, "0")}},
                "Walter Hensley"},
        Session{"Door32SysUnknownEmulation", {{"DOOR32.SYS", with_line(door32_sys(), 10, "9")}},
                "Walter Hensley"},
        Session{"ChainTxtNoAnsi", {{"CHAIN.TXT", with_line(chain_txt(), 14, "0")}},
                "Teresa Malloy"},
        Session{"CallInfoBbsMono", {{"CALLINFO.BBS", with_line(callinfo_bbs(), 6, "MONO")}},
                "Teresa Malloy"},
        Session{"DorInfoDefAscii", {{"DORINFO1.DEF", with_line(remote_dorinfo(), 10, "0")}},
                "WALTER HENSLEY"},
        Session{"DorInfoDefUnknownGraphics",
                {{"DORINFO1.DEF", with_line(remote_dorinfo(), 10, "7")}}, "WALTER HENSLEY"},
        Session{"SfDoorsDatNoAnsi", {{"SFDOORS.DAT", with_line(remote_sfdoors(), 10, "FALSE")}},
                "Dana Whitfield"},
        // The ANSI bit (3) of the user's attribute byte cleared.
        Session{"ExitInfoBbsNoAnsi", {{"EXITINFO.BBS", patched(exitinfo(), 675, {0x06})}},
                "Walter Hensley"}),
    label_of);

// ---- local sessions ----

// Drop files that say the sysop is at the console: the session runs on the
// console (the local screen drawn in UTF-8 on the alternate screen), not as a
// caller's line.
class LocalDropFile : public NodeDirectory, public ::testing::WithParamInterface<Session> {};

TEST_P(LocalDropFile, StartsALocalSession) {
  write_files(GetParam().files);
  write_config();
  auto door = door_on_pty({"plb1.cfg"});
  ASSERT_TRUE(read_until_visible(*door, "Quit to the BbS", 5s)) << visible_text(door->output());
  EXPECT_EQ(door->output().rfind("\x1b[?1049h", 0), 0u) << door->output().substr(0, 40);
  EXPECT_TRUE(contains(door->output(), "\xe2\x96\x84"));  // U+2584, the CP437 0xDC
  EXPECT_FALSE(contains(door->output(), "\xdc\xdc"));
  quit(*door);
  EXPECT_EQ(door->wait_exit(5s), 0);
  EXPECT_TRUE(host_settings_back(*door));
  EXPECT_TRUE(contains(door->output(), "\x1b[?1049l"));  // the console was given back
  EXPECT_TRUE(log_is(dir / "PLB31.LOG",
                     session_log(GetParam().caller, "Exiting door with errorlevel 0")));
  EXPECT_EQ(user_names(dir / "PLB31.USR"), std::vector<std::string>{GetParam().caller});
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LocalDropFile,
    ::testing::Values(
        Session{"DorInfoDef", {{"DORINFO1.DEF", sample("dorinfo-local", "DORINFO1.DEF")}},
                "DANA WHITFIELD"},
        Session{"SfDoorsDat", {{"SFDOORS.DAT", sample("sfdoors-local", "SFDOORS.DAT")}},
                "Dana Whitfield"},
        Session{"DoorSysComZero", {{"DOOR.SYS", with_line(door_sys(), 1, "COM0:")}},
                "Walter Hensley"},
        Session{"Door32SysTypeAndRateZero",
                {{"DOOR32.SYS", with_line(with_line(door32_sys(), 1, "0"), 3, "0")}},
                "Walter Hensley"},
        Session{"ChainTxtLocal", {{"CHAIN.TXT", with_line(chain_txt(), 15, "0")}},
                "Teresa Malloy"},
        Session{"CallInfoBbsLocal", {{"CALLINFO.BBS", with_line(callinfo_bbs(), 28, "LOCAL")}},
                "Teresa Malloy"},
        Session{"ExitInfoBbsRateZero", {{"EXITINFO.BBS", patched(exitinfo(), 0, {0, 0})}},
                "Walter Hensley"}),
    label_of);

// A drop file in the sysop's own layout, described by the configuration file.
// Its connection rate of 0 (a ModemBPS line that says 0, or a true LocalMode
// line) means the sysop is at the console, as a standard drop file's does.
TEST_F(NodeDirectory, CustomDropFileSaysWhetherTheSessionIsLocal) {
  struct Case {
    const char* label;
    const char* kind;  // the custom line kind of the drop file's third line
    const char* line;
    bool local;
  };
  for (const Case& c : {Case{"rate", "ModemBPS", "38400", false}, Case{"rate 0", "ModemBPS", "0", true},
                        Case{"local line", "LocalMode", "Y", true},
                        Case{"remote line", "LocalMode", "N", false}}) {
    SCOPED_TRACE(c.label);
    fs::remove(dir / "PLB31.LOG");
    fs::remove(dir / "PLB31.USR");
    write_file(dir / "CALLER.TXT", std::string("walter hensley\r\n0:45\r\n") + c.line + "\r\n");
    write_config(std::string("CustomFileName CALLER.TXT\r\nCustomFileLine UserName\r\n"
                             "CustomFileLine MinutesLeft\r\nCustomFileLine ") +
                 c.kind + "\r\n");
    auto door = door_on_pty({"plb1.cfg"});
    ASSERT_TRUE(read_until_visible(*door, k_marquee_running, 5s)) << visible_text(door->output());
    EXPECT_EQ(door->output().rfind("\x1b[?1049h", 0) == 0, c.local) << door->output().substr(0, 40);
    EXPECT_EQ(contains(door->output(), k_menu_ready), !c.local);
    quit(*door);
    EXPECT_EQ(door->wait_exit(5s), 0);
    EXPECT_TRUE(host_settings_back(*door));
    EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log("Walter Hensley", "Exiting door with errorlevel 0")));
  }
}

// A local session without a caller name asks for one at the console. An empty
// answer, or one of blanks only, is no name: the question comes again. Blanks
// around a name are dropped, as they are from a drop file's name.
TEST_F(NodeDirectory, LocalSessionAsksForTheCallersName) {
  write_file(dir / "plb1.cfg", "Node 1\r\n");
  auto door = door_on_pty({"plb1.cfg", "-local"});
  for (const char* answer : {"\r", "   \r"}) {
    ASSERT_TRUE(read_until_visible(*door, "Please enter your name:", 5s))
        << visible_text(door->output());
    door->clear_output();
    door->send(answer);
  }
  ASSERT_TRUE(read_until_visible(*door, "Please enter your name:", 5s))
      << visible_text(door->output());
  door->send("  Ada Lovelace \r");
  ASSERT_TRUE(read_until_visible(*door, "Quit to the BbS", 5s)) << visible_text(door->output());
  quit(*door);
  EXPECT_EQ(door->wait_exit(5s), 0);
  EXPECT_TRUE(host_settings_back(*door));
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", session_log("Ada Lovelace", "Exiting door with errorlevel 0")));
  EXPECT_EQ(user_names(dir / "PLB31.USR"), std::vector<std::string>{"Ada Lovelace"});
}

// ---- plain pipes and sockets ----

class CallerOnPipes : public NodeDirectory, public ::testing::WithParamInterface<Session> {};

// Pipes, or one socket for both directions.
TEST_P(CallerOnPipes, RunsTheSessionAsOnATerminal) {
  write_files(GetParam().files);
  write_config();
  for (const auto plumbing : {PipeDoor::Plumbing::Pipes, PipeDoor::Plumbing::Socket}) {
    SCOPED_TRACE(plumbing == PipeDoor::Plumbing::Socket ? "socket" : "pipes");
    fs::remove(dir / "PLB31.LOG");
    fs::remove(dir / "PLB31.USR");
    PipeDoor door({"plb1.cfg"}, 0, plumbing);
    ASSERT_TRUE(door.read_until(k_menu_ready, 15s)) << visible_text(door.output());
    quit(door);
    EXPECT_EQ(door.wait_exit(5s), 0);
    EXPECT_TRUE(log_is(dir / "PLB31.LOG",
                       session_log(GetParam().caller, "Exiting door with errorlevel 0")));
    EXPECT_EQ(user_names(dir / "PLB31.USR"), std::vector<std::string>{GetParam().caller});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CallerOnPipes,
    ::testing::Values(Session{"Door32Sys", {{"DOOR32.SYS", door32_sys()}}, "Walter Hensley"},
                      Session{"CallInfoBbs", {{"CALLINFO.BBS", callinfo_bbs()}}, "Teresa Malloy"},
                      Session{"ExitInfoBbsWithItsDorInfo",
                              {{"EXITINFO.BBS", exitinfo()},
                               {"DORINFO1.DEF", companion_dorinfo("73")}},
                              "Walter Hensley"}),
    label_of);

}  // namespace
}  // namespace plebix::test::door_host
