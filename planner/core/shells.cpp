#include "planner/core/shells.h"

namespace planner {

void SetDesignFont(TFont& font) {
  font.SetName("MS Sans Serif");
  font.SetSize(8);
}

TShellForm::TShellForm(TComponent* AOwner, const std::string& name, const std::string& caption) : TForm(AOwner) {
  SetName(name);
  SetCaption(caption);
  SetDesignFont(*Font());
}

}  // namespace planner
