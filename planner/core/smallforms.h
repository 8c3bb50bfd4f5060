// The planner core's small windows: the splash shown while the main window
// loads, the notice about outdated common controls, the "Working" window, the
// about box and the names window that edits the cover captions.
#pragma once

#include "gui/buttons.h"
#include "gui/dbctrls.h"
#include "gui/dialogs.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

namespace planner {

class TSplashForm : public TForm {
  VELMORA_CLASS(TSplashForm, TForm)
 public:
  explicit TSplashForm(TComponent* AOwner);
  ~TSplashForm() override;
  TShape* Shape1;
  TLabel* Label1;
};

class TCom32Form : public TForm {
  VELMORA_CLASS(TCom32Form, TForm)
 public:
  explicit TCom32Form(TComponent* AOwner);
  ~TCom32Form() override;
  TMemo* Memo1;
  TButton* Button1;
  TButton* Button2;
};

class TCreatingForm : public TForm {
  VELMORA_CLASS(TCreatingForm, TForm)
 public:
  explicit TCreatingForm(TComponent* AOwner);
  TShape* Shape1;
  TLabel* Label1;
};

class TAboutBox : public TForm {
  VELMORA_CLASS(TAboutBox, TForm)
 public:
  explicit TAboutBox(TComponent* AOwner);
  TPanel* Panel1;
  TLabel *ProductName, *Version, *Maker, *Support;
  TButton* OKButton;
};

class TNamesForm : public TForm {
  VELMORA_CLASS(TNamesForm, TForm)
 public:
  explicit TNamesForm(TComponent* AOwner);
  TLabel *Label1, *Label2;
  TDBEdit *DBEdit1, *DBEdit2;
  TBitBtn *BitBtn1, *BitBtn2;
  TFontDialog* FontDialog1;

 private:
  void BitBtn2Click();
  void BitBtn1Click();
};

extern TSplashForm* SplashForm;
extern TCom32Form* Com32Form;
extern TCreatingForm* CreatingForm;
extern TAboutBox* AboutBox;
extern TNamesForm* NamesForm;

void FreeSplash();
void FreeCom32Form();

}  // namespace planner
