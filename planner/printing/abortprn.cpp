/*
 * Lets the user stop a running print job through a shared flag, PrintAbort. Begin clears the flag
 * and shows the window, the button sets it, and the job learns of it only by polling
 * PrintStopRequested. Without the window the protocol still runs, just with nothing to show or
 * hide.
 */
#include "planner/printing/abortprn.h"

namespace planner {

TAbortPrinting* AbortPrintingForm = nullptr;

TAbortPrinting::TAbortPrinting(TComponent* AOwner) : TForm(AOwner) {
  AbortPrintingForm = this;
  SetName("AbortPrinting");
  SetCaption("Printing");
  SetClientWidth(154);
  SetClientHeight(99);
  SetBorderStyle(bsSingle);
  SetBorderIcons({});
  SetFormStyle(fsStayOnTop);
  SetPosition(poScreenCenter);

  Bevel1 = new TBevel(this);
  Bevel1->SetName("Bevel1");
  Bevel1->SetParent(this);
  Bevel1->SetShape(bsFrame);
  Bevel1->SetBounds(8, 8, 137, 51);

  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(this);
  Label1->SetParentFont(false);
  Label1->Font()->SetStyle({fsBold});
  Label1->Font()->SetHeight(-19);
  Label1->Font()->SetColor(clBlack);
  Label1->SetCaption("Printing");
  Label1->SetLeft(44);
  Label1->SetTop(22);

  AbortBtn = new TButton(this);
  AbortBtn->SetName("AbortBtn");
  AbortBtn->SetParent(this);
  AbortBtn->SetParentFont(false);
  AbortBtn->Font()->SetStyle({fsBold});
  AbortBtn->Font()->SetColor(clRed);
  AbortBtn->SetCaption("Press to Stop Printing");
  AbortBtn->SetBounds(9, 66, 136, 25);
  // Makes Esc press the button too, which matters as the window has no border icons.
  AbortBtn->SetCancel(true);
  AbortBtn->SetModalResult(mrCancel);
  AbortBtn->OnClick = [this](TObject*) { AbortBtnClick(); };
}

TAbortPrinting::~TAbortPrinting() {
  // Clears the global only if it still points here, so destroying an older window does not drop a
  // newer one.
  if (AbortPrintingForm == this) AbortPrintingForm = nullptr;
}

// Only raises the flag and closes the window; the job goes on until its next poll.
void TAbortPrinting::AbortBtnClick() {
  PrintAbort = true;
  Close();
}

void BeginAbortablePrint() {
  // Cleared before messages are processed, so a click handled during the first painting is not
  // lost.
  PrintAbort = false;
  if (AbortPrintingForm) AbortPrintingForm->Show();
  Application()->ProcessMessages();
}

bool PrintStopRequested() {
  // The click can be handled only when messages are pumped, so a job that polls rarely also reacts
  // late.
  Application()->ProcessMessages();
  // A stop request ends the job as the stop button does.
  return PrintAbort || Application()->Terminated();
}

void EndAbortablePrint() {
  if (AbortPrintingForm) AbortPrintingForm->Hide();
}

}  // namespace planner
