// Start-up to the main menu, beside `cat` of the same files.
//
// A node's directory holds full poll files: 700 questions and 3000 callers, the
// node's caller the last of them, so that finding him reads the whole user file.
// The built door is started as a host starts it, on a pseudo-terminal; the time
// runs from the start until the caller's screen shows the whole main menu. The
// floor: `cat` started the same way, on a pseudo-terminal of its own, reading the
// files the door read (strace tells which: every file of the node's directory the
// door opened for reading), to /dev/null, until it has ended. Door and cat take turns, 25 times; the figure is the median of
// the ratios pair by pair, so that a slower machine for a moment counts for both.
// Goal: 1.2 x.
//
// Usage: startup_bench. Runs in the current directory (bench/run.sh gives it a
// fresh one). Exits 1 when the door did not reach its menu.
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench/door_process.h"
#include "bench/figures.h"

namespace {

using namespace std::chrono_literals;
using namespace plebix::bench;
namespace fs = std::filesystem;

constexpr double k_goal = 1.2;
const char* const k_name = "start-up to the menu, 3000 callers, the caller last";

double ms_since(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

struct DoorStart {
  double ms = -1;      // wall time to the menu
  double cpu_ms = -1;  // processor time the door had used by then
};

DoorStart start_to_menu(const fs::path& dir, const std::vector<std::string>& wrapper = {}) {
  DoorStart out;
  const auto start = SteadyClock::now();
  std::unique_ptr<plebix::test::PtyChild> door;
  if (wrapper.empty()) {
    door = start_door(dir);
  } else {
    std::vector<std::string> argv = wrapper;
    argv.insert(argv.end(), {PLEBIX_BINARY, "plb1.cfg", "-CHARSET", "CP437"});
    std::error_code ec;
    const auto previous = fs::current_path(ec);
    fs::current_path(dir, ec);
    door = std::make_unique<plebix::test::PtyChild>(argv);
    fs::current_path(previous, ec);
  }
  CallerView view;
  if (wait_for_menu(*door, view, 10s)) {
    out.ms = ms_since(start);
    out.cpu_ms = static_cast<double>(run_time_ns(door->pid())) / 1e6;
  }
  door->hang_up();
  (void)door->wait_exit(5s);
  return out;
}

// The files of `dir` the door opened for reading at start-up, in the order it
// opened them.
std::vector<std::string> files_read(const fs::path& dir) {
  const fs::path trace = fs::absolute("start.trace");
  (void)start_to_menu(dir, {"strace", "-f", "-qq", "-e", "trace=open,openat", "-o", trace.string()});
  std::ifstream in(trace);
  std::vector<std::string> files;
  std::set<std::string> seen;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t q1 = line.find('"');
    const std::size_t q2 = q1 == std::string::npos ? q1 : line.find('"', q1 + 1);
    if (q2 == std::string::npos || line.find("O_WRONLY") != std::string::npos) continue;
    const std::size_t equals = line.rfind(" = ");
    if (equals == std::string::npos || line.compare(equals + 3, 1, "-") == 0) continue;
    fs::path path = line.substr(q1 + 1, q2 - q1 - 1);
    if (path.is_relative()) path = dir / path;
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec || real.parent_path() != fs::weakly_canonical(dir) || !fs::is_regular_file(real)) continue;
    if (seen.insert(real.string()).second) files.push_back(real.filename().string());
  }
  return files;
}

// `cat` of the files, to /dev/null, started in `dir` as the door is: forked onto a
// new pseudo-terminal of its own (the pty's making and the child's joining it
// count for both), timed until the pty tells that the child has ended.
double cat_ms(const fs::path& dir, const std::vector<std::string>& files) {
  std::vector<std::string> args{"cat"};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  termios raw{};
  ::cfmakeraw(&raw);
  const auto start = SteadyClock::now();
  plebix::test::PtyChild cat(&raw, [&argv, &dir]() {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::chdir(dir.c_str()) != 0) return 126;
    ::execvp("cat", argv.data());
    return 127;
  });
  // The slave closes when cat ends: the read ends there, long before its limit.
  (void)cat.read_until("\x01\x02never", 10s);
  const double ms = ms_since(start);
  const auto code = cat.wait_exit(5s);
  return code && *code == 0 ? ms : -1;
}

}  // namespace

int main() {
  const fs::path dir = fs::current_path() / "node";
  write_node(dir);
  if (!write_full_poll_files(dir)) {
    unmeasured(k_name, "<= 1.2 x floor", "the poll files could not be written");
    return 1;
  }
  std::vector<std::string> files = files_read(dir);
  if (files.empty()) {
    std::printf("strace found no file the door read; taking the configuration, drop and user files\n");
    files = {"plb1.cfg", "DOOR.SYS", "PLB31.USR"};
  }
  std::string list;
  std::uintmax_t bytes = 0;
  for (const auto& f : files) {
    list += (list.empty() ? "" : " ") + f;
    bytes += fs::file_size(dir / f);
  }
  std::printf("the files the door reads at start-up: %s (%ju bytes)\n", list.c_str(), bytes);
  (void)start_to_menu(dir);  // warm-up: every file in the page cache
  (void)cat_ms(dir, files);
  std::vector<double> door, door_cpu, floor, ratios;
  for (int i = 0; i < 25; ++i) {
    const DoorStart d = start_to_menu(dir);
    const double c = cat_ms(dir, files);
    if (d.ms < 0 || c < 0) {
      unmeasured(k_name, "<= 1.2 x floor", d.ms < 0 ? "the door did not reach its menu" : "cat failed");
      return 1;
    }
    door.push_back(d.ms);
    door_cpu.push_back(d.cpu_ms);
    floor.push_back(c);
    ratios.push_back(d.ms / c);
  }
  std::printf("start to the menu: median %.2f ms (min %.2f, max %.2f), processor time %.2f ms;"
              " cat: median %.2f ms (min %.2f, max %.2f)\n",
              median(door), minimum(door), maximum(door), median(door_cpu), median(floor), minimum(floor),
              maximum(floor));
  std::printf("  the ratio pair by pair: median %.2f, min %.2f, max %.2f\n", median(ratios), minimum(ratios),
              maximum(ratios));
  const double ratio = median(ratios);
  figure(k_name, "<= 1.2 x floor", format("%.2f ms", median(floor)), format("%.2f ms", median(door)), ratio,
         ratio <= k_goal ? Verdict::Pass : Verdict::Fail);
  return 0;
}
