// Idle cost of a session waiting for a key: a child process on a pseudo-terminal
// sits in door_get_key(true) as at a prompt; its processor time over a window is
// the figure (goal: under 1% of one core), beside the floor: what waking as
// often costs an idle process that polls its terminal and a socket, measured in
// the same window (bench/door_process.h, IdleFloor). Then the line is hung up, and the time until the child has ended is
// shown. Usage: idle_cpu [seconds]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/door_process.h"
#include "bench/figures.h"
#include "door/kit/door.h"
#include "door/kit/kit.h"

namespace {

using namespace std::chrono_literals;
using namespace plebix::bench;
using plebix::test::PtyChild;

// A remote caller on standard I/O, waiting for a key.
int waiting_session() {
  start_session_on_stdio(false);
  (void)!::write(STDOUT_FILENO, "ready", 5);
  for (;;) plebix::kit::door_get_key(true);
}

// Processor time (% of one core) and wake-ups of `child` over `seconds`.
std::pair<double, long> idle_of(PtyChild& child, int seconds) {
  const long long ns = run_time_ns(child.pid());
  const long wakes = wakeups(child.pid());
  const auto start = SteadyClock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double took = std::chrono::duration<double>(SteadyClock::now() - start).count();
  return {percent_of_core(run_time_ns(child.pid()) - ns, took), wakeups(child.pid()) - wakes};
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  termios raw{};
  cfmakeraw(&raw);
  PtyChild child(&raw, waiting_session);
  if (!child.read_until("ready", 5s)) {
    unmeasured("idle at a prompt", "< 1% of a core", "the session did not start");
    return 1;
  }
  IdleFloor least;
  least.begin();
  const auto [percent, wakes] = idle_of(child, seconds);
  const double floor = least.percent_for(wakes, seconds);
  std::printf("waiting at a prompt: %.3f%% of one core in %d s, %ld wake-ups; an idle process waking as often:"
              " %.3f%%\n",
              percent, seconds, wakes, floor);
  figure("idle at a prompt", "< 1% of a core", format("%.3f %%", floor), format("%.3f %%", percent),
         percent / floor, percent < 1.0 ? Verdict::Pass : Verdict::Fail);
  const auto hung_up = SteadyClock::now();
  child.hang_up();
  const auto code = child.wait_exit(5s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - hung_up);
  if (code) {
    std::printf("after the hang-up: ended with exit code %d in %lld ms\n", *code, static_cast<long long>(took.count()));
  } else {
    std::printf("after the hang-up: still running after 5 s\n");
  }
  return 0;
}
