// The To-Do page: the to-do list of one event slot in a grid, the ten slot
// buttons (coloured for work due soon or overdue), the slot's event date with
// the days left, a three-month calendar kept in step with the current item,
// the show-only filter and the two print jobs.
#pragma once

#include <array>
#include <string>

#include "controls/grid/vcdbgrid.h"
#include "planner/todo/rbcalendar.h"
#include "planner/core/shells.h"
#include "gui/buttons.h"
#include "gui/dbctrls.h"
#include "gui/dialogs.h"
#include "gui/extctrls.h"
#include "gui/stdctrls.h"

namespace planner {

// Whether the to-do grid shows rows at 180 percent height.
extern bool ToDoDoubleLines;

// The colours of one grid cell, decided from the record's done flag and days
// left, whether the cell is in the grid's current row and whether it is
// highlighted.
struct TToDoCellColors {
  TColor background;
  TColor text;
};
TToDoCellColors ToDoCellColors(const std::string& field, const std::string& by, double days, bool readable,
                               bool current_row, bool highlighted, TColor background, TColor text);

// What the slot scan found in one list: nothing, an item due within a week, or
// an item due today or earlier (both not done).
enum TSlotStatus { ssNone, ssSoon, ssOverdue };

class TEventForm : public TShellForm {
  VELMORA_CLASS(TEventForm, TShellForm)
 public:
  explicit TEventForm(TComponent* AOwner);
  ~TEventForm() override;

  TPanel* ToDoPanel1;
  TPanel* Panel1;
  // RadioButton0 .. RadioButton9, by slot.
  std::array<TRadioButton*, 10> RadioButtons{};
  TRadioButton* RadioButton1;
  TvcDBGrid* vcDBGrid1;
  TPanel* ToDoPanel3;
  TDBNavigator* ToDoDBNavigator;
  TLabel *ToDoLabel5, *ToDoLabel1, *ToDoLabel3, *ToDoLabel2, *ToDoLabel4;
  TLabel* TodaysDate;
  TDBEdit* CoverWedDay;
  TLabel* DaysToGo;
  TLabel* ChangeDateLabel;
  TButton* ToDoDoubleLinesBtn;
  TButton* ToDoPrintBtn;
  TButton* ShowButton;
  TBitBtn* BitBtn1;
  TRBCalendar* RBCalendar1;
  TPrintDialog* PrintDialog1;

  // Switches the page to CurrentEventSlot: binds the date edits to the slot's
  // date, asks for the date when it is not one, opens the slot's table or
  // creates it with its built-in list (always when `recreate`), refreshes the
  // days left and the display.
  void SelectEventSlot(bool recreate);
  void ShowEventSlotCaptions();
  void ShowEventSlotStatus();
  void UpdateShowButton();
  void SizeToDoColumns();
  // The page's show handler: opens the current slot's list when none is open.
  void FormShow();

  void RadioButton1Click(TObject* Sender);
  void CoverWedDayEnter();
  void CoverWedDayExit();
  void RBCalendar1SelectionChange();
  void vcDBGrid1RowChanged();
  void ShowButtonClick();
  void ToDoDoubleLinesBtnClick();
  void ToDoPrintBtnClick();
  void BitBtn1Click();

  // What a slot's list holds (the table given is open), for the colours.
  static TSlotStatus ScanSlotStatus(TDataSet* table);

 protected:
  void Resize() override;
  void DoClose(TCloseAction& Action) override;

 private:
  void HideHintLabels();
  void ShowDaysLeft();
  void FocusGrid();
  void BindDateEdits(int slot);
  std::string SettingText(const std::string& field) const;
  void vcDBGrid1CalcCellColors(TField* Field, TGridDrawState State, bool Highlight, TFont* AFont, TBrush* ABrush);
  void vcDBGrid1ColEnter();
  void vcDBGrid1Exit();
  // The event date typed into the page when its edit was entered.
  std::string date_on_enter_;
};


}  // namespace planner
