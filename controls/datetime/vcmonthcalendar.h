// The library's month calendar: the month view with the component's dates,
// bounds, selection, colours and options, days in bold on request, and its
// own handling of the title (a menu of months, a menu of years), of the
// scroll buttons (stepping the date, stopping at the bounds with a beep), of
// clicks on days outside the bounds (refused) and of the keys. The
// data-aware calendar shows and edits one date field of a dataset.
//
// GUI thread only.
#pragma once

#include <functional>
#include <string>

#include <memory>

#include "platform/db/db.h"
#include "gui/dbctrls.h"
#include "gui/menus.h"
#include "gui/monthcal.h"

enum TvcMonthOption { mdoDayState, mdoWeekNumbers, mdoNoToday, mdoNoTodayCircle, mdoMultiSelect };
using TvcMonthOptions = TEnumSet<TvcMonthOption>;
enum TvcCalDayOfWeek {
  vcdowMonday, vcdowTuesday, vcdowWednesday, vcdowThursday, vcdowFriday, vcdowSaturday, vcdowSunday,
  vcdowLocaleDefault
};

using TCalcBoldDayEvent =
    TEvent<void(TObject* Sender, TDateTime ADate, Integer Month, Integer Day, Integer Year, bool& Accept)>;
using TmcMouseUPDownEvent = TEvent<void(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X,
                                               Integer Y, Integer Month, Integer Day, Integer Year)>;
using TmcMouseMoveEvent = TEvent<void(TObject* Sender, TShiftState Shift, Integer X, Integer Y, Integer Month,
                                             Integer Day, Integer Year)>;

// The locale's first day of the week: 0 Monday ... 6 Sunday.
int vcLocaleFirstDayOfWeek();
// The speaker; tests count the beeps.
void vcBeep();
int vcBeepCount();

class TvcMonthCalendar;

// The six colours of a calendar, in the view's colour order.
class TvcDateTimeColors : public TPersistent {
  VELMORA_CLASS(TvcDateTimeColors, TPersistent)
 public:
  explicit TvcDateTimeColors(TComponent* AOwner);
  TColor Color(int index) const { return colors_[index]; }
  void SetColor(int index, TColor value);
  // Sends all six to the owning calendar.
  void SetAllColors();
  TColor BackColor() const { return colors_[MCSC_BACKGROUND]; }
  TColor TextColor() const { return colors_[MCSC_TEXT]; }
  void SetTextColor(TColor c) { SetColor(MCSC_TEXT, c); }
  TColor TitleBackColor() const { return colors_[MCSC_TITLEBK]; }
  void SetTitleBackColor(TColor c) { SetColor(MCSC_TITLEBK, c); }
  TColor TitleTextColor() const { return colors_[MCSC_TITLETEXT]; }
  void SetTitleTextColor(TColor c) { SetColor(MCSC_TITLETEXT, c); }
  TColor MonthBackColor() const { return colors_[MCSC_MONTHBK]; }
  void SetMonthBackColor(TColor c) { SetColor(MCSC_MONTHBK, c); }
  TColor TrailingTextColor() const { return colors_[MCSC_TRAILINGTEXT]; }
  void SetTrailingTextColor(TColor c) { SetColor(MCSC_TRAILINGTEXT, c); }
  void Assign(TPersistent* Source) override;

 private:
  TComponent* owner_;
  TColor colors_[6];
};

class TvcPopupYearOptions : public TPersistent {
  VELMORA_CLASS(TvcPopupYearOptions, TPersistent)
 public:
  Integer YearsPerColumn() const { return years_per_column_; }
  void SetYearsPerColumn(Integer v) { years_per_column_ = v; }
  Integer NumberColumns() const { return number_columns_; }
  void SetNumberColumns(Integer v) { number_columns_ = v; }
  Integer StartYear() const { return start_year_; }
  void SetStartYear(Integer v) { start_year_ = v; }
  bool ShowEditYear() const { return show_edit_year_; }
  void SetShowEditYear(bool v) { show_edit_year_ = v; }
  void Assign(TPersistent* Source) override;

 private:
  Integer years_per_column_ = 10;
  Integer number_columns_ = 2;
  Integer start_year_ = 1990;
  bool show_edit_year_ = false;
};

// A title menu; it knows whether it is up.
class TCalendarPopupMenu : public TPopupMenu {
  VELMORA_CLASS(TCalendarPopupMenu, TPopupMenu)
 public:
  using TPopupMenu::TPopupMenu;
  void Popup(Integer X, Integer Y) override;
  // Up, or on its way up.
  bool Showing() const { return opening_ || IsShowing(); }
  // Where the menu was last asked to show (screen coordinates).
  TPoint PopupPoint() const { return popup_point_; }

 private:
  TPoint popup_point_;
  bool opening_ = false;
};

class TvcMonthCalendar : public TMonthView {
  VELMORA_CLASS(TvcMonthCalendar, TMonthView)
 public:
  explicit TvcMonthCalendar(TComponent* AOwner = nullptr);
  ~TvcMonthCalendar() override;

  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle v);
  TvcDateTimeColors* CalColors() const { return colors_; }
  void SetCalColors(TvcDateTimeColors* v) { colors_->Assign(v); }
  TvcPopupYearOptions* PopupYearOptions() const { return popup_year_options_; }
  void SetPopupYearOptions(TvcPopupYearOptions* v) { popup_year_options_->Assign(v); }

  TDateTime DateTime() const { return date_time_; }
  TDateTime Date() const;
  TDateTime Time() const;
  // Raises EDateTimeError for a day outside the bounds; keeps the time of day.
  void SetDate(TDateTime value);
  void SetTime(TDateTime value);
  // Never raises: a day past a bound becomes that bound.
  virtual void SetDateTime(TDateTime value);
  TDateTime StartDate() const { return start_date_; }
  TDateTime EndDate() const { return end_date_; }
  void SetStartDate(TDateTime v);
  void SetEndDate(TDateTime v);
  void SetSelRange(TDateTime start, TDateTime end);
  TDateTime MinDate() const { return min_date_; }
  TDateTime MaxDate() const { return max_date_; }
  void SetMinDate(TDateTime v);
  void SetMaxDate(TDateTime v);
  TvcMonthOptions Options() const { return options_; }
  void SetOptions(TvcMonthOptions v);
  Integer MaxSelectCount() const { return max_select_count_; }
  void SetMaxSelectCount(Integer v);
  TvcCalDayOfWeek FirstDayOfWeek() const { return first_day_of_week_; }
  void SetFirstDayOfWeek(TvcCalDayOfWeek v);

  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  // Grows the control to the size one month needs.
  void AdjustHeight();
  // A title menu is up (the picker's drop-down stays open for clicks in it).
  bool IsPopupYearMonthShowing() const;
  TCalendarPopupMenu* MonthMenu() const { return month_menu_; }
  TCalendarPopupMenu* YearMenu() const { return year_menu_; }
  virtual void GetFocus();

  TNotifyEvent OnChange;
  TCalcBoldDayEvent OnCalcBoldDay;
  TmcMouseUPDownEvent OnMouseDown;
  TmcMouseUPDownEvent OnMouseUp;
  TmcMouseMoveEvent OnMouseMove;

  // The menu handlers (also what a click on an item runs).
  void vcPopupMenuClick(TObject* Sender);
  void vcMonthPopupMenuClick(TObject* Sender);

 protected:
  virtual void Change();
  // Shows the value in the view (the selection follows it).
  void SetMonthCalDateTime(TDateTime value);
  void CreateParams(TCreateParams& Params) override;
  void WMMouse(TMessage& Message) override;
  void WMGetDlgCode(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void FocusOnPress() override { GetFocus(); }

 private:
  void ApplyOptions();
  void ApplyRange();
  void HitParts(Integer X, Integer Y, Integer& Month, Integer& Day, Integer& Year) const;
  bool OutOfBounds(TDateTime day) const;
  void OpenMonthMenu(Integer X, Integer Y);
  void OpenYearMenu(Integer X, Integer Y);
  void SelChanged(TDateTime start, TDateTime end);
  void DayState(Word year, Word month, int count, std::vector<Cardinal>& masks);

  TBorderStyle border_style_ = bsNone;
  TvcDateTimeColors* colors_;
  TvcPopupYearOptions* popup_year_options_;
  TCalendarPopupMenu* month_menu_;
  TCalendarPopupMenu* year_menu_ = nullptr;
  TDateTime date_time_ = 0;
  TDateTime start_date_ = 0, end_date_ = 0;
  TDateTime min_date_ = 0, max_date_ = 0;
  TvcMonthOptions options_{mdoDayState};
  Integer max_select_count_ = 31;
  TvcCalDayOfWeek first_day_of_week_ = vcdowLocaleDefault;
  bool sel_changed_ = false;
  bool month_menu_was_showing_ = false;
  bool year_menu_was_showing_ = false;
  TDateTime key_anchor_ = 0;
};

// A month calendar that shows and edits one date field of a dataset.
class TvcDBCustomMonthCalendar : public TDataBound<TvcMonthCalendar> {
  VELMORA_CLASS(TvcDBCustomMonthCalendar, TvcMonthCalendar)
 public:
  explicit TvcDBCustomMonthCalendar(TComponent* AOwner = nullptr);
  ~TvcDBCustomMonthCalendar() override;

 protected:
  void Change() override;
  void KeyPress(char& Key) override;
  void CMExit(TMessage& Message) override;
  void Paint() override;
  void DataChange() override;
  void UpdateData() override;

 private:
  // Draws the field's date when a grid copies the control into a cell.
  std::unique_ptr<TMonthView> paint_control_;
};

class TvcDBMonthCalendar : public TvcDBCustomMonthCalendar {
  VELMORA_CLASS(TvcDBMonthCalendar, TvcDBCustomMonthCalendar)
 public:
  using TvcDBCustomMonthCalendar::TvcDBCustomMonthCalendar;
};
