/*
 * Builds a small modal dialog in code and turns its answer into a bool: the constructor lays out
 * the question, a sample of the address blocks and two buttons whose modal results close the form,
 * and AskCalligrapherFormat shows it and compares the result.
 */
#include "planner/reports/calligrapher.h"

#include <memory>

#include "planner/core/shells.h"

namespace planner {

TCalligrapherForm::TCalligrapherForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("CalligrapherForm");
  SetCaption(" Calligrapher");
  SetDesignFont(*Font());
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(360);
  SetClientHeight(206);
  auto text = [this](const std::string& s, Integer x, Integer y, bool bold = false) {
    auto* l = new TLabel(this);
    l->SetParent(this);
    l->SetCaption(s);
    l->SetLeft(x);
    l->SetTop(y);
    if (bold) {
      // Detached from the parent's font first, so the bold style stays with this label.
      l->SetParentFont(false);
      SetDesignFont(*l->Font());
      l->Font()->SetStyle({fsBold});
    }
    return l;
  };
  Label1 = text("You have selected the Outer Addressee field.", 16, 12, true);
  Label1->SetName("Label1");
  Label2 = text("Would you prefer to print in this Calligrapher's format?", 16, 30, true);
  Label2->SetName("Label2");
  // The sample block is drawn twice. Its lines stand at 58, 72 and 86, then at 106, 120 and 134,
  // clear of the buttons at 170.
  for (Integer x : {32, 196}) {
    Integer y = 58;
    for (const char* line : {"Outer Addressee", "Title First Last", "Guest Name"}) {
      text(line, x, y);
      y += 14;
    }
    y += 6;  // the address stands a little apart, as it is printed
    for (const char* line : {"Address Line 1", "Address Line 2", "City, State, Zip Country"}) {
      text(line, x, y);
      y += 14;
    }
  }
  YesButton = MakeCaptioned<TButton>(this, "YesButton", "Yes", 96, 170, 75, 25);
  YesButton->SetModalResult(mrYes);
  YesButton->SetDefault(true);
  NoButton = MakeCaptioned<TButton>(this, "NoButton", "No", 188, 170, 75, 25);
  NoButton->SetModalResult(mrNo);
}

bool AskCalligrapherFormat() {
  // Owns only a form made here; the shared instance is never deleted.
  std::unique_ptr<TCalligrapherForm> own;
  TCustomForm* form = CalligrapherForm;
  if (!form) {
    own = std::make_unique<TCalligrapherForm>(nullptr);
    form = own.get();
  }
  return form->ShowModal() == mrYes;
}

}  // namespace planner
