/*
 * Runs the paragraph and tab stop dialogs of a rich edit. Each form reads the current paragraph
 * format when it is built, shows measures as text in the control's unit, and converts them back to
 * twips to check and apply them. vcRichEditParagraphDlg and vcRichTabDlg build the form on the
 * stack, call the control's dialog hooks around the modal loop and return whether the user
 * confirmed. The paragraph form is applied after it closes, the tab form from its own OK handler
 * while it is still open.
 */
#include "controls/richedit/vcrichdialogs.h"

#include <algorithm>
#include <cmath>

#include "controls/base/vcintl.h"
#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace {

// The twips of a unit text, or false when it is no number or out of range.
bool ReadTwips(const TvcCustomRichEdit* edit, const std::string& text, Integer low, Integer& twips) {
  // The range is tested after the conversion, so twips may hold an out-of-range value when the
  // result is false; use it only on true.
  try {
    twips = edit->UnitStrToTwips(text);
  } catch (const Exception&) {
    return false;
  }
  return twips >= low && twips <= vcMaxRichTwips;
}

// SetTab relies on equal twips giving equal text here, since it looks for duplicates by text.
std::string UnitText(const TvcCustomRichEdit* edit, Integer twips) {
  return edit->RoundedFormatUnitStr(edit->TwipsToUnits(twips), 0);
}

TLabel* AddLabel(TForm* form, const std::string& caption, Integer left, Integer top) {
  auto* l = new TLabel(form);
  l->SetParent(form);
  l->SetCaption(caption);
  // Set 3 lower, so that the caption lines up with the text of an edit placed at the same top.
  l->SetBounds(left, top + 3, 90, 18);
  return l;
}

}  // namespace

// ---- paragraph dialog -------------------------------------------------------------------------------

TvcRichParagraphDialog::TvcRichParagraphDialog(TvcCustomRichEdit* Edit) : TForm(nullptr), edit_(Edit) {
  TvcRichEditParagraphDlg* t = vcIntl()->RichEdit()->ParagraphDialog();
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetCaption(t->ParagraphDlgCaption());
  SetBounds(0, 0, 420, 250);

  AddLabel(this, t->AlignmentCaption(), 10, 10);
  AlignmentCombo = new TComboBox(this);
  AlignmentCombo->SetParent(this);
  AlignmentCombo->SetStyle(csDropDownList);
  AlignmentCombo->SetBounds(100, 10, 110, 24);
  // Load selects by this order: 0 left, 1 centre, 2 right. Apply passes on the selected text, not
  // the index.
  for (const std::string& s : {t->AlignLeft(), t->AlignCenter(), t->AlignRight()}) AlignmentCombo->Items()->Add(s);

  AddLabel(this, t->IndentationGroupBoxCaption(), 10, 42);
  LeftEdit = AddEdit(t->LeftEditCaption(), 10, 66);
  RightEdit = AddEdit(t->RightEditCaption(), 10, 94);
  FirstLineEdit = AddEdit(t->FirstLineEditCaption(), 10, 122);
  AddLabel(this, t->SpacingGroupCaption(), 220, 42);
  BeforeParagraphEdit = AddEdit(StripHotkey(t->BeforeParagraphCaption()), 220, 66);
  AfterParagraphEdit = AddEdit(StripHotkey(t->AfterParagraphCaption()), 220, 94);
  AddLabel(this, StripHotkey(t->WithinParagraphCaption()), 220, 122);
  LineSpacingComboBox = new TComboBox(this);
  LineSpacingComboBox->SetParent(this);
  LineSpacingComboBox->SetStyle(csDropDownList);
  LineSpacingComboBox->SetBounds(310, 122, 90, 24);
  // The item index is the line spacing rule itself, 0 to 5, in both Load and Apply, so the order
  // of these names must not change.
  for (const char* s : {"Single", "1.5 Lines", "Double", "At least", "Exactly", "Multiple"})
    LineSpacingComboBox->Items()->Add(s);
  LineSpacingComboBox->OnChange = [this](TObject*) { LineSpacingChanged(); };
  WithinParagraphEdit = AddEdit(StripHotkey(t->WithinParagraphAtCaption()), 220, 150);
  // setting_ is true while Load or LineSpacingChanged fills the edit, so that only the user's
  // typing can change the rule.
  WithinParagraphEdit->OnChange = [this](TObject*) {
    // Typing a value under a fixed rule makes it a multiple.
    if (!setting_ && LineSpacingComboBox->ItemIndex() >= 0 && LineSpacingComboBox->ItemIndex() <= 2 &&
        !WithinParagraphEdit->Text().empty())
      LineSpacingComboBox->SetItemIndex(5);
  };
  if (edit_->EditorOptions().Contains(reoShowHints)) {
    for (auto [c, h] : {std::pair<TControl*, std::string>{LeftEdit, t->LeftEditHint()},
                        {RightEdit, t->RightEditHint()},
                        {FirstLineEdit, t->FirstLineEditHint()},
                        {AlignmentCombo, t->AlignmentHint()}}) {
      c->SetHint(h);
      c->SetShowHint(true);
    }
  }

  OKBtn = vcCreateCommonButton(this, bkOK);
  OKBtn->SetModalResult(mrNone);  // only once the fields are checked
  OKBtn->SetDefault(true);
  OKBtn->OnClick = [this](TObject*) {
    if (Validate()) SetModalResult(mrOk);
  };
  CancelBtn = vcCreateCommonButton(this, bkCancel);
  OKBtn->SetBounds(230, 190, 77, 24);
  CancelBtn->SetBounds(320, 190, 77, 24);
  OKBtn->SetVisible(true);
  CancelBtn->SetVisible(true);
  // Comes last because it fills the controls created above.
  Load();
}

TEdit* TvcRichParagraphDialog::AddEdit(const std::string& caption, Integer left, Integer top) {
  TLabel* l = AddLabel(this, caption, left, top);
  auto* e = new TEdit(this);
  e->SetParent(this);
  e->SetBounds(left + 90, top, 90, 24);
  l->SetFocusControl(e);
  return e;
}

void TvcRichParagraphDialog::Load() {
  setting_ = true;
  Integer offset = 0, right = 0, start = 0;
  edit_->GetParaIndent(offset, right, start);
  LeftEdit->SetTextValue(UnitText(edit_, start + offset));
  FirstLineEdit->SetTextValue(UnitText(edit_, -offset));
  RightEdit->SetTextValue(UnitText(edit_, right));
  TParaFormat f;
  edit_->GetParaFormat(f);
  BeforeParagraphEdit->SetTextValue(UnitText(edit_, f.space_before));
  AfterParagraphEdit->SetTextValue(UnitText(edit_, f.space_after));
  // Clamped because a rule outside 0 to 5 has no item in the list.
  LineSpacingComboBox->SetItemIndex(std::clamp<int>(f.line_spacing_rule, 0, 5));
  // A multiple is held in twentieths of a line, so 30 shows as 1.5. Rules 3 and 4 hold a measure
  // in twips; the fixed rules below them take no value and leave the edit empty.
  if (f.line_spacing_rule == 5) WithinParagraphEdit->SetTextValue(FloatToStr(f.line_spacing / 20.0));
  else if (f.line_spacing_rule >= 3) WithinParagraphEdit->SetTextValue(UnitText(edit_, f.line_spacing));
  else WithinParagraphEdit->SetTextValue("");
  // Any alignment other than right or centre shows as left.
  AlignmentCombo->SetItemIndex(f.alignment == PFA_RIGHT ? 2 : f.alignment == PFA_CENTER ? 1 : 0);
  setting_ = false;
}

void TvcRichParagraphDialog::LineSpacingChanged() {
  setting_ = true;
  switch (LineSpacingComboBox->ItemIndex()) {
    case 3:
    case 4: {
      // "At least" and "Exactly" start from a sixth of an inch, which is 12 points: rounded to
      // hundredths, 0.17 inches or 0.42 centimetres.
      double sixth = edit_->MeasurementUnits() == muInches ? 1.0 / 6 : 2.54 / 6;
      WithinParagraphEdit->SetTextValue(edit_->FormatUnitStr(std::round(sixth * 100) / 100));
      break;
    }
    case 5: WithinParagraphEdit->SetTextValue("1"); break;
    default: WithinParagraphEdit->SetTextValue(""); break;
  }
  setting_ = false;
}

bool TvcRichParagraphDialog::Validate() {
  std::vector<TEdit*> fields = {LeftEdit, RightEdit, FirstLineEdit, BeforeParagraphEdit, AfterParagraphEdit};
  // The value may be left empty; Apply then uses a spacing of 0, or one line for "Multiple".
  if (!WithinParagraphEdit->Text().empty()) fields.push_back(WithinParagraphEdit);
  for (TEdit* e : fields) {
    Integer twips = 0;
    // Negative measures pass, since a hanging first line is entered as one. The first field that
    // fails takes the focus and keeps the dialog open.
    if (!ReadTwips(edit_, e->Text(), -vcMaxRichTwips, twips)) {
      if (e->CanFocus()) e->SetFocus();
      SetActiveControl(e);
      return false;
    }
  }
  return true;
}

// Expects fields that passed Validate, since UnitStrToTwips throws on text it cannot read. All
// texts are read before the single SetParaFormat call, so an exception here leaves the paragraph
// unchanged.
void TvcRichParagraphDialog::Apply() {
  const Integer left = edit_->UnitStrToTwips(LeftEdit->Text());
  const Integer first = edit_->UnitStrToTwips(FirstLineEdit->Text());
  const Integer right = edit_->UnitStrToTwips(RightEdit->Text());
  const Integer before = edit_->UnitStrToTwips(BeforeParagraphEdit->Text());
  const Integer after = edit_->UnitStrToTwips(AfterParagraphEdit->Text());
  const int rule = std::max(0, LineSpacingComboBox->ItemIndex());
  Integer spacing = 0;
  const std::string at = WithinParagraphEdit->Text();
  if (rule == 5) {
    double lines = 0;
    // 1.5 lines become 30 twentieths. Text that is no number, an empty one included, counts as one
    // line, 20.
    spacing = TryStrToFloat(Trim(at), lines) ? static_cast<Integer>(Round(lines * 20)) : 20;
  } else if (!at.empty()) {
    spacing = edit_->UnitStrToTwips(at);
  }
  // The first line starts at left + first; the others at left (a negative
  // first line hangs out to the left of them).
  edit_->SetParaFormat({rpoAlignment, rpoLeftIndent, rpoRightIndent, rpoFirstLineIndent, rpoSpaceBefore,
                        rpoSpaceAfter, rpoLineSpacing},
                       AlignmentCombo->Text(), false, std::min(-first, left), right, left + first, 0, nullptr, before,
                       after, spacing, static_cast<Byte>(rule));
}

bool vcRichEditParagraphDlg(TvcCustomRichEdit* RichEdit) {
  if (!RichEdit) return false;
  TvcRichParagraphDialog dialog(RichEdit);
  RichEdit->DoCreateDialog(&dialog);
  RichEdit->DoInitDialog(&dialog);
  bool ok = dialog.ShowModal() == mrOk;
  if (ok) {
    // A data-bound control has to enter edit mode before it can be changed. If it is still
    // read-only afterwards the input is dropped, yet the function returns true, as the result only
    // says that OK was chosen.
    RichEdit->BeginEditing();
    if (!RichEdit->ReadOnly()) dialog.Apply();
  }
  // Runs after OK and Cancel alike, while the form still exists.
  RichEdit->DoCloseDialog(&dialog);
  return ok;
}

// ---- tab dialog -------------------------------------------------------------------------------------

TvcRichTabDialog::TvcRichTabDialog(TvcCustomRichEdit* Edit) : TForm(nullptr), edit_(Edit) {
  TvcRichEditTabDlg* t = vcIntl()->RichEdit()->TabDialog();
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetCaption(t->TabDlgCaption());
  SetBounds(0, 0, 300, 230);
  AddLabel(this, StripHotkey(t->TabGroupBoxCaption()), 10, 6);
  Edit1 = new TEdit(this);
  Edit1->SetParent(this);
  Edit1->SetBounds(10, 30, 150, 24);
  // The list is the dialog's working copy of the tab stops, as text in the control's unit. The
  // buttons beside it change only this list; the paragraph keeps its stops until Apply.
  ListBox1 = new TListBox(this);
  ListBox1->SetParent(this);
  ListBox1->SetBounds(10, 58, 150, 120);
  ListBox1->SetMultiSelect(true);
  auto button = [this](const std::string& caption, Integer top, std::function<void()> run) {
    auto* b = new TButton(this);
    b->SetParent(this);
    b->SetCaption(caption);
    b->SetBounds(180, top, 100, 24);
    b->OnClick = [run = std::move(run)](TObject*) { run(); };
    return b;
  };
  SetButton = button(t->SetTabButtonCaption(), 30, [this] { SetTab(); });
  ClearButton = button(t->ClearTabButtonCaption(), 58, [this] { ClearTabs(); });
  ClearAllButton = button(t->ClearAllButtonCaption(), 86, [this] { ClearAll(); });
  OKButton = vcCreateCommonButton(this, bkOK);
  // OnClick decides whether to close, so that text Apply cannot read keeps the dialog open.
  OKButton->SetModalResult(mrNone);
  OKButton->SetDefault(true);
  OKButton->OnClick = [this](TObject*) {
    if (Apply()) SetModalResult(mrOk);
  };
  CancelButton = vcCreateCommonButton(this, bkCancel);
  OKButton->SetBounds(180, 130, 100, 24);
  CancelButton->SetBounds(180, 158, 100, 24);
  OKButton->SetVisible(true);
  CancelButton->SetVisible(true);
  // While the edit has the focus Enter sets the stop; an empty edit closes.
  Edit1->OnEnter = [this](TObject*) {
    SetButton->SetDefault(true);
    OKButton->SetDefault(false);
  };
  Edit1->OnExit = [this](TObject*) {
    SetButton->SetDefault(false);
    OKButton->SetDefault(true);
  };
  // Replaces the handler given at creation. This is the default button while the edit has the
  // focus, so with an empty edit it has to do the work of OK.
  SetButton->OnClick = [this](TObject*) {
    if (Edit1->Text().empty()) {
      if (Apply()) SetModalResult(mrOk);
    } else {
      SetTab();
    }
  };
  if (edit_->EditorOptions().Contains(reoShowHints)) {
    for (auto [c, h] : {std::pair<TControl*, std::string>{Edit1, t->TabPositionEditHint()},
                        {ListBox1, t->ListBoxHint()},
                        {SetButton, t->SetButtonHint()},
                        {ClearButton, t->ClearButtonHint()},
                        {ClearAllButton, t->ClearAllButtonHint()}}) {
      c->SetHint(h);
      c->SetShowHint(true);
    }
  }
  TParaFormat f;
  edit_->GetParaFormat(f);
  // The stops are added in the order the format holds them; SetTab's search for an insert position
  // counts on that order being ascending.
  for (size_t i = 0; i < f.tabs.size() && i < MAX_TAB_STOPS; ++i) ListBox1->Items()->Add(UnitText(edit_, f.tabs[i]));
}

// Takes the edit's text into the list and empties the edit. A negative or unreadable measure
// returns false and leaves both alone. A stop that is already listed is not added again but still
// counts as success.
bool TvcRichTabDialog::SetTab() {
  Integer twips = 0;
  if (!ReadTwips(edit_, Edit1->Text(), 0, twips)) return false;
  // Written back in the rounded form first, so that different spellings of one measure, such as
  // "1" and "1.0", are found as the same stop.
  std::string text = UnitText(edit_, twips);
  TStrings* items = ListBox1->Items();
  if (items->IndexOf(text) < 0) {
    // Read again from the rounded text, because the list entries it is compared with were rounded
    // the same way.
    const Integer value = edit_->UnitStrToTwips(text);
    // Ends at the first larger stop, which keeps the list ascending: 1440 goes to position 1
    // between 720 and 2160.
    int at = 0;
    while (at < items->Count() && edit_->UnitStrToTwips(items->Get(at)) <= value) ++at;
    if (items->Count() < MAX_TAB_STOPS) items->Insert(at, text);
  }
  Edit1->SetTextValue("");
  return true;
}

void TvcRichTabDialog::ClearTabs() {
  // Goes backwards, so that a deletion does not shift the items still to be visited.
  for (int i = ListBox1->Items()->Count() - 1; i >= 0; --i)
    if (ListBox1->Selected(i)) ListBox1->Items()->Delete(i);
}

void TvcRichTabDialog::ClearAll() { ListBox1->Items()->Clear(); }

bool TvcRichTabDialog::Apply() {
  // Text still in the edit is added as if the set button had been pressed. If that fails, the edit
  // takes the focus and false keeps the dialog open.
  if (!Edit1->Text().empty()) {
    Integer twips = 0;
    if (!ReadTwips(edit_, Edit1->Text(), -vcMaxRichTwips, twips) || !SetTab()) {
      if (Edit1->CanFocus()) Edit1->SetFocus();
      return false;
    }
  }
  std::vector<Integer> tabs;
  for (int i = 0; i < ListBox1->Items()->Count(); ++i) tabs.push_back(edit_->UnitStrToTwips(ListBox1->Items()->Get(i)));
  // Edit mode is requested before the read-only test, as a data-bound control is read-only until
  // then. A control that stays read-only is left unchanged, but true still lets the dialog close.
  edit_->BeginEditing();
  if (edit_->ReadOnly()) return true;
  // The list replaces the paragraph's stops as a whole, and an empty list passes a count of 0.
  // Only rpoTabs is named; the zeros and the empty text just fill the other parameters.
  edit_->SetParaFormat({rpoTabs}, "", false, 0, 0, 0, static_cast<int>(tabs.size()), tabs.data(), 0, 0, 0, 0);
  return true;
}

bool vcRichTabDlg(TvcCustomRichEdit* RichEdit) {
  if (!RichEdit) return false;
  TvcRichTabDialog dialog(RichEdit);
  RichEdit->DoCreateDialog(&dialog);
  RichEdit->DoInitDialog(&dialog);
  // Nothing is left to apply after this call: the form's Apply has already changed the control by
  // the time the result is mrOk.
  bool ok = dialog.ShowModal() == mrOk;
  RichEdit->DoCloseDialog(&dialog);
  return ok;
}
