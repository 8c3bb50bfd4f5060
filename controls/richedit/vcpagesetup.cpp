/*
 * Builds the page setup form from the rich edit's margins and the current printer's settings,
 * checks the input and hands it back. The constructor fills the controls, and the OK button closes
 * the form only when Validate accepts the margins for the chosen sheet and orientation.
 * TvcPageSetupDialog::Execute then copies the values to the control and the printer; any result
 * other than OK leaves both as they were.
 */
#include "controls/richedit/vcpagesetup.h"

#include "controls/base/vcintl.h"
#include "gui/dialogs.h"
#include "gui/printers.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace {
struct TSheet {
  const char* name;
  int paper;
};
// The position in this table is also the item index in PaperCombo, by which Validate and Execute
// look the sheet up again. The loop that fills the combo counts to 3, so a new row needs that
// bound raised too.
const TSheet kSheets[] = {{"Letter", DMPAPER_LETTER}, {"Legal", DMPAPER_LEGAL}, {"A4", DMPAPER_A4}};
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
  // A page size that is not in the table shows as the first sheet, Letter.
  int index = 0;
  for (int i = 0; i < 3; ++i) {
    PaperCombo->Items()->Add(kSheets[i].name);
    if (kSheets[i].paper == edit_->PrintPageSize()) index = i;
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
  // The button must not close the form by itself; OnClick sets mrOk once Validate agrees.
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
  // The margins are measured on the sheet chosen here, turned as chosen here.
  const int sheet = std::max(0, PaperCombo->ItemIndex());
  const bool landscape = LandscapeButton->Checked();
  int upright_w = 0, upright_h = 0;  // thousandths of an inch
  SheetSize(kSheets[sheet].paper, upright_w, upright_h);
  // An inch is 1440 twips, so a thousandth is 1.44: a width of 8500 gives 12240 twips and a height
  // of 11000 gives 15840. Landscape swaps the two.
  const Integer sheet_w = static_cast<Integer>(Round((landscape ? upright_h : upright_w) * 1.44));  // twips
  const Integer sheet_h = static_cast<Integer>(Round((landscape ? upright_w : upright_h) * 1.44));
  // Returns false so that a check can report and leave in one statement. The message comes first,
  // and the focus then moves to the field at fault.
  auto refuse = [this](TEdit* e, const std::string& why) {
    ShowMessage(why);
    if (e->CanFocus()) e->SetFocus();
    SetActiveControl(e);
    return false;
  };
  struct TMargin {
    TEdit* edit;
    const char* name;
    Integer twips;
  } margins[4] = {{LeftEdit, "left", 0}, {RightEdit, "right", 0}, {TopEdit, "top", 0}, {BottomEdit, "bottom", 0}};
  for (TMargin& m : margins) {
    // Text that cannot be read ends as -1, so the one test below refuses it together with negative
    // measures.
    m.twips = -1;
    try {
      m.twips = edit_->UnitStrToTwips(m.edit->Text());
    } catch (const Exception&) {
      m.twips = -1;
    }
    if (m.twips < 0)
      return refuse(m.edit, std::string("The ") + m.name + " margin \"" + m.edit->Text() +
                                "\" is not a measure: type a number of " +
                                (edit_->MeasurementUnits() == muInches ? "inches" : "centimetres") + ", 0 or more.");
  }
  const std::string turned = std::string(kSheets[sheet].name) + (landscape ? " sheet in landscape" : " sheet in portrait");
  // Rounds to thousandths of the unit for the message: 1000 twips are 0.69444 inches and become
  // 0.694.
  auto measure = [this](Integer twips) { return edit_->FormatUnitStr(Round(edit_->TwipsToUnits(twips) * 1000) / 1000.0); };
  // Equality is refused too, as it leaves a text width of 0: two margins of 6120 twips fill a
  // sheet 12240 wide.
  if (margins[0].twips + margins[1].twips >= sheet_w)
    return refuse(margins[0].edit, "The left and right margins together (" + measure(margins[0].twips + margins[1].twips) +
                                       ") leave no room for the text: the " + turned + " is " + measure(sheet_w) +
                                       " wide.");
  if (margins[2].twips + margins[3].twips >= sheet_h)
    return refuse(margins[2].edit, "The top and bottom margins together (" + measure(margins[2].twips + margins[3].twips) +
                                       ") leave no room for the text: the " + turned + " is " + measure(sheet_h) +
                                       " high.");
  return true;
}

bool TvcPageSetupDialog::Execute() {
  if (!RichEdit) return false;
  TvcPageSetupForm form(RichEdit);
  if (form.ShowModal() != mrOk) return false;
  // Validate has already put the same texts through this conversion. Going by way of twips stores
  // each margin as a whole number of twips, expressed in the control's unit.
  auto units = [this](TEdit* e) { return RichEdit->TwipsToUnits(RichEdit->UnitStrToTwips(e->Text())); };
  TvcPrintMargins* m = RichEdit->PrintMargins();
  m->Left = units(form.LeftEdit);
  m->Right = units(form.RightEdit);
  m->Top = units(form.TopEdit);
  m->Bottom = units(form.BottomEdit);
  const int sheet = kSheets[std::max(0, form.PaperCombo->ItemIndex())].paper;
  // With no printer selected the index is -1 and the current printer stays. The switch comes
  // first, so that the orientation and paper size are set with the chosen printer current.
  if (form.PrinterCombo->ItemIndex() >= 0) Printer()->SetPrinterIndex(form.PrinterCombo->ItemIndex());
  Printer()->SetOrientation(form.LandscapeButton->Checked() ? poLandscape : poPortrait);
  Printer()->SetPaperSize(sheet);
  RichEdit->SetPrintPageSize(sheet);
  // Called once the margins and the sheet size are both in place.
  RichEdit->SetEditRect();
  return true;
}
