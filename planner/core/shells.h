// What the planner's windows share without standing on each other: the base of
// the hosted pages and small dialogs, the single instances of the dialogs the
// start-up creates, the main window's link for the pages below it, and the
// helpers that place controls in the planner's design font.
#pragma once

#include <functional>
#include <string>

#include "gui/dbctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "gui/tabctrls.h"

class TFontDialog;

namespace planner {

// A borderless form hosted in a page of the main window, or a small dialog.
class TShellForm : public TForm {
  VELMORA_CLASS(TShellForm, TForm)
 public:
  TShellForm(TComponent* AOwner, const std::string& name, const std::string& caption);
};

class TMailForm;
extern TMailForm* MailForm;

// The single instances of the dialogs the start-up creates, for the pages
// that show them; empty before the start-up and in a run without it.
extern TCustomForm *EventDateForm, *ToDoShowOnlyForm, *AbortPrinting, *Form3, *MapForm, *CalligrapherForm;

// What the pages ask of the main window, which stands above them: set while
// it stands, empty otherwise (and then asking does nothing).
struct TMainWindowLink {
  // The cover shows the couple's names from the settings record anew.
  std::function<void()> ShowCoupleNames;
  // The font printed lists use; it keeps the last choice for the run.
  TFontDialog* ListFontDialog = nullptr;
};
extern TMainWindowLink MainWindowLink;

// The design font of the planner's windows: MS Sans Serif 8 point.
void SetDesignFont(TFont& font);

// The width that shows a control's whole caption in the font the control
// really uses: its text, and the mark of a check box or radio button, or
// the picture of a bitmap button and the button's edges.
Integer CaptionFitWidth(TControl* control);

// A control of the planner's windows: named (when a name is given), on its
// parent, in its place.
template <class T>
T* MakeControl(TWinControl* parent, const std::string& name, Integer left, Integer top, Integer width,
               Integer height) {
  auto* c = new T(parent);
  if (!name.empty()) c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

// A label of the planner's windows at (x, y), sized to its caption; named
// when a name is given.
TLabel* AddLabel(TWinControl* parent, const std::string& text, int x, int y, const std::string& name = "");

// A page of a page control, owned by owner.
TTabSheet* AddTabSheet(TComponent* owner, TPageControl* pages, const std::string& name, const std::string& caption);

// The same with a caption, given before the control takes its place.
template <class T>
T* MakeCaptioned(TWinControl* parent, const std::string& name, const std::string& caption, Integer left,
                 Integer top, Integer width, Integer height) {
  auto* c = new T(parent);
  if (!name.empty()) c->SetName(name);
  c->SetParent(parent);
  c->SetCaption(caption);
  c->SetBounds(left, top, width, height);
  return c;
}

}  // namespace planner
