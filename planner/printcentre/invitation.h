// The invitation and reception card editor: the wording of each card as rich
// text in the settings record, its print margins and orientation, sample
// wordings from "invite.txt" and "recept.txt", margins computed from the
// card's size and folds, and printing through the rich edit.
#pragma once

#include <string>
#include <vector>

#include "controls/richedit/vcdbrichedit.h"
#include "gui/buttons.h"
#include "gui/dbctrls.h"
#include "gui/dialogs.h"
#include "gui/extctrls.h"
#include "gui/stdctrls.h"
#include "planner/core/shells.h"

namespace planner {

// What "Auto Set Margins" computes for a card: the top margin ("##.###"), the
// left margin ("-1" on a landscape card, else "0") and the orientation.
struct TCardMargins {
  std::string top;
  std::string left;
  bool landscape = false;
};
// width and height in inches, folds the number of panels, the text's height
// in pixels at dpi_y.
TCardMargins AutoCardMargins(double width, double height, Integer folds, Integer dpi_y, Integer text_height);

extern const char* const kSelectTextMessage;

class TInvitationForm : public TShellForm {
  VELMORA_CLASS(TInvitationForm, TShellForm)
 public:
  explicit TInvitationForm(TComponent* AOwner);

  TPanel* Panel1;
  TRadioButton* InviteRadioButton;
  TRadioButton* ReceptionRadioButton;
  TBitBtn* FontBitBtn;
  TBitBtn* AdvancedBitBtn;
  TEdit* InviteWidthEdit;
  TEdit* InviteHeightEdit;
  TEdit* InviteFoldedEdit;
  TBitBtn* SetInviteDimensionsBitBtn;
  TDBEdit* DBEdit4;
  TDBEdit* DBEdit5;
  TBitBtn *Up, *Dwn, *BitBtn2, *BitBtn3;
  TDBCheckBox* InvtationLandCheckBox;
  TBitBtn* InvPtrSetupBtn;
  TBitBtn* PrintBitBtn;
  TScrollBar* ScrollBar1;
  TLabel* Label3;
  TDBCheckBox* InvLockDBCheckBox;
  TvcDBRichEdit* InvMemo;

  // Binds the controls to the settings record (once the data module exists).
  void BindSettings(TDataSource* Source);
  // Each time the Invitations page is shown.
  void FormShow();
  // Ceremony or Reception, as the radio buttons say.
  bool Reception() const { return ReceptionRadioButton->Checked(); }
  // The settings fields of the chosen card.
  std::string TopField() const { return Reception() ? "ReceptEd4" : "InvEd4"; }
  std::string LeftField() const { return Reception() ? "ReceptEd5" : "InvEd5"; }
  const std::vector<std::string>& Samples() const { return samples_; }

  void InviteRadioButtonClick();
  void ScrollBar1Scroll();
  void InvLockDBCheckBoxClick();
  void FontBitBtnClick();
  void AdvancedBitBtnClick();
  void SetInviteDimensionsBitBtnClick();
  void PrintBitBtnClick();
  void InvPtrSetupBtnClick();

 private:
  // `tell`: a sample file that cannot be read is said (binding at start-up
  // leaves that to the first time the user meets the editor).
  void ChooseDocument(bool tell = true);
  // The chosen card's margins into the editor's print margins; false (after
  // the message) when a margin is not a number.
  bool ApplyMargins();
  void ApplyOrientation();
  std::vector<std::string> samples_;
};

extern TInvitationForm* InvitationForm;

}  // namespace planner
