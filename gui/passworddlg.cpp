/*
 * Builds the password form in code and turns its button clicks into calls on a database session.
 * The constructor lays out the controls and wires their events; EditChange then keeps the buttons
 * in step with the text, using a flag that AddButtonClick sets. PasswordDialog runs the form
 * modally and reports how it closed. InstallDatasetDialogs registers that function as the dataset
 * layer's hook, so it has to run before that layer can prompt through this dialog.
 */
#include "gui/passworddlg.h"

#include <memory>

#include "engine/dataset/dbdataset.h"
#include "engine/dataset/dbsessions.h"

TVDBPasswordDialog::TVDBPasswordDialog(TComponent* AOwner, vdb::TVDBSession* Session)
    : TForm(AOwner), session_(Session) {
  SetName("VDBPasswordDialog");
  SetCaption("Enter password");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetParentFont(true);
  SetClientWidth(273);
  SetClientHeight(132);

  auto place = [](TControl* control, TWinControl* parent, Integer left, Integer top, Integer width,
                  Integer height) {
    control->SetParent(parent);
    control->SetBounds(left, top, width, height);
  };
  GroupBox1 = new TGroupBox(this);
  GroupBox1->SetName("GroupBox1");
  place(GroupBox1, this, 8, 8, 257, 81);
  GroupBox1->SetCaption("Password");
  GroupBox1->SetTabOrder(0);

  Edit = new TEdit(this);
  Edit->SetName("Edit");
  place(Edit, GroupBox1, 16, 18, 225, 21);
  Edit->Clear();
  Edit->SetPasswordChar('*');
  Edit->SetTabOrder(0);
  // Set after Clear and before the buttons exist: EditChange uses AddButton, RemoveButton and
  // OKButton, so the text must not change until those are created below.
  Edit->OnChange = [this](TObject* sender) { EditChange(sender); };

  auto button = [&](TButton*& b, const char* name, TWinControl* parent, Integer left, Integer top, Integer width,
                    const char* caption, Integer tabOrder) {
    b = new TButton(this);
    b->SetName(name);
    place(b, parent, left, top, width, 25);
    b->SetCaption(caption);
    b->SetTabOrder(tabOrder);
  };
  button(AddButton, "AddButton", GroupBox1, 16, 46, 65, "&Add", 1);
  AddButton->SetEnabled(false);
  AddButton->OnClick = [this](TObject* sender) { AddButtonClick(sender); };
  button(RemoveButton, "RemoveButton", GroupBox1, 88, 46, 65, "&Remove", 2);
  RemoveButton->SetEnabled(false);
  RemoveButton->OnClick = [this](TObject* sender) { RemoveButtonClick(sender); };
  button(RemoveAllButton, "RemoveAllButton", GroupBox1, 160, 46, 81, "Re&move all", 3);
  RemoveAllButton->OnClick = [this](TObject* sender) { RemoveAllButtonClick(sender); };
  button(OKButton, "OKButton", this, 109, 98, 75, "&OK", 1);
  OKButton->SetDefault(true);
  OKButton->SetEnabled(false);
  OKButton->SetModalResult(mrOk);
  OKButton->OnClick = [this](TObject* sender) { OKButtonClick(sender); };
  button(CancelButton, "CancelButton", this, 190, 98, 75, "Cancel", 2);
  CancelButton->SetCancel(true);
  CancelButton->SetModalResult(mrCancel);

  SetActiveControl(Edit);
}

void TVDBPasswordDialog::EditChange(TObject*) {
  const bool hasText = !Edit->Text().empty();
  AddButton->SetEnabled(hasText);
  RemoveButton->SetEnabled(hasText);
  // After one Add, OK stays enabled with an empty field, so the user can add "abc", see the field
  // cleared and still close with OK.
  OKButton->SetEnabled(hasText || passwordAdded_);
}

void TVDBPasswordDialog::AddButtonClick(TObject*) {
  session_->AddPassword(Edit->Text());
  // Set before Clear, so an EditChange set off by the clearing already sees the flag and leaves OK
  // enabled.
  passwordAdded_ = true;
  Edit->Clear();
  Edit->SetFocus();
}

void TVDBPasswordDialog::RemoveButtonClick(TObject*) {
  session_->RemovePassword(Edit->Text());
  Edit->Clear();
  Edit->SetFocus();
}

void TVDBPasswordDialog::RemoveAllButtonClick(TObject*) {
  session_->RemoveAllPasswords();
  Edit->SetFocus();
}

void TVDBPasswordDialog::OKButtonClick(TObject*) { session_->AddPassword(Edit->Text()); }

bool PasswordDialog(vdb::TVDBSession* Session) {
  // Application() is passed as the owner, but the unique_ptr destroys the dialog on return, also
  // when ShowModal throws.
  std::unique_ptr<TVDBPasswordDialog> dialog(new TVDBPasswordDialog(Application(), Session));
  return dialog->ShowModal() == mrOk;
}

void InstallDatasetDialogs() {
  vdb::SetPasswordDialogHook([](vdb::TVDBSession* session) { return ::PasswordDialog(session); });
  vdb::SetHandleExceptionHook([](TObject* sender) { Application()->HandleException(sender); });
}
