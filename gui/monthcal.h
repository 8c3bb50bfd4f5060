// The month view: an owner-drawn calendar of one or more months, the window
// the library's month calendar and the date picker's drop-down stand on.
//
// It keeps a selected day (or, with MCS_MULTISELECT, a range of days), an
// optional earliest and latest date, the first day of the week, six colours
// and the months it shows. Its calls stand for the messages a month-calendar
// window answers (set range, set selection, hit test, minimum size, month
// range ...). The user's own mouse actions are its "native" behaviour, run
// after the ordinary mouse handling (events, MouseDown): a click on a day
// selects it (a day of the neighbouring month also moves the view), dragging
// across days selects a range with MCS_MULTISELECT, the "Today:" line goes to
// today, the scroll buttons move the view. A subclass that wants a click for
// itself handles the message in WndProc and does not pass it on.
//
// Layout of one month, from the top: a title (month and year; the first
// month's title holds the previous button, the last one of the first row the
// next button), a row of day names, six rows of days; the "Today:" line runs
// under all months. When the control is larger than one month it shows a
// grid of months (at most twelve).
//
// Dates are day numbers (TDateTime, the time of day ignored), from 30
// December 1899 to 31 December 9999. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "gui/wincontrol.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"

// Raised by the date controls for a date outside their bounds.
VELMORA_DECLARE_EXCEPTION(EDateTimeError, Exception);

// Styles.
enum : Cardinal {
  MCS_DAYSTATE = 0x1, MCS_MULTISELECT = 0x2, MCS_WEEKNUMBERS = 0x4, MCS_NOTODAYCIRCLE = 0x8, MCS_NOTODAY = 0x10
};
// Which bounds SetRange sets.
enum : Cardinal { GDTR_MIN = 0x1, GDTR_MAX = 0x2 };
// GetMonthRange: the months shown whole, or also the partly shown ones.
enum : Cardinal { GMR_VISIBLE = 0, GMR_DAYSTATE = 1 };
// Colour indices.
enum : int {
  MCSC_BACKGROUND = 0, MCSC_TEXT = 1, MCSC_TITLEBK = 2, MCSC_TITLETEXT = 3, MCSC_MONTHBK = 4, MCSC_TRAILINGTEXT = 5
};
// The colour a new view starts with at each index (background, text, title
// background, title text, month background, days of other months).
TColor MonthViewDefaultColor(int index);

// Hit-test results: an area bit (title, calendar, today line) with a part in
// the low bits, and a next/previous flag on the scroll buttons and on the
// days of the neighbouring months.
enum : Cardinal {
  MCHT_NOWHERE = 0,
  MCHT_TITLE = 0x10000, MCHT_CALENDAR = 0x20000, MCHT_TODAYLINK = 0x30000,
  MCHT_NEXT = 0x01000000, MCHT_PREV = 0x02000000,
  MCHT_TITLEBK = MCHT_TITLE, MCHT_TITLEMONTH = MCHT_TITLE | 1, MCHT_TITLEYEAR = MCHT_TITLE | 2,
  MCHT_TITLEBTNNEXT = MCHT_TITLE | MCHT_NEXT | 3, MCHT_TITLEBTNPREV = MCHT_TITLE | MCHT_PREV | 3,
  MCHT_CALENDARBK = MCHT_CALENDAR, MCHT_CALENDARDATE = MCHT_CALENDAR | 1,
  MCHT_CALENDARDATENEXT = MCHT_CALENDARDATE | MCHT_NEXT, MCHT_CALENDARDATEPREV = MCHT_CALENDARDATE | MCHT_PREV,
  MCHT_CALENDARDAY = MCHT_CALENDAR | 2, MCHT_CALENDARWEEKNUM = MCHT_CALENDAR | 3
};

struct TMCHitTestInfo {
  Cardinal Hit = MCHT_NOWHERE;
  TDateTime Date = 0;  // the day under the point (dates and week numbers), else 0
};

class TMonthView : public TCustomControl {
  VELMORA_CLASS(TMonthView, TCustomControl)
 public:
  explicit TMonthView(TComponent* AOwner = nullptr);
  ~TMonthView() override;

  Cardinal MonthStyle() const { return style_; }
  void SetMonthStyle(Cardinal style);

  // Bounds: flags say which of the two are set (a bound not named is lifted).
  // The selection moves inside them.
  void SetRange(Cardinal flags, TDateTime min, TDateTime max);
  Cardinal GetRange(TDateTime& min, TDateTime& max) const;
  bool SetMaxSelCount(int count);
  int MaxSelCount() const { return max_sel_; }
  // Selection. False, and nothing changes, for a day outside the bounds or a
  // range longer than the maximum count. The view moves to show the start.
  bool SetCurSel(TDateTime date);
  TDateTime CurSel() const { return sel_start_; }
  bool SetSelRange(TDateTime start, TDateTime end);
  void GetSelRange(TDateTime& start, TDateTime& end) const;

  void SetMonthColor(int index, TColor color);
  TColor MonthColor(int index) const;
  // 0 Monday ... 6 Sunday.
  void SetFirstDayOfWeek(int day);
  int FirstDayOfWeek() const { return first_day_; }
  // The size one month with the "Today:" line needs in the current font.
  TRect MinReqRect() const;
  // Months the scroll buttons move (0: as many as are shown).
  int MonthDelta() const;
  void SetMonthDelta(int delta) { month_delta_ = delta; }
  // First and last month shown (their first and last days); the number of months.
  int GetMonthRange(Cardinal which, TDateTime& first, TDateTime& last) const;
  int VisibleMonths() const;
  void DisplayedMonth(Word& year, Word& month) const;
  // Shows the month first (top left).
  void SetDisplayedMonth(Word year, Word month);
  void ScrollMonths(int months);

  TMCHitTestInfo HitTest(const TPoint& p) const;
  // Where things are drawn, in client coordinates (empty when not shown).
  TRect DayRect(TDateTime date) const;
  TRect TitleMonthRect(int index = 0) const;
  TRect TitleYearRect(int index = 0) const;
  TRect PrevButtonRect() const;
  TRect NextButtonRect() const;
  TRect TodayRect() const;

  // The bold days of the shown months, as the day-state request answered.
  bool IsDayBold(TDateTime date) const;
  // Asks for the day states again (at the next paint or IsDayBold).
  void InvalidateDayState();
  // Drawn as if it had the focus (a drop-down that never takes it).
  void SetDrawFocused(bool v);
  // Draws the calendar into another canvas, at its own size, at r's corner.
  void PaintTo(TCanvas& canvas, const TRect& r);

  // The user changed the selection (start, end).
  TEvent<void(TMonthView* Sender, TDateTime Start, TDateTime End)> OnSelChange;
  // Day states of Count months from Year/Month on: one mask per month, bit
  // d-1 for a bold day d. Asked for with MCS_DAYSTATE whenever the months
  // shown change.
  TEvent<void(TMonthView* Sender, Word Year, Word Month, int Count, std::vector<Cardinal>& Masks)>
      OnGetDayState;

 protected:
  void Paint() override;
  void Resize() override;
  void CMFontChanged(TMessage& Message) override;
  void WMMouse(TMessage& Message) override;
  // The view's own reaction to a mouse message (after the events).
  virtual void DefaultMouse(Cardinal msg, TShiftState shift, Integer x, Integer y);
  // A press takes the focus (a drop-down that must not take it does nothing).
  virtual void FocusOnPress();

 private:
  struct Layout;
  Layout ComputeLayout() const;
  int ColumnOf(int day) const;
  bool InRange(int day) const;
  int ClampToRange(int day) const;
  void EnsureVisible(int day);
  void UserSelect(int start, int end);
  void RefreshDayState() const;
  void DrawAll(TCanvas& c, const Layout& l, int dx, int dy);
  // A canvas in the control's font for measuring, apart from the one painted on.
  TCanvas& Measure() const;

  Cardinal style_ = 0;
  bool has_min_ = false, has_max_ = false;
  int min_ = 0, max_ = 0;
  int max_sel_ = 7;
  int sel_start_ = 0, sel_end_ = 0;
  int anchor_ = 0;
  bool tracking_ = false;
  TColor colors_[6];
  int first_day_ = 6;
  int month_delta_ = 0;
  Word first_year_ = 1899, first_month_ = 12;
  bool draw_focused_ = false;
  // Day state cache: months from (year, month), count, masks.
  mutable bool state_valid_ = false;
  mutable int state_first_ = 0;  // year * 12 + month - 1
  mutable std::vector<Cardinal> state_masks_;
  mutable std::unique_ptr<TCanvas> measure_;
};
