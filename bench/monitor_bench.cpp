// What watching a session costs: the built door and plbmon together, against the
// door alone, at the main menu with its marquee running.
//
// Two built doors run side by side, each started by a host on a pseudo-terminal in
// a node directory of its own, both at the main menu. The real plbmon attaches to
// one of them from a terminal of its own (80 x 27, so the status line has its
// rows) and draws what it receives; the other door runs unwatched. Over a window
// of `seconds` (default 8) the processor time of the three is read. The figure is
// the watched door and plbmon together; the floor is the unwatched door in the
// same window; the goal is that watching adds under 0.1% of one core. The monitor
// then moves to the other door for the next window, so that neither door's own
// luck decides: three windows, the median of each figure.
//
// Both marquees must keep their pace meanwhile (a stalled door would cost
// nothing): the watched door's line carries as many bytes a second as the
// unwatched one's, within a fifth.
//
// Usage: monitor_bench [seconds]. Runs in the current directory (bench/run.sh
// gives it a fresh one). Exits 1 when a door or plbmon could not be started.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/door_process.h"
#include "bench/observed_window.h"
#include "bench/figures.h"

namespace {

using namespace std::chrono_literals;
using namespace plebix::bench;
using plebix::test::PtyChild;

constexpr double k_goal_percent = 0.1;
const char* const k_name = "watching a session: door + plbmon over the door alone";

using Node = MarqueeNode;

std::unique_ptr<PtyChild> attach(const Node& node) {
  std::vector<std::string> argv{PLBMON_BINARY, "-d", node.dir.string(), "1"};
  auto monitor = std::make_unique<PtyChild>(argv, 27, 80);
  // Attached once it has drawn the caller's menu: a whole picture's worth.
  const auto end = SteadyClock::now() + 5s;
  while (SteadyClock::now() < end && monitor->output().size() < 2000) monitor->read_until("\x01never", 20ms);
  if (monitor->output().size() < 2000) return nullptr;
  monitor->read_until("\x01never", 500ms);  // settles
  return monitor;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  if (std::getenv("TERM") == nullptr) ::setenv("TERM", "xterm", 1);
  const auto here = std::filesystem::current_path();
  Node nodes[2] = {{here / "node-a", {}, {}}, {here / "node-b", {}, {}}};
  for (Node& node : nodes) {
    write_node(node.dir);
    node.door = start_door(node.dir);
    if (!wait_for_menu(*node.door, node.view, 10s)) {
      unmeasured(k_name, "< 0.1% of a core more", "a door did not reach its menu");
      return 1;
    }
  }
  std::vector<double> watched, alone, monitor, extra;
  bool paced = true;
  for (int round = 0; round < 3; ++round) {
    Node& w = nodes[round % 2];
    Node& a = nodes[(round + 1) % 2];
    auto plbmon = attach(w);
    if (!plbmon) {
      unmeasured(k_name, "< 0.1% of a core more", "plbmon did not attach");
      return 1;
    }
    const ObservedWindow m = measure_beside(w, a, *plbmon, seconds);
    plbmon->send("\x1d");  // Ctrl-] detaches
    (void)plbmon->wait_exit(3s);
    std::printf("window %d: the watched door %.3f%%, plbmon %.3f%%, together %.3f%%; the door alone %.3f%%; "
                "the lines %.0f and %.0f bytes/s\n",
                round + 1, m.door, m.observer, m.door + m.observer, m.alone, m.door_bytes_per_s,
                m.alone_bytes_per_s);
    watched.push_back(m.door);
    monitor.push_back(m.observer);
    alone.push_back(m.alone);
    extra.push_back(m.door + m.observer - m.alone);
    paced = paced && m.paced();
  }
  std::printf("medians: the watched door %.3f%%, plbmon %.3f%%, the door alone %.3f%%; watching adds %.3f%%\n",
              median(watched), median(monitor), median(alone), median(extra));
  if (!paced) {
    unmeasured(k_name, "< 0.1% of a core more", "a marquee did not keep its pace");
    return 0;
  }
  const double together = median(watched) + median(monitor);
  figure(k_name, "< 0.1% of a core more", format("%.3f %%", median(alone)),
         format("%.3f %%", together) + format(" (+%.3f)", median(extra)), together / median(alone),
         median(extra) < k_goal_percent ? Verdict::Pass : Verdict::Fail);
  return 0;
}
