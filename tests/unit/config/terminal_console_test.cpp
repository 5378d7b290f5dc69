#include "config/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace plebix::config {
namespace {

TEST(Sgr, PcColoursBecomeAnsiColours) {
  struct Case {
    Colour colour;
    const char* sequence;
  };
  const Case cases[] = {
      {0, "\x1b[0;30;40m"},  {1, "\x1b[0;34;40m"},  {2, "\x1b[0;32;40m"},
      {3, "\x1b[0;36;40m"},  {4, "\x1b[0;31;40m"},  {5, "\x1b[0;35;40m"},
      {6, "\x1b[0;33;40m"},  {7, "\x1b[0;37;40m"},  {8, "\x1b[0;90;40m"},
      {10, "\x1b[0;92;40m"}, {15, "\x1b[0;97;40m"}, {138, "\x1b[0;5;92;40m"},
      {0x1E, "\x1b[0;93;44m"}, {0x47, "\x1b[0;37;41m"}, {k_normal_colour, "\x1b[0m"},
  };
  for (const Case& c : cases) EXPECT_EQ(sgr(c.colour), c.sequence) << c.colour;
}

// Both ends of a pipe, closed on destruction.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    close_write();
    if (fds[0] >= 0) ::close(fds[0]);
  }
  void write(const std::string& bytes) { ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  void close_write() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  std::string drain() {
    std::string out;
    char buf[512];
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  int fds[2]{-1, -1};
};

TEST(TerminalConsole, ColourSequencesGoOutOnlyWhenTheColourChanges) {
  Pipe in, out;
  {
    TerminalConsole console(in.fds[0], out.fds[1]);
    console.print("a", 2);
    console.print("b", 2);
    console.print("c\n", 10);
    console.clear(7);
    console.print("d", 7);
    console.print("e", k_normal_colour);
  }
  EXPECT_EQ(out.drain(),
            "\x1b[0;32;40mab\x1b[0;92;40mc\n\x1b[0;37;40m\x1b[2J\x1b[Hd\x1b[0me");
}

TEST(TerminalConsole, AScriptGivesLinesAndKeysAsTheyCome) {
  Pipe in, out;
  in.write("abc\r\n\ny\n\x1b[Atail");
  in.close_write();
  TerminalConsole console(in.fds[0], out.fds[1]);
  EXPECT_EQ(console.read_line(), "abc");
  EXPECT_EQ(console.read_line(), "");
  EXPECT_EQ(console.read_key(), 'y');
  EXPECT_EQ(console.read_key(), '\n');
  EXPECT_EQ(console.read_key(), '\x1b');
  EXPECT_EQ(console.read_key(), '[');
  EXPECT_EQ(console.read_key(), 'A');
  EXPECT_EQ(console.read_line(), "tail");
  EXPECT_EQ(console.read_line(), std::nullopt);
  EXPECT_EQ(console.read_key(), std::nullopt);
}

TEST(TerminalConsole, AVeryLongLineIsKeptBounded) {
  Pipe in, out;
  in.write(std::string(10000, 'x') + "\nnext\n");
  in.close_write();
  TerminalConsole console(in.fds[0], out.fds[1]);
  const auto line = console.read_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), 4096u);
  EXPECT_EQ(console.read_line(), "next");
}

// A pseudo-terminal in this process: the console reads the slave side, the
// test types on the master side.
class TerminalConsoleOnAPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    // A distinctive starting state that the console must give back.
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_lflag |= ISIG;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 7;
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);
    original = t;
  }
  void TearDown() override {
    ::close(master);
    ::close(slave);
  }
  void type(const std::string& keys) { ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  // Types `keys` from another thread once the terminal is in the state `ready`
  // looks for. The console sets its mode just before it reads, in this thread,
  // which then blocks in the read: keys typed earlier would meet the old mode
  // (echoed, or not, as that mode says). Past the deadline the keys are typed
  // all the same, so that the read ends and the test reports the fault.
  std::thread type_when(bool (*ready)(const termios&), std::string keys) {
    return std::thread([this, ready, keys = std::move(keys)] {
      const auto deadline = std::chrono::steady_clock::now() + k_patience;
      while (!ready(now())) {
        if (std::chrono::steady_clock::now() >= deadline) {
          ADD_FAILURE() << "the console never put the terminal into the mode for \"" << keys << "\"";
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      type(keys);
    });
  }
  static bool key_mode(const termios& t) {
    return (t.c_lflag & (ECHO | ICANON)) == 0 && t.c_cc[VMIN] == 1 && t.c_cc[VTIME] == 0;
  }
  static bool line_mode(const termios& t) { return (t.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON); }
  // What the terminal echoed, read until it holds `text` (the driver echoes from
  // a work queue, so the echo may come late on a busy machine).
  std::string echoed_until(const std::string& text) {
    std::string out;
    char buf[256];
    const auto deadline = std::chrono::steady_clock::now() + k_patience;
    while (out.find(text) == std::string::npos) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{master, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  static constexpr std::chrono::seconds k_patience{10};
  termios now() {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave, &t), 0);
    return t;
  }
  bool same_as_original(const termios& t) {
    return t.c_lflag == original.c_lflag && t.c_iflag == original.c_iflag &&
           t.c_cc[VMIN] == original.c_cc[VMIN] && t.c_cc[VTIME] == original.c_cc[VTIME];
  }
  int master = -1;
  int slave = -1;
  termios original{};
};

TEST_F(TerminalConsoleOnAPty, KeysAreNotEchoedAndLinesAre) {
  {
    Pipe out;
    TerminalConsole console(slave, out.fds[1]);
    std::thread typist = type_when(key_mode, "y");
    EXPECT_EQ(console.read_key(), 'y');
    typist.join();
    EXPECT_FALSE(now().c_lflag & ECHO);
    EXPECT_FALSE(now().c_lflag & ICANON);
    EXPECT_TRUE(now().c_lflag & ISIG) << "Ctrl-C must still stop the program";

    typist = type_when(line_mode, "Joe\n");
    EXPECT_EQ(console.read_line(), "Joe");
    typist.join();
    EXPECT_TRUE(now().c_lflag & ECHO);
    EXPECT_TRUE(now().c_lflag & ICANON);
    // The line is echoed, and nothing before it: the key was not.
    EXPECT_EQ(echoed_until("Joe\r\n"), "Joe\r\n");
  }
  EXPECT_TRUE(same_as_original(now())) << "the terminal was not restored";
}

TEST_F(TerminalConsoleOnAPty, AnArrowKeyIsOneKey) {
  Pipe out;
  TerminalConsole console(slave, out.fds[1]);
  type("\x1b[A");
  EXPECT_EQ(console.read_key(), '\x1b');
  type("\x1bOPn\xC3\xA9x");
  EXPECT_EQ(console.read_key(), '\x1b');
  EXPECT_EQ(console.read_key(), 'n');
  EXPECT_EQ(console.read_key(), '\xC3');
  EXPECT_EQ(console.read_key(), 'x');
  type("next\n");
  EXPECT_EQ(console.read_line(), "next");
}

TEST_F(TerminalConsoleOnAPty, TheSignalPathRestoresTheTerminal) {
  Pipe out;
  TerminalConsole console(slave, out.fds[1]);
  type("k");
  EXPECT_EQ(console.read_key(), 'k');
  ASSERT_FALSE(same_as_original(now()));
  restore_terminal_now();
  EXPECT_TRUE(same_as_original(now()));
}

}  // namespace
}  // namespace plebix::config
