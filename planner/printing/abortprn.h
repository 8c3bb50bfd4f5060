// The small stay-on-top window shown while a list prints: its one button
// asks the job to stop, which the job notices at its next poll.
#pragma once

#include "planner/core/globals.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "platform/rtl/scope.h"

namespace planner {

class TAbortPrinting : public TForm {
  VELMORA_CLASS(TAbortPrinting, TForm)
 public:
  explicit TAbortPrinting(TComponent* AOwner);
  ~TAbortPrinting() override;
  TBevel* Bevel1;
  TLabel* Label1;
  TButton* AbortBtn;
  void AbortBtnClick();
};

extern TAbortPrinting* AbortPrintingForm;

// The polling protocol of a print job, around the printer document.
// Begin clears the stop request and shows the window (painted before the
// document starts); Poll lets pending messages through and says whether the
// user asked to stop; End hides the window.
void BeginAbortablePrint();
bool PrintStopRequested();
void EndAbortablePrint();

// The polling protocol for the length of a job: Begin now, End on Close() or
// however the job is left.
class TAbortablePrint : public TCleanup<void (*)()> {
 public:
  TAbortablePrint() : TCleanup(Begin()) {}

 private:
  static auto Begin() -> void (*)() {
    BeginAbortablePrint();
    return &EndAbortablePrint;
  }
};

}  // namespace planner
