/*
 * Checks the conversions between numbers and text in both directions: pattern formatting, the
 * fixed float formats, integer and float parsing, rounding, and Currency. Most tests walk a table
 * and pass the settings explicitly, from Us() or German(), so the process-wide record does not
 * affect them. Two rules recur throughout: halves round away from zero, judged on the decimal
 * digits, and a parse that fails returns false from the Try functions but raises EConvertError
 * from the plain ones.
 */
#include "platform/rtl/numconv.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/exceptions.h"

namespace {

TFormatSettings Us() { return UsEnglishFormatSettings(); }

TFormatSettings German() {
  TFormatSettings fs = UsEnglishFormatSettings();
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.CurrencyString = "\x80";  // the euro sign in Windows-1252
  // 3 writes a positive amount as "1.50 $" and 8 a negative one as "-1.50 $", with this record's
  // symbol in place of the dollar.
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  return fs;
}

struct FloatPatternCase {
  const char* pattern;
  double value;
  const char* expected;
};

TEST(RtlFormatFloat, PatternsShowDigitsGroupsSectionsAndLiterals) {
  // As doubles, 1.005 and 2.675 lie slightly below their written values, so 1.01 and 2.68 come out
  // only if rounding works on the decimal digits. A # omits a digit that is not there where 0
  // writes a zero: 0.5 under #.## is ".5". Digits fill the pattern from the right around literals,
  // so 5551234 under 000-0000 becomes 555-1234.
  const FloatPatternCase cases[] = {
      {"0", 0, "0"},
      {"0", 1234.5, "1235"},
      {"0", -0.5, "-1"},
      {"0.00", 1.005, "1.01"},
      {"0.00", 2.675, "2.68"},
      {"#.##", 1, "1"},
      {"#.##", 0.5, ".5"},
      {"##.###", 0.4, ".4"},
      {"##.###", 1.2345, "1.235"},
      {"##.###", -0.35, "-.35"},
      {"###,###.00", 0, ".00"},
      {"###,###.00", 0.5, ".50"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", -1234, "-1,234"},
      {"#,##0.00", 999.999, "1,000.00"},
      {"000.0", 5.25, "005.3"},
      {"0.0##", 1.5, "1.5"},
      {"0.0##", 1.23456, "1.235"},
      {"$#,##0.00;($#,##0.00)", -1234.5, "($1,234.50)"},
      {"$#,##0.00;($#,##0.00)", 1234.5, "$1,234.50"},
      {"0.00;-0.00;'zero'", 0, "zero"},
      {"0.00;-0.00;'zero'", 0.001, "zero"},  // rounds to zero: the zero section, no sign
      {"0.0", -0.01, "0.0"},
      {"0;;'nil'", -3, "-3"},  // empty negative section: the first, with a sign
      {"'Total: '0", 7, "Total: 7"},
      {"\"#\"0", 7, "#7"},
      {"000-0000", 5551234, "555-1234"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", 0.00012345, "1.23E-04"},
      {"0.0E-0", 12345, "1.2E4"},
      {"0.0E-0", 0.5, "5.0E-1"},
      {"0.00E+00", 0, "0.00E+00"},
      {"##############0.00", 1234.5, "1234.50"},
      {"0", 1e15, "1000000000000000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.pattern, c.value, Us()), c.expected) << c.pattern << " " << c.value;
}

// The platform's own table of patterns against 1234, -1234, 0.5 and 0.
TEST(RtlFormatFloat, TheDocumentedPatternTable) {
  struct Row {
    const char* pattern;
    // One text for each entry of the values array below, in the same order; the two have to change
    // together.
    const char* texts[4];
  } rows[] = {
      {"", {"1234", "-1234", "0.5", "0"}},
      {"0", {"1234", "-1234", "1", "0"}},
      {"0.00", {"1234.00", "-1234.00", "0.50", "0.00"}},
      {"#.##", {"1234", "-1234", ".5", ""}},
      {"#,##0.00", {"1,234.00", "-1,234.00", "0.50", "0.00"}},
      {"#,##0.00;(#,##0.00)", {"1,234.00", "(1,234.00)", "0.50", "0.00"}},
      {"#,##0.00;;Zero", {"1,234.00", "-1,234.00", "0.50", "Zero"}},
      {"0.000E+00", {"1.234E+03", "-1.234E+03", "5.000E-01", "0.000E+00"}},
      {"#.###E-0", {"1.234E3", "-1.234E3", "5E-1", "0E0"}},
  };
  const double values[] = {1234, -1234, 0.5, 0};
  for (const Row& r : rows)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(FormatFloat(r.pattern, values[i], Us()), r.texts[i]) << r.pattern << " " << values[i];
}

TEST(RtlFormatFloat, SeparatorsComeFromTheSettings) {
  // The pattern keeps the comma for groups and the point for decimals whatever the settings; only
  // the output changes.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234567.5, German()), "1.234.567,50");
  EXPECT_EQ(FormatFloat("", 1.5, German()), "1,5");
}

// The precision counts significant digits. The digits field counts decimals, except with
// ffExponent, where it is the least number of exponent digits: -0.000123 with 3 and 3 gives
// -1.23E-004.
struct FloatTextCase {
  double value;
  TFloatFormat format;
  int precision;
  int digits;
  const char* expected;
};

TEST(RtlFloatToStr, GeneralFifteenDigitsAndExponentForms) {
  // The sum 0.1 + 0.2 is slightly above 0.3 as a double and becomes 0.3 at fifteen digits, while a
  // widened float shows its own error from the eighth digit on. General format turns to an
  // exponent when the integer part has more digits than the precision, as 1234.5 at 3 gives
  // 1.23E3, or when the value is very small, as 0.00001 gives 1E-5. A value that rounds to zero
  // loses its sign.
  const FloatTextCase cases[] = {
      {0, ffGeneral, 15, 0, "0"},
      {1.5, ffGeneral, 15, 0, "1.5"},
      {2, ffGeneral, 15, 0, "2"},
      {-2.25, ffGeneral, 15, 0, "-2.25"},
      {0.1 + 0.2, ffGeneral, 15, 0, "0.3"},
      {1.0 / 3, ffGeneral, 15, 0, "0.333333333333333"},
      {static_cast<float>(6 + 1.0f / 3), ffGeneral, 15, 0, "6.33333349227905"},
      {1e20, ffGeneral, 15, 0, "1E20"},
      {1.5e-7, ffGeneral, 15, 0, "1.5E-7"},
      {0.0001, ffGeneral, 15, 0, "0.0001"},
      {0.00001, ffGeneral, 15, 0, "1E-5"},
      {123456789012345.0, ffGeneral, 15, 0, "123456789012345"},
      {1234567890123456.0, ffGeneral, 15, 0, "1.23456789012346E15"},
      {1234.5, ffGeneral, 3, 0, "1.23E3"},
      {1234.5, ffExponent, 4, 2, "1.235E+03"},
      {-0.000123, ffExponent, 3, 3, "-1.23E-004"},
      {0, ffExponent, 3, 2, "0.00E+00"},
      {1234.5678, ffFixed, 15, 2, "1234.57"},
      {-0.004, ffFixed, 15, 2, "0.00"},
      {1234.5678, ffNumber, 15, 2, "1,234.57"},
      {1234567.0, ffNumber, 15, 0, "1,234,567"},
      {1e20, ffFixed, 15, 2, "1E20"},
      {1234.5, ffCurrency, 15, 2, "$1,234.50"},
      {-1234.5, ffCurrency, 15, 2, "($1,234.50)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, Us()), c.expected)
        << c.value << " format " << c.format;
  // Infinities and NaN have fixed texts; the parser further down does not accept INF back.
  EXPECT_EQ(FloatToStr(INFINITY, Us()), "INF");
  EXPECT_EQ(FloatToStr(-INFINITY, Us()), "-INF");
  EXPECT_EQ(FloatToStr(NAN, Us()), "NAN");
}

TEST(RtlFloatToStr, MoneyFollowsEveryNegativeCurrencyFormat) {
  // The index into the table is the NegCurrFormat value itself, so the order of the texts matters.
  const char* expected[16] = {"($1.50)", "-$1.50", "$-1.50", "$1.50-", "(1.50$)", "-1.50$", "1.50-$", "1.50$-",
                              "-1.50 $", "-$ 1.50", "1.50 $-", "$ 1.50-", "$ -1.50", "1.50- $", "($ 1.50)",
                              "(1.50 $)"};
  TFormatSettings fs = Us();
  for (int f = 0; f < 16; ++f) {
    fs.NegCurrFormat = static_cast<Byte>(f);
    EXPECT_EQ(FloatToStrF(-1.5, ffCurrency, 15, 2, fs), expected[f]) << f;
  }
  const char* positive[4] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
  for (int f = 0; f < 4; ++f) {
    fs.CurrencyFormat = static_cast<Byte>(f);
    EXPECT_EQ(FloatToStrF(1.5, ffCurrency, 15, 2, fs), positive[f]) << f;
  }
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, German()), "-1.234,50 \x80");
}

struct IntCase {
  const char* text;
  bool ok;
  // Compared only when ok is true.
  Integer value;
};

TEST(RtlStrToInt, AcceptsSignsHexAndLeadingBlanksOnly) {
  // Hex input may fill all 32 bits, so $FFFFFFFF is -1, while $100000000 needs a 33rd bit and
  // fails. Decimal input has to stay within the signed range, which reaches one further below zero
  // than above.
  const IntCase cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"-42", true, -42},
      {"+7", true, 7},
      {"  12", true, 12},
      {"12 ", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"1.5", false, 0},
      {"abc", false, 0},
      {"12a", false, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$FF", true, 255},
      {"0x1f", true, 31},
      {"$FFFFFFFF", true, -1},
      {"$100000000", false, 0},
      {"$", false, 0},
  };
  for (const auto& c : cases) {
    // 99 is not an expected value in the table, so an untouched result can be told from a written
    // one.
    Integer v = 99;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << "'" << c.text << "'";
    if (c.ok) EXPECT_EQ(v, c.value) << c.text;
    else EXPECT_EQ(v, 99) << "a failed parse leaves the result alone";
  }
  try {
    StrToInt("abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
  Int64 big = 0;
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", big));
  EXPECT_EQ(big, INT64_MIN);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", big));
  EXPECT_EQ(StrToIntDef("x", -1), -1);
}

struct FloatParseCase {
  const char* text;
  bool ok;
  double value;
};

TEST(RtlStrToFloat, AcceptsTheLocaleSeparatorExponentAndBlanks) {
  // Unlike integers, floats may have blanks on both sides. Digits may be missing on one side of
  // the point but not on both, and an exponent mark needs digits after it. Group separators are
  // refused, and so is 1e999, which is beyond the range of a double.
  const FloatParseCase cases[] = {
      {"1.5", true, 1.5},       {" -2.25 ", true, -2.25}, {".4", true, 0.4},       {"-.35", true, -0.35},
      {"5.", true, 5},          {"1E3", true, 1000},      {"1.5e-2", true, 0.015}, {"+3", true, 3},
      {"", false, 0},           {".", false, 0},          {"1,000", false, 0},     {"1.2.3", false, 0},
      {"1E", false, 0},         {"abc", false, 0},        {"1e999", false, 0},     {"INF", false, 0},
      {"0.000", true, 0},
  };
  for (const auto& c : cases) {
    double v = 99;
    EXPECT_EQ(TryStrToFloat(c.text, v, Us()), c.ok) << "'" << c.text << "'";
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  double v;
  EXPECT_TRUE(TryStrToFloat("1,5", v, German()));
  EXPECT_DOUBLE_EQ(v, 1.5);
  // The point only groups digits in these settings, and input takes no grouping, so this fails
  // instead of reading as 15.
  EXPECT_FALSE(TryStrToFloat("1.5", v, German()));
  try {
    StrToFloat("x", Us());
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid floating point value");
  }
}

TEST(RtlRound, HalvesGoAwayFromZeroAndOverflowRaises) {
  // 0.5 and 2.5 tell this rule from rounding to even, which would give 0 and 2.
  const std::pair<double, Int64> cases[] = {{0.5, 1}, {1.5, 2}, {2.5, 3}, {-0.5, -1}, {-2.5, -3}, {2.4999, 2}};
  for (auto [in, out] : cases) EXPECT_EQ(Round(in), out) << in;
  EXPECT_EQ(Trunc(-10.75), -10);
  EXPECT_EQ(Trunc(10.75), 10);
  // Frac and Int split a value at the integer nearer zero, and both parts keep the sign: -1.25 is
  // -1 and -0.25.
  EXPECT_DOUBLE_EQ(Frac(-1.25), -0.25);
  EXPECT_DOUBLE_EQ(Int(-1.75), -1);
  EXPECT_THROW(Round(1e300), EInvalidOp);
  EXPECT_THROW(Trunc(NAN), EInvalidOp);
  EXPECT_DOUBLE_EQ(RoundTo(1.005, 2), 1.01);
  EXPECT_DOUBLE_EQ(RoundTo(-1.005, 2), -1.01);
  // A negative count rounds to the left of the point: 1250 is 12.5 hundreds, which becomes 13
  // hundreds.
  EXPECT_DOUBLE_EQ(RoundTo(1250, -2), 1300);
}

TEST(RtlCurrencyText, ParsesAndFormatsExactly) {
  struct Case {
    const char* text;
    bool ok;
    // Counts ten-thousandths of a unit, so 1.5 is 15000 and 0.00005 is half a step, which rounds
    // to 1.
    Int64 raw;
  } cases[] = {
      {"1.5", true, 15000},
      {"-0.0001", true, -1},
      {"0.00005", true, 1},  // half away from zero, decided on the digits
      {"-0.00005", true, -1},
      {"0.00004999", true, 0},
      {"922337203685477.5807", true, INT64_MAX},
      {"922337203685477.5808", false, 0},
      {"1e2", true, 1000000},
      {"12,5", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    Currency v;
    EXPECT_EQ(TryStrToCurr(c.text, v, Us()), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v.Raw(), c.raw) << c.text;
    }
  }
  EXPECT_EQ(CurrToStr(Currency::FromRaw(15000), Us()), "1.5");
  EXPECT_EQ(CurrToStr(Currency::FromRaw(-1), Us()), "-0.0001");
  EXPECT_EQ(CurrToStr(Currency::FromRaw(12340000), Us()), "1234");
  // A double cannot hold these 19 digits exactly, so a detour through one would change the last
  // decimals.
  EXPECT_EQ(CurrToStr(Currency::FromRaw(INT64_MAX), Us()), "922337203685477.5807");
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(12345678), ffNumber, 2, Us()), "1,234.57");
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(-12345678), ffCurrency, 2, Us()), "($1,234.57)");
  EXPECT_EQ(CurrToStrF(Currency::FromRaw(INT64_MAX), ffFixed, 4, Us()), "922337203685477.5807");
  EXPECT_EQ(FormatCurr("#,##0.00", Currency::FromRaw(INT64_MAX), Us()), "922,337,203,685,477.58");
  // -50 is -0.005, a half at two decimals, and goes away from zero to -0.01.
  EXPECT_EQ(FormatCurr("0.00", Currency::FromRaw(-50), Us()), "-0.01");
}

}  // namespace
