// What the list of sessions costs: the built door listed by plbmon -l, against
// the door alone, at the main menu with its marquee running.
//
// Two built doors run side by side, each in a node directory of its own that
// also holds a hundred sockets left by sessions that ended (nobody listens on
// them), both at the main menu. The real plbmon -l lists one directory from a
// terminal of its own (80 x 30) and draws what it learns; the other door runs
// unlisted. Over a window of `seconds` (default 8) the processor time of the
// three is read. The figure is the listed door and the list together; the floor
// is the unlisted door in the same window; the goal is that listing adds under
// 0.1% of one core. The list then moves to the other directory, so that neither
// door's own luck decides: three windows, the median of each figure. The
// listed door's own share beside the unlisted one is shown as well: a door
// sends a list a small frame only when its summary changes.
//
// Both marquees must keep their pace meanwhile: the listed door's line carries
// as many bytes a second as the unlisted one's, within a fifth.
//
// Usage: list_bench [seconds]. Runs in the current directory (bench/run.sh
// gives it a fresh one). Exits 1 when a door or plbmon could not be started.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr int k_stale_sockets = 100;
const char* const k_name = "a list of sessions: door + plbmon -l over the door alone";
const char* const k_door_name = "a list of sessions: the listed door over the door alone";

using Node = MarqueeNode;

// Sockets of nodes 100 on in `dir` that nobody listens on, as killed doors leave them.
bool leave_stale_sockets(const std::filesystem::path& dir) {
  for (int n = 100; n < 100 + k_stale_sockets; ++n) {
    const std::string path = (dir / ("plebix-node" + std::to_string(n) + ".sock")).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    if (!bound) return false;
  }
  return true;
}

std::unique_ptr<PtyChild> list(const Node& node) {
  std::vector<std::string> argv{PLBMON_BINARY, "-d", node.dir.string(), "-l"};
  auto lister = std::make_unique<PtyChild>(argv, 30, 80);
  // Listing once it has drawn the node's line and counted the stale sockets.
  const auto end = SteadyClock::now() + 10s;
  auto ready = [&] {
    const std::string& out = lister->output();
    return out.find(k_caller_name) != std::string::npos && out.find("100 sockets are left") != std::string::npos;
  };
  while (SteadyClock::now() < end && !ready()) lister->read_until("\x01never", 20ms);
  if (!ready()) return nullptr;
  lister->read_until("\x01never", 500ms);  // settles
  return lister;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  if (std::getenv("TERM") == nullptr) ::setenv("TERM", "xterm", 1);
  const auto here = std::filesystem::current_path();
  Node nodes[2] = {{here / "node-a", {}, {}}, {here / "node-b", {}, {}}};
  for (Node& node : nodes) {
    write_node(node.dir);
    if (!leave_stale_sockets(node.dir)) {
      unmeasured(k_name, "< 0.1% of a core more", "no stale sockets could be made");
      return 1;
    }
    node.door = start_door(node.dir);
    if (!wait_for_menu(*node.door, node.view, 10s)) {
      unmeasured(k_name, "< 0.1% of a core more", "a door did not reach its menu");
      return 1;
    }
  }
  std::vector<double> listed, alone, lister, extra, door_extra;
  bool paced = true;
  for (int round = 0; round < 3; ++round) {
    Node& l = nodes[round % 2];
    Node& a = nodes[(round + 1) % 2];
    auto plbmon = list(l);
    if (!plbmon) {
      unmeasured(k_name, "< 0.1% of a core more", "plbmon -l did not list the session");
      return 1;
    }
    const ObservedWindow m = measure_beside(l, a, *plbmon, seconds);
    plbmon->send("q");
    (void)plbmon->wait_exit(3s);
    std::printf("window %d: the listed door %.3f%%, plbmon -l %.3f%%, together %.3f%%; the door alone %.3f%%; "
                "the lines %.0f and %.0f bytes/s\n",
                round + 1, m.door, m.observer, m.door + m.observer, m.alone, m.door_bytes_per_s,
                m.alone_bytes_per_s);
    listed.push_back(m.door);
    lister.push_back(m.observer);
    alone.push_back(m.alone);
    extra.push_back(m.door + m.observer - m.alone);
    door_extra.push_back(m.door - m.alone);
    paced = paced && m.paced();
  }
  std::printf("medians: the listed door %.3f%%, plbmon -l %.3f%%, the door alone %.3f%%; listing adds %.3f%%\n",
              median(listed), median(lister), median(alone), median(extra));
  if (!paced) {
    unmeasured(k_name, "< 0.1% of a core more", "a marquee did not keep its pace");
    return 0;
  }
  const double together = median(listed) + median(lister);
  figure(k_name, "< 0.1% of a core more", format("%.3f %%", median(alone)),
         format("%.3f %%", together) + format(" (+%.3f)", median(extra)), together / median(alone),
         median(extra) < k_goal_percent ? Verdict::Pass : Verdict::Fail);
  figure(k_door_name, "-", format("%.3f %%", median(alone)),
         format("%.3f %%", median(listed)) + format(" (%+.3f)", median(door_extra)), median(listed) / median(alone),
         Verdict::Info);
  return 0;
}
