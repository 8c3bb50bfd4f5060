// The " Setup Who Pays" dialog: the payers of the payer table, the icon of
// the selected one, an icon (or none) for each payer the user added, removal
// of an added payer no category names, and the way to the budget
// suggestions. The eight payers every budget starts with are left as they are.
#pragma once

#include <array>
#include <string>

#include "planner/core/shells.h"
#include "gui/buttons.h"
#include "gui/extctrls.h"
#include "gui/stdctrls.h"

namespace planner {

// The payers from this position on in the list were added by the user.
constexpr int kFirstAddedPayer = 8;

class TBudgetSetupForm : public TForm {
  VELMORA_CLASS(TBudgetSetupForm, TForm)
 public:
  explicit TBudgetSetupForm(TComponent* AOwner);

  TBitBtn* BitBtn1;
  TComboBox* ComboBox1;
  TPanel* Panel1;
  TImage* Image1;
  // BFamBitBtn, GFamBitBtn, BrideBitBtn, GroomBitBtn, BGBitBtn, BAttBitBtn,
  // GAttBitBtn: icons 0 to 6.
  std::array<TBitBtn*, 7> IconButtons{};
  TBitBtn* NoneBitBtn;
  TBitBtn* RemoveBitBtn;
  TBitBtn* DoneBitBtn;

  void FormShow();
  void ComboBox1Change();
  // Gives the selected payer icon `icon` (-1: none), in the payer table and
  // in every category it pays.
  void AssignIcon(int icon);
  void RemoveBitBtnClick();
  void BitBtn1Click();

 protected:
  void DoShow() override;
};

extern TBudgetSetupForm* BudgetSetupForm;

}  // namespace planner
