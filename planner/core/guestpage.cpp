/*
 * Builds the guest page in its constructor, then lets two combo boxes set the filter and the sort
 * order of vcTable4. The grid, the guest's edits and the check boxes share GuestvcDataSource,
 * while the event captions are bound to MainvcDataSource. Those captions feed the filter:
 * FillEventChoices lists the non-empty ones from vcTable22, and ComboBox1Change turns the chosen
 * text back into an event slot. DataForm must exist before the form is constructed, and FormShow
 * opens the guest tables when vcTable4 is not active yet.
 */
#include "planner/core/guestpage.h"

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/guesttables.h"
#include "platform/gui/dialogs.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace planner {

namespace {

template <class T>
T* Make(TWinControl* parent, const std::string& name, int x, int y, int w, int h) {
  auto* c = new T(parent);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(x, y, w, h);
  return c;
}

TLabel* AddLabel(TWinControl* parent, const std::string& text, int x, int y) {
  auto* l = new TLabel(parent);
  l->SetParent(parent);
  l->SetCaption(text);
  l->SetLeft(x);
  l->SetTop(y);
  return l;
}

// A closed table or a missing field gives an empty text, so callers treat that slot as one without
// a caption.
std::string EventCaptionText(int n) {
  TField* f = DataForm->vcTable22->Active() ? DataForm->vcTable22->FindField("Event" + std::to_string(n)) : nullptr;
  return f ? Trim(f->AsString()) : std::string();
}

}  // namespace

TGuestListForm::TGuestListForm(TComponent* AOwner) : TShellForm(AOwner, "GuestListForm", "Guest List - Events") {
  vcDBGrid1 = Make<TvcDBGrid>(this, "vcDBGrid1", 4, 4, 330, 300);
  vcDBGrid1->SetUseTFields(false);
  TStringList columns;
  columns.Add("LastN\t11\tLast\tF");
  columns.Add("FirstN\t9\tFirst\tF");
  columns.Add("Addressee\t21\tFormal Address\tF");
  vcDBGrid1->SetSelected(columns);
  vcDBGrid1->SetReadOnly(true);
  vcDBGrid1->SetDataSource(DataForm->GuestvcDataSource);

  SortByComboBox = Make<TComboBox>(this, "SortByComboBox", 4, 312, 160, 21);
  SortByComboBox->SetStyle(csDropDownList);
  for (const char* s : {"Sort by Last Name", "Sort by Zip Code", "Sort by Group Name"}) SortByComboBox->Items()->Add(s);
  SortByComboBox->OnChange = [this](TObject*) { SortByComboBoxChange(); };
  ComboBox1 = Make<TComboBox>(this, "ComboBox1", 172, 312, 160, 21);
  ComboBox1->SetStyle(csDropDownList);
  ComboBox1->OnChange = [this](TObject*) { ComboBox1Change(); };

  auto* guests = DataForm->GuestvcDataSource;
  // Puts the label at y and its edit 14 pixels lower: "Title" is at 340 and DBEdit14 at 354.
  auto edit = [&](const char* name, const char* field, const char* label, int x, int y, int w) {
    AddLabel(this, label, x, y);
    auto* e = Make<TDBEdit>(this, name, x, y + 14, w, 21);
    e->SetDataSource(guests);
    e->SetDataField(field);
    return e;
  };
  DBEdit14 = edit("DBEdit14", "Title", "Title", 4, 340, 50);
  DBEdit1 = edit("DBEdit1", "FirstN", "First Name", 58, 340, 120);
  DBEdit2 = edit("DBEdit2", "LastN", "Last Name", 182, 340, 150);
  GuestofGuest = edit("GuestofGuest", "Guest", "Guest (if any - full name)", 4, 378, 328);

  ExtPageControl5 = Make<TExtPageControl>(this, "ExtPageControl5", 340, 4, 436, 436);
  ExtPageControl5->SetTabPosition(tabPosRight);
  ExtPageControl5->SetTabHeight(109);
  ExtPageControl5->SetTabWidth(20);
  for (TFont* f : {ExtPageControl5->TabActiveFont(), ExtPageControl5->TabInactiveFont()}) {
    f->SetName("Arial");
    f->SetHeight(-11);
    f->SetStyle({fsBold});
  }
  ExtPageControl5->TabActiveFont()->SetColor(clRed);
  ExtPageControl5->TabInactiveFont()->SetColor(clBlack);
  ExtPageControl5->SetTabActiveColor(clBtnFace);
  ExtPageControl5->SetTabInactiveColor(static_cast<TColor>(10789024));
  auto sheet = [this](const char* name, const char* caption) {
    auto* s = new TTabSheet(this);
    s->SetName(name);
    s->SetCaption(caption);
    s->SetPageControl(ExtPageControl5);
    return s;
  };
  GuestEvents = sheet("GuestEvents", "Events - RSVP");
  Gifts = sheet("Gifts", "Gifts");
  Menus = sheet("Menus", "Menu Items");
  Accommodations = sheet("Accommodations", "Lodgings");

  AddLabel(GuestEvents, "captions edit allowed", 8, 6);
  AddLabel(GuestEvents, "Invited", 172, 6);
  AddLabel(GuestEvents, "Yes", 222, 6);
  AddLabel(GuestEvents, "No", 258, 6);
  // One row per event slot, 26 pixels apart: slot 1 is at y 24 and slot 9 at 232. The caption
  // edits are named DBEdit17 to DBEdit25, clear of the names used above.
  for (int n = 1; n <= 9; ++n) {
    const std::string num = std::to_string(n);
    const int y = 24 + (n - 1) * 26;
    EventCaption[n] = Make<TDBEdit>(GuestEvents, "DBEdit" + std::to_string(16 + n), 8, y, 156, 21);
    EventCaption[n]->SetDataSource(DataForm->MainvcDataSource);
    EventCaption[n]->SetDataField("Event" + num);
    // The filter list is made from these captions, so leaving one rebuilds it, except while the
    // program itself is changing data.
    EventCaption[n]->OnExit = [this](TObject*) {
      if (!DataBusy) FillEventChoices();
    };
    auto box = [&](const std::string& name, const std::string& field, int x) {
      auto* b = Make<TDBCheckBox>(GuestEvents, name, x, y + 2, 18, 17);
      b->SetDataSource(guests);
      b->SetDataField(field);
      return b;
    };
    Invited[n] = box("InvitedCk" + num, "Event_CkF" + num, 180);
    RsvpYes[n] = box("RsvpYesCk" + num, "RSVP_CkF" + num, 224);
    RsvpNo[n] = box("RsvpNoCk" + num, "RSVP_CkNoF" + num, 260);
  }
  EventCaption[1]->SetHint("Best if this caption left unchanged");
  EventCaption[1]->SetShowHint(true);
}

void TGuestListForm::FormShow() {
  // Keeps ComboBox1Change from filtering while the list is refilled and its index set. The flag is
  // cleared on both ways out, since leaving it set would keep the event filter switched off.
  DataBusy = true;
  GuestScrolling = false;
  try {
    FillEventChoices();
    ComboBox1->SetItemIndex(0);
    SortByComboBox->SetItemIndex(0);
    // OpenGuestTables sets DataBusy itself and puts back the value it found, so the flag is still
    // set when it returns here.
    if (!DataForm->vcTable4->Active()) OpenGuestTables(false);
  } catch (...) {
    DataBusy = false;
    throw;
  }
  if (DBEdit14->CanFocus()) DBEdit14->SetFocus();
  DataBusy = false;
}

void TGuestListForm::FillEventChoices() {
  // Read before Clear, which empties the list the index belongs to. It is a position, not a
  // caption: an index of 4 with only four items left falls back to 0, "Show All Records".
  const int keep = ComboBox1->ItemIndex();
  ComboBox1->Items()->Clear();
  ComboBox1->Items()->Add("Show All Records");
  for (int n = 1; n <= 9; ++n) {
    const std::string caption = EventCaptionText(n);
    if (!caption.empty()) ComboBox1->Items()->Add(caption);
  }
  ComboBox1->SetItemIndex(keep < ComboBox1->Items()->Count() ? keep : 0);
}

// Stores what the user typed in the current guest; a table with nothing
// being edited is fine.
void TGuestListForm::PostPendingGuest() {
  TvcVDBTable* t = DataForm->vcTable4;
  try {
    // Only a record being edited or inserted has anything to store; in other states Post is not
    // called.
    if (t->State() == dsEdit || t->State() == dsInsert) t->Post();
  } catch (const Exception&) {
  }
}

void TGuestListForm::ComboBox1Change() {
  if (DataBusy) return;
  TvcVDBTable* t = DataForm->vcTable4;
  const int index = ComboBox1->ItemIndex();
  if (index == 0) {
    // Showing all guests keeps the typing in the current one.
    PostPendingGuest();
    t->SetFiltered(false);
    t->SetFilter("");
  } else if (index > 0) {
    const std::string text = ComboBox1->Items()->Strings(index);
    int slot = 0;
    // The list skips empty captions, so an index is not a slot number. With captions only in slots
    // 1 and 3, index 2 holds the text of slot 3, and the filter becomes "Event_CkF3 = 'true'".
    // When two slots share a caption the lower one is taken, and when none matches the filter
    // stays as it was.
    for (int n = 1; n <= 9 && !slot; ++n)
      if (EventCaptionText(n) == text) slot = n;
    if (slot) {
      PostPendingGuest();
      t->SetFilter("Event_CkF" + std::to_string(slot) + " = 'true'");
      t->SetFiltered(true);
      // An event nobody is invited to would leave the page without a guest, so the filter is taken
      // off again and the choice goes back to the first item.
      if (t->IsEmpty()) {
        ShowMessage("No Matching Records Found - Will Now \"Show All Records\"");
        t->Cancel();
        t->SetFiltered(false);
        t->SetFilter("");
        ComboBox1->SetItemIndex(0);
      }
    }
  }
  if (DBEdit1->CanFocus()) DBEdit1->SetFocus();
}

void TGuestListForm::SortByComboBoxChange() {
  TvcVDBTable* t = DataForm->vcTable4;
  // Same order as the items added to SortByComboBox in the constructor; the two lists must change
  // together.
  static const char* const kOrders[] = {"LastN", "ZipCode", "Group"};
  // Holds the bound controls still while the order changes. Each DisableControls needs its
  // EnableControls, hence the call in the handler as well as at the end.
  t->DisableControls();
  try {
    const int index = SortByComboBox->ItemIndex();
    // With nothing selected the index is -1: the order stays, and the table still goes to its
    // first record.
    if (index >= 0 && index < 3) t->SetIndexFieldNames(kOrders[index]);
    t->First();
  } catch (...) {
    t->EnableControls();
    throw;
  }
  t->EnableControls();
}

}  // namespace planner
