// Figures for the main menu's marquee prompt.
//
//  1. Idle cost: a child process waits in the marquee with the real clock, its
//     caller's line a pseudo-terminal, for `seconds` (default 15). Its processor
//     time is the figure (goal: under 1% of one core), beside the floor: what
//     waking as often costs an idle process that polls its terminal and a
//     socket, measured in the same window; the steps it drew are counted. Then the line is hung up: the child
//     must end promptly instead of spinning on the dead line. The same follows on
//     a pipe, for a shorter wait.
//  2. Line cost of one step: the bytes of many steps, captured in-process on a
//     manual clock, split into characters, cursor moves and attribute changes,
//     at width 15 (the main menu) and width 30 (the information screens), for
//     ANSI and AVATAR callers. At width 15 a full ANSI step must be 15
//     characters, one cursor move and at most four attribute changes; its bytes
//     are shown beside the floor, the shortest stream from the screen before the
//     step to the one after it (tests/support/screen_floor.h).
//
// Usage: marquee_bench [seconds]. Exits 1 when a check fails.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door/kit/door.h"
#include "door/kit/kit.h"
#include "door/session/art.h"
#include "door/session/shared/effects.h"
#include "bench/door_process.h"
#include "bench/figures.h"
#include "tests/support/pty_child.h"
#include "tests/support/screen_floor.h"
#include "tests/support/session_fixture.h"

namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr double k_idle_limit_percent = 1.0;
constexpr Ms k_prompt_exit_limit{2000};
constexpr Ms k_step{120};
constexpr const char* k_ready = "marquee-ready";

bool g_failed = false;

const char* verdict(bool ok) {
  if (!ok) g_failed = true;
  return ok ? "PASS" : "FAIL";
}

using plebix::bench::figure;
using plebix::bench::format;
using plebix::bench::Verdict;

// Processor time of every child reaped so far, in milliseconds.
double reaped_children_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::size_t count_of(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// The session of the child: a remote caller with an ANSI terminal on standard I/O
// (rate and port given, so that no drop file is needed), waiting in the main
// menu's marquee. The line is whatever standard input and output are.
int marquee_session() {
  plebix::bench::start_session_on_stdio(true);
  (void)!::write(STDOUT_FILENO, k_ready, std::strlen(k_ready));
  return plebix::marquee_prompt(22, 32, 15, plebix::art::menu_marquee_text());
}

// A child process whose standard input and output are pipes to this process.
class PipeChild {
 public:
  explicit PipeChild(const std::function<int()>& body) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(to_child[0], STDIN_FILENO);
      ::dup2(from_child[1], STDOUT_FILENO);
      for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
      std::exit(body());
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    m_in = to_child[1];
    m_out = from_child[0];
  }
  ~PipeChild() {
    hang_up();
    if (m_pid > 0 && !m_status) {
      ::kill(m_pid, SIGKILL);
      reap(0);
    }
  }
  PipeChild(const PipeChild&) = delete;
  PipeChild& operator=(const PipeChild&) = delete;

  pid_t pid() const { return m_pid; }
  const std::string& output() const { return m_output; }
  // Collects output until `text` has appeared or `timeout` is over.
  bool read_until(const std::string& text, Ms timeout) {
    const auto end = SteadyClock::now() + timeout;
    while (m_output.find(text) == std::string::npos) {
      const auto left = std::chrono::ceil<Ms>(end - SteadyClock::now()).count();
      if (left <= 0 || !pump(static_cast<int>(left))) break;
    }
    return m_output.find(text) != std::string::npos;
  }
  // The caller goes away: both ends of the line close.
  void hang_up() {
    for (int* fd : {&m_in, &m_out}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }
  std::optional<int> wait_exit(Ms timeout) {
    const auto end = SteadyClock::now() + timeout;
    while (!m_status && SteadyClock::now() < end) {
      reap(WNOHANG);
      if (!m_status) ::usleep(5'000);
    }
    return m_status;
  }

 private:
  bool pump(int timeout_ms) {
    if (m_out < 0) return false;
    pollfd p{m_out, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[4096];
    const ssize_t n = ::read(m_out, buf, sizeof buf);
    if (n > 0) m_output.append(buf, static_cast<std::size_t>(n));
    return n > 0 || (n < 0 && errno == EINTR);
  }
  void reap(int flags) {
    int status = 0;
    if (::waitpid(m_pid, &status, flags) == m_pid) {
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }

  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  std::optional<int> m_status;
  std::string m_output;
};

using plebix::bench::run_time_ns;

// Waits in the marquee for `seconds`, keeping the line drained, and prints the
// child's processor time and the steps it drew.
template <typename Child>
void measure_idle(Child& child, const char* line_name, int seconds) {
  const std::string cursor_move = "\x1b[22;32H";
  child.read_until("\x01", 500ms);  // lets the start-up settle; never appears
  const std::size_t steps_before = count_of(child.output(), cursor_move);
  const std::size_t bytes_before = child.output().size();
  plebix::bench::IdleFloor least;
  least.begin();
  const long long ns_before = run_time_ns(child.pid());
  const long wakes_before = plebix::bench::wakeups(child.pid());
  const auto started = SteadyClock::now();
  child.read_until("\x01", std::chrono::seconds(seconds));
  const long long ns_after = run_time_ns(child.pid());
  const long wakes = plebix::bench::wakeups(child.pid()) - wakes_before;
  const auto took = std::chrono::duration_cast<Ms>(SteadyClock::now() - started);
  const double took_s = std::chrono::duration<double>(took).count();
  const std::size_t steps = count_of(child.output(), cursor_move) - steps_before;
  const double ours = plebix::bench::percent_of_core(ns_after - ns_before, took_s);
  const bool ok = ns_before >= 0 && ns_after >= 0 && ours < k_idle_limit_percent;
  std::printf("marquee idle on a %s, %.1f s: %.1f ms of processor time = %.3f%% of one core, limit %.0f%%  %s\n",
              line_name, took_s, static_cast<double>(ns_after - ns_before) / 1e6, ours, k_idle_limit_percent,
              verdict(ok));
  const double floor = least.percent_for(wakes, took_s);
  std::printf("  %ld wake-ups; an idle process waking as often: %.3f%%\n", wakes, floor);
  figure(std::string("idle in the marquee on a ") + line_name, "< 1% of a core", format("%.3f %%", floor),
         format("%.3f %%", ours), ours / floor, ok ? Verdict::Pass : Verdict::Fail);
  // A stalled child would also use no processor time: the steps must keep coming,
  // each at least 120 ms apart.
  const double step_ms = steps > 0 ? static_cast<double>(took.count()) / static_cast<double>(steps) : 0;
  const auto fit = static_cast<std::size_t>(took / k_step);
  std::printf("  steps drawn: %zu, %.1f ms apart (at most %zu fit), %.0f bytes/s on the line  %s\n", steps,
              step_ms, fit, static_cast<double>(child.output().size() - bytes_before) / took_s,
              verdict(steps >= fit / 2 && steps <= fit + 1));
}

// Hangs up and waits for the child to end; prints how long that took, and the
// processor time of the child's whole life, which ran from `spawned`.
template <typename Child>
void measure_hang_up(Child& child, const char* line_name, SteadyClock::time_point spawned) {
  const double reaped_before = reaped_children_ms();
  const auto hung_up = SteadyClock::now();
  child.hang_up();
  const auto code = child.wait_exit(Ms(5000));
  const auto now = SteadyClock::now();
  const auto took = std::chrono::duration_cast<Ms>(now - hung_up);
  if (!code) {
    const long long spin_start = run_time_ns(child.pid());
    std::this_thread::sleep_for(1s);
    const long long spin = run_time_ns(child.pid()) - spin_start;
    std::printf("after a hang-up on the %s: still running after 5 s, using %.1f%% of one core  %s\n",
                line_name, plebix::bench::percent_of_core(spin, 1.0), verdict(false));
    figure(std::string("marquee: the end after a hang-up on a ") + line_name, "<= 2000 ms, exit code 1", "-",
           "still running after 5 s", NAN, Verdict::Fail);
    return;
  }
  std::printf("after a hang-up on the %s: ended in %lld ms with exit code %d (limit %lld ms, code %d)  %s\n",
              line_name, static_cast<long long>(took.count()), *code,
              static_cast<long long>(k_prompt_exit_limit.count()), plebix::kit::k_exit_carrier_lost,
              verdict(took <= k_prompt_exit_limit && *code == plebix::kit::k_exit_carrier_lost));
  const bool ended = took <= k_prompt_exit_limit && *code == plebix::kit::k_exit_carrier_lost;
  figure(std::string("marquee: the end after a hang-up on a ") + line_name, "<= 2000 ms, exit code 1", "-",
         format("%.0f ms, exit code ", static_cast<double>(took.count())) + std::to_string(*code), NAN,
         ended ? Verdict::Pass : Verdict::Fail);
  std::printf("  the child's whole life: %.0f ms of processor time in %.1f s\n",
              reaped_children_ms() - reaped_before, std::chrono::duration<double>(now - spawned).count());
}

void idle_on_pty(int seconds) {
  termios raw{};
  cfmakeraw(&raw);
  const auto spawned = SteadyClock::now();
  plebix::test::PtyChild child(&raw, marquee_session);
  if (!child.read_until(k_ready, 5s)) {
    std::printf("marquee idle on a pseudo-terminal: the session did not start  %s\n", verdict(false));
    return;
  }
  measure_idle(child, "pseudo-terminal", seconds);
  measure_hang_up(child, "pseudo-terminal", spawned);
}

void idle_on_pipe(int seconds) {
  const auto spawned = SteadyClock::now();
  PipeChild child(marquee_session);
  if (child.pid() < 0 || !child.read_until(k_ready, 5s)) {
    std::printf("marquee idle on a pipe: the session did not start  %s\n", verdict(false));
    return;
  }
  measure_idle(child, "pipe", seconds);
  measure_hang_up(child, "pipe", spawned);
}

// ---- line cost of one step ----

struct StepCost {
  int characters = 0;
  int cursor_moves = 0;
  int attribute_changes = 0;
  int other_commands = 0;
  int bytes = 0;
};

// Splits what the caller received into steps, each beginning with a cursor move.
// ANSI: ESC [ ... H moves, ESC [ ... m sets attributes. AVATAR: ^V ^H row column
// moves, ^V ^A attribute sets. Every other byte is a character.
std::vector<StepCost> steps_of(const std::string& wire, bool avatar) {
  std::vector<StepCost> steps;
  StepCost* step = nullptr;
  for (std::size_t i = 0; i < wire.size();) {
    std::size_t length = 1;
    enum { Character, Move, Attribute, Other } kind = Character;
    if (!avatar && wire[i] == '\x1b' && i + 1 < wire.size() && wire[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < wire.size() && !(wire[end] >= 0x40 && wire[end] <= 0x7E)) ++end;
      length = std::min(end + 1, wire.size()) - i;
      const char final = end < wire.size() ? wire[end] : '\0';
      kind = final == 'H' ? Move : final == 'm' ? Attribute : Other;
    } else if (avatar && wire[i] == '\x16' && i + 1 < wire.size()) {
      const char command = wire[i + 1];
      kind = command == '\x08' ? Move : command == '\x01' ? Attribute : Other;
      length = kind == Move ? 4 : kind == Attribute ? 3 : 2;
      length = std::min(length, wire.size() - i);
    }
    if (kind == Move) step = &steps.emplace_back();
    if (step != nullptr) {
      step->bytes += static_cast<int>(length);
      switch (kind) {
        case Character:
          ++step->characters;
          break;
        case Move:
          ++step->cursor_moves;
          break;
        case Attribute:
          ++step->attribute_changes;
          break;
        case Other:
          ++step->other_commands;
          break;
      }
    }
    i += length;
  }
  return steps;
}

struct Range {
  int low = 0;
  int high = 0;
  bool empty = true;
  void add(int v) {
    low = empty ? v : std::min(low, v);
    high = empty ? v : std::max(high, v);
    empty = false;
  }
  std::string text() const {
    if (empty) return "-";
    return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
  }
};

// Runs the marquee in-process for a whole tape cycle and a little more, and prints
// the cost of its steps. With `check`, a full step must be `width` characters, one
// cursor move and at most four attribute changes; every later step at most four.
void step_cost(int row, int column, int width, const char* text, bool avatar, bool check) {
  using Mode = plebix::test::SessionFixture::Mode;
  plebix::test::SessionFixture session(avatar ? Mode::Avatar : Mode::Ansi);
  const int tape = std::max(30 - width, 0) + static_cast<int>(std::strlen(text)) + 1;
  const int rounds = tape + 20;
  // The key arrives in the middle of the wait after the last step to be drawn.
  session.line().type("x", k_step * rounds - k_step / 2);
  unsigned char key = 0;
  session.run([&] { key = plebix::marquee_prompt(row, column, width, text); });
  const std::vector<StepCost> steps = steps_of(session.line().output(), avatar);

  Range full_chars, full_moves, full_attrs, full_bytes, later_attrs, other;
  int full = 0;
  double full_byte_sum = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const StepCost& s = steps[i];
    other.add(s.other_commands);
    if (i > 0) later_attrs.add(s.attribute_changes);
    if (i == 0 || s.characters != width) continue;
    ++full;
    full_chars.add(s.characters);
    full_moves.add(s.cursor_moves);
    full_attrs.add(s.attribute_changes);
    full_bytes.add(s.bytes);
    full_byte_sum += s.bytes;
  }
  const double mean_bytes = full > 0 ? full_byte_sum / full : 0;
  std::printf("marquee step, width %d, %s: %zu steps drawn (key %c), %d full ones after the first\n", width,
              avatar ? "AVATAR" : "ANSI", steps.size(), key, full);
  std::printf("  full step: %s characters, %s cursor move(s), %s attribute change(s), %s bytes"
              " (%.1f on average)\n",
              full_chars.text().c_str(), full_moves.text().c_str(), full_attrs.text().c_str(),
              full_bytes.text().c_str(), mean_bytes);
  if (!steps.empty()) {
    std::printf("  first step (the colour before it unknown): %d attribute changes, %d bytes\n",
                steps.front().attribute_changes, steps.front().bytes);
  }
  std::printf("  every later step: %s attribute change(s); other commands per step: %s\n",
              later_attrs.text().c_str(), other.text().c_str());
  // Ten bits per byte on the line (start, eight data bits, stop).
  std::printf("  one full step takes %.0f ms on a 2400 bps line, %.0f ms at 9600 bps (the step wait is %lld ms)\n",
              mean_bytes * 10.0 * 1000.0 / 2400.0, mean_bytes * 10.0 * 1000.0 / 9600.0,
              static_cast<long long>(k_step.count()));
  if (check) {
    const bool ok = steps.size() == static_cast<std::size_t>(rounds) && full > 0 && full_chars.high == width &&
                    full_chars.low == width && full_moves.low == 1 && full_moves.high == 1 &&
                    full_attrs.high <= 4 && later_attrs.high <= 4 && other.high == 0 && key == 'X';
    std::printf("  %d characters, one cursor move, at most four attribute changes  %s\n", width, verdict(ok));
    // The floor of each later step: the shortest stream from the screen before it
    // to the screen after it.
    const std::string& wire = session.line().output();
    const std::string move = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    std::vector<std::size_t> starts;
    for (auto at = wire.find(move); at != std::string::npos; at = wire.find(move, at + move.size())) {
      if (starts.empty() || at > starts.back() + move.size()) starts.push_back(at);
    }
    plebix::kit::LocalScreen screen;
    std::size_t fed = 0;
    double floor_sum = 0;
    int floors = 0;
    bool drawn = true;
    for (std::size_t i = 1; i + 1 < starts.size(); ++i) {
      screen.feed(wire.substr(fed, starts[i] - fed));
      const auto before = plebix::test::Picture::of(screen);
      screen.feed(wire.substr(starts[i], starts[i + 1] - starts[i]));
      fed = starts[i + 1];
      const auto after = plebix::test::Picture::of(screen);
      const auto floor = plebix::test::shortest_change(before, after);
      drawn = drawn && floor && plebix::test::draws(before, *floor, after);
      if (floor) floor_sum += static_cast<double>(floor->size());
      ++floors;
    }
    const double floor = floors > 0 ? floor_sum / floors : NAN;
    std::printf("  the floor of a later step: %.1f bytes on average\n", floor);
    figure(std::string("bytes of a marquee step, width ") + std::to_string(width),
           std::to_string(width) + " chars, 1 move, <= 4 SGR", format("%.1f B", floor), format("%.1f B", mean_bytes),
           mean_bytes / floor, ok && drawn ? Verdict::Pass : Verdict::Fail);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  // Line cost first: it takes no time.
  step_cost(22, 32, 15, plebix::art::menu_marquee_text(), false, true);
  step_cost(17, 25, 30, plebix::art::info_marquee_first(), false, true);
  step_cost(22, 32, 15, plebix::art::menu_marquee_text(), true, false);
  step_cost(17, 25, 30, plebix::art::info_marquee_first(), true, false);
  std::fflush(stdout);
  idle_on_pty(seconds);
  std::fflush(stdout);
  idle_on_pipe(std::max(1, seconds / 6));
  return g_failed ? 1 : 0;
}
