#include "planner/guests/guestpage.h"

#include <algorithm>

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "platform/rtl/scope.h"
#include "planner/core/pictures.h"
#include "planner/core/shells.h"
#include "planner/core/guesttables.h"
#include "gui/canvas.h"
#include "gui/dialogs.h"
#include "gui/windraw.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace planner {

namespace {

// The gift page's event captions are at least this wide; their gift boxes
// keep at least the other.
constexpr Integer kGiftEventWidth = 112;
constexpr Integer kMinGiftWidth = 100;

// A panel without a caption, framed by bevel.
TPanel* MakePanel(TWinControl* parent, const std::string& name, int x, int y, int w, int h, TBevelCut bevel) {
  auto* p = MakeControl<TPanel>(parent, name, x, y, w, h);
  p->SetBevelOuter(bevel);
  p->SetCaption("");
  return p;
}

TvcVDBTable* Guests() { return DataForm->vcTable4; }

// A field's text, empty when the field is missing or cannot be read.
std::string GuestText(const std::string& name) {
  try {
    TField* f = Guests()->FindField(name);
    return f ? f->AsString() : std::string();
  } catch (const Exception&) {
    return {};
  }
}

bool GuestFlag(const std::string& name) {
  TField* f = Guests()->FindField(name);
  return f && !f->IsNull() && f->AsBoolean();
}

bool Editing(TDataSet* t) { return t->State() == dsEdit || t->State() == dsInsert; }

// Puts the guest in edit mode; a table that cannot (none open, read-only) is
// left as it is and the field write that follows reports the problem.
void EditGuest() {
  try {
    if (!Editing(Guests())) Guests()->Edit();
  } catch (const Exception&) {
    // The field write that follows reports it.
  }
}

std::string EventCaptionText(int n) {
  TField* f = DataForm->vcTable22->Active() ? DataForm->vcTable22->FindField("Event" + std::to_string(n)) : nullptr;
  return f ? Trim(f->AsString()) : std::string();
}

// The number a control's name ends in ("RadioButton7" gives 7).
int TrailingDigit(const std::string& name) {
  return !name.empty() && name.back() >= '0' && name.back() <= '9' ? name.back() - '0' : 0;
}

}  // namespace

void TGuestCheckBox::Toggle() {
  if (OnUserToggle) {
    OnUserToggle(this);
    return;
  }
  TDBCheckBox::Toggle();
  if (AfterUserToggle) AfterUserToggle(this);
}

TGuestListForm::TGuestListForm(TComponent* AOwner) : TShellForm(AOwner, "GuestListForm", "Guest List - Events") {
  TDataSource* guests = DataForm->GuestvcDataSource;
  TDataSource* settings = DataForm->MainvcDataSource;
  SetClientWidth(784);
  SetClientHeight(444);
  auto guest_edit = [&](TWinControl* parent, const std::string& name, const std::string& field, int x, int y, int w) {
    auto* e = MakeControl<TDBEdit>(parent, name, x, y, w, 21);
    e->SetDataSource(guests);
    e->SetDataField(field);
    return e;
  };
  auto guest_box = [&](TWinControl* parent, const std::string& name, const std::string& field, int x, int y, int w,
                       const std::string& caption = "") {
    auto* b = MakeControl<TDBCheckBox>(parent, name, x, y, w, 17);
    b->SetCaption(caption);
    b->SetDataSource(guests);
    b->SetDataField(field);
    return b;
  };

  // ---- The list, its navigator, sort, filter and group ----
  vcDBGrid1 = MakeControl<TvcDBGrid>(this, "vcDBGrid1", 4, 4, 380, 140);
  vcDBGrid1->SetUseTFields(false);
  TStringList columns;
  columns.Add("LastN\t11\tLast\tF");
  columns.Add("FirstN\t9\tFirst\tF");
  columns.Add("Addressee\t21\tFormal Address\tF");
  vcDBGrid1->SetSelected(columns);
  vcDBGrid1->SetReadOnly(true);
  vcDBGrid1->SetDataSource(guests);
  vcDBGrid1->OnCalcCellColors = [this](TObject*, TField*, TGridDrawState, bool, TFont* f, TBrush* b) {
    vcDBGrid1CalcCellColors(f, b);
  };
  vcDBGrid1->OnRowChanged = [this](TObject*) { vcDBGrid1RowChanged(); };
  vcDBGrid1->OnCellChanged = [this](TObject*) { vcDBGrid1CellChanged(); };

  DBNavigator2 = MakeControl<TvcDBNavigator>(this, "DBNavigator2", 4, 148, 144, 23);
  DBNavigator2->SetAutosizeStyle(asSizeNavButtons);
  DBNavigator2->SetVisibleButtons({nbsFirst, nbsPrior, nbsNext, nbsLast, nbsPost, nbsCancel});
  DBNavigator2->SetDataSource(guests);
  DBNavigator2->SetBounds(4, 148, 144, 23);

  SortByComboBox = MakeControl<TComboBox>(this, "SortByComboBox", 152, 149, 120, 21);
  SortByComboBox->SetStyle(csDropDownList);
  for (const char* s : {"Sort by Last Name", "Sort by Zip Code", "Sort by Group Name"}) SortByComboBox->Items()->Add(s);
  SortByComboBox->OnChange = [this](TObject*) { SortByComboBoxChange(); };
  ComboBox1 = MakeControl<TComboBox>(this, "ComboBox1", 276, 149, 108, 21);
  ComboBox1->SetStyle(csDropDownList);
  ComboBox1->OnChange = [this](TObject*) { ComboBox1Change(); };

  AddLabel(this, "Group", 4, 178);
  GroupvcDBLookupCombo = MakeControl<TvcDBLookupCombo>(this, "GroupvcDBLookupCombo", 40, 175, 200, 21);
  GroupvcDBLookupCombo->SetStyle(csDropDownList);
  GroupvcDBLookupCombo->SetDataSource(guests);
  GroupvcDBLookupCombo->SetDataField("Group");
  GroupvcDBLookupCombo->SetLookupTable(DataForm->vcGroupTable1);
  GroupvcDBLookupCombo->SetLookupField("Group");
  // The list shows the group's name only, not every field of the table.
  GroupvcDBLookupCombo->SetUseTFields(false);
  GroupvcDBLookupCombo->SetHint(" Double Click to Edit ");
  GroupvcDBLookupCombo->SetShowHint(true);
  GroupvcDBLookupCombo->OnDblClick = [this](TObject*) { GroupvcDBLookupComboDblClick(); };
  // The group list's editor. It has no delete button: guests keep the name
  // of their group, and the first group (" No Group") must stay first.
  vcRecordViewDialog1 = new TvcRecordViewDialog(this);
  vcRecordViewDialog1->SetName("vcRecordViewDialog1");
  vcRecordViewDialog1->SetDataSource(DataForm->GroupvcDataSource);
  vcRecordViewDialog1->SetCaption("Record View");
  vcRecordViewDialog1->SetBorderStyle(bsDialog);
  vcRecordViewDialog1->SetNavigatorButtons({nbsFirst, nbsPrior, nbsNext, nbsLast, nbsInsert, nbsPost, nbsCancel});
  vcRecordViewDialog1->Selected()->Add("Group\t24\tGroup");

  // ---- Name panel ----
  NamePanel = MakePanel(this, "NamePanel", 4, 212, 380, 76, bvLowered);
  AddLabel(NamePanel, "Title", 8, 3);
  AddLabel(NamePanel, "First Name", 60, 3);
  AddLabel(NamePanel, "Last Name", 184, 3);
  DBEdit14 = guest_edit(NamePanel, "DBEdit14", "Title", 8, 16, 48);
  DBEdit1 = guest_edit(NamePanel, "DBEdit1", "FirstN", 60, 16, 120);
  DBEdit2 = guest_edit(NamePanel, "DBEdit2", "LastN", 184, 16, 188);
  DBCheckBox70 = guest_box(NamePanel, "DBCheckBox70", "IsAKid", 8, 54, 40, "Age");
  DBEdit4 = guest_edit(NamePanel, "DBEdit4", "KidsAge", 50, 52, 44);
  AddLabel(NamePanel, "Guest (if any - full name)", 100, 39);
  GuestofGuest = guest_edit(NamePanel, "GuestofGuest", "Guest", 100, 52, 272);

  // ---- Address panel ----
  AddressPanel = MakePanel(this, "AddressPanel", 4, 290, 380, 124, bvLowered);
  AddresseeLabel = AddLabel(AddressPanel, "Formal/Outer Envelope Addressee(s)", 8, 3);
  AddLabel(AddressPanel, "Does not apply with Same Address", 196, 3);
  AddresseeTDBEdit = guest_edit(AddressPanel, "AddresseeTDBEdit", "Addressee", 8, 16, 364);
  AddLabel(AddressPanel, "Address", 8, 45);
  DBEdit5 = guest_edit(AddressPanel, "DBEdit5", "AddLine1", 56, 42, 156);
  DBEdit6 = guest_edit(AddressPanel, "DBEdit6", "AddLine2", 216, 42, 156);
  AddLabel(AddressPanel, "City", 8, 72);
  DBEdit7 = guest_edit(AddressPanel, "DBEdit7", "City", 56, 69, 156);
  AddLabel(AddressPanel, "State", 216, 72);
  DBEdit8 = guest_edit(AddressPanel, "DBEdit8", "State", 246, 69, 40);
  TLabel* zip_label = AddLabel(AddressPanel, "ZIP", 292, 72);
  DBEdit9 = guest_edit(AddressPanel, "DBEdit9", "ZipCode", 312, 69, 60);
  {
    // A ZIP+4 code shows whole: the state's box gives up the room.
    TCanvas canvas;
    canvas.SetFont(*DBEdit9->Font());
    const Integer grow = canvas.TextWidth("00000-0000") + 2 * 2 + 2 * 3 - DBEdit9->Width();
    if (grow > 0) {
      DBEdit9->SetBounds(DBEdit9->Left() - grow, DBEdit9->Top(), DBEdit9->Width() + grow, DBEdit9->Height());
      zip_label->SetLeft(zip_label->Left() - grow);
      DBEdit8->SetWidth(DBEdit8->Width() - grow);
    }
  }
  AddLabel(AddressPanel, "Country", 8, 99);
  DBEdit10 = guest_edit(AddressPanel, "DBEdit10", "Country", 56, 96, 156);
  AddLabel(AddressPanel, "Phone", 216, 99);
  DBEdit11 = guest_edit(AddressPanel, "DBEdit11", "Home_Phone", 252, 96, 120);

  // ---- Buttons and totals ----
  NewGuestNewBitBtn = MakeControl<TBitBtn>(this, "NewGuestNewBitBtn", 4, 417, 154, 24);
  NewGuestNewBitBtn->SetCaption("New Guest - New Address");
  NewGuestSameBitBtn = MakeControl<TBitBtn>(this, "NewGuestSameBitBtn", 160, 417, 162, 24);
  NewGuestSameBitBtn->SetCaption("New Guest - Same Address");
  DeleteGuestBitBtn = MakeControl<TBitBtn>(this, "DeleteGuestBitBtn", 324, 417, 60, 24);
  DeleteGuestBitBtn->SetCaption("Delete");
  SetButtonGlyph(NewGuestNewBitBtn, "GL_GUEST");
  SetButtonGlyph(NewGuestSameBitBtn, "GL_SAMEADDR");
  SetButtonGlyph(DeleteGuestBitBtn, "GL_DELETE");
  // The long captions keep their last letters beside the glyph.
  for (TBitBtn* b : {NewGuestNewBitBtn, NewGuestSameBitBtn, DeleteGuestBitBtn}) {
    b->SetMargin(2);
    b->SetSpacing(2);
  }
  NewGuestNewBitBtn->OnClick = [this](TObject* s) { NewGuestNewBitBtnClick(s); };
  NewGuestSameBitBtn->OnClick = [this](TObject* s) { NewGuestNewBitBtnClick(s); };
  DeleteGuestBitBtn->OnClick = [this](TObject*) { DeleteGuestBitBtnClick(); };
  QuickStatsBitBtn = MakeControl<TBitBtn>(this, "QuickStatsBitBtn", 284, 174, 100, 23);
  QuickStatsBitBtn->SetCaption("Quick Totals");
  SetButtonGlyph(QuickStatsBitBtn, "GL_STATS");
  QuickStatsBitBtn->OnClick = [this](TObject*) { QuickStatsBitBtnClick(); };
  AdultsCaption = AddLabel(this, "Adults:", 8, 199);
  AdultsLabel = AddLabel(this, "Adults All", 48, 199, "AdultsLabel");
  KidsCaption = AddLabel(this, "Children:", 112, 199);
  KidsLabel = AddLabel(this, "Children All", 162, 199, "KidsLabel");
  MaxCaption = AddLabel(this, "Maximum Possible:", 226, 199);
  MaxLabel = AddLabel(this, "Maximum Possible", 324, 199, "MaxLabel");
  for (TLabel* l : {AdultsLabel, KidsLabel, MaxLabel}) l->Font()->SetStyle({fsBold});

  // ---- Side tabs ----
  ExtPageControl5 = MakeControl<TExtPageControl>(this, "ExtPageControl5", 388, 0, 392, 441);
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
  ExtPageControl5->OnDrawTab = [this](TWinControl*, Integer index, bool, const TRect& fg, const TRect&,
                                      TOwnerDrawState) { ExtPageControl5DrawTab(index, fg); };
  ExtPageControl5->OnChange = [this](TObject*) { ExtPageControl5Change(); };
  auto sheet = [this](const char* name, const char* caption) {
    return AddTabSheet(this, ExtPageControl5, name, caption);
  };
  GuestEvents = sheet("GuestEvents", "Events - RSVP");
  Gifts = sheet("Gifts", "Gifts");
  Menus = sheet("Menus", "Menu Items");
  Accommodations = sheet("Accommodations", "Lodgings");

  // Events - RSVP: one row per event slot.
  AddLabel(GuestEvents, "captions edit allowed", 8, 16);
  AddLabel(GuestEvents, "Invited", 120, 16);
  AddLabel(GuestEvents, "Yes", 158, 16);
  AddLabel(GuestEvents, "No", 182, 16);
  AddLabel(GuestEvents, "RSVP", 160, 3);
  GuestPanelLeft = MakePanel(GuestEvents, "GuestPanelLeft", 248, 0, 44, 238, bvNone);
  AddLabel(GuestPanelLeft, "Guest", 6, 3);
  AddLabel(GuestPanelLeft, "Invited", 4, 16);
  GuestPanelRight = MakePanel(GuestEvents, "GuestPanelRight", 290, 0, 64, 238, bvNone);
  AddLabel(GuestPanelRight, "Guest RSVP", 2, 3);
  AddLabel(GuestPanelRight, "Yes", 6, 16);
  AddLabel(GuestPanelRight, "No", 34, 16);
  for (int n = 1; n <= 9; ++n) {
    const std::string num = std::to_string(n);
    const int y = 32 + (n - 1) * 23;
    EventCaption[n] = MakeControl<TDBEdit>(GuestEvents, "DBEdit" + std::to_string(16 + n), 8, y, 106, 21);
    EventCaption[n]->SetDataSource(settings);
    EventCaption[n]->SetDataField("Event" + num);
    EventCaption[n]->OnExit = [this](TObject*) {
      if (!DataBusy) FillEventChoices();
    };
    Invited[n] = guest_box(GuestEvents, "EventInvited" + num, "Event_CkF" + num, 128, y + 2, 17);
    RsvpYes[n] = guest_box(GuestEvents, "EventRSVPYes" + num, "RSVP_CkF" + num, 160, y + 2, 17);
    RsvpNo[n] = guest_box(GuestEvents, "EventRSVPNo" + num, "RSVP_CkNoF" + num, 184, y + 2, 17);
    InviteLabel[n] = AddLabel(GuestEvents, "0", 206, y + 4, "InviteLabel" + num);
    RSVPLabel[n] = AddLabel(GuestEvents, "0", 228, y + 4, "RSVPLabel" + num);
    GuestInvited[n] = guest_box(GuestPanelLeft, "GuestInvited" + num, "GuestEvent_CkF" + num, 14, y + 2, 17);
    GuestRsvpYes[n] = guest_box(GuestPanelRight, "GuestRSVPYes" + num, "GuestRSVP_CkF" + num, 8, y + 2, 17);
    GuestRsvpNo[n] = guest_box(GuestPanelRight, "GuestRSVPNo" + num, "GuestRSVP_CkNoF" + num, 34, y + 2, 17);
  }
  EventCaption[1]->SetHint("Best if this caption left unchanged");
  EventCaption[1]->SetShowHint(true);
  EventCaption[1]->OnEnter = [this](TObject*) {
    if (DataBusy || GuestScrolling) return;
    ShowMessage("Notice: Reports needs this to include \"Reception\" in caption");
  };
  IncludesGuestsLabel = AddLabel(GuestEvents, "Totals Includes Guests", 160, 241, "IncludesGuestsLabel");

  GuestOfGroupBox = MakeControl<TGroupBox>(GuestEvents, "GuestOfGroupBox", 8, 258, 344, 76);
  GuestOfGroupBox->SetCaption("Guest(s) of");
  GuestOfBri = guest_box(GuestOfGroupBox, "GuestOfBri", "GuestOfBri", 10, 20, 60, "Bride");
  GuestOfGro = guest_box(GuestOfGroupBox, "GuestOfGro", "GuestOfGro", 10, 46, 60, "Groom");
  for (int n = 3; n <= 6; ++n) {
    const std::string num = std::to_string(n);
    const int x = 76 + ((n - 3) % 2) * 134, y = (n <= 4 ? 18 : 44);
    GuestOfCk[n] = guest_box(GuestOfGroupBox, "GuestOfCk" + num, "GuestOfCk" + num, x, y + 2, 17);
    GuestOfCaption[n] = MakeControl<TDBEdit>(GuestOfGroupBox, "GuestOfEdit" + num, x + 20, y, 106, 21);
    GuestOfCaption[n]->SetDataSource(settings);
    GuestOfCaption[n]->SetDataField("GuestOf" + num);
  }
  AttendantGroupBox = MakeControl<TGroupBox>(GuestEvents, "AttendantGroupBox", 8, 340, 344, 50);
  AttendantGroupBox->SetCaption("Attendant Assignment ( Bridesmaid, Usher, etc.)");
  FirstAttendantEdit = guest_edit(AttendantGroupBox, "FirstAttendantDBEdit", "FirstAttendant", 10, 18, 322);

  // Gifts: one row per event, then the detail of the chosen one.
  AddLabel(Gifts, "Event", 8, 6);
  AddLabel(Gifts, "Gift", 124, 6);
  AddLabel(Gifts, "Thank-You", 282, 0);
  AddLabel(Gifts, "Note Sent", 283, 12);
  for (int n = 1; n <= 9; ++n) {
    const std::string num = std::to_string(n);
    const int y = 22 + (n - 1) * 23;
    RadioButton[n] = MakeControl<TRadioButton>(Gifts, "RadioButton" + num, 8, y + 2, 112, 17);
    RadioButton[n]->OnClick = [this](TObject* s) { RadioButton1Click(static_cast<TRadioButton*>(s)); };
    GiftEdit[n] = guest_edit(Gifts, "Gift" + num, "Gift" + num, 124, y, 150);
    ThankYouBox[n] = MakeControl<TGuestCheckBox>(Gifts, "DBCheckBox6" + num, 300, y + 2, 17, 17);
    ThankYouBox[n]->SetDataSource(guests);
    ThankYouBox[n]->SetDataField("ThankYou" + num);
    ThankYouBox[n]->AfterUserToggle = [this](TGuestCheckBox* b) { ThankYouChecked(b); };
  }
  auto* line = MakeControl<TBevel>(Gifts, "GiftLine", 8, 232, 344, 2);
  line->SetShape(bsTopLine);
  AddLabel(Gifts, "Everything below this line applies to the selected Event Gift", 8, 238);
  GiftNotesLabel = AddLabel(Gifts, "for", 8, 254, "GiftNotesLabel");
  GiftNotesLabel->Font()->SetStyle({fsBold});
  AddLabel(Gifts, "Received", 8, 272);
  GotDateDBEdit = guest_edit(Gifts, "GotDateDBEdit", "GiftDate1", 8, 286, 84);
  AddLabel(Gifts, "Thank-You Sent", 98, 272);
  ThankDateDBEdit = guest_edit(Gifts, "ThankDateDBEdit", "ThankDate1", 98, 286, 84);
  AddLabel(Gifts, "Store", 188, 272);
  StoreDBEdit = guest_edit(Gifts, "StoreDBEdit", "GiftStore1", 188, 286, 164);
  RegisterDBCheckBox = guest_box(Gifts, "RegisterDBCheckBox", "Register1", 8, 314, 120, "Gift Registered");
  ReturnDBCheckBox = guest_box(Gifts, "ReturnDBCheckBox", "Return1", 140, 314, 140, "Return or Exchange");
  AddLabel(Gifts, "Notes", 8, 336);
  GiftDBMemo = MakeControl<TDBMemo>(Gifts, "GiftDBMemo", 8, 350, 344, 78);
  GiftDBMemo->SetDataSource(guests);
  GiftDBMemo->SetDataField("GiftNote1");

  // Menu Items: the person's choice and the companion's.
  MenuGroupBox = MakeControl<TGroupBox>(Menus, "MenuGroupBox", 8, 4, 344, 206);
  MenuGroupBox->SetCaption("Reception Menu Selection");
  // The place setting shows where the companion's choices go while there is no companion.
  MenuImage = MakeControl<TImage>(Menus, "MenuImage", 132, 271, 96, 96);
  SetImagePicture(MenuImage, "MENUS");
  GuestMenuGroupBox = MakeControl<TGroupBox>(Menus, "GuestMenuGroupBox", 8, 216, 344, 206);
  GuestMenuGroupBox->SetCaption("GUEST'S Reception Menu Selection");
  for (int n = 1; n <= 8; ++n) {
    const std::string num = std::to_string(n);
    const int y = 18 + (n - 1) * 23;
    DBCheckBoxMenu[n] = MakeControl<TGuestCheckBox>(MenuGroupBox, "DBCheckBoxMenu" + num, 10, y + 2, 17, 17);
    DBCheckBoxMenu[n]->SetDataSource(guests);
    DBCheckBoxMenu[n]->SetDataField("Menu" + num);
    DBCheckBoxMenu[n]->OnUserToggle = [this](TGuestCheckBox* b) { MenuChosen(b, false); };
    MenuCaption[n] = MakeControl<TDBEdit>(MenuGroupBox, "MenuItemDBEdit" + num, 32, y, 300, 21);
    MenuCaption[n]->SetDataSource(settings);
    MenuCaption[n]->SetDataField("MenuItem" + num);
    GuestDBCheckBoxMenu[n] = MakeControl<TGuestCheckBox>(GuestMenuGroupBox, "GuestDBCheckBoxMenu" + num, 10, y + 2, 17, 17);
    GuestDBCheckBoxMenu[n]->SetDataSource(guests);
    GuestDBCheckBoxMenu[n]->SetDataField("GuestMenu" + num);
    GuestDBCheckBoxMenu[n]->OnUserToggle = [this](TGuestCheckBox* b) { MenuChosen(b, true); };
    GuestMenuCaption[n] = MakeControl<TDBText>(GuestMenuGroupBox, "GuestMenuItemText" + num, 32, y + 3, 300, 15);
    GuestMenuCaption[n]->SetDataSource(settings);
    GuestMenuCaption[n]->SetDataField("MenuItem" + num);
  }

  // Lodgings: where the party stays and how it travels.
  static const char* const kLodging[12][2] = {
      {"Acc_Stay", "Staying at"},        {"Acc_Room", "Room"},
      {"Acc_Address", "Address"},        {"Acc_Phone", "Phone"},
      {"Acc_Arive", "Arrival"},          {"Acc_ArrAt", "Arriving at"},
      {"Acc_ATrans", "Arrival Transport"}, {"Acc_LTrans", "Local Transport"},
      {"Acc_Depart", "Departure"},       {"Acc_DFrom", "Departing from"},
      {"Acc_DTrans", "Departure Transport"}, {"Acc_Confrm", "Confirmation"}};
  for (int i = 0; i < 12; ++i) {
    const int y = 8 + i * 23;
    AddLabel(Accommodations, kLodging[i][1], 8, y + 3);
    LodgingEdit[i] = guest_edit(Accommodations, std::string(kLodging[i][0]) + "DBEdit", kLodging[i][0], 120, y, 232);
  }
  AddLabel(Accommodations, "Notes for This Party", 8, 286);
  GuestMemoDBMemo = MakeControl<TDBMemo>(Accommodations, "GuestMemoDBMemo", 8, 300, 272, 128);
  LodgingImage = MakeControl<TImage>(Accommodations, "LodgingImage", 288, 332, 64, 64);
  SetImagePicture(LodgingImage, "LODGING");
  GuestMemoDBMemo->SetDataSource(guests);
  GuestMemoDBMemo->SetDataField("GuestMemo");

  // Entering a name, address, phone or event control puts the totals away;
  // Enter in the text edits moves on as Tab does.
  for (TWinControl* c : std::initializer_list<TWinControl*>{DBEdit14, DBEdit1, DBEdit2, DBEdit4, GuestofGuest, DBEdit5,
                                                          DBEdit6, DBEdit7, DBEdit8, DBEdit9, DBEdit10, DBEdit11})
    EnterHidesTotals(c);
  for (int n = 1; n <= 9; ++n)
    for (TWinControl* c : {Invited[n], RsvpYes[n], RsvpNo[n], GuestInvited[n], GuestRsvpYes[n], GuestRsvpNo[n]})
      EnterHidesTotals(c);
  for (TWinControl* c : std::initializer_list<TWinControl*>{DBEdit14, DBEdit1, DBEdit2, DBEdit4, GuestofGuest,
                                                          AddresseeTDBEdit, DBEdit5, DBEdit6, DBEdit7, DBEdit8,
                                                          DBEdit9, DBEdit10, DBEdit11, FirstAttendantEdit})
    EnterMovesOn(c);
  for (TDBEdit* e : LodgingEdit) EnterMovesOn(e);

  for (TWinControl* c : std::initializer_list<TWinControl*>{DBEdit14, DBEdit2})
    c->OnEnter = [this](TObject*) {
      EnterNameEdit(nullptr, first_name_entry_);
      DBEdit1Enter();
    };
  DBEdit1->OnEnter = [this](TObject*) {
    EnterNameEdit("FirstN", first_name_entry_);
    DBEdit1Enter();
  };
  DBEdit1->OnExit = [this](TObject*) { DBEdit1Exit(); };
  GuestofGuest->OnEnter = [this](TObject*) {
    EnterNameEdit("Guest", companion_entry_);
    DBEdit1Enter();
  };
  GuestofGuest->OnExit = [this](TObject*) { GuestofGuestExit(); };
  auto enter_moves_on = GuestofGuest->OnKeyPress;
  GuestofGuest->OnKeyPress = [this, enter_moves_on](TObject* s, char& key) {
    GuestofGuestKeyPress(key);
    if (enter_moves_on) enter_moves_on(s, key);
  };
  AddresseeTDBEdit->OnEnter = [this](TObject*) { AddresseeTDBEditEnter(); };
  // A guest is left by the navigator, a click in the grid, another page, a
  // menu, Save All or a stop request as well as by Tab: each posts the record
  // (the last two with DataBusy set, so through the save they run first).
  guests->OnUpdateData = [this](TObject*) {
    if (!DataBusy) GuestRecordLeaving();
  };
  SetSaveHook("Guests", [this] {
    // The edits' pending text first: the data source then runs the rules.
    if (GuestSheetActive && Guests()->Active() && Editing(Guests())) Guests()->UpdateRecord();
  });

  // The buttons under the list as wide as their captions need; the side
  // tabs give up what the row takes beyond the list.
  Integer row_end = NewGuestNewBitBtn->Left();
  for (TBitBtn* b : {NewGuestNewBitBtn, NewGuestSameBitBtn, DeleteGuestBitBtn}) {
    b->SetBounds(row_end, b->Top(), std::max(b->Width(), CaptionFitWidth(b)), b->Height());
    row_end += b->Width() + 2;
  }
  if (const Integer over = row_end + 2 - ExtPageControl5->Left(); over > 0)
    ExtPageControl5->SetBounds(ExtPageControl5->Left() + over, ExtPageControl5->Top(), ExtPageControl5->Width() - over,
                               ExtPageControl5->Height());

  // A larger window shows more guests: the list takes the height, the side
  // tabs the rest, and what lies under the list keeps to the bottom edge.
  for (int i = 0; i < ControlCount(); ++i)
    if (TControl* c = Controls(i); c != vcDBGrid1 && c != ExtPageControl5 && c->Top() > vcDBGrid1->Height())
      c->SetAnchors({akLeft, akBottom});
  vcDBGrid1->SetAnchors({akLeft, akTop, akBottom});
  ExtPageControl5->SetAnchors({akLeft, akTop, akRight, akBottom});
  GiftDBMemo->SetAnchors({akLeft, akTop, akBottom});
  GuestMemoDBMemo->SetAnchors({akLeft, akTop, akBottom});

  SetTotalsVisible(false);
  SetCompanionMenuVisible(false);
  RadioButton[1]->SetChecked(true);
}

TGuestListForm::~TGuestListForm() {
  SetSaveHook("Guests", {});
  if (DataForm) DataForm->GuestvcDataSource->OnUpdateData = nullptr;
}

void TGuestListForm::EnterHidesTotals(TWinControl* c) {
  c->OnEnter = [this](TObject*) { DBEdit1Enter(); };
}

void TGuestListForm::EnterMovesOn(TWinControl* c) {
  c->OnKeyPress = [this](TObject* sender, char& key) {
    if (key != '\r') return;
    key = 0;
    SelectNext(static_cast<TWinControl*>(sender), true, true);
  };
}

void TGuestListForm::DBEdit1Enter() {
  if (DataBusy || GuestScrolling) return;
  if (totals_shown_) HideTotals();
}

void TGuestListForm::SetTotalsVisible(bool v) {
  for (int n = 1; n <= 9; ++n) {
    InviteLabel[n]->SetVisible(v);
    RSVPLabel[n]->SetVisible(v);
  }
  for (TLabel* l : {KidsLabel, AdultsLabel, MaxLabel, IncludesGuestsLabel, KidsCaption, AdultsCaption, MaxCaption})
    l->SetVisible(v);
}

void TGuestListForm::HideTotals() {
  SetTotalsVisible(false);
  totals_shown_ = false;
}

// The companion's menu and invitation columns.
void TGuestListForm::SetCompanionMenuVisible(bool v) {
  GuestMenuGroupBox->SetVisible(v);
  GuestPanelLeft->SetVisible(v);
  GuestPanelRight->SetVisible(v);
}

void TGuestListForm::ApplyCompanionVisibility() {
  SetCompanionMenuVisible(DataForm->vcTable4->Active() && !Trim(GuestText("Guest")).empty());
}

void TGuestListForm::FormShow() {
  TRestore<bool> busy(DataBusy, true);
  GuestScrolling = false;
  FillEventChoices();
  ComboBox1->SetItemIndex(0);
  SortByComboBox->SetItemIndex(0);
  if (!DataForm->vcTable4->Active()) OpenGuestTables(false);
  for (int n = 1; n <= 9; ++n)
    if (RadioButton[n]->Checked()) BindGiftDetail(n), GiftNotesLabel->SetCaption("for " + RadioButton[n]->Caption());
  if (DBEdit14->CanFocus()) DBEdit14->SetFocus();
  ApplyCompanionVisibility();
  // A guest list that cannot be written (a read-only folder) offers no
  // adding or deleting.
  const bool writable = DataForm->vcTable4->Active() && DataForm->vcTable4->CanModify();
  for (TControl* b : std::initializer_list<TControl*>{NewGuestNewBitBtn, NewGuestSameBitBtn, DeleteGuestBitBtn})
    b->SetEnabled(writable);
}

void TGuestListForm::FillEventChoices() {
  ComboBox1->Items()->Clear();
  ComboBox1->Items()->Add("Show All Records");
  for (int n = 1; n <= 9; ++n) {
    const std::string caption = EventCaptionText(n);
    if (!caption.empty()) ComboBox1->Items()->Add(caption);
    RadioButton[n]->SetCaption(caption);
  }
  // The gift page's events show whole: their gift boxes give up the room,
  // down to a useful width.
  Integer events = 0;
  for (int n = 1; n <= 9; ++n) events = std::max(events, CaptionFitWidth(RadioButton[n]));
  const Integer gifts_end = GiftEdit[1]->Left() + GiftEdit[1]->Width();
  events = std::clamp<Integer>(events, kGiftEventWidth, gifts_end - kMinGiftWidth - 4 - RadioButton[1]->Left());
  for (int n = 1; n <= 9; ++n) {
    RadioButton[n]->SetWidth(events);
    const Integer left = RadioButton[n]->Left() + events + 4;
    GiftEdit[n]->SetBounds(left, GiftEdit[n]->Top(), gifts_end - left, GiftEdit[n]->Height());
  }
  // The choice keeps naming the event the list is filtered on, wherever its
  // caption now stands.
  int index = 0;
  TvcVDBTable* t = Guests();
  if (t->Active() && t->Filtered()) {
    const std::string filter = t->Filter();
    const std::string prefix = "Event_CkF";
    if (filter.rfind(prefix, 0) == 0 && filter.size() > prefix.size()) {
      const int slot = filter[prefix.size()] - '0';
      const std::string caption = slot >= 1 && slot <= 9 ? EventCaptionText(slot) : std::string();
      if (!caption.empty()) index = std::max(0, ComboBox1->Items()->IndexOf(caption));
    }
  }
  ComboBox1->SetItemIndex(index);
  // The combo is narrow: its list is as wide as its longest caption.
  Integer widest = 0;
  for (int i = 0; i < ComboBox1->Items()->Count(); ++i)
    widest = std::max(widest, ComboBox1->Canvas()->TextWidth(ComboBox1->Items()->Strings(i)));
  ComboBox1->SetDroppedWidth(widest + 8 + GetSystemMetrics(SM_CXVSCROLL));
}

// Stores what the user typed in the current guest; a table with nothing
// being edited is fine.
void TGuestListForm::PostPendingGuest() {
  TvcVDBTable* t = Guests();
  try {
    if (Editing(t)) t->Post();
  } catch (const Exception&) {
    // The guest stays in edit with what was typed; saving all names the table.
  }
}

void TGuestListForm::ComboBox1Change() {
  if (DataBusy) return;
  TvcVDBTable* t = Guests();
  const int index = ComboBox1->ItemIndex();
  if (index == 0) {
    // Showing all guests keeps the typing in the current one.
    PostPendingGuest();
    t->SetFiltered(false);
    t->SetFilter("");
  } else if (index > 0) {
    const std::string text = ComboBox1->Items()->Strings(index);
    int slot = 0;
    for (int n = 1; n <= 9 && !slot; ++n)
      if (EventCaptionText(n) == text) slot = n;
    if (slot) {
      PostPendingGuest();
      t->SetFilter("Event_CkF" + std::to_string(slot) + " = 'true'");
      t->SetFiltered(true);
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

void TGuestListForm::QuickStatsBitBtnClick() {
  TvcVDBTable* t = Guests();
  if (!t->Active()) return;
  // Everything the count changes comes back on every way out.
  const std::string filter = t->Filter();
  const bool filtered = t->Filtered();
  bool controls_disabled = false;
  TScopeExit restore([&] {
    if (controls_disabled) t->EnableControls();
    if (filtered) {
      try {
        t->SetFilter(filter);
        t->SetFiltered(true);
      } catch (...) {
        // Raised from a destructor would end the program; the list is shown unfiltered.
      }
    }
    Screen()->SetCursor(crDefault);
  });
  if (filtered) {
    t->SetFilter("");
    t->SetFiltered(false);
  }
  Screen()->SetCursor(crHourGlass);
  int children = 0, adults = 0;
  std::array<int, 10> invited{}, yes{};
  PostPendingGuest();
  t->DisableControls();
  controls_disabled = true;
  {
    TBookmark mark = t->GetBookmark();
    TScopeExit free_mark([&] {
      try {
        if (t->BookmarkValid(mark)) t->GotoBookmark(mark);
      } catch (...) {
        // The guest it marked is gone; the list stays where it is.
      }
      t->FreeBookmark(mark);
    });
    for (t->First(); !t->Eof(); t->Next()) {
      if (!GuestText("FirstN").empty() || !GuestText("LastN").empty()) {
        if (GuestFlag("IsAKid")) ++children;
        else ++adults;
      }
      const bool companion = !Trim(GuestText("Guest")).empty();
      if (companion) ++adults;
      for (int n = 1; n <= 9; ++n) {
        const std::string num = std::to_string(n);
        if (GuestFlag("Event_CkF" + num)) ++invited[n];
        if (GuestFlag("RSVP_CkF" + num)) ++yes[n];
        if (companion) {
          if (GuestFlag("GuestEvent_CkF" + num)) ++invited[n];
          if (GuestFlag("GuestRSVP_CkF" + num)) ++yes[n];
        }
      }
    }
  }
  KidsLabel->SetCaption(std::to_string(children));
  AdultsLabel->SetCaption(std::to_string(adults));
  MaxLabel->SetCaption(std::to_string(children + adults));
  for (int n = 1; n <= 9; ++n) {
    InviteLabel[n]->SetCaption(std::to_string(invited[n]));
    RSVPLabel[n]->SetCaption(std::to_string(yes[n]));
  }
  SetTotalsVisible(true);
  totals_shown_ = true;
}

void TGuestListForm::SortByComboBoxChange() {
  TvcVDBTable* t = Guests();
  static const char* const kOrders[] = {"LastN", "ZipCode", "Group"};
  TControlsDisabled held(t);
  const int index = SortByComboBox->ItemIndex();
  if (index >= 0 && index < 3) t->SetIndexFieldNames(kOrders[index]);
  t->First();
  held.Close();
}

void TGuestListForm::GroupvcDBLookupComboDblClick() {
  TvcVDBTable* g = DataForm->vcGroupTable1;
  if (!g->Active()) return;
  // The first click of the double click dropped the list down: it closes
  // without choosing, or closing it later would move the group table to
  // the guest's group and put the guest into edit.
  if (GroupvcDBLookupCombo->ListVisible()) GroupvcDBLookupCombo->CloseUp(false);
  g->First();
  g->Next();
  vcRecordViewDialog1->Execute();
}

void TGuestListForm::ExtPageControl5Change() {
  if (ExtPageControl5->GetActivePage() != Menus) return;
  if (GuestMenuGroupBox->Visible() || Trim(GuestofGuest->Text()).empty()) return;
  SetCompanionMenuVisible(true);
}

// The side tabs' captions run top to bottom, centred on the tab.
void TGuestListForm::ExtPageControl5DrawTab(Integer Index, const TRect& RectFg) {
  if (Index < 0 || Index >= ExtPageControl5->PageCount()) return;
  const std::string caption = ExtPageControl5->Pages(Index)->Caption();
  TCanvas& c = *ExtPageControl5->Canvas();
  side_tab_font_.Assign(*c.Font());
  LOGFONT lf = GetLogFont(side_tab_font_);
  lf.lfWeight = side_tab_font_.Style().Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = lf.lfUnderline = lf.lfStrikeOut = 0;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfEscapement = 2700;
  lf.lfOrientation = 0;
  lf.lfWidth = 0;
  CreateFontIndirect(side_tab_font_, lf);
  c.Font()->Assign(side_tab_font_);
  c.SetTextAlign(TA_CENTER | TA_TOP);
  const Integer x = RectFg.Left + (RectFg.Right - RectFg.Left) / 2 + 6;
  const Integer y = RectFg.Top + (RectFg.Bottom - RectFg.Top) / 2;
  c.TextRect(RectFg, x, y, caption);
  c.SetTextAlign(TA_LEFT | TA_TOP);
}

void TGuestListForm::vcDBGrid1CalcCellColors(TFont* AFont, TBrush* ABrush) {
  if (vcDBGrid1->DataLink()->ActiveRecord() != vcDBGrid1->GetActiveRow()) return;
  AFont->SetColor(clWhite);
  ABrush->SetColor(clBlue);
}

void TGuestListForm::vcDBGrid1RowChanged() {
  if (DataBusy || !GuestSheetActive) return;
  vcDBGrid1->SetActiveField("LastN");
  ApplyCompanionVisibility();
  // The grid tells of a cell change only when the row stays: a move to
  // another guest (the arrow keys) shows or hides the addressee here.
  ApplyAddresseeVisibility();
}

void TGuestListForm::vcDBGrid1CellChanged() {
  if (DataBusy || !GuestSheetActive) return;
  ApplyAddresseeVisibility();
}

void TGuestListForm::ApplyAddresseeVisibility() {
  // A guest without the flag (written by another program) has its own address.
  TField* f = Guests()->FindField("newaddress");
  const bool own = !f || f->IsNull() || f->AsBoolean();
  same_address_mode_ = !own;
  AddresseeTDBEdit->SetVisible(own);
}

void TGuestListForm::NewGuestNewBitBtnClick(TObject* Sender) {
  TvcVDBTable* t = Guests();
  if (!t->Active()) return;
  static const char* const kCopied[] = {"AddLine1", "AddLine2", "City", "State", "ZipCode", "Country", "Home_Phone"};
  const std::string last = GuestText("LastN");
  std::array<std::string, 7> copied;
  for (int i = 0; i < 7; ++i) copied[i] = GuestText(kCopied[i]);
  if (t->Filtered()) {
    ShowMessage("Need \"Show All Records\" To Add Record - Will Now \"Show All Records\"");
    // The current guest's typing is kept, as adding does unfiltered.
    PostPendingGuest();
    t->Cancel();
    t->SetFiltered(false);
    t->SetFilter("");
    ComboBox1->SetItemIndex(0);
  }
  t->Insert();
  Application()->ProcessMessages();
  if (Sender == NewGuestNewBitBtn) {
    same_address_mode_ = false;
    AddresseeTDBEdit->SetVisible(true);
    t->FieldByName("newaddress")->SetAsBoolean(true);
  } else {
    same_address_mode_ = true;
    AddresseeTDBEdit->SetVisible(false);
    t->FieldByName("newaddress")->SetAsBoolean(false);
    t->FieldByName("LastN")->SetAsString(last);
    t->FieldByName("Addressee")->SetAsString("n/a");
    for (int i = 0; i < 7; ++i) t->FieldByName(kCopied[i])->SetAsString(copied[i]);
  }
  if (DBEdit14->CanFocus()) DBEdit14->SetFocus();
}

void TGuestListForm::DeleteGuestBitBtnClick() {
  TvcVDBTable* t = Guests();
  if (!t->Active() || t->IsEmpty()) return;
  if (Application()->MessageBox("Delete This Record?", "Delete", MB_OKCANCEL) == IDOK) t->Delete();
  if (DBEdit14->CanFocus()) DBEdit14->SetFocus();
}

void TGuestListForm::AddresseeTDBEditEnter() {
  if (DataBusy || GuestScrolling) return;
  if (totals_shown_) HideTotals();
  ComposeAddressee();
}

void TGuestListForm::ComposeAddressee() {
  if (same_address_mode_) return;
  TvcVDBTable* t = Guests();
  if (!t->Active()) return;
  // A guest sharing another's address keeps "n/a".
  if (TField* own = t->FindField("newaddress"); own && !own->IsNull() && !own->AsBoolean()) return;
  const std::string title = GuestText("Title"), first = GuestText("FirstN"), last = GuestText("LastN"),
                    companion = GuestText("Guest");
  std::string text;
  if (!title.empty()) text += title + " ";
  if (!first.empty()) text += first + " ";
  if (!last.empty()) text += last;
  if (!companion.empty()) text += " and Guest";
  // What the user wrote is never replaced: only an empty line or the one
  // composed last for this same guest.
  const std::string current = GuestText("Addressee");
  const std::string record = GuestRecordKey();
  if (!current.empty() && !(current == composed_addressee_ && record == composed_for_)) return;
  if (text == current) return;
  EditGuest();
  t->FieldByName("Addressee")->SetAsString(text);
  composed_addressee_ = GuestText("Addressee");
  composed_for_ = record;
  names_entered_for_.clear();
}

// Which guest is current: its record number, or "new" while it is inserted.
std::string TGuestListForm::GuestRecordKey() {
  return Guests()->State() == dsInsert ? std::string("new") : GuestText("RecordID");
}

// Entering one of the name edits; Field names the one whose leaving gives
// defaults, kept in Entry.
void TGuestListForm::EnterNameEdit(const char* Field, TNameEntry& Entry) {
  if (!Guests()->Active()) return;
  names_entered_for_ = GuestRecordKey();
  if (!Field) return;
  Entry.was_empty = Trim(GuestText(Field)).empty();
  Entry.record = names_entered_for_;
}

void TGuestListForm::GuestRecordLeaving() {
  TvcVDBTable* t = Guests();
  if (!GuestSheetActive || !t->Active() || !Editing(t)) return;
  // Each field's rules run once, for the guest its edit was entered on
  // (TakesDefaults): leaving the edit later changes nothing more.
  GiveFirstNameDefaults();
  GiveCompanionDefaults();
  // The addressee follows the names typed as entering its edit would have
  // made it.
  if (!names_entered_for_.empty() && names_entered_for_ == GuestRecordKey()) ComposeAddressee();
}

// Whether leaving the edit of Field gives the guest its defaults: once Field
// has a value, for a new guest or one whose Field was empty when entered (a
// value only corrected keeps what was chosen). When it does, the guest is
// put in edit.
bool TGuestListForm::TakesDefaults(const char* Field, TNameEntry& Entry) {
  TvcVDBTable* t = Guests();
  if (!t->Active() || GuestText(Field).empty()) return false;
  // Only the guest the edit was entered on, and only once.
  if (Entry.record.empty() || Entry.record != GuestRecordKey()) return false;
  if (t->State() != dsInsert && !Entry.was_empty) return false;
  Entry.was_empty = false;
  Entry.record.clear();
  EditGuest();
  return true;
}

void TGuestListForm::DBEdit1Exit() {
  if (DataBusy || GuestScrolling) return;
  GiveFirstNameDefaults();
}

void TGuestListForm::GiveFirstNameDefaults() {
  // A new guest, or one who had no first name, gets the first menu and the
  // first invitation.
  if (!TakesDefaults("FirstN", first_name_entry_)) return;
  TvcVDBTable* t = Guests();
  t->FieldByName("FirstNMenu")->SetAsInteger(1);
  t->FieldByName("Event_CkF1")->SetAsBoolean(true);
}

void TGuestListForm::GuestofGuestKeyPress(char) {
  TvcVDBTable* t = Guests();
  if (!t->Active()) return;
  const bool empty = Trim(GuestofGuest->Text()).empty();
  if (!GuestMenuGroupBox->Visible() && !empty) {
    SetCompanionMenuVisible(true);
    EditGuest();
    t->FieldByName("GuestMenu")->SetAsInteger(1);
    t->FieldByName("GuestMenu1")->SetAsBoolean(true);
  }
  if (empty) {
    SetCompanionMenuVisible(false);
    EditGuest();
    t->FieldByName("GuestMenu")->SetAsInteger(0);
    for (int n = 1; n <= 8; ++n) t->FieldByName("GuestMenu" + std::to_string(n))->SetAsBoolean(false);
  }
}

void TGuestListForm::GuestofGuestExit() {
  if (DataBusy || GuestScrolling) return;
  GiveCompanionDefaults();
}

void TGuestListForm::GiveCompanionDefaults() {
  // Inviting the companion to the wedding is a default for a new companion.
  if (!TakesDefaults("Guest", companion_entry_)) return;
  Guests()->FieldByName("GuestEvent_CkF1")->SetAsBoolean(true);
}

// One menu of eight: the chosen box is checked, the others cleared, and the
// number kept. A click on the checked box keeps it.
void TGuestListForm::MenuChosen(TGuestCheckBox* Box, bool Companion) {
  TvcVDBTable* t = Guests();
  if (!t->Active() || Box->ReadOnly()) return;
  const std::string stem = Companion ? "GuestMenu" : "Menu";
  const int chosen = TrailingDigit(Box->Name());
  if (chosen < 1 || chosen > 8) return;
  EditGuest();
  for (int n = 1; n <= 8; ++n) {
    TField* f = t->FieldByName(stem + std::to_string(n));
    if (n == chosen) {
      if (f->IsNull() || !f->AsBoolean()) f->SetAsBoolean(true);
    } else if (!f->IsNull() && f->AsBoolean()) {
      f->SetAsBoolean(false);
    }
  }
  t->FieldByName(Companion ? "GuestMenu" : "FirstNMenu")->SetAsInteger(chosen);
}

void TGuestListForm::RadioButton1Click(TRadioButton* Sender) {
  if (DataBusy || GuestScrolling) return;
  const int n = TrailingDigit(Sender->Name());
  if (n < 1) return;
  BindGiftDetail(n);
  GiftNotesLabel->SetCaption("for " + Sender->Caption());
}

void TGuestListForm::BindGiftDetail(int n) {
  const std::string num = std::to_string(n);
  StoreDBEdit->SetDataField("GiftStore" + num);
  GotDateDBEdit->SetDataField("GiftDate" + num);
  ThankDateDBEdit->SetDataField("ThankDate" + num);
  RegisterDBCheckBox->SetDataField("Register" + num);
  ReturnDBCheckBox->SetDataField("Return" + num);
  GiftDBMemo->SetDataField("GiftNote" + num);
}

void TGuestListForm::ThankYouChecked(TGuestCheckBox* Box) {
  if (DataBusy || GuestScrolling || !GuestSheetActive) return;
  const int n = TrailingDigit(Box->Name());
  if (n < 1 || !Box->Checked()) return;
  TField* date = Guests()->FindField("ThankDate" + std::to_string(n));
  if (!date || !date->IsNull()) return;
  EditGuest();
  date->SetAsDateTime(Date());
}

}  // namespace planner
