// The format settings: one process-wide record that every formatter and
// parser of dates, times, numbers and money reads. It starts from the user's
// locale (LC_ALL, then LC_TIME / LC_NUMERIC / LC_MONETARY, then LANG), falling
// back to United States English, and may be replaced wholesale at any time:
//
//   TFormatSettings saved = FormatSettings();
//   FormatSettings() = table_settings;   ...   FormatSettings() = saved;
//
// Date and time formats use the platform's letters (see FormatDateTime):
// "m/d/yyyy", "h:mm:ss AMPM"; "/" and ":" stand for the separators.
// The record is not locked: whoever swaps it holds its own lock.
#pragma once

#include <array>
#include <string>

#include "platform/rtl/types.h"

struct TFormatSettings {
  std::string CurrencyString = "$";
  // 0 "$1"  1 "1$"  2 "$ 1"  3 "1 $"
  Byte CurrencyFormat = 0;
  // 0 "($1)"  1 "-$1"  2 "$-1"  3 "$1-"  4 "(1$)"  5 "-1$"  6 "1-$"  7 "1$-"
  // 8 "-1 $"  9 "-$ 1"  10 "1 $-"  11 "$ 1-"  12 "$ -1"  13 "1- $"  14 "($ 1)"  15 "(1 $)"
  Byte NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  Byte CurrencyDecimals = 2;
  char DateSeparator = '/';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM dd, yyyy";
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  // Index 0 is January.
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  // Index 0 is Sunday.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  // How the date parsers complete a year typed with one or two digits: the
  // year ending in those digits within [epoch, epoch + 99]. 0 means the current
  // century (of Now()).
  int TwoDigitYearEpoch = 1950;

  bool operator==(const TFormatSettings&) const = default;
};

// The process-wide settings, read and written by reference.
TFormatSettings& FormatSettings();

// United States English, as above: what tests and the fall-back use.
TFormatSettings UsEnglishFormatSettings();
// The settings of an ICU/POSIX locale name ("de_DE", "fr_FR.UTF-8"); United
// States English for "C", "POSIX", "" or a locale ICU does not know.
TFormatSettings LocaleFormatSettings(const std::string& locale_name);
// The settings of the user's environment (what FormatSettings() starts as).
TFormatSettings UserFormatSettings();

// Whether the user's environment measures in the metric system (millimetres
// and centimetres) rather than in inches: the measurement system of the
// locale of LC_MEASUREMENT (LC_ALL before it, LANG after it); inches, as in
// United States English, for "C", "POSIX", none or a locale ICU does not know.
bool UserMeasuresMetric();

// Replaces the process-wide settings for one scope and restores them after.
class TFormatSettingsScope {
 public:
  explicit TFormatSettingsScope(const TFormatSettings& settings);
  ~TFormatSettingsScope();
  TFormatSettingsScope(const TFormatSettingsScope&) = delete;
  TFormatSettingsScope& operator=(const TFormatSettingsScope&) = delete;

 private:
  TFormatSettings saved_;
};
