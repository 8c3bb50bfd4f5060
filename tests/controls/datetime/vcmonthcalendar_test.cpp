// The library's month calendar driven by clicks and keys on offscreen
// windows: bounds and their errors, the scroll buttons stepping the date,
// refused days, bold days, the first day of the week, the keys, and the
// month and year menus of the title.
#include "controls/datetime/vcmonthcalendar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gui/dialogs.h"
#include "gui/stdctrls.h"
#include "tests/platform/db/memdataset.h"
#include "tests/gui/gui_support.h"

namespace {

// Runs a calendar on a borderless form with the clock held at 25 January 2024, 6:00 (0.25 of a
// day). Tests read positions from the calendar's own rectangles, send input to its widget, and
// count OnChange calls in changes.
class MonthCalendar : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock has to be fixed before the calendar is created, because a new calendar starts at
    // the current date and time and the first test reads both.
    SetNowFunction([] { return EncodeDate(2024, 1, 25) + 0.25; });
    form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(bsNone);
    form->SetBounds(10, 10, 400, 300);
    // The form is passed as owner, so cal is a bare pointer that the fixture never deletes; it
    // must not be used after form.reset().
    cal = new TvcMonthCalendar(form.get());
    cal->SetParent(form.get());
    cal->SetFirstDayOfWeek(vcdowMonday);
    cal->OnChange = [this](TObject*) { ++changes; };
  }
  void TearDown() override {
    // The form goes first, so the fixed clock stays in place for as long as the calendar exists.
    // The empty function then takes the clock away for later tests.
    form.reset();
    SetNowFunction({});
  }
  static TPoint Center(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }
  // Takes a point in the calendar's own coordinates, as its rectangle methods return them. The
  // form is shown first because the click goes to the live widget.
  void ClickAt(TPoint p) {
    form->Show();
    guitest::Click(cal->Widget(), QPoint(p.X, p.Y));
  }
  // Focus is set before the key is typed, and the form is shown before that, since a window that
  // isn't visible can't take the focus.
  void Key(int qt_key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    form->Show();
    cal->SetFocus();
    guitest::TypeKey(cal->Widget(), qt_key, mods);
  }

  std::unique_ptr<TForm> form;
  TvcMonthCalendar* cal = nullptr;
  int changes = 0;
};

// Two ways of handling a date outside the bounds stand side by side here: SetMinDate, SetMaxDate
// and SetDate raise and change nothing, while SetDateTime moves the value to the nearer bound.
TEST_F(MonthCalendar, BoundsRefuseCrossingValuesAndSettingOutsideThemRaisesOrClamps) {
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 1, 25));
  EXPECT_DOUBLE_EQ(cal->Time(), 0.25);
  cal->SetMaxDate(EncodeDate(2024, 2, 20));
  try {
    // 1 March lies past the maximum of 20 February. The error names the bound already in force,
    // not the refused value.
    cal->SetMinDate(EncodeDate(2024, 3, 1));
    FAIL() << "no error";
  } catch (const EDateTimeError& e) {
    EXPECT_EQ(std::string(e.what()), "Date exceeds maximum of " + DateToStr(EncodeDate(2024, 2, 20)));
  }
  cal->SetMinDate(EncodeDate(2024, 1, 10));
  try {
    cal->SetMaxDate(EncodeDate(2024, 1, 9));
    FAIL() << "no error";
  } catch (const EDateTimeError& e) {
    EXPECT_EQ(std::string(e.what()), "Date is less than minimum of " + DateToStr(EncodeDate(2024, 1, 10)));
  }
  // One day past either bound is enough to raise, so the bounds themselves are the last dates
  // allowed.
  EXPECT_THROW(cal->SetDate(EncodeDate(2024, 2, 21)), EDateTimeError);
  EXPECT_THROW(cal->SetDate(EncodeDate(2024, 1, 9)), EDateTimeError);
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 1, 25));
  // SetDate keeps the time of day; SetDateTime clamps instead of raising.
  cal->SetDate(EncodeDate(2024, 2, 3) + 0.9);
  // The argument's 0.9 is dropped and the 0.25 from the fixed clock stays.
  EXPECT_DOUBLE_EQ(cal->DateTime(), EncodeDate(2024, 2, 3) + 0.25);
  cal->SetDateTime(EncodeDate(2025, 1, 1));
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 2, 20));
  // The selection follows the clamped date, not the one asked for.
  EXPECT_EQ(cal->CurSel(), EncodeDate(2024, 2, 20));
  cal->SetDateTime(EncodeDate(2020, 1, 1));
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 1, 10));
}

// A scroll button moves the date itself by one month, not only the view. The day is cut to the new
// month's length, and the result is then held within the bounds.
TEST_F(MonthCalendar, ScrollButtonsStepTheDateAndStopAtTheBoundWithABeep) {
  cal->SetDate(EncodeDate(2024, 1, 31));
  ClickAt(Center(cal->NextButtonRect()));
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 2, 29));  // cut to February's length
  // SetDate ran before the click, so a count of 1 shows that only the user's action raises
  // OnChange.
  EXPECT_EQ(changes, 1);
  cal->SetDate(EncodeDate(2024, 1, 25));
  cal->SetMaxDate(EncodeDate(2024, 2, 20));
  // The beep count is a running total, so the test compares it with the value before the click.
  // One month from 25 January would be 25 February, past the bound, so the date stops at 20
  // February with one beep.
  int beeps = vcBeepCount();
  ClickAt(Center(cal->NextButtonRect()));
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 2, 20));
  EXPECT_EQ(vcBeepCount(), beeps + 1);
  ClickAt(Center(cal->PrevButtonRect()));
  // The step back starts from the clamped 20 February; the earlier day 25 isn't remembered.
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 1, 20));
  // December steps into the next year.
  cal->SetMaxDate(0);
  cal->SetDate(EncodeDate(2023, 12, 5));
  ClickAt(Center(cal->NextButtonRect()));
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 1, 5));
}

TEST_F(MonthCalendar, ADayPastTheMaximumIgnoresTheClickAndAnotherDayIsTaken) {
  cal->SetMaxDate(EncodeDate(2024, 1, 20));
  cal->SetDate(EncodeDate(2024, 1, 15));
  // A day past the maximum still has a rectangle to click, but the click neither moves the date
  // nor raises OnChange.
  ClickAt(Center(cal->DayRect(EncodeDate(2024, 1, 25))));
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 1, 15));
  EXPECT_EQ(changes, 0);
  ClickAt(Center(cal->DayRect(EncodeDate(2024, 1, 18))));
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 1, 18));
  // A clicked day replaces only the date part; the time of day survives, as it does with SetDate.
  EXPECT_DOUBLE_EQ(cal->Time(), 0.25);
  EXPECT_EQ(changes, 1);
}

TEST_F(MonthCalendar, AMultiSelectionDraggedByTheMouseChangesOnceAtTheRelease) {
  cal->SetOptions({mdoMultiSelect});
  // The drag covers 12 to 16 January, five days, so the limit of 10 doesn't cut it short.
  cal->SetMaxSelectCount(10);
  form->Show();
  QWidget* w = cal->Widget();
  auto at = [&](int day) {
    TPoint p = Center(cal->DayRect(EncodeDate(2024, 1, day)));
    return QPoint(p.X, p.Y);
  };
  guitest::Mouse(w, QEvent::MouseButtonPress, at(12));
  // A move event names no button of its own but reports the left one as held, which is what makes
  // it a drag. The selection grows with it, while OnChange waits for the release.
  guitest::Mouse(w, QEvent::MouseMove, at(16), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(cal->StartDate(), EncodeDate(2024, 1, 12));
  EXPECT_EQ(cal->EndDate(), EncodeDate(2024, 1, 16));
  EXPECT_EQ(changes, 0);
  guitest::Mouse(w, QEvent::MouseButtonRelease, at(16), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 1, 12));  // the day pressed first
}

TEST_F(MonthCalendar, BoldDaysComeFromOnCalcBoldDayForEveryShownMonth) {
  int asked = 0;
  cal->OnCalcBoldDay = [&](TObject*, TDateTime, Integer, Integer day, Integer, bool& accept) {
    ++asked;
    accept = day == 1;
  };
  // The handler was attached after the calendar existed, so the day state is dropped to have the
  // bold days worked out with it.
  cal->InvalidateDayState();
  TDateTime first, last;
  int months = cal->GetMonthRange(GMR_DAYSTATE, first, last);
  for (int i = 0; i < months; ++i) {
    Word y, m, d;
    DecodeDate(first, y, m, d);
    // Counting months from year 0 carries over the year's end without a special case. From
    // December 2023 with i = 1: 2023 * 12 + 12 - 1 + 1 = 24288, which gives year 2024 and month 0
    // + 1, January.
    int index = y * 12 + m - 1 + i;
    TDateTime first_of = EncodeDate(static_cast<Word>(index / 12), static_cast<Word>(index % 12 + 1), 1);
    EXPECT_TRUE(cal->IsDayBold(first_of));
    EXPECT_FALSE(cal->IsDayBold(first_of + 1));
  }
  EXPECT_GT(asked, 0);
  // Without the day-state option nothing is bold.
  cal->SetOptions({});
  // The handler is still attached and would accept day 1, so the false result comes from the
  // missing option.
  EXPECT_FALSE(cal->IsDayBold(EncodeDate(2024, 1, 1)));
}

TEST_F(MonthCalendar, TheLocaleDefaultWeekStartsOnTheLocalesFirstDay) {
  const char* saved = std::getenv("LC_ALL");
  // The value is copied because setenv may invalidate the pointer getenv returned.
  std::string keep = saved ? saved : "";
  struct Case {
    const char* locale;
    int first;
  } cases[] = {{"en_US.UTF-8", 6}, {"de_DE.UTF-8", 0}};
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    // The second pass assigns the value the property already has, and must still pick up the new
    // locale.
    cal->SetFirstDayOfWeek(vcdowLocaleDefault);
    // The qualified call reads the base view's number, which counts from 0 for Monday to 6 for
    // Sunday.
    EXPECT_EQ(cal->TMonthView::FirstDayOfWeek(), c.first) << c.locale;
  }
  // A variable that was not set before is removed again, not left empty, so later tests find the
  // environment as it was.
  if (saved) setenv("LC_ALL", keep.c_str(), 1);
  else unsetenv("LC_ALL");
  cal->SetFirstDayOfWeek(vcdowSunday);
  EXPECT_EQ(cal->TMonthView::FirstDayOfWeek(), 6);
}

// Page keys move by a month and cut the day to its length, as 31 January to 29 February; arrows
// move by a day or a week and cross month ends.
TEST_F(MonthCalendar, KeysMoveTheDateAndShiftArrowsExtendAMultiSelection) {
  struct Case {
    TDateTime from;
    int key;
    TDateTime to;
  } cases[] = {
      {EncodeDate(2024, 1, 31), Qt::Key_PageDown, EncodeDate(2024, 2, 29)},
      {EncodeDate(2024, 1, 15), Qt::Key_PageUp, EncodeDate(2023, 12, 15)},
      {EncodeDate(2024, 12, 31), Qt::Key_PageDown, EncodeDate(2025, 1, 31)},
      {EncodeDate(2024, 1, 15), Qt::Key_Left, EncodeDate(2024, 1, 14)},
      {EncodeDate(2024, 1, 31), Qt::Key_Right, EncodeDate(2024, 2, 1)},
      {EncodeDate(2024, 1, 15), Qt::Key_Up, EncodeDate(2024, 1, 8)},
      {EncodeDate(2024, 1, 15), Qt::Key_Down, EncodeDate(2024, 1, 22)},
  };
  for (const Case& c : cases) {
    cal->SetDate(c.from);
    Key(c.key);
    EXPECT_EQ(cal->Date(), c.to) << DateToStr(c.from) << " key " << c.key;
  }
  cal->SetOptions({mdoMultiSelect});
  cal->SetDate(EncodeDate(2024, 1, 15));
  // Shift keeps 15 January as the fixed start and moves the other end, so two presses select 15 to
  // 17 January.
  Key(Qt::Key_Right, Qt::ShiftModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(cal->StartDate(), EncodeDate(2024, 1, 15));
  EXPECT_EQ(cal->EndDate(), EncodeDate(2024, 1, 17));
  TDateTime s, e;
  cal->GetSelRange(s, e);
  EXPECT_EQ(e, EncodeDate(2024, 1, 17));
  // With several days selected Page Down does nothing.
  Key(Qt::Key_PageDown);
  EXPECT_EQ(cal->EndDate(), EncodeDate(2024, 1, 17));
  // Shift with the opposite arrow shrinks the selection from the same end, 17 back to 16.
  Key(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(cal->EndDate(), EncodeDate(2024, 1, 16));
}

// The list runs from 1990 to 2009 in two columns of ten, so 2003 is item 13. A year is enabled
// when the current day and month in that year lie within the bounds.
TEST_F(MonthCalendar, TheYearMenuListsColumnsOfYearsWithinTheBounds) {
  cal->SetMaxDate(EncodeDate(2005, 6, 30));
  cal->SetDate(EncodeDate(2003, 7, 4));
  ClickAt(Center(cal->TitleYearRect()));
  TCalendarPopupMenu* menu = cal->YearMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(cal->IsPopupYearMonthShowing());
  // This pointer is read again after the menu's second opening, so the refill has to keep the same
  // root item.
  TMenuItem* items = menu->Items();
  ASSERT_EQ(items->Count(), 20);
  EXPECT_EQ(items->Items(0)->Caption(), "1990");
  EXPECT_EQ(items->Items(19)->Caption(), "2009");
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(items->Items(i)->Break(), i == 10 ? mbBarBreak : mbNone) << i;
    EXPECT_EQ(items->Items(i)->Checked(), i == 13) << i;
    // 4 July lies past the bound from 2005 on.
    EXPECT_EQ(items->Items(i)->Enabled(), i < 15) << i;
  }
  menu->CloseMenu();
  // With the edit item it stands with the separator in a column of its own.
  cal->PopupYearOptions()->SetShowEditYear(true);
  ClickAt(Center(cal->TitleYearRect()));
  ASSERT_EQ(items->Count(), 22);
  EXPECT_EQ(items->Items(0)->Caption(), "Edit Year");
  EXPECT_TRUE(items->Items(1)->IsLine());
  EXPECT_EQ(items->Items(2)->Break(), mbBarBreak);
  // The edit item and the separator push the years down by two, so the second column of years
  // starts at 12 instead of 10.
  EXPECT_EQ(items->Items(12)->Break(), mbBarBreak);
  menu->CloseMenu();
  // Choosing a year keeps day and month.
  cal->vcPopupMenuClick(items->Items(2 + 2));
  EXPECT_EQ(cal->Date(), EncodeDate(1992, 7, 4));
  EXPECT_EQ(changes, 1);
}

TEST_F(MonthCalendar, ChoosingAYearCutsTheTwentyNinthOfFebruaryAndTheEditItemAsksWithinTheBounds) {
  cal->SetDate(EncodeDate(2024, 2, 29));
  ClickAt(Center(cal->TitleYearRect()));
  TMenuItem* items = cal->YearMenu()->Items();
  cal->YearMenu()->CloseMenu();
  cal->vcPopupMenuClick(items->Items(2003 - 1990));
  // 2003 has no 29 February, so the day is cut to 28, and it stays 28 when the leap year 1996 is
  // chosen below.
  EXPECT_EQ(cal->Date(), EncodeDate(2003, 2, 28));

  cal->SetMinDate(EncodeDate(1995, 1, 15));
  cal->PopupYearOptions()->SetShowEditYear(true);
  ClickAt(Center(cal->TitleYearRect()));
  cal->YearMenu()->CloseMenu();
  TScriptedDialogs dialogs;
  // The answers are queued before the click, because the edit item asks at once. 1994 lies below
  // the minimum and "nineteen" is no number, so both are asked again, and 1996 ends the loop after
  // three prompts.
  dialogs.Input("1994").Input("nineteen").Input("1996");
  cal->vcPopupMenuClick(cal->YearMenu()->Items()->Items(0));
  EXPECT_TRUE(dialogs.AllUsed());
  ASSERT_EQ(dialogs.Log().size(), 3u);
  EXPECT_EQ(dialogs.Log()[0], "input \"Enter Valid Year (>=1995)\"");
  EXPECT_EQ(cal->Date(), EncodeDate(1996, 2, 28));
}

TEST_F(MonthCalendar, TheMonthMenuChecksTheMonthDisablesMonthsBeforeTheBoundAndMovesToTheChosenOne) {
  cal->SetMinDate(EncodeDate(2024, 3, 10));
  cal->SetDate(EncodeDate(2024, 5, 31));
  ClickAt(Center(cal->TitleMonthRect()));
  TCalendarPopupMenu* menu = cal->MonthMenu();
  ASSERT_TRUE(menu->IsShowing());
  TMenuItem* items = menu->Items();
  // Items count from 0 for January, so 4 is May, the current month.
  EXPECT_TRUE(items->Items(4)->Checked());
  EXPECT_FALSE(items->Items(1)->Enabled());  // 29 February lies before the bound
  EXPECT_TRUE(items->Items(3)->Enabled());
  menu->CloseMenu();
  // June has 30 days, so 31 May becomes 30 June, and the view moves along with the date.
  cal->vcMonthPopupMenuClick(items->Items(5));
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 6, 30));
  Word y, m;
  cal->DisplayedMonth(y, m);
  EXPECT_EQ(m, 6);
  EXPECT_EQ(changes, 1);
}

// A calendar on the date field of a small table, and an edit to leave to.
class DBMonthCalendar : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNowFunction([] { return EncodeDate(2024, 1, 25) + 0.25; });
    ds = std::make_unique<dbtest::TMemDataSet>(
        std::vector<dbtest::FieldSpec>{{"Day", ftDate}, {"Text", ftString, 12}});
    // The Day column takes its raw value as a day number in text form, so the date goes through
    // DateTimeToTimeStamp. The Text column holds the same day as readable text.
    ds->AddRow({std::to_string(DateTimeToTimeStamp(EncodeDate(2024, 6, 10)).Date), "6/10/2024"});
    // The second row has nothing to show in either column: a null date, and text that can't be
    // read as a date.
    ds->AddRow({"<null>", "no date"});
    ds->Open();
    source.SetDataSet(ds.get());
    form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(bsNone);
    form->SetBounds(10, 10, 400, 300);
    cal = new TvcDBMonthCalendar(form.get());
    cal->SetParent(form.get());
    cal->SetFirstDayOfWeek(vcdowMonday);
    // Moving the focus here makes the calendar lose it, which is when a changed date is written to
    // the field.
    other = new TEdit(form.get());
    other->SetParent(form.get());
    other->SetBounds(250, 250, 100, 21);
  }
  void TearDown() override {
    // The form, and with it the bound calendar, goes before the dataset it reads from.
    form.reset();
    ds.reset();
    SetNowFunction({});
  }
  static QPoint Center(const TRect& r) { return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }

  std::unique_ptr<dbtest::TMemDataSet> ds;
  TDataSource source{nullptr};
  std::unique_ptr<TForm> form;
  TvcDBMonthCalendar* cal = nullptr;
  TEdit* other = nullptr;
};

TEST_F(DBMonthCalendar, ADayClickedIsWrittenWhenLeavingAndEscReloadsTheField) {
  int changes = 0;
  cal->OnChange = [&](TObject*) { ++changes; };
  cal->SetDataSource(&source);
  cal->SetDataField("Day");
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 6, 10));
  form->Show();
  cal->SetFocus();
  guitest::Click(cal->Widget(), Center(cal->DayRect(EncodeDate(2024, 6, 12))));
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 6, 12));  // kept though editing reloaded the field
  EXPECT_EQ(ds->State(), dsEdit);
  // OnChange was attached before the data source, so a count of 1 also shows that loading the
  // field doesn't raise it.
  EXPECT_EQ(changes, 1);
  guitest::TypeKey(cal->Widget(), Qt::Key_Escape, Qt::NoModifier, QString(QChar(27)));
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 6, 10));
  guitest::Click(cal->Widget(), Center(cal->DayRect(EncodeDate(2024, 6, 20))));
  // Leaving the calendar has to come before Post, since it is what puts the clicked date into the
  // field.
  other->SetFocus();
  ds->Post();
  EXPECT_EQ(ds->FieldByName("Day")->AsDateTime(), EncodeDate(2024, 6, 20));
  // A null field shows day 0.
  ds->Next();
  // Day 0 is 30 December 1899, hence the month displayed below.
  EXPECT_EQ(cal->DateTime(), 0);
  Word y, m;
  cal->DisplayedMonth(y, m);
  EXPECT_EQ(y, 1899);
  EXPECT_EQ(m, 12);
}

TEST_F(DBMonthCalendar, ATextFieldTakesTheDateAsTextShowsNoDateAsDayZeroAndMultiSelectIsRefused) {
  cal->SetDataSource(&source);
  cal->SetDataField("Text");
  form->Show();
  cal->SetFocus();
  EXPECT_EQ(cal->Date(), EncodeDate(2024, 6, 10));
  guitest::Click(cal->Widget(), Center(cal->DayRect(EncodeDate(2024, 6, 3))));
  other->SetFocus();
  // Leaving writes the date as DateToStr forms it, already readable before the record is posted.
  EXPECT_EQ(ds->FieldByName("Text")->AsString(), DateToStr(EncodeDate(2024, 6, 3)));
  ds->Post();
  // Text that is no date shows day 0 instead of failing the move.
  ds->Next();
  EXPECT_EQ(cal->DateTime(), 0);
  // Setting the option raises nothing by itself; the refusal comes when the data link next reloads
  // the field.
  cal->SetOptions({mdoMultiSelect});
  try {
    cal->DataLink()->Reset();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Option mdoMultiSelect not allowed when bound to a database.");
  }
}

}  // namespace
