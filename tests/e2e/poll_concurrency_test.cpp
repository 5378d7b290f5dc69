#include <gtest/gtest.h>

#include "tests/support/poll_stress.h"
#include "tests/support/session_fixture.h"

namespace plebix::test {
namespace {

// Eight door processes vote, add own answers and add questions on one question file
// at once; every stored change must be on disk exactly once.
TEST(PollConcurrency, EightProcessesLoseNothing) {
  TempDir dir;
  stress::Plan plan;
  plan.processes = 8;
  plan.votes_per_process = 150;
  plan.own_every = 50;           // 3 each: 24 tries for 12 free slots
  plan.appends_per_process = 3;  // 24 tries for 10 free records
  plan.records_before = 690;
  plan.target = 345;
  plan.answers = 3;
  const stress::Outcome out = stress::run(plan);
  EXPECT_TRUE(out.ok) << out.failure;
  EXPECT_EQ(out.votes, 8 * 150 - out.own_refused);
  EXPECT_EQ(out.own_answers, 12);
  EXPECT_EQ(out.own_refused, 12);
  EXPECT_EQ(out.appended, 10);
  EXPECT_EQ(out.append_refused, 14);
}

}  // namespace
}  // namespace plebix::test
