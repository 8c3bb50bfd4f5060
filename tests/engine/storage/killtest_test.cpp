// Writers killed at random moments of appends, changes, deletes and
// transactions (bench/killstress.h runs the rounds): the next open finishes
// or undoes what the writer left, the table holds every invariant, no change
// whose call returned is lost, and the change under way is whole before or
// whole after. A fixed seed and a bounded number of rounds; the kill-stress
// program runs the large count.
#include <gtest/gtest.h>

#include "bench/killstress.h"
#include "tests/engine/storage/idx_fixture.h"
#include "tests/support/tempdir.h"

namespace {

class KillTest : public idxtest::EngineTest {};

TEST_F(KillTest, AWriterKilledAnywhereLosesNoReturnedChangeAndLeavesNothingPartDone) {
  struct Case {
    const char* what;
    int rounds;
    killstress::WriterShape shape;
  };
  // Small transactions as the planner makes them; and larger ones with a
  // journal budget of 2 KB, killed while they spill and while they commit.
  const Case cases[] = {{"small transactions", 24, {}}, {"spilling transactions", 12, {2048, 16}}};
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    const std::string base = dir.file("Guests");
    killstress::CreateTable(base);
    killstress::Model model;
    killstress::Figures figures;
    std::mt19937 random(20261212);
    for (int round = 0; round < c.rounds; ++round)
      killstress::Round(base, dir.file("writer.log"), model, random(), round, 1 + static_cast<int>(random() % 3),
                        random() % 4000, figures, c.shape);
    for (const std::string& p : figures.problems) ADD_FAILURE() << c.what << ": " << p;
    EXPECT_EQ(figures.openedDamaged, 0) << c.what;
    EXPECT_EQ(figures.lostOrChanged, 0) << c.what;
    EXPECT_EQ(figures.unrepairable, 0) << c.what;
    // The journal leaves nothing for a repair to do.
    EXPECT_EQ(figures.flaggedAndRepaired, 0) << c.what;
    // Every writer got through at least one change before its kill.
    EXPECT_GE(figures.acknowledged, c.rounds) << c.what;
  }
}

}  // namespace
