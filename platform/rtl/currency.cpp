#include "platform/rtl/currency.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/varrec.h"

namespace {

[[noreturn]] void Overflow() { throw EOverflow("Floating point overflow"); }

// n / d rounded half away from zero; d != 0.
Int64 DivRound(__int128 n, __int128 d) {
  bool negative = (n < 0) != (d < 0);
  if (n < 0) n = -n;
  if (d < 0) d = -d;
  __int128 q = n / d;
  __int128 r = n % d;
  if (2 * r >= d) ++q;
  if (negative) q = -q;
  if (q > std::numeric_limits<Int64>::max() || q < std::numeric_limits<Int64>::min()) Overflow();
  return static_cast<Int64>(q);
}

Int64 Checked(__int128 v) {
  if (v > std::numeric_limits<Int64>::max() || v < std::numeric_limits<Int64>::min()) Overflow();
  return static_cast<Int64>(v);
}

// Rounds value × 10^shift to an integer, halves away from zero. Halves are
// judged on the value's 15-digit decimal form, so 0.00015 (stored a hair
// below) still rounds up as the user wrote it.
Int64 ScaledRound(double value, int shift) {
  if (!std::isfinite(value)) Overflow();
  double scaled = value * std::pow(10.0, shift);
  if (std::fabs(scaled) >= 9.2233720368547758e18) Overflow();
  double floor_part = std::floor(std::fabs(scaled));
  double frac = std::fabs(scaled) - floor_part;
  if (std::fabs(frac - 0.5) > 1e-6) {
    double r = std::round(scaled);  // already away from zero for exact halves
    return static_cast<Int64>(r);
  }
  // Close to a half: decide on the decimal digits.
  bool negative = false;
  std::string digits;
  int exponent = 0;
  auto decimal_form = [&](int precision) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.*e", precision, value);
    // buf: [-]d.ddd...e[+-]xx
    const char* p = buf;
    negative = *p == '-';
    if (negative) ++p;
    digits.clear();
    for (; *p && *p != 'e'; ++p)
      if (*p >= '0' && *p <= '9') digits += *p;
    exponent = std::atoi(p + 1);
  };
  decimal_form(14);
  // value = 0.digits × 10^(exponent + 1); keep digits before the point after shifting.
  int point = exponent + 1 + shift;
  // When the rounding digit lies beyond those 15 digits, they cannot judge
  // it: take the value's exact expansion instead (a double this large has
  // few enough fraction bits for 50 digits to hold all of it).
  if (point >= static_cast<int>(digits.size())) {
    decimal_form(50);
    point = exponent + 1 + shift;
  }
  __int128 result = 0;
  for (int i = 0; i < point && i < static_cast<int>(digits.size()); ++i) result = result * 10 + (digits[i] - '0');
  for (int i = static_cast<int>(digits.size()); i < point; ++i) result *= 10;
  if (point >= 0 && point < static_cast<int>(digits.size()) && digits[point] >= '5') ++result;
  if (point < 0) result = 0;
  return Checked(negative ? -result : result);
}

}  // namespace

Currency::Currency(double value) : raw_(ScaledRound(value, 4)) {}

Currency Currency::FromInt64(Int64 units) { return FromRaw(Checked(static_cast<__int128>(units) * kScale)); }

Int64 Currency::Round() const { return DivRound(raw_, kScale); }

Currency Currency::operator+(Currency other) const {
  return FromRaw(Checked(static_cast<__int128>(raw_) + other.raw_));
}

Currency Currency::operator-(Currency other) const {
  return FromRaw(Checked(static_cast<__int128>(raw_) - other.raw_));
}

Currency Currency::operator*(Currency other) const {
  return FromRaw(DivRound(static_cast<__int128>(raw_) * other.raw_, kScale));
}

Currency Currency::operator/(Currency other) const {
  if (other.raw_ == 0) throw EZeroDivide("Floating point division by zero");
  return FromRaw(DivRound(static_cast<__int128>(raw_) * kScale, other.raw_));
}

Currency Currency::operator*(Int64 factor) const {
  return FromRaw(Checked(static_cast<__int128>(raw_) * factor));
}

Currency Currency::operator/(Int64 divisor) const {
  if (divisor == 0) throw EZeroDivide("Floating point division by zero");
  return FromRaw(DivRound(raw_, divisor));
}

Comp CompFromDouble(double value) { return ScaledRound(value, 0); }

TVarRec::TVarRec(Currency v) : kind_(Kind::Currency), int_(v.Raw()), double_(v.ToDouble()) {}

Currency TVarRec::AsCurrency() const { return Currency::FromRaw(int_); }
