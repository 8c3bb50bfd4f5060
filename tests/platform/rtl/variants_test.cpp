/*
 * Checks the Variant type: the tag each constructor gives, conversions between types, the error
 * for impossible ones, equality and arrays. Most tests build values, convert or compare them and
 * match the result with a literal. Conversions either give a value or raise EVariantError, while
 * equality answers false for values that cannot be matched. The tests run under the fixture's
 * English format settings, because text, numbers and dates are converted by them.
 */
#include "platform/rtl/variants.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatsettings.h"

namespace {

class RtlVariant : public ::testing::Test {
 protected:
  // The expected texts rely on these settings: "1.5" has a decimal point, and "12/5/2026" is the
  // fifth of December.
  TFormatSettingsScope settings_{UsEnglishFormatSettings()};
};

TEST_F(RtlVariant, ConstructorsPickTheTypeTags) {
  // The number tags follow the C++ argument type, not the value: 3 gives three different tags as
  // SmallInt, int and Int64.
  const std::pair<Variant, TVarType> cases[] = {
      {Variant(), varEmpty},
      {Null(), varNull},
      {Variant(SmallInt{3}), varSmallint},
      {Variant(3), varInteger},
      {Variant(Int64{3}), varInt64},
      {Variant(1.5f), varSingle},
      {Variant(1.5), varDouble},
      {Variant(Currency(1)), varCurrency},
      {Variant::FromDate(1.0), varDate},
      {Variant::FromOleStr("x"), varOleStr},
      {Variant("x"), varString},
      {Variant(true), varBoolean},
      {Variant(Byte{7}), varByte},
      {VarArrayCreate(0, 1), varArray | varVariant},
  };
  for (const auto& [v, type] : cases) EXPECT_EQ(VarType(v), type);
  EXPECT_TRUE(VarIsNull(Null()));
  EXPECT_TRUE(VarIsEmpty(Unassigned()));
  EXPECT_FALSE(VarIsNull(Unassigned()));
}

TEST_F(RtlVariant, ConversionsBetweenNumbersTextBooleansAndDates) {
  EXPECT_EQ(Variant("42").AsInteger(), 42);
  EXPECT_EQ(Variant(" 42 ").AsInteger(), 42);
  // Halves round away from zero, not to the nearest even number, which would give 2 and -2.
  EXPECT_EQ(Variant(2.5).AsInteger(), 3);
  EXPECT_EQ(Variant(-2.5).AsInteger(), -3);
  // True is -1 as an integer, the usual OLE value with all bits set.
  EXPECT_EQ(Variant(true).AsInteger(), -1);
  EXPECT_EQ(Variant().AsInteger(), 0);
  // Raw counts ten-thousandths, so 15000 is 1.5 and rounds to 2. Below, 1.23456 is 12345.6 of them
  // and rounds to 12346.
  EXPECT_EQ(Variant(Currency::FromRaw(15000)).AsInteger(), 2);
  EXPECT_DOUBLE_EQ(Variant("1.5").AsDouble(), 1.5);
  EXPECT_EQ(Variant(1.23456).AsCurrency().Raw(), 12346);
  EXPECT_EQ(Variant("1.23456").AsCurrency().Raw(), 12346);
  EXPECT_TRUE(Variant("true").AsBoolean());
  EXPECT_FALSE(Variant("False").AsBoolean());
  EXPECT_TRUE(Variant(2).AsBoolean());
  EXPECT_FALSE(Variant(0.0).AsBoolean());
  EXPECT_EQ(Variant("12/5/2026").AsDateTime(), EncodeDate(2026, 12, 5));
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(1.5).AsString(), "1.5");
  EXPECT_EQ(Variant(Currency::FromRaw(-15000)).AsString(), "-1.5");
  // A date is a number of days, so adding 0.5 gives noon.
  EXPECT_EQ(Variant::FromDate(EncodeDate(2026, 12, 5) + 0.5).AsString(), "12/5/2026 12:00:00 PM");
  // VarToStr turns Null into an empty string, whereas AsString on Null raises, as the next test
  // shows.
  EXPECT_EQ(VarToStr(Null()), "");
  EXPECT_EQ(VarToStr(Unassigned()), "");
  EXPECT_EQ(VarToStrDef(Null(), "(none)"), "(none)");
  EXPECT_EQ(VarAsType(Variant("7"), varSmallint).VarType(), varSmallint);
}

TEST_F(RtlVariant, ImpossibleConversionsRaiseTheVariantError) {
  // Each row names a value and the conversion that must fail. Text fails when it is no number,
  // boolean or date, and numbers fail when out of range: 3000000000 is above the int limit of
  // 2147483647.
  struct Case {
    Variant value;
    int which;  // 0 integer, 1 double, 2 boolean, 3 string, 4 currency, 5 date
  } cases[] = {
      {Null(), 0}, {Null(), 1}, {Null(), 2}, {Null(), 3}, {Variant("abc"), 0}, {Variant("abc"), 1},
      {Variant("abc"), 2}, {Variant("abc"), 4}, {Variant("abc"), 5}, {VarArrayOf({1}), 0}, {Variant(1e300), 0},
      {Variant(1e300), 4}, {Variant("3000000000"), 0},
  };
  for (const auto& c : cases) {
    try {
      switch (c.which) {
        case 0: c.value.AsInteger(); break;
        case 1: c.value.AsDouble(); break;
        case 2: c.value.AsBoolean(); break;
        case 3: c.value.AsString(); break;
        case 4: c.value.AsCurrency(); break;
        default: c.value.AsDateTime(); break;
      }
      // Reached only if the conversion did not raise.
      ADD_FAILURE() << "conversion " << c.which << " of type " << c.value.VarType();
    } catch (const EVariantError& e) {
      EXPECT_EQ(e.Message(), "Invalid variant type conversion");
    }
  }
  EXPECT_THROW(VarAsType(Variant(300), varByte), EVariantError);
  EXPECT_THROW(VarAsType(Variant(1e300), varSingle), EVariantError);
  // The largest float is about 3.4028e38, so -1e39 is out of range while 3.4e38 below still fits.
  EXPECT_THROW(VarAsType(Variant(-1e39), varSingle), EVariantError);
  EXPECT_FLOAT_EQ(VarAsType(Variant(3.4e38), varSingle).AsDouble(), 3.4e38f);
}

TEST_F(RtlVariant, EqualityComparesValuesAcrossNumericTypes) {
  EXPECT_EQ(Variant(3), Variant(Int64{3}));
  EXPECT_EQ(Variant(3), Variant(3.0));
  EXPECT_EQ(Variant(Currency(3)), Variant(3));
  // Text that reads as a number equals that number; "abc" below does not, and the comparison gives
  // false instead of raising.
  EXPECT_EQ(Variant("3"), Variant(3));
  EXPECT_EQ(Null(), Null());
  EXPECT_EQ(Variant(), Variant());
  // Null and the empty Variant each equal themselves but not one another, and Null is not zero.
  EXPECT_FALSE(Null() == Variant());
  EXPECT_FALSE(Null() == Variant(0));
  EXPECT_FALSE(Variant("a") == Variant("A"));
  EXPECT_FALSE(Variant("abc") == Variant(3));
  EXPECT_EQ(VarArrayOf({1, "x"}), VarArrayOf({1, "x"}));
  EXPECT_FALSE(VarArrayOf({1, "x"}) == VarArrayOf({1, "y"}));
}

TEST_F(RtlVariant, ArraysHaveBoundsAndCheckedElements) {
  Variant a = VarArrayCreate(1, 3);
  EXPECT_EQ(VarArrayLowBound(a), 1);
  EXPECT_EQ(VarArrayHighBound(a), 3);
  EXPECT_TRUE(VarIsEmpty(a[2]));
  a[2] = "two";
  Variant copy = a;
  a[2] = 2;
  EXPECT_EQ(copy[2].AsString(), "two");  // copies are deep
  // The bounds are 1 and 3, so 0 and 4 are the nearest indexes outside on either side.
  EXPECT_THROW(a[0], EVariantError);
  EXPECT_THROW(a[4], EVariantError);
  EXPECT_THROW(VarArrayHighBound(Variant(1)), EVariantError);
  Variant of = VarArrayOf({Null(), 5});
  EXPECT_EQ(VarArrayLowBound(of), 0);
  EXPECT_EQ(VarArrayHighBound(of), 1);
  EXPECT_TRUE(VarIsNull(of[0]));
  Variant empty = VarArrayOf({});
  // An empty array has a high bound one below its low bound, here -1 below 0.
  EXPECT_EQ(VarArrayHighBound(empty), -1);
  EXPECT_THROW(VarArrayCreate(0, 1, varInteger), EVariantError);
  // Bounds at the ends of the integer range, without wrapping around.
  const int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  Variant at_max = VarArrayCreate(hi - 1, hi);
  EXPECT_EQ(VarArrayHighBound(at_max), hi);
  at_max[hi] = 7;
  EXPECT_EQ(at_max[hi].AsInteger(), 7);
  EXPECT_THROW(at_max[lo], EVariantError);
  Variant at_min = VarArrayCreate(lo, lo);
  EXPECT_EQ(VarArrayHighBound(at_min), lo);
  // The distance from lo to hi is 4294967295, which would wrap to -1 in 32 bits.
  EXPECT_THROW(at_min[hi], EVariantError);
  // In 32 bits the length lo - hi + 1 would wrap to 2 and look like a valid size. A high bound may
  // lie one below the low one, as in the next check, but no further.
  EXPECT_THROW(VarArrayCreate(hi, lo), EVariantError);
  EXPECT_EQ(VarArrayHighBound(VarArrayCreate(lo + 1, lo)), lo);  // empty, just below the first
}

}  // namespace
