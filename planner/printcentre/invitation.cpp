/*
 * Both cards share one set of controls: ChooseDocument points them at the fields of the card the
 * radio buttons name and reloads that card's samples. The settings record is the meeting point,
 * since sample scrolling, the automatic margins and the advanced editor all write their results to
 * its fields. ApplyMargins carries the margins from there into the rich edit before a print or the
 * advanced editor starts. BindSettings has to run before the controls can show data. Printing and
 * the advanced editor borrow the shared printer's orientation and put the earlier one back
 * afterwards.
 */
#include "planner/printcentre/invitation.h"

#include <cmath>
#include <memory>

#include "gui/printers.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/printcentre/arrows.h"
#include "planner/printcentre/wording.h"
#include "planner/printing/measure.h"
#include "planner/core/pictures.h"
#include "platform/os/files.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/stringlist.h"

namespace planner {

// Set by the constructor and null until then.
TInvitationForm* InvitationForm = nullptr;

const char* const kSelectTextMessage =
    "First Please Select/Highlight Some Text\n\nHint: Click in the edit window then Ctrl+A to select all text";

// Worked example: a 6 by 9 card in 2 folds has panels 4.5 high. With 600 pixels of text at 600 dpi
// the space is (2700 - 600) / 2 = 1050 pixels, or 1.75 inches, and the top margin is 4.5 - 0.35 +
// 1.75 = 5.9. An unfolded card leaves panel at 0, so its top is the space less 0.35.
TCardMargins AutoCardMargins(double width, double height, Integer folds, Integer dpi_y, Integer text_height) {
  TCardMargins m;
  float panel = 0;
  if (folds > 1) {
    panel = static_cast<float>(height / folds);
    // A folded card is judged by one panel, not the whole sheet: 4 by 9 in 2 folds is landscape
    // because 4.5 is more than 4, though the open sheet is taller than wide.
    m.landscape = panel > width;
  } else {
    m.landscape = width > height;
  }
  // The free space above the text, in inches, cut down to 1/800 inch.
  double space = (dpi_y * (folds > 1 ? static_cast<double>(panel) : height) - text_height) * 0.5;
  // A device that reports no resolution gives a space of 0 instead of a division by zero.
  space = dpi_y > 0 ? space / dpi_y : 0;
  // For example 1.756 becomes 1404.8, is cut to 1404 and comes back as 1.755.
  space = std::trunc(space * 8 * 100) * 0.125 * 0.01;
  // A folded card centres its text in the second panel, a little higher.
  m.top = FormatComputedMargin(panel - 0.35 + space);
  m.left = FloatToStr(m.landscape ? -1 : 0);
  return m;
}

namespace {

// Null until the data module exists; callers also test Active before they touch a field.
TDataSet* SettingsSet() { return DataForm ? DataForm->vcTable22 : nullptr; }

TLabel* TextLabel(TWinControl* parent, const std::string& text, Integer left, Integer top, Integer width) {
  return MakeCaptioned<TLabel>(parent, "", text, left, top, width, 13);
}

}  // namespace

// Builds and wires the controls without any data: the data-aware ones get their source in
// BindSettings and their field names in ChooseDocument.
TInvitationForm::TInvitationForm(TComponent* AOwner) : TShellForm(AOwner, "InvitationForm", "Invitations") {
  InvitationForm = this;
  SetBounds(0, 0, 784, 420);
  Panel1 = MakeControl<TPanel>(this, "Panel1", 0, 0, 196, 420);
  Panel1->SetAlign(alLeft);
  Panel1->SetCaption("");

  InviteRadioButton = MakeCaptioned<TRadioButton>(Panel1, "InviteRadioButton", "Ceremony", 8, 6, 84, 17);
  ReceptionRadioButton = MakeCaptioned<TRadioButton>(Panel1, "ReceptionRadioButton", "Reception", 98, 6, 90, 17);
  for (TRadioButton* r : {InviteRadioButton, ReceptionRadioButton}) {
    TFontStyles bold = r->Font()->Style();
    bold.Include(fsBold);
    r->Font()->SetStyle(bold);
  }
  // Checked before the click handlers are attached, so this first choice cannot start
  // ChooseDocument while the memo and the other controls it uses are not yet created.
  InviteRadioButton->SetChecked(true);
  for (TRadioButton* r : {InviteRadioButton, ReceptionRadioButton})
    r->OnClick = [this](TObject*) { InviteRadioButtonClick(); };

  FontBitBtn = MakeCaptioned<TBitBtn>(Panel1, "FontBitBtn", "Font (for selected text)", 6, 28, 184, 25);
  SetButtonGlyph(FontBitBtn, "GL_FONT");
  FontBitBtn->OnClick = [this](TObject*) { FontBitBtnClick(); };
  AdvancedBitBtn = MakeCaptioned<TBitBtn>(Panel1, "AdvancedBitBtn", "Advanced Setup", 6, 56, 184, 25);
  SetButtonGlyph(AdvancedBitBtn, "GL_SETUP");
  AdvancedBitBtn->OnClick = [this](TObject*) { AdvancedBitBtnClick(); };

  TextLabel(Panel1, "Width", 8, 93, 34);
  InviteWidthEdit = MakeControl<TEdit>(Panel1, "InviteWidthEdit", 44, 90, 42, 21);
  InviteWidthEdit->SetTextValue("6");
  TextLabel(Panel1, "Height", 102, 93, 36);
  InviteHeightEdit = MakeControl<TEdit>(Panel1, "InviteHeightEdit", 142, 90, 42, 21);
  InviteHeightEdit->SetTextValue("9");
  TextLabel(Panel1, "Folded in", 8, 119, 50);
  InviteFoldedEdit = MakeControl<TEdit>(Panel1, "InviteFoldedEdit", 60, 116, 28, 21);
  InviteFoldedEdit->SetTextValue("2");
  TextLabel(Panel1, "Section(s)", 94, 119, 60);
  TextLabel(Panel1, "(1 = not folded)", 60, 139, 90);
  SetInviteDimensionsBitBtn =
      MakeCaptioned<TBitBtn>(Panel1, "SetInviteDimensionsBitBtn", "Auto Set Margins", 6, 156, 184, 25);
  SetInviteDimensionsBitBtn->OnClick = [this](TObject*) { SetInviteDimensionsBitBtnClick(); };

  TextLabel(Panel1, "Margins in Inches", 8, 190, 120);
  TextLabel(Panel1, "Top", 8, 211, 30);
  DBEdit4 = MakeControl<TDBEdit>(Panel1, "DBEdit4", 40, 208, 60, 21);
  TextLabel(Panel1, "Left", 8, 237, 30);
  DBEdit5 = MakeControl<TDBEdit>(Panel1, "DBEdit5", 40, 234, 60, 21);
  for (TDBEdit* e : {DBEdit4, DBEdit5}) e->OnExit = [](TObject* s) { DBEdit4Exit(s); };
  Up = MakeNudgeButton(Panel1, "Up", true, 102, 208, DBEdit4);
  Dwn = MakeNudgeButton(Panel1, "Dwn", false, 102, 219, DBEdit4);
  BitBtn2 = MakeNudgeButton(Panel1, "BitBtn2", true, 102, 234, DBEdit5);
  BitBtn3 = MakeNudgeButton(Panel1, "BitBtn3", false, 102, 245, DBEdit5);

  InvtationLandCheckBox = MakeCaptioned<TDBCheckBox>(Panel1, "InvtationLandCheckBox", "Landscape", 8, 264, 100, 17);
  InvPtrSetupBtn = MakeCaptioned<TBitBtn>(Panel1, "InvPtrSetupBtn", "Printer Set&up", 6, 288, 90, 25);
  InvPtrSetupBtn->OnClick = [this](TObject*) { InvPtrSetupBtnClick(); };
  PrintBitBtn = MakeCaptioned<TBitBtn>(Panel1, "PrintBitBtn", "&Print", 100, 288, 90, 25);
  SetButtonGlyph(PrintBitBtn, "GL_PRINT");
  PrintBitBtn->OnClick = [this](TObject*) { PrintBitBtnClick(); };

  Label3 = TextLabel(Panel1, "Samples", 8, 324, 60);
  Label3->SetName("Label3");
  ScrollBar1 = MakeControl<TScrollBar>(Panel1, "ScrollBar1", 8, 340, 120, 17);
  ScrollBar1->SetMax(0);
  ScrollBar1->OnScroll = [this](TObject*, TScrollCode code, Integer& pos) {
    // The end of a scroll follows moves already handled here; acting on it would write the same
    // sample over the wording again.
    if (code == scEndScroll) return;
    // The handler runs before the bar takes its new position, and ScrollBar1Scroll reads the
    // position from the bar, so it is set here first.
    ScrollBar1->SetPosition(pos);
    ScrollBar1Scroll();
  };
  InvLockDBCheckBox = MakeCaptioned<TDBCheckBox>(Panel1, "InvLockDBCheckBox", "Lock", 136, 340, 54, 17);
  InvLockDBCheckBox->OnClick = [this](TObject*) { InvLockDBCheckBoxClick(); };

  InvMemo = MakeControl<TvcDBRichEdit>(this, "InvMemo", 196, 0, 588, 420);
  InvMemo->SetAlign(alClient);
  InvMemo->SetAlignment(taCenter);
  InvMemo->SetScrollBars(ssVertical);
  InvMemo->SetAutoURLDetect(false);
  InvMemo->SetPopupOptions({rpoPopupEdit, rpoPopupCut, rpoPopupCopy, rpoPopupPaste, rpoPopupFont, rpoPopupTabs,
                            rpoPopupInsertObject});
  InvMemo->SetEditorCaption("Edit Rich Text");
  InvMemo->SetEditorOptions({reoShowSaveExit, reoShowPrint, reoShowPageSetup, reoShowFormatBar, reoShowStatusBar,
                             reoShowHints, reoShowInsertObject, reoCloseOnEscape, reoFlatButtons});
  InvMemo->SetMeasurementUnits(muInches);
  // The selection stays visible when the focus moves to the font button, which works on the
  // selected text.
  InvMemo->SetHideSelection(false);
  SetDesignFont(*InvMemo->Font());
}

void TInvitationForm::BindSettings(TDataSource* Source) {
  for (TDBEdit* e : {DBEdit4, DBEdit5}) e->SetDataSource(Source);
  InvtationLandCheckBox->SetDataSource(Source);
  InvLockDBCheckBox->SetDataSource(Source);
  InvMemo->SetDataSource(Source);
  ChooseDocument(false);
}

// Switches the shared controls to the chosen card. The fields change first, then the samples and
// the bar's range, and the lock last, so that the bar is enabled by the new card's lock and not
// the former one's.
void TInvitationForm::ChooseDocument(bool tell) {
  const bool r = Reception();
  DBEdit4->SetDataField(r ? "ReceptEd4" : "InvEd4");
  DBEdit5->SetDataField(r ? "ReceptEd5" : "InvEd5");
  InvMemo->SetDataField(r ? "ReceptMemo" : "InvMemo");
  InvtationLandCheckBox->SetDataField(r ? "ReceptLandEnvl" : "InviteLandEnvl");
  InvLockDBCheckBox->SetDataField(r ? "ReceptCkLock" : "InvCkLock");
  samples_.clear();
  const std::string path = os::ResolvePath(DataFile(r ? "recept.txt" : "invite.txt"));
  // Keeps a copy of the failure past its handler, so the bar and the lock are brought up to date
  // before the message appears.
  std::unique_ptr<Exception> unread;
  try {
    TStringList list;
    list.LoadFromFile(path);
    for (int i = 0; i < list.Count(); ++i) samples_.push_back(list.Get(i));
  } catch (const Exception& e) {
    unread = std::make_unique<Exception>(e);
  }
  // Back to the first sample before the range changes, since the other card's file may hold fewer
  // samples.
  ScrollBar1->SetPosition(0);
  ScrollBar1->SetMax(SampleSeparatorCount(samples_));
  InvLockDBCheckBoxClick();
  // A sample file that cannot be read is said, not left as a samples bar
  // that does nothing; the card is chosen all the same.
  if (unread && tell) Application()->ShowException(*unread);
}

// Does nothing until the settings table is open. A margin that is not a number is passed over
// quietly here, leaving the editor's value; ApplyMargins is the one that reports it.
void TInvitationForm::FormShow() {
  if (!SettingsSet() || !SettingsSet()->Active()) return;
  ChooseDocument();
  // The margins show in the editor's page set-up; the orientation is set by
  // each job for itself (the printer is shared by every print of the run).
  double top = 0, left = 0;
  if (TryStrToFloat(SettingsSet()->FieldByName(TopField())->AsString(), top)) InvMemo->PrintMargins()->Top = top;
  if (TryStrToFloat(SettingsSet()->FieldByName(LeftField())->AsString(), left))
    InvMemo->PrintMargins()->Left = left;
}

void TInvitationForm::InviteRadioButtonClick() {
  if (DataBusy) return;
  // Pending edits are posted while the controls still point at the card they belong to; only then
  // are the fields exchanged.
  if (TDataSet* s = SettingsSet(); s && s->Active() && (s->State() == dsEdit || s->State() == dsInsert)) s->Post();
  ChooseDocument();
}

// Replaces the chosen card's wording with the sample at the bar's position, which is why a locked
// card is left alone. The record stays in edit state, to be posted later, for instance by a change
// of card or a print.
void TInvitationForm::ScrollBar1Scroll() {
  if (DataBusy || InvLockDBCheckBox->Checked()) return;
  TDataSet* s = SettingsSet();
  if (!s || !s->Active()) return;
  InvMemo->Font()->SetName("Arial");
  InvMemo->Font()->SetSize(10);
  s->Edit();
  s->FieldByName(Reception() ? "ReceptMemo" : "InvMemo")
      ->SetAsString(WordingRtf(SampleAt(samples_, ScrollBar1->Position()), "Arial", 10));
}

// The lock box doubles as a switch: ticked, it disables the samples bar and its label.
// ChooseDocument also calls this directly, to follow the lock of a newly chosen card.
void TInvitationForm::InvLockDBCheckBoxClick() {
  const bool on = !InvLockDBCheckBox->Checked();
  ScrollBar1->SetEnabled(on);
  Label3->SetEnabled(on);
}

void TInvitationForm::FontBitBtnClick() {
  if (InvMemo->SelLength() < 1) {
    ShowMessage(kSelectTextMessage);
    return;
  }
  InvMemo->ExecuteFontDialog();
}

bool TInvitationForm::ApplyMargins() {
  TDataSet* s = SettingsSet();
  if (!s || !s->Active()) return false;
  try {
    // Both margins are converted before either is assigned, so a bad left margin does not leave
    // the editor with a new top and an old left.
    const double top = StrToFloat(s->FieldByName(TopField())->AsString());
    const double left = StrToFloat(s->FieldByName(LeftField())->AsString());
    InvMemo->PrintMargins()->Top = top;
    InvMemo->PrintMargins()->Left = left;
  } catch (const EConvertError& e) {
    Application()->ShowException(e);
    return false;
  }
  return true;
}

// Changes the printer shared by the whole run, so callers save the orientation first and restore
// it.
void TInvitationForm::ApplyOrientation() {
  Printer()->SetOrientation(InvtationLandCheckBox->Checked() ? poLandscape : poPortrait);
}

void TInvitationForm::PrintBitBtnClick() {
  TDataSet* s = SettingsSet();
  // Posted first because ApplyMargins reads the record's fields.
  if (s && s->Active() && (s->State() == dsEdit || s->State() == dsInsert)) s->Post();
  if (!ApplyMargins()) return;
  const TPrinterOrientation before = Printer()->Orientation();
  ApplyOrientation();
  // Without this the next print of the run would inherit the card's orientation.
  TCleanup restore([&] { Printer()->SetOrientation(before); });
  InvMemo->Print("Velmora");
  restore.Close();
}

// Opens the full editor on the card and takes back the margins and orientation the user leaves
// there. The two trips mirror each other: fields to editor before Execute, editor to fields after
// it.
void TInvitationForm::AdvancedBitBtnClick() {
  if (!ApplyMargins()) return;
  const TPrinterOrientation before = Printer()->Orientation();
  ApplyOrientation();
  InvMemo->Execute();
  TDataSet* s = SettingsSet();
  // No null test is needed here: ApplyMargins has already returned false for a missing or closed
  // settings table.
  s->Edit();
  s->FieldByName(TopField())->SetAsString(FloatToStr(InvMemo->PrintMargins()->Top));
  s->FieldByName(LeftField())->SetAsString(FloatToStr(InvMemo->PrintMargins()->Left));
  s->FieldByName(Reception() ? "ReceptLandEnvl" : "InviteLandEnvl")
      ->SetAsBoolean(Printer()->Orientation() == poLandscape);
  // Restored last, since the line above still reads the orientation chosen in the editor.
  Printer()->SetOrientation(before);
}

// Checks all three inputs before anything is written, so a bad width, height or fold count leaves
// the stored margins as they were.
void TInvitationForm::SetInviteDimensionsBitBtnClick() {
  double width = 0, height = 0;
  if (!TryStrToFloat(InviteWidthEdit->Text(), width)) {
    ShowMessage("Invalid Width");
    return;
  }
  if (!TryStrToFloat(InviteHeightEdit->Text(), height)) {
    ShowMessage("Invalid Height");
    return;
  }
  Integer folds = 0;
  try {
    folds = StrToInt(InviteFoldedEdit->Text());
  } catch (const EConvertError& e) {
    Application()->ShowException(e);
    return;
  }
  TDataSet* s = SettingsSet();
  if (!s || !s->Active()) return;
  Screen()->SetCursor(crHourGlass);
  TCanvas* canvas = Printer()->Canvas();
  canvas->Font()->Assign(*InvMemo->Font());
  // Measured on the printer's canvas, so the height is in the same pixels as the LOGPIXELSY
  // resolution passed below. It is an estimate from the memo's base font: 12 lines of 100 pixels
  // count as 1200, whatever sizes the wording itself uses.
  const Integer text_height = canvas->TextHeight("YyJj") * InvMemo->Lines()->Count();
  const TCardMargins m = AutoCardMargins(width, height, folds, Printer()->DeviceCaps(LOGPIXELSY), text_height);
  // The results go into the fields, from which the bound edits and the landscape box show them;
  // the record is left in edit state.
  s->Edit();
  s->FieldByName(TopField())->SetAsString(m.top);
  s->FieldByName(LeftField())->SetAsString(m.left);
  s->FieldByName(Reception() ? "ReceptLandEnvl" : "InviteLandEnvl")->SetAsBoolean(m.landscape);
  Screen()->SetCursor(crDefault);
}

void TInvitationForm::InvPtrSetupBtnClick() {
  TPrintDialog dialog(this);
  dialog.Execute();
}

}  // namespace planner
