// Writers killed at random moments of appends, changes, deletes and
// transactions (bench/killstress.h runs the rounds): the table opens sound
// or is refused as damaged and repaired, and no change whose call returned is
// lost. A fixed seed and a bounded number of rounds; the kill-stress program
// runs the large count.
#include <gtest/gtest.h>

#include "bench/killstress.h"
#include "tests/engine/storage/idx_fixture.h"
#include "tests/support/tempdir.h"

namespace {

class KillTest : public idxtest::EngineTest {};

TEST_F(KillTest, AWriterKilledAnywhereLosesNoReturnedChangeAndLeavesNoSilentDamage) {
  testsupport::TempDir dir;
  const std::string base = dir.file("Guests");
  killstress::CreateTable(base);
  killstress::Model model;
  killstress::Figures figures;
  std::mt19937 random(20261212);
  for (int round = 0; round < 24; ++round)
    killstress::Round(base, dir.file("writer.log"), model, random(), round, 1 + static_cast<int>(random() % 3),
                      random() % 4000, figures);
  for (const std::string& p : figures.problems) ADD_FAILURE() << p;
  EXPECT_EQ(figures.openedDamaged, 0);
  EXPECT_EQ(figures.lostOrChanged, 0);
  EXPECT_EQ(figures.unrepairable, 0);
  // Every writer got through at least one change before its kill.
  EXPECT_GE(figures.acknowledged, 24);
}

}  // namespace
