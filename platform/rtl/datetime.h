// Dates and times. A TDateTime counts days since 1899-12-30; its fraction is
// the time of day. Before that day the day count is negative and the time
// fraction still counts forward: -1.25 is 1899-12-29 06:00.
//
// A TTimeStamp is the form the table files store: Date counts days with
// 0001-01-01 as day 1 (so 1899-12-30 is 693594), Time milliseconds since
// midnight.
//
// Text conversions read the format settings (formatsettings.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/rtl/currency.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/types.h"

struct TTimeStamp {
  Integer Time = 0;  // milliseconds since midnight
  Integer Date = 0;  // days, 0001-01-01 = 1
  bool operator==(const TTimeStamp&) const = default;
};

inline constexpr Integer DateDelta = 693594;  // TTimeStamp.Date of 1899-12-30
inline constexpr Integer HoursPerDay = 24;
inline constexpr Integer MinsPerDay = 24 * 60;
inline constexpr Integer SecsPerDay = MinsPerDay * 60;
inline constexpr Integer MSecsPerDay = SecsPerDay * 1000;

// ---- Calendar arithmetic -----------------------------------------------------
bool IsLeapYear(Word year);
// Days in a month of a year (1..12).
Word MonthDays(Word year, Word month);
// Years 1..9999. EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime EncodeDate(Word year, Word month, Word day);
TDateTime EncodeTime(Word hour, Word min, Word sec, Word msec);
bool TryEncodeDate(Word year, Word month, Word day, TDateTime& date);
bool TryEncodeTime(Word hour, Word min, Word sec, Word msec, TDateTime& time);
// Decoding rounds to the millisecond; values outside 0001..9999 give zeros.
void DecodeDate(TDateTime date, Word& year, Word& month, Word& day);
void DecodeTime(TDateTime time, Word& hour, Word& min, Word& sec, Word& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime date);
// The same day `months` later (or earlier), clamped to the month's last day;
// the time of day is kept.
TDateTime IncMonth(TDateTime date, int months = 1);

// ---- Time stamps ------------------------------------------------------------------------
// Milliseconds are rounded, halves away from zero. A value that is not a
// number or lies beyond 32-bit day numbers raises EInvalidOp.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
Comp TimeStampToMSecs(const TTimeStamp& stamp);
TTimeStamp MSecsToTimeStamp(Comp msecs);

// ---- The clock -----------------------------------------------------------------------
// Local date and time. Tests replace the clock; an empty function restores
// the system's.
TDateTime Now();
TDateTime Date();
TDateTime Time();
void SetNowFunction(std::function<TDateTime()> now);

// ---- Text ---------------------------------------------------------------------------------
// Format letters (case does not matter):
//   c        ShortDateFormat, then " " and LongTimeFormat unless the time is 00:00:00
//   d dd     day without / with a leading zero;  ddd dddd  short / long day name
//   ddddd    ShortDateFormat;  dddddd  LongDateFormat
//   m mm     month (minutes right after h or hh);  mmm mmmm  short / long month name
//   yy yyyy  two-digit / four-digit year (y counts as yy, yyy as yyyy)
//   h hh     hour (12-hour when an am/pm letter follows in the format)
//   n nn     minutes;  s ss  seconds;  z zzz  milliseconds
//   t tt     ShortTimeFormat / LongTimeFormat
//   am/pm a/p  "am"/"pm" or "a"/"p" in the letters' case;  ampm  TimeAMString / TimePMString
//   /        DateSeparator;  :  TimeSeparator;  '...' "..."  literal text
// Anything else is copied. An empty format means "c".
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings);
std::string DateToStr(TDateTime date);
std::string DateToStr(TDateTime date, const TFormatSettings& settings);
std::string TimeToStr(TDateTime time);
std::string TimeToStr(TDateTime time, const TFormatSettings& settings);
// Format "c": the time is left out at exactly midnight.
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Parsers. A date is two or three numbers separated by DateSeparator, in the
// order of the first of D, M, Y in ShortDateFormat (year first: y/m/d; a
// missing year is the current year, a missing year in year-first order leaves
// m/d). A year of one or two digits is completed by TwoDigitYearEpoch.
// A time is h[:n[:s[.z]]] with TimeSeparator and the decimal separator before
// milliseconds, and an optional TimeAMString / TimePMString (or "AM"/"PM") before
// or after. Blanks around the parts are allowed. Failures raise EConvertError
// "'x' is not a valid date" / "... time" / "... date and time".
TDateTime StrToDate(std::string_view s);
TDateTime StrToDate(std::string_view s, const TFormatSettings& settings);
TDateTime StrToTime(std::string_view s);
TDateTime StrToTime(std::string_view s, const TFormatSettings& settings);
// A date, optionally followed by a time.
TDateTime StrToDateTime(std::string_view s);
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& settings);
bool TryStrToDate(std::string_view s, TDateTime& value);
bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(std::string_view s, TDateTime& value);
bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDateTime(std::string_view s, TDateTime& value);
bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& settings);
