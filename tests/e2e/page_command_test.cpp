// The sysop's page program (PageCommand) with the built door: a caller's page
// starts it with the caller's texts in its environment alone, whatever the
// caller typed; one that cannot start or fails is logged while the caller sees
// the usual page; one that hangs or floods its output holds up and disturbs
// nothing, and outlives the host's signal to the door's process group.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/door_host.h"

namespace plebix::test::door_host {
namespace {

// How long any one step may take on a busy machine.
constexpr Ms k_step = 20s;
const std::string k_caller = "Walter Hensley";  // the sample DOOR.SYS's caller

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t begin = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
    out.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  if (begin < text.size()) out.push_back(text.substr(begin));
  return out;
}

// Whether `pid` runs (is there, and no zombie waiting to be collected).
bool running(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z' &&
         stat[name_end + 2] != 'X';
}

// A process the test must end itself (a page program left running), by the pid
// it wrote to a file.
class LeftRunning {
 public:
  explicit LeftRunning(fs::path pid_file) : m_pid_file(std::move(pid_file)) {}
  ~LeftRunning() {
    if (const pid_t pid = this->pid(); pid > 0) ::kill(pid, SIGKILL);
  }
  LeftRunning(const LeftRunning&) = delete;
  LeftRunning& operator=(const LeftRunning&) = delete;
  pid_t pid() const {
    const std::string text = read_file(m_pid_file);
    return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
  }

 private:
  fs::path m_pid_file;
};

class PageCommand : public ::testing::Test {
 protected:
  void SetUp() override { write_file(dir / "DOOR.SYS", sample("door-sys-remote", "DOOR.SYS")); }

  // Node 3, a CP437 caller, a page possible at any hour and lasting a second.
  void write_config(const std::string& page_command_line) {
    std::string config = "Node 3\r\nBBSDir " + dir.path().string() +
                         "\r\nSysopName Dana Whitfield\r\nCharset CP437\r\nPageDuration 1\r\n";
    for (const char* day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}) {
      config += std::string(day) + "PagingHours 0:00 0:00\r\n";
    }
    write_file(dir / "plb1.cfg", config + page_command_line + "\r\n");
  }
  void write_script(const std::string& name, const std::string& body) {
    write_file(dir / name, "#!/bin/sh\n" + body);
    fs::permissions(dir / name, fs::perms::owner_all);
  }

  // Starts the door and waits for its menu.
  void start() {
    door = door_on_pty({"plb1.cfg"});
    ASSERT_TRUE(door->read_until(k_menu_ready, k_step)) << visible_text(door->output());
  }
  // P, the reason, and the page dialogue to its end: the menu comes back.
  void page(const std::string& reason) {
    door->send("p");
    ASSERT_TRUE(read_until_visible(*door, "Why would you like to chat with the sysop?", k_step))
        << visible_text(door->output());
    door->send(reason + "\r");
    ASSERT_TRUE(read_until_visible(*door, "Paging system operator for chat", k_step))
        << visible_text(door->output());
    const std::size_t from = door->output().rfind("Paging system operator");
    ASSERT_TRUE(wait_for([&] { return door->output().find(k_menu_ready, from) != std::string::npos; }))
        << visible_text(door->output().substr(from));
  }
  void quit() {
    const std::size_t from = door->output().size();
    door->send("q");
    ASSERT_TRUE(wait_for([&] { return visible_text(door->output().substr(from)).find("ENTER") != std::string::npos; }));
    door->send("\r");
    EXPECT_EQ(door->wait_exit(k_step), 0);
  }
  // Waits for `done` (an event: a file, a log line, the door's text).
  template <typename Done>
  bool wait_for(Done done) {
    const auto end = std::chrono::steady_clock::now() + k_step;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      door->read_until("\x01\x02never", Ms(20));
    }
    return true;
  }
  std::vector<std::string> log() { return log_texts(dir / "PLB31.LOG"); }
  bool logged(const std::string& line) {
    const auto entries = log();
    return std::find(entries.begin(), entries.end(), line) != entries.end();
  }

  TempDir dir;
  std::unique_ptr<PtyChild> door;
};

// Whatever the caller types as the reason, it reaches the program whole in
// PLEBIX_REASON (in UTF-8) and nowhere else: not among its words, not run by
// any shell. The program's path has a blank in it, written in double quotes.
TEST_F(PageCommand, AHostileReasonArrivesWholeInItsVariableAndNowhereElse) {
  const fs::path out = dir / "page-env";
  write_script("page notify.sh",
               "{\n"
               "  printf 'argc=%s\\n' \"$#\"\n"
               "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
               "  printf 'node=%s\\ncaller=%s\\nreason=%s\\n' \"$PLEBIX_NODE\" \"$PLEBIX_CALLER\" \"$PLEBIX_REASON\"\n"
               "} > '" + out.string() + ".tmp'\n"
               "env > '" + out.string() + ".all'\n"
               "mv '" + out.string() + ".tmp' '" + out.string() + "'\n");
  write_config("PageCommand \"" + (dir / "page notify.sh").string() + "\" \"Page on the BBS\" -u");
  start();
  // Quotes, a command substitution, semicolons, backticks, a pipe, an escape
  // sequence and CP437 graphics. The line input takes the escape sequence as a
  // key it has no use for, so that is not part of the reason; the text that
  // looks like one ("[0m" without its ESC) is.
  const std::string typed = "\"x';$(touch pwned);`touch pwned`|\x1b[31mred [0m\xB0\xDB";
  page(typed);
  ASSERT_TRUE(wait_for([&] { return fs::exists(out); }));
  const std::string reason = "\"x';$(touch pwned);`touch pwned`|red [0m\u2591\u2588";
  EXPECT_EQ(lines_of(read_file(out)),
            (std::vector<std::string>{"argc=2", "arg=Page on the BBS", "arg=-u", "node=3", "caller=" + k_caller,
                                      "reason=" + reason}));
  // The reason is in its variable alone.
  for (const std::string& line : lines_of(read_file(fs::path(out.string() + ".all")))) {
    if (!line.starts_with("PLEBIX_REASON=")) {
      EXPECT_EQ(line.find("touch"), std::string::npos) << line;
    }
  }
  quit();
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "page notify.sh/pwned"));
  const auto entries = log();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "User paging system operator"), entries.end());
  for (const std::string& entry : entries) EXPECT_FALSE(entry.starts_with("Page command")) << entry;
}

// A command naming no program, a program that is not there, one that ends with a
// non-zero code: one line each in the activity log, and the caller's page is the
// usual one, with nothing of it on the caller's screen.
TEST_F(PageCommand, AFailureIsLoggedAndTheCallerSeesTheUsualPage) {
  const struct {
    std::string config_line;
    std::string log_line;
  } cases[] = {
      {"PageCommand \"\"", "Page command not started: PageCommand names no program"},
      {"PageCommand plebix-no-such-notifier \"Page on the BBS\"",
       "Page command plebix-no-such-notifier could not be started: No such file or directory"},
      {"PageCommand /bin/sh -c \"exit 7\"", "Page command /bin/sh ended with exit code 7"},
  };
  for (const auto& c : cases) {
    fs::remove(dir / "PLB31.LOG");
    write_config(c.config_line);
    start();
    page("Help me");
    ASSERT_TRUE(wait_for([&] { return logged(c.log_line); })) << c.config_line;
    const std::string seen = visible_text(door->output());
    EXPECT_TRUE(contains(seen, "The sysop does not answer just now. Please try again later.")) << c.config_line;
    EXPECT_FALSE(contains(seen, "Page command")) << c.config_line;
    EXPECT_FALSE(contains(seen, "plebix-no-such")) << c.config_line;
    quit();
    const auto entries = log();
    const auto reason = std::find(entries.begin(), entries.end(), "Reason for chat: Help me");
    ASSERT_NE(reason, entries.end()) << c.config_line;
    EXPECT_EQ(std::count(entries.begin(), entries.end(), c.log_line), 1) << c.config_line;
    EXPECT_EQ(entries.back(), "Exiting door with errorlevel 0") << c.config_line;
  }
}

// A program that never ends: the caller is back at the menu when the page is
// over, and the host's hang-up signal to the door's process group ends the door
// but not the program, which has a session and process group of its own.
TEST_F(PageCommand, AHangingProgramHoldsNobodyUpAndOutlivesTheHostsSignal) {
  LeftRunning program(dir / "hang.pid");
  write_script("hang.sh", "echo $$ > '" + (dir / "hang.pid.tmp").string() + "'\nmv '" +
                              (dir / "hang.pid.tmp").string() + "' '" + (dir / "hang.pid").string() +
                              "'\nexec sleep 1000\n");
  write_config("PageCommand ./hang.sh");
  start();
  page("Anyone there?");
  ASSERT_TRUE(wait_for([&] { return program.pid() > 0; }));
  EXPECT_EQ(::getsid(program.pid()), program.pid());
  EXPECT_NE(::getsid(program.pid()), ::getsid(door->pid()));
  ASSERT_EQ(::kill(-door->pid(), SIGHUP), 0);
  EXPECT_EQ(door->wait_exit(k_step), 1);
  EXPECT_TRUE(running(program.pid()));
  EXPECT_EQ(log().back(), "Carrier lost, exiting door");
}

// A program that floods its output, its error output and the terminal it might
// have: none of it reaches the caller, whose page and menu go on as ever.
TEST_F(PageCommand, AFloodingProgramLeavesTheCallersScreenAlone) {
  const fs::path done = dir / "flood.done";
  write_script("flood.sh",
               "i=0\n"
               "while [ $i -lt 2000 ]; do\n"
               "  echo \"FLOOD $i FLOOD FLOOD FLOOD\"; echo \"FLOOD on stderr $i\" >&2; i=$((i+1))\n"
               "done\n"
               "head -c 5000000 /dev/zero | tr '\\000' F\n"
               "printf '\\033[2J\\033[31mFLOOD' > /dev/tty 2>/dev/null\n"
               "printf 'FLOOD' >&3 2>/dev/null\n"
               "touch '" + done.string() + "'\n");
  write_config("PageCommand ./flood.sh");
  start();
  page("Flood test");
  ASSERT_TRUE(wait_for([&] { return fs::exists(done); }));
  quit();
  EXPECT_FALSE(contains(door->output(), "FLOOD"));
  EXPECT_FALSE(contains(door->output(), "FFFF"));
}

}  // namespace
}  // namespace plebix::test::door_host
