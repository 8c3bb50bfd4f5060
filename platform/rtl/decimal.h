// Decimal digit strings, the common ground of the number formatters: a value
// is 0.d1d2d3... × 10^exponent with no leading or trailing zero digits (no
// digits at all for zero). Rounding here is half away from zero.
#pragma once

#include <string>

#include "platform/rtl/currency.h"

namespace rtl_detail {

struct Decimal {
  bool negative = false;
  std::string digits;
  int exponent = 0;

  bool IsZero() const { return digits.empty(); }
  // Keeps `count` significant digits.
  void RoundSignificant(int count);
  // Keeps `decimals` digits after the point (negative: before it).
  void RoundDecimals(int decimals);
  // The integer part's digits ("" for none) and `decimals` digits after the point.
  std::string IntegerDigits() const;
  std::string FractionDigits(int decimals) const;
};

// The value to 15 significant digits (its meaningful decimal form).
Decimal FromDouble(double value);
Decimal FromCurrency(Currency value);
// "-" when negative, the integer digits ("0" when none), and with decimals > 0
// the separator and exactly that many digits; optional grouping.
std::string FixedText(const Decimal& d, int decimals, char decimal_separator, char thousand_separator,
                      bool grouping);

}  // namespace rtl_detail
