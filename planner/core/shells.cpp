#include "planner/core/shells.h"

namespace planner {

TMailForm* MailForm = nullptr;
TInvitationForm* InvitationForm = nullptr;
TPrintForm* PrintForm = nullptr;

void SetDesignFont(TFont& font) {
  font.SetName("MS Sans Serif");
  font.SetSize(8);
}

TLabel* AddLabel(TWinControl* parent, const std::string& text, int x, int y, const std::string& name) {
  auto* l = new TLabel(parent);
  if (!name.empty()) l->SetName(name);
  l->SetParent(parent);
  l->SetCaption(text);
  l->SetLeft(x);
  l->SetTop(y);
  return l;
}

TShellForm::TShellForm(TComponent* AOwner, const std::string& name, const std::string& caption) : TForm(AOwner) {
  SetName(name);
  SetCaption(caption);
  SetDesignFont(*Font());
}

TMailForm::TMailForm(TComponent* AOwner) : TShellForm(AOwner, "MailForm", "Label Preview") {
  MailForm = this;
}

TInvitationForm::TInvitationForm(TComponent* AOwner) : TShellForm(AOwner, "InvitationForm", "Invitations") {
  SetDesignFont(inv_memo_font_);
  InvitationForm = this;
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
  PrintForm = this;
}

}  // namespace planner
