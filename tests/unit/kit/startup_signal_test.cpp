// A hang-up or a stop signal that comes while a start-up step runs ends the door
// before the next step, with the carrier-loss code: a host's SIGTERM must not be
// lost in the steps before the session is up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "tests/support/session_fixture.h"

namespace plebix::kit {
namespace {

// The signal flags belong to the process, so each case runs in a child of its own.
struct Child {
  int code = -1;
  std::string output;
};

Child start_in_child(int signal_number) {
  int out[2];
  if (::pipe(out) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    static int sent;
    sent = signal_number;
    ScopedKit k;
    k->control.use_config_file = true;
    k->control.config_file_name = "plb1.cfg";
    // The signal comes while the configuration file is read.
    k->control.custom_keyword_hook = [](const char*, const char*) { ::raise(sent); };
    door_init();
    std::fflush(stdout);
    ::_exit(99);  // the start went on
  }
  ::close(out[1]);
  Child child;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) child.output.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  child.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return child;
}

TEST(StartUpSignals, ASignalWhileTheConfigurationIsReadEndsTheStartBeforeTheDropFile) {
  test::TempDir dir;
  // No drop file anywhere: the next step would say so and end with 0.
  test::write_file(dir / "plb1.cfg", "Node 1\r\nBBSDir " + dir.path().string() + "\r\n");
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    const Child child = start_in_child(signal_number);
    EXPECT_EQ(child.code, k_exit_carrier_lost) << signal_number;
    EXPECT_EQ(child.output, "") << signal_number;
  }
}

}  // namespace
}  // namespace plebix::kit
