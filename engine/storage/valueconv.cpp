/*
 * Turns field values into key bytes, rounds and repacks numbers, checks text against a field type,
 * and converts a value in place from one field type to another. ConvertExpr is the widest path: it
 * copies the caller's buffer, lets Convert pick a rule by source and destination type, and writes
 * back what Out collected. BCD values pass through Currency there, and are stored as a 64-bit
 * integer whose last decimal digit tells how many of the digits before it are decimals. Nothing is
 * kept between calls, but the text routes for numbers depend on the decimal separator in
 * FormatSettings.
 */
#include "engine/storage/valueconv.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

// Field type numbers used by the conversion rules.
constexpr Word kString = 1, kDate = 2, kBlob = 3, kBoolean = 4, kInt16 = 5, kInt32 = 6, kFloat = 7, kBCD = 8,
               kBytes = 9, kTime = 10, kTimeStamp = 11, kUInt16 = 12;

// A double, so that day * kMSecsPerDay is worked out in floating point; as 32-bit integers the
// product would overflow from day 25 on.
constexpr double kMSecsPerDay = 86400000.0;

// Fills from the last byte backwards, so the most significant byte comes first and a plain byte
// compare orders unsigned values: 0x0102 at width 2 becomes 01 02.
void StoreBigEndian(std::uint64_t value, Byte* out, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<Byte>(value & 0xFF);
    value >>= 8;
  }
}

// Callers here pass 0 to 5; the result fits 64 bits up to n = 18, and zero or a negative n gives
// 1.
Int64 Pow10(int n) {
  Int64 result = 1;
  while (n-- > 0) result *= 10;
  return result;
}

[[noreturn]] void Overflow() { throw EOverflow("Floating point overflow"); }

// The 64-bit integer a signed digit text stands for; EOverflow when it does
// not fit.
Comp DigitsToComp(const AnsiString& text) {
  Comp value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: from_chars stops quietly at the first character that is no digit, so a
  // text read only in part must be refused as well. Empty text ends here too.
  if (error != std::errc() || end != text.data() + text.size()) Overflow();
  return value;
}

}  // namespace

// ---- Key byte order ----

void FlipWordBits(Word value, void* buffer) { StoreBigEndian(value, static_cast<Byte*>(buffer), 2); }

// Inverting the sign bit moves the negative values below the positive ones in a byte compare: -1
// gives 7F FF, 0 gives 80 00 and 1 gives 80 01.
void FlipIntegerBits(SmallInt value, void* buffer) {
  StoreBigEndian(static_cast<Word>(value), static_cast<Byte*>(buffer), 2);
  static_cast<Byte*>(buffer)[0] ^= 0x80;
}

// Same scheme as FlipIntegerBits over four bytes: the cast to unsigned keeps the two's complement
// pattern, and the inverted top bit sorts negatives first.
void FlipLongintBits(Integer value, void* buffer) {
  StoreBigEndian(static_cast<Cardinal>(value), static_cast<Byte*>(buffer), 4);
  static_cast<Byte*>(buffer)[0] ^= 0x80;
}

// Orders by the raw 64-bit integer over eight bytes. Stored BCD values therefore sort by amount
// only among values with the same number of decimals.
void FlipCompBits(Comp value, void* buffer) {
  StoreBigEndian(static_cast<std::uint64_t>(value), static_cast<Byte*>(buffer), 8);
  static_cast<Byte*>(buffer)[0] ^= 0x80;
}

// IEEE bits of positive doubles already rise with the value, so these only get the top bit set.
// Negative ones rise with the magnitude, so all their bits are inverted, which reverses their
// order and clears the top bit: -1.0 (BF F0 00...) becomes 40 0F FF..., below 1.0, which becomes
// BF F0 00...
void FlipFloatBits(double value, void* buffer) {
  auto* out = static_cast<Byte*>(buffer);
  if (value == 0.0) value = 0.0;  // -0.0 keys like +0.0
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, 8);
  StoreBigEndian(bits, out, 8);
  if (value < 0.0) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<Byte>(~out[i]);
  } else {
    out[0] |= 0x80;
  }
}

// Complementing each byte reverses the order of a byte compare, as a descending key needs; a
// second call restores the buffer.
void FlipBuffer(void* buffer, Word length) {
  auto* bytes = static_cast<Byte*>(buffer);
  for (Word i = 0; i < length; ++i) bytes[i] = static_cast<Byte>(~bytes[i]);
}

// Negates in unsigned arithmetic, where the lowest Integer wraps to itself instead of overflowing.
Integer FlipLongintSign(Integer value) { return static_cast<Integer>(0u - static_cast<Cardinal>(value)); }

// Positions count from 1 and both ends are included: first 3, last 5 clears buffer[2] to
// buffer[4]. A zero or reversed range changes nothing; the caller answers for last lying inside
// the buffer.
void SetLowBytes(void* buffer, Word first, Word last) {
  if (first < 1 || first > last) return;
  std::memset(static_cast<Byte*>(buffer) + first - 1, 0x00, static_cast<size_t>(last - first + 1));
}

// The counterpart of SetLowBytes, with the same 1-based range: FF is the highest byte in a key
// compare, 00 the lowest.
void SetHighBytes(void* buffer, Word first, Word last) {
  if (first < 1 || first > last) return;
  std::memset(static_cast<Byte*>(buffer) + first - 1, 0xFF, static_cast<size_t>(last - first + 1));
}

// Adds one to the buffer read as a big-endian number, giving the next key of the same length:
// trailing FF bytes are skipped, the byte before them goes up and they turn to 00, so 12 FF FF
// becomes 13 00 00.
void IncLastByte(void* buffer, Word length) {
  auto* bytes = static_cast<Byte*>(buffer);
  Word i = length;
  while (i > 0 && bytes[i - 1] == 0xFF) --i;
  if (i == 0) return;  // all 0xFF: stays the highest key
  ++bytes[i - 1];
  for (Word j = i; j < length; ++j) bytes[j] = 0x00;
}

// Subtracts one with borrow, the reverse of IncLastByte: 13 00 00 becomes 12 FF FF.
void DecLastByte(void* buffer, Word length) {
  auto* bytes = static_cast<Byte*>(buffer);
  Word i = length;
  while (i > 0 && bytes[i - 1] == 0x00) --i;
  if (i == 0) return;  // all zero: stays the lowest key
  --bytes[i - 1];
  for (Word j = i; j < length; ++j) bytes[j] = 0xFF;
}

// ---- Numbers ----

double PowerFloat(Byte exponent, double base) {
  // Tested before the zero base, so 0 to the power 0 gives 1.
  if (exponent == 0) return 1.0;
  if (base == 0.0 || exponent == 1) return base;
  double result = base;
  for (Byte i = 1; i < exponent; ++i) result *= base;
  return result;
}

// Rounds halves away from zero by adding or subtracting 0.5 before cutting the fraction. With two
// decimals 0.125 scales to 12.5, becomes 13 and returns 0.13; -0.125 returns -0.13.
double RoundFloat(double value, Byte decimals) {
  if (value == 0.0) return 0.0;
  // Beyond 2^52 a double has no fraction left to round.
  if (std::fabs(value) >= 4503599627370496.0 || std::isnan(value)) return value;
  // Scaling by the exact 10^d keeps halves such as 0.125 at two decimals
  // halves; dividing by an inexact 0.01 would push them below.
  double scale = PowerFloat(decimals, 10.0);
  return value >= 0 ? std::trunc(value * scale + 0.5) / scale : std::trunc(value * scale - 0.5) / scale;
}

// Cuts toward zero, so -2.7 gives -2 and not -3.
double FloorFloat(double value) { return std::trunc(value); }

// Works on the raw count of ten-thousandths, free of binary fractions, with halves away from zero.
// 1.2350 at two decimals: raw 12350, unit 100, q 123, r 50; twice r reaches the unit, so q becomes
// 124 and the result is 1.24.
Currency RoundCurr(Currency value, Byte decimals) {
  if (decimals > 4) decimals = 4;
  Int64 unit = Pow10(4 - decimals);
  Int64 raw = value.Raw();
  Int64 q = raw / unit;
  Int64 r = raw % unit;
  if (r != 0 && 2 * (r < 0 ? -r : r) >= unit) q += raw < 0 ? -1 : 1;
  // Rounding up next to the limit can push q * unit past 64 bits, so the range is tested before
  // the multiplication.
  if (q > INT64_MAX / unit || q < INT64_MIN / unit) Overflow();
  return Currency::FromRaw(q * unit);
}

// Integer division drops the fraction toward zero, as FloorFloat does: -1.25 gives -1.
Currency FloorCurr(Currency value) { return Currency::FromRaw(value.Raw() / Currency::kScale * Currency::kScale); }

Currency PowerCurr(Byte exponent, Currency base) {
  if (exponent == 0) return Currency(1);
  if (base.Raw() == 0 || exponent == 1) return base;
  Currency result = base;
  for (Byte i = 1; i < exponent; ++i) result = result * base;
  return result;
}

// Two decimals give "##############0.00". The fixed zeros make FormatFloat write every decimal
// place, which FloatToComp counts on; the point is a format sign here, whatever separator the
// output uses.
AnsiString MakeBCDDisplayFormat(Byte decimals) {
  AnsiString pattern = "##############0";
  if (decimals > 0) pattern += "." + AnsiString(decimals, '0');
  return pattern;
}

// Builds the stored form as text: 12.34 at two decimals is formatted "12.34", loses its separator
// and gets the count appended, giving 12342. A minus sign stays in front, so -12.34 gives -12342.
Comp FloatToComp(double value, Byte decimals) {
  // The count takes exactly one digit at the end of the stored integer, so it cannot exceed 9.
  if (decimals > 9) decimals = 9;
  double rounded = RoundFloat(value, decimals);
  AnsiString text;
  try {
    text = FormatFloat(MakeBCDDisplayFormat(decimals), rounded);
  } catch (const Exception&) {
    // A value that cannot be formatted is stored as zero.
    text = "0";
  }
  // Must be the separator FormatFloat wrote; otherwise the text keeps it and DigitsToComp refuses
  // it.
  char separator = FormatSettings().DecimalSeparator;
  size_t at = text.find(separator);
  if (at != AnsiString::npos) {
    size_t fraction = text.size() - at - 1;
    text.erase(at, 1);
    if (fraction < decimals) text.append(decimals - fraction, '0');
  } else {
    text.append(decimals, '0');
  }
  text += static_cast<char>('0' + decimals);
  return DigitsToComp(text);
}

// Gives the same stored form as FloatToComp with integers alone. 12.34 has raw 123400: at two
// decimals it is divided by 100 and becomes 12342; at six it is multiplied by 100 and becomes
// 123400006.
Comp CurrToComp(Currency value, Byte decimals) {
  if (decimals > 9) decimals = 9;
  Currency rounded = RoundCurr(value, decimals);
  Int64 raw = rounded.Raw();
  bool negative = raw < 0;
  // |raw| fits: Currency never holds the most negative 64-bit integer's
  // magnitude after rounding to a unit of 10^k.
  std::uint64_t magnitude = negative ? 0ull - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
  std::uint64_t digits;
  if (decimals <= 4) {
    digits = magnitude / static_cast<std::uint64_t>(Pow10(4 - decimals));
  } else {
    std::uint64_t factor = static_cast<std::uint64_t>(Pow10(decimals - 4));
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) / factor) Overflow();
    digits = magnitude * factor;
  }
  // Leaves room for the appended digit, so digits * 10 + decimals stays within a signed 64-bit
  // integer.
  if (digits > (static_cast<std::uint64_t>(INT64_MAX) - decimals) / 10) Overflow();
  auto stored = static_cast<Int64>(digits * 10 + decimals);
  return negative ? -stored : stored;
}

// Takes the last digit as the count of decimals and places the separator that far from the end:
// 12342 reads as 12.34.
double CompToFloat(Comp value) {
  AnsiString text = std::to_string(value);
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.erase(0, 1);
  int decimals = text.back() - '0';
  text.pop_back();
  // Pads small amounts so that the separator has a place: 53 means 5 at three decimals, becomes
  // "005" and then "0.005".
  if (static_cast<int>(text.size()) < decimals) text.insert(0, static_cast<size_t>(decimals) - text.size(), '0');
  if (decimals > 0) {
    text.insert(text.size() - static_cast<size_t>(decimals), 1, FormatSettings().DecimalSeparator);
    if (text.front() == FormatSettings().DecimalSeparator) text.insert(0, "0");
  }
  // A stored 0 has no digit left once its count is taken off.
  if (text.empty()) text = "0";
  if (negative) text.insert(0, "-");
  return StrToFloat(text);
}

// The reverse of CurrToComp, rescaling to Currency's four decimals. Counts above four lose digits:
// 123455 is 0.12345, divided by 10 gives 1234 remainder 5, which rounds up to 0.1235.
Currency CompToCurr(Comp value) {
  bool negative = value < 0;
  std::uint64_t magnitude = negative ? 0ull - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  int decimals = static_cast<int>(magnitude % 10);
  std::uint64_t digits = magnitude / 10;
  std::uint64_t raw;
  if (decimals <= 4) {
    std::uint64_t factor = static_cast<std::uint64_t>(Pow10(4 - decimals));
    if (digits > static_cast<std::uint64_t>(INT64_MAX) / factor) Overflow();
    raw = digits * factor;
  } else {
    std::uint64_t divisor = static_cast<std::uint64_t>(Pow10(decimals - 4));
    raw = digits / divisor;
    if ((digits % divisor) * 2 >= divisor) ++raw;  // halves away from zero
  }
  auto signedRaw = static_cast<Int64>(raw);
  return Currency::FromRaw(negative ? -signedRaw : signedRaw);
}

Integer MaximumLong(Integer a, Integer b) { return a > b ? a : b; }
Integer MinimumLong(Integer a, Integer b) { return a < b ? a : b; }
Word MaximumWord(Word a, Word b) { return a > b ? a : b; }
Word MinimumWord(Word a, Word b) { return a < b ? a : b; }
SmallInt MaximumInteger(SmallInt a, SmallInt b) { return a > b ? a : b; }
SmallInt MinimumInteger(SmallInt a, SmallInt b) { return a < b ? a : b; }
Byte MaximumByte(Byte a, Byte b) { return a > b ? a : b; }
Byte MinimumByte(Byte a, Byte b) { return a < b ? a : b; }
// A compare with NaN is false, so when either operand is NaN this pair returns b.
double MaximumFloat(double a, double b) { return a > b ? a : b; }
double MinimumFloat(double a, double b) { return a < b ? a : b; }
Currency MaximumBCD(Currency a, Currency b) { return a > b ? a : b; }
Currency MinimumBCD(Currency a, Currency b) { return a < b ? a : b; }
// Compares the raw integers. In the stored BCD form that follows the amount only when both have
// equal decimals: 1.0 at one decimal is 101, yet 2 at none is 20.
Comp MaximumComp(Comp a, Comp b) { return a > b ? a : b; }
Comp MinimumComp(Comp a, Comp b) { return a < b ? a : b; }

AnsiString BoolToStr(bool value) { return value ? "True" : "False"; }

// Reads back what BoolToStr writes, in either case; any other text, such as "1" or one with blanks
// around it, raises EConvertError.
bool StrToBool(const AnsiString& text) {
  AnsiString upper = UpperCase(text);
  if (upper == "TRUE") return true;
  if (upper == "FALSE") return false;
  throw EConvertError("'" + text + "' is not a valid boolean value");
}

// ---- Validators ----

namespace {
// Lets the validators reuse the real parsers: an rtl exception counts as "does not convert", while
// a result that parsed but lies out of range comes back as the callback's own false.
template <typename F>
bool Converts(F&& convert) {
  try {
    return convert();
  } catch (const Exception&) {
    return false;
  }
}
}  // namespace

bool IsAWord(const AnsiString& text) {
  return Converts([&] {
    Integer v = StrToInt(text);
    return v >= 0 && v <= 65535;
  });
}

bool IsAnInteger(const AnsiString& text) {
  return Converts([&] {
    Integer v = StrToInt(text);
    return v >= -32768 && v <= 32767;
  });
}

bool IsALongint(const AnsiString& text) {
  return Converts([&] {
    StrToInt(text);
    return true;
  });
}

bool IsAByte(const AnsiString& text) {
  return Converts([&] {
    Integer v = StrToInt(text);
    return v >= 0 && v <= 255;
  });
}

// Empty text passes too.
bool IsAChar(const AnsiString& text) { return text.size() <= 1; }

bool IsABoolean(const AnsiString& text) {
  return Converts([&] {
    StrToBool(text);
    return true;
  });
}

bool IsAFloat(const AnsiString& text) {
  return Converts([&] {
    StrToFloat(text);
    return true;
  });
}

// Parses as Currency because Convert takes text to BCD by the same route.
bool IsABCD(const AnsiString& text) {
  return Converts([&] {
    StrToCurr(text);
    return true;
  });
}

bool IsADate(const AnsiString& text) {
  return Converts([&] {
    StrToDate(text);
    return true;
  });
}

bool IsATime(const AnsiString& text) {
  return Converts([&] {
    StrToTime(text);
    return true;
  });
}

bool IsADateTime(const AnsiString& text) {
  return Converts([&] {
    StrToDateTime(text);
    return true;
  });
}

bool VerifyExpr(const AnsiString& text, Word fieldType) {
  // Empty text is accepted for every field type, before any parser sees it.
  if (text.empty()) return true;
  AnsiString upper = UpperCase(text);
  switch (fieldType) {
    case kString:
    case kBytes: return true;
    case kBoolean: return IsABoolean(text);
    case kUInt16: return IsAWord(text);
    case kInt16: return IsAnInteger(text);
    case kInt32: return IsALongint(text);
    case kFloat: return IsAFloat(text);
    case kBCD: return IsABCD(text);
    // The keywords pass only this check; ConvertExpr and ConvertStringToDateTime hand their text
    // straight to the date and time parsers, so a keyword has to be replaced by its value first.
    case kDate: return upper == "DATE" || IsADate(text);
    case kTime: return upper == "TIME" || IsATime(text);
    case kTimeStamp:
      return upper == "NOW" || upper == "DATE" || upper == "TIME" || IsADate(text) || IsADateTime(text) ||
             IsATime(text);
    default: return true;
  }
}

// Replaces zero-terminated text by its stored value in the same buffer, which needs room for 4
// bytes, or 8 for a timestamp, however short the text. Parse errors reach the caller as exceptions
// with the buffer still unchanged; other field types are left as they are.
bool ConvertStringToDateTime(void* buffer, Word fieldType) {
  AnsiString text(static_cast<const char*>(buffer));
  switch (fieldType) {
    case kDate: {
      Integer day = DateTimeToTimeStamp(StrToDate(text)).Date;
      std::memcpy(buffer, &day, 4);
      break;
    }
    case kTime: {
      Integer ms = DateTimeToTimeStamp(StrToTime(text)).Time;
      std::memcpy(buffer, &ms, 4);
      break;
    }
    case kTimeStamp: {
      TTimeStamp stamp = DateTimeToTimeStamp(StrToDateTime(text));
      // A timestamp is stored as one count of milliseconds: day 2 at one second past midnight is
      // 172801000.
      double ms = stamp.Date * kMSecsPerDay + stamp.Time;
      std::memcpy(buffer, &ms, 8);
      break;
    }
    default: break;
  }
  return true;
}

// ---- Conversion between field types ----

namespace {

// Raw width of a stored value of the fixed-size types.
int TypeWidth(Word type, Word declaredSize) {
  switch (type) {
    case kDate:
    case kInt32:
    case kTime: return 4;
    case kBoolean:
    case kInt16:
    case kUInt16: return 2;
    case kFloat:
    case kBCD:
    case kTimeStamp: return 8;
    default: return declaredSize;
  }
}

// Copies instead of casting the pointer, since the bytes need not be aligned for T.
template <typename T>
T Load(const Byte* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// Double truncated toward zero into a 64-bit integer; EOverflow when it does
// not fit (also NaN and infinities).
Int64 TruncChecked(double value) {
  double t = std::trunc(value);
  // The upper bound is exclusive because 2^63 is a valid double but one more than the largest
  // Int64. Written as a negated range so that NaN, which fails both compares, lands in Overflow
  // too.
  if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) Overflow();
  return static_cast<Int64>(t);
}

// The destination built from an integer: the integer types keep their low
// bits; any other destination type has no rule here.
struct Out {
  Byte bytes[ConvertBufferSize] = {};
  int size = 0;
  void PutInteger(Word type, Int64 value) {
    switch (type) {
      case kInt16:
      case kUInt16: {
        // 70000 is kept as 4464, and -1 reads back as 65535 from a kUInt16 field.
        auto v = static_cast<Word>(value);
        std::memcpy(bytes, &v, 2);
        size = 2;
        break;
      }
      case kInt32: {
        auto v = static_cast<Cardinal>(value);
        std::memcpy(bytes, &v, 4);
        size = 4;
        break;
      }
      default: break;
    }
  }
  void PutText(const AnsiString& text, Word destSize) {
    // Stops one byte short of the buffer; with the zeroed bytes around it, the text always ends in
    // a zero.
    size_t n = std::min<size_t>(text.size(), std::min<size_t>(destSize, ConvertBufferSize - 1));
    std::memcpy(bytes, text.data(), n);
    size = static_cast<int>(n);
  }
  void PutRaw(const Byte* source, int sourceSize, Word destSize) {
    int n = std::min<int>({sourceSize, destSize, ConvertBufferSize});
    if (n > 0) std::memcpy(bytes, source, static_cast<size_t>(n));
    size = std::max(n, 0);
  }
  template <typename T>
  void Put(T value) {
    std::memcpy(bytes, &value, sizeof(T));
    size = sizeof(T);
  }
};

bool IsIntegerType(Word type) { return type == kInt16 || type == kInt32 || type == kUInt16; }

// TTimeStamp holds the time first, so this is midnight of the given day.
TDateTime DateOfDay(Integer day) { return TimeStampToDateTime(TTimeStamp{0, day}); }

// Builds the destination value; false when the pair has no rule.
bool Convert(Word sourceType, Word sourceSize, Word destType, Word destSize, Byte destDecimals, const Byte* in,
             Out& out) {
  int rawSize = TypeWidth(sourceType, sourceSize);
  // Handled ahead of the source types because each of them may go to bytes: strings up to their
  // terminator, others as their stored raw bytes.
  if (destType == kBytes) {
    if (sourceType == kString) {
      out.PutText(AnsiString(reinterpret_cast<const char*>(in), strnlen(reinterpret_cast<const char*>(in), ConvertBufferSize)), destSize);
    } else {
      out.PutRaw(in, rawSize, destSize);
    }
    return true;
  }
  switch (sourceType) {
    case kString: {
      // The length is bounded because text that fills the whole buffer has no terminator.
      AnsiString text(reinterpret_cast<const char*>(in), strnlen(reinterpret_cast<const char*>(in), ConvertBufferSize));
      switch (destType) {
        case kDate: out.Put<Integer>(DateTimeToTimeStamp(StrToDate(text)).Date); return true;
        case kTime: out.Put<Integer>(DateTimeToTimeStamp(StrToTime(text)).Time); return true;
        case kTimeStamp: {
          TTimeStamp stamp = DateTimeToTimeStamp(StrToDateTime(text));
          out.Put<double>(stamp.Date * kMSecsPerDay + stamp.Time);
          return true;
        }
        case kBoolean: out.Put<Word>(StrToBool(text) ? 1 : 0); return true;
        case kInt16:
        case kInt32:
        case kUInt16: out.PutInteger(destType, StrToInt(text)); return true;
        case kFloat: out.Put<double>(StrToFloat(text)); return true;
        // "1.5" at two decimals becomes Currency 1.5000 and is stored as 1502.
        case kBCD: out.Put<Comp>(CurrToComp(StrToCurr(text), destDecimals)); return true;
        default: return false;
      }
    }
    case kInt16:
    case kInt32:
    case kUInt16: {
      // The load type decides the sign: bytes FF FF are -1 from kInt16 but 65535 from kUInt16.
      Int64 value = sourceType == kInt16   ? Load<SmallInt>(in)
                    : sourceType == kInt32 ? Load<Integer>(in)
                                           : Load<Word>(in);
      if (IsIntegerType(destType)) {
        out.PutInteger(destType, value);
        return true;
      }
      switch (destType) {
        case kString: out.PutText(std::to_string(value), destSize); return true;
        case kFloat: out.Put<double>(static_cast<double>(value)); return true;
        case kBCD: out.Put<Comp>(CurrToComp(Currency::FromInt64(value), destDecimals)); return true;
        case kBoolean:
          if (sourceType == kInt32) return false;
          // The word is copied as it stands, not reduced to 0 or 1; reading a kBoolean takes any
          // nonzero word as true.
          out.Put<Word>(Load<Word>(in));
          return true;
        default: return false;
      }
    }
    case kFloat: {
      double value = Load<double>(in);
      if (IsIntegerType(destType)) {
        out.PutInteger(destType, TruncChecked(value));
        return true;
      }
      switch (destType) {
        case kString: out.PutText(FloatToStr(value), destSize); return true;
        case kBCD: out.Put<Comp>(CurrToComp(Currency(value), destDecimals)); return true;
        default: return false;
      }
    }
    case kBCD: {
      // Rounding to four decimals comes before any cut to an integer: stored 1999955 (1.99995)
      // becomes 2.0000 and so converts to 2, not 1.
      Currency value = CompToCurr(Load<Comp>(in));
      if (IsIntegerType(destType)) {
        out.PutInteger(destType, value.Trunc());
        return true;
      }
      switch (destType) {
        case kString: out.PutText(CurrToStr(value), destSize); return true;
        case kFloat: out.Put<double>(value.ToDouble()); return true;
        default: return false;
      }
    }
    case kBoolean: {
      bool value = Load<Word>(in) != 0;
      if (IsIntegerType(destType)) {
        out.PutInteger(destType, value ? 1 : 0);
        return true;
      }
      switch (destType) {
        case kString: out.PutText(BoolToStr(value), destSize); return true;
        case kBCD: out.Put<Comp>(CurrToComp(Currency(value ? 1 : 0), destDecimals)); return true;
        default: return false;
      }
    }
    case kTimeStamp: {
      double ms = Load<double>(in);
      // The double may carry a fraction of a millisecond, so it is rounded to the nearest one
      // before being split into day and time.
      TTimeStamp stamp = MSecsToTimeStamp(static_cast<Comp>(std::llround(ms)));
      switch (destType) {
        case kString: out.PutText(DateTimeToStr(TimeStampToDateTime(stamp)), destSize); return true;
        case kDate: out.Put<Integer>(stamp.Date); return true;
        case kTime: out.Put<Integer>(stamp.Time); return true;
        default: return false;
      }
    }
    case kDate: {
      Integer day = Load<Integer>(in);
      switch (destType) {
        case kString: out.PutText(DateToStr(DateOfDay(day)), destSize); return true;
        case kTimeStamp: out.Put<double>(day * kMSecsPerDay); return true;
        default: return false;
      }
    }
    case kTime: {
      Integer ms = Load<Integer>(in);
      switch (destType) {
        // DateDelta is day zero of TDateTime, so the value passed on is a bare time of day; the
        // timestamp rule below puts a time on that same day.
        case kString: out.PutText(TimeToStr(TimeStampToDateTime(TTimeStamp{ms, DateDelta})), destSize); return true;
        case kTimeStamp: out.Put<double>(DateDelta * kMSecsPerDay + ms); return true;
        default: return false;
      }
    }
    default:
      // Bytes, BLOB references and the raw types: their bytes as they are.
      out.PutRaw(in, sourceSize, destSize);
      return true;
  }
}

}  // namespace

// Converts in place and needs a buffer of ConvertBufferSize bytes in full, as it is copied and
// cleared whole. When a pair has no rule or the value does not convert, the result is false and
// the buffer is left all zero.
bool ConvertExpr(Word sourceType, Word sourceSize, Byte /*sourceDecimals*/, Word destType, Word destSize,
                 Byte destDecimals, void* buffer) {
  auto* bytes = static_cast<Byte*>(buffer);
  // Equal types skip Convert, so destDecimals has no effect on a BCD value here. Only strings and
  // bytes are cut to the new size: "abcdef" at size 4 becomes "abcd" followed by zeros.
  if (sourceType == destType) {
    if (sourceType == kString) {
      size_t length = strnlen(reinterpret_cast<const char*>(bytes), ConvertBufferSize);
      size_t keep = std::min<size_t>(length, std::min<size_t>(destSize, ConvertBufferSize - 1));
      std::memset(bytes + keep, 0, ConvertBufferSize - keep);
    } else if (sourceType == kBytes) {
      size_t keep = std::min<size_t>({sourceSize, destSize, static_cast<size_t>(ConvertBufferSize)});
      std::memset(bytes + keep, 0, ConvertBufferSize - keep);
    }
    return true;
  }
  // Convert reads from this copy because the caller's buffer, cleared next, also receives the
  // result.
  Byte in[ConvertBufferSize];
  std::memcpy(in, bytes, ConvertBufferSize);
  std::memset(bytes, 0, ConvertBufferSize);
  Out out;
  bool ok;
  try {
    ok = Convert(sourceType, sourceSize, destType, destSize, destDecimals, in, out);
  } catch (const Exception&) {
    ok = false;
  }
  if (ok && out.size > 0) std::memcpy(bytes, out.bytes, static_cast<size_t>(out.size));
  return ok;
}

}  // namespace vdb
