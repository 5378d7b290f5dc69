// The OS shell of a local session's console, on a pseudo-terminal: the shell gets
// the terminal as the door found it and nothing else of the door, Ctrl-C reaches
// the shell and not the door, and the console takes the terminal back afterwards
// (raw, the door's screen drawn again), also when the session ends meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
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

termios cooked() {
  termios t{};
  cfmakeraw(&t);
  t.c_iflag |= ICRNL | IXON;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ECHO | ECHOE | ICANON | ISIG | IEXTEN;
  t.c_cc[VMIN] = 1;
  t.c_cc[VINTR] = 0x03;
  return t;
}

// A local session at the pty. Descriptor 7 stands for a caller's socket that a
// host let the door inherit without close-on-exec.
int local_session() {
  kit_install_sysop();
  ::setenv("SHELL", "/bin/sh", 1);
  ::setenv("PS1", "shell$ ", 1);
  ::setenv("TERM", "xterm", 1);
  const int inherited = ::open("/dev/null", O_RDONLY);
  ::dup2(inherited, 7);
  DoorControl& c = door_control();
  c.local_mode = true;
  std::snprintf(c.user_name, sizeof c.user_name, "%s", "Pty Sysop");
  kit_ensure_started();
  door_printf("%s", "menu ready");
  for (;;) {
    const unsigned char key = door_get_key(true);
    if (key == 'q') door_exit(0, false);
    if (key == 'r') door_printf("%s", " redrawn");
  }
}

// Waits until the terminal's foreground process group is led by a program named
// `comm` (a command the shell started has the terminal, not only its echo shown).
bool foreground_is(const PtyChild& pty, const std::string& comm, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    const pid_t group = ::tcgetpgrp(pty.master());
    if (group > 0) {
      std::string name;
      if (std::FILE* f = std::fopen(("/proc/" + std::to_string(group) + "/comm").c_str(), "r")) {
        char buf[64] = "";
        if (std::fgets(buf, sizeof buf, f) != nullptr) name = buf;
        std::fclose(f);
      }
      if (name == comm + "\n") return true;
    }
    ::usleep(10'000);
  }
  return false;
}

bool is_raw(const PtyChild& pty) {
  const auto t = pty.settings();
  return t && (t->c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

bool is_cooked(const PtyChild& pty) {
  const auto t = pty.settings();
  return t && (t->c_lflag & (ICANON | ECHO | ISIG)) == (ICANON | ECHO | ISIG) &&
         (t->c_oflag & OPOST) != 0;
}

TEST(ConsoleShell, RunsOnTheTerminalAndGivesItBack) {
  const termios found = cooked();
  PtyChild pty(&found, local_session);
  ASSERT_TRUE(pty.read_until("menu ready", 10s)) << pty.output();
  EXPECT_TRUE(is_raw(pty));
  pty.clear_output();
  pty.send("\x1bs");
  ASSERT_TRUE(pty.read_until("type exit to return to the door.", 10s)) << pty.output();
  ASSERT_TRUE(pty.read_until("shell$ ", 10s)) << pty.output();
  EXPECT_TRUE(is_cooked(pty)) << "the shell has the terminal as the door found it";
  EXPECT_NE(pty.output().find("\x1b[?1049l"), std::string::npos) << "the main screen is back";

  pty.send("test -e /proc/$$/fd/7 && echo LEAKED || echo NOT-INHERITED\n");
  ASSERT_TRUE(pty.read_until("\nNOT-INHERITED", 10s)) << pty.output();
  // Ctrl-C interrupts what runs in the shell, and leaves the door alone.
  pty.send("sleep 30; echo SLEPT\n");
  ASSERT_TRUE(pty.read_until("sleep 30; echo SLEPT\r\n", 10s)) << pty.output();
  ASSERT_TRUE(foreground_is(pty, "sleep", 10s)) << "the shell runs sleep in the foreground";
  pty.clear_output();
  // A Ctrl-C that comes while the shell is still starting the command can be
  // lost in between (the shell's own handler, not yet reset in its child): it is
  // pressed again until the prompt is back.
  bool prompt = false;
  for (int i = 0; i < 40 && !prompt; ++i) {
    pty.send("\x03");
    prompt = pty.read_until("shell$ ", 250ms);
  }
  ASSERT_TRUE(prompt) << pty.output();
  EXPECT_EQ(pty.output().find("SLEPT\r\n"), std::string::npos);

  pty.clear_output();
  pty.send("exit\n");
  ASSERT_TRUE(pty.read_until("\x1b[?1049h", 10s)) << pty.output();
  ASSERT_TRUE(pty.read_until("menu ready", 10s)) << "the door's screen is drawn again: " << pty.output();
  pty.send("r");
  ASSERT_TRUE(pty.read_until("redrawn", 10s)) << pty.output();
  EXPECT_TRUE(is_raw(pty));
  pty.send("q");
  EXPECT_EQ(pty.wait_exit(10s), 0);
  EXPECT_TRUE(is_cooked(pty));
}

TEST(ConsoleShell, SessionEndingMeanwhileHangsUpTheShell) {
  const termios found = cooked();
  PtyChild pty(&found, local_session);
  ASSERT_TRUE(pty.read_until("menu ready", 10s)) << pty.output();
  pty.send("\x0fs");
  ASSERT_TRUE(pty.read_until("shell$ ", 10s)) << pty.output();
  pty.clear_output();
  pty.send("echo PID=$$\n");
  ASSERT_TRUE(pty.read_until("\r\nPID=", 10s)) << pty.output();
  ASSERT_TRUE(pty.read_until("\r\nshell$ ", 10s)) << pty.output();
  const std::string out = pty.output();
  const pid_t shell = static_cast<pid_t>(std::atoi(out.c_str() + out.find("\r\nPID=") + 6));
  ASSERT_GT(shell, 0);
  EXPECT_EQ(::kill(shell, 0), 0);
  // The host wants the door gone: it ends at once, as for a hang-up.
  pty.signal(SIGTERM);
  EXPECT_EQ(pty.wait_exit(10s), k_exit_carrier_lost);
  EXPECT_NE(::kill(shell, 0), 0) << "the shell is gone with the session";
  EXPECT_TRUE(is_cooked(pty));
}

}  // namespace
}  // namespace plebix::kit
