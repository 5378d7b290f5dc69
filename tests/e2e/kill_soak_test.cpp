// A short kill soak on the built door: four doors for two callers vote, add answers
// and questions while doors are killed and started again; the poll files must
// then hold everything the doors showed and no vote without its caller's flag.
// The run ends on events (enough votes shown and kills done), with a time limit
// only as a safety net; bench/kill_soak runs the long one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/kill_soak.h"
#include "tests/support/session_fixture.h"

namespace plebix::test {
namespace {

TEST(KillSoak, DoorsKilledWhileVotingLoseNothingTheyShowed) {
  TempDir dir;
  soak::Plan plan;
  plan.door = PLEBIX_BINARY;
  plan.door_sys = std::filesystem::path(PLEBIX_SOURCE_DIR) / "tests/data/dropfiles/door-sys-remote/DOOR.SYS";
  plan.doors = 4;
  plan.until_votes = 16;
  plan.until_kills = 6;
  plan.duration = std::chrono::seconds(240);
  const soak::Outcome out = soak::run(plan);
  std::string failures;
  for (const auto& f : out.failures) failures += "\n  " + f;
  EXPECT_TRUE(out.ok) << failures;
  EXPECT_GE(out.figures.votes_shown, plan.until_votes);
  EXPECT_GE(out.figures.kills, plan.until_kills);
  EXPECT_GT(out.figures.sessions, plan.doors);
}

}  // namespace
}  // namespace plebix::test
