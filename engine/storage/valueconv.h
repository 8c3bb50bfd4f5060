// Value encoding and conversion: the byte transforms that make plain unsigned
// byte comparison give the order of values (index keys), the stored form of
// BCD values, rounding, the validators of default, minimum and maximum texts,
// and the conversion of one stored value between two field types.
//
// Field types are the engine's numbers: 1 string, 2 date, 3 BLOB, 4 boolean,
// 5 16-bit integer, 6 32-bit integer, 7 float, 8 BCD, 9 bytes, 10 time,
// 11 timestamp, 12 16-bit unsigned, 13 to 15 raw types.
//
// Stored forms:
//   date       32-bit day number, 1 January of year 1 being day 1
//   time       32-bit milliseconds since midnight
//   timestamp  8-byte float: day number * 86,400,000 + milliseconds
//   boolean    16-bit, 0 false, other true (1 written)
//   BCD        64-bit integer of the value's digits with exactly d fraction
//              digits, then one more digit that is d (0 to 9):
//              sign * (|v| * 10^(d+1) + d); 0.5 with 2 decimals is 502.
//
// Texts are read and written under the current format settings, which the
// engine swaps per table language (language.h).
#pragma once

#include "platform/rtl/currency.h"
#include "platform/rtl/types.h"

namespace vdb {

// ---- Key byte order (each writes the value's width into `buffer`) ----
// Most significant byte first.
void FlipWordBits(Word value, void* buffer);
// Most significant byte first with the sign bit inverted, so negative values
// sort below positive ones.
void FlipIntegerBits(SmallInt value, void* buffer);
void FlipLongintBits(Integer value, void* buffer);
void FlipCompBits(Comp value, void* buffer);
// Negative: every byte inverted; zero or above (also -0.0): the top bit set.
void FlipFloatBits(double value, void* buffer);
// Inverts every byte (descending key fields).
void FlipBuffer(void* buffer, Word length);
Integer FlipLongintSign(Integer value);
// Bytes first..last (1-based) to 0x00 / 0xFF; nothing when first > last.
void SetLowBytes(void* buffer, Word first, Word last);
void SetHighBytes(void* buffer, Word first, Word last);
// The buffer as one big-endian unsigned number plus / minus one, saturating
// at all 0xFF / all zero.
void IncLastByte(void* buffer, Word length);
void DecLastByte(void* buffer, Word length);

// ---- Numbers ----
// Halves away from zero; 0 stays 0.
double RoundFloat(double value, Byte decimals);
// The integer part, toward zero.
double FloorFloat(double value);
// exponent 0: 1; base 0 or exponent 1: base; else base multiplied that often.
double PowerFloat(Byte exponent, double base);
// The same on Currency; decimals above 4 count as 4.
Currency RoundCurr(Currency value, Byte decimals);
Currency FloorCurr(Currency value);
Currency PowerCurr(Byte exponent, Currency base);

// "##############0" and, with decimals, "." and one "0" each.
AnsiString MakeBCDDisplayFormat(Byte decimals);
// The BCD stored form of a value rounded to `decimals` (0 to 9). A value whose
// stored form does not fit 64 bits raises EOverflow.
Comp FloatToComp(double value, Byte decimals);
Comp CurrToComp(Currency value, Byte decimals);
// The value of a BCD stored form. CompToCurr raises EOverflow beyond the
// Currency range and rounds digits beyond its fourth decimal.
double CompToFloat(Comp value);
Currency CompToCurr(Comp value);

Integer MaximumLong(Integer a, Integer b);
Integer MinimumLong(Integer a, Integer b);
Word MaximumWord(Word a, Word b);
Word MinimumWord(Word a, Word b);
SmallInt MaximumInteger(SmallInt a, SmallInt b);
SmallInt MinimumInteger(SmallInt a, SmallInt b);
Byte MaximumByte(Byte a, Byte b);
Byte MinimumByte(Byte a, Byte b);
double MaximumFloat(double a, double b);
double MinimumFloat(double a, double b);
Currency MaximumBCD(Currency a, Currency b);
Currency MinimumBCD(Currency a, Currency b);
Comp MaximumComp(Comp a, Comp b);
Comp MinimumComp(Comp a, Comp b);

AnsiString BoolToStr(bool value);  // "True" / "False"
// "TRUE" or "FALSE" in any letter case; else EConvertError
// "'<text>' is not a valid boolean value".
bool StrToBool(const AnsiString& text);

// ---- Validators: true when the text converts ----
bool IsAWord(const AnsiString& text);      // 0 to 65535
bool IsAnInteger(const AnsiString& text);  // -32768 to 32767
bool IsALongint(const AnsiString& text);
bool IsAByte(const AnsiString& text);      // 0 to 255
bool IsAChar(const AnsiString& text);      // length 0 or 1
bool IsABoolean(const AnsiString& text);
bool IsAFloat(const AnsiString& text);
bool IsABCD(const AnsiString& text);
bool IsADate(const AnsiString& text);
bool IsATime(const AnsiString& text);
bool IsADateTime(const AnsiString& text);

// Whether a default, minimum or maximum text suits a field type. Empty texts,
// and any text for strings and bytes, are valid; dates accept "DATE", times
// "TIME", timestamps "NOW", "DATE" and "TIME" (any letter case).
bool VerifyExpr(const AnsiString& text, Word fieldType);

// Replaces the null-terminated text in `buffer` by the stored form of the
// date (2), time (10) or timestamp (11) it reads as; a text that does not
// parse raises EConvertError.
bool ConvertStringToDateTime(void* buffer, Word fieldType);

// Size of the buffer ConvertExpr works in.
constexpr int ConvertBufferSize = 251;

// Converts the stored value in `buffer` (at least 251 bytes) from one field
// type to another in place. False when the pair has no rule or a conversion
// inside fails (the buffer then holds zeros); true otherwise, also when a
// text or byte value was cut or an integer kept only its low bits.
bool ConvertExpr(Word sourceType, Word sourceSize, Byte sourceDecimals, Word destType, Word destSize,
                 Byte destDecimals, void* buffer);

}  // namespace vdb
