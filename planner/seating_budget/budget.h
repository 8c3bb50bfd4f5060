// The Budget page: the categories of the budget in the upper grid (what is
// budgeted, who pays, what is still owed, how far over or under budget each
// stands and the days to its next payment) and the items of the current
// category in the lower grid (total, payment, balance, due date). Derived
// money figures follow each cell the user leaves; footers carry the column
// totals, restricted to one payer by the filter combo in the category footer;
// overdue and nearly due amounts are coloured.
#pragma once

#include <string>

#include "controls/grid/vcdbgrid.h"
#include "controls/grid/vcdblook.h"
#include "planner/core/shells.h"
#include "gui/buttons.h"
#include "gui/dbctrls.h"
#include "gui/dialogs.h"
#include "gui/extctrls.h"
#include "gui/images.h"
#include "gui/stdctrls.h"
#include "platform/rtl/currency.h"

namespace planner {

// The payer filter names one payer: category totals count only that payer's
// categories and the others are greyed.
extern bool PayerFilterOn;

// Fills `list` (16 x 16) with the seven payer icons in icon-number order; a
// missing picture takes its place as an empty image.
void LoadPayerIcons(TImageList& list);

// The colours of a cell (text, background); clNone: left as they are.
struct TBudgetColors {
  TColor text = clNone;
  TColor background = clNone;
};
// A category cell: field, whether the payer filter is on and the row's payer
// is another, the row's Days text and Balance.
TBudgetColors CategoryCellColors(const std::string& field, bool greyed, const std::string& days, Currency balance);
// An item cell: field, the item's Balance, due date (NaN: none), today.
TBudgetColors ItemCellColors(const std::string& field, Currency balance, double due, double today);
// The category Days footer for its text.
TBudgetColors DaysFooterColors(const std::string& footer);

class TBudgetForm : public TShellForm {
  VELMORA_CLASS(TBudgetForm, TShellForm)
 public:
  explicit TBudgetForm(TComponent* AOwner);
  ~TBudgetForm() override;

  TPanel *Panel2, *Panel9, *Panel5, *Panel1, *Panel3, *Panel6, *Panel4, *Panel7, *Panel8;
  TLabel *Label1, *ItemLabel;
  TScrollBar* ScrollBar1;
  TDBMemo* MemoNotes;
  TGroupBox* GroupBox1;
  TRadioButton *PrintAllRowsRadioButton, *CurrentRowCheckBox;
  TCheckBox *PrintNotes, *DetailsCheckBox;
  TBitBtn *PrintAllBitBtn, *SetupBitBtn;
  TvcDBGrid* vcDBGrid1;
  TComboBox* ComboBox1;
  TDBNavigator* DBNavigator1;
  TvcDBLookupCombo* vcDBLookupCombo1;
  TvcDBGrid* vcDBGrid2;
  TDBNavigator* DBNavigator2;
  TDBMemo* DBMemo1;
  TEdit* Edit2;
  TFontDialog* FontDialog1;
  TPrintDialog* PrintDialog1;
  TImageList ImageList1;

  // Entering the page: opens the budget on the first entry of the run, then
  // clears the payer filter and recomputes the category footers.
  void FormShow();
  void FitDescriptionColumns();
  // Widens a money column whose footer text does not fit it; the
  // description column gives up the room.
  void FitMoneyFooters(TvcDBGrid* Grid);
  Currency SumCategoryColumn(const std::string& field);
  Currency SumItemColumn(const std::string& field);
  void FillPayerCombo();
  void SetCategoryPayerIcon(const std::string& payer);
  void vcDBGrid1UpdateFooter();
  void vcDBGrid2UpdateFooter();
  void vcDBGrid1ColExit();
  void vcDBGrid2ColExit();
  void vcDBGrid1ColEnter();
  void vcDBGrid2ColEnter();
  void ComboBox1Change();
  void ScrollBar1Scroll(TScrollCode code);
  void SetupBitBtnClick();
  void PrintAllBitBtnClick();
  // Writes what the cell editors hold into their records (before a save or
  // when the page is left).
  void FlushEdits();
  // FlushEdits, then posts the budget's pending records; a record that
  // cannot be written is reported and keeps what was typed. False then.
  bool SaveEdits();
  // The payer named in the filter combo.
  std::string FilterPayer() const;

 protected:
  void Resize() override;

 private:
  void GridExit(TvcDBGrid* grid);
  void PlaceFooterControls();
  void NavigatorClick(TvcDBGrid* grid, TNavigateBtn button);
  void vcDBLookupCombo1NotInList(const std::string& name, bool& accept);
  void CategoryColors(TField* field, TFont* font, TBrush* brush);
  void ItemColors(TField* field, TFont* font, TBrush* brush);
  void FooterColors(TvcDBGrid* grid, TCanvas* canvas, TField* field, const std::string& text);
  bool opened_ = false;
  // Set once the constructor has made every control (resizes come earlier).
  bool built_ = false;
};

}  // namespace planner
