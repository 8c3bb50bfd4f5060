/*
 * Checks dates kept as a double, with whole days counted from 1899-12-30 and the time of day as
 * the fraction, through encoding, calendar arithmetic, formatting and parsing. Locale conventions
 * are passed in as format settings, so the results do not depend on the machine. Parsing that
 * fills in a missing year or century reads the clock, and those tests pin it first. Many checks
 * print a value and read it back, which ties the formatter and the parser to the same rules.
 */
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/exceptions.h"

#include <cmath>

namespace {

TFormatSettings Us() { return UsEnglishFormatSettings(); }

// Only the date format and its separator differ from the US settings, so the rest, including the
// epoch for two-digit years, stays the same in each parsing test.
TFormatSettings WithShortDate(const char* format, char separator) {
  TFormatSettings fs = UsEnglishFormatSettings();
  fs.ShortDateFormat = format;
  fs.DateSeparator = separator;
  return fs;
}

// Pins Now() for one test.
class FixedClock {
 public:
  // The time is captured by value and stays the same however often Now() is asked. The destructor
  // hands over an empty function, so the pinned time does not leak into later tests, even when an
  // ASSERT leaves this one early.
  explicit FixedClock(TDateTime now) { SetNowFunction([now] { return now; }); }
  ~FixedClock() { SetNowFunction({}); }
};

// The valid range runs from 0001-01-01 to 9999-12-31. Anything outside it, or a day its month does
// not have, raises EConvertError.
TEST(RtlDateTime, EncodeAndDecodeAroundTheEpochAndTheCalendarLimits) {
  // This is day zero, so 1900-01-01 is 2 and the day before is -1.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2000, 2, 29), 36585);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
  EXPECT_THROW(EncodeDate(1900, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  try {
    EncodeDate(2023, 2, 29);
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Invalid argument to date encode");
  }
  // Both ends of the calendar and the days around zero must come back unchanged, negative numbers
  // included.
  for (TDateTime d : {-693593.0, -1.0, 0.0, 36585.0, 2958465.0}) {
    Word y, m, dd;
    DecodeDate(d, y, m, dd);
    EXPECT_EQ(EncodeDate(y, m, dd), d);
  }
  Word h, n, s, ms;
  DecodeTime(EncodeTime(13, 45, 30, 999), h, n, s, ms);
  // Packs the four fields into one number so that one comparison covers them all: 13, 45, 30 and
  // 999 give 134530999.
  EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 134530999);
  // Negative dates count the time forward: -1.25 is 1899-12-29 06:00.
  Word y, m, d;
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
}

// A time stamp holds milliseconds since midnight and a day number in which 0001-01-01 is 1. Day
// zero of a TDateTime is therefore 693594, and the date part is the whole days plus that number.
TEST(RtlDateTime, TimeStampsCountFromYearOne) {
  EXPECT_EQ(DateTimeToTimeStamp(0), (TTimeStamp{0, 693594}));
  EXPECT_EQ(DateTimeToTimeStamp(1.5), (TTimeStamp{43200000, 693595}));
  // The whole part -1 gives day 693593, and the fraction counts forward from midnight: 0.25 *
  // 86400000 = 21600000.
  EXPECT_EQ(DateTimeToTimeStamp(-1.25), (TTimeStamp{21600000, 693593}));
  EXPECT_EQ(DateTimeToTimeStamp(EncodeDate(1, 1, 1)), (TTimeStamp{0, 1}));
  EXPECT_DOUBLE_EQ(TimeStampToDateTime({21600000, 693593}), -1.25);
  EXPECT_DOUBLE_EQ(TimeStampToDateTime({43200000, 693595}), 1.5);
  EXPECT_EQ(TimeStampToMSecs({1000, 2}), 2LL * 86400000 + 1000);
  EXPECT_EQ(MSecsToTimeStamp(2LL * 86400000 + 1000), (TTimeStamp{1000, 2}));
  // Neither value has a day number, so the conversion must refuse them before it turns the double
  // into an integer.
  EXPECT_THROW(DateTimeToTimeStamp(1e300), EInvalidOp);
  EXPECT_THROW(DateTimeToTimeStamp(NAN), EInvalidOp);
  Word y, m, d;
  DecodeDate(NAN, y, m, d);  // decoding garbage gives zeros, never a crash
  EXPECT_EQ(y + m + d, 0);
  // Formatting follows DecodeDate here and prints zeros for a value outside the calendar, without
  // raising an error.
  EXPECT_EQ(FormatDateTime("yyyy", 1e300, UsEnglishFormatSettings()), "0000");
  // Milliseconds round to the nearest.
  EXPECT_EQ(DateTimeToTimeStamp(0.4999 / 86400000).Time, 0);
  EXPECT_EQ(DateTimeToTimeStamp(0.5001 / 86400000).Time, 1);
}

TEST(RtlDateTime, CalendarHelpers) {
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_EQ(MonthDays(2023, 2), 28);
  // Days are numbered from Sunday as 1 to Saturday as 7.
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);  // Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 13)), 1);  // Sunday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);       // Monday
  // A day that the target month lacks becomes its last one. January 31 plus one month is February
  // 29 in 2024, and thirteen months back from March 31, 2024 is February 28, 2023.
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31), 1), EncodeDate(2024, 2, 29));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 3, 31), -13), EncodeDate(2023, 2, 28));
  // The time of day goes along unchanged, here 18:00, even across the end of the year.
  EXPECT_DOUBLE_EQ(IncMonth(EncodeDate(2024, 12, 15) + 0.75, 1), EncodeDate(2025, 1, 15) + 0.75);
  // To the ends of the calendar and past them, also by the largest counts.
  EXPECT_EQ(IncMonth(EncodeDate(9999, 11, 30), 1), EncodeDate(9999, 12, 30));
  EXPECT_EQ(IncMonth(EncodeDate(1, 2, 28), -1), EncodeDate(1, 1, 28));
  // The largest int is there to catch a month sum that overflows and wraps around to a valid date.
  for (int months : {1, std::numeric_limits<int>::max()})
    EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), months), EConvertError) << months;
  // The smallest int has no positive counterpart, so code that negates the count would overflow on
  // it.
  for (int months : {-1, std::numeric_limits<int>::min()})
    EXPECT_THROW(IncMonth(EncodeDate(1, 1, 31), months), EConvertError) << months;
}

TEST(RtlDateTime, TheClockCanBeSetByTests) {
  TDateTime fixed = EncodeDate(2026, 6, 20) + EncodeTime(14, 30, 0, 0);
  FixedClock clock(fixed);
  EXPECT_EQ(Now(), fixed);
  EXPECT_EQ(Date(), EncodeDate(2026, 6, 20));
  // Taking the day number, about 46000, off the sum leaves a fraction with fewer exact digits than
  // EncodeTime gives, so this comparison needs a tolerance.
  EXPECT_NEAR(Time(), EncodeTime(14, 30, 0, 0), 1e-9);
}

struct FormatCase {
  const char* format;
  const char* expected;
};

// The sample value has one-digit month, day, minute and second, so the short and the padded forms
// differ. The hour 14 tells the two clocks apart.
TEST(RtlFormatDateTime, EverySpecifier) {
  TDateTime value = EncodeDate(2026, 3, 7) + EncodeTime(14, 5, 9, 42);  // a Saturday
  // An m is the month unless an hour came before it. Then it is the minute, as in "h:m:s". An
  // am/pm word switches the hour to twelve and is printed in the case it was written in, while
  // "ampm" takes the words from the settings. Quoted text is copied as it stands, specifiers work
  // in either case, and an empty format acts as "c".
  const FormatCase cases[] = {
      {"d dd ddd dddd", "7 07 Sat Saturday"},
      {"ddddd", "3/7/2026"},
      {"dddddd", "Saturday, March 07, 2026"},
      {"m mm mmm mmmm", "3 03 Mar March"},
      {"yy yyyy y yyy", "26 2026 26 2026"},
      {"h hh n nn s ss", "14 14 5 05 9 09"},
      {"z zzz", "42 042"},
      {"h:m:s", "14:5:9"},
      {"hh:mm", "14:05"},
      {"hh 'x' mm", "14 x 05"},  // m after h means minutes even across literals
      {"mm/dd/yy", "03/07/26"},
      {"h:nn am/pm", "2:05 pm"},
      {"h:nn AM/PM", "2:05 PM"},
      {"h:nn a/p", "2:05 p"},
      {"h:nn A/P", "2:05 P"},
      {"h:nn ampm", "2:05 PM"},
      {"t", "2:05 PM"},
      {"tt", "2:05:09 PM"},
      {"c", "3/7/2026 2:05:09 PM"},
      {"", "3/7/2026 2:05:09 PM"},
      {"'d is' d \"m\"", "d is 7 m"},
      {"yyyy-mm-dd", "2026-03-07"},
      {"DD/MM/YYYY", "07/03/2026"},
      {"mmmm yyyy", "March 2026"},
      {"dd.mm.yyyy x", "07.03.2026 x"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, value, Us()), c.expected) << c.format;

  // In a format / and : are placeholders for the separators of the settings, so the same pattern
  // prints dots and dashes here.
  TFormatSettings fs = Us();
  fs.DateSeparator = '.';
  fs.TimeSeparator = '-';
  EXPECT_EQ(FormatDateTime("d/m/yyyy h:nn", value, fs), "7.3.2026 14-05");
}

TEST(RtlFormatDateTime, TwelveHourClockAroundMidnightAndNoon) {
  // Midnight and noon are the edge cases: both print as 12, with AM for hour 0 and PM for hour 12.
  const std::pair<int, const char*> cases[] = {{0, "12 AM"}, {1, "1 AM"}, {11, "11 AM"}, {12, "12 PM"}, {23, "11 PM"}};
  for (auto [hour, text] : cases) {
    EXPECT_EQ(FormatDateTime("h ampm", EncodeTime(static_cast<Word>(hour), 0, 0, 0), Us()), text) << hour;
    // Locales that put the word first still get the 12-hour clock.
    std::string word = std::string(text).substr(std::string(text).find(' ') + 1);
    // The expected text is the same pair turned round, "12 AM" becoming "AM 12".
    EXPECT_EQ(FormatDateTime("ampm h", EncodeTime(static_cast<Word>(hour), 0, 0, 0), Us()),
              word + " " + std::string(text).substr(0, std::string(text).find(' ')))
        << hour;
  }
}

TEST(RtlDateToStr, ShortAndLongFormsAndMidnightLeavesOutTheTime) {
  TDateTime date = EncodeDate(2026, 12, 5);
  EXPECT_EQ(DateToStr(date + 0.5, Us()), "12/5/2026");
  EXPECT_EQ(TimeToStr(date + 0.5, Us()), "12:00:00 PM");
  // A time of exactly midnight is left out, and one second past it is enough to bring it back, as
  // the next check shows.
  EXPECT_EQ(DateTimeToStr(date, Us()), "12/5/2026");
  EXPECT_EQ(DateTimeToStr(date + EncodeTime(0, 0, 1, 0), Us()), "12/5/2026 12:00:01 AM");
  TFormatSettings fs = WithShortDate("dd.mm.yy", '.');
  EXPECT_EQ(DateToStr(date, fs), "05.12.26");
}

// The date is packed into digits, so year 26 shows as 260601 and cannot be mistaken for 2026.
struct ParseCase {
  const char* short_date;
  char separator;
  const char* text;
  int expected;  // yyyymmdd, 0 = refused
};

// The order of day, month and year comes from the letters in the format: under dd/mm/yy, "1/2/03"
// is the first of February.
TEST(RtlStrToDate, OrderYearsAndSeparatorsFollowTheShortDateFormat) {
  // The clock supplies the year for texts such as "12/25", so without a fixed one those rows would
  // fail in any other year.
  FixedClock clock(EncodeDate(2026, 12, 12) + 0.5);
  // With the 1950 epoch, 49 is 2049 and 50 is 1950, while four digits are never moved. Blanks
  // around the numbers are fine, but another separator, a separator left at the end or text after
  // the date makes the whole input invalid.
  const ParseCase cases[] = {
      {"M/d/yyyy", '/', "12/25/2026", 20261225},
      {"M/d/yyyy", '/', " 1 / 2 / 2027 ", 20270102},
      {"M/d/yyyy", '/', "2/29/2024", 20240229},
      {"M/d/yyyy", '/', "2/29/2023", 0},
      {"M/d/yyyy", '/', "13/1/2026", 0},
      {"M/d/yyyy", '/', "12/25", 20261225},   // missing year: this year
      {"M/d/yyyy", '/', "6/1/26", 20260601},  // two digits: the 1950 epoch
      {"M/d/yyyy", '/', "6/1/49", 20490601},
      {"M/d/yyyy", '/', "6/1/50", 19500601},
      {"M/d/yyyy", '/', "6/1/99", 19990601},
      {"M/d/yyyy", '/', "6/1/0026", 260601},  // four digits are taken as written
      {"M/d/yyyy", '/', "6/1/5", 20050601},
      {"M/d/yyyy", '/', "12-25-2026", 0},
      {"M/d/yyyy", '/', "12/25/2026 x", 0},
      {"M/d/yyyy", '/', "12/25/", 0},
      {"M/d/yyyy", '/', "12", 0},
      {"M/d/yyyy", '/', "", 0},
      {"dd.MM.yyyy", '.', "25.12.2026", 20261225},
      {"dd.MM.yyyy", '.', "25.12.", 0},
      {"dd.MM.yyyy", '.', "25.12", 20261225},
      {"dd.MM.yyyy", '.', "12/25/2026", 0},
      {"dd/mm/yy", '/', "1/2/03", 20030201},
      {"yyyy-MM-dd", '-', "2026-12-25", 20261225},
      {"yyyy-MM-dd", '-', "12-25", 20261225},  // year-first without a year: month, day
      {"yy/mm/dd", '/', "26/12/25", 20261225},
  };
  for (const auto& c : cases) {
    TFormatSettings fs = WithShortDate(c.short_date, c.separator);
    // Starts far outside the calendar, so a parse that reports success without setting d cannot
    // match the expected date.
    TDateTime d = -1e9;
    bool ok = TryStrToDate(c.text, d, fs);
    EXPECT_EQ(ok, c.expected != 0) << c.short_date << " '" << c.text << "'";
    // Decodes only where a date was expected. A row that should have been refused but was not is
    // already reported by the check above.
    if (ok && c.expected) {
      Word y, m, dd;
      DecodeDate(d, y, m, dd);
      EXPECT_EQ(y * 10000 + m * 100 + dd, c.expected) << c.short_date << " '" << c.text << "'";
    }
  }
}

// Short date formats that close the date with a separator or a word read back
// what they print, and what a user types with or without that ending.
TEST(RtlStrToDate, DatesEndAsTheirFormatEndsThem) {
  FixedClock clock(EncodeDate(2026, 12, 12) + 0.5);
  // The / prints as a dot, so "d/ m/ yyyy/" ends its dates with one. That ending may be missing
  // but not doubled, and the quoted g matches in either case and after any number of blanks.
  // Another word in its place is refused.
  const ParseCase cases[] = {
      {"d/ m/ yyyy/", '.', "25. 12. 2026.", 20261225},
      {"d/ m/ yyyy/", '.', "25.12.2026", 20261225},
      {"d/ m/ yyyy/", '.', "25. 12.", 20261225},
      {"d/ m/ yyyy/", '.', "25. 12. 2026..", 0},
      {"yyyy/ mm/ dd/", '.', "2026. 12. 25.", 20261225},
      {"d/mm/yy \"g\"/", '.', "25.12.26 g.", 20261225},
      {"d/mm/yy \"g\"/", '.', "25.12.26   G.", 20261225},
      {"d/mm/yy \"g\"/", '.', "25.12.26", 20261225},
      {"d/mm/yy \"g\"/", '.', "25.12.26 x.", 0},
  };
  for (const auto& c : cases) {
    TFormatSettings fs = WithShortDate(c.short_date, c.separator);
    TDateTime d = -1e9;
    bool ok = TryStrToDate(c.text, d, fs);
    EXPECT_EQ(ok, c.expected != 0) << c.short_date << " '" << c.text << "'";
    if (ok && c.expected) {
      Word y, m, dd;
      DecodeDate(d, y, m, dd);
      EXPECT_EQ(y * 10000 + m * 100 + dd, c.expected) << c.short_date << " '" << c.text << "'";
    }
  }
  // The year differs from that of the clock, so a reader that lost the year and filled in the
  // current one would be noticed.
  for (const char* format : {"d/ m/ yyyy/", "yyyy/ mm/ dd/", "d/mm/yy \"g\"/"}) {
    TFormatSettings fs = WithShortDate(format, '.');
    // The time has whole seconds and this format prints them, so nothing is lost in the text and
    // the moment can be compared exactly.
    fs.LongTimeFormat = "hh:nn:ss";
    const TDateTime moment = EncodeDate(2027, 1, 2) + EncodeTime(21, 5, 7, 0);
    EXPECT_EQ(StrToDate(DateToStr(moment, fs), fs), EncodeDate(2027, 1, 2)) << format;
    EXPECT_EQ(StrToDateTime(DateTimeToStr(moment, fs), fs), moment) << format << " " << DateTimeToStr(moment, fs);
  }
}

TEST(RtlStrToDate, TwoDigitYearsWithoutAnEpochTakeTheCurrentCentury) {
  FixedClock clock(EncodeDate(2026, 12, 12));
  TFormatSettings fs = Us();
  // An epoch of zero puts two digits into the century of the clock, so 99 is 2099 although that
  // lies 73 years ahead.
  fs.TwoDigitYearEpoch = 0;
  EXPECT_EQ(StrToDate("1/1/99", fs), EncodeDate(2099, 1, 1));
  EXPECT_EQ(StrToDate("1/1/00", fs), EncodeDate(2000, 1, 1));
}

TEST(RtlStrToDate, FailuresRaiseTheConversionMessages) {
  // A function pointer per row lets one loop check all three parsers, whose messages differ only
  // in the kind of value they name.
  struct Case {
    TDateTime (*parse)(std::string_view, const TFormatSettings&);
    const char* text;
    const char* message;
  } cases[] = {
      {StrToDate, "x", "'x' is not a valid date"},
      {StrToTime, "x", "'x' is not a valid time"},
      {StrToDateTime, "x", "'x' is not a valid date and time"},
  };
  for (const auto& c : cases) {
    try {
      c.parse(c.text, Us());
      // Reached only when the parser did not throw. Without it a wrongly accepted text would pass
      // unnoticed.
      ADD_FAILURE() << c.message;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

// The time is in milliseconds since midnight: 14:30 is 870 minutes, or 52200000.
struct TimeCase {
  const char* text;
  int expected_ms;  // -1 = refused
};

TEST(RtlStrToTime, HoursMinutesSecondsMillisecondsAndAmPm) {
  // With AM or PM the hour must lie between 1 and 12, so "13:00 PM" and "0:00 AM" are refused, and
  // 12:00 AM is 0. The marker may stand before or after the time, and a lone number is an hour.
  // Hour 24, minute 60 and a colon at the end are errors.
  const TimeCase cases[] = {
      {"14:30", 52200000},     {"14:30:15", 52215000},   {"14:30:15.250", 52215250}, {"9", 32400000},
      {"2:30 PM", 52200000},   {"2:30 pm", 52200000},    {"12:00 AM", 0},            {"12:00 PM", 43200000},
      {"PM 2:30", 52200000},   {"13:00 PM", -1},         {"0:00 AM", -1},            {"24:00", -1},
      {"12:60", -1},           {"12:30:", -1},           {"", -1},                   {"12:30 XM", -1},
      {" 7 : 05 ", 25500000},
  };
  for (const auto& c : cases) {
    TDateTime t = -1;
    bool ok = TryStrToTime(c.text, t, Us());
    EXPECT_EQ(ok, c.expected_ms >= 0) << "'" << c.text << "'";
    if (ok) {
      EXPECT_EQ(DateTimeToTimeStamp(t).Time, c.expected_ms) << c.text;
    }
  }
  TFormatSettings fs = Us();
  // The words come from the settings and are longer than two letters here, so the parser cannot
  // rely on the length of "AM".
  fs.TimeAMString = "vorm.";
  fs.TimePMString = "nachm.";
  TDateTime t;
  ASSERT_TRUE(TryStrToTime("2:30 nachm.", t, fs));
  EXPECT_EQ(DateTimeToTimeStamp(t).Time, 52200000);
}

TEST(RtlStrToDateTime, DateWithOptionalTimeRoundTripsThroughDateTimeToStr) {
  TDateTime value = EncodeDate(2026, 12, 5) + EncodeTime(18, 45, 30, 0);
  EXPECT_EQ(StrToDateTime(DateTimeToStr(value, Us()), Us()), value);
  EXPECT_EQ(StrToDateTime("12/5/2026", Us()), EncodeDate(2026, 12, 5));
  TDateTime before = EncodeDate(1899, 12, 29);
  // Before day zero the time is taken away from the day number, though it runs forward on the
  // clock: 6:00 on day -1 is -1 - 0.25.
  EXPECT_DOUBLE_EQ(StrToDateTime("12/29/1899 6:00 AM", Us()), -1.25);
  EXPECT_EQ(StrToDateTime(DateTimeToStr(before, Us()), Us()), before);
  TDateTime d;
  // A bad time spoils the whole text. The valid date in front of it is not returned alone.
  EXPECT_FALSE(TryStrToDateTime("12/5/2026 25:00", d, Us()));
  // The time may be left out but the date may not, so a time alone is no date and time.
  EXPECT_FALSE(TryStrToDateTime("18:45", d, Us()));
}

}  // namespace
