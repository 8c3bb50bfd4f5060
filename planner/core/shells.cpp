#include "planner/core/shells.h"

#include "planner/printcentre/invitation.h"

namespace planner {

TMailForm* MailForm = nullptr;
TPrintForm* PrintForm = nullptr;

void SetDesignFont(TFont& font) {
  font.SetName("MS Sans Serif");
  font.SetSize(8);
}

TShellForm::TShellForm(TComponent* AOwner, const std::string& name, const std::string& caption) : TForm(AOwner) {
  SetName(name);
  SetCaption(caption);
  SetDesignFont(*Font());
}

TMailForm::TMailForm(TComponent* AOwner) : TShellForm(AOwner, "MailForm", "Label Preview") {
  MailForm = this;
}

TPrintForm::TPrintForm(TComponent* AOwner) : TShellForm(AOwner, "PrintForm", "Printing") {
  auto memo = [this](const char* name) {
    auto* m = new TMemo(this);
    m->SetName(name);
    m->SetVisible(false);
    m->SetParent(this);
    return m;
  };
  RSVPMemo = memo("RSVPMemo");
  AddMemo = memo("AddMemo");
  AddMemo2 = memo("AddMemo2");
  ReturnDBMemo = memo("ReturnDBMemo");
  ReturnMemo = memo("ReturnMemo");
  FontDialog = new TFontDialog(this);
  FontDialog->SetName("FontDialog");
  FontDialog->Device = fdBoth;
  PrintForm = this;
}

void TPrintForm::FormShow() {
  if (!InvitationForm) return;
  if (InvitationForm->Parent() != this) {
    InvitationForm->SetBorderStyle(bsNone);
    InvitationForm->SetParent(this);
    InvitationForm->SetAlign(alClient);
  }
  InvitationForm->SetVisible(true);
  InvitationForm->FormShow();
}

}  // namespace planner
