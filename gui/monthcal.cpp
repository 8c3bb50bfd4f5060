/*
 * Draws a calendar of one or more months and turns mouse input into a selected day or range. No
 * positions are stored: painting, hit testing and the rectangle queries each compute a fresh
 * layout from the font, style and client size. Days are whole TDateTime numbers and months are
 * running indices, so scrolling and comparing are plain integer work. A mouse message goes through
 * the ordinary handling to DefaultMouse, which asks HitTest and selects through UserSelect, the
 * one place that fires OnSelChange; the setters change the selection silently. Bold days come from
 * OnGetDayState through a cache, refilled when the shown months change or it is marked invalid.
 */
#include "gui/monthcal.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/formatsettings.h"

namespace {

constexpr int kMaxMonths = 12;
constexpr int kGap = 8;        // between months of a grid
constexpr int kMargin = 4;     // left and right inside a month
constexpr int kFirstDay = 2;   // 1 January 0001 .. the range EncodeDate takes
constexpr int kMinDay = -693593;
constexpr int kMaxDay = 2958465;  // 31 December 9999

// Drops the time of day, so 45000.75 and 45000 are the same day in all the comparisons below.
int DayOf(TDateTime d) { return static_cast<int>(std::floor(d)); }

// Numbers months consecutively, so adding n moves n months across year ends. March 2024 is 2024 *
// 12 + 2 = 24290; 24290 / 12 gives back 2024 and 24290 % 12 + 1 gives 3.
int MonthIndex(int year, int month) { return year * 12 + month - 1; }

int FirstOfMonth(int index) { return DayOf(EncodeDate(static_cast<Word>(index / 12), static_cast<Word>(index % 12 + 1), 1)); }

int MonthIndexOfDay(int day) {
  Word y, m, d;
  DecodeDate(day, y, m, d);
  return MonthIndex(y, m);
}

int DaysIn(int index) { return MonthDays(static_cast<Word>(index / 12), static_cast<Word>(index % 12 + 1)); }

// ISO week number of a day (weeks start on Monday, week 1 holds 4 January).
int IsoWeek(int day) {
  // Days since Monday: DayOfWeek counts from 1 for Sunday, so Monday gives (2 + 5) % 7 = 0 and
  // Sunday (1 + 5) % 7 = 6.
  int monday_based = (DayOfWeek(day) + 5) % 7;
  // The Thursday of a week lies in the year the week belongs to. Friday 1 January 2021 leads to
  // Thursday 31 December 2020, 365 days after 1 January 2020, so the result is 365 / 7 + 1 = 53.
  int thursday = day - monday_based + 3;
  Word y, m, d;
  DecodeDate(thursday, y, m, d);
  int jan1 = DayOf(EncodeDate(y, 1, 1));
  return (thursday - jan1) / 7 + 1;
}

}  // namespace

TColor MonthViewDefaultColor(int index) {
  // The entries stand in the order of the MCSC_ constants. A further colour would need an entry
  // here, room in colors_ and wider index checks in SetMonthColor and MonthColor.
  static const TColor kColors[6] = {clWindow, clWindowText, clActiveCaption, clWhite, clWhite, clInactiveCaptionText};
  return index >= 0 && index < 6 ? kColors[index] : clNone;
}

// Pixel geometry of the month grid in client coordinates. Months are numbered row by row from the
// top left; DrawAll, HitTest and DayRect all place their cells from these values.
struct TMonthView::Layout {
  int cell_w = 0, cell_h = 0, title_h = 0, names_h = 0, week_w = 0;
  int month_w = 0, month_h = 0, today_h = 0;
  int cols = 1, rows = 1;
  int x0 = 0, y0 = 0;
  TRect MonthRect(int i) const {
    // Row-major order: with 3 columns, month 5 is in column 2 of row 1.
    int c = i % cols, r = i / cols;
    int x = x0 + c * (month_w + kGap), y = y0 + r * (month_h + kGap);
    return Bounds(x, y, month_w, month_h);
  }
  TRect TitleRect(int i) const {
    TRect m = MonthRect(i);
    return {m.Left, m.Top, m.Right, m.Top + title_h};
  }
  // Left edge of the day columns in a month.
  int DaysLeft(int i) const { return MonthRect(i).Left + kMargin + week_w; }
  int DaysTop(int i) const { return MonthRect(i).Top + title_h + names_h; }
  int Count() const { return cols * rows; }
};

TMonthView::TMonthView(TComponent* AOwner) : TCustomControl(AOwner) {
  for (int i = 0; i < 6; ++i) colors_[i] = MonthViewDefaultColor(i);
  SetTabStop(true);
  SetParentColor(false);
  // The fields are set directly rather than through SetCurSel, as the month to show is not known
  // yet; both start at today.
  int today = DayOf(Date());
  sel_start_ = sel_end_ = anchor_ = today;
  Word y, m, d;
  DecodeDate(today, y, m, d);
  first_year_ = y;
  first_month_ = m;
  // The minimum size depends on the font and style but not on the current bounds, so it can be
  // asked for before the control has a size.
  TRect r = MinReqRect();
  SetBounds(0, 0, r.Width(), r.Height());
}

TMonthView::~TMonthView() = default;

void TMonthView::SetMonthStyle(Cardinal style) {
  if (style == style_) return;
  // Without multiple selection a range may not remain, so it shrinks to its first day.
  if (!(style & MCS_MULTISELECT)) sel_end_ = sel_start_;
  style_ = style;
  // MCS_DAYSTATE may have been switched, and the cached masks hold only zeros if they were filled
  // without it.
  state_valid_ = false;
  Invalidate();
}

// Created on first use, and mutable so that the const geometry queries can measure. The font is
// set again on each call, so a changed control font takes effect without further notice.
TCanvas& TMonthView::Measure() const {
  if (!measure_) measure_ = std::make_unique<TCanvas>();
  measure_->SetFont(font_);
  return *measure_;
}

TMonthView::Layout TMonthView::ComputeLayout() const {
  Layout l;
  TCanvas* c = &Measure();
  // The floor of 8 keeps the cell height at 12 or more even for a tiny font, so HitTest never
  // divides by zero.
  int fh = std::max(c->TextHeight("0"), 8);
  int names_w = 0;
  for (const std::string& n : FormatSettings().ShortDayNames) names_w = std::max(names_w, c->TextWidth(n));
  // A column must hold both a two-digit day and the widest short day name, each with its own
  // padding.
  l.cell_w = std::max(c->TextWidth("00") + 10, names_w + 6);
  l.cell_h = fh + 4;
  l.title_h = fh + 10;
  l.names_h = l.cell_h + 3;
  l.week_w = (style_ & MCS_WEEKNUMBERS) ? c->TextWidth("00") + 8 : 0;
  l.month_w = 2 * kMargin + l.week_w + 7 * l.cell_w;
  // Six rows fit any month: at most 6 leading cells plus 31 days make 37 of the 42 cells.
  l.month_h = l.title_h + l.names_h + 6 * l.cell_h + 4;
  l.today_h = (style_ & MCS_NOTODAY) ? 0 : l.cell_h + 4;
  TRect client = GetClientRect();
  int w = client.Width(), h = client.Height() - l.today_h;
  // n months need n widths and n - 1 gaps, so one gap is added to both sides of the division. With
  // a width of 500 and months of 160, (500 + 8) / 168 = 3, and 3 * 160 + 2 * 8 = 496 fits. A
  // control too small for one month still shows one.
  l.cols = std::max(1, (w + kGap) / (l.month_w + kGap));
  l.rows = std::max(1, (h + kGap) / (l.month_h + kGap));
  l.cols = std::min(l.cols, kMaxMonths);
  // Keeps the grid full and within the limit: 5 columns allow 12 / 5 = 2 rows, so ten months.
  l.rows = std::max(1, std::min(l.rows, kMaxMonths / l.cols));
  int grid_w = l.cols * l.month_w + (l.cols - 1) * kGap;
  int grid_h = l.rows * l.month_h + (l.rows - 1) * kGap + l.today_h;
  // Centres the grid together with the today line; when the control is too small the grid starts
  // at 0 and is cut off at the right and bottom.
  l.x0 = std::max(0, (w - grid_w) / 2);
  l.y0 = std::max(0, (client.Height() - grid_h) / 2);
  return l;
}

TRect TMonthView::MinReqRect() const {
  Layout l = ComputeLayout();
  return {0, 0, l.month_w, l.month_h + l.today_h};
}

int TMonthView::VisibleMonths() const { return ComputeLayout().Count(); }

int TMonthView::MonthDelta() const { return month_delta_ > 0 ? month_delta_ : VisibleMonths(); }

// Column 0 to 6 of a day under the chosen first weekday. With Sunday first (first_day_ 6) a Monday
// gives (0 - 6 + 7) % 7 = 1; the added 7 keeps the left side of % from going negative.
int TMonthView::ColumnOf(int day) const { return ((DayOfWeek(day) + 5) % 7 - first_day_ + 7) % 7; }

// Tests the fixed limits of the calendar as well as the optional bounds. ClampToRange applies only
// the optional ones.
bool TMonthView::InRange(int day) const {
  if (day < kMinDay + kFirstDay || day > kMaxDay) return false;
  if (has_min_ && day < min_) return false;
  if (has_max_ && day > max_) return false;
  return true;
}

int TMonthView::ClampToRange(int day) const {
  if (has_min_ && day < min_) day = min_;
  if (has_max_ && day > max_) day = max_;
  return day;
}

void TMonthView::SetRange(Cardinal flags, TDateTime min, TDateTime max) {
  // The flags decide whether a bound counts; min_ and max_ are stored either way and mean nothing
  // while their flag is off.
  has_min_ = (flags & GDTR_MIN) != 0;
  has_max_ = (flags & GDTR_MAX) != 0;
  min_ = DayOf(min);
  max_ = DayOf(max);
  // Each end is clamped by itself, so a range partly outside is shortened and one wholly outside
  // collapses onto the bound: days 10 to 16 with a maximum of 12 become 10 to 12. OnSelChange is
  // not fired and the view does not scroll.
  int s = ClampToRange(sel_start_), e = ClampToRange(sel_end_);
  if (s != sel_start_ || e != sel_end_) {
    sel_start_ = s;
    sel_end_ = e;
    anchor_ = s;
  }
  Invalidate();
}

Cardinal TMonthView::GetRange(TDateTime& min, TDateTime& max) const {
  // An absent bound reads as 0, which is also a real day, so callers must look at the returned
  // flags.
  min = has_min_ ? min_ : 0;
  max = has_max_ ? max_ : 0;
  return (has_min_ ? Cardinal{GDTR_MIN} : 0u) | (has_max_ ? Cardinal{GDTR_MAX} : 0u);
}

bool TMonthView::SetMaxSelCount(int count) {
  if (count < 1) return false;
  max_sel_ = count;
  // Keeps the start and cuts the end: days 10 to 16 with a count of 3 become 10 to 12.
  if (sel_end_ - sel_start_ + 1 > count) sel_end_ = sel_start_ + count - 1;
  Invalidate();
  return true;
}

bool TMonthView::SetCurSel(TDateTime date) { return SetSelRange(date, date); }

// All checks come before the first assignment, so a refused call leaves selection and view as they
// were. The ends may come in either order, and the length counts both of them.
bool TMonthView::SetSelRange(TDateTime start, TDateTime end) {
  int s = DayOf(start), e = DayOf(end);
  if (e < s) std::swap(s, e);
  if (!(style_ & MCS_MULTISELECT) && s != e) return false;
  if (!InRange(s) || !InRange(e) || e - s + 1 > max_sel_) return false;
  sel_start_ = s;
  sel_end_ = e;
  anchor_ = s;
  EnsureVisible(s);
  Invalidate();
  return true;
}

void TMonthView::GetSelRange(TDateTime& start, TDateTime& end) const {
  start = sel_start_;
  end = sel_end_;
}

void TMonthView::SetMonthColor(int index, TColor color) {
  if (index < 0 || index > 5) return;
  colors_[index] = color;
  Invalidate();
}

TColor TMonthView::MonthColor(int index) const { return index >= 0 && index <= 5 ? colors_[index] : clNone; }

void TMonthView::SetFirstDayOfWeek(int day) {
  // Brings any int into 0 to 6, negative ones too: -1 becomes 6.
  first_day_ = ((day % 7) + 7) % 7;
  Invalidate();
}

void TMonthView::DisplayedMonth(Word& year, Word& month) const {
  year = first_year_;
  month = first_month_;
}

void TMonthView::SetDisplayedMonth(Word year, Word month) {
  // Clamping at this one point keeps scrolling, by button or by EnsureVisible, inside the
  // supported months. The day-state cache needs no reset here, since RefreshDayState compares the
  // first month itself.
  int index = std::clamp(MonthIndex(year, month), MonthIndex(1899, 12), MonthIndex(9999, 12));
  if (index == MonthIndex(first_year_, first_month_)) return;
  first_year_ = static_cast<Word>(index / 12);
  first_month_ = static_cast<Word>(index % 12 + 1);
  Invalidate();
}

void TMonthView::ScrollMonths(int months) {
  // November 2024 is 24298; three months on is 24301, which splits into 2025 and 24301 % 12 + 1 =
  // 2, February.
  int index = MonthIndex(first_year_, first_month_) + months;
  SetDisplayedMonth(static_cast<Word>(index / 12), static_cast<Word>(index % 12 + 1));
}

// Scrolls by the least amount that brings the day's month into view. With months 100 to 102 shown,
// a day in month 104 scrolls by 2, so that month becomes the last one shown.
void TMonthView::EnsureVisible(int day) {
  int first = MonthIndex(first_year_, first_month_);
  int index = MonthIndexOfDay(day);
  int count = VisibleMonths();
  if (index < first) ScrollMonths(index - first);
  else if (index >= first + count) ScrollMonths(index - (first + count - 1));
}

int TMonthView::GetMonthRange(Cardinal which, TDateTime& first, TDateTime& last) const {
  Layout l = ComputeLayout();
  int a = MonthIndex(first_year_, first_month_), b = a + l.Count() - 1;
  int first_day = FirstOfMonth(a), last_day = FirstOfMonth(b) + DaysIn(b) - 1;
  if (which == GMR_DAYSTATE) {
    // The grid of the first month starts with days of the month before, the
    // last month's ends with days of the month after.
    int lead = ColumnOf(first_day);
    // December 1899 is the earliest month the view can start with, so no month before it is
    // reported; leading days there are never bold.
    if (lead > 0 && a > MonthIndex(1899, 12)) {
      first_day -= lead;
      --a;
    }
    int b_first = FirstOfMonth(b);
    int cells_used = ColumnOf(b_first) + DaysIn(b);
    // At most 37 cells are used, so trailing days follow every month and only the end of year 9999
    // stops the extension. The last cell is the grid start plus 41.
    if (cells_used < 42 && b < MonthIndex(9999, 12)) {
      last_day = b_first - ColumnOf(b_first) + 41;
      ++b;
    }
  }
  first = first_day;
  last = last_day;
  // Counts the partly shown months as well: a single month on display can give 3 with
  // GMR_DAYSTATE.
  return b - a + 1;
}

void TMonthView::InvalidateDayState() {
  state_valid_ = false;
  Invalidate();
}

void TMonthView::RefreshDayState() const {
  TDateTime f, t;
  int count = GetMonthRange(GMR_DAYSTATE, f, t);
  int first = MonthIndexOfDay(DayOf(f));
  // The cache is keyed by first month and month count, so scrolling or a different grid size
  // refills it without an explicit reset.
  if (state_valid_ && state_first_ == first && static_cast<int>(state_masks_.size()) == count) return;
  // The cache is marked valid and sized before the event fires, so a handler that calls IsDayBold
  // finds it filled with zeros instead of firing the event again.
  state_valid_ = true;
  state_first_ = first;
  state_masks_.assign(static_cast<size_t>(count), 0);
  if ((style_ & MCS_DAYSTATE) && OnGetDayState) {
    std::vector<Cardinal> masks(static_cast<size_t>(count), 0);
    OnGetDayState(const_cast<TMonthView*>(this), static_cast<Word>(first / 12), static_cast<Word>(first % 12 + 1),
                  count, masks);
    // The handler may have resized its vector, so only the masks both vectors have are copied;
    // months it left out stay without bold days.
    for (size_t i = 0; i < state_masks_.size() && i < masks.size(); ++i) state_masks_[i] = masks[i];
  }
}

bool TMonthView::IsDayBold(TDateTime date) const {
  if (!(style_ & MCS_DAYSTATE)) return false;
  RefreshDayState();
  int day = DayOf(date);
  int i = MonthIndexOfDay(day) - state_first_;
  if (i < 0 || i >= static_cast<int>(state_masks_.size())) return false;
  Word y, m, d;
  DecodeDate(day, y, m, d);
  // Bit 0 stands for the 1st, so the 31st is bit 30.
  return (state_masks_[static_cast<size_t>(i)] >> (d - 1)) & 1;
}

// ---- Geometry -------------------------------------------------------------

TRect TMonthView::DayRect(TDateTime date) const {
  Layout l = ComputeLayout();
  int day = DayOf(date);
  int first = MonthIndex(first_year_, first_month_);
  for (int i = 0; i < l.Count(); ++i) {
    int first_day = FirstOfMonth(first + i);
    // The grid begins on the first weekday at or before the 1st, so cell 0 can belong to the month
    // before.
    int grid_start = first_day - ColumnOf(first_day);
    int cell = day - grid_start;
    if (cell < 0 || cell >= 42) continue;
    // A day near a month's edge falls into the grids of two neighbouring months. It counts in its
    // own month, before the first month shown, or after the last one. HitTest and DrawAll apply
    // the same rule, and the three must change together.
    bool own = MonthIndexOfDay(day) == first + i;
    bool lead = !own && day < first_day && i == 0;
    bool trail = !own && day > first_day && i == l.Count() - 1;
    if (!own && !lead && !trail) continue;
    // Seven cells to a row: cell 17 is row 2, column 3.
    int x = l.DaysLeft(i) + (cell % 7) * l.cell_w, y = l.DaysTop(i) + (cell / 7) * l.cell_h;
    return Bounds(x, y, l.cell_w, l.cell_h);
  }
  return {};
}

namespace {
// The title's text "Month Year" and where its two words lie.
struct TitleParts {
  std::string month, year;
  TRect month_rect, year_rect;
};
}  // namespace

// Both the painted words and the clickable rectangles come from here, so they coincide. The canvas
// font is made bold only for measuring and gets its style back before returning.
static TitleParts MakeTitle(TCanvas& c, const TRect& title, int index) {
  TitleParts t;
  t.month = FormatSettings().LongMonthNames[static_cast<size_t>(index % 12)];
  t.year = std::to_string(index / 12);
  // The title is drawn in bold: measure it so.
  TFontStyles style = c.Font()->Style();
  c.Font()->SetStyle(style + TFontStyles{fsBold});
  int space = c.TextWidth(" ");
  int mw = c.TextWidth(t.month), yw = c.TextWidth(t.year), th = c.TextHeight("0");
  // Centres the two words as one piece: widths of 50, 4 and 30 in a title of 160 start (160 - 84)
  // / 2 = 38 from its left edge.
  int x = title.Left + (title.Width() - (mw + space + yw)) / 2;
  int y = title.Top + (title.Height() - th) / 2;
  t.month_rect = Bounds(x, y, mw, th);
  t.year_rect = Bounds(x + mw + space, y, yw, th);
  c.Font()->SetStyle(style);
  return t;
}

// The index is a position in the grid, not a calendar month; a position that is not shown gives an
// empty rectangle.
TRect TMonthView::TitleMonthRect(int index) const {
  Layout l = ComputeLayout();
  if (index < 0 || index >= l.Count()) return {};
  return MakeTitle(Measure(), l.TitleRect(index), MonthIndex(first_year_, first_month_) + index).month_rect;
}

TRect TMonthView::TitleYearRect(int index) const {
  Layout l = ComputeLayout();
  if (index < 0 || index >= l.Count()) return {};
  return MakeTitle(Measure(), l.TitleRect(index), MonthIndex(first_year_, first_month_) + index).year_rect;
}

TRect TMonthView::PrevButtonRect() const {
  Layout l = ComputeLayout();
  TRect t = l.TitleRect(0);
  return Bounds(t.Left + 2, t.Top + 2, t.Height() + 4, t.Height() - 4);
}

TRect TMonthView::NextButtonRect() const {
  Layout l = ComputeLayout();
  // The button belongs to the last month of the first row, which is also the first month when
  // there is one column.
  TRect t = l.TitleRect(l.cols - 1);
  return Bounds(t.Right - 2 - (t.Height() + 4), t.Top + 2, t.Height() + 4, t.Height() - 4);
}

TRect TMonthView::TodayRect() const {
  Layout l = ComputeLayout();
  if (style_ & MCS_NOTODAY) return {};
  TRect last = l.MonthRect(l.Count() - 1);
  TRect first = l.MonthRect(0);
  // As wide as the first month only. All rows are full, so the bottom of the last month is the
  // bottom of the grid.
  return {first.Left, last.Bottom, first.Right, last.Bottom + l.today_h};
}

TMCHitTestInfo TMonthView::HitTest(const TPoint& p) const {
  TMCHitTestInfo info;
  Layout l = ComputeLayout();
  // The buttons lie inside the titles, so they must be tested before them.
  if (PtInRect(PrevButtonRect(), p)) {
    info.Hit = MCHT_TITLEBTNPREV;
    return info;
  }
  if (PtInRect(NextButtonRect(), p)) {
    info.Hit = MCHT_TITLEBTNNEXT;
    return info;
  }
  if (PtInRect(TodayRect(), p)) {
    info.Hit = MCHT_TODAYLINK;
    return info;
  }
  int first = MonthIndex(first_year_, first_month_);
  for (int i = 0; i < l.Count(); ++i) {
    TRect m = l.MonthRect(i);
    if (!PtInRect(m, p)) continue;
    if (PtInRect(l.TitleRect(i), p)) {
      if (PtInRect(TitleMonthRect(i), p)) info.Hit = MCHT_TITLEMONTH;
      else if (PtInRect(TitleYearRect(i), p)) info.Hit = MCHT_TITLEYEAR;
      else info.Hit = MCHT_TITLEBK;
      return info;
    }
    int days_top = l.DaysTop(i), days_left = l.DaysLeft(i);
    // The title has been ruled out above, so this is the row of day names; it counts as a day name
    // only over the seven day columns.
    if (p.Y < days_top) {
      info.Hit = p.X >= days_left && p.X < days_left + 7 * l.cell_w ? MCHT_CALENDARDAY : MCHT_CALENDARBK;
      return info;
    }
    int row = (p.Y - days_top) / l.cell_h;
    // A month is 4 pixels taller than its rows, so a point at the very bottom can give row 6.
    if (row >= 6) {
      info.Hit = MCHT_CALENDARBK;
      return info;
    }
    int first_day = FirstOfMonth(first + i);
    int grid_start = first_day - ColumnOf(first_day);
    if (l.week_w > 0 && p.X >= days_left - l.week_w && p.X < days_left) {
      info.Hit = MCHT_CALENDARWEEKNUM;
      // A week number reports the first day of its row, which may belong to the month before.
      info.Date = grid_start + row * 7;
      return info;
    }
    if (p.X < days_left || p.X >= days_left + 7 * l.cell_w) {
      info.Hit = MCHT_CALENDARBK;
      return info;
    }
    int day = grid_start + row * 7 + (p.X - days_left) / l.cell_w;
    int month = MonthIndexOfDay(day);
    if (month == first + i) {
      info.Hit = MCHT_CALENDARDATE;
    } else if (month < first + i && i == 0) {
      info.Hit = MCHT_CALENDARDATEPREV;
    } else if (month > first + i && i == l.Count() - 1) {
      info.Hit = MCHT_CALENDARDATENEXT;
    } else {
      // The cell is left blank in the painting because a neighbouring grid shows that day, so it
      // is background and Date stays 0.
      info.Hit = MCHT_CALENDARBK;
      return info;
    }
    info.Date = day;
    return info;
  }
  if (PtInRect(GetClientRect(), p)) info.Hit = MCHT_CALENDARBK;
  return info;
}

// ---- Mouse ----------------------------------------------------------------

void TMonthView::WMMouse(TMessage& m) {
  TShiftState shift = TShiftState::FromBits(static_cast<Cardinal>(m.WParam));
  // The cast to SmallInt restores the sign: a point left of the control arrives as 0xFFFE and
  // becomes -2, not 65534.
  Integer x = static_cast<SmallInt>(m.LParam & 0xFFFF), y = static_cast<SmallInt>((m.LParam >> 16) & 0xFFFF);
  // Taken before the base call, which gets the message by reference and could change it.
  Cardinal msg = m.Msg;
  TCustomControl::WMMouse(m);
  DefaultMouse(msg, shift, x, y);
}

void TMonthView::FocusOnPress() {
  if (CanFocus() && !Focused()) SetFocus();
}

void TMonthView::UserSelect(int start, int end) {
  // Moving the mouse within one cell gives the same range again, and this keeps it from firing the
  // event each time. The fields are set before the event, so a handler reads the new selection.
  if (start == sel_start_ && end == sel_end_) return;
  sel_start_ = start;
  sel_end_ = end;
  Invalidate();
  if (OnSelChange) OnSelChange(this, sel_start_, sel_end_);
}

void TMonthView::DefaultMouse(Cardinal msg, TShiftState, Integer x, Integer y) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      FocusOnPress();
      TMCHitTestInfo hit = HitTest({x, y});
      if (hit.Hit == MCHT_TITLEBTNPREV) {
        ScrollMonths(-MonthDelta());
      } else if (hit.Hit == MCHT_TITLEBTNNEXT) {
        ScrollMonths(MonthDelta());
      } else if (hit.Hit == MCHT_TODAYLINK) {
        int today = DayOf(Date());
        if (InRange(today)) {
          EnsureVisible(today);
          anchor_ = today;
          UserSelect(today, today);
        }
      } else if ((hit.Hit & 0xFFFF) == 1 && (hit.Hit & 0xFF0000) == MCHT_CALENDAR) {
        int day = DayOf(hit.Date);
        // A press on a day outside the bounds neither selects nor scrolls.
        if (!InRange(day)) break;
        anchor_ = day;
        tracking_ = (style_ & MCS_MULTISELECT) != 0;
        // The day was read from the hit before this scroll, which puts other dates under the
        // mouse.
        if (hit.Hit & MCHT_PREV) ScrollMonths(-1);
        if (hit.Hit & MCHT_NEXT) ScrollMonths(1);
        UserSelect(day, day);
      }
      break;
    }
    case WM_MOUSEMOVE: {
      if (!tracking_) break;
      TMCHitTestInfo hit = HitTest({x, y});
      if ((hit.Hit & 0xFFFF) != 1 || (hit.Hit & 0xFF0000) != MCHT_CALENDAR) break;
      int day = DayOf(hit.Date);
      if (!InRange(day)) break;
      // The range runs from the anchor toward the mouse, no longer than allowed.
      int s = std::min(anchor_, day), e = std::max(anchor_, day);
      // The end away from the anchor is cut. With anchor 10 and a limit of 7, the mouse on 20
      // gives 10 to 16 and on 2 gives 4 to 10.
      if (e - s + 1 > max_sel_) {
        if (day < anchor_) s = anchor_ - max_sel_ + 1;
        else e = anchor_ + max_sel_ - 1;
      }
      UserSelect(s, e);
      break;
    }
    case WM_LBUTTONUP: tracking_ = false; break;
    default: break;
  }
}

// ---- Painting -------------------------------------------------------------

void TMonthView::Resize() {
  // Has the masks asked for again even when the new size shows the same months.
  state_valid_ = false;
  TCustomControl::Resize();
}

void TMonthView::CMFontChanged(TMessage& m) {
  state_valid_ = false;
  TCustomControl::CMFontChanged(m);
}

void TMonthView::SetDrawFocused(bool v) {
  draw_focused_ = v;
  Invalidate();
}

void TMonthView::Paint() { DrawAll(*Canvas(), ComputeLayout(), 0, 0); }

// Only the corner of r counts; the size is the control's own. The font is set first because
// DrawAll measures text on the target canvas, while the layout was computed in the control's font.
void TMonthView::PaintTo(TCanvas& canvas, const TRect& r) {
  canvas.SetFont(font_);
  canvas.SetClipRect(Bounds(r.Left, r.Top, Width(), Height()));
  DrawAll(canvas, ComputeLayout(), r.Left, r.Top);
  canvas.SetClipRect(TRect{});
}

void TMonthView::DrawAll(TCanvas& c, const Layout& l, int dx, int dy) {
  // Fills the cache first, so the day-state handler runs before anything is drawn and not between
  // two cells.
  RefreshDayState();
  const TFormatSettings& fs = FormatSettings();
  auto shift = [&](TRect r) { return TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy}; };
  TFontStyles base_style = font_.Style();
  c.Font()->SetStyle(base_style);
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(colors_[MCSC_BACKGROUND]);
  c.FillRect(shift(GetClientRect()));
  int today = DayOf(Date());
  int first = MonthIndex(first_year_, first_month_);
  // draw_focused_ lets a view that never takes the focus show the focus rectangle all the same.
  bool focused = draw_focused_ || Focused();
  for (int i = 0; i < l.Count(); ++i) {
    int index = first + i;
    TRect month = l.MonthRect(i);
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(colors_[MCSC_MONTHBK]);
    c.FillRect(shift(month));
    TRect title = l.TitleRect(i);
    c.Brush()->SetColor(colors_[MCSC_TITLEBK]);
    c.FillRect(shift(title));
    TitleParts t = MakeTitle(c, title, index);
    c.Brush()->SetStyle(bsClear);
    c.Font()->SetColor(colors_[MCSC_TITLETEXT]);
    c.Font()->SetStyle(base_style + TFontStyles{fsBold});
    c.TextOut(t.month_rect.Left + dx, t.month_rect.Top + dy, t.month);
    c.TextOut(t.year_rect.Left + dx, t.year_rect.Top + dy, t.year);
    c.Font()->SetStyle(base_style);
    // Scroll buttons: a triangle pointing the way they move.
    auto arrow = [&](const TRect& b, bool left) {
      int cx = (b.Left + b.Right) / 2 + dx, cy = (b.Top + b.Bottom) / 2 + dy, s = std::max(3, b.Height() / 3);
      c.Brush()->SetStyle(bsSolid);
      c.Brush()->SetColor(colors_[MCSC_TITLETEXT]);
      c.Pen()->SetColor(colors_[MCSC_TITLETEXT]);
      if (left) c.Polygon({{cx - s / 2 - 1, cy}, {cx + s / 2, cy - s}, {cx + s / 2, cy + s}});
      else c.Polygon({{cx + s / 2 + 1, cy}, {cx - s / 2, cy - s}, {cx - s / 2, cy + s}});
    };
    // Only the first month carries the previous button, and only the last month of the first row
    // the next button, as in PrevButtonRect and NextButtonRect.
    if (i == 0) arrow(PrevButtonRect(), true);
    if (i == l.cols - 1) arrow(NextButtonRect(), false);
    // Day names, then a rule under them.
    int left = l.DaysLeft(i), names_top = title.Bottom;
    c.Brush()->SetStyle(bsClear);
    c.Font()->SetColor(colors_[MCSC_TITLEBK]);
    for (int col = 0; col < 7; ++col) {
      // ShortDayNames starts with Sunday while first_day_ counts from Monday, hence the extra 1:
      // with first_day_ 6, column 0 takes name (6 + 0 + 1) % 7 = 0.
      const std::string& name = fs.ShortDayNames[static_cast<size_t>((first_day_ + col + 1) % 7)];
      int x = left + col * l.cell_w + (l.cell_w - c.TextWidth(name)) / 2;
      c.TextOut(x + dx, names_top + 1 + dy, name);
    }
    c.Pen()->SetColor(colors_[MCSC_TEXT]);
    c.MoveTo(left + dx, names_top + l.names_h - 2 + dy);
    c.LineTo(left + 7 * l.cell_w + dx, names_top + l.names_h - 2 + dy);
    int first_day = FirstOfMonth(index);
    int grid_start = first_day - ColumnOf(first_day);
    int top = l.DaysTop(i);
    if (l.week_w > 0) {
      c.MoveTo(left - 2 + dx, top + dy);
      c.LineTo(left - 2 + dx, top + 6 * l.cell_h + dy);
      c.Font()->SetColor(colors_[MCSC_TEXT]);
      for (int row = 0; row < 6; ++row) {
        // The number is that of the day in the row's first column.
        std::string wk = std::to_string(IsoWeek(grid_start + row * 7));
        c.TextOut(left - l.week_w + (l.week_w - 4 - c.TextWidth(wk)) / 2 + dx,
                  top + row * l.cell_h + 2 + dy, wk);
      }
    }
    for (int cell = 0; cell < 42; ++cell) {
      int day = grid_start + cell;
      int mi = MonthIndexOfDay(day);
      bool own = mi == index;
      // With March and April shown, 1 April is left blank in March's grid and 31 March in April's,
      // so no day appears twice.
      if (!own && !(mi < index && i == 0) && !(mi > index && i == l.Count() - 1)) continue;
      TRect r = Bounds(left + (cell % 7) * l.cell_w, top + (cell / 7) * l.cell_h, l.cell_w, l.cell_h);
      // Days of neighbouring months are not highlighted even when the selection reaches into them.
      bool selected = own && day >= sel_start_ && day <= sel_end_;
      if (selected) {
        c.Brush()->SetStyle(bsSolid);
        c.Brush()->SetColor(colors_[MCSC_TITLEBK]);
        c.FillRect(shift(r));
      }
      Word y, m, d;
      DecodeDate(day, y, m, d);
      std::string text = std::to_string(d);
      TColor color = !own ? colors_[MCSC_TRAILINGTEXT] : selected ? colors_[MCSC_TITLETEXT] : colors_[MCSC_TEXT];
      // Overrides the colours chosen above, so a day outside the bounds is grey wherever it
      // stands.
      if (!InRange(day)) color = clGrayText;
      c.Font()->SetColor(color);
      c.Font()->SetStyle(IsDayBold(day) ? base_style + TFontStyles{fsBold} : base_style);
      c.Brush()->SetStyle(bsClear);
      int tw = c.TextWidth(text);
      c.TextOut(r.Left + (r.Width() - tw) / 2 + dx, r.Top + 2 + dy, text);
      c.Font()->SetStyle(base_style);
      if (day == today && own && !(style_ & MCS_NOTODAYCIRCLE)) {
        c.Pen()->SetColor(clRed);
        c.Brush()->SetStyle(bsClear);
        c.Ellipse(r.Left + 1 + dx, r.Top + dy, r.Right - 1 + dx, r.Bottom + dy);
      }
      // A selected range gets one focus rectangle, on its first day.
      if (focused && own && day == sel_start_) c.DrawFocusRect(shift(r));
    }
  }
  if (!(style_ & MCS_NOTODAY)) {
    TRect r = TodayRect();
    int x = r.Left + kMargin;
    if (!(style_ & MCS_NOTODAYCIRCLE)) {
      c.Pen()->SetColor(clRed);
      c.Brush()->SetStyle(bsClear);
      c.Rectangle(x + dx, r.Top + 3 + dy, x + l.cell_w - 4 + dx, r.Bottom - 3 + dy);
      // The small frame repeats the mark used for today in the grid; without it the text starts at
      // the left margin.
      x += l.cell_w;
    }
    c.Font()->SetColor(colors_[MCSC_TEXT]);
    c.Font()->SetStyle(base_style + TFontStyles{fsBold});
    c.TextOut(x + dx, r.Top + 4 + dy, "Today: " + DateToStr(today));
    c.Font()->SetStyle(base_style);
  }
}
