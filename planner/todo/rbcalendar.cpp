/*
 * Shows a grid of consecutive months and lets the user step through them, select days and jump by
 * a popup month list. The state is year_ and month_, the grid's first month; BuildGrid derives the
 * month cells from them and ComputeGeometry derives the pixel sizes, so a change to either source
 * must be followed by its call before painting. Mouse presses go to the step buttons, the month
 * list or DayClick, in that order. While the popup is showing, MouseMove and MouseUp serve it
 * instead of the selection. The popup keeps its own reference month, which the calendar sets on
 * opening and reads back on closing.
 */
#include "planner/todo/rbcalendar.h"

#include <algorithm>

#include "gui/forms.h"
#include "gui/windraw.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"

namespace planner {

namespace {

// The month must be 1 to 12, as it indexes the table directly.
int DaysIn(int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && IsLeapYear(static_cast<Word>(year)) ? 1 : 0);
}

}  // namespace

TRBCalendar::TRBCalendar(TComponent* AOwner) : TCustomControl(AOwner) {
  Word y, m, d;
  DecodeDate(Date(), y, m, d);
  year_ = y;
  month_ = m;
  SetColor(clWhite);
  step_timer_ = new TTimer(this);
  // Off until a step button is pressed; MouseDown starts it and MouseUp stops it.
  step_timer_->SetEnabled(false);
  step_timer_->SetOnTimer([this](TObject*) { StepTick(); });
  popup_ = new TRBCPopupListBox(this);
  ComputeGeometry();
  BuildGrid();
}

void TRBCalendar::SetYear(int v) {
  v = std::clamp(v, 1, 9999);
  if (v == year_) return;
  year_ = v;
  BuildGrid();
  Invalidate();
}

void TRBCalendar::SetMonth(int v) {
  v = std::clamp(v, 1, 12);
  if (v == month_) return;
  month_ = v;
  BuildGrid();
  Invalidate();
}

void TRBCalendar::SetMonthsInWidth(int v) {
  // Ten is the limit because BuildGrid stores a row's months at r * 10 + c; an eleventh column
  // would run into the next row. The grid is rebuilt since a new width changes which month each
  // cell holds.
  months_w_ = std::clamp(v, 1, 10);
  ComputeGeometry();
  BuildGrid();
  Invalidate();
}

void TRBCalendar::SetMonthsInHeight(int v) {
  months_h_ = std::clamp(v, 1, 10);
  ComputeGeometry();
  BuildGrid();
  Invalidate();
}

void TRBCalendar::SetFirstWeekDay(TRBCFirstWeekDay v) {
  if (v == first_week_day_) return;
  // No BuildGrid is needed: the cells store weekdays independent of this setting, and DayCell and
  // DayNumber apply it when asked.
  first_week_day_ = v;
  Invalidate();
}

void TRBCalendar::SetFixedSize(bool v) {
  fixed_size_ = v;
  ComputeGeometry();
}
void TRBCalendar::SetDayWidth(int v) {
  // Lasts only with fixed_size_ set. Otherwise ComputeGeometry works out the day size again from
  // the client area. The same holds for the day height.
  day_width_ = v;
  ComputeGeometry();
}
void TRBCalendar::SetDayHeight(int v) {
  day_height_ = v;
  ComputeGeometry();
}
void TRBCalendar::SetCaptionHeight(int v) {
  caption_height_ = v;
  ComputeGeometry();
}
void TRBCalendar::SetTitlesHeight(int v) {
  titles_height_ = v;
  ComputeGeometry();
}
void TRBCalendar::SetBorderWidth(int v) {
  border_width_ = v;
  ComputeGeometry();
  Invalidate();
}

// Fills the cells row by row with consecutive months. Starting at November with two columns and
// two rows, cells 0 and 1 hold November and December, and cells 10 and 11 hold January and
// February of the next year.
void TRBCalendar::BuildGrid() {
  int month = month_, year = year_;
  for (int r = 0; r < months_h_; ++r) {
    for (int c = 0; c < months_w_; ++c) {
      TRBCMonth& m = grid_[r * 10 + c];
      m.month = month;
      m.year = year;
      m.days = DaysIn(month, year);
      m.first_weekday = DayOfWeek(EncodeDate(static_cast<Word>(year), static_cast<Word>(month), 1));
      m.last_weekday = DayOfWeek(EncodeDate(static_cast<Word>(year), static_cast<Word>(month), static_cast<Word>(m.days)));
      m.prev_month = month == 1 ? 12 : month - 1;
      m.prev_year = month == 1 ? year - 1 : year;
      // January of year 1 has no previous year to ask, so December's 31 days are given directly.
      m.prev_days = m.prev_year >= 1 ? DaysIn(m.prev_month, m.prev_year) : 31;
      m.next_month = month == 12 ? 1 : month + 1;
      m.next_year = month == 12 ? year + 1 : year;
      month = m.next_month;
      year = m.next_year;
      // Keeps the year within what EncodeDate accepts when the grid runs past December 9999.
      if (year > 9999) year = 9999;
    }
  }
  const TRBCMonth& first = grid_[0];
  const TRBCMonth& last = grid_[(months_h_ - 1) * 10 + months_w_ - 1];
  // The first and last day of the grid's own months, without the neighbouring days shown around
  // them. MouseUp uses them to see whether a selection lies outside the grid.
  first_date_ = EncodeDate(static_cast<Word>(first.year), static_cast<Word>(first.month), 1);
  last_date_ = EncodeDate(static_cast<Word>(last.year), static_cast<Word>(last.month), static_cast<Word>(last.days));
}

// Without a fixed size, the day cells are the largest whole pixels that fit, and the control then
// shrinks to its months. With two months across, a border of 2 and a client width of 300, a day is
// (300 - 8) / 14 = 20 wide, a month 144 and the client area 288. Running it again on 288 gives 20
// once more, so the size settles.
void TRBCalendar::ComputeGeometry() {
  if (!fixed_size_) {
    day_width_ = (ClientWidth() - 2 * border_width_ * months_w_) / (7 * months_w_);
    day_height_ = (ClientHeight() - (caption_height_ + titles_height_ + 3) * months_h_) / (6 * months_h_);
  }
  month_width_ = 7 * day_width_ + 2 * border_width_;
  month_height_ = 6 * day_height_ + caption_height_ + titles_height_ + 3;
  // The difference between the outer and client size is the frame, which SetBounds needs included.
  const Integer w = month_width_ * months_w_ + (Width() - ClientWidth());
  const Integer h = month_height_ * months_h_ + (Height() - ClientHeight());
  if (w != Width() || h != Height()) SetBounds(Left(), Top(), w, h);
}

void TRBCalendar::Resize() {
  ComputeGeometry();
  TCustomControl::Resize();
}

// Gives the column and week row of a day. Weekdays count from Sunday as 1. If the month starts on
// a Wednesday (4) and weeks on Monday (offset 1), day 1 is in column 2, and day 31 has k = 32, so
// column 4 of row 4. The added 7 handles a Sunday start, where 1 - 1 - 1 is -1 and must become
// column 6.
TPoint TRBCalendar::DayCell(const TRBCMonth& m, int day) const {
  const int offset = first_week_day_;
  const int first_col = ((m.first_weekday - 1 - offset) % 7 + 7) % 7;
  const int k = first_col + day - 1;
  return {k % 7, k / 7};
}

TRect TRBCalendar::DayRect(int col, int row, int day) const {
  const TPoint cell = DayCell(MonthAt(col, row), day);
  const Integer left = col * month_width_ + border_width_ + cell.X * day_width_;
  const Integer top = row * month_height_ + caption_height_ + titles_height_ + 1 + cell.Y * day_height_;
  return {left, top, left + day_width_, top + day_height_};
}

// A zero on either side clears the whole selection. Returns whether anything changed and raises no
// event, so a drag can call it on every move; SetSelection and MouseUp raise OnSelectionChange.
bool TRBCalendar::SetSelectionRange(TDateTime start, TDateTime end) {
  if (start == 0 || end == 0) start = end = 0;
  if (start == sel_start_ && end == sel_end_) return false;
  sel_start_ = start;
  sel_end_ = end;
  Invalidate();
  return true;
}

void TRBCalendar::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  if (border_style_ == bsSingle) {
    if (Ctl3D()) Params.ExStyle |= WS_EX_CLIENTEDGE;
    else Params.Style |= WS_BORDER;
  }
}

void TRBCalendar::FrameChanged() {
  // The border is a window style set in CreateParams, so an existing window must be made again to
  // show it. The geometry follows because the frame takes part of the outer size.
  if (HandleAllocated()) RecreateWnd();
  ComputeGeometry();
  Invalidate();
}

void TRBCalendar::SetBorderStyle(TBorderStyle v) {
  if (v == border_style_) return;
  border_style_ = v;
  FrameChanged();
}

void TRBCalendar::CMCtl3DChanged(TMessage& Message) {
  TCustomControl::CMCtl3DChanged(Message);
  // Without a border, CreateParams ignores Ctl3D, so nothing has to be rebuilt.
  if (border_style_ == bsSingle) FrameChanged();
}

void TRBCalendar::PaintDay(TCanvas& c, const TRect& r, TDateTime day, bool in_month, TColor other_color) {
  bool mark = false;
  if (OnMark) OnMark(this, day, mark);
  // Both ends of the range are included, and a start of 0 means no selection.
  const bool selected = sel_start_ != 0 && sel_start_ <= day && day <= sel_end_;
  if (CustomCellsDraw && OnCellDraw) {
    // A custom drawer replaces all of the drawing below, including the selection colours and the
    // frame around today.
    OnCellDraw(this, day, selected, mark, in_month, &c, r);
    return;
  }
  TColor fill = Color(), text = in_month ? Font()->Color() : other_color;
  if (selected) {
    fill = SelectionColor;
    text = SelectionTextColor;
  }
  c.Font()->Assign(*Font());
  c.Font()->SetColor(text);
  c.Font()->SetStyle(mark ? TFontStyles{fsBold} : TFontStyles{});
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(fill);
  c.FillRect(r);
  c.Pen()->SetWidth(1);
  // The outline is drawn for every day, but in the fill colour it disappears; only today's stands
  // out.
  c.Pen()->SetColor(ShowToday && day == Date() ? TodayColor : fill);
  c.Brush()->SetStyle(bsClear);
  c.Rectangle(r);
  Word y, m, d;
  DecodeDate(day, y, m, d);
  TRect tr = r;
  DrawText(c.Handle(), std::to_string(d), tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void TRBCalendar::Paint() {
  TCanvas& c = *Canvas();
  c.Brush()->SetStyle(bsSolid);
  c.Brush()->SetColor(Color());
  c.FillRect({0, 0, ClientWidth(), ClientHeight()});
  const TFormatSettings& fs = FormatSettings();
  for (int row = 0; row < months_h_; ++row) {
    for (int col = 0; col < months_w_; ++col) {
      const TRBCMonth& m = MonthAt(col, row);
      const Integer x0 = col * month_width_, y0 = row * month_height_;
      // Caption.
      TRect cap{x0, y0, x0 + month_width_, y0 + caption_height_};
      if (CustomCaptionsDraw && OnCaptionDraw) {
        OnCaptionDraw(this, m.month, m.year, &c, cap);
      } else {
        c.Pen()->SetWidth(1);
        if (FlatLook) {
          c.Brush()->SetStyle(bsSolid);
          c.Brush()->SetColor(clBtnFace);
          c.FillRect(cap);
          c.Pen()->SetColor(clBtnHighlight);
          c.MoveTo(cap.Left, cap.Bottom - 1);
          c.LineTo(cap.Left, cap.Top);
          c.LineTo(cap.Right - 1, cap.Top);
          c.Pen()->SetColor(clBtnShadow);
          c.LineTo(cap.Right - 1, cap.Bottom - 1);
          c.Pen()->SetColor(cl3DDkShadow);
          c.MoveTo(cap.Left, cap.Bottom - 1);
          c.LineTo(cap.Right, cap.Bottom - 1);
        } else {
          // A push button per caption, leaving room for the step buttons.
          TRect b = cap;
          b.Right += 1;
          c.Pen()->SetColor(cl3DDkShadow);
          c.MoveTo(b.Left, b.Bottom - 1);
          c.LineTo(b.Right, b.Bottom - 1);
          if (col == months_w_ - 1) b.Right -= 1;
          // The button face makes room for the step buttons, while the text below is centred on
          // the full caption and so stays in the middle of the month.
          if (PrevMonthButton && col == 0 && row == 0) b.Left += caption_height_;
          if (NextMonthButton && col == months_w_ - 1 && row == 0) b.Right = b.Right - caption_height_ + 1;
          b.Bottom -= 1;
          DrawFrameControl(&c, b, DFC_BUTTON, DFCS_BUTTONPUSH);
        }
        c.Font()->Assign(*Font());
        c.Font()->SetColor(CaptionsColor);
        c.Brush()->SetStyle(bsClear);
        TRect tr = cap;
        DrawText(c.Handle(), fs.LongMonthNames[m.month - 1] + " " + std::to_string(m.year), tr,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
      }
      // Weekday titles.
      c.Font()->SetColor(TitlesColor);
      for (int i = 0; i < 7; ++i) {
        // The names start at Sunday. With first_week_day_ at 1 the titles take indexes 1 to 6 and
        // then 0, so Sunday comes last.
        const std::string name = fs.ShortDayNames[(first_week_day_ + i) % 7];
        TRect t{x0 + border_width_ + i * day_width_, y0 + caption_height_, x0 + border_width_ + (i + 1) * day_width_,
                y0 + caption_height_ + titles_height_};
        DrawText(c.Handle(), name.substr(0, 1), t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      }
      if (ShowLines) {
        c.Pen()->SetColor(clBlack);
        const Integer ly = y0 + caption_height_ + titles_height_ - 1;
        c.MoveTo(x0 + border_width_, ly);
        c.LineTo(x0 + border_width_ + 7 * day_width_, ly);
      }
      // Days.
      const TDateTime first = EncodeDate(static_cast<Word>(m.year), static_cast<Word>(m.month), 1);
      const TPoint d1 = DayCell(m, 1);
      if (ShowPrevMonth && col == 0 && row == 0) {
        // Walks left from day 1, one day back per column: with day 1 in column 2, column 1 gets
        // the day before and column 0 the day before that. Only the first month of the grid does
        // this, since the others follow a month that is shown anyway.
        for (int x = d1.X - 1, back = 1; x >= 0; --x, ++back) {
          const Integer left = x0 + border_width_ + x * day_width_;
          const Integer top = y0 + caption_height_ + titles_height_ + 1;
          PaintDay(c, {left, top, left + day_width_, top + day_height_}, first - back, false, PrevMonthColor);
        }
      }
      for (int d = 1; d <= m.days; ++d) PaintDay(c, DayRect(col, row, d), first + d - 1, true, Font()->Color());
      if (ShowNextMonth && col == months_w_ - 1 && row == months_h_ - 1) {
        const TPoint last = DayCell(m, m.days);
        // Fills only the rest of the last week. If the month ends in column 4, columns 5 and 6 get
        // the 1st and 2nd of the next month.
        for (int x = last.X + 1, n = 1; x <= 6; ++x, ++n) {
          const Integer left = x0 + border_width_ + x * day_width_;
          const Integer top = y0 + caption_height_ + titles_height_ + 1 + last.Y * day_height_;
          PaintDay(c, {left, top, left + day_width_, top + day_height_}, first + m.days - 1 + n, false,
                   NextMonthColor);
        }
      }
      if (ShowDividers) {
        c.Pen()->SetColor(DividersColor);
        c.MoveTo((col + 1) * month_width_, y0 + caption_height_);
        c.LineTo((col + 1) * month_width_, (row + 1) * month_height_);
      }
    }
  }
  // Step buttons: flat triangles, or scroll-bar arrows.
  if (FlatLook) {
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(clBtnText);
    c.Pen()->SetColor(clBtnText);
    // With a caption height of 22, s is 16 and the left triangle has its tip at (6, 10) and its
    // base from (12, 4) to (12, 16).
    const Integer s = caption_height_ - 6;  // the square (2, 2)-(h - 4, h - 4)
    if (PrevMonthButton)
      c.Polygon({{2 + s / 4, 2 + s / 2}, {2 + s - s / 4 - 2, 2 + s / 8}, {2 + s - s / 4 - 2, 2 + s - s / 8}});
    if (NextMonthButton) {
      const Integer l = ClientWidth() - caption_height_ + 2;
      c.Polygon({{l + s - s / 4, 2 + s / 2}, {l + s / 4 + 2, 2 + s / 8}, {l + s / 4 + 2, 2 + s - s / 8}});
    }
  } else {
    if (PrevMonthButton) {
      TRect b{0, 0, caption_height_, caption_height_ - 1};
      DrawFrameControl(&c, b, DFC_SCROLL, DFCS_SCROLLLEFT | (stepping_back_ ? Cardinal(DFCS_PUSHED) : 0u));
    }
    if (NextMonthButton) {
      const Integer r = months_w_ * month_width_;
      TRect b{r - caption_height_, 0, r, caption_height_ - 1};
      DrawFrameControl(&c, b, DFC_SCROLL, DFCS_SCROLLRIGHT | (stepping_forward_ ? Cardinal(DFCS_PUSHED) : 0u));
    }
  }
}

void TRBCalendar::SetSelection(TDateTime start, TDateTime end) {
  if (SetSelectionRange(start, end) && OnSelectionChange) OnSelectionChange(this);
}

// Meant for steps of -1 and 1: crossing a year boundary lands on December or January whatever the
// size of delta. A step outside the years 1 to 9999 changes nothing.
void TRBCalendar::StepMonth(int delta) {
  int m = month_ + delta, y = year_;
  if (m < 1) {
    m = 12;
    --y;
  } else if (m > 12) {
    m = 1;
    ++y;
  }
  if (y < 1 || y > 9999) return;
  year_ = y;
  month_ = m;
  BuildGrid();
  Invalidate();
}

// The reverse of DayCell: the day number at week row w and column x. For a Wednesday start with
// weeks from Monday, row 0 and column 2 give 1, and column 0 gives -1. Results below 1 or above
// the month's length belong to the neighbouring months, and DateOf turns them into proper dates by
// plain addition.
int TRBCalendar::DayNumber(const TRBCMonth& m, int w, int x) const {
  const int f = m.first_weekday, o = first_week_day_;
  const int s = f - 1 < o ? 1 : 0;
  return x + 7 * (w - s) - f + 2 + o;
}

TDateTime TRBCalendar::DateOf(const TRBCMonth& m, int n) const {
  return EncodeDate(static_cast<Word>(m.year), static_cast<Word>(m.month), 1) + n - 1;
}

void TRBCalendar::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // The step buttons lie inside the caption row, so they are tested before the month list, which
  // opens from the rest of it.
  if (PrevMonthButton && X >= 0 && X < caption_height_ && Y >= 0 && Y < caption_height_) {
    stepping_back_ = true;
    StepMonth(-1);
    // The first step is taken at once. The longer first wait keeps a single click from stepping
    // twice; StepTick then shortens it.
    step_timer_->SetInterval(500);
    step_timer_->SetEnabled(true);
    return;
  }
  if (NextMonthButton && X >= ClientWidth() - caption_height_ && X < ClientWidth() && Y >= 0 &&
      Y < caption_height_) {
    stepping_forward_ = true;
    StepMonth(1);
    step_timer_->SetInterval(500);
    step_timer_->SetEnabled(true);
    return;
  }
  if (X < 0 || Y < 0 || month_width_ <= 0 || month_height_ <= 0) return;
  const int col = X / month_width_, row = Y / month_height_;
  // A control stretched beyond its months gets clicks outside every month.
  if (col >= months_w_ || row >= months_h_) return;
  if (EnableCaptionPopup && Y - row * month_height_ < caption_height_) {
    OpenMonthList(col, row, X, Y);
    return;
  }
  if (SelectionKind != skNone) DayClick(col, row, X - col * month_width_, Y - row * month_height_);
}

// Here x and y are relative to the month's own corner. Each early return leaves drag_ unset, so
// MouseUp neither raises the event nor steps for a click that picked nothing.
void TRBCalendar::DayClick(int col, int row, Integer x, Integer y) {
  if (y < caption_height_ + titles_height_) return;
  const TRBCMonth& m = MonthAt(col, row);
  const bool first_cell = col == 0 && row == 0;
  const bool last_cell = col == months_w_ - 1 && row == months_h_ - 1;
  const int w = (y - caption_height_ - titles_height_ - 1) / day_height_;
  // The strip left of the days selects the whole week if SideWeekSelect is on. With skWeek a click
  // anywhere in the row does so.
  if (x > border_width_ && SelectionKind != skWeek) {
    if (x >= month_width_ - border_width_) return;
    const int n = DayNumber(m, w, (x - border_width_) / day_width_);
    TDateTime date;
    if (n < 1) {
      if (!(first_cell && ShowPrevMonth)) return;
      date = DateOf(m, n);
    } else if (n <= m.days) {
      date = DateOf(m, n);
    } else {
      if (!(last_cell && ShowNextMonth)) return;
      date = DateOf(m, n);
    }
    anchor_ = n;
    SetSelectionRange(date, date);
  } else {
    if (!SideWeekSelect && SelectionKind != skWeek) return;
    // The day number of the row's first column. In the top row it can be as low as -5, and adding
    // 6 then still gives a day of this month for the anchor. For example, n = -1 selects -1 to 5
    // and anchors at 5.
    const int n = DayNumber(m, w, 0);
    if (n > m.days) return;
    // From the row's first column to its last, either way round.
    anchor_ = n >= 1 ? n : n + 6;
    SetSelectionRange(DateOf(m, n), DateOf(m, n + 6));
  }
  drag_ = true;
  drag_col_ = col;
  drag_row_ = row;
}

void TRBCalendar::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (popup_->IsShowing()) {
    TrackMonthList(X, Y);
    return;
  }
  // Only these two kinds extend by dragging; the others keep what the press selected.
  if (!drag_ || (SelectionKind != skProgressive && SelectionKind != skFree)) return;
  // Measured from the month where the press began, so the drag stays in that month. Positions
  // outside its day area are ignored and the last range stays.
  const Integer x = X - drag_col_ * month_width_, y = Y - drag_row_ * month_height_;
  if (x < border_width_ || x >= month_width_ - border_width_) return;
  if (y < caption_height_ + titles_height_ + 1 || y >= month_height_) return;
  const TRBCMonth& m = MonthAt(drag_col_, drag_row_);
  const bool first_cell = drag_col_ == 0 && drag_row_ == 0;
  const bool last_cell = drag_col_ == months_w_ - 1 && drag_row_ == months_h_ - 1;
  const int n = DayNumber(m, (y - caption_height_ - titles_height_ - 1) / day_height_, (x - border_width_) / day_width_);
  if ((n < 1 && !(ShowPrevMonth && first_cell)) || (n > m.days && !(ShowNextMonth && last_cell))) return;
  const TDateTime date = DateOf(m, n), anchor = DateOf(m, anchor_);
  // From day 10, dragging to the 16th selects 10 to 16; reaching the 17th, seven days away,
  // selects the whole month.
  if (SelectionKind == skProgressive && std::abs(date - anchor) >= 7)
    SetSelectionRange(DateOf(m, 1), DateOf(m, m.days));
  else
    SetSelectionRange(std::min(date, anchor), std::max(date, anchor));
}

void TRBCalendar::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (popup_->IsShowing()) {
    CloseMonthList(X, Y);
    return;
  }
  step_timer_->SetEnabled(false);
  stepping_back_ = stepping_forward_ = false;
  if (!drag_) return;
  drag_ = false;
  // Raised once per press, after the last range is set and before the grid may step below.
  if (OnSelectionChange) OnSelectionChange(this);
  // Steps only if the whole selection lies outside the shown months, as after a click on a greyed
  // neighbouring day. A week that reaches into the grid leaves it in place.
  if (sel_end_ != 0 && sel_end_ < first_date_)
    StepMonth(-1);
  else if (sel_start_ != 0 && sel_start_ > last_date_)
    StepMonth(1);
}

void TRBCalendar::StepTick() {
  step_timer_->SetEnabled(false);
  step_timer_->SetInterval(200);
  step_timer_->SetEnabled(true);
  if (stepping_back_) StepMonth(-1);
  if (stepping_forward_) StepMonth(1);
}

// The list shows this many months on each side of its middle entry, so 0 leaves one entry.
void TRBCalendar::SetPopupListDays(int v) { popup_days_ = std::max(v, 0); }

TRBCPopupListBox::TRBCPopupListBox(TRBCalendar* owner) : TPopupWindow(owner), calendar_(owner) {
  SetVisible(false);
  timer_ = new TTimer(this);
  timer_->SetEnabled(false);
  timer_->SetInterval(500);
  timer_->SetOnTimer([this](TObject*) { Tick(); });
}

void TRBCPopupListBox::Fill() {
  const int days = calendar_->PopupListDays();
  items_.assign(2 * days + 1, "");
  for (int i = -days; i <= days; ++i) {
    // Counts months from 0 and rounds the year down for negative values. Three months before March
    // 2000 gives m = -1, so the year drops by (11 + 1) / 12 = 1 and the month becomes 12, December
    // 1999. Years outside 1 to 9999 leave an empty entry.
    int m = ref_month_ - 1 + i, y = ref_year_;
    y += m >= 0 ? m / 12 : -((11 - m) / 12);
    m = ((m % 12) + 12) % 12 + 1;
    std::string text;
    if (y >= 1 && y <= 9999) text = FormatDateTime("mmmm yyyy", EncodeDate(static_cast<Word>(y), static_cast<Word>(m), 1));
    items_[i + days] = text;
  }
  Invalidate();
}

// Scrolls the list by one month while the pointer is held above or below it. The highlighted row
// stays, so the month it stands for moves along.
void TRBCPopupListBox::Tick() {
  int m = ref_month_ + (later_ ? 1 : earlier_ ? -1 : 0), y = ref_year_;
  if (m > 12) {
    m = 1;
    ++y;
  } else if (m < 1) {
    m = 12;
    --y;
  }
  ref_month_ = m;
  ref_year_ = y;
  Fill();
}

void TRBCPopupListBox::Paint() {
  TCanvas& c = *Canvas();
  c.Font()->Assign(*calendar_->Font());
  for (int i = 0; i < ItemCount(); ++i) {
    const TRect r{0, i * item_height_, ClientWidth(), (i + 1) * item_height_};
    const bool selected = i == index_;
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(selected ? clBlack : clWhite);
    c.FillRect(r);
    c.Font()->SetColor(selected ? clWhite : clBlack);
    c.Brush()->SetStyle(bsClear);
    TRect tr = r;
    DrawText(c.Handle(), items_[i], tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
}

void TRBCalendar::OpenMonthList(int col, int row, Integer x, Integer y) {
  TRBCPopupListBox& list = *popup_;
  // How many months the clicked one comes after the grid's first. CloseMonthList subtracts it
  // again. With three columns, column 1 of row 1 gives 4, so a grid starting in October opens the
  // list on February of the next year.
  popup_k_ = row * months_w_ + col;
  int m = month_ - 1 + popup_k_;
  list.ref_year_ = year_ + m / 12;
  list.ref_month_ = m % 12 + 1;
  list.later_ = list.earlier_ = false;
  list.index_ = popup_days_;
  list.Font()->Assign(*Font());
  // The font height may be negative, hence the absolute value; the added 4 also keeps the row
  // height from being zero, which TrackMonthList divides by.
  list.item_height_ = std::abs(static_cast<int>(Font()->Height())) + 4;
  list.Fill();
  const Integer w = 10 * std::abs(static_cast<int>(Font()->Height()));
  const Integer h = list.item_height_ * (2 * popup_days_ + 1) + 2;
  const TPoint p = ClientToScreen({x, y});
  // Centred on the pointer, kept on the screen at the bottom and at the top.
  const Integer top = std::max<Integer>(0, std::min<Integer>(p.Y - h / 2, Screen()->Height() - h));
  list.Popup(this, {p.X - w / 2, top, p.X - w / 2 + w, top + h});
}

void TRBCalendar::TrackMonthList(Integer x, Integer y) {
  TRBCPopupListBox& list = *popup_;
  // The mouse events arrive in the calendar's coordinates, so both points go through the screen to
  // compare them.
  const TPoint origin = list.ClientToScreen({0, 0});
  const TPoint p = ClientToScreen({x, y});
  const Integer ly = p.Y - origin.Y, h = list.ClientHeight(), ih = list.item_height_;
  if (ly >= 0 && ly <= h) {
    list.timer_->SetEnabled(false);
    list.later_ = list.earlier_ = false;
    // The clamp is needed at the lower edge, where ly may equal h or fall in the spare pixels
    // below the last row.
    const int index = std::clamp(static_cast<int>(ly / ih), 0, list.ItemCount() - 1);
    if (index != list.index_) {
      list.index_ = index;
      list.Invalidate();
    }
    return;
  }
  Integer interval;
  if (ly > h) {
    list.later_ = true;
    list.earlier_ = false;
    // The farther out the pointer, the faster the scrolling: 600 ms within the first row's
    // distance, then 400 and 200. From the fourth row on the result is 0 or less and becomes 50
    // below.
    interval = 800 - ((ly - h) / ih + 1) * 200;
  } else {
    list.earlier_ = true;
    list.later_ = false;
    interval = 800 - ((-ly) / ih + 1) * 200;
  }
  if (interval < 1) interval = 50;
  list.timer_->SetInterval(static_cast<Cardinal>(interval));
  list.timer_->SetEnabled(true);
}

void TRBCalendar::CloseMonthList(Integer x, Integer y) {
  TRBCPopupListBox& list = *popup_;
  list.timer_->SetEnabled(false);
  // Taken before CloseUp, while the list is still in its place on the screen.
  const TPoint origin = list.ClientToScreen({0, 0});
  const TPoint p = ClientToScreen({x, y});
  const bool inside = p.X >= origin.X && p.X < origin.X + list.ClientWidth() && p.Y >= origin.Y &&
                      p.Y < origin.Y + list.ClientHeight();
  list.CloseUp();
  // Letting go outside the list closes it without changing the month.
  if (!inside || list.index_ < 0) return;
  // The chosen month must appear where the user clicked, so the grid starts popup_k_ months before
  // it. With the list on February 2001, popup_k_ 4, popup_days_ 3 and row 5 chosen (April), m is 1
  // + 5 - 4 - 3 = -1, December 2000, and the fifth month shown is April 2001.
  int m = list.ref_month_ - 1 + (list.index_ - popup_k_ - popup_days_);
  int yr = list.ref_year_;
  yr += m >= 0 ? m / 12 : -((11 - m) / 12);
  m = ((m % 12) + 12) % 12 + 1;
  // Checked before anything is stored, so an empty entry whose grid would start outside the valid
  // years leaves the calendar as it was.
  if (yr < 1 || yr > 9999) return;
  year_ = yr;
  month_ = m;
  BuildGrid();
  Invalidate();
}

}  // namespace planner
