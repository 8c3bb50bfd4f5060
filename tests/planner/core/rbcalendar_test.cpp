// The multi-month calendar: its month grid and clamps, where each day sits,
// the size it takes, and what it paints (read back as pixels).
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "planner/core/rbcalendar.h"
#include "platform/gui/forms.h"
#include "platform/rtl/datetime.h"
#include "tests/planner/qt_app.h"
#include "tests/platform/gui/gui_support.h"

namespace {

using planner::TRBCalendar;

class Calendar : public testing::Test {
 protected:
  void SetUp() override {
    plannertest::EnsureQtApplication();
    // Fixes the clock at 9:00 on 10 February 2026, before the calendar is made, because its
    // starting month and the day it frames as today both come from the current date.
    SetNowFunction([] { return EncodeDate(2026, 2, 10) + EncodeTime(9, 0, 0, 0); });
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(0, 0, 700, 400);
    // The form is passed as the owner, so the fixture keeps a plain pointer and does not delete
    // the calendar itself.
    cal_ = new TRBCalendar(form_.get());
    cal_->SetParent(form_.get());
  }
  // Takes the fixed clock away again, so that tests run later in the same process do not see this
  // date.
  void TearDown() override { SetNowFunction(nullptr); }
  std::unique_ptr<TForm> form_;
  TRBCalendar* cal_ = nullptr;
};

TEST_F(Calendar, TheMonthGridFollowsYearMonthAndCountsWithinTheirLimits) {
  EXPECT_EQ(cal_->Year(), 2026);
  EXPECT_EQ(cal_->Month(), 2);
  // A setter and its getter, with a value just outside the range and the limit it should land on.
  // Out-of-range values are clamped, not ignored: the month is 1 after the first row, so ignoring
  // 13 would leave 1 and not 12.
  struct Clamp {
    void (TRBCalendar::*set)(int);
    int (TRBCalendar::*get)() const;
    int value, expect;
  } clamps[] = {
      {&TRBCalendar::SetMonth, &TRBCalendar::Month, 0, 1},
      {&TRBCalendar::SetMonth, &TRBCalendar::Month, 13, 12},
      {&TRBCalendar::SetYear, &TRBCalendar::Year, 0, 1},
      {&TRBCalendar::SetYear, &TRBCalendar::Year, 10000, 9999},
      {&TRBCalendar::SetMonthsInWidth, &TRBCalendar::MonthsInWidth, 11, 10},
      {&TRBCalendar::SetMonthsInHeight, &TRBCalendar::MonthsInHeight, 0, 1},
  };
  for (const Clamp& c : clamps) {
    (cal_->*c.set)(c.value);
    EXPECT_EQ((cal_->*c.get)(), c.expect) << c.value;
  }
  // The clamps left the year at 9999 and the month at 12, so all that matters is set again. The
  // height stays at one row of months, which LastDate() below relies on.
  cal_->SetMonthsInWidth(3);
  cal_->SetYear(1999);
  cal_->SetMonth(11);
  // Month, year and length of the three columns. Starting in November 1999, the third rolls over
  // into January 2000.
  const int want[3][3] = {{11, 1999, 30}, {12, 1999, 31}, {1, 2000, 31}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cal_->MonthAt(i, 0).month, want[i][0]);
    EXPECT_EQ(cal_->MonthAt(i, 0).year, want[i][1]);
    EXPECT_EQ(cal_->MonthAt(i, 0).days, want[i][2]);
  }
  EXPECT_EQ(cal_->FirstDate(), EncodeDate(1999, 11, 1));
  EXPECT_EQ(cal_->LastDate(), EncodeDate(2000, 1, 31));
  cal_->SetMonthsInWidth(1);
  // One year for each part of the leap rule: 2000 divides by 400 and is a leap year, 1900 divides
  // by 100 only and is not, 2028 divides by 4, and 2027 does not.
  for (auto [year, days] : {std::pair{2000, 29}, {1900, 28}, {2028, 29}, {2027, 28}}) {
    cal_->SetYear(year);
    cal_->SetMonth(2);
    EXPECT_EQ(cal_->MonthAt(0, 0).days, days) << year;
  }
}

TEST_F(Calendar, DaysSitInTheirWeekdayColumnsAndTheControlFitsItsMonths) {
  cal_->SetYear(2026);
  cal_->SetMonth(2);  // 1 February 2026 is a Sunday
  // Column and row count from 0. With Monday first, Sunday the 1st falls in column 6 and the 2nd
  // opens row 1; with Saturday first, the 1st is in column 1.
  struct Case {
    planner::TRBCFirstWeekDay first;
    int day, col, row;
  } cases[] = {
      {planner::fwdSunday, 1, 0, 0},  {planner::fwdMonday, 1, 6, 0}, {planner::fwdMonday, 2, 0, 1},
      {planner::fwdSunday, 28, 6, 3}, {planner::fwdSaturday, 1, 1, 0},
  };
  for (const Case& c : cases) {
    cal_->SetFirstWeekDay(c.first);
    const TRect r = cal_->DayRect(0, 0, c.day);
    // A margin of 10, then 16 pixels a column: column 6 starts at 106. Rows start at 33 and are 16
    // high, so row 3, which holds the 28th, starts at 81.
    EXPECT_EQ(r.Left, 10 + c.col * 16) << c.first << " day " << c.day;
    EXPECT_EQ(r.Top, 16 + 16 + 1 + c.row * 16) << c.first << " day " << c.day;
  }
  // SetBounds takes the outer size while the months are fitted to the client area, so the
  // difference has to be added back.
  const Integer frame = cal_->Width() - cal_->ClientWidth();
  cal_->SetMonthsInWidth(3);
  EXPECT_EQ(cal_->ClientWidth(), 3 * (7 * 16 + 20));
  // The height has six rows of days, though February 2026 needs fewer, so the control need not
  // change size from month to month.
  EXPECT_EQ(cal_->ClientHeight(), 6 * 16 + 16 + 16 + 3);
  cal_->SetMonthsInWidth(1);
  // Now the bounds decide the size of a day, not the other way round: (400 - 20) / 7 gives 54, and
  // the control then shrinks to 7 * 54 + 20 = 398 plus the frame, leaving no part of a column
  // over.
  cal_->SetFixedSize(false);
  cal_->SetBounds(0, 0, 400 + frame, 130 + (cal_->Height() - cal_->ClientHeight()));
  EXPECT_EQ(cal_->DayWidth(), (400 - 20) / 7);
  EXPECT_EQ(cal_->Width(), 7 * 54 + 20 + frame);
}

TEST_F(Calendar, ItPaintsTodaySelectionMarksAndNeighbouringDays) {
  cal_->SetYear(2026);
  cal_->SetMonth(2);
  cal_->SetDayWidth(24);
  cal_->SetDayHeight(20);
  cal_->ShowNextMonth = true;
  cal_->NextMonthColor = clLime;
  cal_->SelectionColor = clBlue;
  cal_->OnMark = [](TObject*, TDateTime day, bool& mark) { mark = day == EncodeDate(2026, 2, 18); };
  cal_->SetSelectionRange(EncodeDate(2026, 2, 3), EncodeDate(2026, 2, 4));
  form_->Show();
  guitest::Flush();
  const QImage img = guitest::Grab(*cal_);
  auto count = [&](const TRect& r, TColor color) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) n += guitest::PixelAt(img, x, y) == color;
    return n;
  };
  // Counts dark pixels inside the cell, leaving out its outermost ring so that lines drawn on the
  // edge are not taken for text.
  auto dark = [&](const TRect& r) {
    int n = 0;
    for (int y = r.Top + 1; y < r.Bottom - 1; ++y)
      for (int x = r.Left + 1; x < r.Right - 1; ++x) n += qGray(img.pixel(x, y)) < 100;
    return n;
  };
  const TRect today = cal_->DayRect(0, 0, 10);
  // A one-pixel outline round a 24 by 20 cell has 84 pixels, so more than 40 means a frame even if
  // it is drawn a little inside. The 11th has to have none.
  EXPECT_GT(count(today, clRed), 2 * 20) << "today is not framed";
  EXPECT_EQ(count(cal_->DayRect(0, 0, 11), clRed), 0);
  // The cell has 480 pixels. The number is painted over the fill, so the test asks for more than
  // 200 and not for all of them.
  EXPECT_GT(count(cal_->DayRect(0, 0, 3), clBlue), 20 * 10) << "the selection is not filled";
  EXPECT_EQ(count(cal_->DayRect(0, 0, 5), clBlue), 0);
  // The 17th is the plain neighbour to measure against: both numbers have two digits and start
  // with 1, so clearly more dark pixels on the 18th point to bold type.
  EXPECT_GT(dark(cal_->DayRect(0, 0, 18)), dark(cal_->DayRect(0, 0, 17)) + 3) << "the marked day is not bold";
  // February 2026 ends on a Saturday: its last row is full, so no March day shows.
  EXPECT_EQ(count({0, 0, cal_->ClientWidth(), cal_->ClientHeight()}, clLime), 0);
  cal_->SetMonth(3);  // 31 March 2026 is a Tuesday: 1 to 4 April follow it
  guitest::Flush();
  const QImage march = guitest::Grab(*cal_);
  const TRect after = cal_->DayRect(0, 0, 31);
  int lime = 0;
  // Looks just at the row of the 31st, from the right edge of its cell to the 10-pixel margin,
  // where the days of April are.
  for (int y = after.Top; y < after.Bottom; ++y)
    for (int x = after.Right; x < cal_->ClientWidth() - 10; ++x) {
      const QRgb p = march.pixel(x, y);
      // Smoothed text blends its colour with the background, so near-lime pixels are counted
      // instead of exact ones.
      lime += qGreen(p) > 160 && qRed(p) < 120 && qBlue(p) < 120;
    }
  EXPECT_GT(lime, 4) << "the next month's days are not painted in their colour";
  form_->Hide();
}

}  // namespace
