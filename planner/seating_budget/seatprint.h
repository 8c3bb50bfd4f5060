// The printed seating plan and its options dialog: a heading, then every table
// with its guests as an indented list, the left tree first and the right one
// continuing on the same pages, optionally with the nodes' icons and
// optionally one table per page.
#pragma once

#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

namespace planner {

class TSeatingForm;

// The print options; one instance for the run, so its boxes keep the last
// choice. "Print" runs the printer set-up and closes with OK when that is
// confirmed; "Cancel", Escape and the window's close box close with Cancel.
class TForm3 : public TForm {
  VELMORA_CLASS(TForm3, TForm)
 public:
  explicit TForm3(TComponent* AOwner);
  ~TForm3() override;
  TCheckBox* PrintIconsCheckBox;
  TCheckBox* PrintOnePageCheckBox;
  TButton* Button1;
  TButton* Button2;
  TPrinterSetupDialog* PrinterSetupDialog1;
  void Button1Click();
  void Button2Click();
};

// The instance made at start-up (made here when there is none yet).
TForm3* SeatingPrintOptions();

// Prints both trees of the page (nothing but a message when the left one is
// empty), polling the stop-printing window before each node.
void PrintSeatingTrees(TSeatingForm& page, bool print_icons, bool one_page_per_table);

}  // namespace planner
