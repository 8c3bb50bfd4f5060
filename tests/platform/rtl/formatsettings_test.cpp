/*
 * Checks the settings built from a locale name by comparing single fields and by formatting and
 * parsing with them. One test sends two moments through printing and reading back for a dozen
 * locales. The last swaps the process-wide record, which the conversion calls use when given no
 * settings, and checks that it comes back unchanged.
 */
#include "platform/rtl/formatsettings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/datetime.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace {

TEST(RtlFormatSettings, LocalesGiveTheirSeparatorsFormatsAndNames) {
  TFormatSettings us = LocaleFormatSettings("en_US.UTF-8");
  EXPECT_EQ(us.DateSeparator, '/');
  EXPECT_EQ(us.DecimalSeparator, '.');
  EXPECT_EQ(us.CurrencyString, "$");
  EXPECT_EQ(us.LongMonthNames[0], "January");
  EXPECT_EQ(us.ShortDayNames[0], "Sun");
  // Comparing five characters leaves open how many digits the year gets.
  EXPECT_EQ(FormatDateTime("ddddd", EncodeDate(2026, 12, 5), us).substr(0, 5), "12/5/");

  TFormatSettings de = LocaleFormatSettings("de_DE.UTF-8");
  EXPECT_EQ(de.DecimalSeparator, ',');
  EXPECT_EQ(de.ThousandSeparator, '.');
  EXPECT_EQ(de.DateSeparator, '.');
  // Texts arrive in Windows-1252, not in the UTF-8 of the locale name: 0x80 is the euro sign and,
  // below, 0xE4 the umlaut in the name for March.
  EXPECT_EQ(de.CurrencyString, "\x80");
  EXPECT_EQ(de.LongMonthNames[2], "M\xE4rz");
  EXPECT_EQ(de.LongDayNames[0], "Sonntag");
  EXPECT_EQ(FormatDateTime("ddddd", EncodeDate(2026, 12, 5), de), "05.12.26");
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, de), "-1.234,50 \x80");
  TDateTime d;
  ASSERT_TRUE(TryStrToDate("24.12.2026", d, de));
  EXPECT_EQ(d, EncodeDate(2026, 12, 24));

  TFormatSettings fr = LocaleFormatSettings("fr_FR");
  EXPECT_EQ(fr.DecimalSeparator, ',');
  // Where char is signed, 0xA0 is held as -96, so the cast is needed for the comparison.
  EXPECT_EQ(static_cast<unsigned char>(fr.ThousandSeparator), 0xA0u);  // narrow no-break space

  // The C locale, an empty name and an unknown one give the US English record instead of an error.
  EXPECT_EQ(LocaleFormatSettings("C"), UsEnglishFormatSettings());
  EXPECT_EQ(LocaleFormatSettings(""), UsEnglishFormatSettings());
  EXPECT_EQ(LocaleFormatSettings("xx_NOWHERE"), UsEnglishFormatSettings());
}

// What a locale prints, it reads back: dates closed by a separator or a word
// (Croatian, Hungarian, Korean, Bulgarian), and the two halves of a 12-hour day
// even where their markers cannot be written in our character set (Arabic,
// Greek, Korean, Amharic) and fall back to AM and PM.
TEST(RtlFormatSettings, EveryLocaleReadsBackTheDatesAndTimesItPrints) {
  // The two moments cover both halves of the day, and days, months and hours with one digit as
  // well as two.
  const TDateTime moments[] = {EncodeDate(2026, 12, 31) + EncodeTime(23, 59, 58, 0),
                               EncodeDate(2027, 1, 2) + EncodeTime(9, 5, 7, 0)};
  for (const char* locale : {"hr_HR", "hu_HU", "ko_KR", "bg_BG", "sr_RS", "ar_EG", "el_GR", "am_ET", "zh_HK",
                             "ta_IN", "de_DE", "en_US"}) {
    TFormatSettings fs = LocaleFormatSettings(locale);
    // With equal markers, 9:05 in the morning and in the evening would print alike on a 12-hour
    // clock.
    EXPECT_FALSE(SameText(fs.TimeAMString, fs.TimePMString)) << locale;
    for (TDateTime moment : moments) {
      const std::string date = DateToStr(moment, fs), time = TimeToStr(moment, fs);
      TDateTime back = 0;
      EXPECT_TRUE(TryStrToDate(date, back, fs) && back == std::floor(moment)) << locale << " '" << date << "'";
      // 1e-9 of a day is under a tenth of a millisecond, while one wrong second is about 1.2e-5
      // and fails.
      EXPECT_TRUE(TryStrToTime(time, back, fs) && std::fabs(back - (moment - std::floor(moment))) < 1e-9)
          << locale << " '" << time << "'";
    }
  }
  TFormatSettings greek = LocaleFormatSettings("el_GR");
  EXPECT_EQ(greek.TimeAMString, "AM");
  EXPECT_EQ(greek.TimePMString, "PM");
}

TEST(RtlFormatSettings, TheProcessWideRecordIsSwappedWholeAndRestored) {
  TFormatSettings before = FormatSettings();
  {
    TFormatSettings table = UsEnglishFormatSettings();
    table.DecimalSeparator = ',';
    table.ShortDateFormat = "dd/mm/yyyy";
    TFormatSettingsScope scope(table);
    EXPECT_EQ(FloatToStr(1.5), "1,5");
    EXPECT_EQ(DateToStr(EncodeDate(2026, 1, 2)), "02/01/2026");
    FormatSettings().ShortDateFormat = "yyyy/mm/dd";  // a change made while swapped
    EXPECT_EQ(DateToStr(EncodeDate(2026, 1, 2)), "2026/01/02");
  }
  EXPECT_EQ(FormatSettings(), before);
}

}  // namespace
