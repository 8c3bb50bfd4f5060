#include "planner/core/shells.h"

namespace planner {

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

TCustomForm *EventDateForm = nullptr, *ToDoShowOnlyForm = nullptr, *AbortPrinting = nullptr, *Form3 = nullptr,
            *MapForm = nullptr, *CalligrapherForm = nullptr;

TMainWindowLink MainWindowLink;

TTabSheet* AddTabSheet(TComponent* owner, TPageControl* pages, const std::string& name, const std::string& caption) {
  auto* p = new TTabSheet(owner);
  p->SetName(name);
  p->SetCaption(caption);
  p->SetPageControl(pages);
  return p;
}

TShellForm::TShellForm(TComponent* AOwner, const std::string& name, const std::string& caption) : TForm(AOwner) {
  SetName(name);
  SetCaption(caption);
  SetDesignFont(*Font());
}

}  // namespace planner
