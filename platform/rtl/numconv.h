// Numbers as text under the format settings: the integer, float and money
// parsers and formatters, and the rounding helpers every layer shares.
//
// Parsers:
//  - integers: optional blanks before, an optional sign, decimal digits, or
//    hexadecimal after "$" or "0x"; nothing may follow. Decimal text out of
//    range fails; hexadecimal may fill all 32 (64) bits.
//  - floats and money: optional blanks around, an optional sign, digits with
//    at most one decimal separator (".4", "5." are fine), an optional exponent
//    "E" [sign] digits. No thousand separators. Money rounds to four decimals,
//    halves away from zero, without passing through binary floating point.
// Failures raise EConvertError ("'abc' is not a valid integer value",
// "'x' is not a valid floating point value"); the Try forms return false and
// leave the result alone.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/types.h"

// ---- Rounding --------------------------------------------------------------
// Rounding of stored and evaluated values is half away from zero throughout.
// Out of range or NaN raises EInvalidOp "Invalid floating point operation".
Int64 Round(double value);
Int64 Trunc(double value);
// The integer part and the fraction, as floats, with the sign of the value.
double Int(double value);
double Frac(double value);
// Rounds to `decimals` places after the point (negative: before), halves away
// from zero, judging halves on the value's shortest decimal form (1.005 -> 1.01).
double RoundTo(double value, int decimals);

// ---- Integers --------------------------------------------------------------------
Integer StrToInt(std::string_view s);
Int64 StrToInt64(std::string_view s);
bool TryStrToInt(std::string_view s, Integer& value);
bool TryStrToInt64(std::string_view s, Int64& value);
Integer StrToIntDef(std::string_view s, Integer default_value);

// ---- Floats --------------------------------------------------------------------------
double StrToFloat(std::string_view s);
double StrToFloat(std::string_view s, const TFormatSettings& settings);
bool TryStrToFloat(std::string_view s, double& value);
bool TryStrToFloat(std::string_view s, double& value, const TFormatSettings& settings);
// The same acceptance, for callers that pass the separator themselves.
bool TextToFloat(std::string_view s, double& value, char decimal_separator);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// General format, 15 significant digits: "1.5", "2", "1E20", "1.5E-7".
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& settings);
// ffGeneral: up to `precision` significant digits, trailing zeros dropped;
//   exponent form when the value has more integer digits than `precision` or is
//   below 0.0001 ("1.5E-7"), the exponent with at least `digits` digits.
// ffExponent: "-d.dddE+dddd": `precision` significant digits, exponent with a
//   sign and at least `digits` digits.
// ffFixed / ffNumber: `digits` decimals (ffNumber with thousand separators);
//   general format when the value has more integer digits than `precision`.
// ffCurrency: money per CurrencyFormat / NegCurrFormat with `digits` decimals.
// Infinities and NaN give "INF", "-INF" and "NAN".
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings);

// Pattern formatting:
//   up to three sections "positive;negative;zero" (the negative section shows
//   the absolute value; without one the first section is used with a "-"; an
//   empty section falls back to the first); "0" a digit always shown, "#" a
//   digit shown when significant; the first "." places the decimal separator;
//   a "," in the integer part groups thousands; "E+", "E-", "e+", "e-" followed
//   by "0"s give scientific notation ("E-" shows only a negative sign);
//   '...' and "..." are literal; any other character is copied. Rounded to the
//   shown decimals, halves away from zero; a value that rounds to zero takes
//   the zero section and no sign. An empty pattern gives FloatToStr.
std::string FormatFloat(std::string_view pattern, double value);
std::string FormatFloat(std::string_view pattern, double value, const TFormatSettings& settings);

// ---- Money -----------------------------------------------------------------------------
Currency StrToCurr(std::string_view s);
Currency StrToCurr(std::string_view s, const TFormatSettings& settings);
bool TryStrToCurr(std::string_view s, Currency& value);
bool TryStrToCurr(std::string_view s, Currency& value, const TFormatSettings& settings);
// Exact: "1.5", "-0.0001", "1234".
std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const TFormatSettings& settings);
// As FloatToStrF on the exact value (ffGeneral ignores `digits`).
std::string CurrToStrF(Currency value, TFloatFormat format, int digits);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings);
std::string FormatCurr(std::string_view pattern, Currency value);
std::string FormatCurr(std::string_view pattern, Currency value, const TFormatSettings& settings);
