// The run-wide helpers: the four-digit year of the short date format and the
// window scaling for the screen's pixels per inch.
#include <gtest/gtest.h>

#include "planner/core/globals.h"

namespace {

TEST(RunState, TheShortDateFormatGetsAFourDigitYear) {
  const struct {
    const char* system;
    const char* widened;
  } cases[] = {{"M/d/yy", "m/d/yyyy"},     {"dd.MM.yyyy", "dd.mm.yyyy"}, {"yy-MM-dd", "yyyy-mm-dd"},
               {"d/M/y", "d/m/yyyy"},      {"yyy", "yyyy"},              {"dd MMM", "dd MMM"},
               {"yy/MM/dd yy", "yyyy/mm/dd yy"}};
  for (const auto& c : cases) EXPECT_EQ(planner::WidenShortDateFormat(c.system), c.widened) << c.system;
}

TEST(RunState, AWindowIsScaledByWholeFactorsAndNeverShrunkToNothing) {
  const struct {
    int ppi, factor;
  } cases[] = {{96, 1}, {120, 1}, {144, 1}, {192, 2}, {288, 3}, {72, 1}, {0, 1}};
  for (const auto& c : cases) EXPECT_EQ(planner::WindowScaleFactor(c.ppi), c.factor) << c.ppi;
}

TEST(RunState, DataFilesLieInTheDataDirectory) {
  EXPECT_EQ(planner::DataPath("/home/ann/Velmora", "WedDat2.dat"), "/home/ann/Velmora/WedDat2.dat");
  EXPECT_EQ(planner::DataPath("/", "WedDat2.dat"), "/WedDat2.dat");
}

}  // namespace
