/*
 * Keeps one date and time, plus an optional range of days, in step with the month view that draws
 * them. Setters, keys, mouse clicks and the two title menus check or clamp a day against the
 * bounds, store it here and push it to the view. The view answers through SelChanged, which writes
 * the day it selected back into the same fields. A bound of 0 means none, and bounds are compared
 * by whole days. The data-aware class adds a field link: DataChange loads the field, Change starts
 * the edit, and UpdateData writes the chosen day.
 */
#include "controls/datetime/vcmonthcalendar.h"

#include <algorithm>
#include <cmath>

#include "controls/base/vcintl.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/os/locale.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/scope.h"

namespace {

int g_beeps = 0;

TDateTime WholeDay(TDateTime v) { return std::trunc(v); }

// The same day in another month, cut to that month's length.
TDateTime SameDayIn(Word year, Word month, Word day) {
  // Without the cut EncodeDate would be given a day the month lacks: 31 January moved to February
  // 2024 becomes the 29th.
  return EncodeDate(year, month, std::min<Word>(day, MonthDays(year, month)));
}

}  // namespace

int vcLocaleFirstDayOfWeek() {
  std::string digit;
  // The answer is used only when it is a single digit from 0 to 6. A failed call or other text
  // falls through to 6, Sunday.
  if (os::GetLocaleInfoA(os::GetUserDefaultLCID(), os::LOCALE_IFIRSTDAYOFWEEK, digit) && digit.size() == 1 &&
      digit[0] >= '0' && digit[0] <= '6')
    return digit[0] - '0';
  return 6;
}

void vcBeep() {
  ++g_beeps;
  MessageBeep(0);
}

int vcBeepCount() { return g_beeps; }

// ---- Colours --------------------------------------------------------------

TvcDateTimeColors::TvcDateTimeColors(TComponent* AOwner) : owner_(AOwner) {
  // The colours are stored directly and not through SetColor, as the owning calendar is still
  // being constructed. Its constructor sends them later with SetAllColors.
  for (int i = 0; i < 6; ++i) colors_[i] = MonthViewDefaultColor(i);
}

void TvcDateTimeColors::SetColor(int index, TColor value) {
  // An index outside 0 to 5 is ignored, which keeps the write inside colors_.
  if (index < 0 || index > 5) return;
  colors_[index] = value;
  // With an owner that is no TvcMonthCalendar the colour is just remembered here.
  if (auto* cal = dynamic_cast<TvcMonthCalendar*>(owner_)) cal->SetMonthColor(index, value);
}

void TvcDateTimeColors::SetAllColors() {
  for (int i = 0; i < 6; ++i) SetColor(i, colors_[i]);
}

void TvcDateTimeColors::Assign(TPersistent* Source) {
  if (auto* other = dynamic_cast<TvcDateTimeColors*>(Source)) {
    for (int i = MCSC_TEXT; i <= MCSC_TRAILINGTEXT; ++i) SetColor(i, other->colors_[i]);
    return;
  }
  TPersistent::Assign(Source);
}

void TvcPopupYearOptions::Assign(TPersistent* Source) {
  if (auto* other = dynamic_cast<TvcPopupYearOptions*>(Source)) {
    years_per_column_ = other->years_per_column_;
    number_columns_ = other->number_columns_;
    start_year_ = other->start_year_;
    show_edit_year_ = other->show_edit_year_;
    return;
  }
  TPersistent::Assign(Source);
}

void TCalendarPopupMenu::Popup(Integer X, Integer Y) {
  popup_point_ = {X, Y};
  // Showing the menu takes the keyboard from the focused control: already
  // counted as up while that is told.
  opening_ = true;
  // The guard clears the flag on the way out even when Popup throws. From then on Showing()
  // depends on IsShowing() alone.
  TScopeExit undo([&] { opening_ = false; });
  TPopupMenu::Popup(X, Y);
}

// ---- The calendar ---------------------------------------------------------

TvcMonthCalendar::TvcMonthCalendar(TComponent* AOwner)
    : TMonthView(AOwner),
      colors_(new TvcDateTimeColors(this)),
      popup_year_options_(new TvcPopupYearOptions),
      month_menu_(new TCalendarPopupMenu(this)) {
  SetControlStyle(ControlStyle() + TControlStyle{csClickEvents, csOpaque, csDoubleClicks, csFixedHeight});
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
  const TFormatSettings& fs = FormatSettings();
  // vcMonthPopupMenuClick finds the month by comparing captions with LongMonthNames, so the
  // captions must stay equal to those names.
  for (int m = 0; m < 12; ++m) {
    auto* item = new TMenuItem(month_menu_);
    item->SetCaption(fs.LongMonthNames[static_cast<size_t>(m)]);
    item->OnClick = [this](TObject* s) { vcMonthPopupMenuClick(s); };
    month_menu_->Items()->Add(item);
  }
  // These two handlers of the view belong to this class. Replacing the first would cut date_time_,
  // start_date_ and end_date_ off from what the user selects.
  TMonthView::OnSelChange = [this](TMonthView*, TDateTime s, TDateTime e) { SelChanged(s, e); };
  TMonthView::OnGetDayState = [this](TMonthView*, Word y, Word m, int n, std::vector<Cardinal>& masks) {
    DayState(y, m, n, masks);
  };
  // The date is set before the view is configured, because SelChanged takes the time of day from
  // date_time_ whenever the view reports a selection.
  date_time_ = Now();
  ApplyOptions();
  ApplyRange();
  SetMonthCalDateTime(date_time_);
  colors_->SetAllColors();
  SetFirstDayOfWeek(first_day_of_week_);
  SetWidth(155);
  AdjustHeight();
}

TvcMonthCalendar::~TvcMonthCalendar() {
  // Neither object is a component with an owner to free it, so they are deleted here. The menus
  // were created with the calendar as owner and are not.
  delete colors_;
  delete popup_year_options_;
}

void TvcMonthCalendar::CreateParams(TCreateParams& Params) {
  TMonthView::CreateParams(Params);
  if (border_style_ == bsSingle) Params.Style |= WS_BORDER;
  // Dropping the two redraw flags stops a resize from repainting the whole window. CS_DBLCLKS is
  // what makes Windows send WM_LBUTTONDBLCLK, which WMMouse handles like a press.
  Params.WindowClassStyle = (Params.WindowClassStyle & ~(CS_HREDRAW | CS_VREDRAW)) | CS_DBLCLKS;
}

void TvcMonthCalendar::ApplyOptions() {
  // The no-today option always applies: there is no older month view here
  // that lacks it.
  Cardinal style = 0;
  if (options_.Contains(mdoDayState)) style |= MCS_DAYSTATE;
  if (options_.Contains(mdoMultiSelect)) style |= MCS_MULTISELECT;
  if (options_.Contains(mdoWeekNumbers)) style |= MCS_WEEKNUMBERS;
  if (options_.Contains(mdoNoTodayCircle)) style |= MCS_NOTODAYCIRCLE;
  if (options_.Contains(mdoNoToday)) style |= MCS_NOTODAY;
  // The style is built from zero each time, so an option taken out of the set also loses its bit
  // in the view.
  SetMonthStyle(style);
  if (options_.Contains(mdoMultiSelect)) {
    // The count goes in before the range, so that the view already allows a range of that length.
    // Dates stored while multi-select was off take effect here.
    SetMaxSelCount(max_select_count_);
    if (start_date_ != 0 && end_date_ != 0) SetSelRange(start_date_, end_date_);
  }
}

void TvcMonthCalendar::ApplyRange() {
  // The flags tell the view which of the two dates are real bounds; a date of 0 sets no flag.
  Cardinal flags = (min_date_ != 0 ? Cardinal{GDTR_MIN} : 0u) | (max_date_ != 0 ? Cardinal{GDTR_MAX} : 0u);
  SetRange(flags, min_date_, max_date_);
}

void TvcMonthCalendar::SetBorderStyle(TBorderStyle v) {
  if (v == border_style_) return;
  border_style_ = v;
  // The border is a window style read in CreateParams, so an existing window has to be created
  // again to show it.
  if (HandleAllocated()) RecreateWnd();
  AdjustHeight();
}

void TvcMonthCalendar::SetOptions(TvcMonthOptions v) {
  if (v == options_) return;
  options_ = v;
  ApplyOptions();
  // Leaving multi-select puts the view back on the single day in date_time_, whatever range it
  // showed before.
  if (!options_.Contains(mdoMultiSelect)) SetMonthCalDateTime(date_time_);
  AdjustHeight();
}

void TvcMonthCalendar::SetMaxSelectCount(Integer v) {
  max_select_count_ = v;
  SetMaxSelCount(v);
}

void TvcMonthCalendar::SetFirstDayOfWeek(TvcCalDayOfWeek v) {
  first_day_of_week_ = v;
  // The enum runs from Monday as 0 to Sunday as 6, the same numbering the locale uses, so a plain
  // cast will do. The field keeps vcdowLocaleDefault while the view gets the actual day.
  TMonthView::SetFirstDayOfWeek(v == vcdowLocaleDefault ? vcLocaleFirstDayOfWeek() : static_cast<int>(v));
}

void TvcMonthCalendar::AdjustHeight() {
  TRect r = MinReqRect();
  int frame = border_style_ == bsSingle ? 2 : 0;
  // The control only grows here: a size larger than one month needs is kept. A single border adds
  // one pixel on each side, hence the 2.
  int w = std::max(Width(), r.Width() + frame), h = std::max(Height(), r.Height() + frame);
  if (w != Width() || h != Height()) TMonthView::SetBounds(Left(), Top(), w, h);
}

void TvcMonthCalendar::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  TRect r = MinReqRect();
  int frame = border_style_ == bsSingle ? 2 : 0;
  // Callers may ask for less than one month needs, and the size is raised to that minimum plus the
  // frame.
  TMonthView::SetBounds(ALeft, ATop, std::max(AWidth, r.Width() + frame), std::max(AHeight, r.Height() + frame));
}

void TvcMonthCalendar::CMFontChanged(TMessage& m) {
  TMonthView::CMFontChanged(m);
  // A new font can change the room a month takes, so the minimum size is applied again.
  AdjustHeight();
  Invalidate();
}

TDateTime TvcMonthCalendar::Date() const { return WholeDay(date_time_); }
TDateTime TvcMonthCalendar::Time() const { return date_time_ - WholeDay(date_time_); }

static std::string DateText(TDateTime d) { return DateToStr(d); }

void TvcMonthCalendar::SetMinDate(TDateTime v) {
  // The check runs before anything is stored, so a refused bound leaves the calendar as it was.
  // Both bounds may fall on the same day, and 0 removes this one.
  if (max_date_ != 0 && v != 0 && WholeDay(v) > WholeDay(max_date_))
    throw EDateTimeError("Date exceeds maximum of %s", {DateText(max_date_)});
  min_date_ = v;
  ApplyRange();
  // The view may have moved its selection to fit the new range, so the day is read back from it
  // and joined to the old time of day.
  date_time_ = TMonthView::CurSel() + Time();
}

void TvcMonthCalendar::SetMaxDate(TDateTime v) {
  if (min_date_ != 0 && v != 0 && WholeDay(v) < WholeDay(min_date_))
    throw EDateTimeError("Date is less than minimum of %s", {DateText(min_date_)});
  max_date_ = v;
  ApplyRange();
  date_time_ = TMonthView::CurSel() + Time();
}

bool TvcMonthCalendar::OutOfBounds(TDateTime day) const {
  // The bound days themselves are inside, whatever the time: with a maximum of 45000.5, the value
  // 45000.9 is still accepted.
  return (max_date_ != 0 && WholeDay(day) > WholeDay(max_date_)) ||
         (min_date_ != 0 && WholeDay(day) < WholeDay(min_date_));
}

void TvcMonthCalendar::SetDate(TDateTime value) {
  // SetDateTime would silently clamp such a day, so the error has to be raised before calling it.
  if (max_date_ != 0 && WholeDay(value) > WholeDay(max_date_))
    throw EDateTimeError("Date exceeds maximum of %s", {DateText(max_date_)});
  if (min_date_ != 0 && WholeDay(value) < WholeDay(min_date_))
    throw EDateTimeError("Date is less than minimum of %s", {DateText(min_date_)});
  SetDateTime(WholeDay(value) + Time());
}

void TvcMonthCalendar::SetTime(TDateTime value) {
  TDateTime t = value - WholeDay(value);
  if (t == Time()) return;
  TDateTime v = Date() + t;
  if (v == 0) {
    Invalidate();
    return;
  }
  SetDateTime(v);
}

void TvcMonthCalendar::SetDateTime(TDateTime value) {
  // A clamped value takes over the bound whole, time of day included: with a maximum of 45000.5,
  // 45003.25 becomes 45000.5.
  if (max_date_ != 0 && WholeDay(value) > WholeDay(max_date_)) value = max_date_;
  if (min_date_ != 0 && WholeDay(value) < WholeDay(min_date_)) value = min_date_;
  if (options_.Contains(mdoMultiSelect)) start_date_ = end_date_ = value;
  SetMonthCalDateTime(value);
  // The value is stored only if the view really shows its day. Otherwise date_time_ keeps what it
  // held or what SelChanged put there.
  TDateTime shown = TMonthView::CurSel();
  if (shown == WholeDay(value)) date_time_ = value;
  Invalidate();
}

void TvcMonthCalendar::SetMonthCalDateTime(TDateTime value) {
  if (options_.Contains(mdoMultiSelect)) TMonthView::SetSelRange(value, value);
  else TMonthView::SetCurSel(value);
}

// An end that is still 0 counts as unset, and the range becomes the single day v. Since
// SetSelRange orders the two, a start of 12 on the range 5 to 8 gives 8 to 12.
void TvcMonthCalendar::SetStartDate(TDateTime v) { SetSelRange(v, end_date_ != 0 ? end_date_ : v); }
void TvcMonthCalendar::SetEndDate(TDateTime v) { SetSelRange(start_date_ != 0 ? start_date_ : v, v); }

void TvcMonthCalendar::SetSelRange(TDateTime start, TDateTime end) {
  auto keep = [&](TDateTime d) {
    if (max_date_ != 0 && WholeDay(d) > WholeDay(max_date_)) d = max_date_;
    if (min_date_ != 0 && WholeDay(d) < WholeDay(min_date_)) d = min_date_;
    return d;
  };
  // Both ends are clamped, then ordered, then cut to length. With a maximum count of 31, days 100
  // to 140 make 41 days, so the end becomes 100 + 31 - 1 = 130.
  start = keep(start);
  end = keep(end);
  if (WholeDay(end) < WholeDay(start)) std::swap(start, end);
  // The range is kept within the selection count from its start.
  if (WholeDay(end) - WholeDay(start) + 1 > max_select_count_) end = WholeDay(start) + max_select_count_ - 1;
  // The range is recorded even without multi-select; ApplyOptions hands it to the view once that
  // option is switched on.
  start_date_ = start;
  end_date_ = end;
  if (options_.Contains(mdoMultiSelect)) TMonthView::SetSelRange(start, end);
  Invalidate();
}

bool TvcMonthCalendar::IsPopupYearMonthShowing() const {
  // The year menu is created when first opened, so it can be null until then.
  return month_menu_->Showing() || (year_menu_ && year_menu_->Showing());
}

void TvcMonthCalendar::GetFocus() {
  if (Showing() && CanFocus()) SetFocus();
}

void TvcMonthCalendar::Change() {
  if (OnChange) OnChange(this);
}

// ---- Notifications from the view ------------------------------------------

void TvcMonthCalendar::SelChanged(TDateTime start, TDateTime end) {
  TDateTime s = start;
  if (min_date_ != 0 && s < WholeDay(min_date_)) s = WholeDay(min_date_);
  // In single selection the end is taken to be the start, so the test below holds and the day goes
  // into date_time_.
  TDateTime e = s;
  if (options_.Contains(mdoMultiSelect)) {
    e = end;
    if (min_date_ != 0 && e < WholeDay(min_date_)) e = WholeDay(min_date_);
    // In multi-select the change is only noted here and MouseUp reports it, so dragging across
    // many days gives one Change. KeyDown calls Change itself.
    if (s != start_date_ || e != end_date_) sel_changed_ = true;
    start_date_ = s;
    end_date_ = e;
  }
  // A range of several days leaves date_time_ alone; a single day replaces its day and keeps its
  // time.
  if (WholeDay(s) == WholeDay(e)) date_time_ = WholeDay(s) + Time();
  if (!options_.Contains(mdoMultiSelect)) Change();
}

void TvcMonthCalendar::DayState(Word year, Word month, int count, std::vector<Cardinal>& masks) {
  if (ComponentState().Contains(csLoading)) return;
  // The caller must supply at least this many entries in masks, as the vector is not resized here.
  count = std::min(count, 14);
  // Counting months from zero carries the year over: December 2023 is 24287, and 24288 gives year
  // 2024, month 1.
  int index = year * 12 + month - 1;
  for (int i = 0; i < count; ++i, ++index) {
    Word y = static_cast<Word>(index / 12), m = static_cast<Word>(index % 12 + 1);
    Cardinal mask = 0;
    for (Word d = 1; d <= MonthDays(y, m); ++d) {
      bool accept = false;
      if (OnCalcBoldDay) OnCalcBoldDay(this, EncodeDate(y, m, d), m, d, y, accept);
      // Bit 0 stands for day 1 and bit 30 for day 31. Without a handler the mask stays 0 and no
      // day is bold.
      if (accept) mask |= 1u << (d - 1);
    }
    masks[static_cast<size_t>(i)] = mask;
  }
}

// ---- Mouse ----------------------------------------------------------------

void TvcMonthCalendar::HitParts(Integer X, Integer Y, Integer& Month, Integer& Day, Integer& Year) const {
  TMCHitTestInfo hit = HitTest({X, Y});
  Word y, m, d;
  // The test is for a date cell. The mask leaves out the higher bits that mark days of the
  // previous or next month, so those count as days too.
  if ((hit.Hit & 0xFF0000) == MCHT_CALENDAR && (hit.Hit & 0xFFFF) == 1) {
    DecodeDate(hit.Date, y, m, d);
    Day = d;
  } else {
    DecodeDate(date_time_, y, m, d);
    // A Day of 0 tells the mouse events that no date is under the pointer; month and year then
    // come from the current date.
    Day = 0;
  }
  Month = m;
  Year = y;
}

void TvcMonthCalendar::WMMouse(TMessage& m) {
  // (A drop-down is a window of its own, without a parent to show it.)
  if (!(Parent() ? Showing() : Visible())) {
    TMonthView::WMMouse(m);
    return;
  }
  // The casts to SmallInt keep the sign: a captured mouse just left of the window sends 0xFFFF,
  // which must read as -1.
  TPoint p{static_cast<SmallInt>(m.LParam & 0xFFFF), static_cast<SmallInt>((m.LParam >> 16) & 0xFFFF)};
  TMCHitTestInfo hit = HitTest(p);
  bool on_day = (hit.Hit & 0xFF0000) == MCHT_CALENDAR && (hit.Hit & 0xFFFF) == 1;
  switch (m.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // This is noted before the click is handled, because the press can itself close the menu.
      // MouseDown then does not reopen a menu that the same click was meant to dismiss.
      month_menu_was_showing_ = month_menu_->Showing();
      year_menu_was_showing_ = year_menu_ && year_menu_->Showing();
      if (hit.Hit == MCHT_TITLEMONTH || hit.Hit == MCHT_TITLEYEAR || hit.Hit == MCHT_TITLEBTNNEXT ||
          hit.Hit == MCHT_TITLEBTNPREV || (on_day && OutOfBounds(hit.Date))) {
        // Ours alone: the view never sees the click.
        TCustomControl::WMMouse(m);
        return;
      }
      break;
    case WM_MOUSEMOVE:
      // The move is dropped altogether, so a drag cannot pull the view's selection onto a refused
      // day.
      if (on_day && OutOfBounds(hit.Date)) return;
      break;
    case WM_LBUTTONUP:
      if (on_day && OutOfBounds(hit.Date)) {
        TCustomControl::WMMouse(m);
        return;
      }
      break;
    default: break;
  }
  TMonthView::WMMouse(m);
}

void TvcMonthCalendar::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  Integer month, day, year;
  HitParts(X, Y, month, day, year);
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y, month, day, year);
  if (Button != mbLeft) return;
  // The hit is tested again after the OnMouseDown handler, which may have changed what lies under
  // the pointer.
  TMCHitTestInfo hit = HitTest({X, Y});
  if (hit.Hit == MCHT_TITLEBTNNEXT || hit.Hit == MCHT_TITLEBTNPREV) {
    int delta = MonthDelta() * (hit.Hit == MCHT_TITLEBTNNEXT ? 1 : -1);
    Word y, m, d;
    DecodeDate(date_time_, y, m, d);
    int index = y * 12 + (m - 1) + delta;
    TDateTime moved = date_time_;
    // Index 12 is January of year 1 and 119999 is December 9999; a step beyond them leaves the
    // date where it is. From 31 January 2024, one month on is index 24289, giving 29 February.
    if (index >= 12 && index < 10000 * 12)
      moved = SameDayIn(static_cast<Word>(index / 12), static_cast<Word>(index % 12 + 1), d) + Time();
    if (max_date_ != 0 && WholeDay(moved) > WholeDay(max_date_)) {
      moved = WholeDay(max_date_) + Time();
      vcBeep();
    } else if (min_date_ != 0 && WholeDay(moved) < WholeDay(min_date_)) {
      moved = WholeDay(min_date_) + Time();
      vcBeep();
    }
    ScrollMonths(delta);
    SetDateTime(moved);
    Change();
  } else if (hit.Hit == MCHT_TITLEMONTH) {
    if (!month_menu_was_showing_) OpenMonthMenu(X, Y);
  } else if (hit.Hit == MCHT_TITLEYEAR) {
    if (!year_menu_was_showing_) OpenYearMenu(X, Y);
  }
}

void TvcMonthCalendar::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  // With no handler there is nobody to tell, so the hit test is saved on each move.
  if (!OnMouseMove) return;
  Integer month, day, year;
  HitParts(X, Y, month, day, year);
  OnMouseMove(this, Shift, X, Y, month, day, year);
}

void TvcMonthCalendar::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  Integer month, day, year;
  HitParts(X, Y, month, day, year);
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y, month, day, year);
  if (options_.Contains(mdoMultiSelect) && sel_changed_) {
    // The flag is cleared before Change, so a selection made by the handler is noted afresh.
    sel_changed_ = false;
    Change();
  }
}

// ---- Keys -----------------------------------------------------------------

void TvcMonthCalendar::WMGetDlgCode(TMessage& m) { m.Result = DLGC_WANTARROWS; }

void TvcMonthCalendar::KeyDown(Word& Key, TShiftState Shift) {
  // The base runs first and may alter Key; the switch below works on what it leaves.
  TMonthView::KeyDown(Key, Shift);
  int step = 0;
  switch (Key) {
    case VK_LEFT: step = -1; break;
    case VK_RIGHT: step = 1; break;
    case VK_UP: step = -7; break;
    case VK_DOWN: step = 7; break;
    case VK_PRIOR:
    case VK_NEXT: break;
    default: return;
  }
  bool multi = options_.Contains(mdoMultiSelect);
  if (step != 0) {
    if (multi && Shift.Contains(ssShift)) {
      // The range runs from where it started to the moved day.
      if (WholeDay(start_date_) == WholeDay(end_date_)) key_anchor_ = WholeDay(start_date_);
      // The end that moves is the one away from the anchor. With anchor 10 and range 10 to 12,
      // Left gives 10 to 11; with range 8 to 10, Right gives 9 to 10.
      TDateTime moving = WholeDay(start_date_) == key_anchor_ ? WholeDay(end_date_) : WholeDay(start_date_);
      TDateTime moved = moving + step;
      if (!OutOfBounds(moved)) {
        SetSelRange(std::min(key_anchor_, moved), std::max(key_anchor_, moved));
        Change();
      }
    } else {
      SetDateTime(date_time_ + step);
      // The anchor is taken after SetDateTime, so it is the clamped day and a later Shift+arrow
      // starts from what is shown.
      key_anchor_ = WholeDay(date_time_);
      Change();
    }
  } else if (!(multi && WholeDay(start_date_) != WholeDay(end_date_))) {
    // Page Up and Page Down step a month, but only from a single day; a range of several days
    // stays as it is.
    Word y, m, d;
    DecodeDate(date_time_, y, m, d);
    int index = y * 12 + (m - 1) + (Key == VK_NEXT ? 1 : -1);
    if (index >= 12 && index < 10000 * 12) {
      SetDateTime(SameDayIn(static_cast<Word>(index / 12), static_cast<Word>(index % 12 + 1), d) + Time());
      Change();
    }
  }
  // Zero marks the key as used, also when a bound kept the date from moving. Other keys returned
  // earlier, untouched.
  Key = 0;
}

// ---- Title menus ----------------------------------------------------------

void TvcMonthCalendar::OpenMonthMenu(Integer X, Integer Y) {
  Word y, m, d;
  DecodeDate(date_time_, y, m, d);
  for (int i = 0; i < month_menu_->Items()->Count(); ++i) {
    TMenuItem* item = month_menu_->Items()->Items(i);
    item->SetChecked(i + 1 == m);
    // A month is offered only if the current day, cut to that month's length, lies within the
    // bounds.
    item->SetEnabled(!OutOfBounds(SameDayIn(y, static_cast<Word>(i + 1), d)));
  }
  TPoint p = ClientToScreen({X, Y});
  month_menu_->Popup(p.X, p.Y);
}

void TvcMonthCalendar::OpenYearMenu(Integer X, Integer Y) {
  if (!year_menu_) year_menu_ = new TCalendarPopupMenu(this);
  TMenuItem* root = year_menu_->Items();
  // The items are rebuilt at each opening, since the options, the bounds and the current date may
  // have changed.
  root->Clear();
  const TvcPopupYearOptions& o = *popup_year_options_;
  if (o.ShowEditYear()) {
    auto* edit = new TMenuItem(year_menu_);
    edit->SetCaption(vcIntl()->MonthCalendar()->PopupYearLabel());
    // The tag -1 marks the entry for typing a year; the other items carry their year, and
    // vcPopupMenuClick tells them apart by it.
    edit->SetTag(-1);
    edit->OnClick = [this](TObject* s) { vcPopupMenuClick(s); };
    root->Add(edit);
    auto* line = new TMenuItem(year_menu_);
    line->SetCaption("-");
    root->Add(line);
  }
  Word y, m, d;
  DecodeDate(date_time_, y, m, d);
  // At least 1, because the column test below divides by it. A negative number of columns counts
  // as none.
  int per_column = std::max(1, o.YearsPerColumn());
  int count = per_column * std::max(0, o.NumberColumns());
  for (int k = 0; k < count; ++k) {
    int year = o.StartYear() + k;
    auto* item = new TMenuItem(year_menu_);
    item->SetCaption(std::to_string(year));
    item->SetTag(year);
    item->SetChecked(year == y);
    // The range test must come first: it keeps SameDayIn from being called with a year that cannot
    // be encoded.
    item->SetEnabled(year >= 1 && year <= 9999 &&
                     !OutOfBounds(SameDayIn(static_cast<Word>(year), m, d)));
    // With 10 years per column and 2 columns, a new column starts at k = 10. When the typing entry
    // is shown, k = 0 starts one too, which sets the years beside that entry.
    if ((k != 0 && k % per_column == 0) || (k == 0 && o.ShowEditYear() && per_column != 1))
      item->SetBreak(mbBarBreak);
    item->OnClick = [this](TObject* s) { vcPopupMenuClick(s); };
    root->Add(item);
  }
  TPoint p = ClientToScreen({X, Y + 1});
  if (o.ShowEditYear()) {
    Canvas()->SetFont(*Font());
    // The menu moves left by the label's width plus 45 pixels scaled from 96 dpi. Multiplying
    // before dividing keeps the scale: at 144 dpi it gives 67.
    p.X -= Canvas()->TextWidth(vcIntl()->MonthCalendar()->PopupYearLabel()) + 45 * Screen()->PixelsPerInch() / 96;
  }
  year_menu_->Popup(p.X, p.Y);
}

void TvcMonthCalendar::vcPopupMenuClick(TObject* Sender) {
  month_menu_was_showing_ = year_menu_was_showing_ = false;
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (!item) return;
  Word y, m, d;
  DecodeDate(date_time_, y, m, d);
  // The years whose same day and month lie within the bounds.
  int lo = 1, hi = 9999;
  if (min_date_ != 0) {
    Word my, mm, md;
    DecodeDate(min_date_, my, mm, md);
    // With a minimum of 15 June 2000, 10 March 2000 is too early, so the first year for that day
    // is 2001. The maximum below works the other way round.
    lo = my + ((m < mm || (m == mm && d < md)) ? 1 : 0);
  }
  if (max_date_ != 0) {
    Word xy, xm, xd;
    DecodeDate(max_date_, xy, xm, xd);
    hi = xy - ((m > xm || (m == xm && d > xd)) ? 1 : 0);
  }
  int year = 0;
  if (item->Tag() == -1) {
    // No year would satisfy the loop below, so it must not be entered.
    if (lo > hi) return;
    std::string range;
    if (min_date_ != 0 && max_date_ != 0) range = " (" + std::to_string(lo) + "-" + std::to_string(hi) + ")";
    else if (max_date_ != 0) range = " (<=" + std::to_string(hi) + ")";
    else if (min_date_ != 0) range = " (>=" + std::to_string(lo) + ")";
    std::string caption = vcIntl()->MonthCalendar()->EnterYearPrompt() + range;
    for (;;) {
      // Text that is no number, or a year out of range, brings the box up again. Cancel returns
      // the default, the current year, and accepting that changes nothing.
      std::string answer = InputBox(caption, "Enter New Year:", std::to_string(y));
      int value = 0;
      if (TryStrToInt(Trim(answer), value) && value >= lo && value <= hi) {
        year = value;
        break;
      }
    }
  } else {
    year = static_cast<int>(item->Tag());
  }
  if (year == y || year < 1 || year > 9999) return;
  // Month and day were read beforehand, because moving the view to the first of the month can
  // change date_time_ through SelChanged.
  SetMonthCalDateTime(EncodeDate(static_cast<Word>(year), m, 1));
  SetDate(SameDayIn(static_cast<Word>(year), m, d));
  Change();
}

void TvcMonthCalendar::vcMonthPopupMenuClick(TObject* Sender) {
  month_menu_was_showing_ = year_menu_was_showing_ = false;
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (!item) return;
  const TFormatSettings& fs = FormatSettings();
  int month = 0;
  for (int i = 0; i < 12; ++i)
    if (fs.LongMonthNames[static_cast<size_t>(i)] == item->Caption()) month = i + 1;
  if (month == 0) return;
  Word fy, fm;
  DisplayedMonth(fy, fm);
  // The scroll is relative to the month on display: from November to March it is 3 - 11 = -8.
  ScrollMonths(month - fm);
  Word y, m, d;
  DecodeDate(date_time_, y, m, d);
  TDateTime moved = SameDayIn(y, static_cast<Word>(month), d) + Time();
  if (OutOfBounds(moved)) return;
  SetDateTime(moved);
  Change();
}

// ---- The data-aware calendar ----------------------------------------------

TvcDBCustomMonthCalendar::TvcDBCustomMonthCalendar(TComponent* AOwner) : TDataBound<TvcMonthCalendar>(AOwner) {}

TvcDBCustomMonthCalendar::~TvcDBCustomMonthCalendar() = default;

void TvcDBCustomMonthCalendar::DataChange() {
  TField* f = link_->Field();
  // Without a field the calendar keeps its date.
  if (!f) return;
  if (Options().Contains(mdoMultiSelect))
    throw Exception("Option mdoMultiSelect not allowed when bound to a database.");
  TDateTime value = 0;
  if (!f->IsNull()) {
    // A text field whose text is no date shows day 0, as a null one does.
    try {
      value = f->AsDateTime();
    } catch (const EConvertError&) {
      value = 0;
    }
  }
  // Field values pass through the same clamping as others, so one outside the bounds shows as the
  // bound.
  SetDateTime(value);
  Invalidate();
}

void TvcDBCustomMonthCalendar::UpdateData() {
  TField* f = link_->Field();
  if (!f) return;
  TDateTime day = CurSel();
  // Date fields take the value itself; a field of another type gets the day as text.
  if (f->DataType() == ftDateTime || f->DataType() == ftDate) f->SetAsDateTime(day);
  else f->SetAsString(DateToStr(day));
}

void TvcDBCustomMonthCalendar::Change() {
  // Going into edit mode reloads the field; the day the user chose stays.
  TDateTime chosen = DateTime();
  // Edit comes first because its reload can overwrite the choice. The day is restored before
  // OnChange runs, so handlers see what the user picked, and the link is marked modified last.
  link_->Edit();
  if (DateTime() != chosen) SetDateTime(chosen);
  TvcMonthCalendar::Change();
  link_->SetModified();
}

void TvcDBCustomMonthCalendar::KeyPress(char& Key) {
  TvcMonthCalendar::KeyPress(Key);
  // The key is tested after the base has run, so a handler that clears Escape also prevents the
  // reset.
  if (Key == 27) link_->Reset();
}

void TvcDBCustomMonthCalendar::CMExit(TMessage& m) {
  try {
    link_->UpdateRecord();
  } catch (...) {
    // When the record cannot be updated, focus returns here and the error goes on to the caller.
    // The base exit handling is skipped, so the user stays on the control.
    SetFocus();
    throw;
  }
  TvcMonthCalendar::CMExit(m);
}

void TvcDBCustomMonthCalendar::Paint() {
  TField* f = link_->Field();
  if (!ControlState().Contains(csPaintCopy) || !f) {
    TvcMonthCalendar::Paint();
    return;
  }
  // A separate view draws the copy, so painting a grid cell does not disturb this calendar's own
  // date or selection. It is kept for later paints.
  if (!paint_control_) paint_control_ = std::make_unique<TMonthView>();
  TMonthView& p = *paint_control_;
  p.SetFont(*Font());
  p.SetMonthStyle(MonthStyle());
  // The view's own getter is named because it holds an actual day, while the calendar's can return
  // vcdowLocaleDefault.
  p.SetFirstDayOfWeek(TMonthView::FirstDayOfWeek());
  for (int i = 0; i < 6; ++i) p.SetMonthColor(i, MonthColor(i));
  p.SetBounds(0, 0, ClientWidth(), ClientHeight());
  p.SetCurSel(f->IsNull() ? 0 : f->AsDateTime());
  p.PaintTo(*Canvas(), ClientRect());
}
