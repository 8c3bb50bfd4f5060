// The to-do page's two small dialogs: the event date of the current slot,
// asked for when it is missing or not a date, and the to-do list filter.
#pragma once

#include <string>

#include "platform/db/db.h"
#include "gui/buttons.h"
#include "gui/dbctrls.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"

namespace planner {

class TEventDateForm : public TForm {
  VELMORA_CLASS(TEventDateForm, TForm)
 public:
  explicit TEventDateForm(TComponent* AOwner);
  ~TEventDateForm() override;
  TBevel* Bevel1;
  TLabel* TheEventLabel;
  TLabel* CoverLabel1;
  TDBEdit* WeddingDay;
  TLabel* CoverLabel2;
  TLabel* Label2;
  TLabel* Label1;
  TButton* OKBtn;
  TButton* CancelButton;

 private:
  void FormActivate();
  void OKBtnClick();
};

// What the filter dialog's controls say, and the filter text built from it.
struct TToDoFilterChoice {
  bool unchecked = false;
  bool checked = false;
  bool assigned = false;
  std::string name;
  bool between = false;
  std::string start, end;
};

struct TToDoFilter {
  std::string error;  // "Not Valid Start Date" / "Not Valid End Date": nothing applies
  bool filtered = false;
  std::string text;
};

TToDoFilter BuildToDoFilter(const TToDoFilterChoice& choice);

class TToDoShowOnlyForm : public TForm {
  VELMORA_CLASS(TToDoShowOnlyForm, TForm)
 public:
  explicit TToDoShowOnlyForm(TComponent* AOwner);
  ~TToDoShowOnlyForm() override;
  TRadioButton* AllRadioButton;
  TRadioButton* UnCheckedCheckBox;
  TRadioButton* CheckedRadioButton;
  TCheckBox* AssignCheckBox;
  TEdit* Edit1;
  TLabel* Label1;
  TCheckBox* DateCheckBox;
  TEdit* StartDateEdit;
  TEdit* EndDateEdit;
  TLabel* Label2;
  TLabel* DateLabel;
  TBitBtn* BitBtn1;
  // The table the filter goes to (the data module's to-do table).
  TDataSet* ToDoTable = nullptr;

 private:
  void FormShow();
  void OptionClick(TObject* Sender);
  void BitBtn1Click();
};

extern TEventDateForm* EventDateDialog;
extern TToDoShowOnlyForm* ToDoShowOnlyDialog;
// Guards the filter dialog's option handler while it changes the other options.
extern bool ShowOnlyUpdating;

}  // namespace planner
