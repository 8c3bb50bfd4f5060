/*
 * Lets the user give added payers an icon or remove them, working directly on the tables of
 * BudgetDataModule, which must exist before the window is shown. FormShow fills the list from the
 * payer table, and ComboBox1Change then brings the picture and the buttons in line with the
 * selection; the other methods call it again after a change. Assigning and removing follow one
 * order: check the list position, post pending edits, find the payer by name, then write.
 */
#include "planner/seating_budget/budsetup.h"

#include "planner/seating_budget/budgdata.h"
#include "planner/seating_budget/budgetsg.h"
#include "planner/core/pictures.h"
#include "gui/dialogs.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope.h"

namespace planner {

TBudgetSetupForm* BudgetSetupForm = nullptr;

namespace {

// Button i stores icon number i, and the same number picks the picture from kPayerIconNames, so
// the two lists must stay in the same order.
const char* const kIconButtonNames[7] = {"BFamBitBtn", "GFamBitBtn", "BrideBitBtn", "GroomBitBtn",
                                         "BGBitBtn",   "BAttBitBtn", "GAttBitBtn"};

// Payers are found by their exact name, as the categories name them: two
// payers differing only in case are two payers.
bool LocatePayer(TDataSet* who, const std::string& name) {
  // On success the table is left standing on the payer found, and the callers depend on that: they
  // read, edit or delete the current record straight afterwards.
  for (who->First(); !who->Eof(); who->Next())
    if (who->FieldByName("Who")->AsString() == name) return true;
  return false;
}

}  // namespace

TBudgetSetupForm::TBudgetSetupForm(TComponent* AOwner) : TForm(AOwner) {
  BudgetSetupForm = this;
  SetName("BudgetSetupForm");
  SetCaption(" Setup Who Pays");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poScreenCenter);
  SetDesignFont(*Font());
  SetClientWidth(279);
  SetClientHeight(241);

  BitBtn1 = MakeCaptioned<TBitBtn>(this, "BitBtn1", "Budget Suggestions", 8, 8, 263, 27);
  SetButtonGlyph(BitBtn1, "GL_SUGGEST");
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
  auto* label = MakeCaptioned<TLabel>(this, "Label1", "Who pays:", 8, 48, 80, 13);
  label->SetParentFont(true);
  ComboBox1 = MakeControl<TComboBox>(this, "ComboBox1", 8, 64, 225, 21);
  ComboBox1->SetStyle(csDropDownList);
  ComboBox1->SetDropDownCount(12);
  ComboBox1->OnChange = [this](TObject*) { ComboBox1Change(); };
  Panel1 = MakeControl<TPanel>(this, "Panel1", 241, 62, 30, 26);
  Panel1->SetCaption("");
  Panel1->SetBevelOuter(bvLowered);
  Image1 = MakeControl<TImage>(Panel1, "Image1", 7, 5, 16, 16);
  Image1->SetTransparent(true);
  for (int i = 0; i < 7; ++i) {
    // Two rows of icon buttons, "None" closing the second.
    const Integer x = 8 + (i % 4) * 40, y = 100 + (i / 4) * 32;
    TBitBtn* b = MakeCaptioned<TBitBtn>(this, kIconButtonNames[i], "", x, y, 32, 26);
    try {
      TBitmap glyph;
      glyph.LoadFromResourceName(kPayerIconNames[i]);
      b->SetGlyph(&glyph);
    } catch (const Exception&) {
      // A missing picture leaves the button blank.
    }
    b->SetHint(std::string("Icon ") + std::to_string(i + 1));
    b->OnClick = [this, i](TObject*) { AssignIcon(i); };
    IconButtons[i] = b;
  }
  NoneBitBtn = MakeCaptioned<TBitBtn>(this, "NoneBitBtn", "None", 128, 132, 72, 26);
  SetButtonGlyph(NoneBitBtn, "GL_NONE");
  NoneBitBtn->OnClick = [this](TObject*) { AssignIcon(-1); };
  RemoveBitBtn = MakeCaptioned<TBitBtn>(this, "RemoveBitBtn", "Remove Name", 8, 172, 120, 27);
  SetButtonGlyph(RemoveBitBtn, "GL_REMOVE");
  RemoveBitBtn->OnClick = [this](TObject*) { RemoveBitBtnClick(); };
  DoneBitBtn = MakeCaptioned<TBitBtn>(this, "DoneBitBtn", "&Done", 151, 206, 120, 27);
  SetButtonGlyph(DoneBitBtn, "GL_DONE");
  DoneBitBtn->SetCancel(true);
  DoneBitBtn->SetModalResult(mrOk);
}

void TBudgetSetupForm::DoShow() {
  FormShow();
  TForm::DoShow();
}

void TBudgetSetupForm::FormShow() {
  ComboBox1->Clear();
  TvcVDBTable* who = BudgetDataModule->vcWhoTable;
  // The names go in by table order because the list position decides whether a payer counts as
  // added. Sorting the list would break the comparison with kFirstAddedPayer. A closed table gives
  // an empty list, no selection and no icon buttons.
  if (who->Active())
    for (who->First(); !who->Eof(); who->Next()) ComboBox1->Items()->Add(who->FieldByName("Who")->AsString());
  ComboBox1->SetItemIndex(ComboBox1->Items()->Count() > 0 ? 0 : -1);
  ComboBox1Change();
}

void TBudgetSetupForm::ComboBox1Change() {
  TvcVDBTable* who = BudgetDataModule->vcWhoTable;
  int icon = -1;
  try {
    if (who->Active() && LocatePayer(who, ComboBox1->Text())) icon = who->FieldByName("Key")->AsInteger();
  } catch (const Exception&) {
    // No payer found: no icon is shown.
  }
  bool shown = false;
  // Key holds the icon number; -1 or anything else outside 0 to 6 means no picture and must not
  // reach the array.
  if (icon >= 0 && icon < 7) {
    try {
      // A new picture, not the old one loaded again: the image repaints.
      TBitmap picture;
      picture.LoadFromResourceName(kPayerIconNames[icon]);
      Image1->Picture()->SetGraphic(&picture);
      shown = true;
    } catch (const Exception&) {
      // A picture that cannot be loaded is not shown.
    }
  }
  Image1->SetVisible(shown);
  // Positions count from 0, so index 7 is the last fixed payer and index 8 the first that can be
  // changed. No selection, -1, hides the buttons too.
  const bool added = ComboBox1->ItemIndex() >= kFirstAddedPayer;
  for (TBitBtn* b : IconButtons) b->SetVisible(added);
  NoneBitBtn->SetVisible(added);
  RemoveBitBtn->SetVisible(added);
}

void TBudgetSetupForm::AssignIcon(int icon) {
  TBudgetDataModule* data = BudgetDataModule;
  const std::string name = ComboBox1->Text();
  if (ComboBox1->ItemIndex() < kFirstAddedPayer) return;
  TvcVDBTable* who = data->vcWhoTable;
  TvcVDBTable* cat = data->vcBudget1Table;
  data->PostPending();
  if (!LocatePayer(who, name)) {
    ComboBox1Change();
    return;
  }
  try {
    // The payer is written first. If that fails, the edit is cancelled and the categories are not
    // touched.
    who->Edit();
    who->FieldByName("Key")->SetAsInteger(icon);
    who->Post();
  } catch (const Exception& e) {
    if (who->State() == dsEdit) who->Cancel();
    ShowMessage("The icon of \"" + name + "\" could not be saved.\n\n" + e.Message());
    return;
  }
  // Every category the payer pays shows the new icon.
  TBookmark mark = cat->GetBookmark();
  cat->DisableControls();
  {
    // BudgetBusy stays true during the walk and the return to the bookmark, and has its old value
    // back before the controls are enabled.
    TRestore<bool> busy(BudgetBusy, true);
    // The walk stops at the first category that fails. Those already posted keep the new icon, as
    // does the payer.
    try {
      for (cat->First(); !cat->Eof(); cat->Next()) {
        if (cat->FieldByName("Pays")->AsString() != name) continue;
        cat->Edit();
        cat->FieldByName("Image")->SetAsInteger(icon);
        cat->Post();
      }
    } catch (const Exception& e) {
      if (cat->State() == dsEdit) cat->Cancel();
      ShowMessage("Not every category of \"" + name + "\" could take the icon.\n\n" + e.Message());
    }
    try {
      cat->GotoBookmark(mark);
    } catch (const Exception&) {
      // The category it marked is gone; the grid stays where it is.
    }
  }
  cat->FreeBookmark(mark);
  cat->EnableControls();
  ComboBox1Change();
}

void TBudgetSetupForm::RemoveBitBtnClick() {
  TBudgetDataModule* data = BudgetDataModule;
  const std::string name = ComboBox1->Text();
  const int index = ComboBox1->ItemIndex();
  if (index < kFirstAddedPayer) return;
  data->PostPending();
  TvcVDBTable* work = data->vcWork1Table;
  // Refreshed after PostPending, so that a payer just chosen for a category is seen as in use.
  work->Refresh();
  for (work->First(); !work->Eof(); work->Next())
    if (work->FieldByName("Pays")->AsString() == name) {
      ShowMessage("\"" + name + "\" Still In Use. Can Not Remove.");
      return;
    }
  TvcVDBTable* who = data->vcWhoTable;
  if (!LocatePayer(who, name)) return;
  try {
    // The delete is written at once; nothing is left to post.
    who->Delete();
  } catch (const Exception& e) {
    ShowMessage("\"" + name + "\" could not be removed.\n\n" + e.Message());
    return;
  }
  // The list entry goes only after the record is deleted, which keeps list positions in step with
  // the table. Entry 0 is still there, since the first eight cannot be removed.
  ComboBox1->Items()->Delete(index);
  ComboBox1->SetItemIndex(0);
  ComboBox1Change();
}

void TBudgetSetupForm::BitBtn1Click() {
  if (SuggestBudgetForm) SuggestBudgetForm->ShowModal();
}

}  // namespace planner
