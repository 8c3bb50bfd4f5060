// The dialog in which a user enters the passwords of encrypted tables for a
// session that has no OnPassword handler: type a password, add or remove it,
// remove them all, and close with OK (which adds the typed text too) or
// Cancel. The passwords go to the session as they are added.
#pragma once

#include "gui/forms.h"
#include "gui/stdctrls.h"

namespace vdb {
class TVDBSession;
}

class TVDBPasswordDialog : public TForm {
  VELMORA_CLASS(TVDBPasswordDialog, TForm)
 public:
  TVDBPasswordDialog(TComponent* AOwner, vdb::TVDBSession* Session);

  TGroupBox* GroupBox1;
  TEdit* Edit;
  TButton* AddButton;
  TButton* RemoveButton;
  TButton* RemoveAllButton;
  TButton* OKButton;
  TButton* CancelButton;

  vdb::TVDBSession* Session() const { return session_; }

  void EditChange(TObject* Sender);
  void AddButtonClick(TObject* Sender);
  void RemoveButtonClick(TObject* Sender);
  void RemoveAllButtonClick(TObject* Sender);
  void OKButtonClick(TObject* Sender);

 private:
  bool passwordAdded_ = false;
  vdb::TVDBSession* session_;
};

// Shows the dialog for the session modally; true when it closed with OK.
bool PasswordDialog(vdb::TVDBSession* Session);

// Makes the dataset layer ask through this dialog, and show the exceptions
// it must not pass on through the application's handler.
void InstallDatasetDialogs();
