// The split-screen chat of the built door at a local session's console: the sysop
// presses the chat key at the menu, types across word wraps and a scroll, clears
// the window and ends with Esc; the console's screen, rendered by libvterm from
// the UTF-8 the console draws, is compared cell by cell at each step. In a local
// session every key is the sysop's, so all typing goes to the sysop's window.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/door_host.h"
#include "tests/support/chat_layout.h"
#include "tests/support/vterm_screen.h"

namespace plebix::test::door_host {
namespace {

const std::string k_caller = "Walter Hensley";
const std::string k_sysop_name = "Dana Whitfield";
const std::string k_menu_text = "Quit to the BbS";
constexpr Ms k_deadline = 15s;
constexpr int k_sysop_top = 3;
constexpr int k_sysop_bottom = 8;

// The console as the sysop sees it: libvterm fed everything the door drew so far.
class ConsoleScreen {
 public:
  explicit ConsoleScreen(PtyChild& door) : m_door(door) {}

  // Waits until the screen shows the picture; the last differences when it never does.
  std::string shows(const ChatPicture& picture, Ms timeout = k_deadline) {
    return wait_for([&] { return picture.differences(m_vt); }, timeout);
  }
  std::string shows_text(const std::string& text, Ms timeout = k_deadline) {
    return wait_for([&] { return contains(all(), text) ? "" : "no \"" + text + "\" on:\n" + all(); }, timeout);
  }
  // Waits until the screen equals `cells` outside the marquee's window (row 22,
  // columns 32-46, which moves on by itself).
  std::string shows_menu(const std::vector<VtermScreen::Cell>& cells, Ms timeout = k_deadline) {
    return wait_for(
        [&] {
          for (int r = 0; r < 25; ++r) {
            for (int c = 0; c < 80; ++c) {
              if (r == 21 && c >= 31 && c <= 45) continue;
              const auto want = cells[static_cast<std::size_t>(r * 80 + c)];
              const auto got = m_vt.cell(r, c);
              if (got.byte != want.byte || got.fg != want.fg || got.bg != want.bg || got.bold != want.bold) {
                return "(" + std::to_string(r + 1) + "," + std::to_string(c + 1) + ") differs:\n" + all();
              }
            }
          }
          return std::string();
        },
        timeout);
  }
  std::vector<VtermScreen::Cell> cells() {
    pump();
    std::vector<VtermScreen::Cell> out;
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) out.push_back(m_vt.cell(r, c));
    }
    return out;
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
  void pump() {
    const std::string& out = m_door.output();
    if (out.size() > m_fed) m_vt.feed(std::string_view(out).substr(m_fed));
    m_fed = out.size();
  }
  template <typename Check>
  std::string wait_for(Check check, Ms timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      pump();
      std::string problem = check();
      if (problem.empty() || std::chrono::steady_clock::now() >= end) return problem;
      m_door.read_until("\x01\x02 not sent", 50ms);
    }
  }

  PtyChild& m_door;
  VtermScreen m_vt{VtermScreen::Input::Utf8};
  std::size_t m_fed = 0;
};

class ConsoleChat : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string hours;
    for (const char* day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}) {
      hours += std::string(day) + "PagingHours 00:00 00:00\r\n";
    }
    write_file(dir / "plb1.cfg", "Node 1\r\nBBSDir " + dir.path().string() + "\r\nSysopName " + k_sysop_name +
                                     "\r\nInactivityTimeout 600\r\n" + hours);
  }
  void local_door_sys(const std::string& graphics) {
    write_file(dir / "DOOR.SYS", with_line(with_line(sample("door-sys-remote", "DOOR.SYS"), 1, "COM0:"), 20,
                                           graphics));
  }
  // The door writes "Terminating sysop chat mode" when the chat is over.
  bool logged(const std::string& entry, PtyChild& door) {
    const auto deadline = std::chrono::steady_clock::now() + k_deadline;
    while (!contains(read_file(dir / "PLB31.LOG"), entry)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      door.read_until("\x01\x02 not sent", 50ms);
    }
    return true;
  }
  std::vector<std::string> log_with(const std::vector<std::string>& entries, const std::string& exit_line) {
    std::vector<std::string> log = {"", "----------  ", k_caller + " entering door"};
    log.insert(log.end(), entries.begin(), entries.end());
    log.push_back("User has voted on 0 question(s)");
    log.push_back(exit_line);
    return log;
  }

  TempDir dir;
};

TEST_F(ConsoleChat, TypingWrapsScrollsClearsAndEscBringsTheMenuBack) {
  local_door_sys("GR");
  auto door = door_on_pty({"plb1.cfg"});
  ConsoleScreen console(*door);
  ASSERT_EQ(console.shows_text(k_menu_text), "");
  ASSERT_EQ(console.shows_text("PLeBiX v"), "");  // the marquee runs
  const auto menu = console.cells();

  door->send("\x1b" "c");
  ChatPicture want = ChatPicture::start(k_sysop_name, k_caller);
  ASSERT_EQ(console.shows(want), "");

  // The last word crosses column 79 and moves to the next line.
  const std::string first = "Hello Walter, this is the sysop at the console of the board, how are you today";
  door->send(first);
  want.text(k_sysop_top, 2, first.substr(0, first.rfind(' ')), ChatPicture::k_sysop_typing);
  want.text(k_sysop_top + 1, 2, "today", ChatPicture::k_sysop_typing);
  ASSERT_EQ(console.shows(want), "");

  // Six more lines: the window scrolls, the caller's window and the boxes stay.
  int row = k_sysop_top + 1;
  want.text(row, 7, "?", ChatPicture::k_sysop_typing);
  door->send("?");
  for (int n = 1; n <= 6; ++n) {
    const std::string line = "line " + std::to_string(n);
    door->send("\r" + line);
    if (row == k_sysop_bottom) {
      want.scroll_up(k_sysop_top, k_sysop_bottom);
    } else {
      ++row;
    }
    want.text(row, 2, line, ChatPicture::k_sysop_typing);
  }
  ASSERT_EQ(console.shows(want), "");

  // Ctrl-A clears the sysop's window alone.
  door->send("\x01" "clean");
  want.clear_rows(k_sysop_top, k_sysop_bottom);
  want.text(k_sysop_top, 2, "clean", ChatPicture::k_sysop_typing);
  ASSERT_EQ(console.shows(want), "");

  door->send("\x1b");
  ASSERT_TRUE(logged("Terminating sysop chat mode", *door));
  EXPECT_EQ(console.shows_menu(menu), "");
  door->send("\x1bh");
  EXPECT_EQ(door->wait_exit(k_deadline), 2);
  EXPECT_TRUE(log_is(dir / "PLB31.LOG", log_with({"Terminating sysop chat mode"},
                                                   "System operator terminating call, exiting door")));
}

}  // namespace
}  // namespace plebix::test::door_host
