// The month view on offscreen windows: what lies where (hit tests), the
// selection the user makes with the mouse and the one the program sets,
// bounds, several months, day states, and what it paints.
#include "gui/monthcal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/gui/gui_support.h"

namespace {

// The clock stands on 10 February 2024 for every test here.
class MonthView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed clock reads noon, not midnight, so a test that goes to today also shows that the
    // time of day is dropped: the selection must equal the bare date.
    SetNowFunction([] { return EncodeDate(2024, 2, 10) + 0.5; });
    form = std::make_unique<TForm>(nullptr);
    form->SetBorderStyle(bsNone);
    form->SetBounds(10, 10, 600, 420);
    view = new TMonthView(form.get());
    view->SetParent(form.get());
    // The view gets exactly its minimum size so that one month fits; tests that change the style
    // or want more months measure and size it again.
    TRect r = view->MinReqRect();
    view->SetBounds(0, 0, r.Width(), r.Height());
    // Day 0 is Monday and 6 is Sunday. Setting it here fixes the columns the date positions below
    // rely on.
    view->SetFirstDayOfWeek(0);
    view->SetDisplayedMonth(2024, 2);
  }
  void TearDown() override {
    // The form goes first, while the fixed clock is still in place; the clock is then cleared so
    // that it does not leak into other tests.
    form.reset();
    SetNowFunction({});
  }
  // The midpoint lies inside any rectangle that has an area. An empty rectangle, as for a day that
  // is not shown, would give a meaningless point.
  static TPoint Center(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }
  // Takes a point in the view's own coordinates, the same ones its rectangles use, and shows the
  // form first so that the click lands on a visible widget.
  void ClickAt(TPoint p) {
    form->Show();
    guitest::Click(view->Widget(), QPoint(p.X, p.Y));
  }

  std::unique_ptr<TForm> form;
  // Created with the form as owner and parent, so it is never deleted here and must not be used
  // after the form is reset.
  TMonthView* view = nullptr;
};

TEST_F(MonthView, HitTestsNameEveryPartOfTheMonth) {
  view->SetMonthStyle(MCS_WEEKNUMBERS);
  // Measured again because the week number column changes the space the month needs.
  TRect r = view->MinReqRect();
  view->SetBounds(0, 0, r.Width(), r.Height());
  TRect feb15 = view->DayRect(EncodeDate(2024, 2, 15));
  TRect jan29 = view->DayRect(EncodeDate(2024, 1, 29));  // the Monday the first row starts with
  TRect mar1 = view->DayRect(EncodeDate(2024, 3, 1));
  // The points below are worked out from these three rectangles, so a day without a cell stops the
  // test here.
  ASSERT_FALSE(feb15.Width() == 0);
  ASSERT_FALSE(jan29.Width() == 0);
  ASSERT_FALSE(mar1.Width() == 0);
  struct Case {
    TPoint at;
    Cardinal hit;
    TDateTime date;
  } cases[] = {
      {Center(view->PrevButtonRect()), MCHT_TITLEBTNPREV, 0},
      {Center(view->NextButtonRect()), MCHT_TITLEBTNNEXT, 0},
      {Center(view->TitleMonthRect()), MCHT_TITLEMONTH, 0},
      {Center(view->TitleYearRect()), MCHT_TITLEYEAR, 0},
      {Center(feb15), MCHT_CALENDARDATE, EncodeDate(2024, 2, 15)},
      {Center(jan29), MCHT_CALENDARDATEPREV, EncodeDate(2024, 1, 29)},
      {Center(mar1), MCHT_CALENDARDATENEXT, EncodeDate(2024, 3, 1)},
      {{feb15.Left + 2, jan29.Top - 6}, MCHT_CALENDARDAY, 0},
      {{jan29.Left - 6, feb15.Top + 3}, MCHT_CALENDARWEEKNUM, EncodeDate(2024, 2, 12)},
      {Center(view->TodayRect()), MCHT_TODAYLINK, 0},
  };
  // Two points are offsets from day cells: 6 above the first row falls on the day names, and 6
  // left of the first column falls on the week numbers. The latter reports the Monday of its week,
  // 12 February for the row holding the 15th. Parts that stand for no date report 0.
  for (const Case& c : cases) {
    TMCHitTestInfo info = view->HitTest(c.at);
    EXPECT_EQ(info.Hit, c.hit) << c.at.X << "," << c.at.Y;
    EXPECT_EQ(info.Date, c.date) << c.at.X << "," << c.at.Y;
  }
  // Monday first: 1 February 2024 (a Thursday) stands in the fourth column;
  // Sunday first moves it one column right.
  TRect thu = view->DayRect(EncodeDate(2024, 2, 1));
  // Taking the difference of two left edges cancels the week number column, leaving whole day
  // columns only.
  EXPECT_EQ(thu.Left - jan29.Left, 3 * thu.Width());
  view->SetFirstDayOfWeek(6);
  EXPECT_EQ(view->DayRect(EncodeDate(2024, 2, 1)).Left - view->DayRect(EncodeDate(2024, 1, 28)).Left,
            4 * thu.Width());
}

TEST_F(MonthView, SelectionRefusesDaysOutsideTheBoundsAndRangesAboveTheCount) {
  // Both bounds are inclusive: the 4th and the 21st are refused, while the 20th itself is
  // accepted.
  view->SetRange(GDTR_MIN | GDTR_MAX, EncodeDate(2024, 2, 5), EncodeDate(2024, 2, 20));
  EXPECT_FALSE(view->SetCurSel(EncodeDate(2024, 2, 4)));
  EXPECT_FALSE(view->SetCurSel(EncodeDate(2024, 2, 21)));
  EXPECT_TRUE(view->SetCurSel(EncodeDate(2024, 2, 20)));
  EXPECT_EQ(view->CurSel(), EncodeDate(2024, 2, 20));
  // A range needs the multi-select style and must fit the count.
  EXPECT_FALSE(view->SetSelRange(EncodeDate(2024, 2, 6), EncodeDate(2024, 2, 8)));
  view->SetMonthStyle(MCS_MULTISELECT);
  view->SetMaxSelCount(3);
  // The count includes both ends: the 6th to the 9th is four days and is refused, the 6th to the
  // 8th is three and fits. The accepted call gives its ends in reverse, and they come back in
  // order.
  EXPECT_FALSE(view->SetSelRange(EncodeDate(2024, 2, 6), EncodeDate(2024, 2, 9)));
  EXPECT_TRUE(view->SetSelRange(EncodeDate(2024, 2, 8), EncodeDate(2024, 2, 6)));
  TDateTime s, e;
  view->GetSelRange(s, e);
  EXPECT_EQ(s, EncodeDate(2024, 2, 6));
  EXPECT_EQ(e, EncodeDate(2024, 2, 8));
  // Tightening the bounds moves the selection inside them.
  view->SetRange(GDTR_MIN, EncodeDate(2024, 2, 12), 0);
  view->GetSelRange(s, e);
  EXPECT_EQ(s, EncodeDate(2024, 2, 12));
  // Selecting a day of another month shows that month.
  view->SetMonthStyle(0);
  // This date lies far past the earlier upper bound of 20 February 2024. It is accepted because
  // the last SetRange call passed only GDTR_MIN, which lifted the upper bound.
  EXPECT_TRUE(view->SetCurSel(EncodeDate(2025, 7, 4)));
  Word y, m;
  view->DisplayedMonth(y, m);
  EXPECT_EQ(y, 2025);
  EXPECT_EQ(m, 7);
}

TEST_F(MonthView, ClicksSelectDaysMoveToNeighbouringMonthsAndGoToToday) {
  std::vector<std::pair<TDateTime, TDateTime>> changes;
  view->OnSelChange = [&](TMonthView*, TDateTime s, TDateTime e) { changes.push_back({s, e}); };
  view->SetRange(GDTR_MAX, 0, EncodeDate(2024, 2, 20));
  // Set by the program, so it must not reach OnSelChange: the first change recorded below is the
  // click on the 14th.
  view->SetCurSel(EncodeDate(2024, 2, 3));
  ClickAt(Center(view->DayRect(EncodeDate(2024, 2, 14))));
  EXPECT_EQ(view->CurSel(), EncodeDate(2024, 2, 14));
  // A day past the bound stays greyed and unselectable.
  ClickAt(Center(view->DayRect(EncodeDate(2024, 2, 25))));
  EXPECT_EQ(view->CurSel(), EncodeDate(2024, 2, 14));
  // A day of January in the first row selects it and shows January.
  ClickAt(Center(view->DayRect(EncodeDate(2024, 1, 30))));
  EXPECT_EQ(view->CurSel(), EncodeDate(2024, 1, 30));
  Word y, m;
  view->DisplayedMonth(y, m);
  EXPECT_EQ(m, 1);
  // The button changes the month shown but not the selection, so it adds no entry to the changes.
  ClickAt(Center(view->NextButtonRect()));
  view->DisplayedMonth(y, m);
  EXPECT_EQ(m, 2);
  ClickAt(Center(view->TodayRect()));
  EXPECT_EQ(view->CurSel(), EncodeDate(2024, 2, 10));
  // Three of the five clicks changed the selection: the 14th, 30 January and today. The refused
  // day and the next button reported nothing.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].first, EncodeDate(2024, 2, 14));
  EXPECT_EQ(changes[1].first, EncodeDate(2024, 1, 30));
  EXPECT_EQ(changes[2].second, EncodeDate(2024, 2, 10));
}

TEST_F(MonthView, DraggingAcrossDaysSelectsARangeFromTheAnchorUpToTheCount) {
  view->SetMonthStyle(MCS_MULTISELECT);
  view->SetMaxSelCount(5);
  form->Show();
  QWidget* w = view->Widget();
  auto at = [&](int day) {
    TPoint p = Center(view->DayRect(EncodeDate(2024, 2, day)));
    return QPoint(p.X, p.Y);
  };
  // The press sets the anchor, the 12th, from which every later move of this drag is measured.
  guitest::Mouse(w, QEvent::MouseButtonPress, at(12));
  guitest::Mouse(w, QEvent::MouseMove, at(14), Qt::NoButton, Qt::LeftButton);
  TDateTime s, e;
  view->GetSelRange(s, e);
  EXPECT_EQ(s, EncodeDate(2024, 2, 12));
  EXPECT_EQ(e, EncodeDate(2024, 2, 14));
  // Past the count the range stops at five days; backwards it runs to the anchor.
  guitest::Mouse(w, QEvent::MouseMove, at(22), Qt::NoButton, Qt::LeftButton);
  view->GetSelRange(s, e);
  // Five days counted from the anchor: 12 + 5 - 1 = 16, although the mouse is on the 22nd.
  EXPECT_EQ(e, EncodeDate(2024, 2, 16));
  guitest::Mouse(w, QEvent::MouseMove, at(9), Qt::NoButton, Qt::LeftButton);
  view->GetSelRange(s, e);
  // Crossing the anchor turns the range round. The 9th to the 12th is four days, within the count,
  // so nothing is cut off.
  EXPECT_EQ(s, EncodeDate(2024, 2, 9));
  EXPECT_EQ(e, EncodeDate(2024, 2, 12));
  guitest::Mouse(w, QEvent::MouseButtonRelease, at(9), Qt::LeftButton, Qt::NoButton);
  // With the button released, a move must no longer extend the range.
  guitest::Mouse(w, QEvent::MouseMove, at(20), Qt::NoButton, Qt::NoButton);
  view->GetSelRange(s, e);
  EXPECT_EQ(e, EncodeDate(2024, 2, 12));
}

TEST_F(MonthView, ALargerViewShowsAGridOfMonthsAndAsksDayStatesForThePartlyShownOnes) {
  view->SetMonthStyle(MCS_DAYSTATE);
  TRect r = view->MinReqRect();
  // Twice the minimum width plus 10 spare leaves room for two months side by side, but not for a
  // third or a second row.
  view->SetBounds(0, 0, 2 * r.Width() + 10, r.Height());
  EXPECT_EQ(view->VisibleMonths(), 2);
  EXPECT_EQ(view->MonthDelta(), 2);
  TDateTime first, last;
  EXPECT_EQ(view->GetMonthRange(GMR_VISIBLE, first, last), 2);
  EXPECT_EQ(first, EncodeDate(2024, 2, 1));
  EXPECT_EQ(last, EncodeDate(2024, 3, 31));
  std::vector<std::pair<int, int>> asked;
  view->OnGetDayState = [&](TMonthView*, Word y, Word m, int count, std::vector<Cardinal>& masks) {
    // Year and month are packed into one number, so January 2024 is recorded as 202401.
    asked.push_back({y * 100 + m, count});
    for (Cardinal& mask : masks) mask = 1u | (1u << 28);  // the 1st and the 29th
  };
  // Four months: the end of January before February's first day, February, March, and the start of
  // April. March 2024 ends on a Sunday, so the April days stand in a further row of their own.
  EXPECT_EQ(view->GetMonthRange(GMR_DAYSTATE, first, last), 4);
  EXPECT_EQ(first, EncodeDate(2024, 1, 29));
  EXPECT_TRUE(view->IsDayBold(EncodeDate(2024, 2, 1)));
  EXPECT_TRUE(view->IsDayBold(EncodeDate(2024, 2, 29)));
  EXPECT_FALSE(view->IsDayBold(EncodeDate(2024, 2, 2)));
  EXPECT_TRUE(view->IsDayBold(EncodeDate(2024, 3, 1)));
  // Four lookups over two months cost a single question, since the answers are kept while the view
  // stays put.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(202401, 4));
  // Moving the view asks again, once.
  view->ScrollMonths(2);
  EXPECT_FALSE(view->IsDayBold(EncodeDate(2024, 4, 2)));
  EXPECT_TRUE(view->IsDayBold(EncodeDate(2024, 4, 1)));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], std::make_pair(202404, 3));  // April starts on the first day: no March days
}

TEST_F(MonthView, PaintsTitlesSelectionAndTheirColours) {
  view->SetMonthColor(MCSC_TITLEBK, clNavy);
  view->SetMonthColor(MCSC_MONTHBK, clYellow);
  view->SetMonthColor(MCSC_TITLETEXT, clRed);
  view->SetCurSel(EncodeDate(2024, 2, 14));
  // Bold days asked for while painting leave the colours of the text alone.
  view->SetMonthStyle(MCS_DAYSTATE);
  // Bit 13 is the 14th, the selected day, so the number checked for its colour below is also a
  // bold one.
  view->OnGetDayState = [](TMonthView*, Word, Word, int, std::vector<Cardinal>& masks) {
    for (Cardinal& m : masks) m = 1u << 13;
  };
  form->Show();
  guitest::Flush();
  QImage img = guitest::Grab(*view);
  // Setting this variable to a file name keeps the painted image for a look by eye; unset or
  // empty, nothing is written.
  if (const char* png = std::getenv("VELMORA_MONTHVIEW_PNG"); png && *png) img.save(png);
  TRect title = view->PrevButtonRect();
  EXPECT_EQ(guitest::PixelAt(img, title.Right + 2, title.Top + 1), clNavy);
  TRect sel = view->DayRect(EncodeDate(2024, 2, 14));
  // Sampled near the cell's corner, away from the digits: the selection is filled with the title's
  // background colour.
  EXPECT_EQ(guitest::PixelAt(img, sel.Left + 1, sel.Bottom - 2), clNavy);
  int red = 0;
  for (int x = sel.Left; x < sel.Right; ++x)
    for (int y = sel.Top; y < sel.Bottom; ++y) {
      QRgb px = img.pixel(x, y);
      // Only nearly pure red counts. Navy fails on red, yellow fails on green, and edge pixels
      // blended half with navy are too dark, so the sum holds the solid parts of the digits.
      if (qRed(px) > 200 && qGreen(px) < 80 && qBlue(px) < 80) ++red;
    }
  EXPECT_GT(red, 5) << "the selected day's number is drawn in the title text colour";
  TRect other = view->DayRect(EncodeDate(2024, 2, 15));
  // The neighbouring day is not selected and keeps the month background, so the navy fill stays
  // within its own cell.
  EXPECT_EQ(guitest::PixelAt(img, other.Left + 1, other.Bottom - 2), clYellow);
}

}  // namespace
