// A start that cannot go on tells the sysop why: besides the two lines on the
// caller's screen (which the host clears at once), the reason and every place
// searched go to the activity log and to the system log, here a socket of the
// test's own in place of /dev/log.
#include "door/kit/start_failure.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "door/kit/activity_log_session.h"
#include "door/kit/kit.h"
#include "door/kit/os/directory_access.h"
#include "tests/support/door_output.h"
#include "tests/support/manual_clock.h"
#include "tests/support/scripted_connection.h"
#include "tests/support/session_fixture.h"
#include "tests/support/syslog_listener.h"

namespace plebix::kit {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::SessionEnded;
using test::write_file;

const fs::path k_samples = fs::path(PLEBIX_SOURCE_DIR) / "tests/data/dropfiles";
const std::string k_help_line =
    "Use the -HELP command line option for help, or -LOCAL for local mode.\n";
const std::string k_config_message =
    "PLeBiX v3.1: Unable to access configuration file.\n" + k_help_line;
const std::string k_drop_message =
    "PLeBiX v3.1: Unable to read door information (drop) file.\n" + k_help_line;
const std::string k_no_layout =
    "1000 bytes, which fits no EXITINFO.BBS layout (RemoteAccess 2363 bytes, QuickBBS 644, 702 or "
    "903)";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A remote caller's DORINFO1.DEF.
const std::string k_dorinfo =
    "THE LIGHTHOUSE BBS\r\nDANA\r\nWHITFIELD\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nWALTER\r\n"
    "HENSLEY\r\nDULUTH, MN\r\n1\r\n50\r\n73\r\n-1\r\n";

// The environment's drop-file directories and node are the test's own.
class CleanEnvironment {
 public:
  CleanEnvironment() {
    for (const char* name : {"RA", "QUICK", "PCB", "BBS", "TASK"}) {
      const char* value = std::getenv(name);
      m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~CleanEnvironment() {
    for (const auto& [name, value] : m_saved) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class StartFailure : public ::testing::Test {
 protected:
  StartFailure() { kit_log_discard(); }
  ~StartFailure() override { kit_log_discard(); }

  // door_init as the door starts it, with `config` as the configuration file's
  // name and `drop_option` as -D, and door_exit(0) when it returns; the exit code.
  // m_session_up says whether door_init got as far as starting the session.
  int start(const std::string& config, const std::string& drop_option = "",
            const fs::path& program_dir = {}, const std::function<void(DoorControl&)>& adjust = {}) {
    ScopedKit k;
    k->clock = &m_clock;
    k->program_directory = program_dir.empty() ? m_program_dir.path() : program_dir;
    k->line = std::make_unique<test::ScriptedConnection>(m_clock);
    k->terminate = [](int code) { throw SessionEnded{code}; };
    k->system_log_socket = m_syslog.path().string();
    DoorControl& c = k->control;
    c.use_config_file = true;
    m_config_name = config;
    c.config_file_name = m_config_name.c_str();
    c.log_enabled = true;
    std::snprintf(c.log_file_name, sizeof c.log_file_name, "%s", "PLB31.LOG");
    std::snprintf(c.program_name, sizeof c.program_name, "%s", "PLeBiX v3.1");
    std::snprintf(c.drop_file_path, sizeof c.drop_file_path, "%s", drop_option.c_str());
    if (adjust) adjust(c);
    ::testing::internal::CaptureStdout();
    int code = -1;
    try {
      door_init();
      door_exit(0, false);
    } catch (const SessionEnded& e) {
      code = e.code;
    }
    m_session_up = k->started;
    m_stdout = ::testing::internal::GetCapturedStdout();
    kit_log_discard();
    return code;
  }

  // The texts of the syslog records that arrived, each checked for its form:
  // "<PRI>Mmm dd hh:mm:ss tag[pid]: ".
  std::vector<std::string> syslog_texts(int priority) {
    std::vector<std::string> texts;
    const std::string pri = "<" + std::to_string(priority) + ">";
    const std::string tag = std::string(" ") + program_invocation_short_name + "[" +
                            std::to_string(::getpid()) + "]: ";
    auto digits = [](const std::string& r, std::size_t at, std::size_t n) {
      for (std::size_t i = at; i < at + n; ++i) {
        if (i >= r.size() || !std::isdigit(static_cast<unsigned char>(r[i]))) return false;
      }
      return true;
    };
    for (const auto& record : m_syslog.take()) {
      // "<11>" "Apr" " " " 5" " " "09:03:07" then the tag.
      const std::size_t time_at = pri.size() + 7;
      const bool form = record.starts_with(pri) && record.size() > time_at + 8 &&
                        std::isupper(static_cast<unsigned char>(record[pri.size()])) &&
                        record[pri.size() + 3] == ' ' && record[pri.size() + 6] == ' ' &&
                        digits(record, pri.size() + 5, 1) && digits(record, time_at, 2) &&
                        record[time_at + 2] == ':' && digits(record, time_at + 3, 2) &&
                        record[time_at + 5] == ':' && digits(record, time_at + 6, 2) &&
                        record.compare(time_at + 8, tag.size(), tag) == 0;
      EXPECT_TRUE(form) << record;
      texts.push_back(form ? record.substr(time_at + 8 + tag.size()) : record);
    }
    return texts;
  }

  std::string in_dir(const std::string& text) { return replaced(text, "%DIR%", m_dir.path().string()); }

  // The warning of a remote session run as root; `mode` as "(mode 0755, owner bbs)".
  std::string root_warning(const std::string& mode) {
    return in_dir("The door runs as root: the poll files it creates in %DIR% ") + mode +
           " belong to root, and the door run as the BBS's user cannot write them; start it as the BBS's user";
  }

  CleanEnvironment m_environment;
  test::TempDir m_program_dir;  // where the program's own file is, away from the door's
  test::TempDir m_dir;
  test::SyslogListener m_syslog{m_dir / "syslog.sock"};
  test::ManualClock m_clock;
  std::string m_config_name;
  std::string m_stdout;
  bool m_session_up = false;
};

TEST_F(StartFailure, TheReasonWithEveryPlaceSearchedGoesToBothLogs) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // "dir/" makes a directory
    std::string config;
    std::string drop_option;
    std::string message;  // on standard output
    std::string report;   // "%DIR%" stands for the start directory
    std::string log;      // where the report is logged; "" nowhere
  };
  const std::string exitinfo_cut = read_file(k_samples / "exitinfo-remote/EXITINFO.BBS").substr(0, 1000);
  const Case cases[] = {
      {"no configuration file", {}, "plb1.cfg", "", k_config_message,
       "Unable to access configuration file. Tried %DIR%/plb1.cfg: No such file or directory "
       "(nor in another case)",
       "PLB31.LOG"},
      {"configuration file in a directory that is not there", {}, "/no/such/dir/plb1.cfg", "",
       k_config_message,
       "Unable to access configuration file. Tried /no/such/dir/plb1.cfg: No such file or "
       "directory (nor in another case); %DIR%/plb1.cfg: No such file or directory (nor in "
       "another case)",
       "PLB31.LOG"},
      {"configuration file that is a directory", {{"plb1.cfg/", ""}}, "plb1.cfg", "",
       k_config_message, "Unable to access configuration file. Tried %DIR%/plb1.cfg: Is a directory",
       "PLB31.LOG"},
      {"no drop file anywhere",
       {{"plb1.cfg", "Node 1\r\nBBSDir %DIR%/bbs/DOOR.SYS\r\n"}, {"bbs/", ""}}, "plb1.cfg",
       "%DIR%/host/node1", k_drop_message,
       "Unable to read door information (drop) file. Looked in -D %DIR%/host/node1: no such "
       "directory; BBSDir %DIR%/bbs/DOOR.SYS: no such file; current directory %DIR%: no drop file",
       "PLB31.LOG"},
      {"a cut EXITINFO.BBS alone", {{"plb1.cfg", "Node 1\r\n"}, {"EXITINFO.BBS", exitinfo_cut}},
       "plb1.cfg", "", k_drop_message,
       "Unable to read door information (drop) file. Looked in current directory %DIR%: "
       "EXITINFO.BBS: " + k_no_layout,
       "PLB31.LOG"},
      {"the log where LogFileName says",
       {{"plb1.cfg", "LogFileName logs/node1.log\r\n"}, {"logs/", ""}}, "plb1.cfg", "",
       k_drop_message,
       "Unable to read door information (drop) file. Looked in current directory %DIR%: no drop "
       "file",
       "logs/node1.log"},
      {"DisableLogging: the system log alone", {{"plb1.cfg", "DisableLogging\r\n"}}, "plb1.cfg", "",
       k_drop_message,
       "Unable to read door information (drop) file. Looked in current directory %DIR%: no drop "
       "file",
       ""},
      {"an unwritable log: the system log alone", {{"plb1.cfg", "LogFileName nowhere/x.log\r\n"}},
       "plb1.cfg", "", k_drop_message,
       "Unable to read door information (drop) file. Looked in current directory %DIR%: no drop "
       "file",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : fs::directory_iterator(m_dir.path())) {
      if (entry.path() != m_syslog.path()) fs::remove_all(entry.path());
    }
    for (const auto& [name, bytes] : c.files) {
      if (name.back() == '/') {
        fs::create_directories(m_dir / name);
      } else {
        write_file(m_dir / name, in_dir(bytes));
      }
    }
    EXPECT_EQ(start(c.config, in_dir(c.drop_option)), 0);
    EXPECT_FALSE(m_session_up);
    EXPECT_EQ(m_stdout, c.message);
    const std::string report = in_dir(c.report);
    EXPECT_EQ(syslog_texts(11), std::vector<std::string>{report});
    if (c.log.empty()) {
      EXPECT_FALSE(fs::exists(m_dir / "PLB31.LOG"));
      continue;
    }
    const auto log = test::log_texts(m_dir / c.log);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "");
    EXPECT_TRUE(log[1].starts_with("----------  ") && log[1].ends_with(", PLeBiX v3.1")) << log[1];
    EXPECT_EQ(log[2], report);
    EXPECT_TRUE(read_file(m_dir / c.log).ends_with(report + "\r\n"));
  }
}

// A host that does not enter the door's directory starts the door where the
// program is (/usr/bin): the door finds no configuration there, and its log must
// not go there, under any name of that directory; the system log has it all.
TEST_F(StartFailure, NothingIsLoggedWhereTheProgramItselfIs) {
  const std::string report =
      in_dir("Unable to access configuration file. Tried %DIR%/plb1.cfg: No such file or directory "
             "(nor in another case)");
  EXPECT_EQ(start("plb1.cfg", "", m_dir.path()), 0);
  EXPECT_EQ(m_stdout, k_config_message);
  EXPECT_EQ(syslog_texts(11), std::vector<std::string>{report});
  EXPECT_FALSE(fs::exists(m_dir / "PLB31.LOG"));

  fs::create_directory_symlink(m_dir.path(), m_program_dir / "bin");
  EXPECT_EQ(start("plb1.cfg", "", m_program_dir / "bin"), 0);
  EXPECT_EQ(syslog_texts(11), std::vector<std::string>{report});
  EXPECT_FALSE(fs::exists(m_dir / "PLB31.LOG"));

  // A LogFileName that names the program's directory, read from a configuration
  // file elsewhere.
  write_file(m_dir / "plb1.cfg", "LogFileName " + (m_program_dir / "node1.log").string() + "\r\n");
  EXPECT_EQ(start("plb1.cfg"), 0);
  EXPECT_EQ(m_stdout, k_drop_message);
  EXPECT_EQ(syslog_texts(11).size(), 1u);
  EXPECT_FALSE(fs::exists(m_program_dir / "node1.log"));
}

// Paths come from outside (the command line, the environment); a control byte in
// one must not break a log line or a syslog record.
TEST_F(StartFailure, ControlBytesInAPathCannotBreakALine) {
  EXPECT_EQ(start("plb\n1\x1b.cfg"), 0);
  const std::string report =
      in_dir("Unable to access configuration file. Tried %DIR%/plb?1?.cfg: No such file or "
             "directory (nor in another case)");
  EXPECT_EQ(syslog_texts(11), std::vector<std::string>{report});
  EXPECT_EQ(test::log_texts(m_dir / "PLB31.LOG").back(), report);
}

// A DoorDir that cannot be entered ends the session after the log has opened:
// the reason, with the full path, is an entry of the session's log and a record
// of the system log.
TEST_F(StartFailure, ADoorDirThatCannotBeEnteredIsReportedWithItsFullPath) {
  write_file(m_dir / "DORINFO1.DEF", k_dorinfo);
  write_file(m_dir / "plb1.cfg", "DoorDir missing\r\n");
  EXPECT_EQ(start("plb1.cfg"), 0);
  EXPECT_TRUE(m_session_up);
  const std::string report =
      in_dir("Unable to enter door directory missing (%DIR%/missing): No such file or directory");
  EXPECT_EQ(syslog_texts(11), std::vector<std::string>{report});
  const auto log = test::log_texts(m_dir / "PLB31.LOG");
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[2], "WALTER HENSLEY entering door");
  EXPECT_EQ(log[3], report);
  EXPECT_EQ(log[4], "Exiting door with errorlevel 0");
}

// A file refused beside the one that was read is a warning: the session runs.
TEST_F(StartFailure, ADropFilePassedOverIsAWarning) {
  write_file(m_dir / "EXITINFO.BBS",
             read_file(k_samples / "exitinfo-remote/EXITINFO.BBS").substr(0, 1000));
  write_file(m_dir / "DORINFO1.DEF", k_dorinfo);
  write_file(m_dir / "plb1.cfg", "Node 1\r\n");
  EXPECT_EQ(start("plb1.cfg"), 0);
  EXPECT_TRUE(m_session_up);
  EXPECT_EQ(m_stdout, "");
  const std::string report = in_dir("Drop file passed over: %DIR%/EXITINFO.BBS: " + k_no_layout);
  EXPECT_EQ(syslog_texts(12), std::vector<std::string>{report});
  const auto log = test::log_texts(m_dir / "PLB31.LOG");
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[2], "WALTER HENSLEY entering door");
  EXPECT_EQ(log[3], report);
}

// The host's -D place is the session's: a drop file's name there that cannot be
// read as one (a FIFO, a link to nothing, a directory) ends the search with the
// usual message and the reason, and the door never goes on to BBSDir, whose file
// may be another node's caller.
TEST_F(StartFailure, ADropFileNameInTheHostsPlaceThatIsNoFileEndsTheSearch) {
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> make;
    std::string why;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "a FIFO, not a regular file"},
      {"a link to nothing", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone", p); },
       "a link to nothing (%DIR%/host/gone)"},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "a directory, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : fs::directory_iterator(m_dir.path())) {
      if (entry.path() != m_syslog.path()) fs::remove_all(entry.path());
    }
    fs::create_directories(m_dir / "host");
    fs::create_directories(m_dir / "bbs");
    write_file(m_dir / "bbs" / "DORINFO1.DEF", k_dorinfo);  // another node's caller
    write_file(m_dir / "plb1.cfg", in_dir("Node 1\r\nBBSDir %DIR%/bbs\r\n"));
    c.make(m_dir / "host" / "DOOR.SYS");
    for (const std::string& option : {in_dir("%DIR%/host"), in_dir("%DIR%/host/door.sys")}) {
      SCOPED_TRACE(option);
      fs::remove(m_dir / "PLB31.LOG");
      EXPECT_EQ(start("plb1.cfg", option), 0);
      EXPECT_FALSE(m_session_up);
      EXPECT_EQ(m_stdout, k_drop_message);
      const std::string report = "Unable to read door information (drop) file. Looked in -D " + option +
                                 ": DOOR.SYS: " + in_dir(c.why);
      EXPECT_EQ(syslog_texts(11), std::vector<std::string>{report});
      const auto log = test::log_texts(m_dir / "PLB31.LOG");
      ASSERT_EQ(log.size(), 3u);
      EXPECT_EQ(log[2], report);
    }
  }
}

// A door directory that other users may write is a warning at every start, in
// both logs; the session runs. The sticky bit does not help: others may still
// create the poll files' names before the door does. Only the door's user (or
// root) owning it without group or world write keeps it quiet.
TEST_F(StartFailure, ADoorDirectoryOthersMayWriteIsAWarning) {
  write_file(m_dir / "DORINFO1.DEF", k_dorinfo);
  write_file(m_dir / "plb1.cfg", "Node 1\r\n");
  struct Case {
    fs::perms mode;
    const char* shown;  // in the warning; nullptr: no warning
  };
  const Case cases[] = {
      {fs::perms::all, "0777"},
      {fs::perms::all | fs::perms::sticky_bit, "1777"},
      {fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec, "0775"},
      {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
           fs::perms::others_exec,
       nullptr},
      {fs::perms::owner_all, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown != nullptr ? c.shown : "private");
    fs::permissions(m_dir.path(), c.mode);
    EXPECT_EQ(start("plb1.cfg"), 0);
    fs::permissions(m_dir.path(), fs::perms::owner_all);
    EXPECT_TRUE(m_session_up);
    EXPECT_EQ(m_stdout, "");
    const auto log = test::log_texts(m_dir / "PLB31.LOG");
    fs::remove(m_dir / "PLB31.LOG");
    if (c.shown == nullptr) {
      EXPECT_EQ(syslog_texts(12), std::vector<std::string>{});
      EXPECT_EQ(log.size(), 4u);
      continue;
    }
    const std::string mode = std::string("(mode ") + c.shown + ", owner " + user_name(::geteuid()) + ")";
    std::vector<std::string> reports{
        in_dir("Other users may write the door directory %DIR% ") + mode +
        ": no link there is taken as a poll file; give it to the door's user, mode 0755"};
    // Root's poll files there would lock out every other user's door.
    if (::geteuid() == 0) reports.push_back(root_warning(mode));
    EXPECT_EQ(syslog_texts(12), reports);
    ASSERT_EQ(log.size(), 4u + reports.size());
    EXPECT_EQ(log[2], "WALTER HENSLEY entering door");
    EXPECT_EQ(std::vector<std::string>(log.begin() + 3, log.end() - 1), reports);
  }
}

// A remote session run as root in a door directory of the BBS's user: the poll
// files it creates are root's, and the BBS's user's doors cannot write them
// afterwards. Both logs say so; the session runs. A local session (the sysop
// trying the door at the console) and a directory of root's own say nothing.
TEST_F(StartFailure, ARemoteSessionRunAsRootInTheBbsUsersDirectoryIsAWarning) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, whose files lock another user out";
  constexpr uid_t k_bbs_user = 65534;
  write_file(m_dir / "DORINFO1.DEF", k_dorinfo);
  write_file(m_dir / "plb1.cfg", "Node 1\r\n");
  ASSERT_EQ(::chown(m_dir.path().c_str(), k_bbs_user, k_bbs_user), 0);
  fs::permissions(m_dir.path(), static_cast<fs::perms>(0755));
  EXPECT_EQ(start("plb1.cfg"), 0);
  const std::string mode = "(mode 0755, owner " + user_name(k_bbs_user) + ")";
  const std::string shared = in_dir("Other users may write the door directory %DIR% ") + mode +
                             ": no link there is taken as a poll file; give it to the door's user, mode 0755";
  EXPECT_EQ(syslog_texts(12), (std::vector<std::string>{shared, root_warning(mode)}));
  auto log = test::log_texts(m_dir / "PLB31.LOG");
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[4], root_warning(mode));
  fs::remove(m_dir / "PLB31.LOG");

  EXPECT_EQ(start("plb1.cfg", "", {}, [](DoorControl& c) {
              c.local_mode = true;
              std::snprintf(c.user_name, sizeof c.user_name, "%s", "Dana Whitfield");
            }),
            0);
  EXPECT_EQ(syslog_texts(12), std::vector<std::string>{shared});
  fs::remove(m_dir / "PLB31.LOG");

  ASSERT_EQ(::chown(m_dir.path().c_str(), 0, 0), 0);
  EXPECT_EQ(start("plb1.cfg"), 0);
  EXPECT_EQ(syslog_texts(12), std::vector<std::string>{});
  EXPECT_EQ(test::log_texts(m_dir / "PLB31.LOG").size(), 4u);
}

}  // namespace
}  // namespace plebix::kit
