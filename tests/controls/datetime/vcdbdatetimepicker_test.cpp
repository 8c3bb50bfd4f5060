// The date/time picker's tokens and keyboard editing, typed through its
// window on offscreen forms: where each token lies next to what the
// formatter prints (three locales), and a table of formats, values and keys
// with the value, text and beeps they give.
#include "controls/datetime/vcdbdatetimepicker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/clipbrd.h"
#include "gui/graphics.h"
#include "tests/platform/db/memdataset.h"
#include "tests/gui/gui_support.h"

namespace {

// Sends a key script to a control's window. In the scripts below plain characters are typed as
// they stand and names in braces are single keys, so "{Right}31" is the Right key followed by the
// digits 3 and 1.
void Type(TWinControl& c, const std::string& script) { guitest::TypeScript(&c, script); }

// Puts a picker and a plain edit on a borderless form, with US formats and a clock stopped at 25
// January 2024, 10:30. The edit gives the focus somewhere to go, which is how the tests make the
// picker write its value.
class Picker : public ::testing::Test {
 protected:
  void SetUp() override {
    // Results that start from the current moment can be compared with constants because the clock
    // is pinned here. The replacement is global, so TearDown has to take it back.
    SetNowFunction([] { return EncodeDate(2024, 1, 25) + EncodeTime(10, 30, 0, 0); });
    form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(bsNone);
    form->SetBounds(10, 10, 400, 200);
    picker = new TvcDBDateTimePicker(form.get());
    picker->SetParent(form.get());
    picker->SetBounds(10, 10, 220, 23);
    picker->CalendarAttributes()->SetFirstDayOfWeek(vcdowSunday);  // whatever the machine's locale
    other = new TEdit(form.get());
    other->SetParent(form.get());
    other->SetBounds(10, 60, 100, 23);
  }
  // Frees the form, and with it the controls it owns, before the real clock returns.
  // KeysEditOneTokenAtATime also calls this in the middle of a test, so it must leave a state from
  // which SetUp can start again.
  void TearDown() override {
    form.reset();
    SetNowFunction({});
  }
  // The focus passes through the other edit first, so the picker gets a fresh focus entry even if
  // it already had the focus. Entry selects the whole text and makes the first token current,
  // which the key scripts count on.
  void Focus() {
    form->Show();
    other->SetFocus();
    picker->SetFocus();
  }
  std::string Selected() const { return picker->SelText(); }

  // As a member declared ahead of the form, the format scope is in force before SetUp runs and
  // ends after the form is gone, so the whole test reads and prints dates the US way.
  TFormatSettingsScope us{UsEnglishFormatSettings()};
  // Owns the picker and the edit, which are created with it as their owner. The two raw pointers
  // below are valid as long as this form lives.
  std::unique_ptr<TForm> form;
  TvcDBDateTimePicker* picker = nullptr;
  TEdit* other = nullptr;
};

// Every token of a format laid out where the formatter prints it: the text
// up to the token is the start of the formatted text, in three locales.
TEST_F(Picker, TokensLieWhereTheFormatterPrintsThemInThreeLocales) {
  const char* locales[] = {"en_US", "de_DE", "es_ES"};
  const char* formats[] = {"c",          "ddddd",       "dddddd",         "t",          "tt",
                           "d/m/yy",     "dd/mm/yyyy",  "ddd dddd",       "mmm mmmm d", "h:n:s",
                           "hh:nn:ss",   "h:mm am/pm",  "hh:mm A/P",      "h:mm:ss ampm", "yyyy/m/d",
                           "d 'de' mmmm 'yyyy' yyyy",   "\"week\" d, hh:mm"};
  // The values cover midnight, single-digit parts, the first hour of the day, its last second, and
  // months and days of one and two digits. Token positions shift with the printed width, so each
  // of these can move a token.
  const TDateTime values[] = {EncodeDate(2024, 3, 5),
                              EncodeDate(2024, 3, 5) + EncodeTime(12, 5, 9, 0),
                              EncodeDate(1999, 12, 31) + EncodeTime(0, 7, 3, 0),
                              EncodeDate(2031, 10, 22) + EncodeTime(23, 59, 59, 0),
                              EncodeDate(2024, 11, 1) + EncodeTime(9, 0, 0, 0)};
  for (const char* locale : locales) {
    // Replaces the fixture's US settings for one pass of the loop and puts them back at its end.
    TFormatSettingsScope scope(LocaleFormatSettings(locale));
    // The Spanish long date has words in quotes: they print and hold no tokens.
    if (std::string(locale) == "es_ES") {
      EXPECT_NE(FormatSettings().LongDateFormat.find_first_of("'\""), std::string::npos)
          << FormatSettings().LongDateFormat;
    }
    for (const char* format : formats) {
      picker->SetDisplayFormat(format);
      // Tokens are counted in the format string the picker works with, not in the one just set,
      // since a named format such as "c" first has to become real date and time parts.
      int tokens = picker->GetMaxTokens(picker->GetFormatStr());
      EXPECT_GT(tokens, 0) << locale << " " << format;
      for (TDateTime v : values) {
        std::string printed = FormatDateTime(format, v);
        // Tokens are numbered from 1.
        for (int n = 1; n <= tokens; ++n) {
          int start, width;
          std::string text, form;
          picker->GetDatetimeToken(v, n, start, text, form, width);
          ASSERT_FALSE(text.empty()) << locale << " " << format << " token " << n;
          // At midnight the formatter prints just the date for "c", while the token count still
          // includes the time. For 5 March 2024 in US form, "3/5/2024" is 8 characters long and
          // the text up to the hour is longer, so the remaining tokens have nothing to be compared
          // with.
          if (text.size() > printed.size() && std::string(format) == "c") break;  // time left out at midnight
          EXPECT_EQ(printed.substr(0, text.size()), text) << locale << " " << format << " token " << n;
          // The returned text ends with the token itself, and start is a zero-based offset. In
          // "dd/mm/yyyy" for 5 March the second token gives "05/03", start 3 and width 2.
          EXPECT_EQ(static_cast<int>(text.size()), start + width) << locale << " " << format << " token " << n;
        }
        std::string none, nf;
        int s, w;
        // Asking for one token past the last must give an empty text, which is how a caller can
        // tell that there is no such token.
        picker->GetDatetimeToken(v, tokens + 1, s, none, nf, w);
        EXPECT_TRUE(none.empty());
      }
    }
  }
}

TEST_F(Picker, TokenFormsAndCountsFollowTheKindOfValue) {
  // The forms are what the picker reports, not what the format spells. A minute written "mm" after
  // an hour comes back as "nn", and a date-only or time-only kind drops the tokens of the other
  // half: "mm/dd/yy hh:nn" has three tokens as a date and two as a time.
  struct Case {
    const char* format;
    TvcDTEditDataType kind;
    std::vector<std::string> tokens;
  } cases[] = {
      {"hh:nn", vcDTEdtDateTime, {"hh", "nn"}},
      {"mm/dd/yy", vcDTEdtDateTime, {"mm", "dd", "yy"}},
      {"yyyy/m/d", vcDTEdtDateTime, {"yyyy", "m", "d"}},
      {"h:mm am/pm", vcDTEdtDateTime, {"h", "nn", "am/pm"}},
      {"h:mm a/p", vcDTEdtTime, {"h", "nn", "a/p"}},
      {"mm/dd/yy hh:nn", vcDTEdtDate, {"mm", "dd", "yy"}},
      {"mm/dd/yy hh:nn", vcDTEdtTime, {"hh", "nn"}},
      {"d 'at' h:nn", vcDTEdtDateTime, {"d", "h", "nn"}},
      {"C", vcDTEdtDateTime, {}},
  };
  for (const Case& c : cases) {
    picker->SetUnboundDataType(c.kind);
    picker->SetDisplayFormat(c.format);
    std::string f = picker->GetFormatStr();
    ASSERT_EQ(picker->GetMaxTokens(f), static_cast<int>(c.tokens.size())) << c.format;
    for (size_t n = 0; n < c.tokens.size(); ++n) {
      int start, width;
      std::string text, form;
      // The added 0.75 is 18:00, so the value has a time part as well as a date.
      picker->GetDatetimeToken(EncodeDate(2024, 3, 5) + 0.75, static_cast<int>(n + 1), start, text, form, width);
      EXPECT_EQ(form, c.tokens[n]) << c.format;
    }
  }
  // "C" in capitals is no named format, nor the short-date-and-time one.
  EXPECT_EQ(picker->GetFormatStr(), "C");
  // The check for the short date and time format is case-sensitive: a capital "C" is kept as a
  // literal format and holds no tokens.
  EXPECT_FALSE(picker->IscFormat());
}

TEST_F(Picker, DisplayTextOfEmptyAndMidnightValues) {
  // An empty display format on a date and time picker acts as "c".
  picker->SetDisplayFormat("");
  picker->SetDateTime(EncodeDate(2024, 3, 5));
  EXPECT_EQ(picker->Text(), "3/5/2024");  // "c" leaves out midnight
  EXPECT_TRUE(picker->IscFormat());
  // Month, day and year are the visible tokens at midnight. With a time there are seven, as hour,
  // minute, second and the AM/PM marker join them.
  EXPECT_EQ(picker->GetMaxVisibleToken(), 3);
  EXPECT_FALSE(picker->TimeShowing());
  picker->SetDateTime(EncodeDate(2024, 3, 5) + 0.5);
  EXPECT_EQ(picker->Text(), "3/5/2024 12:00:00 PM");
  EXPECT_EQ(picker->GetMaxVisibleToken(), 7);
  // A time-only picker shows midnight; a date picker shows nothing for 0.
  picker->SetUnboundDataType(vcDTEdtTime);
  // Zero is both midnight and the empty value, so the kind of picker decides how it reads. The
  // next check gives the same 0 to a date picker and expects no text.
  EXPECT_EQ(picker->GetDateTimeDisplayText(0), "12:00 AM");
  picker->SetUnboundDataType(vcDTEdtDate);
  EXPECT_EQ(picker->GetDateTimeDisplayText(0), "");
  // With no MinDate set the lowest valid date is day 1, because 0 already stands for an empty date
  // picker.
  EXPECT_EQ(picker->GetValidMinDate(), 1);
  EXPECT_EQ(picker->GetValidMaxDate(), EncodeDate(9999, 12, 31));
}

TEST_F(Picker, SettingValuesOutsideTheBoundsRaises) {
  picker->SetMinDate(EncodeDate(2024, 1, 10));
  picker->SetMaxDate(EncodeDate(2024, 2, 20));
  // Each row pairs a call that breaks a bound with the exact message it must raise. The first two
  // move one bound past the other, and the last two set a value one day outside the range from 10
  // January to 20 February.
  struct Case {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[&] { picker->SetMaxDate(EncodeDate(2024, 1, 9)); },
       "Date is less than minimum of " + DateToStr(EncodeDate(2024, 1, 10))},
      {[&] { picker->SetMinDate(EncodeDate(2024, 2, 21)); },
       "Date exceeds maximum of " + DateToStr(EncodeDate(2024, 2, 20))},
      {[&] { picker->SetDateTime(EncodeDate(2024, 2, 21)); },
       "Date exceeds maximum of " + DateToStr(EncodeDate(2024, 2, 20))},
      {[&] { picker->SetDate(EncodeDate(2024, 1, 9)); },
       "Date is less than minimum of " + DateToStr(EncodeDate(2024, 1, 10))},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // Reached when the setter returns normally. Without this line a bound that is not enforced
      // would pass unnoticed.
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const EDateTimeError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // A refused setter must leave both bounds as they were.
  EXPECT_EQ(picker->MinDate(), EncodeDate(2024, 1, 10));
  EXPECT_EQ(picker->MaxDate(), EncodeDate(2024, 2, 20));
  picker->SetDateTime(EncodeDate(2024, 2, 20) + 0.5);  // the bound day itself, at any hour
  // Bounds compare whole days: noon on 20 February is numerically greater than MaxDate and is
  // still accepted, with its time kept.
  EXPECT_EQ(picker->Value(), EncodeDate(2024, 2, 20) + 0.5);
}

// One row of the keyboard table: how the picker is set up, the keys typed after it gets the focus,
// and what must come out. A min or max of 0 means that bound is not set.
struct KeyCase {
  const char* format;
  TvcDTEditDataType kind;
  TDateTime start;  // 0: an empty picker
  TDateTime min, max;
  const char* keys;
  // The value expected once pending digits have been taken in. It includes parts the format does
  // not show.
  TDateTime value;
  const char* text;  // nullptr: not checked
  int beeps;
};

TDateTime D(int y, int m, int d) { return EncodeDate(static_cast<Word>(y), static_cast<Word>(m), static_cast<Word>(d)); }
// Gives a time alone, as a fraction of a day with a date part of 0. Adding it to a D value makes a
// full date and time.
TDateTime T(int h, int n, int s = 0) { return EncodeTime(static_cast<Word>(h), static_cast<Word>(n), static_cast<Word>(s), 0); }

// Today is 25 January 2024, 10:30.
const KeyCase kKeyCases[] = {
    // Digits: completed at once, waiting for a second one, refused.
    {"mm/dd/yyyy", vcDTEdtDate, 0, 0, 0, "3", D(2024, 3, 25), "03/25/2024", 0},
    {"mm/dd/yyyy", vcDTEdtDate, 0, 0, 0, "3{Right}", D(2024, 3, 25), "03/25/2024", 0},
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 2, 10), 0, 0, "13", D(2024, 1, 10), nullptr, 1},
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 2, 10), 0, 0, "12{Right}", D(2024, 12, 10), nullptr, 0},
    {"dd/mm/yyyy", vcDTEdtDate, D(2024, 2, 10), 0, 0, "31", D(2024, 1, 31), "31/01/2024", 0},
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 2, 10), 0, 0, "{Right}31", D(2024, 2, 3), nullptr, 1},
    {"m/d/yyyy", vcDTEdtDate, D(2024, 2, 10), 0, 0, "{Right}{Right}1999", D(1999, 2, 10), "2/10/1999", 0},
    {"m/d/yyyy", vcDTEdtDate, D(2024, 2, 10), 0, 0, "{Right}{Right}0000", D(2024, 2, 10), "2/10/2024", 0},
    {"m/d/yyyy", vcDTEdtDate, D(2024, 2, 10), 0, 0, "{Right}{Right}87{Left}", D(1987, 2, 10), "2/10/1987", 0},
    {"m/d/yy", vcDTEdtDate, D(2024, 1, 25), 0, 0, "{Right}{Right}49", D(2049, 1, 25), "1/25/49", 0},
    {"m/d/yy", vcDTEdtDate, D(2024, 1, 25), 0, 0, "{Right}{Right}50", D(1950, 1, 25), "1/25/50", 0},
    {"m/d/yy", vcDTEdtDate, D(2035, 1, 25), D(2030, 1, 1), 0, "{Right}{Right}1", D(2035, 1, 25), nullptr, 1},
    {"m/d/yy", vcDTEdtDate, D(2035, 1, 25), D(2030, 1, 1), 0, "{Right}{Right}32", D(2032, 1, 25), "1/25/32", 0},
    {"m/d/yy", vcDTEdtDate, D(2024, 1, 25), D(2000, 1, 1), 0, "{Right}{Right}9", D(2024, 1, 25), nullptr, 1},
    {"hh:nn", vcDTEdtTime, T(10, 30), 0, 0, "7", T(7, 30), "07:30", 0},
    {"h:nn am/pm", vcDTEdtTime, T(15, 30), 0, 0, "5", T(17, 30), "5:30 pm", 0},
    {"hh:nn", vcDTEdtTime, T(10, 30), 0, 0, "{Right}7", T(10, 7), "10:07", 0},
    {"hh:nn", vcDTEdtTime, T(10, 30), 0, 0, "{Right}6", T(10, 6), "10:06", 0},
    {"hh:nn", vcDTEdtTime, T(10, 30), 0, 0, "{Right}61", T(10, 1), nullptr, 0},
    {"hh:nn", vcDTEdtTime, T(10, 30), 0, 0, "25", T(2, 30), nullptr, 1},
    {"hh:nn", vcDTEdtTime, T(10, 30), 0, 0, "23", T(23, 30), "23:30", 0},
    // Steps, wrapping and the ends.
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 1, 31), 0, 0, "{Right}{Up}", D(2024, 1, 1), "01/01/2024", 0},
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 1, 15), 0, 0, "{Down}", D(2024, 12, 15), "12/15/2024", 0},
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 1, 31), 0, 0, "{Up}", D(2024, 2, 29), nullptr, 0},
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 2, 29), 0, 0, "{Right}{Right}{Up}", D(2025, 2, 28), nullptr, 0},
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 1, 15), 0, 0, "+-+", D(2024, 2, 15), nullptr, 0},
    {"hh:nn:ss", vcDTEdtTime, T(10, 30), 0, 0, "{End}", T(23, 30), "23:30:00", 0},
    {"hh:nn:ss", vcDTEdtTime, T(0, 0, 1), 0, 0, "{Right}{Right}{Down}{Down}", T(0, 0, 59), "00:00:59", 0},
    {"h:mm am/pm", vcDTEdtTime, T(15, 0), 0, 0, "{Right}{Right}{Home}", T(3, 0), "3:00 am", 0},
    {"h:mm am/pm", vcDTEdtTime, T(3, 0), 0, 0, "{Right}{Right}{Up}", T(15, 0), "3:00 pm", 0},
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 1, 25), D(2024, 1, 20), 0, "{Right}{Home}", D(2024, 1, 20), nullptr, 0},
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 1, 21), D(2024, 1, 20), 0, "{Right}{Down}{Down}", D(2024, 1, 20), nullptr, 0},
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 7, 4), 0, D(2030, 6, 30), "{Right}{Right}{End}", D(2029, 7, 4), nullptr, 0},
    {"mm/dd/yyyy", vcDTEdtDate, D(2030, 3, 4), 0, D(2030, 6, 30), "{End}", D(2030, 6, 4), nullptr, 0},
    {"dddd mm/dd", vcDTEdtDate, D(2024, 1, 25), 0, 0, "{End}", D(2024, 1, 27), "Saturday 01/27", 0},
    {"dddd mm/dd", vcDTEdtDate, D(2024, 1, 25), 0, 0, "{Home}", D(2024, 1, 21), "Sunday 01/21", 0},
    {"dddd mm/dd", vcDTEdtDate, D(2024, 1, 27), 0, 0, "{Up}", D(2024, 1, 21), nullptr, 0},
    // Letters on names and markers.
    {"mmm d, yyyy", vcDTEdtDate, D(2024, 1, 25), 0, 0, "m", D(2024, 3, 25), "Mar 25, 2024", 0},
    {"mmm d, yyyy", vcDTEdtDate, D(2024, 1, 25), 0, 0, "mm", D(2024, 5, 25), "May 25, 2024", 0},
    {"mmmm d, yyyy", vcDTEdtDate, D(2024, 1, 31), 0, 0, "j", D(2024, 6, 30), "June 30, 2024", 0},
    {"mmmm d, yyyy", vcDTEdtDate, D(2024, 1, 31), 0, 0, "q", D(2024, 1, 31), nullptr, 0},
    {"ddd mm/dd", vcDTEdtDate, D(2024, 1, 25), 0, 0, "s", D(2024, 1, 27), "Sat 01/27", 0},
    {"h:mm ampm", vcDTEdtTime, T(9, 0), 0, 0, "{Right}{Right}p", T(21, 0), "9:00 PM", 0},
    {"h:mm a/p", vcDTEdtTime, T(21, 0), 0, 0, "{Right}{Right}a", T(9, 0), "9:00 a", 0},
    // Moving between tokens, clearing, Esc.
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 1, 25), 0, 0, "{Right}{Right}{Right}{Left}7", D(2024, 1, 7), nullptr, 0},
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 1, 25), 0, 0, "{Del}", 0, "", 0},
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 1, 25), 0, 0, "{Bs}", 0, "", 0},  // all selected at entry
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 1, 25), 0, 0, "{Right}{Bs}5", D(2024, 5, 25), nullptr, 0},
    {"", vcDTEdtDateTime, D(2024, 1, 25) + T(10, 0), 0, 0, "{Del}", 0, "", 0},
    {"mm/dd/yyyy", vcDTEdtDate, D(2024, 1, 25), 0, 0, "{Up}{Up}{Esc}", D(2024, 1, 25), "01/25/2024", 0},
    // The short date and time: midnight hides the time, Right brings the clock's.
    {"", vcDTEdtDateTime, D(2024, 3, 5), 0, 0, "{Right}{Right}{Right}", D(2024, 3, 5) + T(10, 30),
     "3/5/2024 10:30:00 AM", 0},
    {"", vcDTEdtDateTime, D(2024, 3, 5) + T(0, 0, 1), 0, 0, "{Right}{Right}{Right}{Right}{Right}{Down}",
     D(2024, 3, 5), "3/5/2024", 0},
    // A first key on an empty picker starts from today, or from a later MinDate.
    {"mm/dd/yyyy", vcDTEdtDate, 0, D(2030, 5, 1), 0, "{Up}", D(2030, 5, 1), nullptr, 0},
    {"mm/dd/yyyy", vcDTEdtDate, 0, D(2030, 5, 1), 0, "5", D(2030, 5, 1), "05/01/2030", 0},
    {"hh:nn", vcDTEdtTime, 0, 0, 0, "{Space}", T(10, 30), nullptr, 0},
};

TEST_F(Picker, KeysEditOneTokenAtATime) {
  // Digits are the subtle rows. In a month, 3 completes at once as no month starts with it, while
  // 1 waits for a second digit; "13" then beeps at the 3 and leaves January. In minutes, "61"
  // gives no beep: 6 is complete by itself, and 1 starts a new entry, so 10:30 becomes 10:01.
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(std::string(c.format) + " keys " + c.keys);
    // Every row gets a new form and picker, so bounds, format and half-typed digits cannot leak
    // from one row to the next. The calls stay balanced, since the framework's own SetUp comes
    // before the first row and its TearDown after the last.
    TearDown();
    SetUp();
    picker->SetUnboundDataType(c.kind);
    picker->SetDisplayFormat(c.format);
    // Bounds go in before the starting value, which is checked against them. A row's start must
    // therefore lie inside its own range, or SetDateTime raises before a key is typed.
    if (c.min != 0) picker->SetMinDate(c.min);
    if (c.max != 0) picker->SetMaxDate(c.max);
    if (c.start != 0) picker->SetDateTime(c.start);
    // The focus comes after the value is set, so Esc has that value to return to: "{Up}{Up}{Esc}"
    // from 25 January ends on 25 January.
    Focus();
    // The counter keeps running from row to row, so its difference is what gets compared.
    int beeps = vcBeepCount();
    Type(*picker, c.keys);
    EXPECT_EQ(vcBeepCount() - beeps, c.beeps);
    // The text is read before pending digits are forced in, so it shows what the keys alone left
    // on screen.
    if (c.text) {
      EXPECT_EQ(picker->Text(), c.text);
    }
    // A digit may still be waiting for a second one when the script ends. This finishes the entry,
    // so that Value holds what was typed.
    picker->InDigitEditUpdateRecord();
    // Times are binary fractions of a day, so an exact comparison could fail on rounding. The
    // tolerance of 1e-9 day is under a tenth of a millisecond.
    EXPECT_NEAR(picker->Value(), c.value, 1e-9) << DateTimeToStr(picker->Value());
  }
}

TEST_F(Picker, CutEmptiesThePickerAndPasteReadsADateOrKeepsTheValue) {
  picker->SetDisplayFormat("mm/dd/yyyy");
  // The 9:15 is not visible in this format but belongs to the value, so the cut has to clear it as
  // well.
  picker->SetDateTime(D(2024, 1, 25) + T(9, 15));
  Focus();
  picker->Perform(WM_CUT, 0, 0);
  EXPECT_EQ(picker->Text(), "");
  EXPECT_EQ(picker->Value(), 0);
  EXPECT_TRUE(picker->Modified());
  // The rows run on one picker and build on each other. The last one pastes text that is no date
  // and expects the value of the row before, including its 22:45, which the format does not show.
  struct Case {
    const char* clip;
    TDateTime value;
    const char* text;
  } cases[] = {
      {"3/15/2024", D(2024, 3, 15), "03/15/2024"},
      {"3/16/2024 10:45 PM", D(2024, 3, 16) + T(22, 45), "03/16/2024"},
      {"not a date", D(2024, 3, 16) + T(22, 45), "03/16/2024"},
  };
  for (const Case& c : cases) {
    Clipboard()->SetAsText(c.clip);
    picker->Perform(WM_PASTE, 0, 0);
    EXPECT_NEAR(picker->Value(), c.value, 1e-9) << c.clip;
    EXPECT_EQ(picker->Text(), c.text) << c.clip;
  }
  // A time-only picker reads a time.
  picker->SetUnboundDataType(vcDTEdtTime);
  picker->SetDisplayFormat("hh:nn");
  Clipboard()->SetAsText("7:05");
  picker->Perform(WM_PASTE, 0, 0);
  EXPECT_EQ(picker->Text(), "07:05");
}

TEST_F(Picker, WeekBoundsFollowTheCalendarsFirstDayAtOnce) {
  const char* saved = std::getenv("LC_ALL");
  // The string is copied because the setenv calls below may invalidate the pointer that getenv
  // returned.
  std::string keep = saved ? saved : "";
  struct Case {
    TvcCalDayOfWeek first_day;
    const char* locale;
    // Days are numbered from 1 for Sunday to 7 for Saturday. The last day is the one before the
    // first, wrapping round: a week from Monday runs from 2 to 1, and one from Saturday from 7 to
    // 6.
    int first, last;
  } cases[] = {
      {vcdowLocaleDefault, "en_US.UTF-8", 1, 7}, {vcdowLocaleDefault, "de_DE.UTF-8", 2, 1},
      {vcdowSunday, "de_DE.UTF-8", 1, 7},        {vcdowMonday, "en_US.UTF-8", 2, 1},
      {vcdowSaturday, "en_US.UTF-8", 7, 6},
  };
  for (const Case& c : cases) {
    // The locale changes on every pass, also where the first day is set explicitly. Those rows
    // show that an explicit day wins over the locale.
    setenv("LC_ALL", c.locale, 1);
    picker->CalendarAttributes()->SetFirstDayOfWeek(c.first_day);
    int first = 0, last = 0;
    picker->GetFirstLastDayOfWeek(first, last);
    EXPECT_EQ(first, c.first) << c.locale << " " << c.first_day;
    EXPECT_EQ(last, c.last) << c.locale << " " << c.first_day;
  }
  // The variable belongs to the whole process, so it is put back for later tests. One that was not
  // set before is removed again, not left as an empty string.
  if (saved) setenv("LC_ALL", keep.c_str(), 1);
  else unsetenv("LC_ALL");
  // Home on the weekday takes the new first day at once.
  picker->SetUnboundDataType(vcDTEdtDate);
  picker->SetDisplayFormat("dddd mm/dd");
  // 25 January 2024 is a Thursday. Its week starts on the 22nd when counted from Monday and on the
  // 21st when counted from Sunday, so the result tells which first day was used.
  picker->SetDateTime(D(2024, 1, 25));
  picker->CalendarAttributes()->SetFirstDayOfWeek(vcdowMonday);
  Focus();
  Type(*picker, "{Home}");
  EXPECT_EQ(picker->Value(), D(2024, 1, 22));
}

TEST_F(Picker, ALetterFindsMonthNamesWrittenInLowerCase) {
  TFormatSettingsScope french(LocaleFormatSettings("fr_FR"));
  // Guards the premise of the test: index 2 is March, and the French name starts with a small
  // letter.
  ASSERT_EQ(FormatSettings().LongMonthNames[2], "mars");
  picker->SetUnboundDataType(vcDTEdtDate);
  picker->SetDisplayFormat("mmmm yyyy");
  picker->SetDateTime(D(2024, 1, 25));
  Focus();
  // A letter looks for the next month whose name starts with it, beginning after the current one.
  // From January the first "m" finds mars, and the second goes past avril to mai.
  Type(*picker, "m");
  EXPECT_EQ(picker->Text(), "mars 2024");
  Type(*picker, "m");
  EXPECT_EQ(picker->Text(), "mai 2024");
}

TEST_F(Picker, TheCurrentTokenIsSelectedAndFollowsTheMouse) {
  picker->SetUnboundDataType(vcDTEdtDate);
  // The quoted words print but are not tokens, so Right jumps from the day over "de" straight to
  // the month.
  picker->SetDisplayFormat("d 'de' mmmm 'de' yyyy");
  picker->SetDateTime(D(2024, 1, 25));
  Focus();
  EXPECT_EQ(picker->Text(), "25 de January de 2024");
  Type(*picker, "{Right}");
  EXPECT_EQ(Selected(), "January");
  Type(*picker, "{Right}");
  EXPECT_EQ(Selected(), "2024");
  Type(*picker, "{Right}");  // the last token stays
  EXPECT_EQ(Selected(), "2024");
  // A click on the day selects it.
  guitest::Click(picker->Widget(), QPoint(4, 10));
  // The click at x = 4 falls on the day at the left end of the text and brings the current token
  // back there from the year.
  EXPECT_EQ(picker->CurrentToken(), 1);
  EXPECT_EQ(Selected(), "25");
}

TEST_F(Picker, BoundToADateFieldItShowsEditsAndWritesTheField) {
  dbtest::TMemDataSet ds({{"Day", ftDate}, {"Name", ftString, 10}});
  // The in-memory dataset takes its rows as strings, with a date given as its day number and a
  // null as "<null>".
  ds.AddRow({std::to_string(DateTimeToTimeStamp(D(2024, 6, 1)).Date), "Ann"});
  ds.AddRow({"<null>", "Bob"});
  ds.Open();
  TDataSource source(nullptr);
  source.SetDataSet(&ds);
  picker->SetDisplayFormat("mm/dd/yyyy");
  picker->SetDataSource(&source);
  picker->SetDataField("Day");
  EXPECT_EQ(picker->Text(), "06/01/2024");
  Focus();
  // Right moves from the month to the day, and two steps up take the 1st to the 3rd.
  Type(*picker, "{Right}{Up}{Up}");
  other->SetFocus();  // leaving writes the field
  EXPECT_EQ(ds.FieldByName("Day")->AsDateTime(), D(2024, 6, 3));
  ds.Next();
  EXPECT_EQ(picker->Text(), "");
  picker->SetFocus();
  other->SetFocus();  // leaving without a change writes nothing
  EXPECT_TRUE(ds.FieldByName("Day")->IsNull());
  // The dataset is still browsing, so just passing the focus through the picker does not put a
  // record into edit mode.
  EXPECT_EQ(ds.State(), dsBrowse);
}

}  // namespace

namespace {

// A date and a time field of one record, a picker on each, and an edit to
// click away to.
class DropDown : public Picker {
 protected:
  // Extends the base form: its picker is bound to the date field and a second one to the time
  // field, both through one data source and one record.
  void SetUp() override {
    Picker::SetUp();
    ds = std::make_unique<dbtest::TMemDataSet>(
        std::vector<dbtest::FieldSpec>{{"Day", ftDate}, {"At", ftTime}, {"Name", ftString, 10}});
    // A time is stored as milliseconds since midnight: 15 * 3600 * 1000 is 15:00.
    ds->AddRow({std::to_string(DateTimeToTimeStamp(D(2024, 6, 1)).Date), std::to_string(15 * 3600 * 1000), "Ann"});
    ds->Open();
    source = std::make_unique<TDataSource>(nullptr);
    source->SetDataSet(ds.get());
    picker->SetDisplayFormat("mm/dd/yyyy");
    picker->SetDataSource(source.get());
    picker->SetDataField("Day");
    time_picker = new TvcDBDateTimePicker(form.get());
    time_picker->SetParent(form.get());
    time_picker->SetBounds(10, 110, 120, 23);
    time_picker->SetDisplayFormat("hh:nn");
    time_picker->SetDataSource(source.get());
    time_picker->SetDataField("At");
  }
  void TearDown() override {
    // VELMORA_PICKER_HOLD_MS=<ms> keeps the form up that long after the test
    // (run with a real display to look at it and drive it).
    if (const char* hold = std::getenv("VELMORA_PICKER_HOLD_MS"); hold && *hold) {
      // A test may have freed nothing yet never shown the form, so it is shown here before the
      // wait.
      form->Show();
      QElapsedTimer timer;
      timer.start();
      while (timer.elapsed() < std::atol(hold)) Application()->ProcessMessages();
    }
    // The pickers refer to the data source and the source to the dataset, so they go in that
    // order. The base TearDown then finds no form left and just restores the clock.
    form.reset();
    source.reset();
    ds.reset();
    Picker::TearDown();
  }
  static QPoint Center(const TRect& r) { return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }
  void AltDown(TWinControl& c) { guitest::TypeKey(c.Widget(), Qt::Key_Down, Qt::AltModifier); }
  // The button is reached through its parent's window, so its centre is worked out in the parent's
  // coordinates from Left and Top.
  void ClickButton() {
    TvcDateComboButton* b = picker->Button();
    guitest::Click(b->Parent()->Widget(), QPoint(b->Left() + b->Width() / 2, b->Top() + b->Height() / 2));
  }

  std::unique_ptr<dbtest::TMemDataSet> ds;
  std::unique_ptr<TDataSource> source;
  TvcDBDateTimePicker* time_picker = nullptr;
};

TEST_F(DropDown, ADayPickedInTheCalendarIsWrittenToTheFieldAndPosted) {
  Focus();
  Type(*picker, "{Right}{Up}");
  EXPECT_EQ(picker->Text(), "06/02/2024");
  AltDown(*picker);
  ASSERT_TRUE(picker->IsDroppedDown());
  TvcPopupCalendar* cal = picker->Calendar();
  // The calendar opens on the date being edited, the 2nd, and not on the 1st still stored in the
  // field.
  EXPECT_EQ(cal->Date(), D(2024, 6, 2));
  // The focus stays with the picker while the calendar is down, which is why later keys are typed
  // into the picker and still move the calendar.
  EXPECT_TRUE(picker->Focused());
  // Its scroll button steps one month, once; then a day is picked.
  guitest::Click(cal->Widget(), Center(cal->NextButtonRect()));
  EXPECT_TRUE(picker->IsDroppedDown());
  // A month step keeps the day and reaches the picker's text at once, with the calendar still
  // open.
  EXPECT_EQ(cal->Date(), D(2024, 7, 2));
  Word y, m;
  cal->DisplayedMonth(y, m);
  EXPECT_EQ(m, 7);
  EXPECT_EQ(picker->Text(), "07/02/2024");
  guitest::Click(cal->Widget(), Center(cal->DayRect(D(2024, 7, 20))));
  EXPECT_FALSE(picker->IsDroppedDown());
  EXPECT_EQ(picker->Text(), "07/20/2024");
  EXPECT_TRUE(picker->Focused());
  // The button opens it again; the keys move its date and the picker follows.
  ClickButton();
  ASSERT_TRUE(picker->IsDroppedDown());
  EXPECT_EQ(GetCapture(), nullptr);  // the calendar's first click is its own
  // With the calendar down, Down moves by a week, from the 20th to the 27th. On a closed picker
  // the same key steps the current token.
  Type(*picker, "{Down}");
  EXPECT_EQ(cal->Date(), D(2024, 7, 27));
  EXPECT_EQ(picker->Text(), "07/27/2024");
  // A click anywhere else closes it, keeping that date; leaving writes it.
  guitest::Click(other->Widget(), QPoint(5, 5));
  guitest::Flush();
  EXPECT_FALSE(picker->IsDroppedDown());
  // The click gave the focus to the other edit, and that loss of focus wrote the field. Post then
  // stores a record that already holds the date.
  EXPECT_EQ(ds->FieldByName("Day")->AsDateTime(), D(2024, 7, 27));
  ds->Post();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->FieldByName("Day")->AsDateTime(), D(2024, 7, 27));
}

TEST_F(DropDown, PressesInTheCalendarsYearMenuLeaveItOpen) {
  Focus();
  AltDown(*picker);
  TvcPopupCalendar* cal = picker->Calendar();
  guitest::Click(cal->Widget(), Center(cal->TitleYearRect()));
  ASSERT_TRUE(cal->IsPopupYearMonthShowing());
  QWidget* menu = QApplication::activePopupWidget();
  ASSERT_NE(menu, nullptr);
  // A point of the menu outside the calendar (the menu opens at the title).
  QPoint corner(menu->width() - 3, menu->height() - 3);
  QPoint global = menu->mapToGlobal(corner);
  // Makes sure the press lands outside the calendar's own rectangle. Inside it, the calendar would
  // stay open anyway and the test would prove nothing.
  ASSERT_FALSE(PtInRect(cal->BoundsRect(), {global.x(), global.y()}));
  guitest::Mouse(menu, QEvent::MouseButtonPress, corner);
  guitest::Flush();
  EXPECT_TRUE(picker->IsDroppedDown());
  // On a desktop the menu takes the keyboard: the picker hears of a loss of
  // the focus, which leaves its calendar open under the menu.
  QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
  // The event is sent straight to the picker, so this focus loss happens whatever the platform
  // running the test does with popups.
  QApplication::sendEvent(picker->Widget(), &out);
  guitest::Flush();
  EXPECT_TRUE(picker->IsDroppedDown());
  cal->YearMenu()->CloseMenu();
  guitest::Flush();
  // Once the menu is closed, a press on a bare part of the form closes the calendar. This shows
  // that the earlier presses were spared because of the menu, not because outside presses were
  // being missed.
  guitest::Mouse(form->Widget(), QEvent::MouseButtonPress, QPoint(300, 180));
  guitest::Flush();
  EXPECT_FALSE(picker->IsDroppedDown());
}

TEST_F(DropDown, APickerFreedWhileItsCalendarIsDownLeavesNoWatchOrHintsOffBehind) {
  Focus();
  AltDown(*picker);
  ASSERT_TRUE(picker->IsDroppedDown());
  // Hints are switched off for the whole application while the calendar is down, so whoever closes
  // it, the destructor included, has to switch them on again.
  EXPECT_FALSE(Application()->ShowHint());
  delete picker;
  // The form no longer has this control, and clearing the pointer keeps the rest of the test from
  // using it.
  picker = nullptr;
  EXPECT_TRUE(Application()->ShowHint());
  guitest::Click(other->Widget(), QPoint(5, 5));  // the mouse watch is gone with it
  guitest::Flush();
  EXPECT_TRUE(other->Focused());
}

TEST_F(DropDown, EscClosesRestoringTheDateBeforeTheDropDownAndIsNotTakenTwice) {
  Focus();
  Type(*picker, "{Right}{Up}");
  AltDown(*picker);
  ASSERT_TRUE(picker->IsDroppedDown());
  // Two weeks down, from the 2nd to the 16th.
  Type(*picker, "{Down}{Down}");
  EXPECT_EQ(picker->Text(), "06/16/2024");
  Type(*picker, "{Esc}");
  EXPECT_FALSE(picker->IsDroppedDown());
  // Two values can be restored. Opening the calendar remembers the 2nd, which the first Esc brings
  // back while closing it; the field's own 1st returns with the next Esc, so one key press must
  // not do both.
  EXPECT_EQ(picker->Text(), "06/02/2024");  // not the value at focus entry
  Type(*picker, "{Esc}");                   // a second Esc resets to the field
  EXPECT_EQ(picker->Text(), "06/01/2024");
}

TEST_F(DropDown, ATimePickerNeverDropsDownAndItsFieldTakesTheStepsTyped) {
  form->Show();
  time_picker->SetFocus();
  EXPECT_EQ(time_picker->Text(), "15:00");
  // The window holding the button is hidden for a time field, while the date picker beside it
  // keeps its own visible.
  EXPECT_FALSE(time_picker->Button()->Parent()->Visible());
  EXPECT_TRUE(picker->Button()->Parent()->Visible());
  AltDown(*time_picker);
  EXPECT_FALSE(time_picker->IsDroppedDown());
  // No calendar has been created for this picker, so callers of Calendar must be ready for a null
  // pointer.
  EXPECT_EQ(time_picker->Calendar(), nullptr);
  // Up takes the hour from 15 to 16, Right moves to the minutes, and 45 fills them.
  Type(*time_picker, "{Up}{Right}45");
  EXPECT_EQ(time_picker->Text(), "16:45");
  other->SetFocus();
  ds->Post();
  EXPECT_NEAR(ds->FieldByName("At")->AsDateTime(), T(16, 45), 1e-9);
  // Both pickers share the record, so this checks that editing the time left the date field alone.
  EXPECT_EQ(ds->FieldByName("Day")->AsDateTime(), D(2024, 6, 1));
}

TEST_F(DropDown, OnANullFieldThePickerIsEmptyAndItsCalendarStartsFromToday) {
  ds->Append();
  EXPECT_EQ(picker->Text(), "");
  Focus();
  AltDown(*picker);
  ASSERT_TRUE(picker->IsDroppedDown());
  EXPECT_EQ(picker->Calendar()->Date(), D(2024, 1, 25));
  // Opening alone already puts today, the pinned 25 January, into the empty picker. Enter then
  // closes the calendar and keeps that date.
  EXPECT_EQ(picker->Text(), "01/25/2024");
  Type(*picker, "{Enter}");
  other->SetFocus();
  ds->Post();
  EXPECT_EQ(ds->FieldByName("Day")->AsDateTime(), D(2024, 1, 25));
}

TEST_F(DropDown, TheCalendarOpensBelowOrAboveThePickerAtLeastItsMinimumSize) {
  // Too narrow on purpose, so that the calendar has to fall back on its minimum width.
  picker->CalendarAttributes()->SetWidth(100);
  Focus();
  AltDown(*picker);
  ASSERT_TRUE(picker->IsDroppedDown());
  TvcPopupCalendar* cal = picker->Calendar();
  TPoint p = picker->ClientToScreen({0, 0});
  TRect min = cal->MinReqRect();
  EXPECT_EQ(cal->Width(), min.Width() + 2);
  // The calendar overlaps the picker's bottom edge by one pixel.
  EXPECT_EQ(cal->Top(), p.Y + picker->Height() - 1);
  EXPECT_EQ(cal->Left(), p.X + 1);
  Type(*picker, "{Enter}");
  EXPECT_FALSE(picker->IsDroppedDown());
  // Near the bottom of the work area it opens above.
  TRect work = Screen()->WorkAreaRect();
  // The form has no border and the picker ends 33 pixels below its top, so about 7 pixels are left
  // beneath it and no calendar can fit there.
  form->SetTop(work.Bottom - 40);
  picker->CalendarAttributes()->SetAlignment(vcdtaRight);
  AltDown(*picker);
  ASSERT_TRUE(picker->IsDroppedDown());
  // The form has moved, so the picker's screen position must be read again.
  p = picker->ClientToScreen({0, 0});
  EXPECT_EQ(cal->Top(), p.Y - cal->Height());
  // With right alignment the calendar ends where the button begins. The button is as wide as a
  // scroll bar, but at least 15 pixels.
  int b = std::max(GetSystemMetrics(SM_CXVSCROLL), 15);
  EXPECT_EQ(cal->Left(), p.X + picker->Width() - b - cal->Width());
  Type(*picker, "{Enter}");
  // At the screen's right edge it ends where the picker ends.
  picker->CalendarAttributes()->SetAlignment(vcdtaLeft);
  form->SetTop(100);
  // The picker now starts 90 pixels before the screen's right edge and, being 220 wide, runs past
  // it. Left alignment gives way here, and the right edges line up instead.
  form->SetLeft(Screen()->Width() - 100);
  AltDown(*picker);
  ASSERT_TRUE(picker->IsDroppedDown());
  p = picker->ClientToScreen({0, 0});
  EXPECT_EQ(cal->Left(), p.X + picker->Width() - cal->Width());
  EXPECT_EQ(cal->Top(), p.Y + picker->Height() - 1);
}

}  // namespace

namespace {

// Counts the pixels of an image for which test holds, within columns [x0, x1)
// and inside an edit's frame.
int CountPixels(const QImage& img, int x0, int x1, const std::function<bool(QRgb)>& test) {
  int n = 0;
  // Three pixels on every side are left out as the frame, also when the caller asks for columns
  // from 0.
  for (int x = std::max(3, x0); x < std::min(img.width() - 3, x1); ++x)
    for (int y = 3; y < img.height() - 3; ++y)
      if (test(img.pixel(x, y))) ++n;
  return n;
}

// All three channels must be dark, which takes in the core of smoothed letters and leaves out
// coloured or grey pixels.
bool Dark(QRgb p) { return qRed(p) < 96 && qGreen(p) < 96 && qBlue(p) < 96; }

// The box round the dark pixels inside an edit's frame, left of x1.
TRect Ink(const QImage& img, int x1) {
  // The box starts inside out, so the first dark pixel sets all four sides. With no dark pixel it
  // stays that way, and its width of -10001 fails the callers' width check. Right and Bottom are
  // the last dark column and row, not one past them.
  TRect box{10000, 10000, -1, -1};
  for (int x = 3; x < std::min(img.width() - 3, x1); ++x)
    for (int y = 3; y < img.height() - 3; ++y)
      if (Dark(img.pixel(x, y))) box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x), std::max(box.Bottom, y)};
  return box;
}

// Compares channel by channel, since a TColor keeps red in its lowest byte and a QRgb does not.
// ColorToRGB first turns system colours such as clHighlight into real ones.
bool Is(QRgb p, TColor c, int tolerance = 0) {
  Integer rgb = ColorToRGB(c);
  return std::abs(qRed(p) - (rgb & 0xFF)) <= tolerance && std::abs(qGreen(p) - ((rgb >> 8) & 0xFF)) <= tolerance &&
         std::abs(qBlue(p) - ((rgb >> 16) & 0xFF)) <= tolerance;
}

// Focused, the edit window shows the text with its current token selected;
// unfocused, the picker draws the field's value itself: no selection, the
// text where the edit window puts it (aligned as the field says), greyed
// when disabled.
TEST_F(DropDown, UnfocusedThePickerDrawsItsFieldsValueItself) {
  // Measurements stop at the button, whose dark arrow would otherwise count as text.
  const int edit_right = picker->GetIconLeft();
  for (TAlignment alignment : {taLeftJustify, taRightJustify, taCenter}) {
    ds->FieldByName("Day")->SetAlignment(alignment);
    Focus();
    guitest::Flush();
    QImage focused = guitest::Grab(*picker);
    EXPECT_GT(CountPixels(focused, 0, edit_right, [](QRgb p) { return Is(p, clHighlight); }), 20)
        << "the token is selected";
    // The selection is removed so that the highlight and its text colour do not disturb the
    // measured outline of the letters.
    picker->SetSelLength(0);
    guitest::Flush();
    TRect native = Ink(guitest::Grab(*picker), edit_right);
    other->SetFocus();
    guitest::Flush();
    QImage unfocused = guitest::Grab(*picker);
    if (const char* png = std::getenv("VELMORA_PICKER_PNG"); png && *png) unfocused.save(png);
    EXPECT_EQ(CountPixels(unfocused, 0, edit_right, [](QRgb p) { return Is(p, clHighlight); }), 0);
    TRect own = Ink(unfocused, edit_right);
    // Guards the comparisons below: two empty boxes would agree with each other as well.
    EXPECT_GT(own.Right - own.Left, 30) << alignment;
    EXPECT_NEAR(own.Left, native.Left, 1) << alignment;
    EXPECT_NEAR(own.Right, native.Right, 1) << alignment;
    EXPECT_NEAR(own.Top, native.Top, 1) << alignment;
  }
  picker->SetEnabled(false);
  guitest::Flush();
  QImage disabled = guitest::Grab(*picker);
  // Smoothed text is rarely the exact colour, so each channel may be off by 24.
  EXPECT_GT(CountPixels(disabled, 0, edit_right, [](QRgb p) { return Is(p, clInactiveCaption, 24); }), 10);
  EXPECT_EQ(CountPixels(disabled, 0, edit_right - 1, Dark), 0);
}

// A cell's copy shows the field's stored value, never the text being
// edited, and the button unpushed; the paint-copy state lasts the painting.
TEST_F(DropDown, ACellCopyShowsTheStoredValueNotTheTextBeingEdited) {
  // Paints the picker into a bitmap the size of a cell and returns it as an image, so that two
  // copies can be compared pixel by pixel with ==.
  auto copy = [&] {
    TBitmap cell(160, 20);
    picker->PaintCopy(cell.Canvas(), TRect{0, 0, 160, 20});
    // The paint-copy flag must be gone once painting returns, or the picker would go on drawing
    // itself as a cell copy.
    EXPECT_FALSE(picker->ControlState().Contains(csPaintCopy));
    QImage img(160, 20, QImage::Format_RGB32);
    for (int x = 0; x < 160; ++x)
      for (int y = 0; y < 20; ++y) {
        Integer rgb = ColorToRGB(cell.Canvas()->Pixel(x, y));
        img.setPixel(x, y, qRgb(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
      }
    return img;
  };
  Focus();
  QImage stored = copy();
  Type(*picker, "{Right}{Up}{Up}");
  EXPECT_EQ(picker->Text(), "06/03/2024");
  EXPECT_EQ(copy(), stored);  // the field still holds the 1st
  // Without this a copy that paints no text would pass the equality checks. The last 20 columns
  // are left out because the button is drawn there.
  EXPECT_GT(CountPixels(stored, 0, 140, Dark), 20);
  // The button's face is drawn at the cell's right end, also while pressed.
  TvcDateComboButton* b = picker->Button();
  guitest::Mouse(b->Parent()->Widget(), QEvent::MouseButtonPress, QPoint(b->Width() / 2, b->Height() / 2));
  EXPECT_EQ(copy(), stored);
  guitest::Mouse(b->Parent()->Widget(), QEvent::MouseButtonRelease, QPoint(b->Width() / 2, b->Height() / 2),
                 Qt::LeftButton, Qt::NoButton);
  // The press may have opened the calendar. Enter closes it and keeps the edited date, so the
  // focus change that follows writes the 3rd.
  if (picker->IsDroppedDown()) Type(*picker, "{Enter}");
  other->SetFocus();  // written: the copy follows the field
  EXPECT_EQ(ds->FieldByName("Day")->AsDateTime(), D(2024, 6, 3));
  EXPECT_NE(copy(), stored);
}

}  // namespace

namespace {

// A read-only picker keeps its text whole and selected, shows no caret and
// never opens; a required field refuses Delete and Backspace.
TEST_F(DropDown, AReadOnlyPickerNeitherEditsNorOpensAndARequiredFieldIsNotCleared) {
  picker->SetPickerReadOnly(true);
  Focus();
  // On an editable picker these keys would move to the day, step it and type a 5. Here the text
  // and its selection must come through unchanged.
  Type(*picker, "{Right}{Up}5");
  EXPECT_EQ(picker->Text(), "06/01/2024");
  EXPECT_EQ(picker->SelLength(), picker->GetTextLen());
  AltDown(*picker);
  EXPECT_FALSE(picker->IsDroppedDown());
  ClickButton();
  EXPECT_FALSE(picker->IsDroppedDown());
  EXPECT_FALSE(picker->CaretVisible());
  // None of the refused keys and clicks may put the record into edit mode.
  EXPECT_EQ(ds->State(), dsBrowse);

  picker->SetPickerReadOnly(false);
  ds->FieldByName("Day")->SetRequired(true);
  // Leaving and coming back gives the picker a new focus entry, with the whole text selected,
  // under the changed settings.
  other->SetFocus();
  picker->SetFocus();
  // With the whole text selected, either key would empty an ordinary date picker. Required on the
  // field is what stops both here.
  Type(*picker, "{Del}{Bs}");
  EXPECT_EQ(picker->Text(), "06/01/2024");
  other->SetFocus();
  EXPECT_EQ(ds->FieldByName("Day")->AsDateTime(), D(2024, 6, 1));
}

}  // namespace
