// Currency and Comp: the exact money and 64-bit integer types of the table
// files. A Currency is a 64-bit integer counting ten-thousandths; every
// operation is exact or rounds once, halves away from zero. Comp is a plain
// 64-bit integer that the engine converts to and from floating point.
#pragma once

#include <compare>
#include <cstdint>

#include "platform/rtl/types.h"

using Comp = Int64;

class Currency {
 public:
  static constexpr Int64 kScale = 10000;

  constexpr Currency() = default;
  // Whole units: Currency(5) is 5.0000.
  constexpr explicit Currency(int units) : raw_(static_cast<Int64>(units) * kScale) {}
  // Rounds to the nearest ten-thousandth, halves away from zero. Raises
  // EOverflow when the value is out of range or not a number.
  explicit Currency(double value);

  // The stored integer (value × 10,000).
  static constexpr Currency FromRaw(Int64 raw) {
    Currency c;
    c.raw_ = raw;
    return c;
  }
  // Whole units from a 64-bit integer; EOverflow when out of range.
  static Currency FromInt64(Int64 units);
  constexpr Int64 Raw() const { return raw_; }

  double ToDouble() const { return static_cast<double>(raw_) / kScale; }
  // Rounded to whole units, halves away from zero.
  Int64 Round() const;
  // Toward zero.
  constexpr Int64 Trunc() const { return raw_ / kScale; }

  // Sums and differences are exact; overflow raises EOverflow.
  Currency operator+(Currency other) const;
  Currency operator-(Currency other) const;
  constexpr Currency operator-() const { return FromRaw(-raw_); }
  // Products and quotients round once to four decimals, halves away from zero.
  // Division by zero raises EZeroDivide.
  Currency operator*(Currency other) const;
  Currency operator/(Currency other) const;
  Currency operator*(Int64 factor) const;
  Currency operator/(Int64 divisor) const;
  Currency& operator+=(Currency other) { return *this = *this + other; }
  Currency& operator-=(Currency other) { return *this = *this - other; }
  Currency& operator*=(Currency other) { return *this = *this * other; }
  Currency& operator/=(Currency other) { return *this = *this / other; }

  constexpr auto operator<=>(const Currency&) const = default;

 private:
  Int64 raw_ = 0;
};

// Float to Comp, halves away from zero; EOverflow when out of range or NaN.
Comp CompFromDouble(double value);
