/*
 * Edits one seating plan held in two trees side by side, where top-level nodes are tables and the
 * nodes below them guests. CurrentPlan flattens both trees for SaveButtonClick, and
 * LoadBitBtnClick builds them again from the file once it has been decoded without error.
 * CurrentSeatingTree remembers the tree last clicked, and the icon, new guest and delete buttons
 * work from it. A visible EditedLabel stands for unsaved changes and is what the save hook tests,
 * while SaveFailure carries the reason of a failed save to that hook. FormShow fills the image
 * lists before it loads a plan.
 */
#include "planner/seating_budget/seating.h"

#include <cstdlib>

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/pictures.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/os/files.h"
#include "platform/rtl/sysutils.h"

namespace planner {

TSeatingForm* SeatingForm = nullptr;
// Taken from the plan file on load and handed back by CurrentPlan, so a plan keeps it through
// loading and saving.
int SeatingFileCounter = 0;

// A node's state index is a position in this list and goes into the saved plan, so moving an entry
// would change the icons of saved seats. The buttons of the first column cover positions 0 to 9;
// QUESTN at 10 has none.
const std::array<const char*, 11> kSeatStateIcons = {"PLACE", "COUPLE", "KID",   "FEMALE", "MALE",  "GUEST",
                                                     "MEMBER", "HAPPY", "CHECK", "DONT",   "QUESTN"};
// Positions in this list are saved as image indexes, so the order is fixed here too. PNTHAPPY at 1
// has no button, which is why the values in the second column run one ahead of the rows after the
// first.
const std::array<const char*, 13> kSeatImageIcons = {"FILLER",   "PNTHAPPY", "CHECK", "DONT", "NOSMOKE",
                                                     "WHEELCHR", "HIGHCHR",  "APPLE", "FISH", "BIRD",
                                                     "FISHBIRD", "KOSHER",   "HAPPY"};

namespace {

// Text of the filler table that a drop puts into a tree left without nodes. It gives the next
// guest something to land on, since a guest can be dropped only on a highlighted node.
const char* const kDropPlaceholder = "empty";

constexpr Integer kLeftPanelWidth = 70;
constexpr Integer kRightPanelWidth = 129;
constexpr Integer kProgressHeight = 10;
// Tags of the image buttons start here; the state buttons' tags are their numbers.
constexpr Integer kImageButtonTag = 100;

// A 16 x 16 picture by resource name; null when there is none.
std::unique_ptr<TBitmap> LoadPicture(const std::string& name) {
  // Looking for the file first means a picture that does not exist gives null without an
  // exception; one that is there but cannot be loaded ends in null through the catch.
  if (FindResourceFile("bitmaps", name, {".bmp", ".png"}).empty()) return nullptr;
  auto bmp = std::make_unique<TBitmap>();
  try {
    bmp->LoadFromResourceName(name);
  } catch (const Exception&) {
    return nullptr;
  }
  if (bmp->Width() != 16 || bmp->Height() != 16) {
    auto fitted = std::make_unique<TBitmap>(16, 16);
    fitted->Canvas()->StretchDraw(Rect(0, 0, 16, 16), bmp.get());
    return fitted;
  }
  return bmp;
}

// Copies the guests that follow `table` (its children) under `into`.
void CopyGuests(TTreeNode* table, TTreeNode* into, TTreeNodes* items) {
  // Only direct children are copied, in order and with both their icons, which is enough for a
  // plan of two levels.
  for (Integer i = 0; i < table->Count(); ++i) {
    TTreeNode* g = table->Item(i);
    TTreeNode* n = items->AddChild(into, g->Text());
    n->SetImageIndex(g->ImageIndex());
    n->SetStateIndex(g->StateIndex());
  }
}

// Gives the table a node belongs to: a guest yields its table, a table yields itself, and null
// stays null.
TTreeNode* RootOf(TTreeNode* n) {
  while (n && n->Parent()) n = n->Parent();
  return n;
}

}  // namespace

void TSeatIconList::Load(const std::vector<const char*>& names) {
  // Starting from empty keeps the positions right when the window is shown again; otherwise a
  // second load would append after the first.
  list.Clear();
  list.SetSize(16, 16);
  present.clear();
  for (const char* name : names) {
    std::unique_ptr<TBitmap> bmp = LoadPicture(name);
    if (bmp) {
      list.AddMasked(*bmp, clDefault);
    } else {
      // Keeps the numbers of the pictures after it; shows nothing.
      TBitmap blank(16, 16);
      list.AddMasked(blank, clWhite);
    }
    present.push_back(bmp != nullptr);
  }
}

bool SeatCaptionMatches(const std::string& caption, const std::string& search) {
  // An empty search text would be found in any caption, so it is made to match nothing.
  if (search.empty()) return false;
  return AnsiUpperCase(caption).find(AnsiUpperCase(search)) != std::string::npos;
}

TSeatingForm::TSeatingForm(TComponent* AOwner) : TShellForm(AOwner, "SeatingForm", "Seating Tree") {
  SeatingForm = this;
  SetShowHint(true);

  ProgressBar1 = MakeControl<TProgressBar>(this, "ProgressBar1", 0, 0, 100, kProgressHeight);
  ProgressBar1->SetAlign(alTop);
  ProgressBar1->SetMin(0);
  ProgressBar1->SetMax(100);
  ProgressBar1->SetStep(1);

  LeftPanel = MakeControl<TPanel>(this, "LeftPanel", 0, kProgressHeight, kLeftPanelWidth, 400);
  LeftPanel->SetCaption("");
  LeftPanel->SetAlign(alLeft);
  RightPanel = MakeControl<TPanel>(this, "RightPanel", 600, kProgressHeight, kRightPanelWidth, 400);
  RightPanel->SetCaption("");
  RightPanel->SetAlign(alRight);

  CountLabel = MakeCaptioned<TLabel>(LeftPanel, "CountLabel", "", 4, 4, 62, 14);
  CountLabel->SetAutoSize(false);
  CountLabel->SetAlignment(taCenter);
  CountLabel->Font()->SetStyle({fsBold});

  // The last three numbers are column, row and icon position. Column and position meet in the tag:
  // Check2BitBtn, in column 1 with position 2, gets tag 102, which NoneBitBtnClick reads back as
  // image icon 2.
  NoneBitBtn = IconButton("NoneBitBtn", "None", "PLACE", 0, 0, 0);
  CoupleBitBtn = IconButton("CoupleBitBtn", "Couple", "COUPLE", 0, 1, 1);
  KidBitBtn = IconButton("KidBitBtn", "Child", "KID", 0, 2, 2);
  FemaleBitBtn = IconButton("FemaleBitBtn", "Female", "FEMALE", 0, 3, 3);
  MaleBitBtn = IconButton("MaleBitBtn", "Male", "MALE", 0, 4, 4);
  GuestBitBtn = IconButton("GuestBitBtn", "Guest", "GUEST", 0, 5, 5);
  MemberBitBtn = IconButton("MemberBitBtn", "Wedding Party Member", "MEMBER", 0, 6, 6);
  HappyBitBtn = IconButton("HappyBitBtn", "Happy With - No More Consideration Needed", "HAPPY", 0, 7, 7);
  CheckMkBitBtn = IconButton("CheckMkBitBtn", "OK No More Consideration Needed", "CHECK", 0, 8, 8);
  DontBitBtn = IconButton("DontBitBtn", "Not Allowed", "DONT", 0, 9, 9);
  None2BitBtn = IconButton("None2BitBtn", "None", "FILLER", 1, 0, 0);
  Check2BitBtn = IconButton("Check2BitBtn", "OK No More Consideration Needed", "CHECK", 1, 1, 2);
  Dont2BitBtn = IconButton("Dont2BitBtn", "Not Allowed", "DONT", 1, 2, 3);
  NoSmokeBitBtn = IconButton("NoSmokeBitBtn", "No Smoking", "NOSMOKE", 1, 3, 4);
  WheelChrBitBtn = IconButton("WheelChrBitBtn", "Disabled", "WHEELCHR", 1, 4, 5);
  HighBitBtn = IconButton("HighBitBtn", "Highchair", "HIGHCHR", 1, 5, 6);
  AppleBitBtn = IconButton("AppleBitBtn", "Vegetarian", "APPLE", 1, 6, 7);
  FishBitBtn = IconButton("FishBitBtn", "Vegetarian - Fish OK", "FISH", 1, 7, 8);
  BirdBitBtn = IconButton("BirdBitBtn", "Vegetarian - Fowl OK", "BIRD", 1, 8, 9);
  FishBirdBitBtn = IconButton("FishBirdBitBtn", "Vegetarian - Fish or Fowl OK", "FISHBIRD", 1, 9, 10);
  KosherBitBtn = IconButton("KosherBitBtn", "Kosher", "KOSHER", 1, 10, 11);
  Happy2BitBtn = IconButton("Happy2BitBtn", "Happy With - No More Consideration Needed", "HAPPY", 1, 11, 12);

  EditedLabel = MakeCaptioned<TLabel>(LeftPanel, "EditedLabel", "  Edited  Save Tree?", 2, 340, 66, 30);
  EditedLabel->SetAutoSize(false);
  EditedLabel->SetWordWrap(true);
  EditedLabel->SetAlignment(taCenter);
  EditedLabel->Font()->SetStyle({fsBold});
  EditedLabel->Font()->SetColor(clRed);
  EditedLabel->SetVisible(false);

  // RightButton returns the object it was given, typed as TButton, so casting back to TBitBtn is
  // valid as long as a TBitBtn was passed in.
  LoadBitBtn = static_cast<TBitBtn*>(RightButton(new TBitBtn(RightPanel), "LoadBitBtn", "&Open Tree", 2));
  SetButtonGlyph(LoadBitBtn, "GL_OPEN");
  SaveButton = RightButton(new TButton(RightPanel), "SaveButton", "&Save Tree", 28);
  NewTableButton = RightButton(new TButton(RightPanel), "NewTableButton", "New &Table", 54);
  NewGuestButton = RightButton(new TButton(RightPanel), "NewGuestButton", "New &Guest", 80);
  DeleteItemButton = RightButton(new TButton(RightPanel), "DeleteItemButton", "&Delete Item", 106);
  FindFirstBitBtn = static_cast<TBitBtn*>(
      RightButton(new TBitBtn(RightPanel), "FindFirstBitBtn", "&Find First", 134, "Find First Occurrence"));
  SetButtonGlyph(FindFirstBitBtn, "GL_FIND");
  FindNextBitBtn = static_cast<TBitBtn*>(
      RightButton(new TBitBtn(RightPanel), "FindNextBitBtn", "&Next", 160, "Find Next Occurrence"));
  SetButtonGlyph(FindNextBitBtn, "GL_FINDNEXT");
  Edit1 = MakeControl<TEdit>(RightPanel, "Edit1", 8, 188, 113, 21);
  Label1 = MakeCaptioned<TLabel>(RightPanel, "Label1", "not case sensitive", 8, 210, 113, 14);
  PrintBitBtn = static_cast<TBitBtn*>(RightButton(new TBitBtn(RightPanel), "PrintBitBtn", "&Print", 226));
  SetButtonGlyph(PrintBitBtn, "GL_PRINT");
  MaxEdit = MakeControl<TEdit>(RightPanel, "MaxEdit", 8, 254, 30, 21);
  MaxEdit->SetTextValue("8");
  StaticText1 = MakeCaptioned<TStaticText>(RightPanel, "StaticText1", "Max Per Table", 42, 257, 80, 17);
  OnlyRSVPCheckBox = RightCheck("OnlyRSVPCheckBox", "w/Only RSVP", 278, " Seat Only Guests Who RSVP Yes ");
  TitlesCheckBox = RightCheck("TitlesCheckBox", "Use Titles", 295, nullptr);
  ShowMenusCheckBox = RightCheck("ShowMenusCheckBox", "Menu Selection", 312, " Show Menu Selections In Tree ");
  UseIconCheckBox = RightCheck("UseIconCheckBox", "Use Icons", 329, "Auto Couple and Child Icons");
  GroupsTogetherCheckBox = RightCheck("GroupsTogetherCheckBox", "Groups Together", 346, "Auto Couple and Child Icons");
  FindNewGuestsBitBtn = static_cast<TBitBtn*>(RightButton(new TBitBtn(RightPanel), "FindNewGuestsBitBtn",
                                                          "Find Ne&w Guests", 368, "Find guests not in Seating Tree"));
  SetButtonGlyph(FindNewGuestsBitBtn, "GL_GUEST");
  CreateButton = RightButton(new TButton(RightPanel), "CreateButton", "&Create Tree", 396);
  // These wait for a plan. The enabled state of SaveButton also serves as the sign that there is
  // one: TreeView1Click stops at it before enabling the two New buttons.
  for (TControl* c : std::initializer_list<TControl*>{SaveButton, NewTableButton, NewGuestButton, DeleteItemButton,
                                                      FindFirstBitBtn, FindNextBitBtn, PrintBitBtn,
                                                      FindNewGuestsBitBtn})
    c->SetEnabled(false);

  LoadBitBtn->OnClick = [this](TObject* s) { LoadBitBtnClick(s); };
  SaveButton->OnClick = [this](TObject* s) { SaveButtonClick(s); };
  NewTableButton->OnClick = [this](TObject*) { NewTableButtonClick(); };
  NewGuestButton->OnClick = [this](TObject*) { NewGuestButtonClick(); };
  DeleteItemButton->OnClick = [this](TObject*) { DeleteItemButtonClick(); };
  // Both search buttons share one handler, which tells them apart by Sender.
  FindFirstBitBtn->OnClick = [this](TObject* s) { FindFirstBitBtnClick(s); };
  FindNextBitBtn->OnClick = [this](TObject* s) { FindFirstBitBtnClick(s); };
  MaxEdit->OnExit = [this](TObject*) { MaxEditExit(); };
  CreateButton->OnClick = [this](TObject*) { CreateButtonClick(); };
  FindNewGuestsBitBtn->OnClick = [this](TObject*) { FindNewGuestsBitBtnClick(); };
  PrintBitBtn->OnClick = [this](TObject*) { PrintBitBtnClick(); };

  TreeView1 = MakeTree("TreeView1");
  TreeView2 = MakeTree("TreeView2");
  FormResize();
  // Saving all, and leaving the program, keep an edited plan; what could not
  // be saved is raised for them to list.
  SetSaveHook("Seating", [this] {
    // With no Sender the save overwrites the file without asking. SaveButtonClick reports through
    // SaveFailure, which is thrown here even when the tree itself reached the disk and just the
    // guest count did not.
    if (!EditedLabel->Visible()) return;
    SaveButtonClick(nullptr);
    if (!SaveFailure.empty()) throw Exception(SaveFailure);
  });
}

TSeatingForm::~TSeatingForm() {
  // The hook captures this, so it must be gone before the window is. The global is cleared only if
  // no later window has taken it over.
  SetSaveHook("Seating", {});
  if (SeatingForm == this) SeatingForm = nullptr;
}

TBitBtn* TSeatingForm::IconButton(const char* name, const char* hint, const char* picture, int column, int row,
                                  int value) {
  auto* b = MakeCaptioned<TBitBtn>(LeftPanel, name, "", 5 + column * 32, 22 + row * 26, 28, 26);
  b->SetHint(hint);
  b->SetShowHint(true);
  b->SetTag(column * kImageButtonTag + value);
  if (std::unique_ptr<TBitmap> glyph = LoadPicture(picture)) b->SetGlyph(glyph.get());
  b->OnClick = [this](TObject* s) { NoneBitBtnClick(s); };
  return b;
}

TButton* TSeatingForm::RightButton(TButton* b, const char* name, const char* caption, Integer top,
                                   const char* hint) {
  b->SetName(name);
  b->SetParent(RightPanel);
  b->SetCaption(caption);
  b->SetBounds(8, top, 113, 24);
  if (hint) {
    b->SetHint(hint);
    b->SetShowHint(true);
  }
  return b;
}

TCheckBox* TSeatingForm::RightCheck(const char* name, const char* caption, Integer top, const char* hint) {
  auto* c = MakeCaptioned<TCheckBox>(RightPanel, name, caption, 8, top, 113, 17);
  c->SetChecked(true);
  if (hint) {
    c->SetHint(hint);
    c->SetShowHint(true);
  }
  return c;
}

TTreeView* TSeatingForm::MakeTree(const char* name) {
  auto* t = MakeControl<TTreeView>(this, name, kLeftPanelWidth, kProgressHeight, 200, 300);
  t->SetIndent(24);
  t->SetHideSelection(false);
  t->SetBorderStyle(bsNone);
  t->SetReadOnly(false);
  // A node carries two icons: its state index points into ImageList1, its image index into
  // ImageList2. Both trees share the lists, which FormShow fills.
  t->SetStateImages(&ImageList1.list);
  t->SetImages(&ImageList2.list);
  t->SetParentFont(true);
  // The picture of a selected node is its image icon.
  t->OnGetImageIndex = [](TObject*, TTreeNode* n) { n->SetSelectedIndex(n->ImageIndex()); };
  t->OnGetSelectedIndex = t->OnGetImageIndex;
  t->OnClick = [this](TObject* s) { TreeView1Click(s); };
  // Selection changes go the same way as clicks, so moving with the keyboard updates the seated
  // count and the current tree as well.
  t->OnChange = [this](TObject* s, TTreeNode*) { TreeView1Click(s); };
  t->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, Integer x, Integer y) {
    TreeView1MouseDown(s, b, sh, x, y);
  };
  t->OnDragOver = [this](TObject* s, TObject* src, Integer x, Integer y, TDragState st, bool& accept) {
    TreeView1DragOver(s, src, x, y, st, accept);
  };
  t->OnDragDrop = [this](TObject* s, TObject* src, Integer x, Integer y) { TreeView1DragDrop(s, src, x, y); };
  return t;
}

void TSeatingForm::Resize() {
  TShellForm::Resize();
  FormResize();
}

void TSeatingForm::FormResize() {
  if (!TreeView1 || !TreeView2) return;
  // The side panels take 199 pixels and the rest is halved. At a client width of 900 that is 701 /
  // 2 = 350: the first tree ends at 420, and the second, one pixel wider, ends at 771, where the
  // right panel begins. The clamps below keep a narrow window from giving negative sizes.
  const Integer w = (ClientWidth() - kLeftPanelWidth - kRightPanelWidth) / 2;
  const Integer h = ClientHeight() - kProgressHeight;
  TreeView1->SetBounds(kLeftPanelWidth, kProgressHeight, w > 0 ? w : 0, h > 0 ? h : 0);
  TreeView2->SetBounds(kLeftPanelWidth + w, kProgressHeight, w + 1 > 0 ? w + 1 : 0, h > 0 ? h : 0);
}

void TSeatingForm::FormShow() {
  CountLabel->SetCaption("");
  ImageList1.Load({kSeatStateIcons.begin(), kSeatStateIcons.end()});
  ImageList2.Load({kSeatImageIcons.begin(), kSeatImageIcons.end()});
  TreeView1->Invalidate();
  TreeView2->Invalidate();
  // Checked here so that first use, with no file yet, opens quietly instead of with the not-found
  // message. If tables are already on the page, the load asks before replacing them.
  if (os::FileExists(DataFile(kSeatingFileName))) LoadBitBtnClick(this);
}

void TSeatingForm::EnablePlanButtons() {
  for (TControl* c : std::initializer_list<TControl*>{SaveButton, DeleteItemButton, FindFirstBitBtn, FindNextBitBtn,
                                                      PrintBitBtn})
    c->SetEnabled(true);
}

void TSeatingForm::TreeView1Click(TObject* Sender) {
  auto* tree = dynamic_cast<TTreeView*>(Sender);
  if (!tree) return;
  // Recorded before the check on SaveButton, so the tree is known even when there is no plan yet.
  CurrentSeatingTree = tree;
  if (!SaveButton->Enabled()) return;
  TTreeNode* n = tree->Selected();
  if (n && n->Level() == 0) CountLabel->SetCaption(std::to_string(n->Count()) + " Seated");
  else CountLabel->SetCaption("");
  NewTableButton->SetEnabled(true);
  NewGuestButton->SetEnabled(true);
}

void TSeatingForm::TreeView1MouseDown(TObject* Sender, TMouseButton Button, TShiftState, Integer, Integer) {
  auto* tree = dynamic_cast<TTreeView*>(Sender);
  // Without the immediate flag the drag begins once the mouse has moved, so a plain click still
  // selects.
  if (tree && Button == mbLeft) tree->BeginDrag(false);
}

void TSeatingForm::TreeView1DragOver(TObject* Sender, TObject* Source, Integer, Integer Y, TDragState,
                                     bool& Accept) {
  auto* tree = dynamic_cast<TTreeView*>(Sender);
  // Drags between the two trees are moves of the plan too.
  Accept = tree && (Source == TreeView1 || Source == TreeView2);
  if (!Accept) return;
  Integer lo = 0, hi = 0;
  tree->GetScrollRange(SB_VERT, lo, hi);
  // The scroll zones at top and bottom are two text heights deep; abs is needed because a font
  // height can be negative. With a height of -13 in a scrollable tree 300 pixels tall, the tree
  // scrolls up while Y is under 26 and down once Y is over 300 - 16 - 26 = 258.
  const Integer m = 2 * std::abs(tree->Font()->Height());
  const Integer a = hi > lo ? 16 : 0;
  if (Y < m) tree->Perform(WM_VSCROLL, SB_LINEUP);
  else if (Y > tree->Height() - a - m) tree->Perform(WM_VSCROLL, SB_LINEDOWN);
  tree->Repaint();
  Application()->ProcessMessages();
}

void TSeatingForm::TreeView1DragDrop(TObject* Sender, TObject* Source, Integer X, Integer Y) {
  auto* target = dynamic_cast<TTreeView*>(Sender);
  auto* source = dynamic_cast<TTreeView*>(Source);
  if (!target || (source != TreeView1 && source != TreeView2)) return;
  TTreeNode* S = source->Selected();
  if (!S) return;
  const THitTests ht = target->GetHitTestInfoAt(X, Y);
  TTreeNode* D = target->DropTarget();
  // The level decides the rules: 0 is a table, which has to stay at the top, and 1 is a guest,
  // which has to end up under a table.
  const int s = S->Level();
  const bool on_item = ht.Contains(htOnItem);
  const bool on_indent = ht.Contains(htOnIndent) || ht.Contains(htOnButton);
  const bool nowhere = ht.Contains(htNowhere);
  if (!on_item && !on_indent && !nowhere) {
    MessageBeep();
  } else if (nowhere && s >= 1) {
    MessageBeep();
    return;
  } else if (source == target) {
    if (s == 0 && (nowhere || !D)) {
      // A table let go over empty space (or before anything was highlighted)
      // goes after the last table.
      TTreeNode* last = target->Items()->GetFirstNode();
      while (last && last->GetNextSibling()) last = last->GetNextSibling();
      // When the dragged table is already last, the one before it becomes the anchor, since a node
      // cannot be placed after itself. With a single table there is no anchor and nothing moves.
      if (last == S) last = S->GetPrevSibling();
      if (last) S->MoveTo(last, naAdd);
    } else if (!D) {
      MessageBeep();  // a guest with no place highlighted yet
      return;
    } else if (D->HasAsParent(S)) {
      return;  // onto itself or one of its own guests: nothing to move
    } else if (s == 0) {
      // A table stays a table: before the table dropped on.
      if (RootOf(D) != S) S->MoveTo(RootOf(D), naInsert);
    } else if (D->Level() == 0) {
      S->MoveTo(D, naAddChild);
    } else {
      // Dropped on another guest, it takes the place just before that guest, at the same table.
      S->MoveTo(D, naInsert);
    }
  } else {
    TTreeNodes* items = target->Items();
    TTreeNode* made = nullptr;
    if (s >= 2) {
      MessageBeep();
      return;
    }
    // With nothing highlighted a table goes to the end of the other tree, but a guest is refused,
    // as there is no table to put it at.
    if (!D) {
      if (s == 1) {
        MessageBeep();
        return;
      }
      made = items->Add(nullptr, S->Text());
    } else if (s == 1) {
      made = D->Level() == 0 ? items->AddChild(D, S->Text()) : items->Insert(D, S->Text());
    } else {
      made = items->Insert(RootOf(D), S->Text());
    }
    // Between trees a node is made anew and the old one deleted. The guests have to be copied
    // before that, because deleting a table takes its guests with it.
    if (s == 0) CopyGuests(S, made, items);
    made->SetImageIndex(S->ImageIndex());
    made->SetStateIndex(S->StateIndex());
    S->Delete();
  }
  for (TTreeView* t : {TreeView1, TreeView2})
    if (t->Items()->Count() == 0) t->Items()->Add(nullptr, kDropPlaceholder)->SetImageIndex(0);
  ShowEdited();
}

void TSeatingForm::NoneBitBtnClick(TObject* Sender) {
  auto* b = dynamic_cast<TControl*>(Sender);
  TTreeNode* n = CurrentSeatingTree ? CurrentSeatingTree->Selected() : nullptr;
  if (!b || !n) {
    ShowMessage("Please Select a Table or Guest");
    return;
  }
  // Tags below 100 are state icons, the others image icons: 7 sets state 7, 112 sets image 12.
  if (b->Tag() < kImageButtonTag) n->SetStateIndex(b->Tag());
  else n->SetImageIndex(b->Tag() - kImageButtonTag);
  n->SetFocused(true);
  if (CurrentSeatingTree->CanFocus()) CurrentSeatingTree->SetFocus();
}

void TSeatingForm::NewTableButtonClick() {
  TTreeView* tree = CurrentSeatingTree ? CurrentSeatingTree : TreeView1;
  tree->Items()->Add(nullptr, "New Table")->SetImageIndex(0);
  // Marked first: a stop request while the reminder is up saves the change.
  ShowEdited();
  ShowMessage("Reminder: Use the \"Save Tree\" button to make added tables permanent.");
}

void TSeatingForm::NewGuestButtonClick() {
  if (Application()->MessageBox(
          "New guest will not be added to database, just to the Seating Tree.\n\nYou can add to the Guest List then "
          "use the \"Find New\" button to\nupdate the Seating Tree.\n\nClick OK to add a new guest just to the "
          "Seating Tree.",
          "Notice: New guests are not added to Guest List database", MB_OKCANCEL) != IDOK)
    return;
  // Until a tree has been clicked CurrentSeatingTree is null, and the second tree is used.
  TTreeView* tree = CurrentSeatingTree == TreeView1 ? TreeView1 : TreeView2;
  TTreeNode* sel = tree->Selected();
  if (!sel) {
    ShowMessage("Please Select a Table or Guest");
    return;
  }
  // The selection may be a table or a guest; either way the new guest is added at the end of that
  // table, not under another guest.
  TTreeNode* table = RootOf(sel);
  TTreeNode* made = tree->Items()->AddChild(table, "New Guest");
  made->SetImageIndex(0);
  table->Expand(false);
  made->MakeVisible();
  // Refreshes the seated count, which has just grown by one if a table is selected.
  TreeView1Click(tree);
  ShowEdited();
  ShowMessage("Reminder: Use the \"Save Tree\" button to make added guests permanent.");
}

void TSeatingForm::DeleteItemButtonClick() {
  if (!TreeView1->Selected() && !TreeView2->Selected()) {
    ShowMessage("Nothing To Delete");
    return;
  }
  TTreeNode* n = CurrentSeatingTree ? CurrentSeatingTree->Selected() : nullptr;
  if (!n) {
    // The selection lies in the tree not last clicked: deleting there would
    // surprise the user.
    ShowMessage("Nothing To Delete");
    return;
  }
  if (Application()->MessageBox("Are You Sure You Want To DELETE The Selected Item?", " Warning!", MB_OKCANCEL) !=
      IDOK)
    return;
  // Deleting a table removes its guests as well.
  n->Delete();
  ShowEdited();
  ShowMessage("Reminder: Use the \"Save Tree\" button to make deletion permanent.");
}

void TSeatingForm::FindFirstBitBtnClick(TObject* Sender) {
  const std::string text = Edit1->Text();
  // The position and the tree of the last hit survive between clicks. Any sender but the Next
  // button starts over from the first tree.
  if (Sender != FindNextBitBtn) {
    search_position_ = -1;
    search_second_tree_ = false;
  }
  auto search = [&](TTreeView* tree) {
    TTreeNodes* items = tree->Items();
    // Items are numbered over the whole tree, tables and guests alike, in display order. After a
    // hit at 4, Next goes on from 5.
    for (Integer i = search_position_ + 1; i < items->Count(); ++i) {
      if (!SeatCaptionMatches(items->Item(i)->Text(), text)) continue;
      tree->SetSelected(items->Item(i));
      items->Item(i)->MakeVisible();
      search_position_ = i;
      return true;
    }
    return false;
  };
  if (!search_second_tree_) {
    if (search(TreeView1)) return;
    search_position_ = -1;
    search_second_tree_ = true;
  }
  if (search(TreeView2)) return;
  // Once both trees are exhausted the state is reset, so another Next starts again from the top.
  search_position_ = -1;
  search_second_tree_ = false;
  ShowMessage("\"" + text + "\" Not Found");
}

int TSeatingForm::MaxPerTable() const {
  int v = 0;
  // Text that is not a number, or is below 1, counts as 8 here too, so a caller does not depend on
  // MaxEditExit having corrected the box.
  return ParseSeatNumber(Trim(MaxEdit->Text()), v) && v >= 1 ? v : 8;
}

void TSeatingForm::MaxEditExit() {
  int v = 0;
  if (ParseSeatNumber(Trim(MaxEdit->Text()), v) && v >= 1) return;
  MessageBeep();
  MaxEdit->SetTextValue("8");
}

TSeatingPlan TSeatingForm::CurrentPlan() const {
  TSeatingPlan plan;
  plan.use_icons = UseIconCheckBox->Checked();
  plan.only_rsvp = OnlyRSVPCheckBox->Checked();
  // The font is read from the first tree alone; loading gives both trees the same one.
  const TFont* f = TreeView1->Font();
  plan.font_name = f->Name();
  plan.font_size = f->Size();
  plan.bold = f->Style().Contains(fsBold);
  plan.italic = f->Style().Contains(fsItalic);
  plan.counter = SeatingFileCounter;
  const TTreeView* trees[2] = {TreeView1, TreeView2};
  for (int t = 0; t < 2; ++t) {
    const TTreeNodes* items = trees[t]->Items();
    // Walking the numbered items puts each table right before its guests, and that order together
    // with the level is what records who sits where. A table with two guests followed by an empty
    // table gives levels 0, 1, 1, 0.
    for (Integer i = 0; i < items->Count(); ++i) {
      const TTreeNode* n = items->Item(i);
      plan.trees[t].push_back(TSeatNode{n->Level(), n->StateIndex(), n->ImageIndex(), n->Text()});
    }
  }
  return plan;
}

// The result is true once the tree is on disk, even if storing the guest count then fails;
// SaveFailure tells the two cases apart. The order counts: a failed write returns before
// EditedLabel is hidden, so the changes remain marked as unsaved.
bool TSeatingForm::SaveButtonClick(TObject* Sender) {
  const std::string path = DataFile(kSeatingFileName);
  // Only a press of the button itself asks before overwriting and announces success; the save hook
  // runs without these two dialogs.
  const bool by_button = Sender == SaveButton;
  if (by_button && os::FileExists(path) &&
      Application()->MessageBox("Overwrite Existing Seating.dat?", "Saving Seating-Tree", MB_YESNO) != IDYES)
    return false;
  SaveFailure.clear();
  try {
    WriteSeatingFile(path, CurrentPlan());
  } catch (const Exception& e) {
    SaveFailure = std::string("the seating tree was not saved. ") + e.what();
    Application()->MessageBox(std::string("The seating tree was not saved.\n\n") + e.what(), "Saving Seating-Tree",
                              MB_OK);
    return false;
  }
  if (DataForm && DataForm->vcTable22->Active() && DataForm->vcTable4->Active()) {
    TvcVDBTable* settings = DataForm->vcTable22;
    try {
      settings->Edit();
      settings->FieldByName("SeatingCounter")->SetAsInteger(DataForm->vcTable4->RecordCount());
      settings->Post();
    } catch (const Exception& e) {
      // Leaves edit mode, so the half-made change is not posted later.
      if (settings->State() != dsBrowse) settings->Cancel();
      // The plan itself is on disk; the count of guests it was made from is
      // not. Saving all lists it; a button says it here.
      SaveFailure = std::string("the seating tree was saved, but not the count of guests kept with it. ") + e.what();
      if (Sender)
        Application()->MessageBox(
            std::string("The seating tree was saved, but not the count of guests kept with it.\n\n") + e.what(),
            "Saving Seating-Tree", MB_OK);
    }
  }
  MarkPendingSeats();
  FindNewGuestsBitBtn->SetEnabled(true);
  EditedLabel->SetVisible(false);
  if (by_button && SaveFailure.empty()) ShowMessage("Seating Tree Saved");
  return true;
}

void TSeatingForm::LoadBitBtnClick(TObject*) {
  bool replace = false;
  if (TreeView1->Items()->Count() > 0) {
    if (Application()->MessageBox("Replace Existing Tables?", " Tables Currently Exist !", MB_OKCANCEL) != IDOK)
      return;
    replace = true;
  }
  const std::string path = DataFile(kSeatingFileName);
  if (!os::FileExists(path)) {
    ShowMessage("Seating.dat Not Found. Please use Create Tree button to create Seating Tree.");
    return;
  }
  // The whole file is read and checked before the page changes, so a damaged
  // file leaves the trees as they were.
  TSeatingPlan plan;
  try {
    plan = DecodeSeatingFile(ReadSeatingBytes(path));
  } catch (const Exception& e) {
    Application()->MessageBox(std::string("Seating.dat cannot be read as a seating tree (") + e.what() +
                                  ").\n\nThe seating tree on the page and the file were left as they were.",
                              "Problem", MB_OK);
    return;
  }
  if (replace) {
    TreeView1->Items()->Clear();
    TreeView2->Items()->Clear();
  }
  // Seats of the plan given up are not marked by a later save.
  pending_seats_.clear();
  UseIconCheckBox->SetChecked(plan.use_icons);
  OnlyRSVPCheckBox->SetChecked(plan.only_rsvp);
  TFont* f = TreeView1->Font();
  f->SetName(plan.font_name);
  f->SetSize(plan.font_size);
  // Bold and italic are changed in a copy of the style, so other flags such as underline stay as
  // they are.
  TFontStyles style = f->Style();
  if (plan.bold) style.Include(fsBold);
  else style.Exclude(fsBold);
  if (plan.italic) style.Include(fsItalic);
  else style.Exclude(fsItalic);
  f->SetStyle(style);
  TreeView2->Font()->Assign(*f);
  SeatingFileCounter = plan.counter;
  TTreeView* trees[2] = {TreeView1, TreeView2};
  for (int t = 0; t < 2; ++t) {
    TTreeNodes* items = trees[t]->Items();
    items->BeginUpdate();
    TTreeNode* table = nullptr;
    for (const TSeatNode& n : plan.trees[t]) {
      // Rebuilds the tables from the flat list: a level 0 entry opens a table and what follows
      // goes under it, so levels 0, 1, 1, 0, 1 give tables of two guests and one. An entry of
      // another level with no table before it becomes a table itself, so no guest is added without
      // a parent.
      TTreeNode* made = n.level == 0 || !table ? items->Add(nullptr, n.text) : items->AddChild(table, n.text);
      if (n.level == 0 || !table) table = made;
      made->SetImageIndex(n.image);
      made->SetStateIndex(n.state);
    }
    items->EndUpdate();
    trees[t]->FullExpand();
    Application()->ProcessMessages();
  }
  EnablePlanButtons();
  for (TControl* c : std::initializer_list<TControl*>{FindNewGuestsBitBtn, NewTableButton, NewGuestButton})
    c->SetEnabled(true);
  // The page now matches the file, so nothing is left to save.
  EditedLabel->SetVisible(false);
}

}  // namespace planner
