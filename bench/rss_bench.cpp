// The door's peak memory (VmHWM) in a Release build, through a whole session.
//
// The door of a Release build (the one make install and the package ship: the
// path in PLEBIX_RELEASE_DOOR, or the first argument; bench/run.sh builds it) is
// started by a host on a pseudo-terminal in a node directory with full poll files
// (700 questions, 3000 callers, the caller last). The caller opens the list of
// questions and votes, looks at the results list, reads the information screens
// and quits; at the closing screen, the door still running, its VmHWM is read
// from /proc. Goal: at most 4 MiB. The floor: `cat` of the same poll files,
// the least a process that reads them takes (its peak from wait4), shown for
// comparison. Two sessions; the larger peak counts.
//
// Usage: rss_bench [release door]. Runs in the current directory (bench/run.sh
// gives it a fresh one). Exits 1 when a session could not be walked through.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/door_process.h"
#include "bench/figures.h"

namespace {

using namespace std::chrono_literals;
using namespace plebix::bench;
namespace fs = std::filesystem;

constexpr long k_goal_kib = 4096;
const char* const k_name = "peak memory of the door (VmHWM), Release build";

bool step(plebix::test::PtyChild& door, CallerView& view, const std::string& keys, const std::string& shown,
          const char* what) {
  door.clear_output();
  view = CallerView{};
  door.send(keys);
  if (wait_for_text(door, view, shown, 10s)) return true;
  std::printf("  the session stopped at %s: no \"%s\" on the caller's screen\n", what, shown.c_str());
  return false;
}

// VmHWM in KiB at the closing screen, after a whole session; -1 when the session
// did not get there.
long session_peak(const std::string& door_binary, const fs::path& dir) {
  std::error_code ec;
  const auto previous = fs::current_path(ec);
  fs::current_path(dir, ec);
  plebix::test::PtyChild door({door_binary, "plb1.cfg", "-CHARSET", "CP437"});
  fs::current_path(previous, ec);
  CallerView view;
  if (!wait_for_menu(door, view, 10s)) {
    std::printf("  %s did not reach its menu\n", door_binary.c_str());
    return -1;
  }
  // The screen shows the start of each step's text; CallerView reads the cells.
  const bool walked = step(door, view, "v", "Choose a question", "the list to vote on") &&
                      step(door, view, "1", "to quit", "a question's answers") &&
                      step(door, view, "1\r", "ENTER", "the results after the vote") &&
                      step(door, view, "\r", "Choose a question", "the list after the vote") &&
                      step(door, view, "q", "PLeBiX", "the menu after voting") &&
                      step(door, view, "s", "Choose a question", "the results list") &&
                      step(door, view, "1", "ENTER", "a question's results") &&
                      step(door, view, "\r", "Choose a question", "the results list again") &&
                      step(door, view, "q", "PLeBiX", "the menu after the results") &&
                      step(door, view, "k", "continue", "the first information screen") &&
                      step(door, view, "xy", "ENTER", "the information screen's pause") &&
                      step(door, view, "\r", "ENTER", "the second information screen") &&
                      step(door, view, "\r", "PLeBiX", "the menu after the information") &&
                      step(door, view, "q", "ENTER", "the closing screen");
  const long peak = walked ? proc_status(door.pid(), "VmHWM") : -1;
  door.send("\r");
  (void)door.wait_exit(5s);
  return peak;
}

// The peak of `cat` reading the poll files, from wait4.
long cat_peak(const fs::path& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execlp("cat", "cat", "PLB31.QST", "PLB31.USR", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return -1;
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  std::string release = argc > 1 ? argv[1] : "";
  if (release.empty() && std::getenv("PLEBIX_RELEASE_DOOR")) release = std::getenv("PLEBIX_RELEASE_DOOR");
  const fs::path dir = fs::current_path() / "node";
  write_node(dir);
  if (!write_full_poll_files(dir)) return 1;
  const long floor = cat_peak(dir);
  if (release.empty() || !fs::exists(release)) {
    std::printf("no Release build of the door: give its path, or PLEBIX_RELEASE_DOOR (make release builds it)\n");
    unmeasured(k_name, "<= 4096 KiB", "no Release build");
    return 1;
  }
  std::vector<double> peaks;
  for (int i = 0; i < 2; ++i) {
    const long peak = session_peak(release, dir);
    if (peak < 0) {
      unmeasured(k_name, "<= 4096 KiB", "the session could not be walked through");
      return 1;
    }
    peaks.push_back(static_cast<double>(peak));
    write_full_poll_files(dir);
  }
  const double peak = maximum(peaks);
  std::printf("the Release door (%s): VmHWM %.0f KiB (the largest of %zu sessions, smallest %.0f KiB);"
              " cat of the poll files %ld KiB\n",
              release.c_str(), peak, peaks.size(), minimum(peaks), floor);
  figure(k_name, "<= 4096 KiB", format("%.0f KiB", static_cast<double>(floor)), format("%.0f KiB", peak),
         peak / static_cast<double>(floor), peak <= k_goal_kib ? Verdict::Pass : Verdict::Fail);
  return 0;
}
