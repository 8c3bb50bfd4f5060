#include "planner/guests/guestpage.h"

#include <algorithm>

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "platform/rtl/scope.h"
#include "planner/core/pictures.h"
#include "planner/core/shells.h"
#include "planner/core/guesttables.h"
#include "planner/core/layout.h"
#include "gui/canvas.h"
#include "gui/dialogs.h"
#include "gui/windraw.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/variants.h"

namespace planner {

namespace {

// The gift page's event captions are at least this wide; their gift boxes
// keep at least the other.
constexpr Integer kGiftEventWidth = 112;
constexpr Integer kMinGiftWidth = 100;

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

// ---- The page's controls ----
// A row of a member's control is named after the member unless it says
// otherwise; see planner/core/layout.h.
using G = TGuestListForm;
constexpr int kGuests = 1, kSettings = 2;  // the data sources, in the order given to the layout

// The list and its tools; the name panel; the address panel up to the ZIP code.
const std::vector<TLayoutRow> kListRows = {
    Row<&G::vcDBGrid1>().At(4, 4).Size(380, 140),
    Row<&G::DBNavigator2>().At(4, 148).Size(144, 23),
    Row<&G::SortByComboBox>().At(152, 149).Size(120, 21),
    Row<&G::ComboBox1>().At(276, 149).Size(108, 21),
    Row<TLabel>().At(4, 178).Caption("Group"),
    Row<&G::GroupvcDBLookupCombo>().At(40, 175).Size(200, 21),

    Row<&G::NamePanel>().At(4, 212).Size(380, 76).Caption(""),
    Row<TLabel>().In("NamePanel").At(8, 3).Caption("Title"),
    Row<TLabel>().In("NamePanel").At(60, 3).Caption("First Name"),
    Row<TLabel>().In("NamePanel").At(184, 3).Caption("Last Name"),
    Row<&G::DBEdit14>().In("NamePanel").At(8, 16).Size(48, 21).Field("Title").Source(kGuests),
    Row<&G::DBEdit1>().In("NamePanel").At(60, 16).Size(120, 21).Field("FirstN").Source(kGuests),
    Row<&G::DBEdit2>().In("NamePanel").At(184, 16).Size(188, 21).Field("LastN").Source(kGuests),
    Row<&G::DBCheckBox70>().In("NamePanel").At(8, 54).Size(40, 17).Caption("Age").Field("IsAKid").Source(kGuests),
    Row<&G::DBEdit4>().In("NamePanel").At(50, 52).Size(44, 21).Field("KidsAge").Source(kGuests),
    Row<TLabel>().In("NamePanel").At(100, 39).Caption("Guest (if any - full name)"),
    Row<&G::GuestofGuest>().In("NamePanel").At(100, 52).Size(272, 21).Field("Guest").Source(kGuests),

    Row<&G::AddressPanel>().At(4, 290).Size(380, 124).Caption(""),
    Row<&G::AddresseeLabel>().Unnamed().In("AddressPanel").At(8, 3).Caption("Formal/Outer Envelope Addressee(s)"),
    Row<TLabel>().In("AddressPanel").At(196, 3).Caption("Does not apply with Same Address"),
    Row<&G::AddresseeTDBEdit>().In("AddressPanel").At(8, 16).Size(364, 21).Field("Addressee").Source(kGuests),
    Row<TLabel>().In("AddressPanel").At(8, 45).Caption("Address"),
    Row<&G::DBEdit5>().In("AddressPanel").At(56, 42).Size(156, 21).Field("AddLine1").Source(kGuests),
    Row<&G::DBEdit6>().In("AddressPanel").At(216, 42).Size(156, 21).Field("AddLine2").Source(kGuests),
    Row<TLabel>().In("AddressPanel").At(8, 72).Caption("City"),
    Row<&G::DBEdit7>().In("AddressPanel").At(56, 69).Size(156, 21).Field("City").Source(kGuests),
    Row<TLabel>().In("AddressPanel").At(216, 72).Caption("State"),
    Row<&G::DBEdit8>().In("AddressPanel").At(246, 69).Size(40, 21).Field("State").Source(kGuests),
};

// The rest of the address panel, the buttons and totals, the side tabs.
const std::vector<TLayoutRow> kAddressRows = {
    Row<&G::DBEdit9>().In("AddressPanel").At(312, 69).Size(60, 21).Field("ZipCode").Source(kGuests),
    Row<TLabel>().In("AddressPanel").At(8, 99).Caption("Country"),
    Row<&G::DBEdit10>().In("AddressPanel").At(56, 96).Size(156, 21).Field("Country").Source(kGuests),
    Row<TLabel>().In("AddressPanel").At(216, 99).Caption("Phone"),
    Row<&G::DBEdit11>().In("AddressPanel").At(252, 96).Size(120, 21).Field("Home_Phone").Source(kGuests),

    Row<&G::NewGuestNewBitBtn>().At(4, 417).Size(154, 24).Caption("New Guest - New Address").Glyph("GL_GUEST"),
    Row<&G::NewGuestSameBitBtn>().At(160, 417).Size(162, 24).Caption("New Guest - Same Address").Glyph("GL_SAMEADDR"),
    Row<&G::DeleteGuestBitBtn>().At(324, 417).Size(60, 24).Caption("Delete").Glyph("GL_DELETE"),
    Row<&G::QuickStatsBitBtn>().At(284, 174).Size(100, 23).Caption("Quick Totals").Glyph("GL_STATS"),
    Row<&G::AdultsCaption>().Unnamed().At(8, 199).Caption("Adults:"),
    Row<&G::AdultsLabel>().At(48, 199).Caption("Adults All").Flags(lfBold),
    Row<&G::KidsCaption>().Unnamed().At(112, 199).Caption("Children:"),
    Row<&G::KidsLabel>().At(162, 199).Caption("Children All").Flags(lfBold),
    Row<&G::MaxCaption>().Unnamed().At(226, 199).Caption("Maximum Possible:"),
    Row<&G::MaxLabel>().At(324, 199).Caption("Maximum Possible").Flags(lfBold),
    Row<&G::ExtPageControl5>().At(388, 0).Size(392, 441),
};

// The side tabs' pages, and the captions over the event rows.
const std::vector<TLayoutRow> kSideRows = {
    Row<&G::GuestEvents>().In("ExtPageControl5").Caption("Events - RSVP"),
    Row<&G::Gifts>().In("ExtPageControl5").Caption("Gifts"),
    Row<&G::Menus>().In("ExtPageControl5").Caption("Menu Items"),
    Row<&G::Accommodations>().In("ExtPageControl5").Caption("Lodgings"),

    Row<TLabel>().In("GuestEvents").At(8, 16).Caption("captions edit allowed"),
    Row<TLabel>().In("GuestEvents").At(120, 16).Caption("Invited"),
    Row<TLabel>().In("GuestEvents").At(158, 16).Caption("Yes"),
    Row<TLabel>().In("GuestEvents").At(182, 16).Caption("No"),
    Row<TLabel>().In("GuestEvents").At(160, 3).Caption("RSVP"),
    Row<&G::GuestPanelLeft>().In("GuestEvents").At(248, 0).Size(44, 238).Caption(""),
    Row<TLabel>().In("GuestPanelLeft").At(6, 3).Caption("Guest"),
    Row<TLabel>().In("GuestPanelLeft").At(4, 16).Caption("Invited"),
    Row<&G::GuestPanelRight>().In("GuestEvents").At(290, 0).Size(64, 238).Caption(""),
    Row<TLabel>().In("GuestPanelRight").At(2, 3).Caption("Guest RSVP"),
    Row<TLabel>().In("GuestPanelRight").At(6, 16).Caption("Yes"),
    Row<TLabel>().In("GuestPanelRight").At(34, 16).Caption("No"),
};

// One row per event slot "#", moved down 23 pixels a slot; its caption edit
// comes first (named DBEdit17 to DBEdit25).
const std::vector<TLayoutRow> kEventRow = {
    Row<&G::Invited>().Named("EventInvited#").In("GuestEvents").At(128, 34).Size(17, 17).Caption("")
        .Field("Event_CkF#").Source(kGuests),
    Row<&G::RsvpYes>().Named("EventRSVPYes#").In("GuestEvents").At(160, 34).Size(17, 17).Caption("").Field("RSVP_CkF#")
        .Source(kGuests),
    Row<&G::RsvpNo>().Named("EventRSVPNo#").In("GuestEvents").At(184, 34).Size(17, 17).Caption("").Field("RSVP_CkNoF#")
        .Source(kGuests),
    Row<&G::InviteLabel>().Named("InviteLabel#").In("GuestEvents").At(206, 36).Caption("0"),
    Row<&G::RSVPLabel>().Named("RSVPLabel#").In("GuestEvents").At(228, 36).Caption("0"),
    Row<&G::GuestInvited>().Named("GuestInvited#").In("GuestPanelLeft").At(14, 34).Size(17, 17).Caption("")
        .Field("GuestEvent_CkF#").Source(kGuests),
    Row<&G::GuestRsvpYes>().Named("GuestRSVPYes#").In("GuestPanelRight").At(8, 34).Size(17, 17).Caption("")
        .Field("GuestRSVP_CkF#").Source(kGuests),
    Row<&G::GuestRsvpNo>().Named("GuestRSVPNo#").In("GuestPanelRight").At(34, 34).Size(17, 17).Caption("")
        .Field("GuestRSVP_CkNoF#").Source(kGuests),
};

const std::vector<TLayoutRow> kGuestOfRows = {
    Row<&G::IncludesGuestsLabel>().In("GuestEvents").At(160, 241).Caption("Totals Includes Guests"),
    Row<&G::GuestOfGroupBox>().In("GuestEvents").At(8, 258).Size(344, 76).Caption("Guest(s) of"),
    Row<&G::GuestOfBri>().In("GuestOfGroupBox").At(10, 20).Size(60, 17).Caption("Bride").Field("GuestOfBri")
        .Source(kGuests),
    Row<&G::GuestOfGro>().In("GuestOfGroupBox").At(10, 46).Size(60, 17).Caption("Groom").Field("GuestOfGro")
        .Source(kGuests),
};

// The other groups "#" (3 to 6), two to a row: a box and its caption.
const std::vector<TLayoutRow> kGuestOfRow = {
    Row<&G::GuestOfCk>().Named("GuestOfCk#").In("GuestOfGroupBox").At(76, 20).Size(17, 17).Caption("")
        .Field("GuestOfCk#").Source(kGuests),
    Row<&G::GuestOfCaption>().Named("GuestOfEdit#").In("GuestOfGroupBox").At(96, 18).Size(106, 21).Field("GuestOf#")
        .Source(kSettings),
};

const std::vector<TLayoutRow> kAttendantRows = {
    Row<&G::AttendantGroupBox>().In("GuestEvents").At(8, 340).Size(344, 50)
        .Caption("Attendant Assignment ( Bridesmaid, Usher, etc.)"),
    Row<&G::FirstAttendantEdit>().Named("FirstAttendantDBEdit").In("AttendantGroupBox").At(10, 18).Size(322, 21)
        .Field("FirstAttendant").Source(kGuests),

    // Gifts: one row per event, then the detail of the chosen one.
    Row<TLabel>().In("Gifts").At(8, 6).Caption("Event"),
    Row<TLabel>().In("Gifts").At(124, 6).Caption("Gift"),
    Row<TLabel>().In("Gifts").At(282, 0).Caption("Thank-You"),
    Row<TLabel>().In("Gifts").At(283, 12).Caption("Note Sent"),
};

// The gift of event "#", moved down 23 pixels an event.
const std::vector<TLayoutRow> kGiftRow = {
    Row<&G::RadioButton>().Named("RadioButton#").In("Gifts").At(8, 24).Size(112, 17),
    Row<&G::GiftEdit>().Named("Gift#").In("Gifts").At(124, 22).Size(150, 21).Field("Gift#").Source(kGuests),
    Row<&G::ThankYouBox>().Named("DBCheckBox6#").In("Gifts").At(300, 24).Size(17, 17).Field("ThankYou#")
        .Source(kGuests),
};

// What applies to the chosen gift; the frames of the menu choices.
const std::vector<TLayoutRow> kGiftDetailRows = {
    Row<TBevel>().Named("GiftLine").In("Gifts").At(8, 232).Size(344, 2),
    Row<TLabel>().In("Gifts").At(8, 238).Caption("Everything below this line applies to the selected Event Gift"),
    Row<&G::GiftNotesLabel>().In("Gifts").At(8, 254).Caption("for").Flags(lfBold),
    Row<TLabel>().In("Gifts").At(8, 272).Caption("Received"),
    Row<&G::GotDateDBEdit>().In("Gifts").At(8, 286).Size(84, 21).Field("GiftDate1").Source(kGuests),
    Row<TLabel>().In("Gifts").At(98, 272).Caption("Thank-You Sent"),
    Row<&G::ThankDateDBEdit>().In("Gifts").At(98, 286).Size(84, 21).Field("ThankDate1").Source(kGuests),
    Row<TLabel>().In("Gifts").At(188, 272).Caption("Store"),
    Row<&G::StoreDBEdit>().In("Gifts").At(188, 286).Size(164, 21).Field("GiftStore1").Source(kGuests),
    Row<&G::RegisterDBCheckBox>().In("Gifts").At(8, 314).Size(120, 17).Caption("Gift Registered").Field("Register1")
        .Source(kGuests),
    Row<&G::ReturnDBCheckBox>().In("Gifts").At(140, 314).Size(140, 17).Caption("Return or Exchange").Field("Return1")
        .Source(kGuests),
    Row<TLabel>().In("Gifts").At(8, 336).Caption("Notes"),
    Row<&G::GiftDBMemo>().In("Gifts").At(8, 350).Size(344, 78).Field("GiftNote1").Source(kGuests),

    // Menu Items: the person's choice and the companion's. The place setting
    // shows where the companion's choices go while there is no companion.
    Row<&G::MenuGroupBox>().In("Menus").At(8, 4).Size(344, 206).Caption("Reception Menu Selection"),
    Row<&G::MenuImage>().In("Menus").At(132, 271).Size(96, 96),
    Row<&G::GuestMenuGroupBox>().In("Menus").At(8, 216).Size(344, 206).Caption("GUEST'S Reception Menu Selection"),
};

// Menu "#", moved down 23 pixels a menu: the person's choice and the companion's.
const std::vector<TLayoutRow> kMenuRow = {
    Row<&G::DBCheckBoxMenu>().Named("DBCheckBoxMenu#").In("MenuGroupBox").At(10, 20).Size(17, 17).Field("Menu#")
        .Source(kGuests),
    Row<&G::MenuCaption>().Named("MenuItemDBEdit#").In("MenuGroupBox").At(32, 18).Size(300, 21).Field("MenuItem#")
        .Source(kSettings),
    Row<&G::GuestDBCheckBoxMenu>().Named("GuestDBCheckBoxMenu#").In("GuestMenuGroupBox").At(10, 20).Size(17, 17)
        .Field("GuestMenu#").Source(kGuests),
    Row<&G::GuestMenuCaption>().Named("GuestMenuItemText#").In("GuestMenuGroupBox").At(32, 21).Size(300, 15)
        .Field("MenuItem#").Source(kSettings),
};

// Lodgings: where the party stays and how it travels, a caption and an edit
// a field, then the party's notes.
const char* const kLodging[12][2] = {
    {"Acc_Stay", "Staying at"},        {"Acc_Room", "Room"},
    {"Acc_Address", "Address"},        {"Acc_Phone", "Phone"},
    {"Acc_Arive", "Arrival"},          {"Acc_ArrAt", "Arriving at"},
    {"Acc_ATrans", "Arrival Transport"}, {"Acc_LTrans", "Local Transport"},
    {"Acc_Depart", "Departure"},       {"Acc_DFrom", "Departing from"},
    {"Acc_DTrans", "Departure Transport"}, {"Acc_Confrm", "Confirmation"}};
const std::vector<TLayoutRow> kLodgingNotesRows = {
    Row<TLabel>().In("Accommodations").At(8, 286).Caption("Notes for This Party"),
    Row<&G::GuestMemoDBMemo>().In("Accommodations").At(8, 300).Size(272, 128).Field("GuestMemo").Source(kGuests),
    Row<&G::LodgingImage>().In("Accommodations").At(288, 332).Size(64, 64),
};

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
  SetClientWidth(784);
  SetClientHeight(444);
  TLayout layout(this, {guests, DataForm->MainvcDataSource});

  // ---- The list, its tools, the name and address panels, the buttons and totals ----
  layout.Build(kListRows);
  auto* zip_label = static_cast<TLabel*>(layout.Build(Row<TLabel>().In("AddressPanel").At(292, 72).Caption("ZIP")));
  layout.Build(kAddressRows);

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

  DBNavigator2->SetAutosizeStyle(asSizeNavButtons);
  DBNavigator2->SetVisibleButtons({nbsFirst, nbsPrior, nbsNext, nbsLast, nbsPost, nbsCancel});
  DBNavigator2->SetDataSource(guests);
  DBNavigator2->SetBounds(4, 148, 144, 23);

  SortByComboBox->SetStyle(csDropDownList);
  for (const char* s : {"Sort by Last Name", "Sort by Zip Code", "Sort by Group Name"}) SortByComboBox->Items()->Add(s);
  SortByComboBox->OnChange = [this](TObject*) { SortByComboBoxChange(); };
  ComboBox1->SetStyle(csDropDownList);
  ComboBox1->OnChange = [this](TObject*) { ComboBox1Change(); };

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

  for (TPanel* p : {NamePanel, AddressPanel}) p->SetBevelOuter(bvLowered);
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

  // The long captions keep their last letters beside the glyph.
  for (TBitBtn* b : {NewGuestNewBitBtn, NewGuestSameBitBtn, DeleteGuestBitBtn}) {
    b->SetMargin(2);
    b->SetSpacing(2);
  }
  NewGuestNewBitBtn->OnClick = [this](TObject* s) { NewGuestNewBitBtnClick(s); };
  NewGuestSameBitBtn->OnClick = [this](TObject* s) { NewGuestNewBitBtnClick(s); };
  DeleteGuestBitBtn->OnClick = [this](TObject*) { DeleteGuestBitBtnClick(); };
  QuickStatsBitBtn->OnClick = [this](TObject*) { QuickStatsBitBtnClick(); };

  // ---- Side tabs ----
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
  layout.Build(kSideRows);
  for (TPanel* p : {GuestPanelLeft, GuestPanelRight}) p->SetBevelOuter(bvNone);
  for (int n = 1; n <= 9; ++n) {
    layout.Build(Row<&G::EventCaption>().Named("DBEdit" + std::to_string(16 + n)).In("GuestEvents").At(8, 32)
                     .Size(106, 21).Field("Event#").Source(kSettings),
                 n, 0, (n - 1) * 23);
    layout.Build(kEventRow, n, 0, (n - 1) * 23);
    EventCaption[n]->OnExit = [this](TObject*) {
      if (!DataBusy) FillEventChoices();
    };
  }
  EventCaption[1]->SetHint("Best if this caption left unchanged");
  EventCaption[1]->SetShowHint(true);
  EventCaption[1]->OnEnter = [this](TObject*) {
    if (DataBusy || GuestScrolling) return;
    ShowMessage("Notice: Reports needs this to include \"Reception\" in caption");
  };
  layout.Build(kGuestOfRows);
  for (int n = 3; n <= 6; ++n) layout.Build(kGuestOfRow, n, ((n - 3) % 2) * 134, n <= 4 ? 0 : 26);
  layout.Build(kAttendantRows);

  for (int n = 1; n <= 9; ++n) {
    layout.Build(kGiftRow, n, 0, (n - 1) * 23);
    RadioButton[n]->OnClick = [this](TObject* s) { RadioButton1Click(static_cast<TRadioButton*>(s)); };
    ThankYouBox[n]->AfterUserToggle = [this](TGuestCheckBox* b) { ThankYouChecked(b); };
  }
  layout.Build(kGiftDetailRows);
  static_cast<TBevel*>(layout.Find("GiftLine"))->SetShape(bsTopLine);
  SetImagePicture(MenuImage, "MENUS");
  for (int n = 1; n <= 8; ++n) {
    layout.Build(kMenuRow, n, 0, (n - 1) * 23);
    DBCheckBoxMenu[n]->OnUserToggle = [this](TGuestCheckBox* b) { MenuChosen(b, false); };
    GuestDBCheckBoxMenu[n]->OnUserToggle = [this](TGuestCheckBox* b) { MenuChosen(b, true); };
  }

  for (int i = 0; i < 12; ++i)
    layout.Build({Row<TLabel>().In("Accommodations").At(8, 11).Caption(kLodging[i][1]),
                  Row<&G::LodgingEdit>().Named(std::string(kLodging[i][0]) + "DBEdit").In("Accommodations").At(120, 8)
                      .Size(232, 21).Field(kLodging[i][0]).Source(kGuests)},
                 i, 0, i * 23);
  layout.Build(kLodgingNotesRows);
  SetImagePicture(LodgingImage, "LODGING");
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
  for (TWinControl* c : std::initializer_list<TWinControl*>{DBEdit14, DBEdit2})
    c->OnExit = [this](TObject*) { NameEditExit(); };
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

namespace {

// The outer addressee line of a guest's names: the title, the first and the
// last name, and " and Guest" with a companion (whose own name is not used).
std::string AddresseeLineOf(const std::string& Title, const std::string& First, const std::string& Last,
                            const std::string& Companion) {
  std::string text;
  if (!Title.empty()) text += Title + " ";
  if (!First.empty()) text += First + " ";
  if (!Last.empty()) text += Last;
  if (!Companion.empty()) text += " and Guest";
  return text;
}

}  // namespace

// The line the guest's names made as stored, before the edit under way
// changed them; nothing for a guest not stored yet or not being edited.
std::optional<std::string> TGuestListForm::StoredAddresseeLine() {
  TvcVDBTable* t = Guests();
  if (t->State() != dsEdit) return std::nullopt;
  try {
    auto stored = [t](const char* name) { return VarToStr(t->FieldByName(name)->OldValue()); };
    return AddresseeLineOf(stored("Title"), stored("FirstN"), stored("LastN"), stored("Guest"));
  } catch (const Exception&) {
    return std::nullopt;  // the stored guest cannot be read: only what was composed here counts
  }
}

void TGuestListForm::ComposeAddressee() {
  if (same_address_mode_) return;
  TvcVDBTable* t = Guests();
  if (!t->Active()) return;
  // A guest sharing another's address keeps "n/a".
  if (TField* own = t->FindField("newaddress"); own && !own->IsNull() && !own->AsBoolean()) return;
  const std::string text =
      AddresseeLineOf(GuestText("Title"), GuestText("FirstN"), GuestText("LastN"), GuestText("Guest"));
  // The line is the program's own while it is empty, is the one composed
  // last for this guest, or reads as the names stored before this edit made
  // it: it then follows the names, a corrected spelling included. A line the
  // user wrote otherwise is never replaced.
  const std::string current = GuestText("Addressee");
  if (text == current) return;
  const std::string record = GuestRecordKey();
  if (!current.empty() && !(current == composed_addressee_ && record == composed_for_) &&
      current != StoredAddresseeLine())
    return;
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
  NameEditExit();
}

// Leaving a name edit (title, names, companion) with the guest being edited:
// the addressee follows the names as they now stand.
void TGuestListForm::NameEditExit() {
  if (DataBusy || GuestScrolling || !Guests()->Active() || !Editing(Guests())) return;
  ComposeAddressee();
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
  NameEditExit();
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
