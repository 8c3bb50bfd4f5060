// The paragraph and tab dialogs of the rich edit: indents, alignment,
// spacing and tab stops of the selected paragraphs, in the control's unit
// ("1.5''" in inches, "1.5 cm" in centimetres).
#pragma once

#include <string>

#include "controls/richedit/vcrichedit.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

// Values beyond 22 inches either way are refused.
constexpr Integer vcMaxRichTwips = 31680;

class TvcRichParagraphDialog : public TForm {
  VELMORA_CLASS(TvcRichParagraphDialog, TForm)
 public:
  explicit TvcRichParagraphDialog(TvcCustomRichEdit* Edit);

  TComboBox* AlignmentCombo = nullptr;
  TEdit *LeftEdit = nullptr, *RightEdit = nullptr, *FirstLineEdit = nullptr;
  TEdit *BeforeParagraphEdit = nullptr, *AfterParagraphEdit = nullptr, *WithinParagraphEdit = nullptr;
  TComboBox* LineSpacingComboBox = nullptr;
  TButton *OKBtn = nullptr, *CancelBtn = nullptr;

  // Fills the fields from the paragraph.
  void Load();
  // Checks every field; the first bad one takes the focus (false).
  bool Validate();
  // Applies the fields to the paragraphs.
  void Apply();
  // The line-spacing rule chosen: Single, 1.5 and Double empty "At"; At
  // least and Exactly put a sixth of an inch; Multiple puts "1".
  void LineSpacingChanged();

 private:
  TEdit* AddEdit(const std::string& caption, Integer left, Integer top);
  TvcCustomRichEdit* edit_;
  bool setting_ = false;
};

class TvcRichTabDialog : public TForm {
  VELMORA_CLASS(TvcRichTabDialog, TForm)
 public:
  explicit TvcRichTabDialog(TvcCustomRichEdit* Edit);

  TEdit* Edit1 = nullptr;
  TListBox* ListBox1 = nullptr;
  TButton *SetButton = nullptr, *ClearButton = nullptr, *ClearAllButton = nullptr, *OKButton = nullptr,
          *CancelButton = nullptr;

  // Adds the typed stop (once, in order); false when it is not a stop.
  bool SetTab();
  void ClearTabs();
  void ClearAll();
  // A pending text must be a stop; then every stop goes to the paragraphs.
  bool Apply();

 private:
  TvcCustomRichEdit* edit_;
};

// Run the dialogs on a control's selection; true when closed with OK.
bool vcRichEditParagraphDlg(TvcCustomRichEdit* RichEdit);
bool vcRichTabDlg(TvcCustomRichEdit* RichEdit);
