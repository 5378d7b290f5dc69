// The sysop at the console of a local session of the built door: the sysop keys
// arrive on the same terminal as the caller's, and each leaves the exit code, the
// log lines and the drop-file bytes the host expects. The drop file says the
// session is local (DOOR.SYS COM0:, EXITINFO.BBS rate 0), so the door reads it,
// runs at the console and writes it back at the end.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/door_host.h"
#include "tests/support/vterm_screen.h"

namespace plebix::test::door_host {
namespace {

const std::string k_caller = "Walter Hensley";
const std::string k_hang_up_line = "System operator terminating call, exiting door";
const std::string k_to_bbs_line = "System operator returning user to BBS, exiting door";
const std::string k_menu_text = "Quit to the BbS";
const std::string k_chat_text = "The system operator is here to chat with you.";
const std::string k_split_screen_text = "SpLiTScreeN ChaT";
constexpr Ms k_deadline = 15s;

// The console's screen as the sysop sees it, rendered from the output so far.
class Console {
 public:
  explicit Console(PtyChild& door) : m_door(door) {}
  bool shows(const std::string& text, Ms timeout = k_deadline) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::string& out = m_door.output();
      if (out.size() > m_fed) m_vt.feed(std::string_view(out).substr(m_fed));
      m_fed = out.size();
      if (contains(all(), text)) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      m_door.read_until("\x01\x02 not sent", 50ms);
    }
  }
  std::string all() const {
    std::string s;
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) s += static_cast<char>(m_vt.cell(r, c).byte);
      s += '\n';
    }
    return s;
  }

 private:
  PtyChild& m_door;
  VtermScreen m_vt;
  std::size_t m_fed = 0;
};

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::vector<std::size_t> changed_offsets(const std::string& a, const std::string& b) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) out.push_back(i);
  }
  return out;
}

std::vector<std::string> log_of(std::vector<std::string> entries, const std::string& exit_line) {
  std::vector<std::string> log = {"", "----------  ", k_caller + " entering door"};
  log.insert(log.end(), entries.begin(), entries.end());
  log.push_back("User has voted on 0 question(s)");
  log.push_back(exit_line);
  return log;
}

class LocalSysop : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string hours;
    for (const char* day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}) {
      hours += std::string(day) + "PagingHours 00:00 00:00\r\n";  // the sysop is always there
    }
    write_file(dir / "plb1.cfg", "Node 1\r\nBBSDir " + dir.path().string() +
                                     "\r\nSysopName Dana Whitfield\r\nInactivityTimeout 600\r\n" + hours);
  }
  // DOOR.SYS of the sample as a local session's: COM0:, and line 20 as given.
  std::string local_door_sys(const std::string& graphics = "GR") {
    return with_line(with_line(sample("door-sys-remote", "DOOR.SYS"), 1, "COM0:"), 20, graphics);
  }
  std::unique_ptr<PtyChild> start(const Environment& env = {}) {
    m_started = std::chrono::steady_clock::now();
    auto door = door_on_pty({"plb1.cfg"}, env);
    return door;
  }
  // Whole seconds since the door started, rounded up.
  long seconds_since_start() const {
    return static_cast<long>(
        std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - m_started).count());
  }

  TempDir dir;
  std::chrono::steady_clock::time_point m_started;
};

// Time up twice, then hang up: the two minutes reach DOOR.SYS lines 18 and 19,
// whatever the session used meanwhile is taken off, every other byte stays.
TEST_F(LocalSysop, TwoMinutesMoreThenHangUpInDoorSys) {
  const std::string original = local_door_sys();  // 4380 s, 73 min
  write_file(dir / "DOOR.SYS", original);
  auto door = start();
  Console console(*door);
  ASSERT_TRUE(console.shows(k_menu_text)) << console.all();
  door->send("\x1b+");
  door->send("\x0f+");
  door->send("\x1bh");
  EXPECT_EQ(door->wait_exit(k_deadline), 2);
  const long used = seconds_since_start();
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log_of({}, k_hang_up_line)));
  EXPECT_TRUE(host_settings_back(*door));

  const std::string after = read_file(dir / "DOOR.SYS");
  const auto lines_after = crlf_lines(after);
  const auto lines_before = crlf_lines(original);
  ASSERT_EQ(lines_after.size(), lines_before.size());
  for (std::size_t i = 0; i < lines_before.size(); ++i) {
    if (i == 17 || i == 18) continue;
    EXPECT_EQ(lines_after[i], lines_before[i]) << "line " << i + 1;
  }
  const long seconds = std::stol(lines_after[17]);
  EXPECT_LE(seconds, 4380 + 120);
  EXPECT_GE(seconds, 4380 + 120 - used);
  EXPECT_EQ(lines_after[18], std::to_string(seconds / 60));
  EXPECT_EQ(with_line(with_line(after, 18, "4380"), 19, "73"), original) << "line ends and the rest as they were";
}

TEST_F(LocalSysop, TwoMinutesMoreThenHangUpInExitInfo) {
  std::string original = sample("exitinfo-remote", "EXITINFO.BBS");  // TimeLimit 73
  original[0] = original[1] = '\0';  // rate 0: the sysop at the console
  write_file(dir / "EXITINFO.BBS", original);
  auto door = start();
  Console console(*door);
  ASSERT_TRUE(console.shows(k_menu_text)) << console.all();
  door->send("\x1b+\x1b[1;3A");
  door->send("\x0fh");
  EXPECT_EQ(door->wait_exit(k_deadline), 2);
  const long used = seconds_since_start();
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log_of({}, k_hang_up_line)));
  const std::string after = read_file(dir / "EXITINFO.BBS");
  ASSERT_EQ(after.size(), original.size());
  const auto changed = changed_offsets(original, after);
  EXPECT_TRUE(changed.empty() || changed == std::vector<std::size_t>{1293}) << changed.size();
  const int minutes = static_cast<unsigned char>(after[1293]) | (static_cast<unsigned char>(after[1294]) << 8);
  EXPECT_LE(minutes, 75);
  EXPECT_GE(minutes, (75 * 60 - used) / 60);
}

// ---- every key that ends the session ----

struct EndingKey {
  const char* name;
  const char* keys;
  int code;
  const char* exit_line;
  bool locked_out;
};

void PrintTo(const EndingKey& k, std::ostream* os) { *os << k.name; }

class LocalSysopEnding : public LocalSysop, public ::testing::WithParamInterface<EndingKey> {};

TEST_P(LocalSysopEnding, GivesItsExitCodeLogLineAndDropFile) {
  const EndingKey& k = GetParam();
  const std::string original = local_door_sys();
  write_file(dir / "DOOR.SYS", original);
  auto door = start();
  Console console(*door);
  ASSERT_TRUE(console.shows(k_menu_text)) << console.all();
  door->send(k.keys);
  EXPECT_EQ(door->wait_exit(k_deadline), k.code);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log_of({}, k.exit_line)));
  EXPECT_EQ(read_file(dir / "DOOR.SYS"), k.locked_out ? with_line(original, 15, "0") : original);
  EXPECT_TRUE(host_settings_back(*door));
  EXPECT_EQ(stray_files(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LocalSysopEnding,
    ::testing::Values(EndingKey{"AltH", "\x1bh", 2, k_hang_up_line.c_str(), false},
                      EndingKey{"ShiftedAltH", "\x1bH", 2, k_hang_up_line.c_str(), false},
                      EndingKey{"CtrlOH", "\x0fh", 2, k_hang_up_line.c_str(), false},
                      EndingKey{"AltL", "\x1bl", 2, k_hang_up_line.c_str(), true},
                      EndingKey{"CtrlOL", "\x0fL", 2, k_hang_up_line.c_str(), true},
                      EndingKey{"AltD", "\x1b" "d", 5, k_to_bbs_line.c_str(), false},
                      EndingKey{"CtrlOD", "\x0f" "d", 5, k_to_bbs_line.c_str(), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Ordinary keys stay the door's: a lone Esc redraws the menu as any unknown key
// does, Ctrl-O and Esc takes the prefix back, and Q still quits with 0.
TEST_F(LocalSysop, OrdinaryKeysAtTheMenuStayTheDoors) {
  write_file(dir / "DOOR.SYS", local_door_sys());
  auto door = start();
  Console console(*door);
  ASSERT_TRUE(console.shows(k_menu_text)) << console.all();
  door->send("\x0f");
  // The keys of the status line are no sysop keys either: F10 redraws the menu.
  door->send("\x1b");
  door->send("\x1b[21~k");
  ASSERT_TRUE(console.shows("Press a key to continue...")) << console.all();
  door->send("ab");
  ASSERT_TRUE(console.shows("Press [ENTER] to continue")) << console.all();
  door->send("\r");
  ASSERT_TRUE(console.shows("Thank you for voting on this board!")) << console.all();
  door->send("\r");
  ASSERT_TRUE(console.shows(k_menu_text)) << console.all();
  door->send("q");
  ASSERT_TRUE(console.shows("ENTER")) << console.all();
  door->send("\r");
  EXPECT_EQ(door->wait_exit(k_deadline), 0);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log_of({}, "Exiting door with errorlevel 0")));
}

// ---- the chat ----

TEST_F(LocalSysop, LineChatWithAPlainCaller) {
  write_file(dir / "DOOR.SYS", local_door_sys("NG"));
  auto door = start();
  Console console(*door);
  ASSERT_TRUE(console.shows("PLeBiX v")) << console.all();  // the marquee runs
  door->send("\x1b" "c");
  ASSERT_TRUE(console.shows(k_chat_text)) << console.all();
  door->send("Hello from the keyboard\r");
  ASSERT_TRUE(console.shows("Hello from the keyboard")) << console.all();
  door->send("\x1b");
  // The door blanked the chat-ended text; the log tells the chat is over.
  const auto deadline = std::chrono::steady_clock::now() + k_deadline;
  while (!contains(read_file(dir / "PLB31.LOG"), "Terminating sysop chat mode")) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << console.all();
    door->read_until("\x01\x02 not sent", 50ms);
  }
  door->send("\x1bh");
  EXPECT_EQ(door->wait_exit(k_deadline), 2);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG",
                     log_of({"Entering sysop chat mode", "Terminating sysop chat mode"}, k_hang_up_line)));
}

// The door's split-screen chat answers the page; it writes no "Entering sysop
// chat mode".
TEST_F(LocalSysop, PageAnsweredWithTheChatKey) {
  write_file(dir / "DOOR.SYS", local_door_sys());
  auto door = start();
  Console console(*door);
  ASSERT_TRUE(console.shows(k_menu_text)) << console.all();
  door->send("p");
  ASSERT_TRUE(console.shows("Why would you like to chat with the sysop?")) << console.all();
  door->send("Need a hand\r");
  ASSERT_TRUE(console.shows("Paging system operator for chat.")) << console.all();
  door->send("\x1b" "c");
  ASSERT_TRUE(console.shows(k_split_screen_text)) << console.all();
  door->send("Here I am");
  ASSERT_TRUE(console.shows("Here I am")) << console.all();
  door->send("\x1b");
  ASSERT_TRUE(console.shows(k_menu_text)) << console.all();
  EXPECT_FALSE(contains(console.all(), "does not answer"));
  door->send("\x1b" "d");
  EXPECT_EQ(door->wait_exit(k_deadline), 5);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log_of({"User paging system operator", "Reason for chat: Need a hand",
                                                "Terminating sysop chat mode"},
                                               k_to_bbs_line)));
}

// ---- the shell ----

TEST_F(LocalSysop, ShellRunsBetweenItsLogLinesWithTheTerminalAndNothingElse) {
  write_file(dir / "DOOR.SYS", local_door_sys());
  const fs::path shell = dir / "sysop-shell";
  write_file(shell,
             "#!/bin/sh\n"
             "cat PLB31.LOG > log-in-shell.txt\n"
             "stty -a > stty-in-shell.txt\n"
             "ls -l /proc/$$/fd > fds-in-shell.txt\n"
             "echo shell-done\n");
  ::chmod(shell.c_str(), 0755);
  auto door = start({{"SHELL", shell.string()}});
  Console console(*door);
  ASSERT_TRUE(console.shows(k_menu_text)) << console.all();
  door->send("\x1bs");
  ASSERT_TRUE(door->read_until("shell-done", k_deadline)) << door->output();
  // Back from the shell: the menu is drawn again and answers its keys.
  door->clear_output();
  Console after(*door);
  ASSERT_TRUE(after.shows(k_menu_text)) << after.all();
  door->send("q");
  ASSERT_TRUE(after.shows("ENTER")) << after.all();
  door->send("\r");
  EXPECT_EQ(door->wait_exit(k_deadline), 0);
  EXPECT_TRUE(host_settings_back(*door));

  EXPECT_TRUE(log_is(dir / "PLB31.LOG",
                     log_of({"Invoking operating system shell", "Returning from operating system shell"},
                            "Exiting door with errorlevel 0")));
  const std::string seen = read_file(dir / "log-in-shell.txt");
  EXPECT_TRUE(contains(seen, "Invoking operating system shell")) << seen;
  EXPECT_FALSE(contains(seen, "Returning from operating system shell")) << seen;
  const std::string stty = read_file(dir / "stty-in-shell.txt");
  EXPECT_TRUE(contains(stty, " icanon") && contains(stty, " echo ")) << "the terminal as found: " << stty;
  const std::string fds = read_file(dir / "fds-in-shell.txt");
  EXPECT_FALSE(contains(fds, "PLB31")) << "the door's files stay the door's: " << fds;
  EXPECT_FALSE(contains(fds, "DOOR.SYS")) << fds;
}

}  // namespace
}  // namespace plebix::test::door_host
