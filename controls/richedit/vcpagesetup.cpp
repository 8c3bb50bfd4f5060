#include "controls/richedit/vcpagesetup.h"

#include "controls/base/vcintl.h"
#include "gui/printers.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace {
const std::pair<const char*, int> kSheets[] = {{"Letter", DMPAPER_LETTER}, {"Legal", DMPAPER_LEGAL}, {"A4", DMPAPER_A4}};
}

TvcPageSetupForm::TvcPageSetupForm(TvcCustomRichEdit* Edit) : TForm(nullptr), edit_(Edit) {
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetCaption("Page Setup");
  SetBounds(0, 0, 330, 270);
  auto label = [this](const char* caption, Integer left, Integer top) {
    auto* l = new TLabel(this);
    l->SetParent(this);
    l->SetCaption(caption);
    l->SetBounds(left, top + 3, 60, 18);
    return l;
  };
  TPrinter* printer = Printer();
  label("&Printer:", 10, 10)->SetFocusControl(PrinterCombo = new TComboBox(this));
  PrinterCombo->SetParent(this);
  PrinterCombo->SetStyle(csDropDownList);
  PrinterCombo->SetBounds(80, 10, 230, 24);
  for (const std::string& name : printer->Printers()) PrinterCombo->Items()->Add(name);
  PrinterCombo->SetItemIndex(printer->PrinterIndex());
  label("&Size:", 10, 40)->SetFocusControl(PaperCombo = new TComboBox(this));
  PaperCombo->SetParent(this);
  PaperCombo->SetStyle(csDropDownList);
  PaperCombo->SetBounds(80, 40, 120, 24);
  int index = 0;
  for (int i = 0; i < 3; ++i) {
    PaperCombo->Items()->Add(kSheets[i].first);
    if (kSheets[i].second == edit_->PrintPageSize()) index = i;
  }
  PaperCombo->SetItemIndex(index);
  auto orientation = [this](const char* caption, Integer left, bool checked) {
    auto* b = new TRadioButton(this);
    b->SetParent(this);
    b->SetCaption(caption);
    b->SetBounds(left, 72, 100, 20);
    b->SetChecked(checked);
    return b;
  };
  PortraitButton = orientation("P&ortrait", 80, printer->Orientation() == poPortrait);
  LandscapeButton = orientation("L&andscape", 190, printer->Orientation() == poLandscape);
  auto edit = [&](const char* caption, Integer left, Integer top, double value) {
    auto* e = new TEdit(this);
    label(caption, left, top)->SetFocusControl(e);
    e->SetParent(this);
    e->SetBounds(left + 60, top, 80, 24);
    e->SetTextValue(edit_->FormatUnitStr(value));
    return e;
  };
  TvcPrintMargins* m = edit_->PrintMargins();
  LeftEdit = edit("&Left:", 10, 110, m->Left);
  RightEdit = edit("&Right:", 170, 110, m->Right);
  TopEdit = edit("&Top:", 10, 140, m->Top);
  BottomEdit = edit("&Bottom:", 170, 140, m->Bottom);
  OKButton = vcCreateCommonButton(this, bkOK);
  OKButton->SetModalResult(mrNone);
  OKButton->SetDefault(true);
  OKButton->OnClick = [this](TObject*) {
    if (Validate()) SetModalResult(mrOk);
  };
  CancelButton = vcCreateCommonButton(this, bkCancel);
  OKButton->SetBounds(146, 200, 77, 24);
  CancelButton->SetBounds(233, 200, 77, 24);
  OKButton->SetVisible(true);
  CancelButton->SetVisible(true);
}

bool TvcPageSetupForm::Validate() {
  for (TEdit* e : {LeftEdit, RightEdit, TopEdit, BottomEdit}) {
    Integer twips = -1;
    try {
      twips = edit_->UnitStrToTwips(e->Text());
    } catch (const Exception&) {
      twips = -1;
    }
    if (twips < 0 || twips > 15840) {  // at most 11 inches
      if (e->CanFocus()) e->SetFocus();
      SetActiveControl(e);
      return false;
    }
  }
  return true;
}

bool TvcPageSetupDialog::Execute() {
  if (!RichEdit) return false;
  TvcPageSetupForm form(RichEdit);
  if (form.ShowModal() != mrOk) return false;
  auto units = [this](TEdit* e) { return RichEdit->TwipsToUnits(RichEdit->UnitStrToTwips(e->Text())); };
  TvcPrintMargins* m = RichEdit->PrintMargins();
  m->Left = units(form.LeftEdit);
  m->Right = units(form.RightEdit);
  m->Top = units(form.TopEdit);
  m->Bottom = units(form.BottomEdit);
  const int sheet = kSheets[std::max(0, form.PaperCombo->ItemIndex())].second;
  if (form.PrinterCombo->ItemIndex() >= 0) Printer()->SetPrinterIndex(form.PrinterCombo->ItemIndex());
  Printer()->SetOrientation(form.LandscapeButton->Checked() ? poLandscape : poPortrait);
  Printer()->SetPaperSize(sheet);
  RichEdit->SetPrintPageSize(sheet);
  RichEdit->SetEditRect();
  return true;
}
