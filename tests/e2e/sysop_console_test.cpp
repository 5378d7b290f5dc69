// The sysop's keys of the built door, pressed at either of the sysop's consoles:
// the console of a local session (the same terminal the caller's keys come
// from), and the monitor of a remote session (plbmon on a second
// pseudo-terminal, the caller on the first). Each key leaves the exit code, the
// log lines and the drop-file bytes the host expects. A local session's drop
// file says it is local (DOOR.SYS COM0:, EXITINFO.BBS rate 0); a monitored
// session's is the remote sample as the host wrote it.
//
// The chats run with a plain-ASCII caller: for such a caller the door leaves
// the chat to the kit's own line chat.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "door/polls/records.h"
#include "tests/e2e/door_host.h"
#include "tests/e2e/sysop_host.h"
#include "tests/support/vterm_screen.h"

namespace plebix::test::door_host {
namespace {

using sysop_host::Follower;
using sysop_host::Monitor;

enum class Console { Local, Monitor };

std::string console_name(Console c) { return c == Console::Local ? "Local" : "Monitor"; }
void PrintTo(Console c, std::ostream* os) { *os << console_name(c); }

const std::string k_caller = "Walter Hensley";
const std::string k_hang_up_line = "System operator terminating call, exiting door";
const std::string k_to_bbs_line = "System operator returning user to BBS, exiting door";
const std::string k_carrier_lost = "Carrier lost, exiting door";
const std::string k_menu_text = "Quit to the BbS";
const std::string k_chat_text = "The system operator is here to chat with you.";
const std::string k_info_text = "Press a key to continue...";
const std::string k_quit_text = "Thanks for voting on this board.";
const std::string k_hooked_door = HOOKED_DOOR_BINARY;
constexpr Ms k_deadline = 20s;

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

std::string question_file(const std::string& text) {
  QuestionRecord q;
  set_text(q.question, text);
  set_text(q.answers[0], "Tea");
  set_text(q.answers[1], "Coffee");
  q.answer_count = 2;
  set_text(q.author, "Some Author");
  const QuestionBytes b = encode(q);
  return {b.begin(), b.end()};
}

// Another node's hold on a poll file: an exclusive lock, as a door takes it.
class OtherNode {
 public:
  explicit OtherNode(const fs::path& file) : m_fd(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    m_locked = m_fd >= 0 && ::fcntl(m_fd, F_OFD_SETLK, &lock) == 0;
  }
  ~OtherNode() { release(); }
  OtherNode(const OtherNode&) = delete;
  OtherNode& operator=(const OtherNode&) = delete;
  bool locked() const { return m_locked; }
  void release() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd;
  bool m_locked = false;
};

// How a session starts: Start().plain().shell_for_door(...) and so on.
struct Start {
  bool plain_caller = false;             // a plain-ASCII caller (DOOR.SYS line 20 "NG")
  Environment door_env;                  // the door's environment, over the clean one
  std::vector<std::string> monitor_env;  // the monitor's, as NAME=value
  std::string program = k_door;

  Start& plain() {
    plain_caller = true;
    return *this;
  }
  Start& door_environment(Environment env) {
    door_env = std::move(env);
    return *this;
  }
  Start& monitor_environment(std::vector<std::string> env) {
    monitor_env = std::move(env);
    return *this;
  }
  Start& door_program(const std::string& path) {
    program = path;
    return *this;
  }
};

// One session with the sysop at one of the consoles.
class SysopFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string hours;
    for (const char* day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}) {
      hours += std::string(day) + "PagingHours 00:00 00:00\r\n";  // the sysop is always there
    }
    write_file(dir / "plb1.cfg", "Node 1\r\nBBSDir " + dir.path().string() +
                                     "\r\nSysopName Dana Whitfield\r\nInactivityTimeout 600\r\n" + hours);
  }
  void use(Console console) { m_console = console; }
  bool local() const { return m_console == Console::Local; }

  // DOOR.SYS as the host wrote it, with line 20 (the graphics) as given.
  std::string door_sys(const std::string& graphics = "GR") const {
    const std::string file = with_line(sample("door-sys-remote", "DOOR.SYS"), 20, graphics);
    return local() ? with_line(file, 1, "COM0:") : file;
  }
  std::string exitinfo() const {
    std::string file = sample("exitinfo-remote", "EXITINFO.BBS");  // TimeLimit 73
    if (local()) file[0] = file[1] = '\0';  // rate 0: the sysop at the console
    return file;
  }

  // Starts the door and, for a remote session, the sysop's monitor once the
  // door's menu (and so its socket) is there.
  ::testing::AssertionResult start(const Start& how = Start()) {
    m_plain = how.plain_caller;
    m_started = std::chrono::steady_clock::now();
    m_door = door_on_pty({"plb1.cfg"}, how.door_env, how.program);
    m_caller = std::make_unique<Follower>(*m_door, 25,
                                          local() ? VtermScreen::Input::Utf8 : VtermScreen::Input::Cp437);
    if (!local()) {
      if (!m_door->read_until(how.plain_caller ? k_plain_menu_ready : k_menu_ready, k_deadline)) {
        return ::testing::AssertionFailure() << "no menu for the caller: " << m_door->output();
      }
      m_monitor = std::make_unique<Monitor>(dir.path(), 1, sysop_host::k_monitor_rows, how.monitor_env);
    }
    if (!sysop().wait_for(menu_text())) {
      return ::testing::AssertionFailure() << "no menu at the sysop's console:\n" << sysop().all();
    }
    return ::testing::AssertionSuccess();
  }
  // What shows that the menu is up: its text, or a plain caller's marquee.
  std::string menu_text() const { return m_plain ? k_marquee_running : k_menu_text; }

  Follower& caller() { return *m_caller; }
  Follower& sysop() { return local() ? *m_caller : m_monitor->screen(); }
  // The pseudo-terminal of the sysop's console.
  PtyChild& sysop_pty() { return local() ? *m_door : m_monitor->pty(); }
  PtyChild& door() { return *m_door; }
  Monitor& monitor() { return *m_monitor; }
  // Keys at the sysop's keyboard, and at the caller's.
  void press(const std::string& keys) { sysop_pty().send(keys); }
  void type(const std::string& keys) { m_door->send(keys); }

  // The door ended with `code` and `exit_line`; a monitor says so and ends too.
  void expect_end(int code, const std::string& exit_line) {
    EXPECT_EQ(m_door->wait_exit(k_deadline), code);
    if (!local()) {
      EXPECT_EQ(m_monitor->pty().wait_exit(k_deadline), 0);
      const std::string said = "plbmon: the session of node 1 has ended with exit code " + std::to_string(code) +
                               ": " + exit_line;
      EXPECT_TRUE(m_monitor->pty().read_until(said, k_deadline)) << m_monitor->pty().output();
      EXPECT_TRUE(sysop_host::settings_as_fresh(m_monitor->pty()));
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "plebix-node1.sock")));
    }
  }
  // Waits until the log holds `entry`.
  bool log_gets(const std::string& entry) {
    return caller().wait_until([&] { return contains(read_file(dir / "PLB31.LOG"), entry); });
  }
  // The monitor shows the caller's screen cell by cell.
  ::testing::AssertionResult same_screens(int rows = 25) {
    std::string diff;
    const bool same = caller().wait_until([&] {
      m_monitor->screen().pump(5ms);
      diff = sysop_host::difference(caller().vt(), m_monitor->screen().vt(), rows);
      return diff.empty();
    });
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff << "\ncaller:\n" << caller().all() << "monitor:\n"
                                         << m_monitor->screen().all();
  }
  // Waits for `steps` steps of the caller's marquee on row 22: the door has read
  // the keys that came before them.
  bool marquee_steps(int steps) {
    std::string last = caller().row(21);
    int seen = 0;
    return caller().wait_until([&] {
      if (caller().row(21) != last) {
        last = caller().row(21);
        ++seen;
      }
      return seen >= steps;
    });
  }
  // Waits until the caller has got nothing for `quiet`: the door waits in a
  // place that sends nothing (the marquee has stopped).
  bool caller_quiet(Ms quiet) {
    std::size_t size = m_door->output().size();
    auto since = std::chrono::steady_clock::now();
    return caller().wait_until([&] {
      if (m_door->output().size() != size) {
        size = m_door->output().size();
        since = std::chrono::steady_clock::now();
      }
      return std::chrono::steady_clock::now() - since >= quiet;
    });
  }
  // Waits until `screen` shows anything in a row below the one with `text`.
  static bool text_below(Follower& screen, const std::string& text) {
    return screen.wait_until([&] {
      const int at = screen.row_with(text);
      for (int r = at + 1; at >= 0 && r < 25; ++r) {
        if (!screen.row(r).empty()) return true;
      }
      return false;
    });
  }
  // How many times the log holds `entry`.
  int log_count(const std::string& entry) const {
    const std::string log = read_file(dir / "PLB31.LOG");
    int n = 0;
    for (std::size_t at = log.find(entry); at != std::string::npos; at = log.find(entry, at + 1)) ++n;
    return n;
  }
  // A new monitor, once the last one has gone.
  ::testing::AssertionResult attach_again() {
    m_monitor.reset();
    m_monitor = std::make_unique<Monitor>(dir.path());
    Follower& screen = m_monitor->screen();
    const bool drawn = screen.wait_until([&] {
      for (int r = 0; r < 25; ++r) {
        if (!screen.row(r).empty()) return true;
      }
      return false;
    });
    if (drawn) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << m_monitor->pty().output();
  }
  // Whole seconds since the door started, rounded up.
  long seconds_since_start() const {
    return static_cast<long>(
        std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - m_started).count());
  }

  TempDir dir;

 private:
  Console m_console = Console::Local;
  bool m_plain = false;
  std::chrono::steady_clock::time_point m_started;
  std::unique_ptr<PtyChild> m_door;
  std::unique_ptr<Follower> m_caller;
  std::unique_ptr<Monitor> m_monitor;
};

class SysopKeys : public SysopFixture, public ::testing::WithParamInterface<Console> {
 protected:
  void SetUp() override {
    SysopFixture::SetUp();
    use(GetParam());
  }
};

// Time up twice, then hang up: the two minutes reach DOOR.SYS lines 18 and 19,
// whatever the session used meanwhile is taken off, every other byte stays.
TEST_P(SysopKeys, TwoMinutesMoreThenHangUpInDoorSys) {
  const std::string original = door_sys();  // 4380 s, 73 min
  write_file(dir / "DOOR.SYS", original);
  ASSERT_TRUE(start());
  press("\x1b+");
  press("\x0f+");
  press("\x1bh");
  expect_end(2, k_hang_up_line);
  const long used = seconds_since_start();
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log_of({}, k_hang_up_line)));
  EXPECT_TRUE(host_settings_back(door()));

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

TEST_P(SysopKeys, TwoMinutesMoreThenHangUpInExitInfo) {
  const std::string original = exitinfo();
  write_file(dir / "EXITINFO.BBS", original);
  ASSERT_TRUE(start());
  press("\x1b+\x1b[1;3A");  // Alt-+ and Alt-Up
  press("\x0fh");
  expect_end(2, k_hang_up_line);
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

// Ordinary keys stay the door's: a lone Esc redraws the menu as any unknown key
// does, Ctrl-O and Esc takes the prefix back, and Q still quits with 0.
TEST_P(SysopKeys, OrdinaryKeysAtTheMenuStayTheDoors) {
  write_file(dir / "DOOR.SYS", door_sys());
  ASSERT_TRUE(start());
  press("\x0f");
  // The keys of the status line are no sysop keys either: F10 redraws the menu.
  press("\x1b");
  press("\x1b[21~k");
  ASSERT_TRUE(sysop().wait_for(k_info_text)) << sysop().all();
  press("ab");
  ASSERT_TRUE(sysop().wait_for("Press [ENTER] to continue")) << sysop().all();
  press("\r");
  ASSERT_TRUE(sysop().wait_for("Thank you for voting on this board!")) << sysop().all();
  press("\r");
  ASSERT_TRUE(sysop().wait_for(k_menu_text)) << sysop().all();
  press("q");
  ASSERT_TRUE(sysop().wait_for("ENTER")) << sysop().all();
  press("\r");
  expect_end(0, "Exiting door with errorlevel 0");
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log_of({}, "Exiting door with errorlevel 0")));
}

// Keyboard off: the caller's keys are read and dropped until the key is pressed
// again. At a local session's console the sysop is the caller, so nothing changes.
TEST_P(SysopKeys, KeyboardOffDropsTheCallersKeysUntilPressedAgain) {
  write_file(dir / "DOOR.SYS", door_sys());
  ASSERT_TRUE(start());
  press("\x1bk");
  // It shows on the status line, which comes back for it.
  ASSERT_TRUE(sysop().wait_for("Keyboard off")) << sysop().all();
  if (local()) {
    press("k");
    ASSERT_TRUE(sysop().wait_for(k_info_text)) << sysop().all();
    press("\x1bh");
    expect_end(2, k_hang_up_line);
    return;
  }
  type("k");
  ASSERT_TRUE(marquee_steps(3)) << caller().all();  // the door has read the key
  press("\x0fk");
  ASSERT_TRUE(sysop().wait_gone("Keyboard off")) << sysop().all();
  type("q");
  ASSERT_TRUE(caller().wait_for(k_quit_text)) << caller().all();
  EXPECT_FALSE(contains(visible_text(door().output()), k_info_text)) << "the K typed meanwhile was heeded";
  type("\r");
  expect_end(0, "Exiting door with errorlevel 0");
}

// The kit's line chat, started at the menu while the marquee runs: both sides
// type (Backspace and DEL both erase), Esc at the sysop's keyboard ends it, and
// the log has both entries. A plain caller's screen cannot be redrawn, so the
// chat stays above the menu's marquee, which goes on below it.
TEST_P(SysopKeys, LineChatWithAPlainCaller) {
  write_file(dir / "DOOR.SYS", door_sys("NG"));
  ASSERT_TRUE(start(Start().plain()));
  press("\x1b" "c");
  ASSERT_TRUE(sysop().wait_for(k_chat_text)) << sysop().all();
  press("Hello from the kex\x7fyboard\r");
  ASSERT_TRUE(sysop().wait_for("Hello from the keyboard")) << sysop().all();
  if (!local()) {
    ASSERT_TRUE(caller().wait_for("Hello from the keyboard")) << caller().all();
    type("And hello from the lime\b\bne\r");
    ASSERT_TRUE(caller().wait_for("And hello from the line")) << caller().all();
    ASSERT_TRUE(sysop().wait_for("And hello from the line")) << sysop().all();
  }
  press("\x1b");
  ASSERT_TRUE(log_gets("Terminating sysop chat mode")) << sysop().all();
  // The menu's marquee goes on below the chat's last line, on both screens.
  const std::string last_line = local() ? "Hello from the keyboard" : "And hello from the line";
  EXPECT_TRUE(text_below(caller(), last_line)) << caller().all();
  EXPECT_TRUE(text_below(sysop(), last_line)) << sysop().all();
  EXPECT_TRUE(sysop().shows(k_chat_text)) << sysop().all();
  press("\x1bh");
  expect_end(2, k_hang_up_line);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG",
                     log_of({"Entering sysop chat mode", "Terminating sysop chat mode"}, k_hang_up_line)));
}

// A page: while the dots run, the sysop's chat key answers it; the page is not
// reported as unanswered afterwards.
TEST_P(SysopKeys, PageAnsweredWithTheChatKey) {
  write_file(dir / "DOOR.SYS", door_sys("NG"));
  ASSERT_TRUE(start(Start().plain()));
  if (!local()) {
    press("\x1b[11~");  // F1: the overview page, which tells of a page
    ASSERT_TRUE(sysop().wait_for("Walter Hensley of Duluth, MN")) << sysop().all();
  }
  type("p");
  ASSERT_TRUE(caller().wait_for("Why would you like to chat with the sysop?")) << caller().all();
  type("Need a hand\r");
  ASSERT_TRUE(caller().wait_for("Paging system operator for chat")) << caller().all();
  if (!local()) {
    ASSERT_TRUE(sysop().wait_for("Wants chat")) << sysop().all();
  }
  press("\x1b" "c");
  ASSERT_TRUE(caller().wait_for(k_chat_text)) << caller().all();
  press("Here I am\r");
  ASSERT_TRUE(caller().wait_for("Here I am")) << caller().all();
  if (!local()) {
    EXPECT_TRUE(sysop().wait_gone("Wants chat")) << sysop().all();
  }
  press("\x1b");
  ASSERT_TRUE(log_gets("Terminating sysop chat mode"));
  // Back at the menu: a plain caller's screen is cleared (a form feed) and the
  // marquee runs on it.
  ASSERT_TRUE(sysop().wait_until([&] { return !sysop().shows(k_chat_text) && sysop().shows(k_marquee_running); }))
      << sysop().all();
  EXPECT_FALSE(contains(visible_text(door().output()), "does not answer"));
  press("\x1b" "d");
  expect_end(5, k_to_bbs_line);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log_of({"User paging system operator", "Reason for chat: Need a hand",
                                                "Entering sysop chat mode", "Terminating sysop chat mode"},
                                               k_to_bbs_line)));
}

// The shell: the door's before-shell hook, the wait text (the door's is one
// backspace), the shell on the sysop's terminal, the return text and the
// after-shell hook, in this order, with both log lines between the hooks'. The
// door here is the test build whose hooks log and print.
TEST_P(SysopKeys, ShellRunsBetweenTheHooksAndTheTextsInOrder) {
  write_file(dir / "DOOR.SYS", door_sys());
  const std::string d = dir.path().string();
  const fs::path shell = dir / "sysop-shell";
  write_file(shell, "#!/bin/sh\n"
                    "cat '" + d + "/PLB31.LOG' > '" + d + "/log-in-shell.txt'\n"
                    "stty -a > '" + d + "/stty-in-shell.txt'\n"
                    "echo shell-running\n"
                    "while [ ! -e '" + d + "/go' ]; do sleep 0.02; done\n"
                    "echo shell-done\n");
  ::chmod(shell.c_str(), 0755);
  Start how = Start().door_program(k_hooked_door);
  if (local()) {
    how.door_environment({{"SHELL", shell.string()}});
  } else {
    how.monitor_environment({"SHELL=" + shell.string()});
  }
  ASSERT_TRUE(start(how));
  const std::size_t before = door().output().size();
  press("\x1bs");
  ASSERT_TRUE(sysop_pty().read_until("shell-running", k_deadline)) << sysop_pty().output();
  if (!local()) {
    // What the caller has got so far: the before-shell hook's text and the wait
    // text, nothing of what follows the shell.
    door().read_until("[before-shell hook]\b", k_deadline);
    const std::string during = door().output().substr(before);
    EXPECT_TRUE(contains(during, "[before-shell hook]\b")) << during;
    EXPECT_FALSE(contains(during, "[after-shell hook]")) << during;
    // Typed blind while nobody watches: dropped, never taken as a key afterwards.
    type("k");
  }
  const std::size_t shell_started = sysop_pty().output().size();
  write_file(dir / "go", "");
  ASSERT_TRUE(sysop_pty().read_until("shell-done", k_deadline)) << sysop_pty().output();
  ASSERT_TRUE(log_gets("after-shell hook")) << read_file(dir / "PLB31.LOG");
  // Back from the shell the cursor stands where the wait text found it, so the
  // after-shell hook's text follows the before-shell hook's.
  EXPECT_TRUE(caller().wait_for("[before-shell hook][after-shell")) << caller().all();
  EXPECT_TRUE(sysop().wait_for("[before-shell hook][after-shell")) << sysop().all();
  if (!local()) {
    const std::string all = door().output().substr(before);
    const std::size_t wait_text = all.find("[before-shell hook]\b");
    ASSERT_NE(wait_text, std::string::npos) << all;
    const std::size_t return_text = all.find('\b', wait_text + 20);
    EXPECT_LT(return_text, all.find("[after-shell hook]")) << all;
    // The monitor has its terminal back, raw, and draws the caller's screen again.
    const std::string back = sysop_pty().output().substr(shell_started);
    EXPECT_TRUE(contains(back, "\x1b[?1049h")) << back;
    EXPECT_TRUE(same_screens());
    const auto settings = sysop_pty().settings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->c_lflag & (ICANON | ECHO), 0u);
  }
  ASSERT_TRUE(sysop().wait_for(k_menu_text)) << sysop().all();
  type("q");
  ASSERT_TRUE(sysop().wait_for(k_quit_text)) << sysop().all();
  EXPECT_FALSE(contains(visible_text(door().output().substr(before)), k_info_text)) << "the K typed meanwhile";
  type("\r");
  expect_end(0, "Exiting door with errorlevel 0");
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log_of({"before-shell hook", "Invoking operating system shell",
                                                "Returning from operating system shell", "after-shell hook"},
                                               "Exiting door with errorlevel 0")));
  const std::string seen = read_file(dir / "log-in-shell.txt");
  EXPECT_TRUE(contains(seen, "before-shell hook")) << seen;
  EXPECT_TRUE(contains(seen, "Invoking operating system shell")) << seen;
  EXPECT_FALSE(contains(seen, "Returning from operating system shell")) << seen;
  EXPECT_FALSE(contains(seen, "after-shell hook")) << seen;
  const std::string stty = read_file(dir / "stty-in-shell.txt");
  EXPECT_TRUE(contains(stty, " icanon") && contains(stty, " echo ")) << "a cooked terminal: " << stty;
}

// The sysop's keys while the door waits for a poll file another node holds: they
// are served from inside the retry's wait, and a chat runs there.
TEST_P(SysopKeys, KeysWorkWhileTheDoorWaitsForALockedPollFile) {
  const std::string original = door_sys("NG");
  write_file(dir / "DOOR.SYS", original);
  write_file(dir / "PLB31.QST", question_file("Tea or coffee?"));
  OtherNode other(dir / "PLB31.QST");
  ASSERT_TRUE(other.locked());
  ASSERT_TRUE(start(Start().plain()));
  type("v");
  // The door is in the wait: the marquee has stopped.
  ASSERT_TRUE(caller_quiet(500ms));
  press("\x1b+");
  press("\x1b[13~");  // F3: the time page
  ASSERT_TRUE(sysop().wait_for("Sysop gave +1 min")) << sysop().all();
  press("\x1b" "c");
  ASSERT_TRUE(caller().wait_for(k_chat_text)) << caller().all();
  press("Just a moment\r");
  ASSERT_TRUE(caller().wait_for("Just a moment")) << caller().all();
  press("\x1b");
  ASSERT_TRUE(log_gets("Terminating sysop chat mode"));
  other.release();
  ASSERT_TRUE(caller().wait_for("Tea or coffee?")) << caller().all();
  press("\x1bh");
  expect_end(2, k_hang_up_line);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG",
                     log_of({"Entering sysop chat mode", "Terminating sysop chat mode"}, k_hang_up_line)));
  const std::string after = read_file(dir / "DOOR.SYS");
  const auto lines = crlf_lines(after);
  ASSERT_GE(lines.size(), 19u);
  const long seconds = std::stol(lines[17]);
  EXPECT_LE(seconds, 4380 + 60);
  EXPECT_GE(seconds, 4380 + 60 - seconds_since_start());
  EXPECT_EQ(with_line(with_line(after, 18, "4380"), 19, "73"), original);
}

INSTANTIATE_TEST_SUITE_P(Consoles, SysopKeys, ::testing::Values(Console::Local, Console::Monitor),
                         [](const auto& info) { return console_name(info.param); });

// ---- every key that ends the session, at either console ----

struct EndingKey {
  const char* name;
  const char* keys;
  int code;
  const char* exit_line;
  bool locked_out;
};

void PrintTo(const EndingKey& k, std::ostream* os) { *os << k.name; }

class SysopEnding : public SysopFixture, public ::testing::WithParamInterface<std::tuple<Console, EndingKey>> {
 protected:
  void SetUp() override {
    SysopFixture::SetUp();
    use(std::get<0>(GetParam()));
  }
};

TEST_P(SysopEnding, GivesItsExitCodeLogLineAndDropFile) {
  const EndingKey& k = std::get<1>(GetParam());
  const std::string original = door_sys();
  write_file(dir / "DOOR.SYS", original);
  ASSERT_TRUE(start());
  press(k.keys);
  expect_end(k.code, k.exit_line);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log_of({}, k.exit_line)));
  EXPECT_EQ(read_file(dir / "DOOR.SYS"), k.locked_out ? with_line(original, 15, "0") : original);
  EXPECT_TRUE(host_settings_back(door()));
  EXPECT_EQ(stray_files(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SysopEnding,
    ::testing::Combine(::testing::Values(Console::Local, Console::Monitor),
                       ::testing::Values(EndingKey{"AltH", "\x1bh", 2, k_hang_up_line.c_str(), false},
                                         EndingKey{"ShiftedAltH", "\x1bH", 2, k_hang_up_line.c_str(), false},
                                         EndingKey{"CtrlOH", "\x0fh", 2, k_hang_up_line.c_str(), false},
                                         EndingKey{"AltL", "\x1bl", 2, k_hang_up_line.c_str(), true},
                                         EndingKey{"CtrlOL", "\x0fL", 2, k_hang_up_line.c_str(), true},
                                         EndingKey{"AltD", "\x1b" "d", 5, k_to_bbs_line.c_str(), false},
                                         EndingKey{"CtrlOD", "\x0f" "d", 5, k_to_bbs_line.c_str(), false})),
    [](const auto& info) {
      return console_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

// ---- a local session's shell: the terminal as it was, nothing of the door's ----

class LocalSysop : public SysopFixture {};

TEST_F(LocalSysop, ShellRunsBetweenItsLogLinesWithTheTerminalAndNothingElse) {
  write_file(dir / "DOOR.SYS", door_sys());
  const fs::path shell = dir / "sysop-shell";
  write_file(shell,
             "#!/bin/sh\n"
             "cat PLB31.LOG > log-in-shell.txt\n"
             "stty -a > stty-in-shell.txt\n"
             "ls -l /proc/$$/fd > fds-in-shell.txt\n"
             "echo shell-done\n");
  ::chmod(shell.c_str(), 0755);
  ASSERT_TRUE(start(Start().door_environment({{"SHELL", shell.string()}})));
  press("\x1bs");
  ASSERT_TRUE(door().read_until("shell-done", k_deadline)) << door().output();
  // Back from the shell: the menu is drawn again and answers its keys.
  door().clear_output();
  Follower after(door(), 25, VtermScreen::Input::Utf8);
  ASSERT_TRUE(after.wait_for(k_menu_text)) << after.all();
  press("q");
  ASSERT_TRUE(after.wait_for("ENTER")) << after.all();
  press("\r");
  EXPECT_EQ(door().wait_exit(k_deadline), 0);
  EXPECT_TRUE(host_settings_back(door()));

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

// ---- the monitor's own: its status line, the session ending under its shell ----

class MonitorSysop : public SysopFixture {
 protected:
  void SetUp() override {
    SysopFixture::SetUp();
    use(Console::Monitor);
  }
  // The status rows below the caller's 25 on the monitor's tall terminal.
  std::string status_rows() { return sysop().row(25) + "\n" + sysop().row(26); }
  // The caller redraws the menu (an unknown key at it): the door asks to hide
  // the status line again.
  void menu_round() {
    const std::size_t from = door().output().size();
    type("x");
    ASSERT_TRUE(caller().wait_until([&] { return door().output().find("\x1b[2J", from) != std::string::npos; }));
    ASSERT_TRUE(marquee_steps(2));
  }
};

// The status line at the monitor: below the caller's 25 rows, which stay the
// caller's cell by cell; the sysop's page stays through the rounds of the menu
// (which hides the line for itself) until the sysop hides it; the time keys'
// minutes on the time page.
TEST_F(MonitorSysop, TheStatusLineShowsBelowTheCallersScreenAndStaysAsChosen) {
  write_file(dir / "DOOR.SYS", door_sys());
  ASSERT_TRUE(start());
  // The door hides it at its menu; below the caller's rows there is at most
  // plbmon's own word on its detach key, for a moment after attaching.
  EXPECT_EQ(sysop().row(26), "") << status_rows();
  EXPECT_TRUE(sysop().row(25).empty() || contains(sysop().row(25), "plbmon: Ctrl-] detaches")) << status_rows();
  press("\x1b[11~");  // F1
  ASSERT_TRUE(sysop().wait_until([&] { return contains(sysop().row(25), "Walter Hensley of Duluth, MN"); }))
      << sysop().all();
  EXPECT_TRUE(contains(sysop().row(25), "Node 1"));
  EXPECT_TRUE(contains(sysop().row(26), "Left 72 min")) << status_rows();
  EXPECT_TRUE(contains(sysop().row(26), "38400 bps  ANSI")) << status_rows();
  EXPECT_TRUE(same_screens());
  ASSERT_NO_FATAL_FAILURE(menu_round());
  EXPECT_TRUE(contains(sysop().row(25), "Walter Hensley")) << "the sysop's page stays: " << status_rows();
  EXPECT_TRUE(same_screens());

  press("\x1b+");
  press("\x1b=");
  press("\x1b" "2");
  ASSERT_TRUE(sysop().wait_until([&] { return contains(sysop().row(25), "Sysop gave +2 min"); })) << status_rows();
  EXPECT_TRUE(contains(sysop().row(25), "Time left 74:")) << status_rows();
  press("\x1b?");
  ASSERT_TRUE(sysop().wait_until([&] { return contains(sysop().row(26), "Or Ctrl-O, then the key."); }))
      << status_rows();
  press("\x1b[20~");  // F9 hides it
  ASSERT_TRUE(sysop().wait_until([&] { return status_rows() == "\n"; })) << status_rows();
  ASSERT_NO_FATAL_FAILURE(menu_round());
  EXPECT_EQ(status_rows(), "\n");
  EXPECT_TRUE(same_screens());

  // On a terminal of 25 rows the status line covers the bottom two rows of the
  // view, and the rows above stay the caller's.
  monitor().detach();
  EXPECT_EQ(monitor().pty().wait_exit(k_deadline), 0);
  Monitor small(dir.path(), 1, 25);
  ASSERT_TRUE(small.screen().wait_for(k_menu_text)) << small.screen().all();
  small.pty().send("\x1b" "0");
  ASSERT_TRUE(small.screen().wait_until([&] { return contains(small.screen().row(23), "Walter Hensley"); }))
      << small.screen().all();
  ASSERT_TRUE(caller().wait_until([&] {
    small.screen().pump(5ms);
    return sysop_host::difference(caller().vt(), small.screen().vt(), 23).empty();
  })) << sysop_host::difference(caller().vt(), small.screen().vt(), 23);
  small.pty().send("\x1bh");
  EXPECT_EQ(door().wait_exit(k_deadline), 2);
  EXPECT_EQ(small.pty().wait_exit(k_deadline), 0);
}

// The sysop detaches (or the monitor is lost) during the chat: nobody is left
// to end it, so it ends as the sysop's Esc would, and the caller's menu goes on.
TEST_F(MonitorSysop, AChatEndsWhenTheMonitorGoesAway) {
  write_file(dir / "DOOR.SYS", door_sys("NG"));
  ASSERT_TRUE(start(Start().plain()));
  int chats = 0;
  for (const bool killed : {false, true}) {
    if (killed) {
      ASSERT_TRUE(attach_again());
    }
    const std::string words = killed ? "Gone for good" : "Back in a moment";
    press("\x1b" "c");
    ASSERT_TRUE(caller().wait_for(k_chat_text)) << caller().all();
    press(words + "\r");
    ASSERT_TRUE(caller().wait_for(words)) << caller().all();
    if (killed) {
      monitor().pty().signal(SIGKILL);
    } else {
      monitor().detach();
    }
    EXPECT_TRUE(monitor().pty().wait_exit(k_deadline)) << monitor().pty().output();
    ++chats;
    ASSERT_TRUE(caller().wait_until([&] { return log_count("Terminating sysop chat mode") == chats; }))
        << read_file(dir / "PLB31.LOG");
    EXPECT_TRUE(text_below(caller(), words)) << "the menu goes on:\n" << caller().all();
  }
  type("q");
  ASSERT_TRUE(caller().wait_for(k_quit_text)) << caller().all();
  type("\r");
  EXPECT_EQ(door().wait_exit(k_deadline), 0);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log_of({"Entering sysop chat mode", "Terminating sysop chat mode",
                                                "Entering sysop chat mode", "Terminating sysop chat mode"},
                                               "Exiting door with errorlevel 0")));
}

// The session ends while the sysop is in the shell at the monitor: the door
// ends at once as for any hang-up (or when the caller's time runs out), the
// monitor tells the sysop in the shell and ends once the shell is left, its
// terminal as it found it.
struct ShellEnding {
  const char* name;
  std::function<void(PtyChild&)> act;
  bool settings_back;  // the caller's pty is still there to look at
  bool one_minute = false;  // the caller has a minute left, which runs out in the shell
  int code = 1;
  std::string exit_line = k_carrier_lost;
};

void PrintTo(const ShellEnding& e, std::ostream* os) { *os << e.name; }

class MonitorShellEnding : public MonitorSysop, public ::testing::WithParamInterface<ShellEnding> {};

TEST_P(MonitorShellEnding, EndsTheDoorAtOnceAndTheMonitorAfterTheShell) {
  const ShellEnding& e = GetParam();
  const std::string original = e.one_minute ? with_line(with_line(door_sys(), 18, "60"), 19, "1") : door_sys();
  write_file(dir / "DOOR.SYS", original);
  ASSERT_TRUE(start(Start().monitor_environment({"SHELL=/bin/sh", "PS1=shell-prompt> "})));
  press("\x1bs");
  ASSERT_TRUE(monitor().pty().read_until("shell-prompt> ", k_deadline)) << monitor().pty().output();
  ASSERT_TRUE(log_gets("Invoking operating system shell"));
  e.act(door());
  EXPECT_EQ(door().wait_exit(e.one_minute ? 75s : k_deadline), e.code);
  if (e.one_minute) {
    // A minute from the start, and not sooner.
    EXPECT_GE(seconds_since_start(), 60);
    EXPECT_TRUE(contains(door().output(), "Your time in the door is used up.")) << door().output();
  }
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log_of({"Invoking operating system shell"}, e.exit_line)));
  EXPECT_EQ(read_file(dir / "DOOR.SYS"), original);
  if (e.settings_back) {
    EXPECT_TRUE(host_settings_back(door()));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "plebix-node1.sock")));
  const std::string ended =
      "plbmon: the session of node 1 has ended with exit code " + std::to_string(e.code) + ": " + e.exit_line;
  EXPECT_TRUE(monitor().pty().read_until(ended + ". Leave the shell (exit) to end plbmon.", k_deadline))
      << monitor().pty().output();
  const std::size_t left = monitor().pty().output().size();
  monitor().pty().send("exit\r");
  EXPECT_EQ(monitor().pty().wait_exit(k_deadline), 0);
  const std::string after = monitor().pty().output().substr(left);
  EXPECT_TRUE(contains(after, ended)) << after;
  EXPECT_FALSE(contains(after, "\x1b[?1049h")) << "the monitor took its terminal again: " << after;
  EXPECT_TRUE(sysop_host::settings_as_fresh(monitor().pty()));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, MonitorShellEnding,
    ::testing::Values(ShellEnding{"CallerHangsUp", [](PtyChild& door) { door.hang_up(); }, false},
                      ShellEnding{"HostSighup", [](PtyChild& door) { door.signal(SIGHUP); }, true},
                      ShellEnding{"HostSigterm", [](PtyChild& door) { door.signal(SIGTERM); }, true},
                      ShellEnding{"TimeRunsOut", [](PtyChild&) {}, true, true, 3,
                                  "User's time limit expired, exiting door"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plebix::test::door_host
