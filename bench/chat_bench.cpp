// The idle cost of the sysop's chat while it runs, beside its floor.
//
// Two built doors, each started by a host on a pseudo-terminal in a node
// directory of its own, are brought to the main menu: an ANSI caller (the door's
// split-screen chat) and a caller without graphics (the kit's line chat). A
// sysop's console attaches to each node's socket and presses Alt-C. Once both
// callers' screens show their chat, nobody types for `seconds` (default 10): the
// processor time of each door over that window is the figure. Goal: well under
// 1% of one core, as for every idle node.
//
// The floor: what waking as often as that door woke in the window (its context
// switches) costs an idle process that sleeps in poll() on its terminal and a
// socket, measured in the same window (bench/door_process.h, IdleFloor), so the
// ratio says what the chat costs beyond waking as often as it does.
//
// The chats must still run afterwards: a key each caller types is echoed on his
// screen, and both doors are alive. A door whose chat had ended would be measured
// at the menu, or not at all.
//
// Usage: chat_bench [seconds]. Runs in the current directory (bench/run.sh gives
// it a fresh one). Exits 1 when a chat could not be started or measured.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench/door_process.h"
#include "bench/figures.h"
#include "tests/support/console_client.h"

namespace {

using namespace std::chrono_literals;
using namespace plebix::bench;
using plebix::test::ConsoleClient;
using plebix::test::PtyChild;

constexpr double k_idle_goal_percent = 1.0;

struct ChatNode {
  const char* name;
  bool ansi;
  std::string shown;  // what the caller's screen shows once the chat runs
  std::filesystem::path dir;
  std::unique_ptr<PtyChild> door;
  CallerView view;
  std::unique_ptr<ConsoleClient> sysop;
  long long ns_before = 0;
  long wakes_before = 0;
  double percent = 0;
  long wakes = 0;
};

bool start_chat(ChatNode& node) {
  write_node(node.dir, node.ansi);
  node.door = start_door(node.dir);
  // A caller without graphics gets no art: his menu is the marquee alone.
  const bool at_menu = node.ansi ? wait_for_menu(*node.door, node.view, 10s)
                                 : node.door->read_until("PLeBiX v3.1", 10s);
  if (!at_menu) {
    std::printf("%s: the door did not reach its menu\n", node.name);
    return false;
  }
  node.sysop = std::make_unique<ConsoleClient>((node.dir / "plebix-node1.sock").string());
  node.sysop->greet();
  if (!node.sysop->until([&] { return node.sysop->pictured(); }, {}, 5s)) {
    std::printf("%s: no sysop's console on the node's socket\n", node.name);
    return false;
  }
  node.sysop->keys("\x1b" "c");
  if (!wait_for_text(*node.door, node.view, node.shown, 5s)) {
    std::printf("%s: the chat did not start\n", node.name);
    return false;
  }
  return true;
}

// Keeps both lines and both consoles read for `how_long`, as a host and a
// monitor do; nothing is typed.
void idle(ChatNode* nodes, int count, std::chrono::milliseconds how_long) {
  const auto end = SteadyClock::now() + how_long;
  while (SteadyClock::now() < end) {
    for (int i = 0; i < count; ++i) {
      nodes[i].door->read_until("\x01never", 1ms);
      nodes[i].sysop->read_now();
    }
    std::this_thread::sleep_for(100ms);
  }
}

// The chat still runs: the door is alive and echoes what its caller types.
bool still_chatting(ChatNode& node) {
  if (node.door->wait_exit(0ms)) return false;
  node.door->send("z");
  const auto end = SteadyClock::now() + 3s;
  while (SteadyClock::now() < end) {
    node.door->read_until("\x01never", 10ms);
    node.view.update(node.door->output());
    for (int r = 0; r < plebix::kit::LocalScreen::k_rows; ++r) {
      if (node.view.screen().row_text(r).find('z') != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const auto here = std::filesystem::current_path();
  ChatNode nodes[2] = {
      {"split-screen chat", true, "Press Esc at any time to exit", here / "split", {}, {}, {}, 0, 0, 0, 0},
      {"line chat", false, "The system operator is here to chat with you.", here / "line", {}, {}, {}, 0, 0, 0, 0},
  };
  bool ok = true;
  for (ChatNode& node : nodes) ok = start_chat(node) && ok;
  if (!ok) {
    for (ChatNode& node : nodes) unmeasured(std::string("idle ") + node.name, "< 1% of a core", "did not start");
    return 1;
  }
  idle(nodes, 2, 1s);  // the chat's start settles
  IdleFloor floor;
  floor.begin();
  for (ChatNode& node : nodes) {
    node.ns_before = run_time_ns(node.door->pid());
    node.wakes_before = wakeups(node.door->pid());
  }
  const auto start = SteadyClock::now();
  idle(nodes, 2, std::chrono::seconds(seconds));
  const double took = std::chrono::duration<double>(SteadyClock::now() - start).count();
  for (ChatNode& node : nodes) {
    node.percent = percent_of_core(run_time_ns(node.door->pid()) - node.ns_before, took);
    node.wakes = wakeups(node.door->pid()) - node.wakes_before;
  }
  bool chatting = true;
  for (ChatNode& node : nodes) {
    const bool on = still_chatting(node);
    std::printf("%s: %.3f%% of one core over %.1f s, %ld wake-ups (%.1f a second); afterwards the chat %s\n",
                node.name, node.percent, took, node.wakes, static_cast<double>(node.wakes) / took,
                on ? "still ran and echoed a key" : "HAD ENDED");
    chatting = chatting && on;
  }
  for (ChatNode& node : nodes) {
    const std::string name = std::string("idle ") + node.name;
    if (!chatting) {
      unmeasured(name, "< 1% of a core", "the chat did not run throughout");
      continue;
    }
    const double least = floor.percent_for(node.wakes, took);
    std::printf("  floor: an idle process waking as often: %.3f%% of one core\n", least);
    figure(name, "< 1% of a core", format("%.3f %%", least), format("%.3f %%", node.percent), node.percent / least,
           node.percent < k_idle_goal_percent ? Verdict::Pass : Verdict::Fail);
  }
  return chatting ? 0 : 1;
}
