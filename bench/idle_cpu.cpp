// Idle cost of a session waiting for a key: a child process on a pseudo-terminal
// sits in door_get_key(true) as at a prompt; its processor time over a few
// seconds is printed, then the line is hung up and the time until the child has
// ended is printed. Usage: idle_cpu [seconds]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "bench/proc_stat.h"
#include "tests/support/pty_child.h"

namespace {

using namespace std::chrono_literals;
using plebix::bench::cpu_ticks;

// A remote caller on standard I/O; the rate and port are given, so that the
// session starts without a drop file.
int waiting_session() {
  auto& control = plebix::kit::door_control();
  control.bps = 38400;
  control.bps_given = true;
  control.port = 0;
  control.port_given = true;
  plebix::kit::kit_ensure_started();
  (void)!::write(STDOUT_FILENO, "ready", 5);
  for (;;) plebix::kit::door_get_key(true);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  termios raw{};
  cfmakeraw(&raw);
  plebix::test::PtyChild child(&raw, waiting_session);
  if (!child.read_until("ready", 5s)) {
    std::fprintf(stderr, "the session did not start\n");
    return 1;
  }
  const long hz = ::sysconf(_SC_CLK_TCK);
  const long before = cpu_ticks(child.pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long after = cpu_ticks(child.pid());
  std::printf("waiting at a prompt: %ld ticks in %d s = %.2f%% of one core\n", after - before,
              seconds,
              100.0 * static_cast<double>(after - before) / static_cast<double>(hz) / seconds);
  const auto hung_up = std::chrono::steady_clock::now();
  child.hang_up();
  const auto code = child.wait_exit(5s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - hung_up);
  if (code) {
    std::printf("after the hang-up: ended with exit code %d in %lld ms\n", *code,
                static_cast<long long>(took.count()));
  } else {
    std::printf("after the hang-up: still running after 5 s\n");
  }
  return 0;
}
