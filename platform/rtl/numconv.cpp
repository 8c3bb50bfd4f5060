/*
 * Converts numbers to and from text through an intermediate Decimal, a sign, digit string and
 * decimal exponent, so that rounding happens on decimal digits. Reading parses text into a Decimal
 * and then converts that to a double or to Currency; writing goes the other way and rounds before
 * layout, since rounding can change the exponent and the sign shown. Integer text skips the
 * Decimal and has its own parser. The Try functions do the parsing and the raising forms wrap
 * them. Overloads without settings pass on FormatSettings(), and nothing here keeps state between
 * calls.
 */
#include "platform/rtl/numconv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/rtl/decimal.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

using rtl_detail::Decimal;
using rtl_detail::FixedText;
using rtl_detail::FromCurrency;
using rtl_detail::FromDouble;

namespace {

[[noreturn]] void InvalidOp() { throw EInvalidOp("Invalid floating point operation"); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// ---- integer text -------------------------------------------------------------

// Reads the integer syntax; `bits` is 32 or 64.
bool ParseInteger(std::string_view s, int bits, Int64& result) {
  // Stores the result only on success, so callers can pass their own variable through. Blanks are
  // skipped in front only; a trailing one meets the digit loop and fails.
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A sign or a hexadecimal prefix with no digit after it, such as "-" or "$", is not a number.
  if (i >= s.size()) return false;
  // The limit is tested after each digit, so the value stays below 16 times the limit plus 16. 128
  // bits hold that, and long input fails instead of wrapping.
  unsigned __int128 value = 0;
  // The decimal limit is the magnitude of the lowest negative number, one more than the highest
  // positive one. The loop therefore lets 2147483648 through at 32 bits, and the sign decides
  // later.
  unsigned __int128 limit = hex ? (bits == 32 ? 0xFFFFFFFFull : ~0ull)
                                : (bits == 32 ? 0x80000000ull : 0x8000000000000000ull);
  for (; i < s.size(); ++i) {
    char c = s[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    if (value > limit) return false;
  }
  Int64 v;
  if (hex) {
    // Hexadecimal text is a bit pattern: "$FFFFFFFF" gives -1 at 32 bits but 4294967295 at 64.
    v = bits == 32 ? static_cast<Int64>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)))
                   : static_cast<Int64>(static_cast<std::uint64_t>(value));
    // Negating as unsigned avoids signed overflow for the lowest value. At 32 bits "-$80000000"
    // becomes +2147483648 here, and the narrowing below brings it back to -2147483648.
    if (negative) v = static_cast<Int64>(0ull - static_cast<std::uint64_t>(v));
    if (bits == 32) v = static_cast<std::int32_t>(v);
  } else {
    // Only a negative number may use the full limit: "-2147483648" passes at 32 bits, "2147483648"
    // does not.
    if (!negative && value == limit) return false;
    v = negative ? static_cast<Int64>(0ull - static_cast<std::uint64_t>(value)) : static_cast<Int64>(value);
  }
  result = v;
  return true;
}

// ---- float text ----------------------------------------------------------------

// The accepted float syntax as sign, digits and a decimal exponent
// (value = 0.digits × 10^exponent before normalising).
bool ParseDecimalText(std::string_view s, char decimal_separator, Decimal& d) {
  // Everything up to the space character is trimmed on both sides, tabs and line ends included,
  // unlike the integer parser. The unsigned cast keeps bytes above 127 from counting as negative
  // and being trimmed.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  s = s.substr(b, e - b);
  size_t i = 0;
  d = Decimal();
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  // Becomes the decimal exponent: the place of the point relative to the first kept digit. "120.5"
  // gives digits "1205" and 3; "0.0012" gives "12" and -2, that is 0.12 × 10^-2.
  int int_digits = 0;
  bool any_digit = false, point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      // Leading zeros are not stored but still count as digits seen, so "0" and ".0" are accepted.
      if (d.digits.empty() && c == '0') {
        if (point) --int_digits;  // leading zeros after the point shift the exponent
        continue;
      }
      d.digits += c;
      if (!point) ++int_digits;
    } else if (c == decimal_separator && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Rejects text such as "-", "." or "E5" before an exponent is looked for.
  if (!any_digit) return false;
  long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      // Stops growing at six digits, which prevents overflow yet is far outside what a double or
      // Currency holds. The remaining characters are still checked.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // Unread text, such as the second separator in "1.2.3", fails the whole parse.
  if (i != s.size()) return false;
  d.exponent = int_digits + static_cast<int>(exponent);
  // Trailing zeros can go without touching the exponent, because the digits stand after the point.
  // Leading zeros were never stored, so finding no other digit means zero, whose exponent is
  // reset: "0E50" equals "0". The sign stays.
  size_t last = d.digits.find_last_not_of('0');
  if (last == std::string::npos) {
    d.digits.clear();
    d.exponent = 0;
  } else {
    d.digits.erase(last + 1);
  }
  return true;
}

// Fails only on overflow and then leaves value alone; a number too small for a double becomes zero
// and succeeds.
bool DecimalToDouble(const Decimal& d, double& value) {
  if (d.IsZero()) {
    value = d.negative ? -0.0 : 0.0;
    return true;
  }
  // Doubles end near 10^308 and 10^-324, so exponents beyond 400 either way are settled without
  // building text.
  if (d.exponent > 400) return false;
  if (d.exponent < -400) {
    value = 0;
    return true;
  }
  std::string text = std::string(d.negative ? "-0." : "0.") + d.digits + "e" + std::to_string(d.exponent);
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // Catches overflow within the exponent bound: 0.1 × 10^310 makes strtod return infinity.
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

// Takes its own copy of the Decimal because it rounds it. The result counts ten-thousandths in 64
// bits.
bool DecimalToCurrency(Decimal d, Currency& value) {
  d.RoundDecimals(4);
  if (d.IsZero()) {
    value = Currency();
    return true;
  }
  // The raw number has exponent + 4 digits and an Int64 at most 19. This check also keeps the sum
  // below within 128 bits.
  if (d.exponent + 4 > 19) return false;
  __int128 raw = 0;
  // Places past the stored digits count as zero. 12.5 has digits "125" and exponent 2, so six
  // rounds give 125000 ten-thousandths.
  for (int i = 0; i < d.exponent + 4; ++i) {
    int index = i;
    raw = raw * 10 + ((index < static_cast<int>(d.digits.size())) ? d.digits[static_cast<size_t>(index)] - '0' : 0);
  }
  if (d.negative) raw = -raw;
  // Nineteen digits can still exceed 64 bits. The sign is applied first because the negative side
  // reaches one further: -922337203685477.5808 fits, its positive twin does not.
  if (raw > std::numeric_limits<Int64>::max() || raw < std::numeric_limits<Int64>::min()) return false;
  value = Currency::FromRaw(static_cast<Int64>(raw));
  return true;
}

// ---- formatting ---------------------------------------------------------------------

std::string Special(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// Pads the digits, not the sign: -7 with two digits gives "-07". A minus always shows, a plus only
// on request.
std::string ExponentText(int exponent, int min_digits, bool always_sign) {
  std::string digits = std::to_string(std::abs(exponent));
  if (static_cast<int>(digits.size()) < min_digits) digits.insert(0, static_cast<size_t>(min_digits) - digits.size(), '0');
  if (exponent < 0) return "-" + digits;
  return always_sign ? "+" + digits : digits;
}

std::string GeneralText(Decimal d, int precision, int exp_digits, const TFormatSettings& fs) {
  if (precision < 1) precision = 1;
  if (precision > 19) precision = 19;
  // Rounds before choosing the form. 999.6 at precision 3 becomes 1000, whose exponent 4 exceeds
  // 3, so it is written in exponent form.
  d.RoundSignificant(precision);
  if (d.IsZero()) return "0";
  std::string sign = d.negative ? "-" : "";
  // The exponent counts from before the first digit, so 0.0001 has -3 and stays plain, while
  // 0.00001 has -4 and becomes "1E-5".
  if (d.exponent > precision || d.exponent < -3) {
    std::string out = sign + d.digits.substr(0, 1);
    if (d.digits.size() > 1) out += fs.DecimalSeparator + d.digits.substr(1);
    // Moving one digit in front of the point lowers the exponent by one.
    return out + "E" + ExponentText(d.exponent - 1, exp_digits, false);
  }
  // The number of digits after the point: one for 1.5. For 1200, stored as "12" with exponent 4,
  // the difference is negative and becomes 0.
  int decimals = std::max(0, static_cast<int>(d.digits.size()) - d.exponent);
  return FixedText(d, decimals, fs.DecimalSeparator, fs.ThousandSeparator, false);
}

std::string ExponentFormText(Decimal d, int precision, int exp_digits, const TFormatSettings& fs) {
  if (precision < 1) precision = 1;
  if (precision > 19) precision = 19;
  d.RoundSignificant(precision);
  std::string digits = d.digits;
  // Keeps trailing zeros, so 1.5 at precision 3 shows "1.50". Precision is at least 1, so
  // digits[0] exists even when the value has no digits.
  digits.resize(static_cast<size_t>(precision), '0');
  std::string out = (d.negative && !d.IsZero()) ? "-" : "";
  out += digits[0];
  if (precision > 1) out += fs.DecimalSeparator + digits.substr(1);
  return out + "E" + ExponentText(d.IsZero() ? 0 : d.exponent - 1, exp_digits, true);
}

// Expects the amount without a sign, because the format decides where the minus or the brackets
// go. With "$" and 1.50, negative format 5 gives "-1.50$"; an unlisted format gives "($1.50)".
std::string MoneyText(const std::string& amount, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1: return amount + c;
      case 2: return c + " " + amount;
      case 3: return amount + " " + c;
      default: return c + amount;
    }
  }
  switch (fs.NegCurrFormat) {
    case 1: return "-" + c + amount;
    case 2: return c + "-" + amount;
    case 3: return c + amount + "-";
    case 4: return "(" + amount + c + ")";
    case 5: return "-" + amount + c;
    case 6: return amount + "-" + c;
    case 7: return amount + c + "-";
    case 8: return "-" + amount + " " + c;
    case 9: return "-" + c + " " + amount;
    case 10: return amount + " " + c + "-";
    case 11: return c + " " + amount + "-";
    case 12: return c + " -" + amount;
    case 13: return amount + "- " + c;
    case 14: return "(" + c + " " + amount + ")";
    case 15: return "(" + amount + " " + c + ")";
    default: return "(" + c + amount + ")";
  }
}

std::string FormatDecimal(Decimal d, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  if (digits < 0) digits = 0;
  if (digits > 18) digits = 18;
  switch (format) {
    case ffExponent:
      return ExponentFormText(d, precision, digits, fs);
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      int p = std::clamp(precision, 1, 19);
      // Fixed forms would have to fill places beyond the precision with zeros, so such values
      // switch form: 12345 at precision 3 gives "1.23E4".
      if (d.exponent > p) return GeneralText(d, precision, 0, fs);
      d.RoundSignificant(p);
      d.RoundDecimals(digits);
      if (format == ffCurrency) {
        // The sign goes to MoneyText separately. It is read after rounding, so -0.001 at two
        // decimals shows as positive zero.
        Decimal magnitude = d;
        magnitude.negative = false;
        return MoneyText(FixedText(magnitude, digits, fs.DecimalSeparator, fs.ThousandSeparator, true),
                         d.negative && !d.IsZero(), fs);
      }
      return FixedText(d, digits, fs.DecimalSeparator, fs.ThousandSeparator, format == ffNumber);
    }
    default:
      return GeneralText(d, precision, digits, fs);
  }
}

// ---- pattern formatting ------------------------------------------------------------

struct Section {
  // A view into the caller's pattern, which must outlive the section.
  std::string_view text;
  int int_placeholders = 0;
  // Integer places from the first "0" on, whichever character follows: "#,##0" needs one digit,
  // and "0##" needs three, so 7 shows as "007".
  int min_int = 0;
  int max_dec = 0;
  // Decimal places up to the last "0"; zeros beyond it are dropped. "0.0#0#" allows four places
  // and keeps at least three.
  int min_dec = 0;
  bool grouping = false;
  bool scientific = false;
};

// Returns at least one section, possibly empty, as views into the pattern. A semicolon inside
// quotes does not split, and an unclosed quote runs to the end.
std::vector<std::string_view> SplitSections(std::string_view pattern) {
  std::vector<std::string_view> sections;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(pattern.substr(start));
  return sections;
}

// Counts the places before anything is written, since rounding and digit alignment depend on the
// totals. Its handling of quotes and exponents must match the scan in Render, or digits would land
// in the wrong places.
Section Analyze(std::string_view text) {
  Section s;
  s.text = text;
  bool point = false;
  int first_zero = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'' || c == '"') {
      size_t close = text.find(c, i + 1);
      // An unclosed quote makes the rest of the section literal, so the scan ends there.
      i = close == std::string_view::npos ? text.size() : close;
    } else if ((c == 'E' || c == 'e') && i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) {
      s.scientific = true;
      i += 1;
      while (i + 1 < text.size() && text[i + 1] == '0') ++i;
    } else if (c == '0' || c == '#') {
      if (point) {
        ++s.max_dec;
        // Records the position rather than a count, so any "#" before a later "0" becomes required
        // too.
        if (c == '0') s.min_dec = s.max_dec;
      } else {
        if (c == '0' && first_zero < 0) first_zero = s.int_placeholders;
        ++s.int_placeholders;
      }
    } else if (c == '.') {
      point = true;
    } else if (c == ',' && !point) {
      s.grouping = true;
    }
  }
  s.min_int = first_zero < 0 ? 0 : s.int_placeholders - first_zero;
  return s;
}

// Expects a Decimal already rounded for this section and without a sign; the caller writes the
// minus.
std::string Render(const Section& s, Decimal d, const TFormatSettings& fs) {
  std::string int_digits, frac_digits;
  int exponent = 0;
  if (s.scientific) {
    int p = std::max(1, s.int_placeholders);
    // The mantissa shows p integer digits, which lowers the exponent by p. 12345 under "0.00E+00"
    // is rounded to digits "123" with exponent 5, giving "1.23E+04".
    if (!d.IsZero()) exponent = d.exponent - p;
    std::string digits = d.digits;
    digits.resize(static_cast<size_t>(p + s.max_dec), '0');
    int_digits = digits.substr(0, static_cast<size_t>(p));
    frac_digits = digits.substr(static_cast<size_t>(p));
    // A mantissa starting with a nonzero digit keeps all p digits. An all-zero one shrinks to the
    // required places, so zero under "##0E+0" shows "0E+0".
    size_t lead = int_digits.find_first_not_of('0');
    // The mantissa always shows at least one digit: zero is "0E0", not "E0".
    int keep = std::max({1, s.min_int, lead == std::string::npos ? 0 : static_cast<int>(int_digits.size() - lead)});
    int_digits = int_digits.substr(int_digits.size() - static_cast<size_t>(std::min<int>(keep, static_cast<int>(int_digits.size()))));
  } else {
    int_digits = d.IntegerDigits();
    frac_digits = d.FractionDigits(s.max_dec);
    if (static_cast<int>(int_digits.size()) < s.min_int)
      int_digits.insert(0, static_cast<size_t>(s.min_int) - int_digits.size(), '0');
  }
  while (static_cast<int>(frac_digits.size()) > s.min_dec && frac_digits.back() == '0') frac_digits.pop_back();

  const int length = static_cast<int>(int_digits.size());
  const int placeholders = s.int_placeholders;
  int emitted = 0;  // integer digits written so far
  int int_seen = 0, dec_seen = 0;
  bool point = false;
  std::string out;
  // Writes integer digits up to and including last_index. The shared counter makes repeated calls
  // continue where the last one stopped, and an index already passed or negative writes nothing. A
  // separator follows when the digits still to come are a multiple of three.
  auto emit_through = [&](int last_index) {
    for (; emitted <= last_index && emitted < length; ++emitted) {
      out += int_digits[static_cast<size_t>(emitted)];
      int rest = length - 1 - emitted;
      if (s.grouping && !s.scientific && rest > 0 && rest % 3 == 0) out += fs.ThousandSeparator;
    }
  };
  const std::string_view text = s.text;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'' || c == '"') {
      size_t close = text.find(c, i + 1);
      size_t end = close == std::string_view::npos ? text.size() : close;
      out.append(text.substr(i + 1, end - i - 1));
      i = end;
    } else if ((c == 'E' || c == 'e') && i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) {
      emit_through(length - 1);
      bool always_sign = text[i + 1] == '+';
      i += 1;
      int exp_digits = 0;
      while (i + 1 < text.size() && text[i + 1] == '0') {
        ++i;
        ++exp_digits;
      }
      out += c;
      out += ExponentText(exponent, exp_digits, always_sign);
    } else if ((c == '0' || c == '#') && !point) {
      // Aligns digits with places from the right, and the first place also takes the surplus
      // digits. 12345 under "00-00" has five digits for four places, so the first place writes
      // "12" and the result is "123-45".
      emit_through(length - placeholders + int_seen);
      ++int_seen;
    } else if ((c == '0' || c == '#') && point) {
      // Places whose zeros were dropped write nothing but still count.
      if (dec_seen < static_cast<int>(frac_digits.size())) out += frac_digits[static_cast<size_t>(dec_seen)];
      ++dec_seen;
    } else if (c == '.' && !point) {
      // Writes the integer digits still waiting, so ".00" shows 12.5 as "12.50".
      emit_through(length - 1);
      point = true;
      // With no decimals left the separator goes too: 5 under "0.##" is "5".
      if (!frac_digits.empty()) out += fs.DecimalSeparator;
    } else if (c == ',') {
      // grouping flag only
    } else {
      out += c;
    }
  }
  if (emitted < length && (placeholders > 0 || !point)) {
    // A pattern without digit places before its end shows the integer part at the end.
    emit_through(length - 1);
  }
  return out;
}

std::string FormatPattern(std::string_view pattern, const Decimal& value, const TFormatSettings& fs,
                          const std::string& fallback) {
  std::vector<std::string_view> sections = SplitSections(pattern);
  // Returns the section and whether a minus must be added. A section of its own for negative
  // numbers carries its own marking, so the minus is added only when the first section stands in.
  auto section_for = [&](bool negative, bool zero) -> std::pair<std::string_view, bool> {
    if (zero && sections.size() >= 3 && !sections[2].empty()) return {sections[2], false};
    if (negative && !zero && sections.size() >= 2 && !sections[1].empty()) return {sections[1], false};
    return {sections[0], negative && !zero};
  };
  auto [text, minus] = section_for(value.negative, value.IsZero());
  if (text.empty()) return fallback;
  Section s = Analyze(text);
  Decimal d = value;
  if (s.scientific)
    d.RoundSignificant(std::max(1, s.int_placeholders) + s.max_dec);
  else
    d.RoundDecimals(s.max_dec);
  // The section sets the rounding, and the rounding can turn the value into zero, so the choice is
  // made again: -0.001 under "0.00" shows "0.00" without a minus. Zero needs no second rounding.
  if (d.IsZero() && !value.IsZero()) {
    auto zero = section_for(false, true);
    text = zero.first;
    minus = false;
    if (text.empty()) return fallback;
    s = Analyze(text);
  }
  d.negative = false;
  return (minus ? "-" : "") + Render(s, d, fs);
}

}  // namespace

// ---- Rounding ----------------------------------------------------------------------

Int64 Round(double value) {
  // The bound is 2^63, the first double too large for Int64; converting such a value is undefined
  // in C++. The test uses the magnitude, so -2^63 is refused as well. NaN needs the separate check
  // because its comparisons are false.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2233720368547758e18) InvalidOp();
  return static_cast<Int64>(std::round(value));
}

Int64 Trunc(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 9.2233720368547758e18) InvalidOp();
  return static_cast<Int64>(std::trunc(value));
}

double Int(double value) { return std::trunc(value); }
// The fraction keeps the sign: -1.25 gives -0.25.
double Frac(double value) { return value - std::trunc(value); }

double RoundTo(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  // Rounds decimal digits rather than scaling by a power of ten, which would bring in binary
  // error.
  Decimal d = FromDouble(value);
  d.RoundDecimals(decimals);
  double out = 0;
  DecimalToDouble(d, out);
  return out;
}

// ---- Integers -----------------------------------------------------------------------

bool TryStrToInt(std::string_view s, Integer& value) {
  Int64 v;
  if (!ParseInteger(s, 32, v)) return false;
  // Loses nothing, since the 32-bit parse has already limited v.
  value = static_cast<Integer>(v);
  return true;
}

bool TryStrToInt64(std::string_view s, Int64& value) { return ParseInteger(s, 64, value); }

Integer StrToInt(std::string_view s) {
  Integer v;
  if (!TryStrToInt(s, v)) throw EConvertError("'%s' is not a valid integer value", {s});
  return v;
}

Int64 StrToInt64(std::string_view s) {
  Int64 v;
  if (!TryStrToInt64(s, v)) throw EConvertError("'%s' is not a valid integer value", {s});
  return v;
}

// The default covers out-of-range numbers as well as malformed text.
Integer StrToIntDef(std::string_view s, Integer default_value) {
  Integer v;
  return TryStrToInt(s, v) ? v : default_value;
}

// ---- Floats --------------------------------------------------------------------------

bool TextToFloat(std::string_view s, double& value, char decimal_separator) {
  Decimal d;
  double v;
  // "1E400" fails here for its size, while "1E-400" succeeds as 0.
  if (!ParseDecimalText(s, decimal_separator, d) || !DecimalToDouble(d, v)) return false;
  value = v;
  return true;
}

bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& settings) {
  return TextToFloat(s, value, settings.DecimalSeparator);
}
bool TryStrToFloat(std::string_view s, double& value) { return TryStrToFloat(s, value, FormatSettings()); }

double StrToFloat(std::string_view s, const TFormatSettings& settings) {
  double v;
  if (!TryStrToFloat(s, v, settings)) throw EConvertError("'%s' is not a valid floating point value", {s});
  return v;
}
double StrToFloat(std::string_view s) { return StrToFloat(s, FormatSettings()); }

std::string FloatToStr(double value, const TFormatSettings& settings) {
  // Fifteen digits hide binary noise: 0.1 + 0.2 shows as "0.3".
  return FloatToStrF(value, ffGeneral, 15, 0, settings);
}
std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
  // Infinities and NaN have no decimal digits, so they must leave before the conversion.
  if (!std::isfinite(value)) return Special(value);
  return FormatDecimal(FromDouble(value), format, precision, digits, settings);
}
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

std::string FormatFloat(std::string_view pattern, double value, const TFormatSettings& settings) {
  if (!std::isfinite(value)) return Special(value);
  if (pattern.empty()) return FloatToStr(value, settings);
  // The last argument is the text shown when the chosen section is empty, as for a positive value
  // under ";0".
  return FormatPattern(pattern, FromDouble(value), settings, FloatToStr(value, settings));
}
std::string FormatFloat(std::string_view pattern, double value) {
  return FormatFloat(pattern, value, FormatSettings());
}

// ---- Money -------------------------------------------------------------------------------

bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& settings) {
  Decimal d;
  Currency c;
  if (!ParseDecimalText(s, settings.DecimalSeparator, d) || !DecimalToCurrency(d, c)) return false;
  value = c;
  return true;
}
bool TryStrToCurr(std::string_view s, Currency& value) { return TryStrToCurr(s, value, FormatSettings()); }

Currency StrToCurr(std::string_view s, const TFormatSettings& settings) {
  Currency c;
  if (!TryStrToCurr(s, c, settings)) throw EConvertError("'%s' is not a valid floating point value", {s});
  return c;
}
Currency StrToCurr(std::string_view s) { return StrToCurr(s, FormatSettings()); }

std::string CurrToStr(Currency value, const TFormatSettings& settings) {
  Decimal d = FromCurrency(value);
  if (d.IsZero()) return "0";
  // At most four, as Currency counts ten-thousandths. -0.0001 has one digit and exponent -3,
  // giving four decimals.
  int decimals = std::max(0, static_cast<int>(d.digits.size()) - d.exponent);
  return FixedText(d, decimals, settings.DecimalSeparator, settings.ThousandSeparator, false);
}
std::string CurrToStr(Currency value) { return CurrToStr(value, FormatSettings()); }

std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings) {
  if (format == ffGeneral) return CurrToStr(value, settings);
  // A raw amount has at most 19 digits, so precision 19 never rounds it; only the requested
  // decimals do.
  return FormatDecimal(FromCurrency(value), format, 19, digits, settings);
}
std::string CurrToStrF(Currency value, TFloatFormat format, int digits) {
  return CurrToStrF(value, format, digits, FormatSettings());
}

std::string FormatCurr(std::string_view pattern, Currency value, const TFormatSettings& settings) {
  if (pattern.empty()) return CurrToStr(value, settings);
  return FormatPattern(pattern, FromCurrency(value), settings, CurrToStr(value, settings));
}
std::string FormatCurr(std::string_view pattern, Currency value) { return FormatCurr(pattern, value, FormatSettings()); }
