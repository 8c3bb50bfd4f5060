// Value encoding: key byte forms keep the order of values, the BCD stored
// form round-trips exactly, rounding goes away from zero, validators and
// conversions between field types.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/valueconv.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatsettings.h"

namespace vdb {
namespace {

// Writes bytes as upper-case pairs with a space between them, high half first: 0x7F and 0xFF give
// "7F FF".
std::string Hex(const void* data, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    auto b = static_cast<const Byte*>(data)[i];
    if (i) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// memcmp promises only the sign of its result, not its size, so it is reduced to -1, 0 or 1 before
// it is compared.
int Sign(int v) { return (v > 0) - (v < 0); }

// Every pair of values must compare through their key bytes as they compare
// as numbers.
template <typename T, typename Flip>
void ExpectOrderKept(const std::vector<T>& values, Flip flip) {
  // Runs over ordered pairs, so two values are compared both ways round and each value also with
  // itself. Equal values must give equal bytes, which for doubles includes -0.0 and 0.0.
  for (T a : values) {
    for (T b : values) {
      Byte ka[sizeof(T)], kb[sizeof(T)];
      flip(a, ka);
      flip(b, kb);
      int numeric = a < b ? -1 : (a > b ? 1 : 0);
      // The unary plus promotes small integer types, so that a failure prints them as numbers.
      ASSERT_EQ(Sign(std::memcmp(ka, kb, sizeof(T))), numeric) << +a << " vs " << +b;
    }
  }
}

// Adds up to 150 random bit patterns to the given edge values. Random bits, unlike random numbers
// from a range, spread doubles over the whole span of exponents and both signs.
template <typename T>
std::vector<T> Samples(std::vector<T> edges) {
  // The fixed seed gives the same samples on each run, so a failure can be repeated.
  std::mt19937_64 random(42);
  for (int i = 0; i < 150; ++i) {
    std::uint64_t bits = random();
    T v;
    std::memcpy(&v, &bits, sizeof(T));
    if constexpr (std::is_floating_point_v<T>) {
      // NaN is neither less nor greater than anything, so the pair test would take it as equal to
      // every value.
      if (std::isnan(v)) continue;
    }
    edges.push_back(v);
  }
  return edges;
}

TEST(VdbKeyForms, FlippedBytesSortLikeTheValues) {
  // The edges sit where the sign bit changes and at both ends of the range. For doubles they add
  // the infinities, both zeros and values of 1e-310, which lie below the smallest normal double.
  ExpectOrderKept<Word>(Samples<Word>({0, 1, 0x7FFF, 0x8000, 0xFFFF}), FlipWordBits);
  ExpectOrderKept<SmallInt>(Samples<SmallInt>({-32768, -1, 0, 1, 32767}), FlipIntegerBits);
  ExpectOrderKept<Integer>(Samples<Integer>({INT32_MIN, -1, 0, 1, INT32_MAX}), FlipLongintBits);
  ExpectOrderKept<Comp>(Samples<Comp>({INT64_MIN, -1, 0, 1, INT64_MAX}), FlipCompBits);
  const double inf = std::numeric_limits<double>::infinity();
  ExpectOrderKept<double>(Samples<double>({-inf, -1e300, -2.0, -1.0, -1e-310, -0.0, 0.0, 1e-310,
                                           std::numeric_limits<double>::min(), 1.0, 2.0, 1e300, inf}),
                          FlipFloatBits);
}

TEST(VdbKeyForms, KnownBytes) {
  Byte k[8];
  // Signed integers are stored high byte first with the sign bit turned over. So -1, FF FF,
  // becomes 7F FF and sorts just before 0, which becomes 80 00. Unsigned words need only the
  // change of byte order.
  FlipIntegerBits(-1, k);
  EXPECT_EQ(Hex(k, 2), "7F FF");
  FlipIntegerBits(0, k);
  EXPECT_EQ(Hex(k, 2), "80 00");
  FlipIntegerBits(1, k);
  EXPECT_EQ(Hex(k, 2), "80 01");
  FlipWordBits(0x1234, k);
  EXPECT_EQ(Hex(k, 2), "12 34");
  FlipLongintBits(-2, k);
  EXPECT_EQ(Hex(k, 4), "7F FF FF FE");
  FlipCompBits(502, k);
  EXPECT_EQ(Hex(k, 8), "80 00 00 00 00 00 01 F6");
  // A positive double gets its sign bit set: 1.0 is 3F F0 and becomes BF F0. A negative one has
  // all its bits turned over, since a larger magnitude must sort lower: -1.0 is BF F0 00 and
  // becomes 40 0F FF.
  FlipFloatBits(1.0, k);
  EXPECT_EQ(Hex(k, 8), "BF F0 00 00 00 00 00 00");
  FlipFloatBits(-1.0, k);
  EXPECT_EQ(Hex(k, 8), "40 0F FF FF FF FF FF FF");
  // The two zeros differ in their sign bit but are equal as numbers, so a lookup of one must find
  // the other.
  Byte zero[8], negativeZero[8];
  FlipFloatBits(0.0, zero);
  FlipFloatBits(-0.0, negativeZero);
  EXPECT_EQ(Hex(zero, 8), Hex(negativeZero, 8));
  EXPECT_EQ(FlipLongintSign(5), -5);
  // The lowest 32-bit value has no positive counterpart, so it comes back unchanged instead of
  // overflowing.
  EXPECT_EQ(FlipLongintSign(INT32_MIN), INT32_MIN);

  Byte d[3] = {0x00, 0x7F, 0xFF};
  // Turns over the bits of each byte where it stands, which reverses the order in which such
  // buffers sort.
  FlipBuffer(d, 3);
  EXPECT_EQ(Hex(d, 3), "FF 80 00");
}

// The key bytes a stored value of each field type is keyed by.
TEST(VdbKeyForms, EachFieldTypeByteForByte) {
  Byte k[8];
  struct Case {
    const char* type;
    // The lambdas hold k by reference and write to it only when the loop calls them.
    std::function<void()> flip;
    size_t width;
    const char* bytes;
  } cases[] = {
      {"date 2024-12-31", [&] { FlipLongintBits(739251, k); }, 4, "80 0B 47 B3"},
      {"time 10:30", [&] { FlipLongintBits(37800000, k); }, 4, "82 40 C8 40"},
      {"32-bit -2", [&] { FlipLongintBits(-2, k); }, 4, "7F FF FF FE"},
      {"16-bit -2", [&] { FlipIntegerBits(-2, k); }, 2, "7F FE"},
      {"16-bit unsigned 65535", [&] { FlipWordBits(65535, k); }, 2, "FF FF"},
      {"boolean true", [&] { FlipWordBits(1, k); }, 2, "00 01"},
      {"float -2.5", [&] { FlipFloatBits(-2.5, k); }, 8, "3F FB FF FF FF FF FF FF"},
      {"timestamp 2024-12-31", [&] { FlipFloatBits(739251 * 86400000.0, k); }, 8, "C2 CD 0B 98 AB 2A 00 00"},
      {"BCD 0.50", [&] { FlipCompBits(502, k); }, 8, "80 00 00 00 00 00 01 F6"},
      {"BCD -3.5", [&] { FlipCompBits(-351, k); }, 8, "7F FF FF FF FF FF FE A1"},
  };
  for (const Case& c : cases) {
    c.flip();
    // Only the first width bytes are compared, because k is shared and still holds the tail of a
    // wider value from an earlier case.
    EXPECT_EQ(Hex(k, c.width), c.bytes) << c.type;
  }
}

// The bytes count as one number with the high byte first, so a carry or borrow moves to the left:
// 00 FF plus one is 01 00. At all FF or all 00 the value stays put, because wrapping round would
// turn an upper bound into the lowest key or a lower bound into the highest.
TEST(VdbKeyForms, PartialKeyBounds) {
  struct Case {
    std::vector<Byte> in;
    bool increment;
    std::vector<Byte> out;
  } cases[] = {
      {{0x00, 0xFF}, true, {0x01, 0x00}}, {{0xFF, 0xFF}, true, {0xFF, 0xFF}}, {{0x12, 0x34}, true, {0x12, 0x35}},
      {{0x01, 0x00}, false, {0x00, 0xFF}}, {{0x00, 0x00}, false, {0x00, 0x00}}, {{0x12, 0x34}, false, {0x12, 0x33}},
  };
  for (Case c : cases) {
    // Works on a copy, so that the message can still show the input.
    std::vector<Byte> b = c.in;
    if (c.increment) {
      IncLastByte(b.data(), static_cast<Word>(b.size()));
    } else {
      DecLastByte(b.data(), static_cast<Word>(b.size()));
    }
    EXPECT_EQ(b, c.out) << Hex(c.in.data(), c.in.size()) << (c.increment ? " +1" : " -1");
  }
  Byte k[5] = {1, 2, 3, 4, 5};
  // The positions count from 1 and include both ends: 2 to 3 clears the second and third bytes.
  // SetHighBytes counts the same way but fills with FF.
  SetLowBytes(k, 2, 3);
  EXPECT_EQ(Hex(k, 5), "01 00 00 04 05");
  SetHighBytes(k, 4, 5);
  EXPECT_EQ(Hex(k, 5), "01 00 00 FF FF");
  SetHighBytes(k, 3, 2);  // first > last: nothing
  EXPECT_EQ(Hex(k, 5), "01 00 00 FF FF");
}

TEST(VdbNumbers, RoundingGoesAwayFromZero) {
  struct Case {
    double value;
    Byte decimals;
    double expected;
  } cases[] = {{2.5, 0, 3}, {-2.5, 0, -3}, {-2.4, 0, -2}, {1.25, 1, 1.3}, {-1.25, 1, -1.3},
               {0.0, 3, 0}, {123.456, 2, 123.46}, {1e300, 0, 1e300}};
  // A half moves away from zero on either side, so 2.5 gives 3 and -2.5 gives -3. The value 1e300
  // has to come through unchanged, although it is far beyond any 64-bit integer.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(RoundFloat(c.value, c.decimals), c.expected) << c.value;
  // The fraction is cut off towards zero, so -2.7 gives -2 and not -3. FloorCurr does the same
  // below.
  EXPECT_EQ(FloorFloat(-2.7), -2.0);
  // The exponent comes first and the base second: (3, 2.0) is 2 to the power of 3, which is 8.
  EXPECT_EQ(PowerFloat(0, 5.0), 1.0);
  EXPECT_EQ(PowerFloat(3, 2.0), 8.0);
  EXPECT_EQ(PowerFloat(1, 7.0), 7.0);
  // Raw currency counts ten-thousandths, so 12345 is 1.2345 and two decimals leave 12300.
  EXPECT_EQ(RoundCurr(Currency::FromRaw(12345), 2).Raw(), 12300);   // 1.2345 -> 1.23
  EXPECT_EQ(RoundCurr(Currency::FromRaw(-12350), 2).Raw(), -12400);  // -1.235 -> -1.24
  EXPECT_EQ(RoundCurr(Currency::FromRaw(12345), 9).Raw(), 12345);    // capped at 4 decimals
  EXPECT_EQ(FloorCurr(Currency::FromRaw(-27000)).Raw(), -20000);
  EXPECT_EQ(PowerCurr(2, Currency(3)).Raw(), 90000);
}

struct BcdCase {
  double value;
  Byte decimals;
  // The digits without their point, times ten, plus the number of decimals; the sign covers the
  // whole. So 0.50 is 50 and 2, giving 502, and -3.5 is -(35 * 10 + 1) = -351.
  Comp stored;
};

// Runs the same checks with a point and with a comma as decimal separator, because the stored form
// must not depend on the global format settings. The thousand separator takes the other character
// so that the two never coincide.
class VdbBcd : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings().DecimalSeparator = GetParam();
    FormatSettings().ThousandSeparator = GetParam() == ',' ? '.' : ',';
  }
  void TearDown() override { FormatSettings() = saved_; }
  TFormatSettings saved_;
};

TEST_P(VdbBcd, StoredFormRoundTripsExactly) {
  const BcdCase cases[] = {
      {0.5, 2, 502},
      {-3.5, 1, -351},
      {12, 0, 120},
      {0, 0, 0},
      {0, 9, 9},
      {0.001, 2, 2},  // rounds to zero
      {0.125, 2, 132},  // an exact half stays a half
      {12345678901234.5, 4, 1234567890123450004},      // 19 digits
      {-99999999999.75, 2, -99999999999752},           // 13 digits and the count
      {123456789.123456789, 9, 1234567891234567899LL},  // 9 decimals
  };
  for (const BcdCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " / " + std::to_string(c.decimals));
    // This value has 18 digits, more than a double can hold exactly, so the last stored digits
    // cannot be demanded. Only decoding is checked for it, with the tolerance of EXPECT_DOUBLE_EQ.
    if (c.value != 123456789.123456789) {
      EXPECT_EQ(FloatToComp(c.value, c.decimals), c.stored);
    }
    EXPECT_DOUBLE_EQ(CompToFloat(c.stored), RoundFloat(c.value, c.decimals));
  }
  // The last digit is the count of decimals even when no other digit is there, so 5 means zero
  // with five decimals.
  EXPECT_EQ(CompToFloat(5), 0.0);  // no digits, 5 decimals
  // With two decimals and the count digit, 1e20 would need about 1e23, while a 64-bit integer ends
  // near 9.2e18.
  EXPECT_THROW(FloatToComp(1e20, 2), EOverflow);
  EXPECT_THROW(FloatToComp(std::numeric_limits<double>::infinity(), 0), Exception);

  // Currency goes through exact integers.
  EXPECT_EQ(CurrToComp(Currency::FromRaw(5000), 2), 502);
  EXPECT_EQ(CurrToComp(Currency::FromRaw(-35000), 1), -351);
  // More decimals than currency has are filled with zeros: 1.2345 becomes 1.234500, stored as
  // 1234500 and then 6.
  EXPECT_EQ(CurrToComp(Currency::FromRaw(12345), 6), 12345006);
  // The raw value already fills 64 bits, so there is no room to add the digit for the decimals.
  EXPECT_THROW(CurrToComp(Currency::FromRaw(INT64_MAX), 4), EOverflow);
  EXPECT_EQ(CompToCurr(502).Raw(), 5000);
  EXPECT_EQ(CompToCurr(-351).Raw(), -35000);
  EXPECT_EQ(CompToCurr(1234567896).Raw(), 1234568);  // 123.456789 -> 123.4568
  EXPECT_EQ(CompToCurr(12345006).Raw(), 12345);
  // The digits are 9e17 with no decimals. As raw currency that would be 9e21, which is past the
  // 64-bit range.
  EXPECT_THROW(CompToCurr(9000000000000000000LL), EOverflow);
}

// The name function is needed because a test name may not contain '.' or ','.
INSTANTIATE_TEST_SUITE_P(Separators, VdbBcd, ::testing::Values('.', ','),
                         [](const auto& info) { return info.param == '.' ? "Point" : "Comma"; });

TEST(VdbValidators, TextsPerFieldType) {
  TFormatSettings saved = FormatSettings();
  // Number and date texts are read through the global settings: "1,5" is refused and 12/31/2024
  // accepted only because the US forms are in force.
  FormatSettings() = UsEnglishFormatSettings();
  struct Case {
    const char* text;
    Word type;
    bool valid;
  } cases[] = {
      {"", 2, true},         {"anything", 1, true}, {"anything", 9, true},   {"anything", 3, true},
      {"true", 4, true},     {"FALSE", 4, true},    {"yes", 4, false},       {"65535", 12, true},
      {"65536", 12, false},  {"-1", 12, false},     {"-32768", 5, true},     {"32768", 5, false},
      {"2147483647", 6, true}, {"2147483648", 6, false}, {"1.5", 7, true},   {"1,5", 7, false},
      {"12.3456", 8, true},  {"abc", 8, false},     {"date", 2, true},       {"NOW", 2, false},
      {"12/31/2024", 2, true}, {"13/31/2024", 2, false}, {"time", 10, true}, {"10:30", 10, true},
      {"now", 11, true},     {"Date", 11, true},    {"12/31/2024 10:30", 11, true}, {"x", 11, false},
  };
  // The cases show what the type numbers accept: 2 takes dates, 4 booleans, 5 and 6 signed
  // integers of 16 and 32 bits, 12 unsigned 16-bit, 7 and 8 numbers with a fraction, 10 times and
  // 11 timestamps. The words "date", "time" and "now" pass in place of a value, but only for a
  // type they suit, so "NOW" fails for a date.
  for (const Case& c : cases) EXPECT_EQ(VerifyExpr(c.text, c.type), c.valid) << c.text << " / " << c.type;
  // An empty text passes too; only a second character is refused.
  EXPECT_TRUE(IsAChar(""));
  EXPECT_TRUE(IsAChar("x"));
  EXPECT_FALSE(IsAChar("xy"));
  EXPECT_TRUE(IsAByte("255"));
  EXPECT_FALSE(IsAByte("256"));
  try {
    StrToBool("maybe");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'maybe' is not a valid boolean value");
  }
  EXPECT_EQ(BoolToStr(true), "True");
  FormatSettings() = saved;
}

// A ConvertExpr buffer holding one value.
struct Buffer {
  // Starts as all zeros, so a byte that is not zero after a conversion was written by the test or
  // by the conversion.
  Byte bytes[ConvertBufferSize] = {};
  template <typename T>
  static Buffer Of(T value) {
    Buffer b;
    // Copies the bytes of the value as they lie in memory; memcpy is used here and in As because
    // the array promises no alignment for T.
    std::memcpy(b.bytes, &value, sizeof(T));
    return b;
  }
  static Buffer Text(const char* text) {
    Buffer b;
    std::strcpy(reinterpret_cast<char*>(b.bytes), text);
    return b;
  }
  template <typename T>
  T As() const {
    T v;
    std::memcpy(&v, bytes, sizeof(T));
    return v;
  }
  std::string Str() const { return reinterpret_cast<const char*>(bytes); }
  // True when nothing is left from position n to the end of the buffer. ZeroFrom(0) therefore
  // means that the whole buffer was cleared.
  bool ZeroFrom(size_t n) const {
    for (size_t i = n; i < ConvertBufferSize; ++i)
      if (bytes[i] != 0) return false;
    return true;
  }
};

class VdbConvertExpr : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = FormatSettings();
    FormatSettings() = UsEnglishFormatSettings();
  }
  void TearDown() override { FormatSettings() = saved_; }
  TFormatSettings saved_;
};

TEST_F(VdbConvertExpr, NumbersAndBooleans) {
  Buffer b = Buffer::Text("abc");
  // The arguments are type, size and decimals of the source, then the same three for the target.
  // The buffer is converted in place. On failure the result is false and the buffer is cleared, so
  // the old value cannot be taken for a converted one.
  EXPECT_FALSE(ConvertExpr(1, 10, 0, 6, 4, 0, b.bytes));
  EXPECT_TRUE(b.ZeroFrom(0));

  b = Buffer::Of<Integer>(70000);
  EXPECT_TRUE(ConvertExpr(6, 4, 0, 5, 2, 0, b.bytes));
  // Only the low 16 bits are kept: 70000 - 65536 = 4464. The two high bytes of the source must be
  // cleared as well.
  EXPECT_EQ(b.As<SmallInt>(), 4464);
  EXPECT_TRUE(b.ZeroFrom(2));

  b = Buffer::Of<Word>(1);
  EXPECT_TRUE(ConvertExpr(4, 2, 0, 8, 8, 2, b.bytes));
  EXPECT_EQ(b.As<Comp>(), 1002);  // 1.00

  b = Buffer::Of<SmallInt>(-1);
  EXPECT_TRUE(ConvertExpr(5, 2, 0, 6, 4, 0, b.bytes));  // sign-extended
  EXPECT_EQ(b.As<Integer>(), -1);
  b = Buffer::Of<Word>(65535);
  EXPECT_TRUE(ConvertExpr(12, 2, 0, 6, 4, 0, b.bytes));  // zero-extended
  EXPECT_EQ(b.As<Integer>(), 65535);
  b = Buffer::Of<Integer>(7);
  EXPECT_FALSE(ConvertExpr(6, 4, 0, 4, 2, 0, b.bytes));  // no rule from 32 bits to boolean
  b = Buffer::Of<SmallInt>(7);
  EXPECT_TRUE(ConvertExpr(5, 2, 0, 4, 2, 0, b.bytes));
  // The number is carried over as it is and not reduced to 1.
  EXPECT_EQ(b.As<Word>(), 7);
  b = Buffer::Of<Integer>(-42);
  EXPECT_TRUE(ConvertExpr(6, 4, 0, 1, 10, 0, b.bytes));
  EXPECT_EQ(b.Str(), "-42");
  b = Buffer::Of<Integer>(123456);
  EXPECT_TRUE(ConvertExpr(6, 4, 0, 1, 3, 0, b.bytes));  // cut to the size
  EXPECT_EQ(b.Str(), "123");

  // Neither value has an integer form, so the conversion must refuse it before any cast.
  for (double bad : {std::nan(""), 1e30}) {
    b = Buffer::Of<double>(bad);
    EXPECT_FALSE(ConvertExpr(7, 8, 0, 5, 2, 0, b.bytes)) << bad;
    EXPECT_TRUE(b.ZeroFrom(0));
  }
  b = Buffer::Of<double>(-70000.9);
  EXPECT_TRUE(ConvertExpr(7, 8, 0, 5, 2, 0, b.bytes));
  // The fraction is dropped first, giving -70000, and then the low 16 bits are kept: -70000 +
  // 65536 = -4464.
  EXPECT_EQ(b.As<SmallInt>(), static_cast<SmallInt>(-70000));
  b = Buffer::Of<double>(2.5);
  EXPECT_TRUE(ConvertExpr(7, 8, 0, 1, 20, 0, b.bytes));
  EXPECT_EQ(b.Str(), "2.5");
  b = Buffer::Of<double>(2.345);
  EXPECT_TRUE(ConvertExpr(7, 8, 0, 8, 8, 2, b.bytes));
  // Rounded to 2.35, which is stored as 235 followed by the count 2.
  EXPECT_EQ(b.As<Comp>(), 2352);

  b = Buffer::Of<Comp>(-123402);  // -123.40
  EXPECT_TRUE(ConvertExpr(8, 8, 2, 6, 4, 0, b.bytes));
  EXPECT_EQ(b.As<Integer>(), -123);
  b = Buffer::Of<Comp>(123402);
  EXPECT_TRUE(ConvertExpr(8, 8, 2, 7, 8, 0, b.bytes));
  EXPECT_DOUBLE_EQ(b.As<double>(), 123.4);
  // From here on a comma separates decimals, in texts written and in texts read. The closing zero
  // of 123.40 is not written.
  FormatSettings().DecimalSeparator = ',';
  b = Buffer::Of<Comp>(123402);
  EXPECT_TRUE(ConvertExpr(8, 8, 2, 1, 20, 0, b.bytes));
  EXPECT_EQ(b.Str(), "123,4");
  b = Buffer::Text("1,5");
  EXPECT_TRUE(ConvertExpr(1, 10, 0, 8, 8, 2, b.bytes));
  EXPECT_EQ(b.As<Comp>(), 1502);
}

TEST_F(VdbConvertExpr, DatesTimesTextsAndBytes) {
  Buffer b = Buffer::Text("12/31/2024");
  ASSERT_TRUE(ConvertExpr(1, 20, 0, 2, 4, 0, b.bytes));
  Integer day = b.As<Integer>();
  EXPECT_EQ(day, 739251);  // 2024-12-31 counted from 0001-01-01 = 1
  EXPECT_TRUE(ConvertExpr(2, 4, 0, 11, 8, 0, b.bytes));
  // A timestamp counts milliseconds on the same scale of days, so a date becomes its day number
  // times 86400000.
  EXPECT_EQ(b.As<double>(), 739251 * 86400000.0);
  EXPECT_TRUE(ConvertExpr(11, 8, 0, 1, 30, 0, b.bytes));
  // At midnight the time part is left out of the text.
  EXPECT_EQ(b.Str(), "12/31/2024");

  b = Buffer::Of<Integer>(37800000);  // 10:30:00
  EXPECT_TRUE(ConvertExpr(10, 4, 0, 11, 8, 0, b.bytes));
  // A time has no date of its own and gets day 693594, which is 30 December 1899. Going back to a
  // time drops that day again.
  EXPECT_EQ(b.As<double>(), 693594 * 86400000.0 + 37800000);
  EXPECT_TRUE(ConvertExpr(11, 8, 0, 10, 4, 0, b.bytes));
  EXPECT_EQ(b.As<Integer>(), 37800000);
  EXPECT_TRUE(ConvertExpr(10, 4, 0, 1, 30, 0, b.bytes));
  EXPECT_EQ(b.Str(), "10:30:00 AM");

  // Before the run-time library's day zero (30 December 1899) as after it.
  b = Buffer::Text("1/1/1800");
  ASSERT_TRUE(ConvertExpr(1, 20, 0, 2, 4, 0, b.bytes));
  // This day lies 36522 days before day zero (693594 - 657072), so the library's own date value is
  // negative here.
  EXPECT_EQ(b.As<Integer>(), 657072);
  EXPECT_TRUE(ConvertExpr(2, 4, 0, 11, 8, 0, b.bytes));
  EXPECT_EQ(b.As<double>(), 657072 * 86400000.0);
  EXPECT_TRUE(ConvertExpr(11, 8, 0, 1, 30, 0, b.bytes));
  EXPECT_EQ(b.Str(), "1/1/1800");

  b = Buffer::Text("not a date");
  EXPECT_FALSE(ConvertExpr(1, 20, 0, 11, 8, 0, b.bytes));

  b = Buffer::Text("Hello");
  EXPECT_TRUE(ConvertExpr(1, 10, 0, 9, 3, 0, b.bytes));
  // Built with an explicit length, since a byte field is not ended by a null.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.bytes), 3), "Hel");
  EXPECT_TRUE(b.ZeroFrom(3));
  b = Buffer::Text("Hello");
  // Equal types do not skip the work: the target size still applies and the rest is cleared.
  EXPECT_TRUE(ConvertExpr(1, 10, 0, 1, 2, 0, b.bytes));  // same type, cut
  EXPECT_EQ(b.Str(), "He");
  EXPECT_TRUE(b.ZeroFrom(2));

  b = Buffer::Text("ABCDEFG");
  EXPECT_TRUE(ConvertExpr(9, 7, 0, 6, 4, 0, b.bytes));  // raw bytes into any type
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.bytes), 4), "ABCD");
  EXPECT_TRUE(b.ZeroFrom(4));
  b = Buffer::Of<Word>(1);
  EXPECT_TRUE(ConvertExpr(4, 2, 0, 1, 10, 0, b.bytes));
  EXPECT_EQ(b.Str(), "True");
  b = Buffer::Of<Integer>(5);
  EXPECT_FALSE(ConvertExpr(6, 4, 0, 2, 4, 0, b.bytes));  // no rule
  EXPECT_TRUE(b.ZeroFrom(0));

  char text[32] = "12/31/2024 06:00 PM";
  // Replaces the text in the same buffer with the stored form: 8 bytes holding a double for a
  // timestamp, 4 bytes holding an integer for a date or a time. The buffer must therefore have
  // room for both forms.
  ASSERT_TRUE(ConvertStringToDateTime(text, 11));
  double ms;
  std::memcpy(&ms, text, 8);
  EXPECT_EQ(ms, 739251 * 86400000.0 + 18 * 3600000.0);
  char date[32] = "12/31/2024";
  ASSERT_TRUE(ConvertStringToDateTime(date, 2));
  Integer stored;
  std::memcpy(&stored, date, 4);
  EXPECT_EQ(stored, 739251);
  char time[32] = "6:00:01 PM";
  ASSERT_TRUE(ConvertStringToDateTime(time, 10));
  std::memcpy(&stored, time, 4);
  EXPECT_EQ(stored, 18 * 3600000 + 1000);
  char bad[8] = "x";
  // Called directly, a bad text raises an exception, whereas ConvertExpr answers false for one.
  EXPECT_THROW(ConvertStringToDateTime(bad, 2), EConvertError);
}

}  // namespace
}  // namespace vdb
