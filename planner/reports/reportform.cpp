/*
 * Runs the guest report screen, where a tree of record kinds, an event list and a column checklist
 * decide which guests and fields of the shared guest table the grid shows. Choosing a kind or an
 * event leads to BuildReportFilter, which filters the table, counts the matches and remembers the
 * kind in force; printing reads that remembered kind, not the tree. Column checks switch the
 * Visible flag of the table's own fields, so PageLeft has to switch them back. FormShow prepares
 * the event list, the field names and the default columns before it selects the first kind.
 */
#include "planner/reports/reportform.h"

#include <algorithm>
#include <functional>

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/settings.h"
#include "planner/printing/reportprint.h"
#include "planner/reports/calligrapher.h"
#include "planner/core/pictures.h"
#include "gui/printers.h"
#include "gui/windraw.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace planner {

// The position is the key: the checklist rows, ReportColumnFields and HiddenGuestFields share it,
// and the code below uses fixed positions such as 4 and 5 for the child columns, 19 for attendant
// duty and 20 to 31 for lodging and travel. Reordering the items means changing those numbers too.
// Gift information has no field name because it opens a panel instead of a column.
const std::array<TReportColumnItem, 32> kReportColumnItems = {{
    {"Formal Addressee(s)", "Addressee"},   {"Title", "Title"},
    {"First Name", "FirstN"},               {"Last Name", "LastN"},
    {"This is a Child", "IsAKid"},          {"Childs Age", "KidsAge"},
    {"Address Line One", "AddLine1"},       {"Address Line Two", "AddLine2"},
    {"City", "City"},                       {"State/Province", "State"},
    {"Postal Code", "ZipCode"},             {"Country", "Country"},
    {"Phone Number", "Home_Phone"},         {"Guest Names", "Guest"},
    {"Gift Information *", ""},             {"Notes for This Party", "GuestMemo"},
    {"Menu Selection", "FirstNMenu"},       {"Guest Menu", "GuestMenu"},
    {"Group", "Group"},                     {"Attendant Duty *", "FirstAttendant"},
    {"Host/Hotel *", "Acc_Stay"},           {"Room Number *", "Acc_Room"},
    {"Hotel Address *", "Acc_Address"},     {"Hotel Phone *", "Acc_Phone"},
    {"Confirmation # *", "Acc_Confrm"},     {"Arrive Airport *", "Acc_ArrAt"},
    {"Arrive Time *", "Acc_Arive"},         {"Arrive Transport. *", "Acc_ATrans"},
    {"Local Transport. *", "Acc_LTrans"},   {"Depart Airport *", "Acc_DFrom"},
    {"Depart Time *", "Acc_Depart"},        {"Depart Transport. *", "Acc_DTrans"},
}};

// Counted from 1, as it is the suffix of the per-event field names, such as Gift1.
int ReportEventSlot = 1;
// Field names by checklist position. An entry stays empty when the item has no field or the guest
// table lacks it; 32 of the 40 entries are filled from the items.
std::array<std::string, 40> ReportColumnFields{};
int ReportColumnCount = 32;

namespace {

// The grid's columns in their order: field, width in characters, title.
struct TGridColumn {
  const char* field;
  int width;
  const char* title;
};
// The order here is the grid's and differs from the checklist's: Guest follows the child's age
// here but is item 13 there. A field without a row here cannot appear in the grid.
const TGridColumn kGridColumns[] = {
    {"Addressee", 25, "Formal Addressee(s)"}, {"Title", 4, "Title"},
    {"FirstN", 13, "First Name"},             {"LastN", 13, "Last Name"},
    {"IsAKid", 5, "Child"},                   {"KidsAge", 3, "Age"},
    {"Guest", 17, "Guest"},                   {"AddLine1", 15, "Address Line 1"},
    {"AddLine2", 15, "Address Line 2"},       {"City", 15, "City"},
    {"State", 5, "State"},                    {"ZipCode", 10, "Postal Code"},
    {"Country", 15, "Country"},               {"Home_Phone", 15, "Phone Number"},
    {"GuestMemo", 6, "Notes"},                {"FirstNMenu", 7, "Menu #"},
    {"GuestMenu", 10, "Guest Menu"},          {"Group", 21, "Group"},
    {"FirstAttendant", 12, "Attendant"},      {"Acc_Arive", 15, "Arive Time/Date"},
    {"Acc_ArrAt", 15, "Arrive Location"},     {"Acc_ATrans", 15, "Arrive Ride"},
    {"Acc_Stay", 15, "Hotel"},                {"Acc_Address", 15, "Hotel Address"},
    {"Acc_Room", 7, "Room #"},                {"Acc_Phone", 15, "Hotel Phone"},
    {"Acc_Confrm", 11, "Confirmation"},       {"Acc_LTrans", 16, "Local Transpotation"},
    {"Acc_Depart", 15, "Depart Time/Date"},   {"Acc_DFrom", 15, "Depart Location"},
    {"Acc_DTrans", 15, "Depart Ride"},
};

const char* const kShowAllGiftMessage =
    "Please Select an Item Other Than \"Show All Records\" for Gift Information.";
const char* const kMenusMessage = "Menus Only Valid With Ceremony/Reception. Please Select Ceremony/Reception.";
const char* const kShowAllEventMessage =
    "Please Select Item Other Than \"Show All Records\" for Selection to Take Effect";

constexpr int kLeftWidth = 149;
constexpr int kBottomHeight = 52;
constexpr int kGiftHeight = 70;

// The table belongs to the data module, so filters, sort order and field visibility set through it
// outlast this form's own controls.
TvcVDBTable* Guests() { return DataForm->vcTable4; }

TLabel* AddLabel(TWinControl* parent, const std::string& name, const std::string& text, int x, int y) {
  auto* l = new TLabel(parent);
  if (!name.empty()) l->SetName(name);
  l->SetParent(parent);
  l->SetCaption(text);
  l->SetLeft(x);
  l->SetTop(y);
  return l;
}

TPanel* AddPanel(TWinControl* parent, const std::string& name) {
  auto* p = new TPanel(parent);
  p->SetName(name);
  p->SetParent(parent);
  p->SetCaption("");
  return p;
}

// Smart selection of the lodging and attendant kinds: the items marked "*"
// that belong to them. Lodgings take the stay and travel fields in place of
// the postal address.
void CheckLodgingColumns(TCheckListBox* list) {
  // Positions 6 to 10 run from address line one to the postal code, 20 to 31 from the hotel to the
  // departure transport. Only the checkmarks change; ApplyReportColumnChecks must follow to change
  // the grid.
  for (int p = 6; p <= 10; ++p) list->SetChecked(p, false);
  for (int p = 20; p <= 31; ++p) list->SetChecked(p, true);
}

}  // namespace

TReportForm::TReportForm(TComponent* AOwner) : TShellForm(AOwner, "ReportForm", "Reports") {
  SetClientWidth(765);
  SetClientHeight(444);
  TDataSource* guests = DataForm->GuestvcDataSource;
  // Until a filter has been applied, a print counts as one of all guests.
  kind_in_force_.show_all = true;

  // ---- Left column: kinds, event, columns ----
  Panel1 = AddPanel(this, "Panel1");
  Panel1->SetBevelOuter(bvNone);
  TreeView1 = MakeControl<TTreeView>(Panel1, "TreeView1", 0, 0, kLeftWidth, 156);
  TreeView1->SetReadOnly(true);
  TreeView1->SetHideSelection(false);
  TreeView1->SetIndent(16);
  {
    // The order of adding fixes each node's absolute index, which the rest of the form uses to
    // name a kind: 0 shows all, 14 is lodgings, 15 attendants, 16 the guest-of heading and, before
    // settings add more, 19 the menus. A node inserted in between shifts those after it.
    TTreeNodes* n = TreeView1->Items();
    n->Add(nullptr, "Show All Records");
    TTreeNode* invited = n->Add(nullptr, "Invited To Event");
    n->AddChild(invited, "Yes Invited");
    n->AddChild(invited, "Not Invited");
    TTreeNode* rsvp = n->Add(nullptr, "RSVP (when invited)");
    for (const char* s : {"RSVP'ed  Yes", "RSVP'ed  No", "RSVP None"}) n->AddChild(rsvp, s);
    TTreeNode* gifts = n->Add(nullptr, "Gifts (when gift exists)");
    for (const char* s : {"Thank-You Sent", "Thanks Not Sent", "Registered", "Not Registered", "Return/Exchange"})
      n->AddChild(gifts, s);
    n->Add(nullptr, "All Need Lodgings");
    n->Add(nullptr, "All who are Attendants");
    TTreeNode* of = n->Add(nullptr, "All Guest Of");
    n->AddChild(of, "Bride");
    n->AddChild(of, "Groom");
    n->Add(nullptr, "Menus + Yes RSVP");
  }
  TreeView1->OnChange = [this](TObject*, TTreeNode*) { TreeView1Change(); };
  TreeView1->OnExpanding = [this](TObject*, TTreeNode* node, bool&) { TreeView1Expanding(node); };

  Label6 = AddLabel(Panel1, "Label6", "Select Event", 4, 159);
  Label7 = AddLabel(Panel1, "Label7", "Events Do Not Apply", 4, 177);
  for (TLabel* l : {Label6, Label7}) l->Font()->SetColor(clRed);
  ComboBox1 = MakeControl<TComboBox>(Panel1, "ComboBox1", 2, 173, kLeftWidth - 4, 21);
  ComboBox1->SetStyle(csDropDownList);
  ComboBox1->SetDropDownCount(9);
  ComboBox1->OnClick = [this](TObject*) { ComboBox1Click(); };
  ComboBox1->OnChange = [this](TObject*) { ComboBox1Change(); };

  Panel6 = AddPanel(Panel1, "Panel6");
  Panel6->SetCaption("Check Fields To Display");
  Panel6->Font()->SetColor(clRed);
  FieldCheckListBox = MakeControl<TCheckListBox>(Panel1, "FieldCheckListBox", 0, 216, kLeftWidth, 150);
  for (const TReportColumnItem& item : kReportColumnItems) FieldCheckListBox->Items()->Add(item.caption);
  FieldCheckListBox->OnClickCheck = [this](TObject*) { FieldCheckListBoxClickCheck(FieldCheckListBox->ItemIndex()); };
  SmartCheckBox = MakeCaptioned<TCheckBox>(Panel1, "SmartCheckBox", "Smart Field Select *", 2, 370, 145, 17);

  // ---- The grid ----
  vcDBGrid1 = MakeControl<TvcDBGrid>(this, "vcDBGrid1", kLeftWidth, 0, 600, 300);
  vcDBGrid1->SetUseTFields(false);
  vcDBGrid1->SetOptions({dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines,
                         dgRowLines, dgTabs, dgConfirmDelete, dgCancelOnExit, dgWordWrap, dgPerfectRowFit});
  vcDBGrid1->SetTitleAlignment(taCenter);
  vcDBGrid1->SetTitleLines(1);
  vcDBGrid1->SetTitleButtons(false);
  vcDBGrid1->SetIndicatorColor(icBlack);
  vcDBGrid1->SetDataSource(guests);
  vcDBGrid1->OnCalcCellColors = [](TObject*, TField*, TGridDrawState, bool Highlight, TFont* AFont, TBrush* ABrush) {
    // The report shows no selection colour.
    if (!Highlight) return;
    ABrush->SetColor(clWhite);
    AFont->SetColor(clBlack);
  };

  // ---- Gift panel ----
  Panel8 = AddPanel(this, "Panel8");
  Panel8->SetVisible(false);
  // The index picks both the label slot and the shared heading, so screen and print use the same
  // captions. The data field is left open here; BindGiftControls sets it for the event.
  auto gift_edit = [&](const char* name, int i, int x, int w) {
    GiftLabel[i] = AddLabel(Panel8, "GiftLabel" + std::to_string(i + 1), kReportGiftHeadings[i], x, 3);
    auto* e = MakeControl<TDBEdit>(Panel8, name, x, 18, w, 21);
    e->SetDataSource(guests);
    return e;
  };
  DBEdit1 = gift_edit("DBEdit1", 0, 4, 220);
  DBEdit2 = gift_edit("DBEdit2", 1, 228, 140);
  DBEdit3 = gift_edit("DBEdit3", 2, 372, 90);
  DBEdit4 = gift_edit("DBEdit4", 3, 466, 90);
  auto gift_box = [&](const char* name, const char* caption, int x, int w) {
    auto* b = MakeCaptioned<TDBCheckBox>(Panel8, name, caption, x, 46, w, 17);
    b->SetDataSource(guests);
    b->SetValueChecked("True");
    b->SetValueUnchecked("False");
    return b;
  };
  DBCheckBox1 = gift_box("DBCheckBox1", "Thank You Sent", 4, 110);
  DBCheckBox2 = gift_box("DBCheckBox2", "Registered", 120, 90);
  DBCheckBox3 = gift_box("DBCheckBox3", "Return/Exchange", 214, 120);
  NotesBitBtn = MakeCaptioned<TBitBtn>(Panel8, "NotesBitBtn", "Gift Notes", 466, 42, 90, 25);
  SetButtonGlyph(NotesBitBtn, "GL_CARD");
  NotesBitBtn->OnClick = [this](TObject*) { NotesBitBtnClick(); };
  vcMemoDialog1 = new TvcMemoDialog(this);
  vcMemoDialog1->SetName("vcMemoDialog1");
  vcMemoDialog1->SetDataSource(guests);
  vcMemoDialog1->SetCaption("Gift Notes");
  vcMemoDialog1->SetDlgWidth(561);
  vcMemoDialog1->SetDlgHeight(396);

  // ---- Bottom bar ----
  Panel3 = AddPanel(this, "Panel3");
  PersonsHintLabel = AddLabel(Panel3, "PersonsHintLabel", "Blue Names Match Query", 6, 6);
  PersonsHintLabel->Font()->SetColor(clBlue);
  PersonsSummaryLabel = AddLabel(Panel3, "PersonsSummaryLabel", "Adults", 6, 28);
  PersonsSummaryLabel->Font()->SetColor(clRed);
  PersonsSummaryLabel->Font()->SetStyle({fsBold});
  AgeLabel = AddLabel(Panel3, "AgeLabel", "Children's Age", 250, 6);
  AgesComboBox = MakeControl<TComboBox>(Panel3, "AgesComboBox", 250, 22, 100, 21);
  AgesComboBox->SetStyle(csDropDownList);
  // Hidden until BuildReportFilter has a count or ages to show.
  for (TControl* c : std::initializer_list<TControl*>{PersonsHintLabel, PersonsSummaryLabel, AgeLabel, AgesComboBox})
    c->SetVisible(false);
  DBNavigator1 = MakeControl<TvcDBNavigator>(Panel3, "DBNavigator1", 356, 14, 100, 25);
  DBNavigator1->SetVisibleButtons({nbsFirst, nbsPrior, nbsNext, nbsLast});
  DBNavigator1->SetDataSource(guests);
  DBNavigator1->SetBounds(356, 14, 100, 25);
  PrintReportBitBtn = MakeCaptioned<TBitBtn>(Panel3, "PrintReportBitBtn", "&Print", 462, 14, 60, 25);
  SetButtonGlyph(PrintReportBitBtn, "GL_PRINT");
  PrintReportBitBtn->OnClick = [this](TObject*) { PrintReportBitBtnClick(); };
  LandScapeCheckBox = MakeCaptioned<TCheckBox>(Panel3, "LandScapeCheckBox", "Landscape", 528, 4, 90, 17);
  LandScapeCheckBox->SetChecked(true);
  SortByComboBox = MakeControl<TComboBox>(Panel3, "SortByComboBox", 528, 24, 100, 21);
  SortByComboBox->SetStyle(csDropDownList);
  for (const char* s : {"Last Name", "Zip Code", "Group Name"}) SortByComboBox->Items()->Add(s);
  SortByComboBox->SetItemIndex(0);
  SortByComboBox->OnChange = [this](TObject*) { SortByComboBoxChange(); };

  FontDialog1 = new TFontDialog(this);
  FontDialog1->SetName("FontDialog1");
  PrintDialog1 = new TPrintDialog(this);
  PrintDialog1->SetName("PrintDialog1");
  // Before this point Resize returns early, because the controls it places may not exist yet. The
  // bounds given above are mostly provisional; the call below sets the real ones.
  built_ = true;
  Resize();
}

TReportForm::~TReportForm() = default;

// Lays out the bottom bar, the left column and the grid from the client size. At 765 by 444 the
// area above the bar is 392 high and the grid 616 wide; with the gift panel open the grid is 322
// high. The lower limits keep a very small window from giving negative sizes.
void TReportForm::Resize() {
  TShellForm::Resize();
  if (!built_) return;
  const Integer w = ClientWidth(), h = ClientHeight();
  const Integer top_h = std::max<Integer>(h - kBottomHeight, 0);
  Panel3->SetBounds(0, top_h, w, kBottomHeight);
  Panel1->SetBounds(0, 0, kLeftWidth, top_h);
  const Integer right_w = std::max<Integer>(w - kLeftWidth, 0);
  const Integer gift_h = Panel8->Visible() ? kGiftHeight : 0;
  // Placed even while hidden, so it is in position when it is shown.
  Panel8->SetBounds(kLeftWidth, top_h - kGiftHeight, right_w, kGiftHeight);
  vcDBGrid1->SetBounds(kLeftWidth, 0, right_w, std::max<Integer>(top_h - gift_h, 0));
  Panel6->SetBounds(0, 198, kLeftWidth, 18);
  SmartCheckBox->SetBounds(2, std::max<Integer>(top_h - 19, 236), kLeftWidth - 4, 17);
  FieldCheckListBox->SetBounds(0, 216, kLeftWidth, std::max<Integer>(SmartCheckBox->Top() - 218, 20));
}

// Gives null for an index outside the tree.
TTreeNode* TReportForm::Node(int idx) const {
  const TTreeNodes* n = TreeView1->Items();
  return idx >= 0 && idx < n->Count() ? n->Item(idx) : nullptr;
}

// No selection counts as index 0, show all records.
int TReportForm::SelectedKind() const {
  TTreeNode* s = TreeView1->Selected();
  return s ? s->AbsoluteIndex() : 0;
}

// ---- Show sequence ----------------------------------------------------------------------------

void TReportForm::FormShow() {
  SortByComboBox->SetItemIndex(0);
  TvcVDBTable* t = Guests();
  // A pending guest with neither first nor last name is cancelled first, so that the next block
  // does not post a blank record.
  try {
    if (t->Active() && t->FieldByName("FirstN")->AsString().empty() && t->FieldByName("LastN")->AsString().empty())
      t->Cancel();
  } catch (const Exception&) {
    // An empty guest that cannot be cancelled is posted or kept below.
  }
  try {
    if (t->State() == dsEdit || t->State() == dsInsert) t->Post();
  } catch (const Exception&) {
    // The guest stays in edit with what was typed; saving all names the table.
  }
  // The list must be filled before an item can be selected in it.
  FillReportEventCombo();
  ComboBox1->SetItemIndex(0);
  ReportEventSlot = 1;
  BindGiftControls(1);
  // The field names come first: ApplyReportColumnChecks finds each column through them, and it
  // reads the checks set in between.
  BuildReportColumnFields();
  SetDefaultReportChecks(true);
  ApplyReportColumnChecks();
  // The tree keeps its nodes between showings, so adding them again would double them.
  if (!settings_kinds_added_) {
    settings_kinds_added_ = true;
    AddSettingsKinds();
  }
  TreeView1->FullCollapse();
  // Choosing the kind already chosen would not run the change handler.
  if (TreeView1->Selected() == Node(0)) TreeView1Change();
  else TreeView1->SetSelected(Node(0));
}

// Adds a child node for each caption found in the settings and records, in the same order, what it
// stands for. Empty captions are skipped, so a child's place does not tell its number. With only
// GuestOf3 and GuestOf5 filled in, the recorded fields are GuestOfCk3 and GuestOfCk5.
void TReportForm::AddSettingsKinds() {
  TTreeNodes* n = TreeView1->Items();
  TTreeNode* of = Node(16);
  for (int k = 3; k <= 6; ++k) {
    const std::string caption = ReadSettingString("GuestOf" + std::to_string(k));
    if (caption.empty()) continue;
    n->AddChild(of, caption);
    extras_.guest_of_fields.push_back("GuestOfCk" + std::to_string(k));
  }
  // Looked up only after the loop above, because each child added there pushes the menus node down
  // by one: two of them move it from index 19 to 21.
  TTreeNode* menus = Node(17 + extras_.GuestOfChildren());
  for (int k = 1; k <= 8; ++k) {
    const std::string caption = ReadSettingString("MenuItem" + std::to_string(k));
    if (caption.empty()) continue;
    n->AddChild(menus, caption);
    // Keeps the real menu number: if MenuItem2 is empty, the second child stands for menu 3.
    extras_.menu_numbers.push_back(k);
  }
}

void TReportForm::FillReportEventCombo() {
  ComboBox1->Items()->Clear();
  // Events without a name keep their empty line, so that item index plus one remains the event
  // number.
  for (int n = 1; n <= 9; ++n) ComboBox1->Items()->Add(Trim(ReadSettingString("Event" + std::to_string(n))));
}

void TReportForm::BuildReportColumnFields() {
  ReportColumnFields.fill("");
  for (int p = 0; p < 32; ++p) {
    TField* f = Guests()->FindField(kReportColumnItems[p].field);
    if (*kReportColumnItems[p].field && f) ReportColumnFields[p] = f->FieldName();
  }
  ReportColumnCount = 32;
}

// With ClearAll the checks become title, first and last name, both address lines, city, state and
// postal code: positions 1 to 10 without the child columns 4 and 5. Without it only those two are
// cleared.
void TReportForm::SetDefaultReportChecks(bool ClearAll) {
  if (ClearAll)
    for (int p = 0; p < FieldCheckListBox->Items()->Count(); ++p) FieldCheckListBox->SetChecked(p, p >= 1 && p <= 10);
  FieldCheckListBox->SetChecked(4, false);
  FieldCheckListBox->SetChecked(5, false);
}

// ---- Columns ----------------------------------------------------------------------------------

namespace {

// The grid shows the visible fields among its columns, in its own order.
void RefreshGridColumns(TvcDBGrid* grid) {
  // The list is rebuilt whole from the Visible flags, so a column checked again returns to its
  // fixed place and not to the end. Call this after the flags have changed.
  TStringList lines;
  for (const TGridColumn& c : kGridColumns) {
    TField* f = Guests()->FindField(c.field);
    if (f && f->Visible()) lines.Add(std::string(c.field) + "\t" + std::to_string(c.width) + "\t" + c.title + "\tF");
  }
  grid->SetSelected(lines);
}

// Changes the field's visibility and notes a hidden field's name at the same position, which is
// how PageLeft finds what to show again. Positions without a field are ignored.
void SetColumnField(int p, bool v) {
  TField* f = ReportColumnFields[p].empty() ? nullptr : Guests()->FindField(ReportColumnFields[p]);
  if (!f) return;
  f->SetVisible(v);
  HiddenGuestFields[p] = v ? std::string() : f->FieldName();
}

}  // namespace

void TReportForm::ApplyReportColumnChecks() {
  // Held while up to 32 fields change, so that bound controls do not follow every single step. The
  // grid is refreshed once afterwards.
  Guests()->DisableControls();
  for (int p = 0; p < ReportColumnCount; ++p) SetColumnField(p, FieldCheckListBox->Checked(p));
  Guests()->EnableControls();
  RefreshGridColumns(vcDBGrid1);
  // The gift item has no field, so its check acts on the panel.
  SetGiftPanelVisible(FieldCheckListBox->Checked(kGiftItem));
}

void TReportForm::ShowColumn(int p, bool v) {
  Guests()->DisableControls();
  SetColumnField(p, v);
  Guests()->EnableControls();
  RefreshGridColumns(vcDBGrid1);
}

void TReportForm::SetGiftPanelVisible(bool v) {
  // Nothing to lay out when the state stays the same; otherwise Resize takes the panel's height
  // from the grid or gives it back.
  if (Panel8->Visible() == v) return;
  Panel8->SetVisible(v);
  Resize();
}

// The table holds one set of gift fields per event, named with the number at the end: event 3
// binds Gift3, GiftStore3, GiftNote3 and so on. Edits go to the event bound last.
void TReportForm::BindGiftControls(int n) {
  const std::string num = std::to_string(n);
  DBEdit1->SetDataField("Gift" + num);
  DBEdit2->SetDataField("GiftStore" + num);
  DBEdit3->SetDataField("GiftDate" + num);
  DBEdit4->SetDataField("ThankDate" + num);
  DBCheckBox1->SetDataField("ThankYou" + num);
  DBCheckBox2->SetDataField("Register" + num);
  DBCheckBox3->SetDataField("Return" + num);
  vcMemoDialog1->SetDataField("GiftNote" + num);
}

void TReportForm::FieldCheckListBoxClickCheck(int p) {
  // The index is negative when no row is selected.
  if (p < 0 || p >= 32) return;
  const bool checked = FieldCheckListBox->Checked(p);
  if (p == kGiftItem) {
    if (SelectedKind() == 0) {
      ShowMessage(kShowAllGiftMessage);
      SetGiftPanelVisible(false);
      // The click has already changed the box, so a refusal has to take the check out again.
      FieldCheckListBox->SetChecked(p, false);
      return;
    }
    SetGiftPanelVisible(checked);
    return;
  }
  // Guest menus apply to the first event only; ComboBox1Change clears this check when another
  // event is chosen.
  if (p == kGuestMenuItem && ReportEventSlot != 1) {
    ShowMessage(kMenusMessage);
    FieldCheckListBox->SetChecked(p, false);
    return;
  }
  ShowColumn(p, checked);
}

void TReportForm::PageLeft() {
  TvcVDBTable* t = Guests();
  t->DisableControls();
  vcDBGrid1->SetVisible(false);
  // Taken by reference, because clearing the name is part of the work: an empty entry means
  // nothing is hidden at that position.
  for (std::string& name : HiddenGuestFields) {
    if (name.empty()) continue;
    if (TField* f = t->FindField(name)) f->SetVisible(true);
    name.clear();
  }
  RefreshGridColumns(vcDBGrid1);
  vcDBGrid1->SetVisible(true);
  t->EnableControls();
  SortByComboBox->SetItemIndex(0);
}

// ---- Tree, event, sort ------------------------------------------------------------------------

void TReportForm::TreeView1Change() {
  BuildReportFilter();
  // With no guest left there is no record for the gift controls to edit. The check itself stays,
  // so a later event change can open the panel again.
  if (Guests()->IsEmpty()) SetGiftPanelVisible(false);
}

void TReportForm::TreeView1Expanding(TTreeNode*) {
  // Closes the other branches before this one opens, so smart selection shows one branch at a
  // time.
  if (SmartCheckBox->Checked()) TreeView1->FullCollapse();
}

void TReportForm::ComboBox1Click() {
  // Showing all records depends on no event, so the choice is refused and the list goes back to
  // the first event.
  if (SelectedKind() != 0) return;
  ShowMessage(kShowAllEventMessage);
  ComboBox1->SetItemIndex(0);
}

void TReportForm::ComboBox1Change() {
  if (DataBusy) return;
  ReportEventSlot = ComboBox1->ItemIndex() + 1;
  // With nothing selected the item index is -1, which would give slot 0 and field names that start
  // at 1 would not match.
  if (ReportEventSlot < 1) ReportEventSlot = 1;
  if (ReportEventSlot != 1) FieldCheckListBox->SetChecked(kGuestMenuItem, false);
  // The gift controls always follow the event, so a gift panel opened later
  // edits the event the report shows.
  BindGiftControls(ReportEventSlot);
  BuildReportFilter();
  if (SelectedKind() != 0 && FieldCheckListBox->Checked(kGiftItem)) SetGiftPanelVisible(!Guests()->IsEmpty());
}

void TReportForm::SortByComboBoxChange() {
  if (DataBusy) return;
  // In the order of the sort list's items: last name, zip code, group name.
  static const char* const kIndexes[3] = {"LastN", "ZipCode", "Group"};
  const int i = SortByComboBox->ItemIndex();
  if (i < 0 || i > 2) return;
  TvcVDBTable* t = Guests();
  TControlsDisabled held(t);
  t->SetIndexFieldNames(kIndexes[i]);
  // Changing the order keeps no useful place in the list, so the grid starts from the top.
  t->First();
  held.Close();
}

void TReportForm::NotesBitBtnClick() {
  vcMemoDialog1->SetDataField("GiftNote" + std::to_string(ReportEventSlot));
  vcMemoDialog1->Execute();
}

// ---- Kinds ------------------------------------------------------------------------------------

void TReportForm::ApplyFilter(const std::string& filter) {
  TvcVDBTable* t = Guests();
  TControlsDisabled held(t);
  t->SetFilter(filter);
  t->SetFiltered(true);
  // Waiting messages are handled here while the controls are still held, so other handlers of the
  // program can run in the middle of a filter change.
  Application()->ProcessMessages();
  held.Close();
}

namespace {

// Counts the persons of `kind` over the guests as now filtered for it; the
// two-count kinds filter once more for the second count and back.
TReportCounts CountKind(const TReportKind& kind, int n, const std::function<void(const std::string&)>& apply) {
  TvcVDBTable* t = Guests();
  // These kinds need adults and children told apart, so the guests are counted by
  // CountReportPersons instead of by record count.
  if (kind.counting == TReportCounting::AdultsChildren)
    return CountReportPersons(t, kind.invited_state, kind.rsvp_state, n);
  TReportCounts c;
  // A count filter stands in for the kind's own filter only while counting. Without one, the
  // records are those already filtered.
  if (!kind.count_filter.empty()) apply(kind.count_filter);
  c.records = t->RecordCount();
  if (!kind.companion_filter.empty()) {
    apply(kind.companion_filter);
    c.second_records = t->RecordCount();
  }
  // Puts the kind's own filter back if either count replaced it; otherwise the table was never
  // changed and a needless refilter is avoided.
  if (!kind.count_filter.empty() || !kind.companion_filter.empty()) apply(kind.filter);
  return c;
}

}  // namespace

// Ends in one of three ways. Show all removes the filter; a heading leaves the previous filter and
// kind in force; any other kind is filtered, recorded, counted and described in the bottom bar.
// The labels and the age list are cleared first, so none of them can describe an earlier kind.
void TReportForm::BuildReportFilter() {
  const int idx = SelectedKind();
  const int n = ReportEventSlot;
  const bool smart = SmartCheckBox->Checked();
  TTreeNode* node = TreeView1->Selected();
  Screen()->SetCursor(crHourGlass);
  PersonsHintLabel->SetVisible(false);
  PersonsSummaryLabel->SetVisible(false);
  // Starts again from the default checks, so columns added for the previous kind do not pile up.
  if (smart) SetDefaultReportChecks(true);
  ComboBox1->SetVisible(ReportKindUsesEvent(idx));
  AgesComboBox->Items()->Clear();
  AgesComboBox->SetVisible(false);
  AgeLabel->SetVisible(false);
  AgeLabel->SetCaption("Children's Age");
  // Restores the cursor on each return below and also when filtering throws.
  TScopeExit arrow([] { Screen()->SetCursor(crDefault); });

  const TReportKind kind = ReportKindOf(idx, node ? node->Text() : std::string(), n, ComboBox1->Text(), extras_);
  if (kind.show_all) {
    Guests()->SetFilter("");
    Guests()->SetFiltered(false);
    if (smart) ApplyReportColumnChecks();
    kind_in_force_ = kind;
    return;
  }
  PersonsHintLabel->SetCaption("Records for " + (node ? node->Text() : std::string()));
  // Returns before kind_in_force_ is set, so a print still describes the guests the grid really
  // shows.
  if (kind.heading) return;

  // The kind's own columns are added to the defaults: the gift panel for gift kinds, hotel and
  // travel for index 14, attendant duty for index 15. They reach the grid only through the last
  // call.
  if (smart) {
    if (kind.gift) FieldCheckListBox->SetChecked(kGiftItem, true);
    if (idx == 14) CheckLodgingColumns(FieldCheckListBox);
    if (idx == 15) FieldCheckListBox->SetChecked(19, true);
    ApplyReportColumnChecks();
  }
  ApplyFilter(kind.filter);
  // Recorded after ApplyFilter has returned. The event is kept with the kind because the event
  // list can change while a heading is selected, which leaves the old filter in place.
  kind_in_force_ = kind;
  event_in_force_ = n;
  PersonsHintLabel->SetCaption(kind.hint);
  PersonsHintLabel->SetVisible(true);
  // Counting may filter the table again, but CountKind ends with the kind's own filter in force.
  const TReportCounts counts = CountKind(kind, n, [this](const std::string& f) { ApplyFilter(f); });
  PersonsSummaryLabel->SetCaption(ReportCountsLine(kind.counting, counts));
  PersonsSummaryLabel->SetVisible(true);
  if (kind.counting == TReportCounting::AdultsChildren) {
    for (const std::string& e : ReportAgeEntries(counts)) AgesComboBox->Items()->Add(e);
    AgeLabel->SetVisible(true);
    AgesComboBox->SetVisible(true);
    AgesComboBox->SetItemIndex(0);
  }
}

// ---- Printing ---------------------------------------------------------------------------------

// What the lines around a printed report say. They describe the guests the
// table shows now: for all guests, no title and their number; otherwise the
// caption of the kind whose filter is in force (a heading keeps the kind
// before it) and its counts taken again, so edits since the kind was chosen
// count too.
void TReportForm::PrintedTexts(bool& with_title, std::string& title, std::string& counts) {
  TvcVDBTable* t = Guests();
  // An unfiltered table is reported as all guests even if a kind is still remembered.
  if (kind_in_force_.show_all || !t->Filtered()) {
    with_title = false;
    title.clear();
    counts = std::to_string(t->RecordCount()) + " Individuals";
    return;
  }
  with_title = true;
  title = kind_in_force_.hint;
  auto apply = [this](const std::string& f) { ApplyFilter(f); };
  // Uses the event the filter was built for, which can differ from ReportEventSlot after a change
  // under a heading.
  counts = ReportCountsLine(kind_in_force_.counting, CountKind(kind_in_force_, event_in_force_, apply));
}

// Asks for font and printer, posts the open edit, then gathers the report from the screen and
// prints it. Cancelling either dialog leaves the table untouched.
void TReportForm::PrintReportBitBtnClick() {
  // The stop-printing window lets messages through: a second click while a
  // report prints is not a second report.
  if (Printer()->Printing()) return;
  const bool gift = FieldCheckListBox->Checked(kGiftItem);
  FontDialog1->Device = fdBoth;
  // Each print starts from Arial 10, whatever font was chosen the time before.
  FontDialog1->Font()->SetName("Arial");
  FontDialog1->Font()->SetSize(10);
  if (!FontDialog1->Execute()) return;
  if (!PrintDialog1->Execute()) return;
  TvcVDBTable* t = Guests();
  // Posted before anything is counted or printed, so that the guest being edited appears with the
  // values just typed.
  if (t->State() == dsEdit || t->State() == dsInsert) t->Post();

  TGuestReport report;
  report.guests = t;
  report.landscape = LandScapeCheckBox->Checked();
  // The question is asked only when the formal addressee column is checked.
  report.calligraphy = FieldCheckListBox->Checked(0) && AskCalligrapherFormat();
  report.gift_slot = gift ? ReportEventSlot : 0;
  report.screen_ppi = GetDeviceCaps(Canvas()->Handle(), LOGPIXELSX);
  // Fields are numbered from 0, but the width list also counts the indicator column, hence the
  // offset: with an offset of 1, field 0 takes width 1. The widths are the current ones, including
  // columns the user has resized.
  for (int k = 0; k < vcDBGrid1->GetFieldCount(); ++k)
    report.columns.push_back({vcDBGrid1->GetFields(k), vcDBGrid1->GetColWidthsPixels(k + vcDBGrid1->IndicatorOffset())});
  PrintedTexts(report.with_title, report.title, report.counts);
  // A report of all guests has no title and names no companions; the menu number stays empty.
  if (report.with_title) report.companion_menu = kind_in_force_.companion_menu;
  PrintGuestReport(report, *FontDialog1->Font());
}

}  // namespace planner
