// The local console's status line on a real pseudo-terminal: below the caller's
// rows on a tall terminal, over the bottom rows on a short one, following the
// terminal's size as it changes.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "door/kit/sysop/terminal_console.h"
#include "tests/support/vterm_screen.h"

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using test::VtermScreen;

StatusRow status_row(const std::string& text) {
  StatusRow row;
  row.fill(Cell{' ', 0x1F});
  for (std::size_t c = 0; c < text.size(); ++c) row[c].ch = static_cast<std::uint8_t>(text[c]);
  return row;
}

std::string row_text(const VtermScreen& term, int row) {
  std::string s;
  for (int c = 0; c < 80; ++c) s += static_cast<char>(term.cell(row, c).byte);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class ConsoleOnAPty : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{27, 80, 0, 0};
    ASSERT_EQ(::openpty(&m_master, &m_slave, nullptr, nullptr, &size), 0);
  }
  void TearDown() override {
    m_console.reset();
    ::close(m_slave);
    ::close(m_master);
  }
  // Feeds what the console wrote to `term` until `done` holds.
  bool read_until(VtermScreen& term, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      pollfd p{m_master, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(m_master, buffer, sizeof buffer);
      if (n > 0) term.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    return true;
  }
  void resize(int rows) {
    winsize size{static_cast<unsigned short>(rows), 80, 0, 0};
    ASSERT_EQ(::ioctl(m_master, TIOCSWINSZ, &size), 0);
    ::raise(SIGWINCH);  // this process is not the terminal's: it sends the signal itself
  }

  int m_master = -1;
  int m_slave = -1;
  std::unique_ptr<TerminalConsole> m_console;
  LocalScreen m_screen;
};

TEST_F(ConsoleOnAPty, TheStatusLineFollowsTheTerminalsHeight) {
  m_console = TerminalConsole::open(m_slave, m_slave, PaintStyle{});
  ASSERT_NE(m_console, nullptr);
  for (int r = 1; r <= 25; ++r) {
    m_screen.feed("\x1b[" + std::to_string(r) + ";1Hcaller row " + std::to_string(r));
  }
  m_console->refresh(m_screen);
  std::vector<StatusRow> rows{status_row("Walter Hensley   Node 3"), status_row("Time left: 30")};
  m_console->show_status(rows);

  VtermScreen tall(27, VtermScreen::Input::Utf8);
  ASSERT_TRUE(read_until(tall, [&] { return row_text(tall, 26) == "Time left: 30"; }));
  EXPECT_EQ(row_text(tall, 24), "caller row 25");
  EXPECT_EQ(row_text(tall, 25), "Walter Hensley   Node 3");
  EXPECT_EQ(tall.pc_attribute(25, 70), 0x1F);

  // Shorter: the status covers rows 24 and 25 of the view.
  resize(25);
  m_console->refresh(m_screen);
  VtermScreen short_term(25, VtermScreen::Input::Utf8);
  ASSERT_TRUE(read_until(short_term, [&] { return row_text(short_term, 24) == "Time left: 30"; }));
  EXPECT_EQ(row_text(short_term, 22), "caller row 23");
  EXPECT_EQ(row_text(short_term, 23), "Walter Hensley   Node 3");

  // Hidden: the caller's rows are back.
  m_console->show_status({});
  ASSERT_TRUE(read_until(short_term, [&] { return row_text(short_term, 24) == "caller row 25"; }));
  EXPECT_EQ(row_text(short_term, 23), "caller row 24");
}

}  // namespace
}  // namespace plebix::kit
