// Whole sessions in a child process on a pseudo-terminal: the terminal settings
// the kit leaves behind on every way out, and how fast a vanished line ends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstring>
#include <string>

#include "door/kit/kit.h"
#include "door/kit/session.h"
#include "door/kit/sysop/sysop.h"
#include "tests/support/pty_child.h"

namespace plebix::kit {
namespace {

using namespace std::chrono_literals;
using test::PtyChild;

// How BBS hosts hand a stdio door its pty: cooked, echoing, signal keys on,
// XON/XOFF, CR to NL, bit 7 stripped, output post-processing.
termios host_settings() {
  termios t{};
  cfmakeraw(&t);
  t.c_iflag |= ICRNL | ISTRIP | IXON | IXOFF | BRKINT;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ECHO | ECHOE | ICANON | ISIG | IEXTEN;
  t.c_cc[VMIN] = 1;
  return t;
}

// The same settings as a terminal holds them (the driver adds flags such as CREAD).
termios as_applied(const termios& settings) {
  int master = -1;
  int slave = -1;
  termios t = settings;
  if (::openpty(&master, &slave, nullptr, &settings, nullptr) == 0) {
    ::tcgetattr(slave, &t);
    ::close(slave);
    ::close(master);
  }
  return t;
}

// One row of a libvterm screen as UTF-8, trailing blanks removed.
std::string row_text(VTermScreen* screen, int row) {
  char text[512] = {};
  const std::size_t n =
      vterm_screen_get_text(screen, text, sizeof text - 1, VTermRect{row, row + 1, 0, 80});
  std::string s(text, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void expect_same_settings(const termios& got, const termios& want) {
  EXPECT_EQ(got.c_iflag, want.c_iflag);
  EXPECT_EQ(got.c_oflag, want.c_oflag);
  EXPECT_EQ(got.c_lflag, want.c_lflag);
  EXPECT_EQ(got.c_cflag, want.c_cflag);
  EXPECT_EQ(got.c_cc[VMIN], want.c_cc[VMIN]);
  EXPECT_EQ(got.c_cc[VTIME], want.c_cc[VTIME]);
}

void say(const char* text) { (void)!::write(STDOUT_FILENO, text, std::strlen(text)); }

// The child's session: starts itself on its first key request, says "ready",
// then takes keys: 'q' returns from main (a plain exit), 'x' calls door_exit(5).
int remote_session() {
  kit_install_sysop();
  // A rate and a port on the command line: the session runs without a drop file.
  door_control().bps_given = true;
  door_control().port_given = true;
  kit_ensure_started();
  say("ready");
  for (;;) {
    const unsigned char key = door_get_key(true);
    if (key == 'q') return 0;
    if (key == 'x') door_exit(5, false);
  }
}

struct Ending {
  const char* name;
  int signal;        // 0: a key ends it
  const char* keys;  // sent when signal is 0
  int exit_code;
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class RemoteSessionEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(RemoteSessionEnding, RestoresTheTerminalSettings) {
  const Ending& e = GetParam();
  const termios original = host_settings();
  PtyChild child(&original, remote_session);
  ASSERT_TRUE(child.read_until("ready", 5s)) << child.output();
  const auto raw = child.settings();
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw->c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(raw->c_oflag & OPOST, 0u);
  EXPECT_EQ(raw->c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  if (e.signal != 0) {
    child.signal(e.signal);
  } else {
    child.send(e.keys);
  }
  EXPECT_EQ(child.wait_exit(5s), e.exit_code);
  const auto after = child.settings();
  ASSERT_TRUE(after);
  expect_same_settings(*after, as_applied(original));
}

INSTANTIATE_TEST_SUITE_P(Endings, RemoteSessionEnding,
                         ::testing::Values(Ending{"PlainExit", 0, "q", 0},
                                           Ending{"DoorExit", 0, "x", 5},
                                           Ending{"Sigterm", SIGTERM, "", k_exit_carrier_lost},
                                           Ending{"Sigint", SIGINT, "", k_exit_carrier_lost},
                                           Ending{"Sighup", SIGHUP, "", k_exit_carrier_lost}),
                         [](const auto& info) { return std::string(info.param.name); });

// The caller hangs up (the master closes): SIGHUP and EIO. The session ends
// with the carrier-loss code at once, not after a timeout.
TEST(RemoteSession, HangUpEndsItWithCarrierLost) {
  const termios original = host_settings();
  PtyChild child(&original, remote_session);
  ASSERT_TRUE(child.read_until("ready", 5s)) << child.output();
  child.hang_up();
  EXPECT_EQ(child.wait_exit(1s), k_exit_carrier_lost);
}

// Standard input at end of file (a pipe whose writer closed): a carrier loss,
// not a loop that polls a dead descriptor for ever.
TEST(RemoteSession, EndOfFileOnAPipeEndsItWithCarrierLost) {
  PtyChild child(nullptr, [] {
    int fds[2];
    if (::pipe(fds) != 0) return 100;
    ::close(fds[1]);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    return remote_session();
  });
  ASSERT_TRUE(child.read_until("ready", 5s)) << child.output();
  EXPECT_EQ(child.wait_exit(1s), k_exit_carrier_lost);
}

// The sysop's terminal in a local session: the model drawn on the alternate
// screen, keys read raw, and everything given back at the end.
TEST(LocalSession, DrawsOnTheAlternateScreenAndGivesTheTerminalBack) {
  const termios original = host_settings();
  PtyChild child(&original, [] {
    kit_install_sysop();
    door_control().local_mode = true;
    std::snprintf(door_control().user_name, sizeof door_control().user_name, "%s", "Sysop Here");
    kit_ensure_started();
    const std::string text = "Hello \xB0\xDB";
    kit().screen.write_plain({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    const unsigned char key = door_get_key(true);
    // Ctrl-C arrives as a key, not as SIGINT: signal keys are off.
    if (key != 0x03 || !door_control().last_key_local) return 20;
    door_exit(0, false);
  });
  ASSERT_TRUE(child.read_until("\xE2\x96\x88", 5s)) << child.output();  // the full block
  child.send("\x03");
  EXPECT_EQ(child.wait_exit(5s), 0);
  const auto after = child.settings();
  ASSERT_TRUE(after);
  expect_same_settings(*after, as_applied(original));

  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  const std::string before = "shell prompt$ ";
  vterm_input_write(vt, before.data(), before.size());
  const std::string& out = child.output();
  const std::size_t leave = out.rfind("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos) << "the alternate screen was never left";
  // Everything up to leaving: the door's screen on the alternate screen.
  vterm_input_write(vt, out.data(), leave);
  EXPECT_EQ(row_text(screen, 0), "Hello \xE2\x96\x91\xE2\x96\x88");
  // Then the shell's screen is back, untouched by the door.
  vterm_input_write(vt, out.data() + leave, out.size() - leave);
  EXPECT_EQ(row_text(screen, 0), "shell prompt$");
  vterm_free(vt);
}

}  // namespace
}  // namespace plebix::kit
