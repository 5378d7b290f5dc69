// The split-screen chat of the built door with a remote caller on one
// pseudo-terminal and the sysop at plbmon on another: both terminals, rendered by
// libvterm, are compared cell by cell with the chat's picture and with each other
// after each step: the page answered from the monitor, both sides typing across
// word wraps and a scroll, the shell with the caller's notice, Esc, and the menu
// back as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/door_host.h"
#include "tests/support/chat_layout.h"
#include "tests/support/vterm_screen.h"

namespace plebix::test {
namespace {

using namespace door_host;

const std::string k_monitor = PLBMON_BINARY;
constexpr Ms k_deadline = 20s;
// Tall enough for the caller's 25 rows and the status rows below them.
constexpr int k_monitor_rows = 25 + 8;
const std::string k_caller = "Walter Hensley";
const std::string k_sysop = "Dana Whitfield";

// A terminal that follows a child's output as it comes.
class Terminal {
 public:
  Terminal(PtyChild& child, int rows, VtermScreen::Input input) : m_child(child), m_vt(rows, input) {}
  void pump(Ms wait = 10ms) {
    m_child.read_until("\x01\x02never sent", wait);
    const std::string& out = m_child.output();
    if (out.size() > m_fed) m_vt.feed(std::string_view(out).substr(m_fed));
    m_fed = out.size();
  }
  const VtermScreen& vt() const { return m_vt; }
  std::string text() const {
    std::string s;
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) s += static_cast<char>(m_vt.cell(r, c).byte);
      s += '\n';
    }
    return s;
  }
  bool wait_for(const std::string& text, Ms timeout = k_deadline) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (text_of_all().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      pump();
    }
    return true;
  }

 private:
  std::string text_of_all() const {
    std::string s;
    for (int r = 0; r < m_vt.rows(); ++r) {
      for (int c = 0; c < 80; ++c) s += static_cast<char>(m_vt.cell(r, c).byte);
      s += '\n';
    }
    return s;
  }
  PtyChild& m_child;
  VtermScreen m_vt;
  std::size_t m_fed = 0;
};

// The first of the 25 x 80 cells where two terminals differ ("" when none);
// row 22, columns 32-46 (the menu's marquee, which moves on by itself) left out
// when asked.
std::string difference(const VtermScreen& a, const VtermScreen& b, bool skip_marquee = false) {
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      if (skip_marquee && r == 21 && c >= 31 && c <= 45) continue;
      if (a.cell(r, c).byte != b.cell(r, c).byte || a.pc_attribute(r, c) != b.pc_attribute(r, c)) {
        char text[128];
        std::snprintf(text, sizeof text, "row %d column %d: 0x%02X/0x%02X against 0x%02X/0x%02X", r + 1, c + 1,
                      a.cell(r, c).byte, a.pc_attribute(r, c), b.cell(r, c).byte, b.pc_attribute(r, c));
        return text;
      }
    }
  }
  return "";
}

// A copy of a terminal's 25 rows, as libvterm fed the same bytes shows them.
struct Snapshot {
  explicit Snapshot(const std::string& bytes) : vt(25, VtermScreen::Input::Cp437) { vt.feed(bytes); }
  VtermScreen vt;
};

class ChatThroughTheMonitor : public ::testing::Test {
 protected:
  void SetUp() override { start("GR"); }
  // The door with the caller's terminal as DOOR.SYS line 20 gives it, and the monitor.
  void start(const std::string& graphics) {
    std::string hours;
    for (const char* day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}) {
      hours += std::string(day) + "PagingHours 00:00 00:00\r\n";  // the sysop is always there
    }
    write_file(dir / "plb1.cfg", "Node 1\r\nBBSDir " + dir.path().string() + "\r\nSysopName " + k_sysop + "\r\n" +
                                     hours);
    write_file(dir / "DOOR.SYS", with_line(sample("door-sys-remote", "DOOR.SYS"), 20, graphics));
    m_door = door_on_pty({"plb1.cfg"});
    m_caller = std::make_unique<Terminal>(*m_door, 25, VtermScreen::Input::Cp437);
    ASSERT_TRUE(m_door->read_until(graphics == "GR" ? k_menu_ready : k_plain_menu_ready, k_deadline))
        << m_door->output();
    std::vector<std::string> argv{"env",          "-u",           "COLORTERM",          "TERM=xterm",
                                  "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "SHELL=/bin/sh", "PS1=shell-prompt> ",
                                  k_monitor,      "-d",           dir.path().string(),  "1"};
    m_monitor_pty = std::make_unique<PtyChild>(argv, k_monitor_rows, 80, false);
    m_monitor = std::make_unique<Terminal>(*m_monitor_pty, k_monitor_rows, VtermScreen::Input::Utf8);
    // A plain-ASCII caller's menu is its marquee alone.
    ASSERT_TRUE(m_monitor->wait_for(graphics == "GR" ? "Quit to the BbS" : "PLeBiX v")) << m_monitor->text();
  }

  // Waits until the caller's terminal shows the picture and the monitor shows
  // what the caller sees.
  ::testing::AssertionResult both_show(const ChatPicture& picture, int row, int col) {
    const auto end = std::chrono::steady_clock::now() + k_deadline;
    for (;;) {
      m_caller->pump(5ms);
      m_monitor->pump(5ms);
      std::string problem = picture.differences(m_caller->vt());
      if (problem.empty() && m_caller->vt().cursor() != std::make_pair(row - 1, col - 1)) {
        problem = "the caller's cursor is elsewhere";
      }
      if (problem.empty()) problem = difference(m_caller->vt(), m_monitor->vt());
      if (problem.empty()) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() >= end) {
        return ::testing::AssertionFailure() << problem << "\n" << m_caller->text();
      }
    }
  }
  // Waits until the caller's terminal equals `before` (the marquee's window
  // aside) and the monitor shows the same.
  ::testing::AssertionResult menu_back(const VtermScreen& before) {
    const auto end = std::chrono::steady_clock::now() + k_deadline;
    for (;;) {
      m_caller->pump(5ms);
      m_monitor->pump(5ms);
      std::string problem = difference(m_caller->vt(), before, true);
      if (problem.empty()) problem = difference(m_caller->vt(), m_monitor->vt(), true);
      if (problem.empty()) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() >= end) {
        return ::testing::AssertionFailure() << problem << "\n" << m_caller->text();
      }
    }
  }
  // Keys, one write each, as a person types them.
  static void type(PtyChild& pty, const std::string& keys) {
    for (char c : keys) pty.send(std::string(1, c));
  }

  TempDir dir;
  std::unique_ptr<PtyChild> m_door;
  std::unique_ptr<Terminal> m_caller;
  std::unique_ptr<PtyChild> m_monitor_pty;
  std::unique_ptr<Terminal> m_monitor;
};

// The sysop answers a page from the monitor; both type across word wraps, the
// caller's window scrolls; the sysop shells out (the caller sees the notice) and
// back; Esc; the caller is back on the menu as it was.
TEST_F(ChatThroughTheMonitor, APageAnsweredTypedShelledAndEnded) {
  const Snapshot menu(m_door->output());
  m_door->send("p");
  ASSERT_TRUE(m_caller->wait_for("Why would you like to chat with the sysop?"));
  m_door->send("Need a hand\r");
  ASSERT_TRUE(m_caller->wait_for("Paging system operator for chat."));
  m_monitor_pty->send("\x1b" "c");
  ChatPicture want = ChatPicture::start(k_sysop, k_caller);
  ASSERT_TRUE(both_show(want, 3, 2));

  // The sysop's line wraps once: "today" moves.
  type(*m_monitor_pty,
       "Hello Walter, this is the sysop at the console of the board, how are you today? Let me look into that "
       "for you, one moment");
  want.text(3, 2, "Hello Walter, this is the sysop at the console of the board, how are you",
            ChatPicture::k_sysop_typing);
  want.text(4, 2, "today? Let me look into that for you, one moment", ChatPicture::k_sysop_typing);
  ASSERT_TRUE(both_show(want, 4, 50));

  // The caller's wraps twice (the second time at a blank in column 79), and four
  // short lines scroll the first line away; the sysop's window stays.
  type(*m_door,
       "Fine, thanks! I wanted to ask you about the poll on the best decade for dialling in: is it going to stay "
       "open until the end of the month, or will you close it soon?\rone\rtwo\rthree\rfour");
  const std::vector<std::string> caller_rows = {
      "dialling in: is it going to stay open until the end of the month, or will you",
      "close it soon?", "one", "two", "three", "four"};
  want.clear_rows(15, 20);
  for (int i = 0; i < 6; ++i) want.text(15 + i, 2, caller_rows[static_cast<std::size_t>(i)], ChatPicture::k_caller_typing);
  ASSERT_TRUE(both_show(want, 20, 6));

  // The shell: the caller is told, the monitor's terminal has the shell.
  m_monitor_pty->send("\x1b" "s");
  ASSERT_TRUE(m_monitor_pty->read_until("shell-prompt> ", k_deadline)) << m_monitor_pty->output();
  ChatPicture notice = want;
  for (int row = 9; row <= 15; ++row) notice.exact(row, 17, std::string(47, ' '), 0x1B);
  notice.text(9, 17, "\xDA" + std::string(45, '\xC4') + "\xBF", 0x1F);
  notice.text(15, 17, "\xC0" + std::string(45, '\xC4') + "\xD9", 0x1F);
  for (int row = 10; row <= 14; ++row) {
    notice.text(row, 17, "\xB3", 0x1F);
    notice.text(row, 63, "\xB3", 0x1F);
  }
  notice.exact(9, 35, " DOS Shell ", 0x1A);
  notice.exact(11, 26, "The Sysop has shelled to DOS", 0x1B);
  notice.exact(13, 21, "He/She will return in a few moments...", 0x1B);
  {
    const auto end = std::chrono::steady_clock::now() + k_deadline;
    std::string problem;
    do {
      m_caller->pump(5ms);
      problem = notice.differences(m_caller->vt());
    } while (!problem.empty() && std::chrono::steady_clock::now() < end);
    ASSERT_EQ(problem, "") << m_caller->text();
  }
  m_monitor_pty->send("exit\r");
  // The notice gone, the cursor where the caller, who typed last, left it.
  ASSERT_TRUE(both_show(want, 20, 6));
  type(*m_monitor_pty, " Back again.");
  want.text(4, 50, " Back again.", ChatPicture::k_sysop_typing);
  ASSERT_TRUE(both_show(want, 4, 62));

  m_monitor_pty->send("\x1b");
  ASSERT_TRUE(menu_back(menu.vt));
  m_door->send("q");
  ASSERT_TRUE(m_caller->wait_for("ENTER"));
  m_door->send("\r");
  EXPECT_EQ(m_door->wait_exit(k_deadline), 0);
  EXPECT_EQ(m_monitor_pty->wait_exit(k_deadline), 0);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG",
                     {"", "----------  ", k_caller + " entering door", "User paging system operator",
                      "Reason for chat: Need a hand", "Invoking operating system shell",
                      "Returning from operating system shell", "Terminating sysop chat mode",
                      "User has voted on 0 question(s)", "Exiting door with errorlevel 0"}));
}

// At the menu: the caller's Ctrl-A clears the caller's window alone, the caller's
// Esc ends nothing, the sysop's does; the menu is back exactly, the marquee goes
// on and the caller's next key is the menu's.
TEST_F(ChatThroughTheMonitor, AtTheMenuCtrlAAndEscOfEachSide) {
  m_caller->pump(100ms);
  const Snapshot menu(m_door->output());
  m_monitor_pty->send("\x1b" "c");
  ChatPicture want = ChatPicture::start(k_sysop, k_caller);
  ASSERT_TRUE(both_show(want, 3, 2));
  type(*m_monitor_pty, "Sysop here");
  want.text(3, 2, "Sysop here", ChatPicture::k_sysop_typing);
  ASSERT_TRUE(both_show(want, 3, 12));
  type(*m_door, "first\rsecond");
  want.text(15, 2, "first", ChatPicture::k_caller_typing);
  want.text(16, 2, "second", ChatPicture::k_caller_typing);
  ASSERT_TRUE(both_show(want, 16, 8));
  m_door->send("\x01");
  want.clear_rows(15, 20);
  ASSERT_TRUE(both_show(want, 15, 2));
  // The sysop types; the caller's Esc then only brings the cursor back to the
  // caller's window (the kit takes an ESC as the Esc key once nothing follows it).
  type(*m_monitor_pty, "!");
  want.text(3, 12, "!", ChatPicture::k_sysop_typing);
  ASSERT_TRUE(both_show(want, 3, 13));
  m_door->send("\x1b");
  ASSERT_TRUE(both_show(want, 15, 2));
  type(*m_door, "still here");
  want.text(15, 2, "still here", ChatPicture::k_caller_typing);
  ASSERT_TRUE(both_show(want, 15, 12));
  m_monitor_pty->send("\x1b");
  ASSERT_TRUE(menu_back(menu.vt));
  m_door->send("k");
  ASSERT_TRUE(m_caller->wait_for("Press a key to continue")) << m_caller->text();
}

class PlainCallerThroughTheMonitor : public ChatThroughTheMonitor {
 protected:
  void SetUp() override { start("NG"); }
};

// A plain-ASCII caller gets the kit's line chat: no split screen, no notice.
TEST_F(PlainCallerThroughTheMonitor, GetsTheLineChat) {
  m_monitor_pty->send("\x1b" "c");
  ASSERT_TRUE(m_caller->wait_for("The system operator is here to chat with you.")) << m_caller->text();
  type(*m_monitor_pty, "Hello there");
  ASSERT_TRUE(m_caller->wait_for("Hello there"));
  type(*m_door, "Hi");
  ASSERT_TRUE(m_monitor->wait_for("Hi"));
  EXPECT_FALSE(contains(m_door->output(), "SpLiTScreeN"));
  m_monitor_pty->send("\x1b");
  const auto end = std::chrono::steady_clock::now() + k_deadline;
  while (!contains(read_file(dir / "PLB31.LOG"), "Terminating sysop chat mode")) {
    ASSERT_LT(std::chrono::steady_clock::now(), end);
    m_caller->pump(50ms);
  }
  m_monitor_pty->send("\x1b" "h");
  EXPECT_EQ(m_door->wait_exit(k_deadline), 2);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", {"", "----------  ", k_caller + " entering door", "Entering sysop chat mode",
                                         "Terminating sysop chat mode", "User has voted on 0 question(s)",
                                         "System operator terminating call, exiting door"}));
}

}  // namespace
}  // namespace plebix::test
