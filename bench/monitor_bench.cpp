// Figures for the sysop console of a remote session.
//
//  1. The caller's idle cost with and without an attached monitor: a child
//     session on a pseudo-terminal waits at a prompt, then in the main menu's
//     marquee, for `seconds` each (default 5), first with nobody on the node's
//     socket, then with a monitor attached that reads everything. Its processor
//     time is printed and checked against 1% of one core.
//  2. What the monitor receives per marquee step: bytes and frames, beside the
//     bytes the caller's line gets for the same steps.
//
// Usage: monitor_bench [seconds]. Runs in the current directory (the socket is
// made there). Exits 1 when a check fails.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench/proc_stat.h"
#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/session/art.h"
#include "door/session/shared/effects.h"
#include "tests/support/console_client.h"
#include "tests/support/pty_child.h"

namespace {

using namespace std::chrono_literals;
using plebix::bench::cpu_ticks;
using plebix::test::ConsoleClient;
using plebix::test::PtyChild;
using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr double k_idle_limit_percent = 1.0;
constexpr const char* k_ready = "session-ready";
const std::string k_socket = "plebix-node1.sock";
const std::string k_step_move = "\x1b[22;32H";

bool g_failed = false;

const char* verdict(bool ok) {
  if (!ok) g_failed = true;
  return ok ? "PASS" : "FAIL";
}

// A remote ANSI caller on standard I/O (rate and port given: no drop file),
// waiting at a prompt or in the main menu's marquee.
int session(bool marquee) {
  auto& control = plebix::kit::door_control();
  control.bps = 38400;
  control.bps_given = true;
  control.port = 0;
  control.port_given = true;
  control.ansi = true;
  plebix::kit::kit_ensure_started();
  if (!plebix::kit::kit().console) return 2;  // no socket: nothing to measure
  (void)!::write(STDOUT_FILENO, k_ready, std::strlen(k_ready));
  if (marquee) return plebix::marquee_prompt(22, 32, 15, plebix::art::menu_marquee_text());
  for (;;) plebix::kit::door_get_key(true);
}

std::size_t count_of(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// Time the process has run on a processor, in nanoseconds; -1 when unknown.
long long run_time_ns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  if (!(in >> ns)) return -1;
  return ns;
}

struct Measured {
  double percent = 0;
  std::size_t steps = 0;
  std::size_t line_bytes = 0;
  std::size_t monitor_bytes = 0;
  std::size_t monitor_frames = 0;
};

// Runs one child for `seconds`, draining its line (and the monitor, if any), and
// measures it.
Measured measure(bool marquee, bool with_monitor, int seconds) {
  termios raw{};
  cfmakeraw(&raw);
  PtyChild child(&raw, [marquee] { return session(marquee); });
  Measured m;
  if (!child.read_until(k_ready, 5s)) {
    std::printf("  the session did not start: %s\n", child.output().c_str());
    g_failed = true;
    return m;
  }
  std::unique_ptr<ConsoleClient> monitor;
  if (with_monitor) {
    monitor = std::make_unique<ConsoleClient>(k_socket);
    monitor->greet();
    if (!monitor->until([&] { return monitor->pictured(); }, {}, 5s)) {
      std::printf("  the monitor got no picture\n");
      g_failed = true;
      return m;
    }
  }
  child.read_until("\x01never", 500ms);  // the start-up settles
  const std::size_t steps_before = count_of(child.output(), k_step_move);
  const std::size_t line_before = child.output().size();
  const std::size_t monitor_before = monitor ? monitor->received() : 0;
  const std::size_t updates_before = monitor ? monitor->updates() : 0;
  const long ticks_before = cpu_ticks(child.pid());
  const long long ns_before = run_time_ns(child.pid());
  const auto start = SteadyClock::now();
  const auto end = start + std::chrono::seconds(seconds);
  while (SteadyClock::now() < end) {
    child.read_until("\x01never", 20ms);
    if (monitor) monitor->read_now();
  }
  const double took = std::chrono::duration<double>(SteadyClock::now() - start).count();
  const long ticks = cpu_ticks(child.pid()) - ticks_before;
  const long long ns = run_time_ns(child.pid()) - ns_before;
  m.percent = ns_before >= 0 ? 100.0 * static_cast<double>(ns) / 1e9 / took
                             : 100.0 * static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / took;
  m.steps = count_of(child.output(), k_step_move) - steps_before;
  m.line_bytes = child.output().size() - line_before;
  if (monitor) {
    m.monitor_bytes = monitor->received() - monitor_before;
    m.monitor_frames = monitor->updates() - updates_before;
  }
  child.stop();
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  for (bool marquee : {false, true}) {
    const char* where = marquee ? "in the marquee" : "at a prompt";
    const Measured alone = measure(marquee, false, seconds);
    std::printf("caller %s, nobody on the socket, %d s: %.3f%% of one core, limit %.0f%%  %s\n", where, seconds,
                alone.percent, k_idle_limit_percent, verdict(alone.percent < k_idle_limit_percent));
    std::fflush(stdout);
    const Measured watched = measure(marquee, true, seconds);
    std::printf("caller %s, a monitor attached, %d s: %.3f%% of one core, limit %.0f%%  %s\n", where, seconds,
                watched.percent, k_idle_limit_percent, verdict(watched.percent < k_idle_limit_percent));
    if (marquee && watched.steps > 0) {
      std::printf("  %zu marquee steps: the caller's line %.1f bytes per step, the monitor %.1f bytes per step"
                  " in %zu frames\n",
                  watched.steps, static_cast<double>(watched.line_bytes) / static_cast<double>(watched.steps),
                  static_cast<double>(watched.monitor_bytes) / static_cast<double>(watched.steps),
                  watched.monitor_frames);
      const bool steps_came = watched.steps * 200 >= static_cast<std::size_t>(seconds) * 1000 / 2;
      std::printf("  the marquee kept its pace with a monitor attached (%zu steps in %d s)  %s\n", watched.steps,
                  seconds, verdict(steps_came));
    } else if (!marquee) {
      std::printf("  the monitor received %zu bytes while the caller waited\n", watched.monitor_bytes);
    }
    std::fflush(stdout);
  }
  return g_failed ? 1 : 0;
}
