/*
 * Builds the print centre window with its seven pages and turns the guest table's current row into
 * the text that each page prints. The constructor makes the controls and attaches their handlers,
 * and FormShow binds them to the settings and guest tables, takes in the other windows and loads
 * the saved options. After that, a move in the guest list or a changed option leads to
 * vcDBGrid1RowChanged, which rebuilds the envelope, label, RSVP envelope and RSVP card text
 * together. The print buttons copy memo text, fonts and margins into job records and hand these to
 * the printing functions. The flags loading_, fill_ and DataBusy hold back handlers while code,
 * not the user, changes controls or moves the table, so they must be cleared before a wanted
 * rebuild.
 */
#include "planner/printcentre/printform.h"

#include <map>

#include "gui/shell.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "platform/rtl/scope.h"
#include "planner/core/guesttables.h"
#include "planner/core/layout.h"
#include "planner/core/shells.h"
#include "planner/printcentre/arrows.h"
#include "planner/printcentre/fontpick.h"
#include "planner/printcentre/invitation.h"
#include "planner/printcentre/wording.h"
#include "planner/printing/mailprint.h"
#include "planner/printing/measure.h"
#include "planner/core/pictures.h"
#include "planner/seating_budget/seatingfile.h"
#include "platform/os/files.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"

namespace planner {

// Null until a form is made; the constructor sets it to the form being built.
TPrintForm* PrintForm = nullptr;

// Shown by ComboBox1Change when the chosen event has no guests, just before it goes back to the
// first entry of the list.
const char* const kNoMatchingRecordsMessage = "No Matching Records Found - Will Now \"Show All Records\"";

// Hands out the live font of the control that shows the text, not a copy. A change made through
// the pointer is seen on the page at once and is printed too, because BlockOf and
// LabelPrintBitBtnClick read the same fonts. The font still belongs to its control.
TFont* TPrintForm::LayoutFont(TLayoutFontKind kind) {
  switch (kind) {
    case lfReturnAddress: return AddMemo2->Font();
    case lfGuestAddress: return AddMemo->Font();
    case lfGuestReturn: return ReturnMemo->Font();
    case lfYourAddress: return ReturnDBMemo->Font();
    case lfRsvpCard: return RSVPMemo->Font();
    // Labels have no memo on this form; their font is that of MailForm, returned after the switch.
    // MailForm must therefore exist when this kind is asked for.
    case lfLabel: break;
  }
  return MailForm->Font();
}

namespace {

// Used twice: ReflectorUrl starts its links with it, and the constructor tests it to decide
// whether the two web buttons are visible.
const char* const kReflectorHost = "https://www.velmora.example";
const char* const kStationeryPage = "https://stationery.velmora.example/place-cards";
const char* const kFreeFontsPage = "https://fonts.velmora.example/free";

// Bits of AddEd8.
enum : Integer {
  // These values are stored in the settings record, so a bit must keep its meaning or saved
  // options would be misread. Envelope title, envelope barcode and place card together are stored
  // as 1 + 8 + 128 = 137.
  kEnvTitle = 1, kEnvInner = 2, kEnvNoReturn = 4, kEnvBarcode = 8, kEnvDbpc = 16, kEnvAuto = 32,
  kLabelTitle = 64, kLabelPlaceCard = 128, kLabelBarcode = 256, kLabelDbpc = 512
};
// Bits of ReturnEd8.
enum : Integer {
  // kCardLeft is set for left alignment, the other way round from AddEd14 and ReturnEd14, where 0
  // stands for left. A left-aligned card with titles is stored as 16 + 64 = 80.
  kRsvpEnvTitle = 1, kRsvpEnvBarcode = 2, kRsvpEnvDbpc = 4, kRsvpEnvAuto = 8, kCardTitle = 16, kCardAuto = 32,
  kCardLeft = 64
};

// Null while there is no data module. A table that exists may still be closed, so callers test
// Active() as well before they read from it.
TvcVDBTable* Guests() { return DataForm ? DataForm->vcTable4 : nullptr; }
TvcVDBTable* Settings() { return DataForm ? DataForm->vcTable22 : nullptr; }

// Needs Guests() to be non-null, which CurrentGuest checks first. An unknown field and a null
// field both give an empty string, so the text builders need to test only for empty().
std::string GuestText(const char* field) {
  TField* f = Guests()->FindField(field);
  return f && !f->IsNull() ? f->AsString() : std::string();
}

// Copies the row the guest table stands on. With no table, a closed one or an empty list, every
// field stays empty; NameText then gives a single space when it joins first and last name.
TGuestAddress CurrentGuest() {
  TGuestAddress g;
  if (!Guests() || !Guests()->Active() || Guests()->IsEmpty()) return g;
  g.addressee = GuestText("Addressee");
  g.title = GuestText("Title");
  g.first = GuestText("FirstN");
  g.last = GuestText("LastN");
  g.line1 = GuestText("AddLine1");
  g.line2 = GuestText("AddLine2");
  g.city = GuestText("City");
  g.state = GuestText("State");
  g.zip = GuestText("ZipCode");
  g.country = GuestText("Country");
  return g;
}

// Makes the caption with an empty name. A caller that has to reach it later must keep the pointer,
// as MakeMarginRow does.
TLabel* TextLabel(TWinControl* parent, const std::string& text, Integer left, Integer top, Integer width) {
  return MakeCaptioned<TLabel>(parent, "", text, left, top, width, 13);
}

// One word serves as the control's name and its data field. The data source is not set here but in
// BindData, whose list must also hold any new measure edit, or it would stay unbound.
TDBEdit* MeasureEdit(TWinControl* parent, const std::string& field, Integer left, Integer top, Integer width) {
  auto* e = MakeControl<TDBEdit>(parent, field, left, top, width, 21);
  e->SetDataField(field);
  // Typed fractions are converted when the edit is left.
  e->OnExit = [](TObject* s) { DBEdit4Exit(s); };
  return e;
}

// The labels one fill takes: the sheet's columns by its rows, each at least
// one, and no more than the preview's cells.
Integer LabelsPerFill() {
  // Three columns by two rows give 6. Two values that are each within bounds can still multiply to
  // more than the preview holds, which is why the product is cut again.
  return std::min(ReadSettingInt("InvEnvCols", 1, kLabelCells) * ReadSettingInt("InvEnvRows", 1, kLabelCells),
                  kLabelCells);
}

// A measure edit with its caption before it and its two arrow buttons after it.
struct TMarginRow {
  // The constructor keeps the caption and arrows of the two return address rows, to hide them
  // along with their edits. Of the other rows it keeps only the edit.
  TLabel* label;
  TDBEdit* edit;
  TBitBtn *up, *down;
};
// Places the whole row from two left edges and one top. For "Guest Top" the caption is at 8, 207,
// the edit at 66, 204, and the arrows at 116 with tops 204 and 215: 2 pixels past the 48 wide
// edit, one above the other. The caption sits 3 lower than the edit to line up with the text in
// it.
TMarginRow MakeMarginRow(TWinControl* parent, const std::string& caption, Integer label_left, Integer label_width,
                         const std::string& field, Integer edit_left, Integer top, const std::string& up,
                         const std::string& down) {
  TMarginRow r;
  r.label = TextLabel(parent, caption, label_left, top + 3, label_width);
  r.edit = MeasureEdit(parent, field, edit_left, top, 48);
  // The edit has to be made before the arrows, since both are given it as the control they work
  // on.
  r.up = MakeNudgeButton(parent, up, true, edit_left + 50, top, r.edit);
  r.down = MakeNudgeButton(parent, down, false, edit_left + 50, top + 11, r.edit);
  return r;
}


// ---- The print centre's controls ----
// A row of a member's control is named after the member unless it says
// otherwise (see planner/core/layout.h). The data fields are bound to their
// sources on the first visit (BindData).
using P = TPrintForm;

// The guest panel (a taller window lists more guests; what lies under the
// list keeps to the bottom), and the page control beside it. The panel's
// column stays when the panel is hidden, so the page control, and the tabs
// under it, keep their places on every page.
const std::vector<TLayoutRow> kGuestPanelRows = {
    Row<&P::GuestColumn>().Size(240, 444).Caption("").Align(alLeft),
    Row<&P::Panel2>().In("GuestColumn").Size(240, 444).Caption("").Flags(lfHidden).Align(alClient),
    Row<&P::ComboBox1>().In("Panel2").At(4, 4).Size(232, 21),
    Row<TLabel>().In("Panel2").At(4, 31).Size(36, 13).Caption("Group"),
    Row<&P::GroupText>().In("Panel2").At(44, 31).Size(200, 13).Field("Group"),
    Row<&P::vcDBGrid1>().In("Panel2").At(4, 48).Size(232, 300).Anchors({akLeft, akTop, akBottom}),
    Row<&P::DBNavigator1>().In("Panel2").At(4, 352).Size(120, 23).Anchors({akLeft, akBottom}),
    Row<&P::IsAKidCheckBox>().In("Panel2").At(130, 355).Size(90, 17).Caption("Child  -  Age").Field("IsAKid")
        .Hint(" Edit In Guest List Tab ").Flags(lfReadOnly).Anchors({akLeft, akBottom}),
    Row<&P::KidsAgeText>().In("Panel2").At(216, 357).Size(22, 13).Field("KidsAge").Anchors({akLeft, akBottom}),
    Row<&P::SortByComboBox>().In("Panel2").At(4, 380).Size(160, 21).Anchors({akLeft, akBottom}),
    Row<&P::TreeView1>().In("Panel2").At(4, 4).Size(232, 400).Flags(lfReadOnly | lfHidden)
        .Anchors({akLeft, akTop, akBottom}),
    Row<&P::ExtPageControl1>().At(250, 0).Size(534, 444).Align(alClient),
};

// The pages. The map editor keeps its size (its map area is a fixed 5.5 by
// 4.25 inches): the page scrolls it when it is taller than the page.
const std::vector<TLayoutRow> kPageRows = {
    Row<&P::Setup>().In("ExtPageControl1").Caption("Setup"),
    Row<&P::Invitations>().In("ExtPageControl1").Caption("Invitations"),
    Row<&P::Addresses>().In("ExtPageControl1").Caption("Invitation, Inner, Thank-You Envelopes"),
    Row<&P::Labels>().In("ExtPageControl1").Caption("Labels - Place Cards"),
    Row<&P::ReturnAddress>().In("ExtPageControl1").Caption("RSVP Envelopes"),
    Row<&P::RSVPCard>().In("ExtPageControl1").Caption("RSVP Cards"),
    Row<&P::Maps>().In("ExtPageControl1").Caption("Maps"),
    Row<&P::MapScrollBox>().In("Maps").Size(100, 100).Align(alClient),
};

// Setup, and the envelope page up to its margins.
const std::vector<TLayoutRow> kSetupRows = {
    Row<TLabel>().In("Setup").At(8, 6).Size(120, 13).Caption("Paper notes"),
    Row<&P::PaperMemo>().In("Setup").At(8, 22).Size(500, 230).Flags(lfReadOnly),
    Row<&P::StationeryBitBtn>().In("Setup").At(8, 262).Size(200, 25).Caption("Stationery and Place Cards")
        .Hint("Connect to the Internet").Glyph("GL_WEB"),
    Row<&P::FreeFontsBitBtn>().In("Setup").At(8, 292).Size(200, 25).Caption("Click for Free Fonts")
        .Hint("Connect to the Internet"),
    Row<&P::PlaceCardBitBtn>().In("Setup").At(220, 262).Size(220, 25).Caption("Set Up Place Cards (3 x 2 Sheet)")
        .Hint("Standard place-card sheet: 3 across, 2 down, 3 5/8 by 3 1/8 inches").Glyph("GL_CARD"),
    Row<&P::CarrierBitBtn>().In("Setup").At(220, 292).Size(220, 25).Caption("Create Small Stock Carrier")
        .Glyph("GL_ENVELOPE"),

    Row<TLabel>().In("Addresses").At(8, 4).Size(200, 13).Caption("Guest Name/Address"),
    Row<&P::AddMemo>().In("Addresses").At(8, 20).Size(250, 110),
    Row<&P::ReturnLabel>().Unnamed().In("Addresses").At(268, 4).Size(200, 13).Caption("Return"),
    Row<&P::AddMemo2>().In("Addresses").At(268, 20).Size(250, 110).Field("AddMemo2"),
    Row<&P::AddresseeCheckBox1>().In("Addresses").At(8, 136).Size(160, 17).Caption("Use Only Addressee Data"),
    Row<&P::UseTitleCheckBox1>().In("Addresses").At(172, 136).Size(80, 17).Caption("Use Title"),
    Row<&P::BarCode1CheckBox>().In("Addresses").At(8, 156).Size(100, 17).Caption("Print Barcode"),
    Row<&P::DPBC1CheckBox>().In("Addresses").At(112, 156).Size(100, 17).Caption("Include DBPC")
        .Hint("Street address information in barcode"),
    Row<&P::InnerEnvelopeCheckBox>().In("Addresses").At(268, 136).Size(160, 17).Caption("Make Inner Envelope")
        .Hint("Show Names Only "),
    Row<&P::NoReturnCheckBox>().In("Addresses").At(268, 156).Size(200, 17).Caption("Do Not Print Return Address"),
    Row<&P::InvLeftRadioButton>().In("Addresses").At(8, 178).Size(50, 17).Caption("Left"),
    Row<&P::InvCenterRadioButton>().In("Addresses").At(60, 178).Size(64, 17).Caption("Center"),
    Row<&P::InvLandCheckBox>().In("Addresses").At(130, 178).Size(90, 17).Caption("Landscape").Field("LandEnvl"),
    Row<&P::AutoInvEnvCheckBox>().In("Addresses").At(268, 178).Size(120, 17).Caption("Auto Increment"),
};

// The envelope page's buttons; the label page's setup up to its margins.
const std::vector<TLayoutRow> kEnvelopeRows = {
    Row<&P::InvGuestAddFontBitBtn>().In("Addresses").At(8, 234).Size(180, 25).Caption("Guest Name/Address Font")
        .Glyph("GL_FONT"),
    Row<&P::InvYourRtnAddBitBtn>().In("Addresses").At(268, 234).Size(180, 25).Caption("Return Address Font"),
    Row<&P::PrintInvEnvBitBtn>().In("Addresses").At(8, 300).Size(90, 25).Caption("&Print").Glyph("GL_PRINT"),
    Row<TBitBtn>().Named("InvEnvPtrSetupBtn").In("Addresses").At(104, 300).Size(100, 25).Caption("Printer Set&up"),
    Row<&P::ThankYouLabel>().Unnamed().In("Addresses").At(8, 273).Size(84, 13).Caption("Thank You Sent")
        .Flags(lfDisabled),
    Row<&P::ThankYouCheckBox>().In("Addresses").At(94, 271).Size(20, 17).Caption("").Flags(lfHidden),
    Row<&P::GiftLabel>().Unnamed().In("Addresses").At(126, 273).Size(30, 13).Caption("Gift").Flags(lfDisabled),
    Row<&P::GiftEdit>().In("Addresses").At(156, 270).Size(300, 21).Flags(lfHidden),

    Row<&P::LabelSetupPanel>().In("Labels").Size(526, 120).Caption("").Align(alTop),
    Row<TLabel>().In("LabelSetupPanel").At(6, 9).Size(48, 13).Caption("Columns"),
    Row<&P::ColsEdit>().Named("InvEnvCols").In("LabelSetupPanel").At(56, 6).Size(30, 21).Field("InvEnvCols"),
    Row<TLabel>().In("LabelSetupPanel").At(94, 9).Size(30, 13).Caption("Rows"),
    Row<&P::RowsEdit>().Named("InvEnvRows").In("LabelSetupPanel").At(126, 6).Size(30, 21).Field("InvEnvRows"),
    Row<TLabel>().In("LabelSetupPanel").At(164, 9).Size(36, 13).Caption("Height"),
    Row<&P::HeightEdit>().Named("InvEnvHeight").In("LabelSetupPanel").At(202, 6).Size(48, 21).Field("InvEnvHeight"),
    Row<TLabel>().In("LabelSetupPanel").At(258, 9).Size(34, 13).Caption("Width"),
    Row<&P::WidthEdit>().Named("InvEnvWidth").In("LabelSetupPanel").At(294, 6).Size(48, 21).Field("InvEnvWidth"),
    Row<&P::LabelLandCheckBox>().In("LabelSetupPanel").At(352, 8).Size(90, 17).Caption("Landscape")
        .Field("LabelLandscape"),
};

// The rest of the label page; the RSVP envelope page up to its margins.
const std::vector<TLayoutRow> kLabelRows = {
    Row<&P::LabelFontBitBtn>().In("LabelSetupPanel").At(352, 30).Size(100, 25).Caption("Label Font").Glyph("GL_FONT"),
    Row<&P::AddresseeCheckBox2>().In("LabelSetupPanel").At(6, 62).Size(160, 17).Caption("Use Only Addressee Data"),
    Row<&P::UseTitleCheckBox2>().In("LabelSetupPanel").At(170, 62).Size(76, 17).Caption("Use Title"),
    Row<&P::PlaceCardCheckBox>().In("LabelSetupPanel").At(250, 62).Size(120, 17).Caption("Make Place Card")
        .Hint("Show Names Only "),
    Row<&P::BarCode2CheckBox>().In("LabelSetupPanel").At(6, 80).Size(100, 17).Caption("Print Barcode"),
    Row<&P::DPBC2CheckBox>().In("LabelSetupPanel").At(110, 80).Size(100, 17).Caption("Include DBPC")
        .Hint("Street address information in barcode"),
    Row<&P::FitLabelsCheckBox>().In("LabelSetupPanel").At(250, 80).Size(160, 17).Caption("Fit Labels Inside Window")
        .Hint(" Not to scale when checked ").Flags(lfChecked),
    Row<&P::ResetBitBtn>().In("LabelSetupPanel").At(460, 30).Size(60, 25).Caption("Reset"),
    Row<&P::SeatingTreeCheckBox>().In("LabelSetupPanel").At(6, 99).Size(100, 17).Caption("Seating Tree")
        .Flags(lfDisabled),
    Row<&P::TableCaptionCheckBox>().In("LabelSetupPanel").At(110, 99).Size(100, 17).Caption("Table Caption")
        .Flags(lfDisabled),
    Row<&P::ShowMenuCheckBox>().In("LabelSetupPanel").At(214, 99).Size(100, 17).Caption("Show Menu").Flags(lfDisabled),
    Row<&P::LabelButtonPanel>().In("Labels").At(0, 385).Size(526, 30).Caption("").Align(alBottom),
    Row<&P::PriorBitBtn>().In("LabelButtonPanel").At(4, 3).Size(72, 25).Caption("Prior Label"),
    Row<&P::NextBitBtn>().In("LabelButtonPanel").At(80, 3).Size(72, 25).Caption("Next Label"),
    Row<&P::FillNextBitBtn>().In("LabelButtonPanel").At(156, 3).Size(86, 25).Caption("Fill Next ").Glyph("GL_LABEL"),
    Row<&P::LabelPrintBitBtn>().In("LabelButtonPanel").At(246, 3).Size(60, 25).Caption("&Print").Glyph("GL_PRINT"),
    Row<TBitBtn>().Named("LabelPtrSetupBtn").In("LabelButtonPanel").At(310, 3).Size(90, 25).Caption("Printer Set&up"),
    Row<&P::HideSetupCheckBox>().In("LabelButtonPanel").At(410, 7).Size(90, 17).Caption("Hide Setup"),
    Row<&P::LabelPreviewPanel>().In("Labels").At(0, 120).Size(526, 265).Caption("").Align(alClient),
    Row<&P::LabelScrollBox>().In("LabelPreviewPanel").Size(100, 100).Align(alClient),

    Row<TLabel>().In("ReturnAddress").At(8, 4).Size(200, 13).Caption("Guest's Return Address"),
    Row<&P::ReturnMemo>().In("ReturnAddress").At(8, 20).Size(250, 110),
    Row<TLabel>().In("ReturnAddress").At(268, 4).Size(200, 13).Caption("Your Address"),
    Row<&P::ReturnDBMemo>().In("ReturnAddress").At(268, 20).Size(250, 110).Field("ReturnMemo2"),
    Row<&P::AddresseeCheckBox3>().In("ReturnAddress").At(8, 136).Size(160, 17).Caption("Use Only Addressee Data"),
    Row<&P::UseTitleCheckBox3>().In("ReturnAddress").At(172, 136).Size(80, 17).Caption("Use Title"),
    Row<&P::RSVPBarCheckBox>().In("ReturnAddress").At(268, 136).Size(100, 17).Caption("Print Barcode"),
    Row<&P::RSVPDBPCCheckBox>().In("ReturnAddress").At(372, 136).Size(100, 17).Caption("Include DBPC")
        .Hint("Street address information in barcode"),
    Row<&P::RSVPEnvLeftRadioButton>().In("ReturnAddress").At(268, 158).Size(50, 17).Caption("Left"),
    Row<&P::RSVPEnvCenterRadioButton>().In("ReturnAddress").At(320, 158).Size(64, 17).Caption("Center"),
    Row<&P::RSVPLandDBCheckBox>().In("ReturnAddress").At(390, 158).Size(90, 17).Caption("Landscape").Field("LandRSVP"),
    Row<&P::RSVPEnvAutoCheckBox>().In("ReturnAddress").At(8, 158).Size(120, 17).Caption("Auto Increment"),
};

// The RSVP envelope page's buttons; the RSVP card page up to its margins.
// The card's two modes are a group of their own, apart from the alignment
// choice; the lock of the RSVP samples has its own field, apart from the
// invitation's.
const std::vector<TLayoutRow> kRsvpRows = {
    Row<&P::RSVPEnvGuestFontBitBtn>().In("ReturnAddress").At(8, 214).Size(180, 25).Caption("Guest Return Font")
        .Glyph("GL_FONT"),
    Row<&P::RSVPEnvYourFontBitBtn>().In("ReturnAddress").At(268, 214).Size(180, 25).Caption("Your Address Font"),
    Row<&P::BitBtn3>().In("ReturnAddress").At(8, 248).Size(90, 25).Caption("&Print").Glyph("GL_PRINT"),
    Row<TBitBtn>().Named("RSVPEnvPtrSetupBtn").In("ReturnAddress").At(104, 248).Size(100, 25).Caption("Printer Set&up"),

    Row<TPanel>().Named("RSVPModePanel").In("RSVPCard").At(4, 2).Size(200, 21).Caption(""),
    Row<&P::SetupTextRadioButton>().In("RSVPModePanel").At(4, 2).Size(90, 17).Caption("Setup Text").Flags(lfChecked),
    Row<&P::RSVPCardRadioButton>().In("RSVPModePanel").At(100, 2).Size(90, 17).Caption("RSVP Card"),
    Row<&P::SetupTextPanel>().In("RSVPCard").At(8, 24).Size(510, 22)
        .Caption("This is the \"Setup Text\" screen - Click \"RSVP Card\" for data"),
    Row<&P::RSVPDBMemo>().In("RSVPCard").At(8, 48).Size(510, 140).Field("RSVPMemo"),
    Row<&P::RSVPMemo>().In("RSVPCard").At(8, 48).Size(510, 140).Flags(lfHidden),
    Row<&P::RSVPSamplesLabel>().Unnamed().In("RSVPCard").At(8, 196).Size(50, 13).Caption("Samples"),
    Row<&P::RSVPScrollBar>().In("RSVPCard").At(60, 194).Size(120, 17),
    Row<&P::RSVPLockCheckBox>().In("RSVPCard").At(188, 195).Size(54, 17).Caption("Lock").Field("RSVPLock"),
    Row<&P::AddresseeCheckBox4>().In("RSVPCard").At(8, 218).Size(160, 17).Caption("Use Only Addressee Data"),
    Row<&P::UseTitleCheckBox4>().In("RSVPCard").At(172, 218).Size(80, 17).Caption("Use Title"),
    Row<&P::RSVPLineFeedCheckBox>().In("RSVPCard").At(260, 218).Size(200, 17).Caption("Insert Line Feed After Name")
        .Field("RSVPLineFeed"),
    Row<&P::RSVPCardLeftRadioButton>().In("RSVPCard").At(8, 240).Size(50, 17).Caption("Left"),
    Row<&P::RSVPCardCenterRadioButton>().In("RSVPCard").At(60, 240).Size(64, 17).Caption("Center"),
    Row<&P::RSVPLandCheckBox>().In("RSVPCard").At(130, 240).Size(90, 17).Caption("Landscape").Field("RSVPLand"),
    Row<&P::RSVPCardAutoCheckBox>().In("RSVPCard").At(260, 240).Size(120, 17).Caption("Auto Increment"),
};

// The RSVP card page's buttons.
const std::vector<TLayoutRow> kCardRows = {
    Row<&P::RSVPCardFontBitBtn>().In("RSVPCard").At(8, 294).Size(140, 25).Caption("Select Card Font").Glyph("GL_FONT"),
    Row<&P::RSVPPtrSetupBtn>().In("RSVPCard").At(156, 294).Size(100, 25).Caption("Printer Set&up"),
    Row<&P::RSVPPrintBitBtn>().In("RSVPCard").At(262, 294).Size(90, 25).Caption("&Print").Glyph("GL_PRINT"),
};

}  // namespace

// Each line brings its own break in front, so the result can be put straight after a name, and an
// empty address adds no blank line. With line1 "A", city "B", state "C" and zip "1" the result is
// a break, "A", a break and "B, C  1", with two spaces before the zip.
std::string AddressText(const TGuestAddress& g) {
  std::string s;
  if (!g.line1.empty()) s += "\r\n" + g.line1;
  if (!g.line2.empty()) s += "\r\n" + g.line2;
  if (!g.city.empty()) s += "\r\n" + g.city;
  if (!g.state.empty()) s += ", " + g.state;
  if (!g.zip.empty()) s += "  " + g.zip;
  if (!g.country.empty()) s += "\r\n" + g.country;
  return s;
}

// The addressee text is returned as stored, even when empty, and use_title has no effect on it.
// Otherwise title "Dr", first "A" and last "B" give "Dr A B", or "A B" with titles off. An empty
// title is left out, so no space is left at the front.
std::string NameText(const TGuestAddress& g, bool addressee, bool use_title) {
  if (addressee) return g.addressee;
  const std::string name = g.first + " " + g.last;
  if (use_title && !g.title.empty()) return g.title + " " + name;
  return name;
}

// An inner envelope bears the name alone. No stray break is left at the end, because the breaks
// belong to AddressText.
std::string EnvelopeBlock(const TGuestAddress& g, bool addressee, bool use_title, bool inner) {
  return NameText(g, addressee, use_title) + (inner ? std::string() : AddressText(g));
}

// Shared by the row change, which fills one cell, and by FillNextBitBtnClick, which fills the
// sheet, so both write a guest the same way.
std::string LabelBlock(const TGuestAddress& g, bool addressee, bool use_title, bool place_card) {
  return NameText(g, addressee, use_title) + (place_card ? std::string() : AddressText(g));
}

// The guest is the sender here, so unlike the envelope and label blocks this one has no form
// without the address.
std::string RsvpEnvelopeBlock(const TGuestAddress& g, bool addressee, bool use_title) {
  return NameText(g, addressee, use_title) + AddressText(g);
}

// Puts the guest's name before the setup text kept in the RSVPMemo setting. Name "A B" and setup
// text "will attend" give "A B will attend", or two lines when line_feed is on.
std::string RsvpCardText(const TGuestAddress& g, bool addressee, bool use_title, bool line_feed,
                         const std::string& setup_text) {
  return NameText(g, addressee, use_title) + (line_feed ? "\r\n" : " ") + setup_text;
}

// Percent-encodes the destination, so that its own colons, slashes and question marks are not
// taken as part of the outer link. A colon, hex 3A, becomes "%3A" and a slash, hex 2F, becomes
// "%2F".
std::string ReflectorUrl(const std::string& destination) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string q;
  // The byte must be unsigned: a negative char would be outside what isalnum accepts, and shifting
  // it would give an index outside kHex.
  for (unsigned char c : destination) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      q += static_cast<char>(c);
    } else {
      q += '%';
      q += kHex[c >> 4];
      q += kHex[c & 15];
    }
  }
  return std::string(kReflectorHost) + "/cgi-bin/reflector?dest=" + q;
}

// Build fills the member pointers, so code that uses a control has to come after the Build call
// for its rows, and margin rows come after the page or panel they sit on. Only field names are set
// here; the data sources follow in BindData on the first visit.
TPrintForm::TPrintForm(TComponent* AOwner) : TShellForm(AOwner, "PrintForm", "Printing") {
  PrintForm = this;
  LayoutFontHolder = this;
  SetBounds(0, 0, 784, 444);
  FontDialog = new TFontDialog(this);
  FontDialog->SetName("FontDialog");
  FontDialog->Device = fdBoth;
  TLayout layout(this);

  // ---- The guest panel ----
  layout.Build(kGuestPanelRows);
  GuestColumn->SetBevelOuter(bvNone);
  ComboBox1->SetStyle(csDropDownList);
  ComboBox1->SetDropDownCount(10);
  ComboBox1->OnChange = [this](TObject*) { ComboBox1Change(); };
  vcDBGrid1->SetUseTFields(false);
  TStringList columns;
  // Field, width and title are parted by tabs: LastN takes a width of 10 under "Last". The order
  // matters, because the cell handler below acts on column 1.
  columns.Add("LastN\t10\tLast\tF");
  columns.Add("FirstN\t8\tFirst\tF");
  columns.Add("Addressee\t19\tFormat Address\tF");
  vcDBGrid1->SetSelected(columns);
  vcDBGrid1->SetReadOnly(true);
  vcDBGrid1->OnCalcCellColors = [this](TObject*, TField*, TGridDrawState, bool, TFont* f, TBrush* b) {
    // While the grid paints, the active record of its data link is the row being drawn. Rows other
    // than the grid's active one leave here with their usual colours, so the current guest stays
    // white on blue even when the grid has no focus.
    if (vcDBGrid1->DataLink()->ActiveRecord() != vcDBGrid1->GetActiveRow()) return;
    f->SetColor(clWhite);
    b->SetColor(clBlue);
  };
  vcDBGrid1->OnRowChanged = [this](TObject*) { vcDBGrid1RowChanged(); };
  // Moving sideways within a row changes no guest, so the blocks are rebuilt only on reaching
  // column 1.
  vcDBGrid1->OnCellChanged = [this](TObject*) {
    if (vcDBGrid1->GetActiveCol() == 1) vcDBGrid1RowChanged();
  };
  // Moving buttons only: guests cannot be inserted or deleted from this navigator.
  DBNavigator1->SetVisibleButtons({nbsFirst, nbsPrior, nbsNext, nbsLast});
  DBNavigator1->SetBounds(4, 352, 120, 23);
  SortByComboBox->SetStyle(csDropDownList);
  // The order must match kIndexes in SortByComboBoxChange, which picks the index by the item's
  // position.
  for (const char* s : {"Sort by Last Name", "Sort by Zip Code", "Sort by Group Name"}) SortByComboBox->Items()->Add(s);
  SortByComboBox->SetItemIndex(0);
  SortByComboBox->OnChange = [this](TObject*) { SortByComboBoxChange(); };
  // The chosen person stays marked when the focus goes to a label. FillNextPlaceCards goes on from
  // this node, so the user needs to see it.
  TreeView1->SetHideSelection(false);
  TreeView1->OnChange = [this](TObject*, TTreeNode* node) { TreeView1Change(node); };
  // Clicking the node that is already selected brings no change event. This handler lets the same
  // person be put into another cell.
  TreeView1->OnClick = [this](TObject*) { TreeView1Change(TreeView1->Selected()); };
  // The tree of the seating plan takes the place of everything else on the panel.
  for (int i = 0; i < Panel2->ControlCount(); ++i)
    if (Panel2->Controls(i) != TreeView1) guest_controls_.push_back(Panel2->Controls(i));

  // ---- The pages ----
  ExtPageControl1->SetTabPosition(tabPosBottom);
  // Seven tabs fit beside the guest panel only with their captions wrapped
  // (the envelope caption takes four lines).
  ExtPageControl1->SetTabWordWrap(true);
  // Seven tabs of 76 take 532 of the 534 pixels the page control is laid out with. A further tab
  // or a wider one would no longer fit in one row.
  ExtPageControl1->SetTabWidth(76);
  ExtPageControl1->SetTabHeight(56);
  ExtPageControl1->SetTabActiveColor(clBtnFace);
  ExtPageControl1->TabActiveFont()->SetColor(clRed);
  ExtPageControl1->SetTabInactiveColor(static_cast<TColor>(RGB(160, 160, 164)));
  layout.Build(kPageRows);
  // The handler is attached after the first page is chosen. FormShow calls ExtPageControl1Change
  // itself once the data is bound and the options are loaded.
  ExtPageControl1->SetActivePage(Setup);
  ExtPageControl1->OnChange = [this](TObject*) { ExtPageControl1Change(); };

  // ---- The pages' controls, with the margin rows between them ----
  layout.Build(kSetupRows);
  TWinControl* a = Addresses;
  AddEd5 = MakeMarginRow(a, "Guest Top", 8, 60, "AddEd5", 66, 204, "BitBtn6", "BitBtn7").edit;
  AddEd6 = MakeMarginRow(a, "Left", 144, 30, "AddEd6", 172, 204, "Up", "Dwn").edit;
  const TMarginRow addedr5_row = MakeMarginRow(a, "Return Top", 268, 64, "AddEdR5", 332, 204, "BitBtn8", "BitBtn9");
  const TMarginRow addedr6_row = MakeMarginRow(a, "Left", 410, 30, "AddEdR6", 438, 204, "BitBtn2", "BitBtn5");
  AddEdR5 = addedr5_row.edit;
  AddEdR6 = addedr6_row.edit;
  layout.Build(kEnvelopeRows);
  TWinControl* l = LabelSetupPanel;
  LabelTopMargin = MakeMarginRow(l, "Top", 6, 30, "LabelTopMargin", 56, 34, "BitBtn10", "BitBtn11").edit;
  LabelLeftMargin = MakeMarginRow(l, "Left", 134, 30, "LabelLeftMargin", 164, 34, "BitBtn12", "BitBtn13").edit;
  layout.Build(kLabelRows);
  TWinControl* r = ReturnAddress;
  ReturnEd5 = MakeMarginRow(r, "Top", 8, 30, "ReturnEd5", 40, 184, "BitBtn21", "BitBtn22").edit;
  ReturnEd6 = MakeMarginRow(r, "Left", 118, 30, "ReturnEd6", 148, 184, "BitBtn16", "BitBtn17").edit;
  ReturnEdR5 = MakeMarginRow(r, "Top", 268, 30, "ReturnEdR5", 300, 184, "BitBtn19", "BitBtn20").edit;
  ReturnEdR6 = MakeMarginRow(r, "Left", 378, 30, "ReturnEdR6", 408, 184, "BitBtn14", "BitBtn15").edit;
  layout.Build(kRsvpRows);
  TWinControl* c = RSVPCard;
  RSVPEd4 = MakeMarginRow(c, "Top", 8, 30, "RSVPEd4", 40, 264, "BitBtn25", "BitBtn26").edit;
  RSVPEd5 = MakeMarginRow(c, "Left", 118, 30, "RSVPEd5", 148, 264, "BitBtn23", "BitBtn24").edit;
  layout.Build(kCardRows);
  // What belongs to the return address and is hidden while inner envelopes are made. LoadOptions
  // and InnerEnvelopeClick both go through this list, so a control added to that side of the page
  // belongs here as well.
  ReturnControls = {AddMemo2,          BarCode1CheckBox,  DPBC1CheckBox,  NoReturnCheckBox, InvYourRtnAddBitBtn,
                    ReturnLabel,       addedr5_row.label, AddEdR5,        addedr5_row.up,   addedr5_row.down,
                    addedr6_row.label, AddEdR6,           addedr6_row.up, addedr6_row.down};

  // ---- What is particular to one control ----
  PaperMemo->SetScrollBars(ssVertical);
  PaperMemo->SetWordWrap(true);
  // Both go through the link reflector: without a real one they lead nowhere.
  for (TBitBtn* b : {StationeryBitBtn, FreeFontsBitBtn}) b->SetVisible(LinkLeadsSomewhere(kReflectorHost));
  AddMemo->SetAlignment(taCenter);
  for (TScrollBox* box : {MapScrollBox, LabelScrollBox}) box->SetBorderStyle(bsNone);
  // A click on an arrow moves about a row of the editor's buttons.
  for (TControlScrollBar* bar : {MapScrollBox->VertScrollBar(), MapScrollBox->HorzScrollBar()}) bar->SetIncrement(32);
  LabelScrollBox->VertScrollBar()->SetIncrement(32);
  static_cast<TPanel*>(layout.Find("RSVPModePanel"))->SetBevelOuter(bvNone);
  // With a maximum of 0 there is nothing to scroll through until ExtPageControl1Change has read
  // the samples on entering the RSVP card page.
  RSVPScrollBar->SetMax(0);

  // ---- What the controls do ----
  auto click = [](TControl* b, std::function<void()> run) { b->OnClick = [run](TObject*) { run(); }; };
  click(StationeryBitBtn, [] { OpenUrl(ReflectorUrl(kStationeryPage)); });
  click(FreeFontsBitBtn, [] { OpenUrl(ReflectorUrl(kFreeFontsPage)); });
  click(PlaceCardBitBtn, [this] { PlaceCardPresetClick(); });
  click(CarrierBitBtn, [] { PrintCarrierSheet(); });
  click(InvGuestAddFontBitBtn, [] { PickLayoutFont(lfGuestAddress); });
  click(InvYourRtnAddBitBtn, [] { PickLayoutFont(lfReturnAddress); });
  click(PrintInvEnvBitBtn, [this] { PrintInvEnvBitBtnClick(); });
  click(LabelFontBitBtn, [] { PickLayoutFont(lfLabel); });
  // The one caller that passes true for Reset; the others lay the sheet out with it off.
  click(ResetBitBtn, [this] { UseLabelsCheckBoxClick(true); });
  // MailForm is a separate window that may not exist, so it is tested at the click and not when
  // the handler is attached.
  click(PriorBitBtn, [] {
    if (MailForm) MailForm->PriorLabel();
  });
  click(NextBitBtn, [] {
    if (MailForm) MailForm->NextLabel();
  });
  click(FillNextBitBtn, [this] { FillNextBitBtnClick(); });
  click(LabelPrintBitBtn, [this] { LabelPrintBitBtnClick(); });
  click(RSVPEnvGuestFontBitBtn, [] { PickLayoutFont(lfGuestReturn); });
  click(RSVPEnvYourFontBitBtn, [] { PickLayoutFont(lfYourAddress); });
  click(BitBtn3, [this] { BitBtn3Click(); });
  click(RSVPCardFontBitBtn, [] { PickLayoutFont(lfRsvpCard); });
  click(RSVPPrintBitBtn, [this] { RSVPPrintBitBtnClick(); });
  // Looked up by name because three of these four buttons have no member of their own.
  for (const char* name : {"InvEnvPtrSetupBtn", "LabelPtrSetupBtn", "RSVPEnvPtrSetupBtn", "RSVPPtrSetupBtn"})
    click(layout.Find(name), [this] { PrinterSetupClick(); });
  // Typed fractions are converted when a measure edit is left, and the
  // preview takes the sheet's new measure at once.
  for (TDBEdit* e : {ColsEdit, RowsEdit, HeightEdit, WidthEdit})
    e->OnExit = [this](TObject* s) {
      // The conversion has to come first: SheetEditExit reads the edit's text through TypedSheet
      // and would otherwise see the fraction as typed.
      DBEdit4Exit(s);
      SheetEditExit();
    };
  // A choice of what or how to print is kept in the settings record at once.
  for (TControl* b : std::initializer_list<TControl*>{
           UseTitleCheckBox1, BarCode1CheckBox, DPBC1CheckBox, NoReturnCheckBox, InvLeftRadioButton,
           InvCenterRadioButton, AutoInvEnvCheckBox, UseTitleCheckBox2, BarCode2CheckBox, DPBC2CheckBox,
           UseTitleCheckBox3, RSVPBarCheckBox, RSVPDBPCCheckBox, RSVPEnvLeftRadioButton, RSVPEnvCenterRadioButton,
           RSVPEnvAutoCheckBox, UseTitleCheckBox4, RSVPCardLeftRadioButton, RSVPCardCenterRadioButton,
           RSVPCardAutoCheckBox})
    b->OnClick = [this](TObject*) { OptionClick(); };
  // Inner envelopes and place cards also change other controls, so they have handlers of their own
  // instead of a place in the list above. Both handlers still save the options and rebuild the
  // text.
  InnerEnvelopeCheckBox->OnClick = [this](TObject*) { InnerEnvelopeClick(); };
  PlaceCardCheckBox->OnClick = [this](TObject*) { PlaceCardClick(); };
  FitLabelsCheckBox->OnClick = [this](TObject*) { UseLabelsCheckBoxClick(false); };
  SeatingTreeCheckBox->OnClick = [this](TObject*) { SeatingTreeCheckBoxClick(); };
  HideSetupCheckBox->OnClick = [this](TObject*) {
    LabelSetupPanel->SetVisible(!HideSetupCheckBox->Checked());
    // Hiding or showing the setup changes the height left to the preview, so the sheet is laid out
    // again for the new room.
    UseLabelsCheckBoxClick(false);
  };
  for (TRadioButton* b : {SetupTextRadioButton, RSVPCardRadioButton}) b->OnClick = [this](TObject*) { RSVPModeClick(); };
  RSVPScrollBar->OnScroll = [this](TObject*, TScrollCode code, Integer& pos) {
    // The end of a scroll brings no new position; the sample was already shown by the event before
    // it.
    if (code == scEndScroll) return;
    // The event comes before the bar has moved, and RSVPScrollBarScroll reads the bar's own
    // position, so the new one is set first.
    RSVPScrollBar->SetPosition(pos);
    RSVPScrollBarScroll();
  };
  RSVPLockCheckBox->OnClick = [this](TObject*) {
    RSVPScrollBar->SetEnabled(!RSVPLockCheckBox->Checked());
    RSVPSamplesLabel->SetEnabled(!RSVPLockCheckBox->Checked());
  };
  RSVPLineFeedCheckBox->OnClick = [this](TObject*) { vcDBGrid1RowChanged(); };

  // One box of each kind for each of the four pages that show guest names. UseAddresseeClick sets
  // the addressee boxes alike and uses the title list to clear and disable the titles.
  addressee_boxes_ = {AddresseeCheckBox1, AddresseeCheckBox2, AddresseeCheckBox3, AddresseeCheckBox4};
  title_boxes_ = {UseTitleCheckBox1, UseTitleCheckBox2, UseTitleCheckBox3, UseTitleCheckBox4};
  for (TCheckBox* b : addressee_boxes_) b->OnClick = [this, b](TObject*) { UseAddresseeClick(b); };
  // Brings the card page in line with "Setup Text", which starts checked, so that only one of the
  // two memos lying on the same spot is visible.
  RSVPModeClick();
}

// Runs its work once. Without a data module it returns before bound_ is set, so a later visit
// tries again.
void TPrintForm::BindData() {
  if (!DataForm || bound_) return;
  bound_ = true;
  TDataSource* settings = DataForm->MainvcDataSource;
  TDataSource* guests = DataForm->GuestvcDataSource;
  for (TDBEdit* e : {AddEd5, AddEd6, AddEdR5, AddEdR6, ColsEdit, RowsEdit, HeightEdit, WidthEdit, LabelTopMargin,
                     LabelLeftMargin, ReturnEd5, ReturnEd6, ReturnEdR5, ReturnEdR6, RSVPEd4, RSVPEd5})
    e->SetDataSource(settings);
  for (TDBCheckBox* b : {InvLandCheckBox, LabelLandCheckBox, RSVPLandDBCheckBox, RSVPLockCheckBox,
                         RSVPLineFeedCheckBox, RSVPLandCheckBox})
    b->SetDataSource(settings);
  for (TDBMemo* m : {AddMemo2, ReturnDBMemo, RSVPDBMemo}) m->SetDataSource(settings);
  GroupText->SetDataSource(guests);
  vcDBGrid1->SetDataSource(guests);
  DBNavigator1->SetDataSource(guests);
  IsAKidCheckBox->SetDataSource(guests);
  KidsAgeText->SetDataSource(guests);
  // This box and GiftEdit get only their source here. Their field depends on the event, and
  // ComboBox1Change sets it when one is chosen.
  ThankYouCheckBox->SetDataSource(guests);
  GiftEdit->SetDataSource(guests);
}

// The panel is shown before the focus is asked for, since the navigator cannot take it while its
// parent is hidden. CanFocus also covers a window that is not on screen yet.
void TPrintForm::ShowGuestPanel(bool on) {
  Panel2->SetVisible(on);
  if (on && DBNavigator1->CanFocus()) DBNavigator1->SetFocus();
}

std::vector<TPrintForm::TOptionBit> TPrintForm::OptionBits() const {
  // The one table that LoadOptions and SaveOptions both work from, so reading and writing cannot
  // drift apart. A mask of 0 means that the whole field holds an alignment and that 0 in it
  // selects the button. The "Center" buttons have no entry, as they follow from "Left" being off.
  // A new option needs an entry here and a click handler that leads to SaveOptions.
  return {{UseTitleCheckBox1, "AddEd8", kEnvTitle},         {InnerEnvelopeCheckBox, "AddEd8", kEnvInner},
          {NoReturnCheckBox, "AddEd8", kEnvNoReturn},        {BarCode1CheckBox, "AddEd8", kEnvBarcode},
          {DPBC1CheckBox, "AddEd8", kEnvDbpc},               {AutoInvEnvCheckBox, "AddEd8", kEnvAuto},
          {UseTitleCheckBox2, "AddEd8", kLabelTitle},        {PlaceCardCheckBox, "AddEd8", kLabelPlaceCard},
          {BarCode2CheckBox, "AddEd8", kLabelBarcode},       {DPBC2CheckBox, "AddEd8", kLabelDbpc},
          {UseTitleCheckBox3, "ReturnEd8", kRsvpEnvTitle},   {RSVPBarCheckBox, "ReturnEd8", kRsvpEnvBarcode},
          {RSVPDBPCCheckBox, "ReturnEd8", kRsvpEnvDbpc},     {RSVPEnvAutoCheckBox, "ReturnEd8", kRsvpEnvAuto},
          {UseTitleCheckBox4, "ReturnEd8", kCardTitle},      {RSVPCardAutoCheckBox, "ReturnEd8", kCardAuto},
          {RSVPCardLeftRadioButton, "ReturnEd8", kCardLeft}, {InvLeftRadioButton, "AddEd14", 0},
          {RSVPEnvLeftRadioButton, "ReturnEd14", 0}};
}

// A bit's box is checked when the bit is set; the alignment fields hold 1 for
// centred, so their "Left" buttons are checked when the field is 0.
void TPrintForm::LoadOptions() {
  if (!Settings() || !Settings()->Active()) return;
  // Checking a box by code can run its click handler. Without the flag, the first such click would
  // save a half-loaded set of options over the stored one.
  loading_ = true;
  for (const TOptionBit& o : OptionBits()) {
    const Integer v = ReadSettingInt(o.field);
    // With 9 in AddEd8, the title box (1) and the barcode box (8) are checked and the DBPC box
    // (16) is not. An alignment field with mask 0 turns its button on when it holds 0.
    const bool on = o.mask ? (v & o.mask) != 0 : v == 0;
    if (auto* box = dynamic_cast<TCheckBox*>(o.control)) box->SetChecked(on);
    else if (auto* radio = dynamic_cast<TRadioButton*>(o.control); radio && on) radio->SetChecked(true);
  }
  // The centre buttons are not in OptionBits, so each is checked here when its "Left" partner is
  // not.
  if (!RSVPCardLeftRadioButton->Checked()) RSVPCardCenterRadioButton->SetChecked(true);
  if (!InvLeftRadioButton->Checked()) InvCenterRadioButton->SetChecked(true);
  if (!RSVPEnvLeftRadioButton->Checked()) RSVPEnvCenterRadioButton->SetChecked(true);
  // InnerEnvelopeClick returns early while loading_ is set, so what it would hide or show is done
  // here. The same holds for PlaceCardClick and the lines that follow.
  for (TControl* ctl : ReturnControls) ctl->SetVisible(!InnerEnvelopeCheckBox->Checked());
  BarCode2CheckBox->SetVisible(!PlaceCardCheckBox->Checked());
  DPBC2CheckBox->SetVisible(!PlaceCardCheckBox->Checked());
  // The seating boxes need both the place card option and a seating file on disk; either one
  // missing disables the three of them.
  const bool plan = PlaceCardCheckBox->Checked() && os::FileExists(os::ResolvePath(DataFile(kSeatingFileName)));
  for (TCheckBox* b : {SeatingTreeCheckBox, TableCaptionCheckBox, ShowMenuCheckBox}) b->SetEnabled(plan);
  // Without a plan the tree must not stay chosen, or the Labels page would go on in seating mode
  // with nothing to show.
  if (!plan) SeatingTreeCheckBox->SetChecked(false);
  RSVPScrollBar->SetEnabled(!RSVPLockCheckBox->Checked());
  RSVPSamplesLabel->SetEnabled(!RSVPLockCheckBox->Checked());
  ApplyAlignments();
  loading_ = false;
}

// Works out the four fields afresh from the controls and writes them only if one differs. A bit
// without an entry in OptionBits is therefore written back as 0, so no other code may keep a flag
// of its own in these fields.
void TPrintForm::SaveOptions() {
  TDataSet* s = Settings();
  if (!s || !s->Active()) return;
  // The bit fields start with nothing set and the alignments start as centred. A checked "Left"
  // button with mask 0 then turns its 1 into 0.
  std::map<std::string, Integer> values = {{"AddEd8", 0}, {"ReturnEd8", 0}, {"AddEd14", 1}, {"ReturnEd14", 1}};
  for (const TOptionBit& o : OptionBits()) {
    // An entry that is not a check box is taken for a radio button without a further test, so
    // OptionBits may hold these two kinds only.
    const bool on = dynamic_cast<TCheckBox*>(o.control) ? static_cast<TCheckBox*>(o.control)->Checked()
                                                         : static_cast<TRadioButton*>(o.control)->Checked();
    if (!on) continue;
    if (o.mask) values[o.field] |= o.mask;
    else values[o.field] = 0;
  }
  bool same = true;
  // Comparing first avoids opening and posting the settings record after a click that changed
  // nothing stored.
  for (const auto& [field, v] : values) same = same && ReadSettingInt(field) == v;
  if (same) return;
  s->Edit();
  for (const auto& [field, v] : values) s->FieldByName(field)->SetAsInteger(v);
  s->Post();
}

// Sets how the memos look on screen. The printing jobs do not read this alignment; they get the
// state of the "Center" buttons as a flag of their own. The two card memos are set alike, so
// switching the mode does not shift the text.
void TPrintForm::ApplyAlignments() {
  AddMemo->SetAlignment(InvLeftRadioButton->Checked() ? taLeftJustify : taCenter);
  ReturnDBMemo->SetAlignment(RSVPEnvLeftRadioButton->Checked() ? taLeftJustify : taCenter);
  const TAlignment card = RSVPCardLeftRadioButton->Checked() ? taLeftJustify : taCenter;
  RSVPMemo->SetAlignment(card);
  RSVPDBMemo->SetAlignment(card);
}

// Common to the plain option boxes. The guard is needed because LoadOptions, FormLeave and the two
// special handlers check boxes by code while loading_ is set.
void TPrintForm::OptionClick() {
  if (loading_) return;
  ApplyAlignments();
  SaveOptions();
  vcDBGrid1RowChanged();
}

// Runs on each visit, and its order matters: sources are bound first, then the other windows are
// taken in, then the options are loaded. The event list and the page change come last, because
// they build text and lay out labels from those options.
void TPrintForm::FormShow() {
  BindData();
  // Keeps SortByComboBoxChange from re-sorting the table if setting the item fires its handler.
  loading_ = true;
  SortByComboBox->SetItemIndex(0);
  loading_ = false;
  // Moves a window into its page the first time and on later visits only shows it again, so its
  // border, parent and alignment are not set anew each time.
  auto host = [](TCustomForm* f, TWinControl* parent) {
    if (!f) return;
    if (f->Parent() != parent) {
      f->SetBorderStyle(bsNone);
      f->SetParent(parent);
      f->SetAlign(alClient);
    }
    f->SetVisible(true);
  };
  // The preview is as tall as its sheet, at least as its page: the page
  // scrolls what does not fit.
  if (MailForm && MailForm->Parent() != LabelScrollBox) {
    MailForm->SetBorderStyle(bsNone);
    MailForm->SetParent(LabelScrollBox);
    MailForm->SetBounds(0, 0, LabelScrollBox->ClientWidth(), LabelScrollBox->ClientHeight());
    MailForm->SetAnchors({akLeft, akTop, akRight, akBottom});
  }
  if (MailForm) MailForm->SetVisible(true);
  // Starts with the guest list on the panel. ExtPageControl1Change, at the end, brings the tree
  // back if the Labels page is open in seating mode.
  ShowSeatingTree(false);
  host(InvitationForm, Invitations);
  if (MapForm && MapForm->Parent() != MapScrollBox) {
    MapForm->SetBorderStyle(bsNone);
    MapForm->SetParent(MapScrollBox);
    MapForm->SetBounds(0, 0, MapForm->ClientWidth(), MapForm->ClientHeight());
  }
  if (MapForm) MapForm->SetVisible(true);
  if (InvitationForm) InvitationForm->FormShow();
  // The 36 cells are made when the Labels page is first laid out.
  FillNextBitBtn->SetCaption("Fill Next " + std::to_string(LabelsPerFill()));
  PaperMemo->Lines()->Clear();
  const std::string paper = os::ResolvePath(DataFile("paper.txt"));
  if (os::FileExists(paper)) PaperMemo->Lines()->LoadFromFile(paper);
  else ShowMessage("Cannot open file \"" + DataFile("paper.txt") + "\". No such file or directory.");
  // Slot 0 stands for no event; real slots run from 1 to 9.
  event_filter_slot_ = 0;
  saved_no_return_ = false;
  LoadOptions();
  ComboBox1->Items()->Clear();
  ComboBox1->Items()->Add("Show All Records");
  for (int n = 1; n <= 9; ++n) {
    const std::string caption = Trim(ReadSettingString("Event" + std::to_string(n)));
    // Unnamed events are left out, so an item's position is not its slot number. With only Event1
    // and Event3 named, Event3 is item 2. ComboBox1Change finds the slot again by its name.
    if (!caption.empty()) ComboBox1->Items()->Add(caption);
  }
  ComboBox1->SetItemIndex(0);
  // Called outright so that a filter left on the table is dropped and the blocks are built for the
  // current guest before the page itself is prepared.
  ComboBox1Change();
  ExtPageControl1Change();
}

// Hands the guest table back with no filter and in last name order, as the filters and sorting of
// this window would otherwise stay on it.
void TPrintForm::FormLeave() {
  // Unchecking the boxes must not run UseAddresseeClick, which would change the filter and search
  // for the guest; the table is reset below instead.
  loading_ = true;
  AddresseeCheckBox1->SetChecked(false);
  for (TCheckBox* b : addressee_boxes_) b->SetChecked(false);
  // UseAddresseeClick disables the title boxes while the addressee is in use, so they are enabled
  // again along with its removal.
  for (TCheckBox* b : title_boxes_) b->SetEnabled(true);
  SortByComboBox->SetItemIndex(0);
  loading_ = false;
  if (TvcVDBTable* g = Guests(); g && g->Active()) {
    g->SetFiltered(false);
    g->SetFilter("");
    g->SetIndexFieldNames("LastN");
  }
}

// Brings the side panel, the focus and the page's own contents in line with the active page. Code
// that changes the page by SetActivePage calls this afterwards, as PlaceCardPresetClick does.
void TPrintForm::ExtPageControl1Change() {
  TTabSheet* p = ExtPageControl1->ActivePage();
  // These three pages do not print from the current guest, so the guest list is hidden for them.
  const bool no_guests = p == Setup || p == Invitations || p == Maps;
  ShowGuestPanel(!no_guests);
  ShowSeatingTree(p == Labels && SeatingTreeMode());
  if (p == Invitations && InvitationForm && InvitationForm->InvPtrSetupBtn->CanFocus())
    InvitationForm->InvPtrSetupBtn->SetFocus();
  // Lays out the preview on entering the page, when it has its real size. A sheet that was refused
  // and has not changed since is not tried again.
  if (p == Labels) UseLabelsCheckBoxClick(false);
  if (p == RSVPCard) {
    // The samples are read again on each entry, so a changed file is picked up without opening the
    // window anew. A missing file leaves the list empty.
    rsvp_samples_.clear();
    const std::string path = os::ResolvePath(DataFile("respond.txt"));
    if (os::FileExists(path)) {
      TStringList list;
      list.LoadFromFile(path);
      for (int i = 0; i < list.Count(); ++i) rsvp_samples_.push_back(list.Get(i));
    } else {
      ShowMessage("Cannot open file \"" + DataFile("respond.txt") + "\". No such file or directory.");
    }
    RSVPScrollBar->SetPosition(0);
    // Positions run from 0 to the number of separators: two separators give the positions 0, 1 and
    // 2.
    RSVPScrollBar->SetMax(SampleSeparatorCount(rsvp_samples_));
  }
}

// The place where the current guest becomes text on every page at once, so the pages agree
// whichever is open. It does nothing during bulk work on the data, while options are loaded or
// while the settings are closed; code that sets one of those flags must call it again afterwards.
// The label cell has further conditions: one must be current, and neither a fill nor the seating
// tree may be at work, since those write the cells themselves.
void TPrintForm::vcDBGrid1RowChanged() {
  if (DataBusy || GuestSheetActive || loading_ || !Settings() || !Settings()->Active()) return;
  const TGuestAddress g = CurrentGuest();
  const bool addressee = AddresseeCheckBox1->Checked();
  AddMemo->Lines()->SetText(EnvelopeBlock(g, addressee, UseTitleCheckBox1->Checked(), InnerEnvelopeCheckBox->Checked()));
  // Place cards from the plan are not overwritten by the guest list.
  if (MailForm && MailForm->CurrentCell() >= 0 && !fill_ && !SeatingTreeMode())
    MailForm->SetCurrentText(LabelBlock(g, AddresseeCheckBox2->Checked(), UseTitleCheckBox2->Checked(),
                                        PlaceCardCheckBox->Checked()));
  ReturnMemo->Lines()->SetText(RsvpEnvelopeBlock(g, AddresseeCheckBox3->Checked(), UseTitleCheckBox3->Checked()));
  // The setup text comes from the settings record and not from a memo, and only the name in front
  // of it changes from guest to guest.
  RSVPMemo->Lines()->SetText(RsvpCardText(g, AddresseeCheckBox4->Checked(), UseTitleCheckBox4->Checked(),
                                          RSVPLineFeedCheckBox->Checked(), ReadSettingString("RSVPMemo")));
  // A grid without a window has nothing to scroll yet, so this step waits until it has one.
  if (Guests() && Guests()->Active() && vcDBGrid1->HandleAllocated()) {
    vcDBGrid1->SetActiveField(addressee ? "Addressee" : "LastN");
    // The names stay in view: the addressee is the wide last column, and
    // showing it whole would scroll the last and first names out.
    vcDBGrid1->SetLeftCol(vcDBGrid1->IndicatorOffset() + vcDBGrid1->FixedCols());
  }
}

// Filters the guests by the chosen event, or shows them all for item 0, and ties the gift and
// thank-you controls to that event. The blocks are rebuilt at the end, because a filter can change
// which guest is current.
void TPrintForm::ComboBox1Change() {
  if (DataBusy || GuestSheetActive) return;
  TvcVDBTable* g = Guests();
  if (!g || !g->Active()) return;
  const std::string item = ComboBox1->Text();
  if (ComboBox1->ItemIndex() > 0) {
    // Finds the slot by comparing trimmed names, just as FormShow added them. If two events share
    // a name, the lower slot is used.
    Integer slot = 0;
    for (int n = 1; n <= 9 && slot == 0; ++n)
      if (Trim(ReadSettingString("Event" + std::to_string(n))) == item) slot = n;
    // A change under way, such as a gift just typed, is stored before the filter can take its row
    // out of view.
    if (g->State() == dsEdit || g->State() == dsInsert) g->Post();
    // Slot 3 gives the filter Event_CkF3 = 'true'.
    g->SetFilter("Event_CkF" + std::to_string(slot) + " = 'true'");
    g->SetFiltered(true);
    if (g->IsEmpty()) {
      ShowMessage(kNoMatchingRecordsMessage);
      g->Cancel();
      g->SetFiltered(false);
      g->SetFilter("");
      ComboBox1->SetItemIndex(0);
      // Calls itself once: item 0 now takes the other branch, which clears the event controls and
      // rebuilds the blocks, so the call cannot repeat.
      ComboBox1Change();
      return;
    }
    event_filter_slot_ = slot;
    ThankYouLabel->SetEnabled(true);
    GiftLabel->SetEnabled(true);
    // Each event has its own pair of fields: slot 3 uses Gift3 and ThankYou3. The fields are set
    // before the controls are shown, so they do not appear with the data of the event chosen
    // before.
    GiftEdit->SetDataField("Gift" + std::to_string(slot));
    ThankYouCheckBox->SetDataField("ThankYou" + std::to_string(slot));
    GiftEdit->SetVisible(true);
    ThankYouCheckBox->SetVisible(true);
  } else {
    g->SetFiltered(false);
    g->SetFilter("");
    ThankYouLabel->SetEnabled(false);
    GiftLabel->SetEnabled(false);
    GiftEdit->SetVisible(false);
    ThankYouCheckBox->SetVisible(false);
    event_filter_slot_ = 0;
  }
  vcDBGrid1RowChanged();
}

// Sorts by the chosen index and goes to the first guest in the new order.
void TPrintForm::SortByComboBoxChange() {
  if (loading_) return;
  TvcVDBTable* g = Guests();
  if (!g || !g->Active()) return;
  static const char* const kIndexes[] = {"LastN", "ZipCode", "Group"};
  const Integer i = SortByComboBox->ItemIndex();
  // An index of -1 means that nothing is selected; it must not reach kIndexes.
  if (i < 0 || i > 2) return;
  // The bound controls do not follow the table while its order changes. They are released by hand
  // before the rebuild, so that the grid already stands on the first guest when its columns are
  // set.
  TControlsDisabled held(g);
  g->SetIndexFieldNames(kIndexes[i]);
  g->First();
  held.Close();
  vcDBGrid1RowChanged();
}

// The four addressee boxes act as one: a click on one sets the others, narrows the guest list to
// one guest for each address and tries to stay on the same guest. The name and the address mark
// are read before the filter is set, since that guest may be out of reach afterwards.
void TPrintForm::UseAddresseeClick(TCheckBox* Sender) {
  if (DataBusy || loading_) return;
  TvcVDBTable* g = Guests();
  const bool on = Sender->Checked();
  // The guest chosen stays chosen when the list still holds it; one who
  // shares another's address is left out of the list of addressees.
  const bool had_guest = g && g->Active() && !g->IsEmpty();
  const Variant chosen = had_guest ? g->FieldByName("RecordID")->Value() : Variant();
  const std::string chosen_name = had_guest ? Trim(NameText(CurrentGuest(), false, true)) : std::string();
  TField* own_address = had_guest ? g->FindField("newaddress") : nullptr;
  const bool shares = own_address && !own_address->IsNull() && !own_address->AsBoolean();
  bool kept = true;
  {
    // Holds DataBusy for this block only. The clicks caused by setting the other boxes and the row
    // changes caused by the filter then return at once, and the rebuild after the block can run.
    TRestore<bool> busy(DataBusy, true);
    for (TCheckBox* b : addressee_boxes_) b->SetChecked(on);
    for (TCheckBox* b : title_boxes_) {
      // NameText ignores titles when it uses the addressee, so the boxes are cleared and disabled
      // to match. Turning the addressee off enables them again but does not check them.
      if (on) b->SetChecked(false);
      b->SetEnabled(!on);
    }
    if (g && g->Active()) {
      if (on) {
        g->SetFilter("newaddress = 'true'");
        g->SetFiltered(true);
      } else {
        g->SetFiltered(false);
        g->SetFilter("");
      }
      // Changing the filter can move the table, so the former guest is looked up by RecordID. A
      // failed search is what brings the message below.
      if (had_guest) kept = g->Locate("RecordID", chosen, {});
    }
  }
  // The blocks are rebuilt once the boxes agree; the rebuild skips while busy.
  SaveOptions();
  vcDBGrid1RowChanged();
  // Said before anything is printed for the guest now chosen instead.
  if (!kept) {
    // kept can be false only if there was a guest before, so g is not null here. The name is the
    // addressee text, as it will be printed; it stays empty, and the last sentence is left out,
    // when the filter leaves nobody.
    const std::string now = g->IsEmpty() ? std::string() : Trim(NameText(CurrentGuest(), true, false));
    ShowMessage("\"" + chosen_name + "\"" +
                (shares ? " shares the address of another guest, and the list of addressees holds"
                        : " is not in the list of addressees, which holds") +
                " one guest for each address." + (now.empty() ? std::string() : " \"" + now + "\" is chosen now."));
  }
}

// An inner envelope carries no return address, so its controls are hidden and "Do Not Print Return
// Address" is checked as well. The user's former choice is kept in saved_no_return_ and comes back
// when the box is cleared.
void TPrintForm::InnerEnvelopeClick() {
  if (loading_) return;
  const bool inner = InnerEnvelopeCheckBox->Checked();
  for (TControl* c : ReturnControls) c->SetVisible(!inner);
  // Setting the box by code would run OptionClick; saving and rebuilding are done once, after both
  // boxes have their final state.
  loading_ = true;
  if (inner) {
    saved_no_return_ = NoReturnCheckBox->Checked();
    NoReturnCheckBox->SetChecked(true);
  } else {
    NoReturnCheckBox->SetChecked(saved_no_return_);
  }
  loading_ = false;
  SaveOptions();
  vcDBGrid1RowChanged();
}

// Switches between editing the setup text that cards share and viewing the finished card for the
// current guest. Printing, the font and the name options are enabled only in card mode, as they
// concern the finished card. The rebuild at the end brings changes in the setup text into that
// card.
void TPrintForm::RSVPModeClick() {
  const bool card = RSVPCardRadioButton->Checked();
  SetupTextPanel->SetVisible(!card);
  RSVPDBMemo->SetVisible(!card);
  RSVPScrollBar->SetVisible(!card);
  RSVPSamplesLabel->SetVisible(!card);
  RSVPLockCheckBox->SetVisible(!card);
  RSVPMemo->SetVisible(card);
  for (TControl* c : std::initializer_list<TControl*>{AddresseeCheckBox4, UseTitleCheckBox4, RSVPLineFeedCheckBox,
                                                      RSVPPtrSetupBtn, RSVPCardFontBitBtn, RSVPPrintBitBtn})
    c->SetEnabled(card);
  vcDBGrid1RowChanged();
}

// Replaces the setup text with the sample at the bar's position. The lock is tested here as well
// as by disabling the bar, because what the user has typed would be overwritten.
void TPrintForm::RSVPScrollBarScroll() {
  if (DataBusy || GuestSheetActive || RSVPLockCheckBox->Checked()) return;
  TDataSet* s = Settings();
  if (!s || !s->Active()) return;
  s->Edit();
  s->FieldByName("RSVPMemo")->SetAsString(SampleAt(rsvp_samples_, RSVPScrollBar->Position()));
}

// Fills in the standard sheet named in the button's hint: 3 5/8 inches is 3.625 and 3 1/8 is
// 3.125. Three cards across take 10.875 inches, more than the 8.5 of an upright letter page, so
// landscape is part of the preset.
void TPrintForm::PlaceCardPresetClick() {
  TDataSet* s = Settings();
  if (!s || !s->Active()) return;
  s->Edit();
  s->FieldByName("LabelLandscape")->SetAsBoolean(true);
  s->FieldByName("LabelTopMargin")->SetAsString("2.70");
  s->FieldByName("LabelLeftMargin")->SetAsString("0");
  s->FieldByName("InvEnvCols")->SetAsInteger(3);
  s->FieldByName("InvEnvRows")->SetAsInteger(2);
  s->FieldByName("InvEnvHeight")->SetAsString("3.125");
  s->FieldByName("InvEnvWidth")->SetAsString("3.625");
  ExtPageControl1->SetActivePage(Labels);
  // Shows the guest panel and lays out the preview with the new measures.
  ExtPageControl1Change();
}

namespace {

// Copies the text, so a job keeps its own lines even if the memo is rebuilt for the next guest.
std::vector<std::string> LinesOf(TCustomMemo* memo) {
  std::vector<std::string> lines;
  for (int i = 0; i < memo->Lines()->Count(); ++i) lines.push_back(memo->Lines()->Get(i));
  return lines;
}

// Gathers what one printed block needs: text, font, place and alignment. The margins are passed as
// the text in the edits, so a value typed there counts even if it is not yet stored.
TTextBlock BlockOf(TCustomMemo* memo, TDBEdit* top, TDBEdit* left, bool centred) {
  TTextBlock b;
  b.lines = LinesOf(memo);
  // Copies the font's settings into the block; the memo keeps its own font object.
  b.font.Assign(*memo->Font());
  b.top = top->Text();
  b.left = left->Text();
  b.centred = centred;
  return b;
}

}  // namespace

void TPrintForm::PrinterSetupClick() {
  TPrintDialog dialog(this);
  // The answer is not looked at, since nothing is printed from here.
  dialog.Execute();
}

// Called after the job has been handed over, so the move cannot change the text being printed. At
// the last guest Next finds no further row and the table stays where it is.
void TPrintForm::AfterPrint(TCheckBox* AutoIncrement) {
  // The next guest's blocks are built by the row change this move makes.
  if (AutoIncrement->Checked() && Guests() && Guests()->Active()) Guests()->Next();
}

// The memos already hold the current guest's text, so the job is made from what is on screen and
// includes changes typed into it. The alignment choice covers the guest's block only; the return
// address is passed as not centred.
void TPrintForm::PrintInvEnvBitBtnClick() {
  TEnvelopeJob job;
  job.guest = BlockOf(AddMemo, AddEd5, AddEd6, InvCenterRadioButton->Checked());
  job.ret = BlockOf(AddMemo2, AddEdR5, AddEdR6, false);
  job.landscape = InvLandCheckBox->Checked();
  job.inner = InnerEnvelopeCheckBox->Checked();
  job.no_return = NoReturnCheckBox->Checked();
  job.barcode = BarCode1CheckBox->Checked();
  job.delivery_point = DPBC1CheckBox->Checked();
  PrintInvitationEnvelopes(job);
  AfterPrint(AutoInvEnvCheckBox);
}

// The roles are reversed from the invitation envelope: the couple's address is the main block and
// follows the alignment choice, and the guest's is the return address. ReturnEdR5 and ReturnEdR6
// place the couple's block, ReturnEd5 and ReturnEd6 the guest's.
void TPrintForm::BitBtn3Click() {
  TRsvpEnvelopeJob job;
  job.couple = BlockOf(ReturnDBMemo, ReturnEdR5, ReturnEdR6, RSVPEnvCenterRadioButton->Checked());
  job.guest_return = BlockOf(ReturnMemo, ReturnEd5, ReturnEd6, false);
  job.landscape = RSVPLandDBCheckBox->Checked();
  job.barcode = RSVPBarCheckBox->Checked();
  job.delivery_point = RSVPDBPCCheckBox->Checked();
  PrintRsvpEnvelopes(job);
  AfterPrint(RSVPEnvAutoCheckBox);
}

void TPrintForm::RSVPPrintBitBtnClick() {
  // Prints RSVPMemo, the finished card with the guest's name, and not the setup text in
  // RSVPDBMemo.
  PrintRsvpCards(BlockOf(RSVPMemo, RSVPEd4, RSVPEd5, RSVPCardCenterRadioButton->Checked()),
                 RSVPLandCheckBox->Checked());
  AfterPrint(RSVPCardAutoCheckBox);
}

// Reads the edits and not the settings record, so a measure just typed counts before it is stored.
TPreviewGrid TPrintForm::TypedSheet() const {
  return ReadPreviewGrid(ColsEdit->Text(), RowsEdit->Text(), HeightEdit->Text(), WidthEdit->Text());
}

// A sheet of too many labels is told once: the measures refused last are
// not tried again (the preview stays as it was) until one of them changes.
void TPrintForm::UseLabelsCheckBoxClick(bool Reset) {
  // While options are being loaded the boxes do not yet agree with each other, so no layout is
  // made from them.
  if (!MailForm || loading_) return;
  const TPreviewGrid g = TypedSheet();
  if (sheet_refused_ && tried_sheet_ == g) return;
  tried_sheet_ = g;
  sheet_refused_ = !MailForm->Layout(g, FitLabelsCheckBox->Checked(), Reset);
  if (sheet_refused_) return;
  // The number comes from the cells really laid out, so the button tells how many places a fill
  // will offer.
  FillNextBitBtn->SetCaption("Fill Next " + std::to_string(MailForm->CellCount()));
  // Lets the new preview paint at once. Waiting messages are handled here, so other handlers may
  // run before this method returns.
  Application()->ProcessMessages();
}

// A measure of the sheet typed and left: the preview is laid out again when
// the sheet differs from the one last laid out or refused. The focus stays
// where the user sent it.
void TPrintForm::SheetEditExit() {
  // Before the first layout there is nothing to refresh; entering the Labels page makes it, so a
  // measure left on another page or too early is not lost.
  if (!MailForm || loading_ || !MailForm->HasCells() || ExtPageControl1->ActivePage() != Labels) return;
  const TPreviewGrid g = TypedSheet();
  if (tried_sheet_ == g) return;
  tried_sheet_ = g;
  sheet_refused_ = !MailForm->Layout(g, FitLabelsCheckBox->Checked(), false, false);
  if (sheet_refused_) return;
  FillNextBitBtn->SetCaption("Fill Next " + std::to_string(MailForm->CellCount()));
}

// Fills the sheet from the current guest onward, one guest to a cell. With 6 cells, a fill from
// the first guest holds guests 1 to 6 and leaves the table on 6; the next fill steps to 7 first.
void TPrintForm::FillNextBitBtnClick() {
  if (SeatingTreeMode()) {
    FillNextPlaceCards();
    return;
  }
  TvcVDBTable* g = Guests();
  if (!MailForm || !g || !g->Active()) return;
  try {
    // The sheet shown: the sheet's measures as last laid out.
    const Integer count = MailForm->CellCount() > 0 ? MailForm->CellCount() : LabelsPerFill();
    // Every cell is emptied before filling, so if the guests run out the rest of the sheet is
    // blank and not left from the fill before.
    for (Integer k = 0; k < MailForm->CellCount(); ++k) MailForm->Cell(static_cast<int>(k))->Clear();
    MailForm->EnterCell(0);
    FillNextBitBtn->SetCaption("Fill Next " + std::to_string(count));
    // A repeated fill goes on after the last guest filled; a fill on the
    // first guest starts with it.
    if (!g->Bof() && g->RecNo() > 1) g->Next();
    // The grid and the other pages' blocks follow once, at the end; the
    // cells stay as filled.
    {
      // Keeps the row change from writing to the current cell while the loop does so. The scope
      // exit clears the flag even if the table throws; otherwise later moves in the list would no
      // longer reach the label.
      fill_ = true;
      TScopeExit filled([&] { fill_ = false; });
      TControlsDisabled held(g);
      for (Integer passed = 0; passed < MailForm->CellCount() && !g->Eof(); ++passed) {
        MailForm->SetCurrentText(LabelBlock(CurrentGuest(), AddresseeCheckBox2->Checked(),
                                            UseTitleCheckBox2->Checked(), PlaceCardCheckBox->Checked()));
        // Leaves before moving on when the last cell is filled, so the table rests on the last
        // guest used. One step more and the next fill would skip a guest.
        if (passed + 1 >= MailForm->CellCount()) break;
        MailForm->NextLabel();
        g->Next();
      }
      // The bound controls are released before the rebuild, so the grid and the other pages show
      // the last guest filled. fill_ is still set at this point and protects the last cell.
      held.Close();
      vcDBGrid1RowChanged();
    }
    // Goes back to the first cell, so the next guest picked by hand goes there.
    MailForm->EnterCell(0);
  } catch (const Exception&) {
    MessageBeep();
  }
}

// Collects the sheet's measures, options and cell text into one job. The text is taken from the
// cells as they stand in the preview and is not built again from the guest table.
void TPrintForm::LabelPrintBitBtnClick() {
  if (!MailForm) return;
  Screen()->SetCursor(crHourGlass);
  TLabelSheet sheet;
  sheet.cols = ColsEdit->Text();
  sheet.rows = RowsEdit->Text();
  // What prints is what the preview shows: a sheet of too many labels was
  // refused there, so its columns and rows are the ones laid out last.
  if (MailForm->CellCount() > 0) {
    sheet.cols = std::to_string(MailForm->Grid().cols);
    sheet.rows = std::to_string(MailForm->Grid().rows);
  }
  sheet.height = HeightEdit->Text();
  sheet.width = WidthEdit->Text();
  sheet.top = LabelTopMargin->Text();
  sheet.left = LabelLeftMargin->Text();
  sheet.landscape = LabelLandCheckBox->Checked();
  sheet.place_cards = PlaceCardCheckBox->Checked();
  sheet.barcode = BarCode2CheckBox->Checked();
  sheet.delivery_point = DPBC2CheckBox->Checked();
  sheet.font.Assign(*MailForm->Font());
  sheet.cells = MailForm->CellLines();
  // Sets the cursor back when the method ends, also when printing throws.
  TScopeExit arrow([] { Screen()->SetCursor(crDefault); });
  PrintLabelSheet(sheet);
}

// A place card shows names only, so the barcode is switched off and its boxes are hidden. The
// seating boxes become usable when a seating file exists, and turning place cards off clears and
// disables them.
void TPrintForm::PlaceCardClick() {
  if (loading_) return;
  const bool on = PlaceCardCheckBox->Checked();
  if (on) {
    // Holds back the barcode box's own click; OptionClick at the end saves the whole set once.
    loading_ = true;
    BarCode2CheckBox->SetChecked(false);
    loading_ = false;
  }
  if (on) {
    if (os::FileExists(os::ResolvePath(DataFile(kSeatingFileName))))
      for (TCheckBox* b : {SeatingTreeCheckBox, TableCaptionCheckBox, ShowMenuCheckBox}) b->SetEnabled(true);
  } else {
    Application()->ProcessMessages();
    SeatingTreeCheckBox->SetChecked(false);
    for (TCheckBox* b : {SeatingTreeCheckBox, TableCaptionCheckBox, ShowMenuCheckBox}) b->SetEnabled(false);
  }
  BarCode2CheckBox->SetVisible(!on);
  DPBC2CheckBox->SetVisible(!on);
  OptionClick();
}

// Swaps the panel between the guest list and the seating tree. guest_controls_ holds what lies on
// the panel apart from the tree, so the two are never visible together. The name options of the
// label page are hidden with the list, because text from the tree does not use them.
void TPrintForm::ShowSeatingTree(bool on) {
  for (TControl* c : guest_controls_) c->SetVisible(!on);
  TreeView1->SetVisible(on);
  UseTitleCheckBox2->SetVisible(!on);
  // Two conditions meet here: the tree hides the barcode boxes and so does the place card option,
  // so leaving the tree must not bring them back while place cards are on.
  BarCode2CheckBox->SetVisible(!on && !PlaceCardCheckBox->Checked());
  DPBC2CheckBox->SetVisible(!on && !PlaceCardCheckBox->Checked());
  AddresseeCheckBox2->SetVisible(!on);
  if (MailForm) {
    MailForm->SetHint(std::string(on ? "Select a Label/Place Card - Select an individual from the Seating Tree"
                                     : "Select a label - Select an Individual in Left Column") +
                      "\nText too long for one line will wrap on-screen but will unwrap when printing");
    MailForm->SetShowHint(true);
  }
}

void TPrintForm::SeatingTreeCheckBoxClick() {
  if (loading_) return;
  const bool on = SeatingTreeCheckBox->Checked();
  // The whole guest list comes back with the guest controls: the household
  // filter stays off until asked for again.
  if (on && AddresseeCheckBox2->Checked()) AddresseeCheckBox2->SetChecked(false);
  ShowSeatingTree(on);
  // Read again each time the tree is switched on, so it follows the seating file as it is now.
  if (on) LoadSeatingTree();
}

void TPrintForm::LoadSeatingTree() {
  // Emptied first, so no old plan stays in view if the file is missing or cannot be read.
  TreeView1->Items()->Clear();
  const std::string path = os::ResolvePath(DataFile(kSeatingFileName));
  if (!os::FileExists(path)) {
    ShowMessage("No Seating Tree Data Found\n\nPlease Create a Seating Tree");
    SeatingTreeCheckBox->SetChecked(false);
    return;
  }
  // The file is decoded whole before a node is added; a damaged one brings a message and leaves
  // the tree empty, not half filled.
  TSeatingPlan plan;
  try {
    plan = DecodeSeatingFile(ReadSeatingBytes(path));
  } catch (const Exception& e) {
    ShowMessage(e.Message());
    SeatingTreeCheckBox->SetChecked(false);
    return;
  }
  TTreeNodes* items = TreeView1->Items();
  items->BeginUpdate();
  TTreeNode* table = nullptr;
  for (const std::vector<TSeatNode>& tree : plan.trees) {
    for (const TSeatNode& n : tree) {
      // Level 0 starts a new table, and any other level goes directly under the latest one. Deeper
      // levels are thus flattened to two, which TreeView1Change relies on when it takes a node's
      // parent as the table.
      if (n.level == 0 || !table) table = items->Add(nullptr, n.text);
      if (n.level != 0) items->AddChild(table, n.text);
    }
  }
  items->EndUpdate();
  TreeView1->FullExpand();
}

// Writes the chosen person into the current cell. A node without a parent is a table and is passed
// over. fill_ holds back the events that FillNextPlaceCards causes by moving the selection.
void TPrintForm::TreeView1Change(TTreeNode* Node) {
  if (fill_ || !SeatingTreeMode() || !MailForm || !Node || !Node->Parent()) return;
  MailForm->SetCurrentPlaceCard(PlaceCardText(Node->Text(), Node->Parent()->Text(), ShowMenuCheckBox->Checked(),
                                              TableCaptionCheckBox->Checked()));
}

// Fills the sheet from the tree, going on after the selected node or from the top when none is
// selected. The selection ends on the last person placed, which is how the next fill knows where
// to begin. If the tree ends first, the remaining cells stay blank.
void TPrintForm::FillNextPlaceCards() {
  if (!MailForm) return;
  TTreeNodes* items = TreeView1->Items();
  for (Integer k = 0; k < MailForm->CellCount(); ++k) MailForm->Cell(static_cast<int>(k))->Clear();
  MailForm->EnterCell(0);
  // A repeated fill goes on after the last guest filled.
  TTreeNode* node = TreeView1->Selected() ? TreeView1->Selected()->GetNext() : items->GetFirstNode();
  // Selecting a node fires TreeView1Change while the former cell is still current; without the
  // flag the new person would overwrite the one just placed.
  fill_ = true;
  Integer cell = 0;
  for (; node && cell < MailForm->CellCount(); node = node->GetNext()) {
    // Table nodes are stepped over and use up no cell.
    if (!node->Parent()) continue;
    TreeView1->SetSelected(node);
    MailForm->EnterCell(static_cast<int>(cell++));
    // The flag is lifted just for this call, now that the right cell is current, so the text is
    // written once and in the same way as for a click.
    fill_ = false;
    TreeView1Change(node);
    fill_ = true;
  }
  fill_ = false;
  MailForm->EnterCell(0);
}

}  // namespace planner
