// Many door processes on one question file at once: each stores votes, own answers
// and new questions through the door's storing steps; afterwards every stored
// change must be on disk exactly once. Prints one line per run and one figure
// line for each (goal: every change on disk once); exits 1 when a run does not
// add up.
//
//   poll_stress [processes...]      default: 8 32
#include "tests/support/poll_stress.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/figures.h"

namespace {

bool run_in_fresh_dir(int processes) {
  std::string templ = (std::filesystem::temp_directory_path() / "plebix-stress-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return false;
  std::error_code ec;
  const auto previous = std::filesystem::current_path(ec);
  std::filesystem::current_path(templ, ec);
  plebix::stress::Plan plan;
  plan.processes = processes;
  plan.votes_per_process = 1500;
  plan.own_every = 100;
  plan.appends_per_process = 4;
  plan.records_before = 680;
  plan.target = 340;
  const plebix::stress::Outcome out = plebix::stress::run(plan);
  std::printf(
      "%2d processes: %s  votes %ld (own answers %ld, refused %ld), questions added %ld "
      "(refused %ld), %.3f s, %.0f votes/s%s%s\n",
      processes, out.ok ? "OK  " : "FAIL", out.votes, out.own_answers, out.own_refused,
      out.appended, out.append_refused, out.seconds,
      out.seconds > 0 ? static_cast<double>(out.votes) / out.seconds : 0.0, out.ok ? "" : " - ",
      out.failure.c_str());
  plebix::bench::figure(std::to_string(processes) + " processes storing at once: changes on disk", "each once", "-",
                        out.ok ? std::to_string(out.votes) + " votes, " + std::to_string(out.appended) + " questions"
                               : out.failure,
                        NAN, out.ok ? plebix::bench::Verdict::Pass : plebix::bench::Verdict::Fail);
  std::filesystem::current_path(previous, ec);
  std::filesystem::remove_all(templ, ec);
  return out.ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {8, 32};
  bool ok = true;
  for (int n : counts) ok = run_in_fresh_dir(n) && ok;
  return ok ? 0 : 1;
}
