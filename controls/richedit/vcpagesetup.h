// Page setup of a rich edit: the four print margins in its unit, and the
// printer with its sheet size and orientation.
#pragma once

#include "controls/richedit/vcrichedit.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

class TvcPageSetupForm : public TForm {
  VELMORA_CLASS(TvcPageSetupForm, TForm)
 public:
  explicit TvcPageSetupForm(TvcCustomRichEdit* Edit);
  TComboBox* PrinterCombo = nullptr;  // the installed printers, the current one chosen
  TComboBox* PaperCombo = nullptr;    // Letter, Legal, A4
  TRadioButton *PortraitButton = nullptr, *LandscapeButton = nullptr;
  TEdit *LeftEdit = nullptr, *RightEdit = nullptr, *TopEdit = nullptr, *BottomEdit = nullptr;
  TButton *OKButton = nullptr, *CancelButton = nullptr;
  // Checks the margins (numbers in the unit, each below the sheet's size);
  // the first bad one takes the focus.
  bool Validate();

 private:
  TvcCustomRichEdit* edit_;
};

class TvcPageSetupDialog : public TCommonDialog {
  VELMORA_CLASS(TvcPageSetupDialog, TCommonDialog)
 public:
  using TCommonDialog::TCommonDialog;
  TvcCustomRichEdit* RichEdit = nullptr;
  // OK: the control takes the margins and the sheet size, the printer the
  // printer chosen, the sheet and the orientation.
  bool Execute() override;
};
