// The kill soak: N built doors on pipes vote, add answers and add questions while
// random ones are killed with SIGKILL and started again; then the poll files are
// checked against what the doors showed (tests/support/kill_soak.h lists the
// checks). Prints the figures and every failed check, and one figure line: the
// checks that failed (goal: none). Exits 1 when one failed.
//
//   kill_soak [doors] [seconds] [seed]      default: 8 doors, 20 s, seed 1
//
// Runs in the current directory, which should be empty (bench/run.sh gives it a
// fresh one). PLEBIX_DOOR names another door program than the one built here.
#include "tests/support/kill_soak.h"

#include <cstdio>

#include "bench/figures.h"
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  plebix::soak::Plan plan;
  plan.door = PLEBIX_BINARY;
  if (const char* door = std::getenv("PLEBIX_DOOR")) plan.door = door;
  plan.door_sys = std::filesystem::path(PLEBIX_SOURCE_DIR) / "tests/data/dropfiles/door-sys-remote/DOOR.SYS";
  if (argc > 1) plan.doors = std::atoi(argv[1]);
  if (argc > 2) plan.duration = std::chrono::seconds(std::atoi(argv[2]));
  if (argc > 3) plan.seed = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
  if (plan.doors < 1 || plan.doors > 64 || plan.duration.count() <= 0) {
    std::fprintf(stderr, "usage: kill_soak [doors 1-64] [seconds] [seed]\n");
    return 2;
  }
  const int callers = (plan.doors + 1) / 2;
  std::printf("%d doors for %d callers, %lld s, seed %u\n", plan.doors, callers,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(plan.duration).count()),
              plan.seed);
  std::fflush(stdout);
  const plebix::soak::Outcome out = plebix::soak::run(plan);
  const plebix::soak::Figures& f = out.figures;
  std::printf("  %.1f s: %ld sessions, %ld kills (SIGKILL), %ld quits by the caller\n", f.seconds,
              f.sessions, f.kills, f.quits);
  std::printf("  shown as stored: %ld votes (%ld own answers), %ld questions added\n", f.votes_shown,
              f.own_answers_shown, f.questions_shown);
  std::printf("  refused: %ld already voted on another node, %ld own answers on a full question\n",
              f.refused_already_voted, f.refused_full);
  std::printf("  killed while storing: %ld votes, %ld questions; flags left without their vote: %ld\n",
              f.votes_in_flight_killed, f.adds_in_flight_killed, f.flags_without_vote);
  std::printf("  on disk: %ld question records, %ld votes, %ld user records, %ld bytes of partial records\n",
              f.question_records, f.votes_on_disk, f.user_records, f.partial_tail_bytes);
  for (const std::string& failure : out.failures) std::printf("  FAILED: %s\n", failure.c_str());
  std::printf("%s\n", out.ok ? "every check passed" : "the soak found faults");
  plebix::bench::figure("kill soak: inconsistent states found", "none", "-",
                        std::to_string(out.failures.size()) + " in " + std::to_string(f.kills) + " kills", NAN,
                        out.ok ? plebix::bench::Verdict::Pass : plebix::bench::Verdict::Fail);
  return out.ok ? 0 : 1;
}
