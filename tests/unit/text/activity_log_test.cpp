/*
 * Checks the activity log from single formatted lines up to whole sessions on disk. Tables of
 * input and exact output come first, for the functions that format lines and choose paths. The
 * ActivityLog tests then drive a log with a clock they can set, let it write into a temporary
 * directory and compare the file's text along with the return values and state(). A log is given
 * its target, is opened by open() or by a first write(), and ends with close(); opening writes the
 * session start and closing writes the exit line.
 */
#include "door/text/activity_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/session_fixture.h"

namespace plebix::text {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// A calendar time as localtime would give it; weekday given, not computed.
std::tm at(int year, int month, int day, int weekday, int hour, int minute, int second) {
  // Starts from all zeros, so the fields not passed in hold a defined value.
  std::tm t{};
  // std::tm counts years from 1900 and months from 0: April 1997 is stored as 97 and 3, and 1890
  // as -10.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_wday = weekday;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// The hour is padded with a space, not a zero, so 9:05:03 and 10:05:03 take the same width. The
// mark and its space (2), the time (8) and two spaces (2) make 12 characters before the text.
TEST(FormatLogEntry, HourFormsKeepTheTextInColumnThirteen) {
  struct Case {
    int hour, minute, second;
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {0, 0, 7, "Midnight", ">  0:00:07  Midnight\r\n"},
      {9, 5, 3, "Early", ">  9:05:03  Early\r\n"},
      {9, 41, 5, "Carrier lost, exiting door", ">  9:41:05  Carrier lost, exiting door\r\n"},
      {10, 5, 3, "Late", "> 10:05:03  Late\r\n"},
      {14, 3, 27, "User has voted on 2 question(s)",
       "> 14:03:27  User has voted on 2 question(s)\r\n"},
      {23, 59, 59, "Last", "> 23:59:59  Last\r\n"},
  };
  for (const auto& c : cases) {
    const std::string line = format_log_entry(at(1997, 4, 5, 6, c.hour, c.minute, c.second), c.text);
    EXPECT_EQ(line, c.line);
    // Index 12 is the thirteenth column. This is checked apart from the whole line, so a wrong
    // width in the expected strings themselves would also show.
    EXPECT_EQ(line.substr(12, std::string(c.text).size()), c.text) << c.line;
  }
}

// The text may hold what a caller typed, so percent signs must come out as they went in and not
// act as a format. Empty text still gives the full prefix and the line end.
TEST(FormatLogEntry, TextIsCopiedAsItIsAndCutToALine) {
  const std::tm t = at(1997, 4, 5, 6, 14, 3, 27);
  EXPECT_EQ(format_log_entry(t, "100% %s %n done"), "> 14:03:27  100% %s %n done\r\n");
  EXPECT_EQ(format_log_entry(t, ""), "> 14:03:27  \r\n");
  // Has to be longer than k_max_log_text for the cut to show. The limit counts the text alone: the
  // 12-character prefix and the CR LF are added on top.
  const std::string long_text(400, 'x');
  EXPECT_EQ(format_log_entry(t, long_text), "> 14:03:27  " + std::string(k_max_log_text, 'x') + "\r\n");
}

// The weekday name comes from tm_wday and is not worked out from the date. The year is its last
// two digits, so 2000 gives 00. For 1890 tm_year is -10 and the header must show 90, which a plain
// remainder of a negative number would not give.
TEST(FormatLogHeader, DateFieldsAndProgramName) {
  struct Case {
    std::tm time;
    const char* line;
  };
  const Case cases[] = {
      {at(1997, 4, 5, 6, 12, 0, 0), "----------  Sat 05 Apr 97, PLeBiX v3.1\r\n"},
      {at(2000, 1, 1, 6, 0, 0, 0), "----------  Sat 01 Jan 00, PLeBiX v3.1\r\n"},
      {at(1999, 12, 31, 5, 23, 59, 59), "----------  Fri 31 Dec 99, PLeBiX v3.1\r\n"},
      {at(2024, 2, 29, 4, 8, 0, 0), "----------  Thu 29 Feb 24, PLeBiX v3.1\r\n"},
      {at(2001, 7, 15, 0, 8, 0, 0), "----------  Sun 15 Jul 01, PLeBiX v3.1\r\n"},
      {at(1890, 6, 2, 1, 8, 0, 0), "----------  Mon 02 Jun 90, PLeBiX v3.1\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_log_header(c.time, "PLeBiX v3.1"), c.line);
  }
}

TEST(FormatLogHeader, OutOfRangeCalendarFieldsStayInBounds) {
  std::tm odd = at(1997, 4, 5, 6, 0, 0, 0);
  odd.tm_wday = 7;
  odd.tm_mon = -1;
  EXPECT_EQ(format_log_header(odd, "X"), "----------  ??? 05 ??? 97, X\r\n");
}

// The errorlevel appears in the text only for LogExit::Errorlevel. The other reasons have fixed
// wording whatever number comes with them, as Unexpected with 7 shows.
TEST(LogExitText, OneLinePerWayOfEnding) {
  struct Case {
    LogExit reason;
    int errorlevel;
    const char* text;
  };
  const Case cases[] = {
      {LogExit::CarrierLost, 1, "Carrier lost, exiting door"},
      {LogExit::SysopHangUp, 2, "System operator terminating call, exiting door"},
      {LogExit::TimeExpired, 3, "User's time limit expired, exiting door"},
      {LogExit::Inactivity, 4, "User keyboard inactivity time limit exceeded, exiting door"},
      {LogExit::SysopDropToBbs, 5, "System operator returning user to BBS, exiting door"},
      {LogExit::Errorlevel, 0, "Exiting door with errorlevel 0"},
      {LogExit::Errorlevel, 1, "Exiting door with errorlevel 1"},
      {LogExit::Errorlevel, 255, "Exiting door with errorlevel 255"},
      {LogExit::Unexpected, 7, "Exiting door"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log_exit_text(c.reason, c.errorlevel), c.text);
  }
}

// A relative name is joined to the start directory, subdirectories included, and an absolute one
// replaces it. An empty name stands for DOOR.LOG.
TEST(LogFilePath, RelativeNamesComeFromTheStartDirectory) {
  EXPECT_EQ(log_file_path("PLB31.LOG", "/bbs/start"), fs::path("/bbs/start/PLB31.LOG"));
  EXPECT_EQ(log_file_path("logs/node1.log", "/bbs/start"), fs::path("/bbs/start/logs/node1.log"));
  EXPECT_EQ(log_file_path("", "/bbs/start"), fs::path("/bbs/start/DOOR.LOG"));
  EXPECT_EQ(log_file_path("/var/log/plebix.log", "/bbs/start"), fs::path("/var/log/plebix.log"));
}

// A DOS path's "\" is a separator, as "/" is; the drive is a directory name that
// no Linux machine has, so the log cannot be opened there and the bare name in
// the start directory is where it goes instead. A bare name has no such place.
TEST(LogFilePath, ADosPathIsAPathAndItsBareNameTheFallback) {
  EXPECT_EQ(log_file_path("C:\\BBS\\LOGS\\PLB31.LOG", "/bbs/start"), fs::path("/bbs/start/C:/BBS/LOGS/PLB31.LOG"));
  // With no drive in front, a leading backslash makes the path absolute, so the start directory
  // drops out.
  EXPECT_EQ(log_file_path("\\logs\\node1.log", "/bbs/start"), fs::path("/logs/node1.log"));
  EXPECT_EQ(log_fallback_path("C:\\BBS\\LOGS\\PLB31.LOG", "/bbs/start"), fs::path("/bbs/start/PLB31.LOG"));
  // A drive with no separator after it is also taken off, or the fallback would be a file named
  // C:PLB31.LOG.
  EXPECT_EQ(log_fallback_path("C:PLB31.LOG", "/bbs/start"), fs::path("/bbs/start/PLB31.LOG"));
  EXPECT_EQ(log_fallback_path("/var/log/plebix/node1.log", "/bbs/start"), fs::path("/bbs/start/node1.log"));
  // An empty path means there is no fallback. A bare name already lies in the start directory, so
  // falling back would only try the same file again; a name that ends in a separator has no file
  // part to use.
  EXPECT_EQ(log_fallback_path("PLB31.LOG", "/bbs/start"), fs::path());
  EXPECT_EQ(log_fallback_path("", "/bbs/start"), fs::path());
  EXPECT_EQ(log_fallback_path("logs/", "/bbs/start"), fs::path());
}

// A log in a fresh directory, with a clock the test sets.
class ActivityLogTest : public ::testing::Test {
 protected:
  // The clock reads this member at each call, so a test moves time by changing it between calls.
  // The starting value is the one k_session_start spells out.
  std::tm m_now = at(1997, 4, 5, 6, 14, 3, 27);
  TempDir m_dir;
  // Declared after m_now and m_dir, so the log is destroyed before the clock value and the
  // directory object it depends on.
  ActivityLog m_log{[this] { return m_now; }};

  // The program and caller names are fixed here because k_session_start contains them.
  void target(const fs::path& file) { m_log.set_target(file, "PLeBiX v3.1", "Jane Caller"); }
};

// What a successful open() adds: an empty line to set the session apart, the header, and the
// caller's entry. It holds for the fixture's unchanged clock and names, so tests that move the
// clock before opening write the text out in full.
constexpr const char* k_session_start =
    "\r\n"
    "----------  Sat 05 Apr 97, PLeBiX v3.1\r\n"
    "> 14:03:27  Jane Caller entering door\r\n";

TEST_F(ActivityLogTest, SessionStartedAndLeftAtOnce) {
  target(m_dir / "PLB31.LOG");
  ASSERT_TRUE(m_log.open());
  EXPECT_EQ(m_log.state(), ActivityLog::State::Open);
  EXPECT_TRUE(m_log.write("User has voted on 0 question(s)"));
  m_log.close(LogExit::Errorlevel, 0);
  EXPECT_EQ(m_log.state(), ActivityLog::State::Closed);
  EXPECT_EQ(read_file(m_dir / "PLB31.LOG"),
            std::string(k_session_start) +
                "> 14:03:27  User has voted on 0 question(s)\r\n"
                "> 14:03:27  Exiting door with errorlevel 0\r\n");
}

// The clock moves from second 0 to second 5 between open() and close(). A time kept from the
// opening would put 9:41:00 on both lines.
TEST_F(ActivityLogTest, EachLineTakesTheTimeItIsWritten) {
  target(m_dir / "PLB31.LOG");
  m_now = at(1997, 4, 5, 6, 9, 41, 0);
  ASSERT_TRUE(m_log.open());
  m_now.tm_sec = 5;
  m_log.close(LogExit::CarrierLost, 1);
  EXPECT_EQ(read_file(m_dir / "PLB31.LOG"),
            "\r\n----------  Sat 05 Apr 97, PLeBiX v3.1\r\n"
            ">  9:41:00  Jane Caller entering door\r\n"
            ">  9:41:05  Carrier lost, exiting door\r\n");
}

// Text already in the file must stay in front of both sessions. The second open() needs no new
// set_target(), since close() leaves the target in place.
TEST_F(ActivityLogTest, AppendsAndNeverChangesWhatIsThere) {
  const fs::path file = m_dir / "PLB31.LOG";
  write_file(file, "an older node's line\r\n");
  target(file);
  ASSERT_TRUE(m_log.open());
  m_log.close(LogExit::Errorlevel, 0);
  ASSERT_TRUE(m_log.open());  // a second session into the same file
  m_log.close(LogExit::SysopHangUp, 2);
  const std::string session_end = "> 14:03:27  Exiting door with errorlevel 0\r\n";
  EXPECT_EQ(read_file(file), "an older node's line\r\n" + std::string(k_session_start) + session_end +
                                 k_session_start +
                                 "> 14:03:27  System operator terminating call, exiting door\r\n");
}

// A write to a closed log gives the same start as open() would, followed by its own line. The file
// is read while the log is still open, so the line must have reached it by the time write()
// returns.
TEST_F(ActivityLogTest, WriteOpensAClosedLogFirst) {
  target(m_dir / "PLB31.LOG");
  EXPECT_TRUE(m_log.write("User adding questions: Best pizza?"));
  EXPECT_EQ(m_log.state(), ActivityLog::State::Open);
  EXPECT_EQ(read_file(m_dir / "PLB31.LOG"),
            std::string(k_session_start) + "> 14:03:27  User adding questions: Best pizza?\r\n");
}

// Being switched off counts as success: open() and write() return true, so a caller does not take
// a log nobody wants for a failed one. The state also outlasts close(), which must not turn it
// into Closed.
TEST_F(ActivityLogTest, SwitchedOffWritesNothingAndCreatesNoFile) {
  target(m_dir / "PLB31.LOG");
  m_log.switch_off();
  EXPECT_TRUE(m_log.open());
  EXPECT_TRUE(m_log.write("User has voted on 0 question(s)"));
  m_log.write_if_open("Entering sysop chat mode");
  m_log.close(LogExit::Errorlevel, 0);
  EXPECT_EQ(m_log.state(), ActivityLog::State::SwitchedOff);
  EXPECT_FALSE(fs::exists(m_dir / "PLB31.LOG"));
}

TEST_F(ActivityLogTest, UnopenableFileIsRetriedByLaterWrites) {
  // A directory that does not exist yet cannot take the file, whoever runs the test.
  const fs::path file = m_dir / "logs" / "PLB31.LOG";
  target(file);
  EXPECT_FALSE(m_log.open());
  EXPECT_EQ(m_log.state(), ActivityLog::State::Closed);
  m_log.write_if_open("User paging system operator");  // lost: the log is not open
  EXPECT_FALSE(m_log.write("User adding questions: Lost?"));
  m_log.close(LogExit::Errorlevel, 0);  // never opened: no exit line, no file
  EXPECT_FALSE(fs::exists(file));

  // With the directory in place the next write() opens the log by itself; no call has to reset the
  // earlier failure.
  fs::create_directory(m_dir / "logs");
  // The clock moves on so that the start line shows when the file was really opened: 14:10:27, not
  // the 14:03:27 of the failed attempts.
  m_now.tm_min = 10;
  EXPECT_TRUE(m_log.write("User has voted on 1 question(s)"));
  m_log.close(LogExit::TimeExpired, 3);
  EXPECT_EQ(read_file(file),
            "\r\n----------  Sat 05 Apr 97, PLeBiX v3.1\r\n"
            "> 14:10:27  Jane Caller entering door\r\n"
            "> 14:10:27  User has voted on 1 question(s)\r\n"
            "> 14:10:27  User's time limit expired, exiting door\r\n");
}

// Unlike write(), write_if_open() never opens the log. An event before the opening or after the
// close is dropped and creates no file.
TEST_F(ActivityLogTest, EventsAreWrittenOnlyWhileOpen) {
  target(m_dir / "PLB31.LOG");
  m_log.write_if_open("Invoking operating system shell");
  EXPECT_FALSE(fs::exists(m_dir / "PLB31.LOG"));
  ASSERT_TRUE(m_log.open());
  m_log.write_if_open("Returning from operating system shell");
  m_log.close(LogExit::Unexpected, 0);
  m_log.write_if_open("Terminating sysop chat mode");  // after the close: dropped
  EXPECT_EQ(read_file(m_dir / "PLB31.LOG"),
            std::string(k_session_start) +
                "> 14:03:27  Returning from operating system shell\r\n"
                "> 14:03:27  Exiting door\r\n");
}

// The first reason given stands. The second close() finds the log closed and adds nothing, so a
// general clean-up call may follow a specific one.
TEST_F(ActivityLogTest, ExactlyOneExitLine) {
  target(m_dir / "PLB31.LOG");
  ASSERT_TRUE(m_log.open());
  m_log.close(LogExit::Inactivity, 4);
  m_log.close(LogExit::Unexpected, 0);
  EXPECT_EQ(read_file(m_dir / "PLB31.LOG"),
            std::string(k_session_start) +
                "> 14:03:27  User keyboard inactivity time limit exceeded, exiting door\r\n");
}

// A start that failed before there was a caller: the header and one entry, long
// enough for every place searched, and the file closed again.
TEST_F(ActivityLogTest, AReportIsAHeaderAndOneEntry) {
  const fs::path file = m_dir / "PLB31.LOG";
  write_file(file, "an older node's line\r\n");
  target(file);
  // 645 characters, more than an ordinary entry may hold, so the report would come out short if it
  // were cut at k_max_log_text.
  const std::string report = "Unable to read door information (drop) file. " + std::string(600, 'p');
  m_now.tm_hour = 9;
  EXPECT_TRUE(m_log.write_report(report));
  EXPECT_EQ(m_log.state(), ActivityLog::State::Closed);
  // The report stands alone after the header, with no line for a caller entering and no exit line.
  EXPECT_EQ(read_file(file), "an older node's line\r\n\r\n----------  Sat 05 Apr 97, PLeBiX v3.1\r\n"
                             ">  9:03:27  " + report + "\r\n");
  // Cut only past k_max_log_report_text.
  fs::remove(file);
  // Longer than the report limit, so exactly k_max_log_report_text characters must remain.
  EXPECT_TRUE(m_log.write_report(std::string(3000, 'x')));
  EXPECT_TRUE(read_file(file).ends_with(">  9:03:27  " + std::string(k_max_log_report_text, 'x') +
                                        "\r\n"));
}

// Here false means that no report was written, whatever the cause. A switched-off log returns
// false as well, although write() returns true in that state.
TEST_F(ActivityLogTest, AReportIsWrittenOnlyByAClosedLogThatCanOpen) {
  target(m_dir / "logs" / "PLB31.LOG");
  EXPECT_FALSE(m_log.write_report("Unable to access configuration file."));
  // The missing logs directory is not created on the way.
  EXPECT_TRUE(fs::is_empty(m_dir.path()));
  target(m_dir / "PLB31.LOG");
  m_log.switch_off();
  EXPECT_FALSE(m_log.write_report("Unable to access configuration file."));
  EXPECT_FALSE(fs::exists(m_dir / "PLB31.LOG"));
}

// The target cannot be opened: the fallback is, and stays the log's file; what
// failed first is told. With neither, nothing opens and both failures are told.
TEST_F(ActivityLogTest, AFallbackTakesTheLogWhenTheTargetCannotBeOpened) {
  const fs::path wanted = m_dir / "C:" / "BBS" / "PLB31.LOG";
  target(wanted);
  m_log.set_fallback(m_dir / "PLB31.LOG");
  ASSERT_TRUE(m_log.open());
  EXPECT_EQ(m_log.file(), m_dir / "PLB31.LOG");
  // Each failure holds the path, the errno value and a flag, which is false here as no link guard
  // is set. ENOENT comes from the missing directories above the file.
  EXPECT_EQ(m_log.open_failures(), (std::vector<LogOpenFailure>{{wanted, ENOENT, false}}));
  m_log.close(LogExit::Errorlevel, 0);
  // The list of failures belongs to the latest open(). This one goes straight to the fallback, so
  // the earlier failure must be gone.
  EXPECT_TRUE(m_log.open());
  EXPECT_EQ(m_log.open_failures(), std::vector<LogOpenFailure>{}) << "the fallback is the file now";
  m_log.close(LogExit::Errorlevel, 0);
  EXPECT_EQ(read_file(m_dir / "PLB31.LOG"), std::string(k_session_start) +
                                                "> 14:03:27  Exiting door with errorlevel 0\r\n" + k_session_start +
                                                "> 14:03:27  Exiting door with errorlevel 0\r\n");
  EXPECT_FALSE(fs::exists(m_dir / "C:"));

  ActivityLog neither{[this] { return m_now; }};
  // A directory at the fallback's name cannot be opened for writing, which gives EISDIR. The two
  // failures are listed in the order tried, target first.
  fs::create_directory(m_dir / "taken");
  neither.set_target(wanted, "PLeBiX v3.1", "Jane Caller");
  neither.set_fallback(m_dir / "taken");
  EXPECT_FALSE(neither.open());
  EXPECT_EQ(neither.open_failures(),
            (std::vector<LogOpenFailure>{{wanted, ENOENT, false}, {m_dir / "taken", EISDIR, false}}));
}

// Where the guard says others may plant a link, a link at the log's name is not
// followed, not even to nowhere (O_CREAT would make its target), and a file with
// a second name is not used: the caller's name never reaches another file of the
// door's user. Elsewhere the sysop's own link is followed as ever.
TEST_F(ActivityLogTest, TheGuardRefusesLinksAtTheLogsName) {
  const fs::path log = m_dir / "PLB31.LOG";
  const fs::path secret = m_dir / "secret";
  write_file(secret, "private\n");
  // Captured by reference, so the same guard can be turned off later in the test.
  bool guarded = true;
  // The guard is asked about the log's own path, not about its directory or the place a link leads
  // to.
  m_log.set_link_guard([&](const fs::path& file) {
    EXPECT_EQ(file, log);
    return guarded;
  });
  target(log);
  struct Case {
    const char* what;
    // A function, so that each link is made just before its attempt; all three use the same name
    // and could not exist together.
    std::function<void()> plant;
    // ELOOP is what Linux gives when an open that must not follow links meets one. A hard link is
    // an ordinary file to open, so it is told apart by its count of names and reported as EMLINK.
    int error;
  };
  const Case cases[] = {
      {"a symbolic link", [&] { fs::create_symlink(secret, log); }, ELOOP},
      {"a link to nowhere", [&] { fs::create_symlink(m_dir / "made-elsewhere", log); }, ELOOP},
      {"a second name", [&] { fs::create_hard_link(secret, log); }, EMLINK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    EXPECT_FALSE(m_log.open());
    // The flag is true because the guard was in force for this path.
    EXPECT_EQ(m_log.open_failures(), (std::vector<LogOpenFailure>{{log, c.error, true}}));
    EXPECT_EQ(read_file(secret), "private\n");
    EXPECT_FALSE(fs::exists(m_dir / "made-elsewhere"));
    // Removes the planted name only. The secret file stays, and after the hard link case it has a
    // single name again.
    fs::remove(log);
  }
  // A file of its own there is the log, guard or not.
  ASSERT_TRUE(m_log.open());
  m_log.close(LogExit::Errorlevel, 0);
  // symlink_status looks at the name itself and does not follow it, so a link there could not pass
  // for a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
  fs::remove(log);
  guarded = false;
  fs::create_symlink(secret, log);
  ASSERT_TRUE(m_log.open());
  m_log.close(LogExit::Errorlevel, 0);
  // With the guard saying no, the session is added through the link, after the text the secret
  // file already had.
  EXPECT_TRUE(read_file(secret).starts_with("private\n\r\n----------  "));
}

// With no set_target() there is no path to try, so both calls fail and nothing appears in the
// directory.
TEST_F(ActivityLogTest, WithoutATargetNothingOpens) {
  EXPECT_FALSE(m_log.open());
  EXPECT_FALSE(m_log.write("text"));
  EXPECT_TRUE(fs::is_empty(m_dir.path()));
}

}  // namespace
}  // namespace plebix::text
