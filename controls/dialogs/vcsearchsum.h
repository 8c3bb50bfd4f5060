// The search summary: a filter dialog's criteria shown read-only in the
// "Show Search Summary" window, one row per criterion.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/vcfilter.h"
#include "gui/forms.h"
#include "gui/grids.h"

class TButton;

// The three texts of a criterion's row: label, search type, value; all empty
// for match types the summary does not show.
std::array<std::string, 3> vcFilterSummaryRow(const TvcFieldInfo& Info, const TvcFieldOperators* Operators);

class TvcFilterDialogView : public TForm {
  VELMORA_CLASS(TvcFilterDialogView, TForm)
 public:
  explicit TvcFilterDialogView(TComponent* AOwner);
  // Fills the grid: the header row, then one row per criterion.
  void Fill(const std::vector<std::unique_ptr<TvcFieldInfo>>& Criteria, const TvcFieldOperators* Operators);

  TStringGrid* StringGrid1;
  TButton* OKBtn;
  TButton* CancelBtn;

 protected:
  void DoShow() override;
};

// Builds the window for the criteria, shows it modally and frees it.
void vcFilterDialogView(TvcFilterDialog* Dialog, const std::vector<std::unique_ptr<TvcFieldInfo>>& Criteria);
