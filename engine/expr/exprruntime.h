// The engine and run-time services that expressions stand on, gathered in one
// place: raising engine errors, character classes, text helpers, the BCD and
// date conversions, locale comparison and case mapping, LIKE matching.
// Everything here forwards to the storage runtime and the run-time library.
#pragma once

#include <string>

#include "platform/rtl/types.h"

namespace vdb::exprrt {

// Raises the engine error `code` with `message` as its free-text context.
[[noreturn]] void RaiseExprError(Word code, const std::string& message);

bool IsAlpha(char c);
bool IsAlphaNumeric(char c);
bool IsDigit(char c);
std::string StripCRLFs(const std::string& s);
std::string StripFilePathAndExtension(const std::string& s);

// Number literals; both raise EConvertError on bad or out-of-range text.
Integer ParseInteger(const std::string& s);
double ParseFloat(const std::string& s);

// Today's time-stamp day number; the current moment as time-stamp milliseconds.
Integer TodayDayNumber();
double NowTimeStampMSecs();
// Year, month and day of a time-stamp day number.
void DecodeDayNumber(Integer day, Word& year, Word& month, Word& day_of_month);

// BCD stored form <-> Currency (value x 10000) and double.
Int64 CompToCurr(Int64 comp);
Int64 CurrToComp(Int64 curr, int decimals);
double CompToFloat(Int64 comp);
Int64 FloatToComp(double value, int decimals);

// Text of a date, time or timestamp literal to its stored form (day number,
// milliseconds, timestamp milliseconds) under the format settings in force.
// Returns false when the text does not parse.
bool ConvertStringToDateTime(const std::string& text, Byte type, Byte* out);

// -1, 0 or 1; length 0 compares whole texts.
int CompareStrings(Word language_id, Word sort_id, const std::string& a, const std::string& b,
                   int length, bool case_insensitive);
std::string BuildUpperString(Word language_id, Word sort_id, const std::string& s);
std::string BuildLowerString(Word language_id, Word sort_id, const std::string& s);

bool LikeMatch(const std::string& text, const std::string& pattern);
std::string LeftTrim(const std::string& s, char c);
std::string RightTrim(const std::string& s, char c);
std::string AllTrim(const std::string& s, char c);

}  // namespace vdb::exprrt
