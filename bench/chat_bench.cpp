// Figures for the split-screen chat.
//
//  1. Line cost: the bytes of the chat frame, of the chat's start (screen, frame,
//     headers, instruction lines), of one word wrap (which draws again only the
//     box's edge that the clear of the full line took), of a plain typed
//     character and of the end (the screen from before the chat redrawn), for an
//     ANSI and an AVATAR caller. Captured
//     in-process on a manual clock: each key arrives at a moment of its own, and
//     what went out at that moment is that key's cost.
//  2. Idle cost: a child process runs the chat with the real clock, its caller's
//     line a pseudo-terminal, for `seconds` (default 10). Its processor time is
//     printed and checked against 1% of one core. Then the caller types keys one
//     at a time: the time until each echo comes back is printed (the chat waits
//     for keys without spinning, and still takes each one at once).
//
// Usage: chat_bench [seconds]. Exits 1 when a check fails.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/proc_stat.h"
#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/kit/sysop.h"
#include "door/session/art.h"
#include "door/session/chat.h"
#include "tests/support/fake_console.h"
#include "tests/support/pty_child.h"
#include "tests/support/session_fixture.h"

namespace {

using namespace std::chrono_literals;
using plebix::bench::cpu_ticks;
using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr double k_idle_limit_percent = 1.0;
constexpr Ms k_echo_limit{50};
// One word wrap: the clear, the edge, the new line and the word; the frame alone
// is several hundred bytes.
constexpr std::size_t k_wrap_limit = 100;
constexpr const char* k_ready = "chat-ready";

bool g_failed = false;

const char* verdict(bool ok) {
  if (!ok) g_failed = true;
  return ok ? "PASS" : "FAIL";
}

// ---- 1. line cost ----

struct Costs {
  std::size_t start = 0;
  std::size_t wrap = 0;
  std::size_t character = 0;
  std::size_t end = 0;
};

// One chat: the sysop starts it at 1 s, the caller types a line whose last word
// crosses the right edge at 2 s + one second per key, the sysop ends it after.
Costs measure(plebix::test::SessionFixture::Mode mode) {
  using plebix::test::FakeConsole;
  plebix::test::SessionFixture s(mode);
  auto console = std::make_unique<FakeConsole>(s.clock());
  FakeConsole* con = console.get();
  s.kit().console = std::move(console);
  s.kit().control.before_chat_hook = plebix::split_screen_chat;
  s.kit().control.chat_ended_text = "\b";
  plebix::kit::door_printf("%s", "The screen before the chat");

  const auto origin = s.clock().now();
  con->type("\x1b" "c", 1s);
  // 70 letters and a blank fill columns 2 to 72; the next word fills columns 73
  // to 78, and its seventh letter wraps.
  const std::string keys = std::string(70, 'a') + " bbbbbbb";
  s.line().type(std::string(1, keys[0]), 2s);
  for (std::size_t i = 1; i < keys.size(); ++i) s.line().type(std::string(1, keys[i]), 1s);
  con->type("\x1b", 1s + Ms(1000 * static_cast<long>(keys.size())));
  s.run([] { plebix::kit::door_sleep(std::chrono::seconds(200)); });

  std::map<long, std::size_t> by_second;
  for (const auto& chunk : s.line().chunks()) {
    by_second[static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(chunk.at - origin).count())] +=
        chunk.bytes.size();
  }
  Costs c;
  c.start = by_second[1];
  c.character = by_second[3];                                  // the second 'a'
  c.wrap = by_second[2 + static_cast<long>(keys.size()) - 1];  // the last 'b'
  c.end = by_second[2 + static_cast<long>(keys.size())];
  return c;
}

void line_costs() {
  const std::size_t frame = std::strlen(plebix::art::chat_frame());
  std::printf("chat frame: %zu bytes of ANSI\n", frame);
  std::size_t ansi_wrap = 0;
  for (auto mode : {plebix::test::SessionFixture::Mode::Ansi, plebix::test::SessionFixture::Mode::Avatar}) {
    const Costs c = measure(mode);
    const bool ansi = mode == plebix::test::SessionFixture::Mode::Ansi;
    if (ansi) ansi_wrap = c.wrap;
    std::printf("%-6s caller: start %zu bytes, one typed character %zu, one word wrap %zu, end %zu\n",
                ansi ? "ANSI" : "AVATAR", c.start, c.character, c.wrap, c.end);
  }
  std::printf("a word wrap sends no frame again: %s (wrap under %zu bytes)\n", verdict(ansi_wrap < k_wrap_limit),
              k_wrap_limit);
}

// ---- 2. idle cost ----

int chatting_session() {
  auto& control = plebix::kit::door_control();
  control.bps = 38400;
  control.bps_given = true;
  control.port = 0;
  control.port_given = true;
  plebix::kit::kit_ensure_started();
  control.ansi = true;
  std::snprintf(control.user_name, sizeof control.user_name, "%s", "Bench Caller");
  std::snprintf(control.sysop_name, sizeof control.sysop_name, "%s", "Bench Sysop");
  control.before_chat_hook = plebix::split_screen_chat;
  (void)!::write(STDOUT_FILENO, k_ready, std::strlen(k_ready));
  plebix::kit::kit_sysop_chat();
  return 0;
}

void idle_cost(int seconds) {
  termios raw{};
  cfmakeraw(&raw);
  plebix::test::PtyChild child(&raw, chatting_session);
  // The chat's start, up to the cursor's move to where the typing begins.
  if (!child.read_until("\x1b[16;2HPress Esc at any time to exit\x1b[3;2H", 5s)) {
    std::printf("the chat did not start: FAIL\n");
    g_failed = true;
    return;
  }
  child.read_until("\x01 never", 500ms);  // the rest of the start
  const long hz = ::sysconf(_SC_CLK_TCK);
  const long before = cpu_ticks(child.pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long after = cpu_ticks(child.pid());
  const double percent =
      100.0 * static_cast<double>(after - before) / static_cast<double>(hz) / static_cast<double>(seconds);
  std::printf("idle chat: %ld ticks in %d s = %.2f%% of one core: %s (under %.0f%%)\n", after - before, seconds,
              percent, verdict(percent < k_idle_limit_percent), k_idle_limit_percent);

  std::vector<double> echoes;
  for (char key = 'a'; key <= 'z'; ++key) {
    child.clear_output();
    const auto sent = SteadyClock::now();
    child.send(std::string(1, key));
    if (!child.read_until(std::string(1, key), 2s)) break;
    echoes.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - sent).count());
    std::this_thread::sleep_for(150ms);  // idle again between keys
  }
  if (echoes.size() != 26) {
    std::printf("caller's keys: only %zu of 26 echoed: FAIL\n", echoes.size());
    g_failed = true;
    return;
  }
  std::sort(echoes.begin(), echoes.end());
  std::printf("caller's key to its echo, from idle: median %.2f ms, worst %.2f ms: %s (under %lld ms)\n",
              echoes[echoes.size() / 2], echoes.back(), verdict(echoes.back() < k_echo_limit.count()),
              static_cast<long long>(k_echo_limit.count()));
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  line_costs();
  idle_cost(seconds);
  return g_failed ? 1 : 0;
}
