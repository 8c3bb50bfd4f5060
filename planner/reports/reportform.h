// The Reports page: the guest list as a report. A tree of report kinds (who
// is invited, who replied, gifts, lodgings, attendants, guests of whom, menus)
// filters the shared guest table; an event choice serves the kinds that
// depend on one; a check list picks the guest fields shown as the grid's
// columns; a gift panel edits the chosen event's gift of the current guest;
// the labels under the grid name the records shown and count their persons;
// the list sorts three ways and prints.
//
// Columns are shown and hidden through the guest fields' Visible flag, which
// every grid on the guest table shares, so each field hidden here is noted by
// name in HiddenGuestFields and shown again when the page is left.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "controls/dialogs/vcnavigator.h"
#include "controls/grid/vcdbgrid.h"
#include "controls/grid/vcmemodlg.h"
#include "planner/core/shells.h"
#include "planner/reports/reportkinds.h"
#include "gui/buttons.h"
#include "gui/checklst.h"
#include "gui/dbctrls.h"
#include "gui/dialogs.h"
#include "gui/extctrls.h"
#include "gui/stdctrls.h"
#include "gui/treeview.h"

namespace planner {

// The report columns: check-list captions and the guest field each shows
// (empty for the gift panel's item).
struct TReportColumnItem {
  const char* caption;
  const char* field;
};
extern const std::array<TReportColumnItem, 32> kReportColumnItems;
constexpr int kGiftItem = 14;
constexpr int kGuestMenuItem = 17;

// The event of the event-dependent kinds (1..9).
extern int ReportEventSlot;
// For each check-list item, the name of its guest field ("" for none).
extern std::array<std::string, 40> ReportColumnFields;
extern int ReportColumnCount;

class TReportForm : public TShellForm {
  VELMORA_CLASS(TReportForm, TShellForm)
 public:
  explicit TReportForm(TComponent* AOwner);
  ~TReportForm() override;

  TPanel* Panel1;
  TTreeView* TreeView1;
  TLabel *Label6, *Label7;
  TComboBox* ComboBox1;
  TPanel* Panel6;
  TCheckListBox* FieldCheckListBox;
  TCheckBox* SmartCheckBox;
  TvcDBGrid* vcDBGrid1;
  TPanel* Panel8;
  std::array<TLabel*, 4> GiftLabel{};
  TDBEdit *DBEdit1, *DBEdit2, *DBEdit3, *DBEdit4;
  TDBCheckBox *DBCheckBox1, *DBCheckBox2, *DBCheckBox3;
  TBitBtn* NotesBitBtn;
  TvcMemoDialog* vcMemoDialog1;
  TPanel* Panel3;
  TLabel *PersonsHintLabel, *PersonsSummaryLabel, *AgeLabel;
  TComboBox* AgesComboBox;
  TvcDBNavigator* DBNavigator1;
  TBitBtn* PrintReportBitBtn;
  TCheckBox* LandScapeCheckBox;
  TComboBox* SortByComboBox;
  TFontDialog* FontDialog1;
  TPrintDialog* PrintDialog1;

  // Runs on every entry to the page.
  void FormShow();
  // What the main window does when the page is left: every hidden guest
  // field shown again and the sort back to its first choice.
  void PageLeft();

  // The node of absolute index `idx` (null past the end).
  TTreeNode* Node(int idx) const;
  int SelectedKind() const;
  const TReportTreeExtras& TreeExtras() const { return extras_; }

  void FillReportEventCombo();
  void BuildReportColumnFields();
  void SetDefaultReportChecks(bool ClearAll);
  void ApplyReportColumnChecks();
  // Filters the guests for the selected kind and event and counts them.
  void BuildReportFilter();

  void TreeView1Change();
  void TreeView1Expanding(TTreeNode* Node);
  void ComboBox1Click();
  void ComboBox1Change();
  void FieldCheckListBoxClickCheck(int p);
  void NotesBitBtnClick();
  void SortByComboBoxChange();
  void PrintReportBitBtnClick();

 protected:
  void Resize() override;

 private:
  void BindGiftControls(int n);
  void SetGiftPanelVisible(bool v);
  void ShowColumn(int p, bool v);
  void AddSettingsKinds();
  void ApplyFilter(const std::string& filter);
  // The title and counts lines of what the table now shows.
  void PrintedTexts(bool& with_title, std::string& title, std::string& counts);

  TReportTreeExtras extras_;
  bool built_ = false;  // every control made: layout may run
  bool settings_kinds_added_ = false;
  // The kind whose filter is on the table (a heading leaves the one before).
  TReportKind kind_in_force_;
  int event_in_force_ = 1;
};

}  // namespace planner
