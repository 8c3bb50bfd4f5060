#include "planner/core/shells.h"

namespace planner {

TMailForm* MailForm = nullptr;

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

}  // namespace planner
