// The question the guest report asks when the formal addressee column is
// printed: whether to print one address block per guest, as a calligrapher
// addresses envelopes from, instead of the columns. Its buttons close it with
// Yes or No; closing it any other way counts as No.
#pragma once

#include "gui/buttons.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

namespace planner {

class TCalligrapherForm : public TForm {
  VELMORA_CLASS(TCalligrapherForm, TForm)
 public:
  explicit TCalligrapherForm(TComponent* AOwner);
  TLabel *Label1, *Label2;
  TButton *YesButton, *NoButton;
};

// Shows the question modally (the start-up's instance, or one made for the
// asking); true only for Yes.
bool AskCalligrapherFormat();

}  // namespace planner
