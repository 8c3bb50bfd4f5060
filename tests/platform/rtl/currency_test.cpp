/*
 * Checks fixed-point money held as a 64-bit count of ten-thousandths, and the conversion of
 * doubles to whole 64-bit numbers. Results are compared through the raw count, so no
 * floating-point comparison can hide an error of one unit. Halves round away from zero throughout,
 * and values that do not fit raise EOverflow.
 */
#include "platform/rtl/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>

#include "platform/rtl/exceptions.h"

namespace {

TEST(RtlCurrency, FromDoubleRoundsHalvesAwayFromZero) {
  // 0.00005 is half a unit and becomes 1, while 0.00004999 falls just short and becomes 0.
  const std::pair<double, Int64> cases[] = {
      {1.0, 10000},        {0.00005, 1},      {-0.00005, -1},    {0.00015, 2},  {1.23445, 12345},
      {-1.23445, -12345},  {0.00004999, 0},   {2.5, 25000},      {-0.1, -1000}, {1e14, 1000000000000000000},
  };
  for (auto [in, raw] : cases) EXPECT_EQ(Currency(in).Raw(), raw) << in;
  // 1e16 would need a count of 1e20, beyond the 64-bit limit of about 9.2e18.
  EXPECT_THROW(Currency(1e16), EOverflow);
  EXPECT_THROW(Currency(NAN), EOverflow);
  EXPECT_EQ(CompFromDouble(2.5), 3);
  EXPECT_EQ(CompFromDouble(-2.5), -3);
  EXPECT_THROW(CompFromDouble(1e19), EOverflow);
}

// Large amounts carry more than fifteen significant digits; a half at the
// rounding place must not cost them the digits past the fifteenth.
TEST(RtlCurrency, FromDoubleKeepsEveryDigitOfLargeValuesOnAHalf) {
  // The first value times 10000 is 1234567890120312.5, which must round to ...313 with all sixteen
  // digits kept.
  const std::pair<double, Int64> currencies[] = {
      {123456789012.03125, 1234567890120313},   {-123456789012.03125, -1234567890120313},
      {400000000000.46875, 4000000000004688},   {242382205867.48343, 2423822058674834},
      {12345678901.15625, 123456789011563},     {-12345678901.15625, -123456789011563},
  };
  for (auto [in, raw] : currencies) EXPECT_EQ(Currency(in).Raw(), raw) << std::setprecision(17) << in;
  const std::pair<double, Comp> comps[] = {
      {1234567890123456.5, 1234567890123457},   {-2000000000000000.5, -2000000000000001},
      {2000000000000000.25, 2000000000000000},  {999999999999999.5, 1000000000000000},
  };
  for (auto [in, comp] : comps) EXPECT_EQ(CompFromDouble(in), comp) << std::setprecision(17) << in;
}

TEST(RtlCurrency, ArithmeticIsExactAndRoundsOnceOnProductsAndQuotients) {
  Currency tenth = Currency::FromRaw(1000);
  Currency sum;
  for (int i = 0; i < 10; ++i) sum += tenth;
  EXPECT_EQ(sum, Currency(1));

  EXPECT_EQ((Currency::FromRaw(15000) * Currency::FromRaw(15000)).Raw(), 22500);    // 1.5 * 1.5 = 2.25
  // The product of the counts, 5000, is divided by 10000 once. That is half a unit, so it rounds
  // up to 1.
  EXPECT_EQ((Currency::FromRaw(1) * Currency::FromRaw(5000)).Raw(), 1);              // 0.00005 -> 0.0001
  EXPECT_EQ((Currency::FromRaw(-1) * Currency::FromRaw(5000)).Raw(), -1);
  EXPECT_EQ((Currency(1) / Currency(3)).Raw(), 3333);
  EXPECT_EQ((Currency(2) / Currency(3)).Raw(), 6667);
  EXPECT_EQ((Currency(-2) / Currency(3)).Raw(), -6667);
  EXPECT_EQ((Currency(10) / Int64{4}).Raw(), 25000);
  EXPECT_EQ(Currency::FromRaw(25000).Round(), 3);
  EXPECT_EQ(Currency::FromRaw(-25000).Round(), -3);
  EXPECT_EQ(Currency::FromRaw(-25000).Trunc(), -2);
  EXPECT_THROW(Currency(1) / Currency(), EZeroDivide);
  EXPECT_THROW(Currency::FromRaw(INT64_MAX) + Currency::FromRaw(1), EOverflow);
  // Scaling by 10000 makes this about ten times the largest count.
  EXPECT_THROW(Currency::FromInt64(INT64_MAX / 1000), EOverflow);
  EXPECT_LT(Currency(-1), Currency());
}

}  // namespace
