#include "planner/todo/tododlgs.h"

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/shells.h"
#include "planner/core/pictures.h"
#include "gui/dialogs.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"

namespace planner {

// Both pointers follow the most recently constructed form of their type and are null until one
// exists.
TEventDateForm* EventDateDialog = nullptr;
TToDoShowOnlyForm* ToDoShowOnlyDialog = nullptr;
bool ShowOnlyUpdating = false;

namespace {

// The parent also owns the label and frees it. A positive width fixes the box at 16 high with
// auto-sizing off, which gives centre or right alignment room to work in; width 0 leaves the label
// to size itself to its caption.
TLabel* NewLabel(TWinControl* parent, const char* name, const std::string& caption, Integer left, Integer top,
                 Integer width = 0, TAlignment alignment = taLeftJustify) {
  auto* l = new TLabel(parent);
  l->SetName(name);
  l->SetParent(parent);
  if (width > 0) {
    l->SetAutoSize(false);
    l->SetBounds(left, top, width, 16);
  } else {
    l->SetLeft(left);
    l->SetTop(top);
  }
  l->SetAlignment(alignment);
  l->SetCaption(caption);
  return l;
}

void Emphasise(TLabel* l, TColor color) {
  // Detached from the parent's font first, so the label keeps its own bold style and colour.
  l->SetParentFont(false);
  SetDesignFont(*l->Font());
  l->Font()->SetStyle({fsBold});
  l->Font()->SetColor(color);
}

void DialogFrame(TForm* f, const char* name, const std::string& caption, Integer w, Integer h) {
  f->SetName(name);
  f->SetCaption(caption);
  SetDesignFont(*f->Font());
  f->SetBorderStyle(bsSingle);
  // With no border icons there is no close box, so the user leaves through the form's buttons.
  f->SetBorderIcons({});
  f->SetPosition(poScreenCenter);
  f->SetClientWidth(w);
  f->SetClientHeight(h);
}

// A quoted literal of the filter syntax: every apostrophe doubled.
std::string Quote(const std::string& s) {
  // For example, O'Neil becomes 'O''Neil', so an apostrophe in a typed name cannot end the literal
  // early.
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

TEventDateForm::TEventDateForm(TComponent* AOwner) : TForm(AOwner) {
  EventDateDialog = this;
  DialogFrame(this, "EventDateForm", " Event Date", 322, 197);
  Bevel1 = new TBevel(this);
  Bevel1->SetName("Bevel1");
  Bevel1->SetParent(this);
  Bevel1->SetShape(bsFrame);
  Bevel1->SetBounds(8, 8, 306, 146);
  TheEventLabel = NewLabel(this, "TheEventLabel", "", 16, 18, 290, taCenter);
  Emphasise(TheEventLabel, clBlue);
  CoverLabel1 = NewLabel(this, "CoverLabel1", "Please Enter Event Date:", 16, 48, 150, taRightJustify);
  Emphasise(CoverLabel1, clBlack);
  WeddingDay = new TDBEdit(this);
  WeddingDay->SetName("WeddingDay");
  WeddingDay->SetParent(this);
  WeddingDay->SetBounds(174, 44, 120, 21);
  if (DataForm) WeddingDay->SetDataSource(DataForm->MainvcDataSource);
  WeddingDay->SetDataField("EventToDoDate1");
  CoverLabel2 = NewLabel(this, "CoverLabel2", "", 16, 78, 290, taCenter);
  Emphasise(CoverLabel2, clMaroon);
  Label2 = NewLabel(this, "Label2", "where \"m\" = month - \"d\" = day - \"y\" = year", 16, 100, 290, taCenter);
  Label1 = NewLabel(this, "Label1", "IMPORTANT: Use 4 digit year - e.g., 2001", 16, 126, 290, taCenter);
  Emphasise(Label1, clRed);
  OKBtn = MakeCaptioned<TButton>(this, "OKBtn", "OK", 80, 162, 75, 25);
  OKBtn->SetDefault(true);
  OKBtn->OnClick = [this](TObject*) { OKBtnClick(); };
  CancelButton = MakeCaptioned<TButton>(this, "CancelButton", "Cancel", 167, 162, 75, 25);
  CancelButton->SetCancel(true);
  CancelButton->SetModalResult(mrCancel);
  OnActivate = [this](TObject*) { FormActivate(); };
}

TEventDateForm::~TEventDateForm() {
  // Reset only if it still points here, because a newer form may have taken the pointer over.
  if (EventDateDialog == this) EventDateDialog = nullptr;
}

// Runs on each activation, so the caption follows the current slot: slot 3 reads field "Event3". A
// closed table or an absent field leaves the caption empty.
void TEventDateForm::FormActivate() {
  std::string event;
  if (DataForm && DataForm->vcTable22->Active()) {
    if (TField* f = DataForm->vcTable22->FindField("Event" + std::to_string(CurrentEventSlot))) event = f->AsString();
  }
  TheEventLabel->SetCaption(event);
  CoverLabel2->SetCaption("Use  " + FormatSettings().ShortDateFormat + "  date format");
  if (WeddingDay->CanFocus()) WeddingDay->SetFocus();
}

void TEventDateForm::OKBtnClick() {
  if (DataForm) {
    try {
      TDataSet* t = DataForm->vcTable22;
      if (t->State() == dsEdit || t->State() == dsInsert) t->Post();
    } catch (const Exception&) {
      // The caller checks the date again.
    }
  }
  // Outside the try block, so the dialog closes with mrOk even when posting raised an exception.
  SetModalResult(mrOk);
}

// Joins the chosen conditions with "and". Unchecked items assigned to Ann give: By = 'No' and INIT
// = 'Ann'. With nothing chosen, filtered stays false and the text empty.
TToDoFilter BuildToDoFilter(const TToDoFilterChoice& c) {
  TToDoFilter out;
  std::string f;
  bool any = false;
  if (c.unchecked) {
    f = "By = 'No'";
    any = true;
  } else if (c.checked) {
    f = "By = 'Yes'";
    any = true;
  }
  // A ticked box with an empty name adds no condition.
  if (c.assigned && !c.name.empty()) {
    f += (f.empty() ? "" : " and ") + std::string("INIT = ") + Quote(c.name);
    any = true;
  }
  if (c.between) {
    // Only receives the parsed value; the filter uses the dates as typed. On an error the function
    // returns before filtered and text are set, so they keep their defaults.
    TDateTime d;
    if (!TryStrToDate(c.start, d)) {
      out.error = "Not Valid Start Date";
      return out;
    }
    if (!TryStrToDate(c.end, d)) {
      out.error = "Not Valid End Date";
      return out;
    }
    const std::string range = "BYDATE >= " + Quote(c.start) + " and BYDATE <= " + Quote(c.end);
    // Brackets are added only when the range follows another condition, as in: By = 'Yes' and
    // (BYDATE >= '1/1/2001' and BYDATE <= '1/31/2001').
    f = f.empty() ? range : f + " and (" + range + ")";
    any = true;
  }
  out.filtered = any;
  out.text = any ? f : "";
  return out;
}

TToDoShowOnlyForm::TToDoShowOnlyForm(TComponent* AOwner) : TForm(AOwner) {
  ToDoShowOnlyDialog = this;
  DialogFrame(this, "ToDoShowOnlyForm", "  Set To-Do List Filter", 319, 263);
  AllRadioButton = MakeCaptioned<TRadioButton>(this, "AllRadioButton", "Show and Print All", 16, 12, 290, 17);
  // Checked before the click handlers are attached below, so OptionClick cannot run while the
  // other controls are still unset.
  AllRadioButton->SetChecked(true);
  UnCheckedCheckBox = MakeCaptioned<TRadioButton>(this, "UnCheckedCheckBox",
                                               "Show and Print Only Items That Are Unchecked", 16, 34, 290, 17);
  CheckedRadioButton = MakeCaptioned<TRadioButton>(this, "CheckedRadioButton",
                                               "Show and Print Only Items That Are Checked", 16, 56, 290, 17);
  AssignCheckBox =
      MakeCaptioned<TCheckBox>(this, "AssignCheckBox", "Show and Print Only Items Assigned to", 16, 86, 290, 17);
  Edit1 = MakeCaptioned<TEdit>(this, "Edit1", "", 36, 106, 120, 21);
  Label1 = NewLabel(this, "Label1", "Enter \"Assign To\" Name - Case Sensitive", 36, 130);
  DateCheckBox =
      MakeCaptioned<TCheckBox>(this, "DateCheckBox", "Show and Print Only Items Between Dates", 16, 156, 290, 17);
  StartDateEdit = MakeCaptioned<TEdit>(this, "StartDateEdit", "", 36, 176, 100, 21);
  EndDateEdit = MakeCaptioned<TEdit>(this, "EndDateEdit", "", 148, 176, 100, 21);
  Label2 = NewLabel(this, "Label2", "Enter Start and End Dates", 36, 200);
  DateLabel = NewLabel(this, "DateLabel", "", 36, 216);
  BitBtn1 = MakeCaptioned<TBitBtn>(this, "BitBtn1", "&Done", 122, 232, 75, 25);
  SetButtonGlyph(BitBtn1, "GL_DONE");
  // Being both cancel and default button, it answers Escape as well as Enter, and either key
  // applies the filter.
  BitBtn1->SetCancel(true);
  BitBtn1->SetDefault(true);
  BitBtn1->OnClick = [this](TObject*) { BitBtn1Click(); };
  for (TButtonControl* b : std::initializer_list<TButtonControl*>{AllRadioButton, UnCheckedCheckBox,
                                                                  CheckedRadioButton, AssignCheckBox, DateCheckBox})
    b->OnClick = [this](TObject* s) { OptionClick(s); };
  if (DataForm) ToDoTable = DataForm->EventvcTable;
  OnShow = [this](TObject*) { FormShow(); };
}

TToDoShowOnlyForm::~TToDoShowOnlyForm() {
  if (ToDoShowOnlyDialog == this) ToDoShowOnlyDialog = nullptr;
}

void TToDoShowOnlyForm::FormShow() {
  DateLabel->SetCaption("Use  " + FormatSettings().ShortDateFormat + "  format");
}

void TToDoShowOnlyForm::OptionClick(TObject* Sender) {
  // Changing another option below can raise its click event and land here again; the flag makes
  // that nested call return at once.
  if (ShowOnlyUpdating) return;
  ShowOnlyUpdating = true;
  if ((Sender == AssignCheckBox && AssignCheckBox->Checked()) || (Sender == DateCheckBox && DateCheckBox->Checked()))
    AllRadioButton->SetChecked(false);
  // The reverse direction: choosing All clears both boxes, while the typed name and dates stay in
  // their edits.
  if (Sender == AllRadioButton && AllRadioButton->Checked()) {
    AssignCheckBox->SetChecked(false);
    DateCheckBox->SetChecked(false);
  }
  // Worded to continue the radio button's sentence when one of the two status filters is also
  // chosen.
  AssignCheckBox->SetCaption(AssignCheckBox->Checked() &&
                                     (UnCheckedCheckBox->Checked() || CheckedRadioButton->Checked())
                                 ? "and Assigned to"
                                 : "Show and Print Only Items Assigned to");
  ShowOnlyUpdating = false;
}

// The All button is not passed on, since a choice with nothing set already means no filter.
void TToDoShowOnlyForm::BitBtn1Click() {
  TToDoFilterChoice c;
  c.unchecked = UnCheckedCheckBox->Checked();
  c.checked = CheckedRadioButton->Checked();
  c.assigned = AssignCheckBox->Checked();
  c.name = Edit1->Text();
  c.between = DateCheckBox->Checked();
  c.start = StartDateEdit->Text();
  c.end = EndDateEdit->Text();
  const TToDoFilter f = BuildToDoFilter(c);
  // A bad date leaves the table untouched and the dialog open for correction.
  if (!f.error.empty()) {
    ShowMessage(f.error);
    return;
  }
  if (ToDoTable) {
    // The text is set before filtering is switched on, and filtering is switched off before the
    // text is cleared, so an unfiltered table never starts on old text.
    if (f.filtered) {
      ToDoTable->SetFilterText(f.text);
      ToDoTable->SetFiltered(true);
    } else {
      ToDoTable->SetFiltered(false);
      ToDoTable->SetFilterText("");
    }
  }
  // A modal result only ends a modal loop, so a form shown modelessly is closed directly.
  if (FormState().Contains(fsModal)) SetModalResult(mrOk);
  else Close();
}

}  // namespace planner
