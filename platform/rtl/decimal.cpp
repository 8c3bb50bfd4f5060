/*
 * Turns doubles and currency amounts into decimal digit strings, rounds them and writes them as
 * fixed-point text. The digits stand right after an implied point, so rounding and splitting work
 * on string positions counted from the exponent. Output does not round: digits past the requested
 * decimals are cut off, so a caller wanting a rounded result rounds the value first.
 */
#include "platform/rtl/decimal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rtl_detail {

namespace {

void Normalize(Decimal& d) {
  size_t lead = d.digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  // Only leading zeros move the exponent: "0012300" with exponent 4 becomes "123" with exponent 2,
  // still 12.3.
  d.digits.erase(0, lead);
  d.exponent -= static_cast<int>(lead);
  size_t last = d.digits.find_last_not_of('0');
  d.digits.erase(last + 1);
}

// Keeps the first `keep` digits, rounding on the next one.
void KeepDigits(Decimal& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  // The cut lies above the first digit's place, so the value is under half a unit and becomes
  // zero. With keep == 0 the first digit still decides: 0.5 to no decimals gives 1.
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.erase(static_cast<size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') d.digits[static_cast<size_t>(i--)] = '0';
    if (i >= 0) {
      ++d.digits[static_cast<size_t>(i)];
    } else {
      // All kept digits were nines: 9.996 to two decimals turns 999 into 1000 and raises the
      // exponent to 2, giving 10.
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  Normalize(d);
}

}  // namespace

void Decimal::RoundSignificant(int count) { KeepDigits(*this, count); }

void Decimal::RoundDecimals(int decimals) { KeepDigits(*this, exponent + decimals); }

std::string Decimal::IntegerDigits() const {
  if (exponent <= 0) return {};
  std::string out = digits.substr(0, static_cast<size_t>(exponent));
  if (static_cast<int>(out.size()) < exponent) out.append(static_cast<size_t>(exponent) - out.size(), '0');
  return out;
}

std::string Decimal::FractionDigits(int decimals) const {
  std::string out;
  for (int i = 0; i < decimals; ++i) {
    // Negative for the zeros right after the point: 0.05 has exponent -1.
    int index = exponent + i;
    out += (index >= 0 && index < static_cast<int>(digits.size())) ? digits[static_cast<size_t>(index)] : '0';
  }
  return out;
}

Decimal FromDouble(double value) {
  Decimal d;
  // Infinities and NaN come out as zero.
  if (value == 0 || !std::isfinite(value)) return d;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') d.digits += *p;
  // The printed form has one digit before the point, hence the added 1: 1234.5 prints e+03 and
  // gets exponent 4.
  d.exponent = std::atoi(p + 1) + 1;
  d.negative = value < 0;
  Normalize(d);
  return d;
}

Decimal FromCurrency(Currency value) {
  Decimal d;
  Int64 raw = value.Raw();
  d.negative = raw < 0;
  // Unsigned subtraction, because negating the lowest Int64 would overflow.
  unsigned long long magnitude = raw < 0 ? 0ULL - static_cast<unsigned long long>(raw) : static_cast<unsigned long long>(raw);
  d.digits = std::to_string(magnitude);
  d.exponent = static_cast<int>(d.digits.size()) - 4;
  Normalize(d);
  return d;
}

std::string FixedText(const Decimal& d, int decimals, char decimal_separator, char thousand_separator,
                      bool grouping) {
  const std::string digits = d.IntegerDigits();
  const std::string_view integer = digits.empty() ? std::string_view("0") : std::string_view(digits);
  std::string out;
  // A negative value rounded to zero keeps its flag but gets no sign.
  if (d.negative && !d.IsZero()) out += '-';
  for (size_t i = 0; i < integer.size(); ++i) {
    out += integer[i];
    size_t rest = integer.size() - 1 - i;
    if (grouping && rest > 0 && rest % 3 == 0) out += thousand_separator;
  }
  if (decimals > 0) {
    out += decimal_separator;
    out += d.FractionDigits(decimals);
  }
  return out;
}

}  // namespace rtl_detail
