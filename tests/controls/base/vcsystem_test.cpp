// Dates, times and numbers typed as text, under the settings of three
// locales and a fixed clock.
#include "controls/base/vcsystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"

namespace {

TFormatSettings Us() { return UsEnglishFormatSettings(); }

TFormatSettings DayFirst() {  // day first, "/" between the parts
  TFormatSettings fs = UsEnglishFormatSettings();
  fs.ShortDateFormat = "dd/MM/yyyy";
  return fs;
}

TFormatSettings OtherSeparators() {  // year first, "-" and "." as separators, German names
  TFormatSettings fs = UsEnglishFormatSettings();
  fs.ShortDateFormat = "yyyy-MM-dd";
  fs.DateSeparator = '-';
  fs.TimeSeparator = '.';
  fs.DecimalSeparator = ',';
  fs.TimeAMString = "vorm.";
  fs.TimePMString = "nachm.";
  fs.ShortMonthNames = {"Jan", "Feb", "M\xe4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  return fs;
}

// Holds the clock still, so that a date typed without a year, such as "3/4", has one right answer,
// in 2026.
class ParsingTest : public ::testing::Test {
 protected:
  // Today is 15 June 2026, 10:00.
  void SetUp() override { SetNowFunction([] { return EncodeDate(2026, 6, 15) + 10.0 / 24; }); }
  // The clock function is shared by the whole program, so it is cleared after each test and does
  // not reach tests outside this fixture.
  void TearDown() override { SetNowFunction({}); }
};

// The whole flag tells whether the entire text is a date. A row can have whole false and still
// give a date, as "3/4/98 lunch" does: the value scanner keeps what it read before the leftover.
struct DateCase {
  std::string text;
  bool whole;     // vcStrToDate
  int y, m, d;    // 0: no date scans
};

// Runs each text through both functions: vcStrToDate for the yes or no, vcStrToDateVal for the
// value.
void CheckDates(const TFormatSettings& fs, const std::vector<DateCase>& cases) {
  // The settings hold as long as this object lives, so it must be a named variable that outlasts
  // the loop.
  TFormatSettingsScope scope(fs);
  for (const auto& c : cases) {
    EXPECT_EQ(vcStrToDate(c.text), c.whole) << c.text;
    // A year of 0 marks a row where no date is read; the expected value is then 0 and EncodeDate
    // is not called.
    const TDateTime expected = c.y ? EncodeDate(static_cast<Word>(c.y), static_cast<Word>(c.m), static_cast<Word>(c.d)) : 0;
    EXPECT_EQ(vcStrToDateVal(c.text), expected) << c.text;
  }
}

TEST_F(ParsingTest, DatesInMonthFirstOrder) {
  // Years below 100 are given a century: 49 becomes 2049 and 50 becomes 1950. The 29 February rows
  // check the leap rule for full centuries: 1900 is not divisible by 400 and has no such day, 2000
  // is and has one.
  CheckDates(Us(), {
                       {"3/4/98", true, 1998, 3, 4},
                       {"3/4/1998", true, 1998, 3, 4},
                       {"3/4", true, 2026, 3, 4},
                       {"12/31/49", true, 2049, 12, 31},
                       {"1/1/50", true, 1950, 1, 1},
                       {"1/1/0", true, 2000, 1, 1},
                       {"1/1/0049", true, 2049, 1, 1},  // the value counts, not the digits typed
                       {"Mar/4/98", true, 1998, 3, 4},
                       {"mar/4/98", true, 1998, 3, 4},
                       {" 3 / 4 / 98 ", true, 1998, 3, 4},
                       {"3/4/98 lunch", false, 1998, 3, 4},
                       {"2/29/1900", false, 0, 0, 0},
                       {"2/29/2000", true, 2000, 2, 29},
                       {"13/1/98", false, 0, 0, 0},
                       {"1/1/12345", false, 1234, 1, 1},  // the number stops at 1234; "5" is left over
                       {"1/32", false, 0, 0, 0},
                       {"1/", false, 0, 0, 0},
                       {"1-2-98", false, 0, 0, 0},
                       {"", false, 0, 0, 0},
                   });
}

TEST_F(ParsingTest, DatesInDayFirstOrder) {
  // The same "3/4/98" that was 4 March in the month-first test is 3 April here, because the order
  // is taken from ShortDateFormat.
  CheckDates(DayFirst(), {
                             {"3/4/98", true, 1998, 4, 3},
                             {"3/4", true, 2026, 4, 3},
                             {"31/12/2049", true, 2049, 12, 31},
                             {"29/2/2024", true, 2024, 2, 29},
                             {"29/2/2023", false, 0, 0, 0},
                             {"4/Mar/98", true, 1998, 3, 4},
                         });
}

TEST_F(ParsingTest, DatesWithOtherSeparatorsAndNames) {
  // With a year-first format "98-3-4" starts with the year. The slash is refused because only the
  // set date separator divides the parts.
  CheckDates(OtherSeparators(), {
                                    {"98-3-4", true, 1998, 3, 4},
                                    {"2049-12-31", true, 2049, 12, 31},
                                    {"49-1-2", true, 2049, 1, 2},
                                    {"50-1-2", true, 1950, 1, 2},
                                    {"2026-M\xe4r-4", true, 2026, 3, 4},
                                    {"3-4", true, 2026, 3, 4},  // without a year: month, then day
                                    {"3/4/98", false, 0, 0, 0},
                                });
}

TEST_F(ParsingTest, Times) {
  struct TimeCase {
    std::string text;
    bool whole;
    int h, m, s;
  };
  auto check = [](const TFormatSettings& fs, const std::vector<TimeCase>& cases) {
    TFormatSettingsScope scope(fs);
    for (const auto& c : cases) {
      EXPECT_EQ(vcStrToTime(c.text), c.whole) << c.text;
      // Unlike the date rows, a time with anything wrong in it is expected to give 0 and not the
      // part that was read: "10:30:" does not yield 10:30.
      const TDateTime expected = c.whole ? EncodeTime(static_cast<Word>(c.h), static_cast<Word>(c.m),
                                                      static_cast<Word>(c.s), 0)
                                         : 0;
      // A time is a fraction of a day, so the comparison allows for rounding in the last digits.
      EXPECT_DOUBLE_EQ(vcStrToTimeVal(c.text), expected) << c.text;
    }
  };
  // With a marker the hour runs from 1 to 12: 12:30 AM is 0:30, 12:30 PM stays 12:30 and 1 pm is
  // 13. That is why "13:00 PM" and "0:10 AM" fail although 13 and 0 are good hours on a 24-hour
  // clock. Minutes are required, so "10" alone is no time.
  check(Us(), {
                  {"12:30 AM", true, 0, 30, 0},
                  {"12:30 PM", true, 12, 30, 0},
                  {"1:05:09 pm", true, 13, 5, 9},
                  {"13:00 PM", false, 0, 0, 0},
                  {"0:10 AM", false, 0, 0, 0},
                  {"23:59:59", true, 23, 59, 59},
                  {"24:00", false, 0, 0, 0},
                  {"10:60", false, 0, 0, 0},
                  {"10", false, 0, 0, 0},
                  {"10:30:", false, 0, 0, 0},
              });
  // The locale's own markers and the English ones are both accepted: "9.15 nachm." and "9.15 PM"
  // each mean 21:15. The colon fails because the time separator is a full stop here.
  check(OtherSeparators(), {
                               {"9.15", true, 9, 15, 0},
                               {"9.15 nachm.", true, 21, 15, 0},
                               {"9.15 PM", true, 21, 15, 0},
                               {"9:15", false, 0, 0, 0},
                           });
}

TEST_F(ParsingTest, DateFollowedByTime) {
  TFormatSettingsScope scope(Us());
  EXPECT_TRUE(vcStrToDateTime("3/4/98 12:30 PM"));
  EXPECT_DOUBLE_EQ(vcStrToDateTimeVal("3/4/98 12:30 PM"), EncodeDate(1998, 3, 4) + EncodeTime(12, 30, 0, 0));
  // Both parts are required: a date alone is refused and its value is 0, though vcStrToDateVal
  // would read it.
  EXPECT_FALSE(vcStrToDateTime("3/4/98"));
  EXPECT_EQ(vcStrToDateTimeVal("3/4/98"), 0);
  EXPECT_FALSE(vcStrToDateTime("3/4/98 12:30 PM x"));
}

TEST_F(ParsingTest, NumbersAndFieldTypes) {
  // Empty text counts as a valid integer. A minus sign needs a digit after it, and a plus sign is
  // refused.
  for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{
           {"", true}, {"-5", true}, {"0123", true}, {"-", false}, {"5-", false}, {"1 2", false}, {"+5", false}}) {
    EXPECT_EQ(vcStrToInt(text), ok) << text;
  }
  {
    // Each block gives its settings object a scope of its own, so the US settings are gone before
    // the comma locale is set.
    TFormatSettingsScope scope(Us());
    EXPECT_TRUE(vcStrToFloat(""));
    EXPECT_TRUE(vcStrToFloat("-1.5E3"));
    EXPECT_FALSE(vcStrToFloat("1,5"));
    EXPECT_FALSE(vcStrToFloat("abc"));
  }
  {
    TFormatSettingsScope scope(OtherSeparators());
    EXPECT_TRUE(vcStrToFloat("1,5"));
    EXPECT_FALSE(vcStrToFloat("1.5"));
  }

  TFormatSettingsScope scope(Us());
  struct TypeCase {
    TFieldType type;
    std::string text;
    bool valid;
  };
  // A date-time field also takes a date alone, which vcStrToDateTime refuses, but not a time
  // alone. A date field refuses a time after the date. String and Boolean fields accept the texts
  // given here without checking them as numbers or dates.
  for (const auto& c : std::vector<TypeCase>{
           {ftInteger, "12", true},         {ftSmallint, "x", false},       {ftAutoInc, "-3", true},
           {ftCurrency, "1.25", true},      {ftBCD, "1.2.3", false},        {ftDate, "3/4/98", true},
           {ftDate, "3/4/98 1:00", false},  {ftTime, "1:00", true},         {ftDateTime, "3/4/98", true},
           {ftDateTime, "3/4/98 1:00", true}, {ftDateTime, "1:00", false},  {ftString, "anything", true},
           {ftBoolean, "maybe", true},
       }) {
    EXPECT_EQ(vcIsValidValue(c.type, c.text), c.valid) << c.text;
  }
}

TEST_F(ParsingTest, EncodingAndNeighbourDays) {
  TDateTime d;
  // Failure is reported through the return value and not by an exception. Years 0 and 10000 lie
  // just outside the range that is accepted.
  EXPECT_TRUE(vcDoEncodeDate(2024, 2, 29, d));
  EXPECT_EQ(d, EncodeDate(2024, 2, 29));
  EXPECT_FALSE(vcDoEncodeDate(2023, 2, 29, d));
  EXPECT_FALSE(vcDoEncodeDate(0, 1, 1, d));
  EXPECT_FALSE(vcDoEncodeDate(10000, 1, 1, d));
  TDateTime t;
  EXPECT_TRUE(vcDoEncodeTime(23, 59, 59, 999, t));
  EXPECT_FALSE(vcDoEncodeTime(24, 0, 0, 0, t));
  EXPECT_FALSE(vcDoEncodeTime(0, 0, 0, 1000, t));
  // Both functions return only a day number and wrap inside the given month. The day after 29
  // February 2024 is 1, and the day before 1 March 2023 is 31, the last day of March itself, not
  // February's 28.
  EXPECT_EQ(vcNextDay(2024, 2, 28), 29);
  EXPECT_EQ(vcNextDay(2024, 2, 29), 1);
  EXPECT_EQ(vcPriorDay(2023, 3, 1), 31);
  EXPECT_EQ(vcPriorDay(2023, 2, 1), 28);
  EXPECT_EQ(vcPriorDay(2023, 2, 10), 9);
}

TEST_F(ParsingTest, DateOrderFromTheShortFormat) {
  EXPECT_EQ(vcGetDateOrder("M/d/yyyy"), vcdoMDY);
  EXPECT_EQ(vcGetDateOrder("dd.MM.yy"), vcdoDMY);
  EXPECT_EQ(vcGetDateOrder("yyyy-MM-dd"), vcdoYMD);
  // Quoted text in the format is not skipped: the D of 'Day' already decides for day first. A
  // format with none of the letters falls back to month first.
  EXPECT_EQ(vcGetDateOrder("'Day' d"), vcdoDMY);  // the first letter met decides
  EXPECT_EQ(vcGetDateOrder("x"), vcdoMDY);
}

TEST_F(ParsingTest, CaretPartsAndTheirSelections) {
  TFormatSettingsScope scope(DayFirst());
  // Offsets count from 0: day 0-1, month 3-4, year 6-9, hour 11-12, minute 14-15, second 17-18,
  // marker 20-21. A caret directly behind a part still belongs to it, so 2 is the day, 10 the
  // year, 19 the second and 22, the end of the text, the marker.
  const std::string text = "24/12/2026 10:45:30 PM";
  struct Caret {
    int pos;
    TvcDateTimeSelection part;
  };
  for (const auto& c : std::vector<Caret>{{0, vcdsDay},     {2, vcdsDay},      {3, vcdsMonth},  {6, vcdsYear},
                                          {10, vcdsYear},   {11, vcdsHour},    {14, vcdsMinute}, {17, vcdsSecond},
                                          {19, vcdsSecond}, {20, vcdsAMPM},    {22, vcdsAMPM}}) {
    EXPECT_EQ(vcGetDateTimeCursorPosition(c.pos, text, false), c.part) << c.pos;
  }
  EXPECT_EQ(vcGetTimeCursorPosition(0, "10:45"), vcdsHour);
  EXPECT_EQ(vcGetTimeCursorPosition(4, "10:45"), vcdsMinute);
  // The last argument says that the text holds a time only. Offset 7 then falls on the 30 of the
  // seconds, where a full date and time would have the year.
  EXPECT_EQ(vcGetDateTimeCursorPosition(7, "10:45:30 PM", true), vcdsSecond);

  struct Range {
    TvcDateTimeSelection part;
    std::string selected;
  };
  for (const auto& r : std::vector<Range>{{vcdsDay, "24"},    {vcdsMonth, "12"},  {vcdsYear, "2026"},
                                          {vcdsHour, "10"},   {vcdsMinute, "45"}, {vcdsSecond, "30"},
                                          {vcdsAMPM, "PM"}}) {
    int start, length;
    vcGetDateTimePartRange(r.part, text, false, start, length);
    // The start counts from 0 and can go straight into substr, unlike the 1-based positions that
    // vcGetWord uses.
    EXPECT_EQ(text.substr(static_cast<size_t>(start), static_cast<size_t>(length)), r.selected) << r.part;
  }
  // Preset to -1 to show that a text without the part makes the function write 0 and 0, an empty
  // selection, and not leave the variables untouched.
  int start = -1, length = -1;
  vcGetDateTimePartRange(vcdsMinute, "no date here", false, start, length);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(length, 0);
  vcGetDateTimePartRange(vcdsMinute, "9:05", true, start, length);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(length, 2);
}

}  // namespace
