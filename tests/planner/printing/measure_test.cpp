// Inch measures: the whole-dash-fraction reading, the arrow buttons' step and
// the format of computed margins, under a period and a comma locale.
#include <gtest/gtest.h>

#include <string>

#include "planner/printing/measure.h"
#include "platform/rtl/formatsettings.h"

namespace {

using namespace planner;

// The test parameter is the decimal separator, so every test here runs once under '.' and once
// under ','. The format settings are global; SetUp saves them and TearDown puts them back, so that
// a comma locale does not reach other tests.
class Measures : public testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings() = UsEnglishFormatSettings();
    FormatSettings().DecimalSeparator = GetParam();
    // The United States settings already use the comma for thousands, so it has to give way when
    // the comma becomes the decimal separator.
    if (GetParam() == ',') FormatSettings().ThousandSeparator = '.';
  }
  void TearDown() override { FormatSettings() = saved_; }
  // Writes a number as the locale writes it: "6.5" becomes "6,5" under a comma.
  static std::string L(std::string s) {
    // Every period is replaced, so this fits only texts whose periods are decimal points.
    for (char& c : s)
      if (c == '.') c = GetParam();
    return s;
  }
  TFormatSettings saved_;
};

TEST_P(Measures, TypedFractionsBecomeDecimalsInSinglePrecision) {
  struct Case {
    const char* typed;
    TFractionResult result;
    const char* value;
  } cases[] = {
      {"6-1/2", TFractionResult::Converted, "6.5"},
      {"3-1/8", TFractionResult::Converted, "3.125"},
      {"3-5/8", TFractionResult::Converted, "3.625"},
      {"0-1/2", TFractionResult::Converted, "0.5"},
      {"6-1/3", TFractionResult::Converted, "6.33333349227905"},
      {"2-3/2", TFractionResult::Converted, "3.5"},
      {"1/2", TFractionResult::DashMissing, ""},
      {"3/0", TFractionResult::DashMissing, ""},
      {"6.5", TFractionResult::NotFraction, ""},
      {"3", TFractionResult::NotFraction, ""},
      {"", TFractionResult::NotFraction, ""},
      {"1-", TFractionResult::NotFraction, ""},
      {"abc", TFractionResult::NotFraction, ""},
  };
  // The output string starts empty, so for the results other than Converted the second check shows
  // that nothing was put into it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string value;
    EXPECT_EQ(ParseWholeDashFraction(c.typed, value), c.result);
    EXPECT_EQ(value, L(c.value));
  }
}

// These texts have both a slash and a dash, but a part that is empty, not a number, in the wrong
// order or beyond 32 bits. The output must keep its old text when the call throws.
TEST_P(Measures, FractionsThatCannotBeReadRaiseInsteadOfGuessing) {
  for (const char* typed : {"6-/2", "6-a/2", "-1/2", "1/2-3", "6-1/", "99999999999-1/2", "6-1/99999999999"}) {
    SCOPED_TRACE(typed);
    std::string value = "kept";
    EXPECT_THROW(ParseWholeDashFraction(typed, value), EConvertError);
    EXPECT_EQ(value, "kept");
  }
  // A zero denominator after a dash is a division error, even for 0/0. Without a dash, "3/0" in
  // the table above ends as DashMissing before any division.
  std::string value = "kept";
  EXPECT_THROW(ParseWholeDashFraction("1-1/0", value), EZeroDivide);
  EXPECT_THROW(ParseWholeDashFraction("1-0/0", value), EZeroDivide);
  EXPECT_EQ(value, "kept");
}

// The step is 0.125 and text that is not a decimal counts as 0. That includes "6-1/2", so stepping
// up from it gives 0.125 and not 6.625.
TEST_P(Measures, ArrowsStepAnEighthWithoutBounds) {
  struct Case {
    std::string text;
    bool up;
    const char* result;
  } cases[] = {
      {L("3.125"), true, "3.25"}, {L("3.125"), false, "3"},  {"0", false, "-0.125"},
      {"6-1/2", true, "0.125"},   {"abc", true, "0.125"},    {"", false, "-0.125"},
      {L("-0.125"), false, "-0.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NudgedMargin(c.text, c.up), L(c.result));
  }
}

// Rounding is to three places with every digit optional: 1.23456 becomes 1.235, and 0.0004 rounds
// to zero and leaves an empty string.
TEST_P(Measures, ComputedMarginsHaveThreeDecimalsAndNoLeadingZero) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0.4, ".4"}, {1.23456, "1.235"}, {5.15, "5.15"}, {-0.35, "-.35"}, {2, "2"}, {0.0004, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(FormatComputedMargin(c.value), L(c.text));
  }
}

// Pixels are cut toward zero: 0.049 x 600 = 29.4 gives 29, and -0.125 x 300 = -37.5 gives -37,
// where rounding down would give -38.
TEST_P(Measures, PaintersReadMeasuresSilentlyAndTruncateToPixels) {
  EXPECT_EQ(MeasureOrDefault(L("3.125"), 1.0), 3.125);
  EXPECT_EQ(MeasureOrDefault("abc", 3.0), 3.0);
  EXPECT_EQ(MeasureOrDefault("", 0.0), 0.0);
  EXPECT_EQ(InchesToPixels(0.049, 600), 29);
  EXPECT_EQ(InchesToPixels(-0.125, 300), -37);
  EXPECT_EQ(InchesToPixels(3.625, 600), 2175);
  // A measure no sheet can hold stays a large number of the right sign.
  EXPECT_GT(InchesToPixels(1e300, 600), 100000000);
  EXPECT_LT(InchesToPixels(-1e300, 600), -100000000);
}

// The suffixes are spelled out because a test name may hold only letters, digits and underscores,
// not the separators themselves.
INSTANTIATE_TEST_SUITE_P(Locales, Measures, testing::Values('.', ','),
                         [](const testing::TestParamInfo<char>& i) { return i.param == '.' ? "Period" : "Comma"; });

}  // namespace
