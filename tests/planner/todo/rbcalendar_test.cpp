// The multi-month calendar: its month grid and clamps, where each day sits,
// the size it takes, and what it paints (read back as pixels).
#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <memory>
#include <vector>

#include "planner/todo/rbcalendar.h"
#include "gui/forms.h"
#include "platform/rtl/datetime.h"
#include "tests/planner/qt_app.h"
#include "tests/gui/gui_support.h"

namespace {

using planner::TRBCalendar;

// Puts a calendar on a form with the clock fixed at 10 February 2026, which decides both the month
// it opens on and the day it treats as today. The form owns the calendar, so cal_ is a plain
// pointer that must not be deleted here.
class Calendar : public testing::Test {
 protected:
  void SetUp() override {
    plannertest::EnsureQtApplication();
    SetNowFunction([] { return EncodeDate(2026, 2, 10) + EncodeTime(9, 0, 0, 0); });
    form_ = std::make_unique<TForm>(nullptr);
    form_->SetBounds(0, 0, 700, 400);
    cal_ = new TRBCalendar(form_.get());
    cal_->SetParent(form_.get());
  }
  void TearDown() override { SetNowFunction(nullptr); }
  std::unique_ptr<TForm> form_;
  TRBCalendar* cal_ = nullptr;
};

TEST_F(Calendar, TheMonthGridFollowsYearMonthAndCountsWithinTheirLimits) {
  EXPECT_EQ(cal_->Year(), 2026);
  EXPECT_EQ(cal_->Month(), 2);
  TRBCalendar& c = *cal_;
  // Each row sets a value just outside a limit and reads back the nearest allowed one: month 13
  // becomes 12, year 10000 becomes 9999. The rows run in order on the same calendar, so the
  // settings they leave behind have to be set again below wherever they matter.
  const struct {
    std::function<void(int)> set;
    std::function<int()> get;
    int value, expect;
  } clamps[] = {
      {[&](int v) { c.SetMonth(v); }, [&] { return c.Month(); }, 0, 1},
      {[&](int v) { c.SetMonth(v); }, [&] { return c.Month(); }, 13, 12},
      {[&](int v) { c.SetYear(v); }, [&] { return c.Year(); }, 0, 1},
      {[&](int v) { c.SetYear(v); }, [&] { return c.Year(); }, 10000, 9999},
      {[&](int v) { c.SetMonthsInWidth(v); }, [&] { return c.MonthsInWidth(); }, 11, 10},
      {[&](int v) { c.SetMonthsInHeight(v); }, [&] { return c.MonthsInHeight(); }, 0, 1},
  };
  for (const auto& k : clamps) {
    k.set(k.value);
    EXPECT_EQ(k.get(), k.expect) << k.value;
  }
  cal_->SetMonthsInWidth(3);
  cal_->SetYear(1999);
  cal_->SetMonth(11);
  // Month, year and number of days for three columns starting at November 1999. The third column
  // has to carry into the next year, and LastDate has to follow it to 31 January 2000.
  const int want[3][3] = {{11, 1999, 30}, {12, 1999, 31}, {1, 2000, 31}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cal_->MonthAt(i, 0).month, want[i][0]);
    EXPECT_EQ(cal_->MonthAt(i, 0).year, want[i][1]);
    EXPECT_EQ(cal_->MonthAt(i, 0).days, want[i][2]);
  }
  EXPECT_EQ(cal_->FirstDate(), EncodeDate(1999, 11, 1));
  EXPECT_EQ(cal_->LastDate(), EncodeDate(2000, 1, 31));
  cal_->SetMonthsInWidth(1);
  // The Gregorian leap year rules one by one: 2000 is divisible by 400, 1900 by 100 but not by
  // 400, 2028 by 4 alone, and 2027 by none of them.
  for (auto [year, days] : {std::pair{2000, 29}, {1900, 28}, {2028, 29}, {2027, 28}}) {
    cal_->SetYear(year);
    cal_->SetMonth(2);
    EXPECT_EQ(cal_->MonthAt(0, 0).days, days) << year;
  }
}

TEST_F(Calendar, DaysSitInTheirWeekdayColumnsAndTheControlFitsItsMonths) {
  cal_->SetYear(2026);
  cal_->SetMonth(2);  // 1 February 2026 is a Sunday
  // The column is the distance from the first weekday, and a full week moves one row down. With
  // Sunday first, day 28 is 27 days after the 1st: row 27 / 7 = 3, column 27 % 7 = 6. With Monday
  // first, Sunday the 1st falls in column 6 and the 2nd opens row 1.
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
    // Days are 16 by 16 pixels by default, after a left margin of 10 and 33 pixels from the top.
    // Day 28 with Sunday first is therefore expected at 10 + 96 = 106 and 33 + 48 = 81.
    EXPECT_EQ(r.Left, 10 + c.col * 16) << c.first << " day " << c.day;
    EXPECT_EQ(r.Top, 16 + 16 + 1 + c.row * 16) << c.first << " day " << c.day;
  }
  // Width taken by the border alone. Outer sizes need it added, while the month sizes are checked
  // on the client area.
  const Integer frame = cal_->Width() - cal_->ClientWidth();
  cal_->SetMonthsInWidth(3);
  EXPECT_EQ(cal_->ClientWidth(), 3 * (7 * 16 + 20));
  EXPECT_EQ(cal_->ClientHeight(), 6 * 16 + 16 + 16 + 3);
  cal_->SetMonthsInWidth(1);
  cal_->SetFixedSize(false);
  // Without a fixed size the day width follows from the bounds: (400 - 20) / 7 = 54, rounded down.
  // The control then shrinks to whole days, 7 * 54 + 20 = 398 pixels of client width instead of
  // the 400 asked for.
  cal_->SetBounds(0, 0, 400 + frame, 130 + (cal_->Height() - cal_->ClientHeight()));
  EXPECT_EQ(cal_->DayWidth(), (400 - 20) / 7);
  EXPECT_EQ(cal_->Width(), 7 * 54 + 20 + frame);
}

// Owner-drawn days and captions replace the calendar's own drawing, the
// button look frames the captions and step buttons, and the border comes and
// goes with the border style while the control still fits its months.
TEST_F(Calendar, OwnerDrawingButtonLookAndBorder) {
  cal_->SetYear(2026);
  cal_->SetMonth(2);
  cal_->SetMonthsInWidth(2);
  cal_->SetSelectionRange(EncodeDate(2026, 2, 3), EncodeDate(2026, 2, 3));
  // The handler answers through its reference parameter, for one day at a time; only the 18th is
  // marked.
  cal_->OnMark = [](TObject*, TDateTime day, bool& mark) { mark = day == EncodeDate(2026, 2, 18); };
  struct Cell {
    TDateTime day;
    bool selected, marked, in_month;
    TRect rect;
  };
  std::vector<Cell> cells;
  std::vector<std::pair<int, int>> captions;
  cal_->CustomCellsDraw = true;
  cal_->CustomCaptionsDraw = true;
  // Records what the calendar passes in and paints the cell in one colour, so that both the
  // arguments and the replaced drawing can be checked.
  cal_->OnCellDraw = [&](TObject*, TDateTime day, bool sel, bool mark, bool in_month, TCanvas* c, const TRect& r) {
    cells.push_back({day, sel, mark, in_month, r});
    c->Brush()->SetColor(clLime);
    c->FillRect(r);
  };
  cal_->OnCaptionDraw = [&](TObject*, int month, int year, TCanvas* c, const TRect& r) {
    captions.emplace_back(month, year);
    c->Brush()->SetColor(clFuchsia);
    c->FillRect(r);
  };
  form_->Show();
  guitest::Flush();
  QImage img = guitest::Grab(*cal_);
  // Lower bounds, here and for the two counters below, because the calendar may paint more than
  // once before the picture is taken and each pass adds its cells again. February and March 2026
  // have 28 + 31 = 59 days.
  ASSERT_EQ(cells.size() >= 28u + 31u, true);
  EXPECT_EQ(captions.front(), std::make_pair(2, 2026));
  EXPECT_EQ(captions.back(), std::make_pair(3, 2026));
  int selected = 0, marked = 0;
  for (const Cell& c : cells) {
    selected += c.selected;
    marked += c.marked;
    if (c.day == EncodeDate(2026, 2, 3)) {
      EXPECT_TRUE(c.selected);
    }
  }
  EXPECT_GE(selected, 1);
  EXPECT_GE(marked, 1);
  // The 9th is neither selected nor marked. Its centre would carry the calendar's own drawing if
  // the handler's fill had not replaced it.
  const TRect d = cal_->DayRect(0, 0, 9);
  EXPECT_EQ(guitest::PixelAt(img, (d.Left + d.Right) / 2, (d.Top + d.Bottom) / 2), clLime);
  EXPECT_EQ(guitest::PixelAt(img, cal_->MonthWidth() / 2, 2), clFuchsia);

  // The button look: the captions are push buttons beside scroll arrows.
  cal_->CustomCellsDraw = cal_->CustomCaptionsDraw = false;
  cal_->FlatLook = true;
  cal_->Invalidate();
  guitest::Flush();
  const QImage flat = guitest::Grab(*cal_);
  cal_->FlatLook = false;
  cal_->Invalidate();
  guitest::Flush();
  const QImage buttons = guitest::Grab(*cal_);
  // Compares the square at the top left corner, as wide as the caption is high, where the
  // step-back button sits. More than 10 differing pixels are required, so a stray pixel does not
  // pass for a button frame.
  int differ = 0;
  for (int y = 0; y < cal_->CaptionHeight(); ++y)
    for (int x = 0; x < cal_->CaptionHeight(); ++x) differ += flat.pixel(x, y) != buttons.pixel(x, y);
  EXPECT_GT(differ, 10) << "the step button looks the same";
  // A sample below the captions, in the second month, must be the same in both looks.
  EXPECT_EQ(flat.pixel(cal_->MonthWidth() + 20, 40), buttons.pixel(cal_->MonthWidth() + 20, 40))
      << "the days changed with the captions";

  // The border: a sunken edge by default, none without a border style; the
  // client area keeps fitting two months.
  const Integer framed = cal_->Width() - cal_->ClientWidth();
  EXPECT_GT(framed, 0);
  cal_->SetBorderStyle(bsNone);
  guitest::Flush();
  // With no border the outer and client widths agree, and the client area must still be exactly
  // two months wide: the control resizes itself rather than giving the freed pixels to the months.
  EXPECT_EQ(cal_->Width() - cal_->ClientWidth(), 0);
  EXPECT_EQ(cal_->ClientWidth(), 2 * cal_->MonthWidth());
  cal_->SetBorderStyle(bsSingle);
  // A single border without the 3D look still has to take some width. Only its presence is
  // checked, as its thickness may differ from the sunken edge.
  cal_->SetCtl3D(false);
  guitest::Flush();
  EXPECT_GT(cal_->Width() - cal_->ClientWidth(), 0);
  EXPECT_EQ(cal_->ClientWidth(), 2 * cal_->MonthWidth());
  EXPECT_EQ(cal_->ClientHeight(), cal_->MonthHeight());
}

TEST_F(Calendar, ItPaintsTodaySelectionMarksAndNeighbouringDays) {
  cal_->SetYear(2026);
  cal_->SetMonth(2);
  // Larger cells than the default 16 by 16 give the pixel counts below room: one cell now has 24 *
  // 20 = 480 pixels.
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
  // Counts exact colour matches; the right and bottom edges of a rectangle are not part of it. It
  // reads the February picture, so it cannot be used on the March one further down.
  auto count = [&](const TRect& r, TColor color) {
    int n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) n += guitest::PixelAt(img, x, y) == color;
    return n;
  };
  // Counts the dark pixels of the day number as a measure of how heavy the text is. The outermost
  // pixel on each side is skipped to keep a cell's edge out of the count.
  auto dark = [&](const TRect& r) {
    int n = 0;
    for (int y = r.Top + 1; y < r.Bottom - 1; ++y)
      for (int x = r.Left + 1; x < r.Right - 1; ++x) n += qGray(img.pixel(x, y)) < 100;
    return n;
  };
  const TRect today = cal_->DayRect(0, 0, 10);
  // More than the two upright sides of a 20-pixel-high cell, so a frame that lacks its top and
  // bottom at one pixel thickness would fail.
  EXPECT_GT(count(today, clRed), 2 * 20) << "today is not framed";
  EXPECT_EQ(count(cal_->DayRect(0, 0, 11), clRed), 0);
  // The threshold is 200 of the cell's 480 pixels, which leaves room for the number drawn over the
  // fill.
  EXPECT_GT(count(cal_->DayRect(0, 0, 3), clBlue), 20 * 10) << "the selection is not filled";
  EXPECT_EQ(count(cal_->DayRect(0, 0, 5), clBlue), 0);
  EXPECT_GT(dark(cal_->DayRect(0, 0, 18)), dark(cal_->DayRect(0, 0, 17)) + 3) << "the marked day is not bold";
  // February 2026 ends on a Saturday: its last row is full, so no March day shows.
  EXPECT_EQ(count({0, 0, cal_->ClientWidth(), cal_->ClientHeight()}, clLime), 0);
  cal_->SetMonth(3);  // 31 March 2026 is a Tuesday: 1 to 4 April follow it
  // The new month has to be painted before a second picture is taken, since img still shows
  // February.
  guitest::Flush();
  const QImage march = guitest::Grab(*cal_);
  const TRect after = cal_->DayRect(0, 0, 31);
  int lime = 0;
  for (int y = after.Top; y < after.Bottom; ++y)
    for (int x = after.Right; x < cal_->ClientWidth() - 10; ++x) {
      // Smoothed text rarely has the pure colour, so any clearly green pixel counts. The area runs
      // from the right edge of the 31st to the 10-pixel margin.
      const QRgb p = march.pixel(x, y);
      lime += qGreen(p) > 160 && qRed(p) < 120 && qBlue(p) < 120;
    }
  EXPECT_GT(lime, 4) << "the next month's days are not painted in their colour";
  form_->Hide();
}

}  // namespace

namespace {

// Sends mouse events straight to the calendar's client widget, with February and March 2026 side
// by side, and counts the selection events in changes_. The caption list is off, so that a press
// on a caption opens nothing; the tests about that list switch it on themselves.
class CalendarMouse : public Calendar {
 protected:
  void SetUp() override {
    Calendar::SetUp();
    cal_->SetYear(2026);
    cal_->SetMonth(2);  // starts on a Sunday; 1 March 2026 is a Sunday too
    cal_->SetMonthsInWidth(2);
    cal_->EnableCaptionPopup = false;
    cal_->OnSelectionChange = [this](TObject*) { ++changes_; };
    form_->Show();
    guitest::Flush();
  }
  // Centre of a day's cell; col picks the month, 0 for February and 1 for March.
  QPoint At(int day, int col = 0) const {
    const TRect r = cal_->DayRect(col, 0, day);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  void Press(QPoint p) { guitest::Mouse(cal_->ClientWidget(), QEvent::MouseButtonPress, p); }
  // A Qt move event names no button of its own and reports the left one as held, which is what
  // makes it a drag. Release is the opposite: it names the left button and reports none as held
  // any more.
  void Move(QPoint p) { guitest::Mouse(cal_->ClientWidget(), QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
  void Release(QPoint p) {
    guitest::Mouse(cal_->ClientWidget(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  }
  // Takes days counted from 1 February, relying on a TDateTime counting whole days: 10 gives 1
  // February + 9.
  void ExpectSelected(int from, int to, const char* what) {
    EXPECT_EQ(cal_->SelectionStart(), EncodeDate(2026, 2, 1) + from - 1) << what;
    EXPECT_EQ(cal_->SelectionEnd(), EncodeDate(2026, 2, 1) + to - 1) << what;
  }
  int changes_ = 0;
};

TEST_F(CalendarMouse, ClicksAndDragsSelectAsTheSelectionKindSays) {
  cal_->SelectionKind = planner::skSingleDay;
  Press(At(10));
  Move(At(12));
  EXPECT_EQ(changes_, 0) << "the event fires on release";
  Release(At(12));
  ExpectSelected(10, 10, "single day");
  EXPECT_EQ(changes_, 1);

  // The day pressed stays the anchor for the whole drag. Two days away selects 10 to 12, seven
  // days away (the 17th) widens to the month, and coming back to the 13th must return to 10 to 13,
  // not shrink from the month.
  cal_->SelectionKind = planner::skProgressive;
  Press(At(10));
  Move(At(12));
  ExpectSelected(10, 12, "progressive, near");
  Move(At(17));
  ExpectSelected(1, 28, "progressive, a week away: the whole month");
  Move(At(13));
  ExpectSelected(10, 13, "progressive, back");
  Release(At(13));

  cal_->SelectionKind = planner::skFree;
  Press(At(20));
  // Dragging from the 20th back to the 3rd must still give a start before the end.
  Move(At(3));
  Release(At(3));
  ExpectSelected(3, 20, "free, backwards");

  cal_->SelectionKind = planner::skWeek;
  Press(At(11));  // Wednesday of the second row: that row, Sunday 8 to Saturday 14
  Release(At(11));
  ExpectSelected(8, 14, "week");
  // One event for each of the four releases; the moves in between, even those that changed the
  // range, add none.
  EXPECT_EQ(changes_, 4);
}

TEST_F(CalendarMouse, APreviousMonthDayIsSelectedAndBroughtIntoView) {
  cal_->SetFirstWeekDay(planner::fwdMonday);  // 1 February is a Sunday: six January days before it
  cal_->ShowPrevMonth = true;
  cal_->SelectionKind = planner::skSingleDay;
  // Measured before the press, because selecting a January day shifts the months. The 1st sits in
  // the last column, so half a cell to the left of its edge is the middle of 31 January.
  const TRect first = cal_->DayRect(0, 0, 1);
  const QPoint jan31(first.Left - 16 / 2, (first.Top + first.Bottom) / 2);
  Press(jan31);
  Release(jan31);
  EXPECT_EQ(cal_->SelectionStart(), EncodeDate(2026, 1, 31));
  EXPECT_EQ(cal_->Month(), 1);
  EXPECT_EQ(changes_, 1);
}

TEST_F(CalendarMouse, HoldingAStepButtonStepsAtOnceThenEvery500And200Milliseconds) {
  // The step-forward button lies at the right end of the caption row, and the step-back button at
  // its left end, at (8, 8).
  const QPoint next(cal_->ClientWidth() - 8, 8);
  Press(next);
  EXPECT_EQ(cal_->Month(), 3);
  TTimer* t = cal_->StepTimer();
  EXPECT_TRUE(t->Enabled());
  EXPECT_EQ(t->Interval(), 500u);
  // The clock runs on: the timer fires at 500, 700 and 900 ms.
  for (int tick = 0; tick < 3; ++tick) {
    // Calling the handler directly stands for time passing, without waiting. The press has already
    // stepped from February to March; three ticks bring it to June, and the first of them shortens
    // the interval from 500 to 200.
    t->OnTimer()(t);
    EXPECT_EQ(t->Interval(), 200u);
  }
  EXPECT_EQ(cal_->Month(), 6) << "one second held steps four months";
  Release(next);
  EXPECT_FALSE(t->Enabled());
  Press(QPoint(8, 8));
  EXPECT_EQ(cal_->Month(), 5);
  t->OnTimer()(t);
  Release(QPoint(8, 8));
  EXPECT_EQ(cal_->Month(), 4);
  EXPECT_EQ(cal_->Year(), 2026);
}

TEST_F(CalendarMouse, ClicksBeyondTheMonthsAreIgnored) {
  // A parent's layout or a captured mouse can deliver points beyond the last
  // month: right of it, and far below (past the ten rows of months).
  cal_->SelectionKind = planner::skSingleDay;
  // The offsets of 20 and 60 land where a day would be if another month were shown there, so it is
  // the missing month that has to be noticed, not an empty margin. A selection of 0 means that
  // nothing is selected.
  const Integer w = cal_->MonthWidth(), h = cal_->MonthHeight();
  for (QPoint p : {QPoint(2 * w + 20, 60), QPoint(20, h + 60), QPoint(20, 11 * h + 60), QPoint(15 * w, 60)}) {
    Press(p);
    Release(p);
  }
  EXPECT_EQ(cal_->SelectionStart(), 0);
  EXPECT_EQ(changes_, 0);
}

TEST_F(CalendarMouse, SetSelectionFiresOnlyWhenTheRangeChanges) {
  const TDateTime d = EncodeDate(2026, 2, 5);
  cal_->SetSelection(d, d);
  cal_->SetSelection(d, d);
  EXPECT_EQ(changes_, 1);
  // A zero start clears both ends, whatever the end passed in. That differs from the range held so
  // far, so it counts as a second change.
  cal_->SetSelection(0, d);
  EXPECT_EQ(cal_->SelectionStart(), 0);
  EXPECT_EQ(cal_->SelectionEnd(), 0);
  EXPECT_EQ(changes_, 2);
}

}  // namespace

namespace {

TEST_F(CalendarMouse, TheMonthListOpensOnACaptionScrollsWhenHeldBeyondAndSetsTheMonth) {
  cal_->EnableCaptionPopup = true;
  planner::TRBCPopupListBox* list = cal_->PopupList();
  const QPoint caption(cal_->MonthWidth() + cal_->MonthWidth() / 2, 8);  // March 2026, the second month
  Press(caption);
  ASSERT_TRUE(list->IsShowing());
  // The clicked month is in the middle, at index 3, with three months on either side: March 2026
  // gives December 2025 to June 2026.
  ASSERT_EQ(list->ItemCount(), 7);
  EXPECT_EQ(list->Item(0), "December 2025");
  EXPECT_EQ(list->Item(3), "March 2026");
  EXPECT_EQ(list->Item(6), "June 2026");
  EXPECT_EQ(list->ItemIndex(), 3);
  // Pointer positions relative to the list, given in the calendar's coordinates.
  const TPoint top_left = list->ClientToScreen({0, 0});
  const TPoint cal_origin = cal_->ClientToScreen({0, 0});
  // The events keep going to the calendar while the list is open, so points on the list have to be
  // turned into the calendar's coordinates by way of the screen.
  auto in_list = [&](int x, int y) { return QPoint(top_left.X - cal_origin.X + x, top_left.Y - cal_origin.Y + y); };
  const int ih = list->ItemHeight(), h = list->ClientHeight();
  Move(in_list(10, ih / 2));
  EXPECT_EQ(list->ItemIndex(), 0);
  EXPECT_FALSE(list->ScrollTimer()->Enabled());
  // The further the pointer is beyond the list, the faster it scrolls: 600 ms within the first
  // item height, 400 in the second, 200 in the third and 50 past that. Above the list the same
  // distance gives the same interval.
  struct Case {
    int below;  // pixels below (negative: above) the list
    unsigned interval;
  } cases[] = {{ih / 2, 600}, {ih + ih / 2, 400}, {2 * ih + ih / 2, 200}, {3 * ih + 1, 50}, {-ih / 2, 600}};
  for (const Case& c : cases) {
    Move(in_list(10, c.below > 0 ? h + c.below : c.below));
    EXPECT_TRUE(list->ScrollTimer()->Enabled()) << c.below;
    EXPECT_EQ(list->ScrollTimer()->Interval(), c.interval) << c.below;
  }
  // Held below: each tick lists one month later.
  Move(in_list(10, h + ih / 2));
  // One tick moves the middle from March to April, so item 0 goes from December 2025 to January
  // 2026, the month picked below.
  list->ScrollTimer()->OnTimer()(list->ScrollTimer());
  EXPECT_EQ(list->Item(3), "April 2026");
  Move(in_list(10, ih / 2));  // back over the list: item 0, January 2026
  EXPECT_FALSE(list->ScrollTimer()->Enabled());
  EXPECT_EQ(list->Item(0), "January 2026");
  Release(in_list(10, ih / 2));
  EXPECT_FALSE(list->IsShowing());
  // The chosen month shows where the clicked caption was.
  EXPECT_EQ(cal_->MonthAt(1, 0).month, 1);
  EXPECT_EQ(cal_->MonthAt(1, 0).year, 2026);
  // The second caption was the one clicked, so January takes the second place and the calendar
  // itself has to start a month earlier, in December 2025.
  EXPECT_EQ(cal_->Month(), 12);
  EXPECT_EQ(cal_->Year(), 2025);

  // Released outside the list: it only closes.
  Press(QPoint(cal_->MonthWidth() / 2, 8));
  ASSERT_TRUE(list->IsShowing());
  // Far to the left of and above the list, so no item is chosen and December stays the first
  // month.
  Release(in_list(-400, -400));
  EXPECT_FALSE(list->IsShowing());
  EXPECT_EQ(cal_->Month(), 12);
}

}  // namespace

namespace {

// The month list opens centred on the pointer but never past the top or the
// bottom of the screen.
TEST_F(CalendarMouse, TheMonthListStaysOnTheScreen) {
  cal_->EnableCaptionPopup = true;
  planner::TRBCPopupListBox* list = cal_->PopupList();
  const QPoint caption(cal_->MonthWidth() / 2, 8);
  // At the top of the screen a centred list would begin above it, and with the form 40 pixels from
  // the bottom it would run past the lower edge. Each position tries one of the two limits.
  for (Integer form_top : {Integer{0}, Screen()->Height() - 40}) {
    form_->SetTop(form_top);
    guitest::Flush();
    Press(caption);
    ASSERT_TRUE(list->IsShowing());
    const Integer top = list->ClientToScreen({0, 0}).Y;
    EXPECT_GE(top, 0) << "form at " << form_top;
    EXPECT_LE(top + list->ClientHeight(), Screen()->Height()) << "form at " << form_top;
    // Lets go well outside the list, which closes it without changing the month, so the next round
    // starts with a fresh press.
    Release(QPoint(-500, -500));
    guitest::Flush();
  }
}

}  // namespace
