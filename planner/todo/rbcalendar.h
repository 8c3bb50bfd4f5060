// A custom-drawn calendar showing a grid of whole months (1 to 10 across and
// down): a caption per month, one-letter weekday titles and six week rows,
// today framed, the selected range highlighted, days the owner marks in bold.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "gui/graphics.h"
#include "gui/popup.h"
#include "gui/timers.h"
#include "gui/wincontrol.h"
#include "platform/rtl/types.h"

namespace planner {

enum TRBCFirstWeekDay { fwdSunday, fwdMonday, fwdTuesday, fwdWednesday, fwdThursday, fwdFriday, fwdSaturday };
enum TRBCSelectionKind { skNone, skSingleDay, skWeek, skProgressive, skFree };

struct TRBCMonth {
  int month = 1, year = 1;
  int first_weekday = 1;  // 1 = Sunday .. 7 = Saturday
  int last_weekday = 1;
  int days = 31;
  int prev_days = 31;
  int prev_month = 12, prev_year = 1;
  int next_month = 2, next_year = 1;
};

class TRBCalendar;

// The month list opened on a caption: 2 * days + 1 months around a reference
// month, the one under the pointer highlighted; it scrolls by itself while
// the pointer is held beyond it.
class TRBCPopupListBox : public TPopupWindow {
  VELMORA_CLASS(TRBCPopupListBox, TPopupWindow)
 public:
  explicit TRBCPopupListBox(TRBCalendar* owner);
  int ItemCount() const { return static_cast<int>(items_.size()); }
  const std::string& Item(int i) const { return items_[i]; }
  int ItemIndex() const { return index_; }
  int ItemHeight() const { return item_height_; }
  TTimer* ScrollTimer() const { return timer_; }
  int RefYear() const { return ref_year_; }
  int RefMonth() const { return ref_month_; }

 protected:
  void Paint() override;

 private:
  friend class TRBCalendar;
  void Fill();
  void Tick();
  TRBCalendar* calendar_;
  std::vector<std::string> items_;
  int index_ = -1;
  int item_height_ = 17;
  int ref_year_ = 1, ref_month_ = 1;
  bool later_ = false, earlier_ = false;
  TTimer* timer_;
};

using TRBCMarkEvent = TEvent<void(TObject* Sender, TDateTime Day, bool& Mark)>;
using TRBCCellDrawEvent = TEvent<void(TObject* Sender, TDateTime Day, bool Selected, bool Marked,
                                             bool InMonth, TCanvas* Canvas, const TRect& Rect)>;
using TRBCCaptionDrawEvent =
    TEvent<void(TObject* Sender, int Month, int Year, TCanvas* Canvas, const TRect& Rect)>;

class TRBCalendar : public TCustomControl {
  VELMORA_CLASS(TRBCalendar, TCustomControl)
 public:
  explicit TRBCalendar(TComponent* AOwner = nullptr);

  int Year() const { return year_; }
  void SetYear(int v);
  int Month() const { return month_; }
  void SetMonth(int v);
  int MonthsInWidth() const { return months_w_; }
  void SetMonthsInWidth(int v);
  int MonthsInHeight() const { return months_h_; }
  void SetMonthsInHeight(int v);
  TRBCFirstWeekDay FirstWeekDay() const { return first_week_day_; }
  void SetFirstWeekDay(TRBCFirstWeekDay v);
  bool FixedSize() const { return fixed_size_; }
  void SetFixedSize(bool v);
  int DayWidth() const { return day_width_; }
  void SetDayWidth(int v);
  int DayHeight() const { return day_height_; }
  void SetDayHeight(int v);
  int BorderWidth() const { return border_width_; }
  void SetBorderWidth(int v);
  int CaptionHeight() const { return caption_height_; }
  void SetCaptionHeight(int v);
  int TitlesHeight() const { return titles_height_; }
  void SetTitlesHeight(int v);
  int MonthWidth() const { return month_width_; }
  int MonthHeight() const { return month_height_; }

  TRBCSelectionKind SelectionKind = skProgressive;
  bool FlatLook = true;
  bool ShowLines = true;
  bool ShowNextMonth = false;
  bool ShowPrevMonth = false;
  TColor PrevMonthColor = clSilver;
  TColor NextMonthColor = clSilver;
  bool PrevMonthButton = true;
  bool NextMonthButton = true;
  bool ShowToday = true;
  TColor TodayColor = clRed;
  TColor TitlesColor = clBlack;
  TColor CaptionsColor = clBlack;
  TColor SelectionColor = clHighlight;
  TColor SelectionTextColor = clHighlightText;
  TColor DividersColor = clSilver;
  bool ShowDividers = false;
  bool SideWeekSelect = true;
  bool EnableCaptionPopup = true;
  // Day cells and month captions drawn by the owner (when the event is set).
  bool CustomCellsDraw = false;
  bool CustomCaptionsDraw = false;
  TRBCMarkEvent OnMark;
  TRBCCellDrawEvent OnCellDraw;
  TRBCCaptionDrawEvent OnCaptionDraw;
  TNotifyEvent OnSelectionChange;
  // bsSingle: a sunken edge with three-dimensional controls, else a line.
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle v);

  TDateTime SelectionStart() const { return sel_start_; }
  TDateTime SelectionEnd() const { return sel_end_; }
  // Selects a range (0 clears); repaints when it changed. True when changed.
  bool SetSelectionRange(TDateTime start, TDateTime end);
  // The owner's selection: as above, and fires OnSelectionChange when it changed.
  void SetSelection(TDateTime start, TDateTime end);
  // Shows the month before (-1) or after (+1) the first one.
  void StepMonth(int delta);
  // The timer that repeats a held step button (500 ms, then every 200 ms).
  TTimer* StepTimer() const { return step_timer_; }
  int PopupListDays() const { return popup_days_; }
  void SetPopupListDays(int v);
  TRBCPopupListBox* PopupList() const { return popup_; }

  const TRBCMonth& MonthAt(int col, int row) const { return grid_[row * 10 + col]; }
  TDateTime FirstDate() const { return first_date_; }
  TDateTime LastDate() const { return last_date_; }
  // The cell of day d of the month in (col, row).
  TRect DayRect(int col, int row, int day) const;

 protected:
  void Paint() override;
  void Resize() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void CreateParams(TCreateParams& Params) override;
  void CMCtl3DChanged(TMessage& Message) override;

 private:
  TBorderStyle border_style_ = bsSingle;
  void FrameChanged();
  void BuildGrid();
  void ComputeGeometry();
  void PaintDay(TCanvas& c, const TRect& r, TDateTime day, bool in_month, TColor other_color);
  TPoint DayCell(const TRBCMonth& m, int day) const;  // (column, week row)
  int DayNumber(const TRBCMonth& m, int week_row, int column) const;
  TDateTime DateOf(const TRBCMonth& m, int n) const;
  void DayClick(int col, int row, Integer x, Integer y);
  void StepTick();
  void OpenMonthList(int col, int row, Integer x, Integer y);
  void TrackMonthList(Integer x, Integer y);
  void CloseMonthList(Integer x, Integer y);
  int popup_days_ = 3;
  int popup_k_ = 0;
  TRBCPopupListBox* popup_ = nullptr;

  bool drag_ = false;
  int drag_col_ = 0, drag_row_ = 0, anchor_ = 0;
  bool stepping_back_ = false, stepping_forward_ = false;
  TTimer* step_timer_ = nullptr;

  int year_, month_;
  int months_w_ = 1, months_h_ = 1;
  TRBCFirstWeekDay first_week_day_ = fwdSunday;
  bool fixed_size_ = true;
  int day_width_ = 16, day_height_ = 16, border_width_ = 10, caption_height_ = 16, titles_height_ = 16;
  int month_width_ = 0, month_height_ = 0;
  TDateTime sel_start_ = 0, sel_end_ = 0;
  TDateTime first_date_ = 0, last_date_ = 0;
  std::array<TRBCMonth, 100> grid_{};
};

}  // namespace planner
