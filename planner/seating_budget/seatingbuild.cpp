// Building the seating plan from the guest list: Create Tree (numbered tables
// of at most "Max Per Table" parties, or a table per group) and Find New
// Guests (tables for the guests not seated yet), with the helpers that
// compose a guest's node and its icon. Both mark who is seated in the guest
// records (SeatFirst for the person, SeatGuest for the companion) and end by
// saving the plan.
#include <chrono>
#include <string>

#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/guesttables.h"
#include "planner/core/settings.h"
#include "planner/core/smallforms.h"
#include "planner/seating_budget/seatprint.h"
#include "planner/seating_budget/seating.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/os/files.h"
#include "platform/rtl/sysutils.h"

namespace planner {

namespace {

const char* const kIconsNotice = "Use Icons Checked: Attendant (black) Icon takes precedence.";
const char* const kOnlyRSVPFilter = "RSVP_CKF1 <> 'false'";
const char* const kFoundRSVPFilter = "RSVP_CKF1 = 'true' or GuestRSVP_CkF1 = 'true'";
// Table numbers of Create Tree run from 0 to this.
constexpr int kLastTableNumber = 255;

// Field reads and writes that never stop a bulk run: a failure reads as
// empty and is not written.
std::string FieldText(TDataSet* t, const char* name) {
  try {
    return t->FieldByName(name)->AsString();
  } catch (const Exception&) {
    return "";
  }
}
bool Flag(TDataSet* t, const std::string& name) {
  try {
    return t->FieldByName(name)->AsBoolean();
  } catch (const Exception&) {
    return false;
  }
}
int Number(TDataSet* t, const char* name) {
  try {
    return t->FieldByName(name)->AsInteger();
  } catch (const Exception&) {
    return 0;
  }
}
void SetNumber(TDataSet* t, const char* name, int value) {
  try {
    if (t->State() == dsBrowse) t->Edit();
    t->FieldByName(name)->SetAsInteger(value);
  } catch (const Exception&) {
    // The guest stays unseated in the guest list, so Find New Guests offers them again.
  }
}
void PostPending(TDataSet* t) {
  try {
    if (t->State() == dsEdit || t->State() == dsInsert) t->Post();
  } catch (const Exception&) {
    try {
      t->Cancel();
    } catch (const Exception&) {
      // The change that failed was cancelled or never started; nothing more to undo.
    }
  }
}
void ClearFilter(TDataSet* t) {
  PostPending(t);
  t->SetFilter("");
  t->SetFiltered(false);
}
bool NamedGroup(const std::string& g) { return !g.empty() && g != " No Group"; }

// Lets the progress bar and window paint while a build runs; a few times a
// second is enough for that, and far cheaper than after every guest.
void KeepPainted() {
  static auto last = std::chrono::steady_clock::now();
  const auto now = std::chrono::steady_clock::now();
  if (now - last < std::chrono::milliseconds(40)) return;
  last = now;
  Application()->ProcessMessages();
}

// Everything a build shows while it runs is put back on every way out: the
// progress window and bar, the cursor, the trees' update brackets.
class TBuildScope {
 public:
  TBuildScope(TSeatingForm& page, bool progress_window) : page_(page), window_(progress_window) {
    if (window_ && CreatingForm) CreatingForm->Show();
    Application()->ProcessMessages();
    Screen()->SetCursor(crHourGlass);
  }
  // The guest table's controls are held while the build walks it.
  void HoldControls(TDataSet* guests) {
    guests_ = guests;
    guests_->DisableControls();
  }
  void BeginTreeUpdates() {
    page_.TreeView1->Items()->BeginUpdate();
    page_.TreeView2->Items()->BeginUpdate();
    updating_ = true;
  }
  void EndTreeUpdates() {
    if (!updating_) return;
    updating_ = false;
    page_.TreeView1->Items()->EndUpdate();
    page_.TreeView2->Items()->EndUpdate();
  }
  // Puts everything back once; a failure on the way (a post, a control's
  // event) reaches the caller. A build that fails before has it done when the
  // scope is left, and the build's own failure is the one reported.
  void Finish() { done_.Close(); }

 private:
  void Restore() {
    EndTreeUpdates();
    if (guests_) {
      TDataSet* g = guests_;
      guests_ = nullptr;
      PostPending(g);
      g->EnableControls();
    }
    page_.ProgressBar1->SetPosition(0);
    if (window_ && CreatingForm) CreatingForm->Hide();
    Screen()->SetCursor(crDefault);
  }
  struct TRestoreAll {
    TBuildScope* scope;
    void operator()() const { scope->Restore(); }
  };

  TSeatingForm& page_;
  bool window_;
  bool updating_ = false;
  TDataSet* guests_ = nullptr;
  TCleanup<TRestoreAll> done_{{this}};
};

}  // namespace

TvcVDBTable* TSeatingForm::Guests() const {
  if (!DataForm) return nullptr;
  if (!DataForm->vcTable4->Active()) OpenGuestTables(false);
  return DataForm->vcTable4;
}

std::string TSeatingForm::MenuItemCaption(int n) const {
  try {
    return ReadSettingString("MenuItem" + std::to_string(n));
  } catch (const Exception&) {
    return "";
  }
}

void TSeatingForm::AddGuestToTable(TTreeNode* table, TTreeView* tree, bool companion) {
  TvcVDBTable* g = Guests();
  std::string caption;
  if (companion) {
    caption = Trim(FieldText(g, "Guest"));
  } else {
    if (TitlesCheckBox->Checked()) caption = FieldText(g, "Title");
    if (!caption.empty()) caption += " ";
    caption += FieldText(g, "FirstN") + " " + FieldText(g, "LastN");
  }
  if (caption.size() > 1) {
    const int menu = Number(g, companion ? "GuestMenu" : "FirstNMenu");
    if (ShowMenusCheckBox->Checked() && menu != 0) caption += " - " + MenuItemCaption(menu);
    LastSeatNode = tree->Items()->AddChild(table, caption);
    LastSeatNode->SetImageIndex(0);
    SeatNodeAdded = true;
    const char* field = companion ? "SeatGuest" : "SeatFirst";
    if (defer_seats_) pending_seats_.push_back({g->Bookmark(), field});
    else SetNumber(g, field, 1);
  }
  KeepPainted();
}

void TSeatingForm::SetPartyIcon(bool hasCompanion) {
  if (!UseIconCheckBox->Checked() || !SeatNodeAdded || !LastSeatNode) return;
  TvcVDBTable* g = Guests();
  if (!Trim(FieldText(g, "FirstAttendant")).empty()) LastSeatNode->SetStateIndex(6);
  else if (Flag(g, "IsAKid")) LastSeatNode->SetStateIndex(2);
  else if (hasCompanion) LastSeatNode->SetStateIndex(1);
}

void TSeatingForm::AddPartyToTable(TTreeNode* table, int number, bool companion_allowed) {
  TvcVDBTable* g = Guests();
  TTreeView* tree = number % 2 ? TreeView2 : TreeView1;
  SeatNodeAdded = false;
  AddGuestToTable(table, tree, false);
  const bool person_added = SeatNodeAdded;
  const bool seat_companion = companion_allowed && !Trim(FieldText(g, "Guest")).empty() &&
                              (!only_rsvp_ || Flag(g, "GuestRSVP_CkF1"));
  SetPartyIcon(seat_companion);
  bool companion_added = false;
  if (seat_companion) {
    SeatNodeAdded = false;
    AddGuestToTable(table, tree, true);
    companion_added = SeatNodeAdded;
    if (companion_added && UseIconCheckBox->Checked()) LastSeatNode->SetStateIndex(1);
  }
  SeatNodeAdded = person_added || companion_added;
}

void TSeatingForm::CreateButtonClick() {
  TvcVDBTable* g = Guests();
  if (!g) return;
  // The box is checked when it is left, but an accelerator key presses the
  // button without leaving it.
  const int max = MaxPerTable();
  PostPending(g);
  if (g->RecordCount() < 2) {
    ShowMessage("Nothing To Create");
    return;
  }
  const std::string path = DataFile(kSeatingFileName);
  const bool file_exists = os::FileExists(path);
  if (TreeView1->Items()->Count() > 0 || file_exists) {
    std::string text = "Are You Sure You Want To Start Over?";
    if (file_exists) text += "\n\nYour Existing Seating File Will Be Replaced";
    if (Application()->MessageBox(text, " Notice: Tables Exist", MB_OKCANCEL) != IDOK) return;
  }
  if (UseIconCheckBox->Checked()) ShowMessage(kIconsNotice);
  const bool groups = GroupsTogetherCheckBox->Checked();
  only_rsvp_ = OnlyRSVPCheckBox->Checked();
  TBuildScope scope(*this, true);

  // Nothing is given up before it is known that there is someone to seat.
  ClearFilter(g);
  if (only_rsvp_) {
    g->SetFilter(kOnlyRSVPFilter);
    g->SetFiltered(true);
    const bool none = g->RecordCount() == 0;
    ClearFilter(g);
    if (none) {
      g->First();
      scope.Finish();
      ShowMessage("No RSVP Records Found");
      return;
    }
  }
  // The old file stays until the new plan replaces it whole.
  pending_seats_.clear();

  ProgressBar1->SetPosition(0);
  ProgressBar1->SetMax(2 * g->RecordCount());
  scope.HoldControls(g);
  // The old seats go first: a guest list that cannot take the change (a
  // read-only folder, a full disk) stops the build while the plan on screen
  // and its file are still as they were.
  try {
    for (g->First(); !g->Eof(); g->Next()) {
      ProgressBar1->StepIt();
      const bool person = Number(g, "SeatFirst") != 0, companion = Number(g, "SeatGuest") != 0;
      if (!person && !companion) continue;  // a record already clear is left as it is
      g->Edit();
      if (person) g->FieldByName("SeatFirst")->SetAsInteger(0);
      if (companion) g->FieldByName("SeatGuest")->SetAsInteger(0);
      g->Post();
    }
  } catch (const Exception& e) {
    PostPending(g);  // cancels the change that failed
    ClearFilter(g);
    g->First();
    scope.Finish();
    Application()->MessageBox("The seating tree was not created: the guest list cannot record who is seated.\n\n" +
                                  e.Message() + "\n\nThe seating tree and Seating.dat were left as they were.",
                              "Create Tree", MB_OK);
    return;
  }
  if (only_rsvp_) {
    g->SetFilter(kOnlyRSVPFilter);
    g->SetFiltered(true);
  }

  scope.BeginTreeUpdates();
  TreeView1->Items()->Clear();
  TTreeNode* T = TreeView1->Items()->Add(nullptr, "Table # 0");
  T->SetStateIndex(0);
  T->SetImageIndex(0);
  TTreeNode* first_table = T;
  TreeView2->Items()->Clear();
  ProgressBar1->SetMax(2 * g->RecordCount());
  int k = 0, c = 0;
  bool full = false;  // the last table number was reached with parties left
  auto add_table = [&](const std::string& caption, int number) {
    TTreeNode* n = (number % 2 ? TreeView2 : TreeView1)->Items()->Add(nullptr, caption);
    n->SetStateIndex(0);
    n->SetImageIndex(0);
    return n;
  };
  g->SetIndexFieldNames(groups ? "Group" : "LastN");
  g->First();
  while (!g->Eof()) {
    ProgressBar1->StepIt();
    SeatNodeAdded = false;
    const std::string group = FieldText(g, "Group");
    if (groups && NamedGroup(group)) {
      if (k + 1 > kLastTableNumber) {
        full = true;
        break;
      }
      ++k;
      T = add_table(group, k);
      // The whole group sits at its table, whatever its size.
      bool at_end = false;
      for (;;) {
        if (FieldText(g, "Group") != group) {
          g->Prior();
          break;
        }
        ++c;
        AddPartyToTable(T, k);
        g->Next();
        if (g->Eof()) {
          at_end = true;
          break;
        }
      }
      if (at_end) break;
    } else {
      AddPartyToTable(T, k);
    }
    g->Next();
    const std::string next_group = FieldText(g, "Group");
    if (groups && NamedGroup(next_group) && next_group != group) continue;
    if (!SeatNodeAdded) continue;
    ++c;
    const int q = c / max;
    if (q != k) {
      if (k + 1 > kLastTableNumber) {
        full = !g->Eof();
        break;
      }
      T = add_table("Table # " + std::to_string(k + 1), q);
      k = q;
    }
    k = c / max;
  }
  // Parties the table numbers ran out for.
  int unseated = 0;
  if (full)
    for (; !g->Eof(); g->Next())
      if (Number(g, "SeatFirst") == 0 && Number(g, "SeatGuest") == 0) ++unseated;
  // With every party in a group, the first numbered table stays empty.
  if (groups && first_table->Count() == 0 && TreeView1->Items()->RootCount() + TreeView2->Items()->RootCount() > 1)
    first_table->Delete();

  PostPending(g);
  g->SetIndexFieldNames("LastN");
  scope.EndTreeUpdates();
  TreeView1->FullExpand();
  TreeView2->FullExpand();
  EnablePlanButtons();
  // Until the save succeeds the plan is only on screen.
  ShowEdited();
  ClearFilter(g);
  g->First();
  scope.Finish();
  const bool saved = SaveButtonClick(CreateButton);
  std::string done = saved ? "Seating Tree Created and Saved Successfully" : "Seating Tree Created";
  done += "\n\nClick twice (slowly) on Table Name to edit.\n\nRemember to \"Save Tree\" after any editing.";
  if (unseated > 0)
    done += "\n\n" + std::to_string(unseated) + (unseated == 1 ? " party was" : " parties were") +
            " not seated: the tree holds at most " + std::to_string(kLastTableNumber + 1) + " tables.";
  ShowMessage(done);
  if (TreeView1->CanFocus()) TreeView1->SetFocus();
}

void TSeatingForm::FindNewGuestsBitBtnClick() {
  TvcVDBTable* g = Guests();
  if (!g) return;
  if (UseIconCheckBox->Checked()) ShowMessage(kIconsNotice);
  const int max = MaxPerTable();
  TBuildScope scope(*this, false);
  only_rsvp_ = OnlyRSVPCheckBox->Checked();
  PostPending(g);
  TTreeNode* T = TreeView1->Items()->Add(nullptr, "Found Guest Table #1");
  T->SetImageIndex(0);
  SeatNodeAdded = false;
  if (only_rsvp_) {
    g->SetFilter(kFoundRSVPFilter);
    g->SetFiltered(true);
  } else {
    g->SetFiltered(false);
  }
  bool table_added = false;
  int n = 0, next = 2;
  scope.HoldControls(g);
  // Who is found is marked seated once the file holds the new tables.
  const size_t seats_before = pending_seats_.size();
  defer_seats_ = true;
  for (g->First(); !g->Eof(); g->Next()) {
    // Nobody already seated is seated again, and with "w/Only RSVP" a person
    // who has not answered yes stays out even when the companion comes.
    const bool companion_free = Number(g, "SeatGuest") == 0 && !SeatPending("SeatGuest");
    const bool person_due =
        Number(g, "SeatFirst") == 0 && !SeatPending("SeatFirst") && (!only_rsvp_ || Flag(g, "RSVP_CkF1"));
    SeatNodeAdded = false;
    if (person_due) AddPartyToTable(T, 0, companion_free);
    else if (companion_free && Flag(g, "GuestRSVP_CkF1")) AddGuestToTable(T, TreeView1, true);
    if (SeatNodeAdded) ++n;
    if (n > max) {
      table_added = true;
      T->SetStateIndex(0);
      T = TreeView1->Items()->Add(nullptr, "Found Guest Table #" + std::to_string(next));
      T->SetImageIndex(0);
      n = 0;
      ++next;
    }
  }
  defer_seats_ = false;
  PostPending(g);
  g->SetFiltered(false);
  g->First();
  scope.Finish();
  if (!table_added && n == 0) {
    T->Delete();
    pending_seats_.resize(seats_before);
    ShowMessage("No new guests found under selected conditions");
    return;
  }
  TreeView1->FullExpand();
  EnablePlanButtons();
  ShowEdited();
  const char* const reminder = "\n\nReminder: To change Table Names click twice on Name (slowly).";
  if (SaveButtonClick(FindNewGuestsBitBtn))
    ShowMessage(std::string("Seating Tree Updated and Saved") + reminder);
  else
    ShowMessage(std::string("Seating Tree Updated but NOT Saved: the new guests are not marked seated until "
                            "\"Save Tree\" succeeds.") +
                reminder);
}

bool TSeatingForm::SeatPending(const char* field) {
  if (pending_seats_.empty()) return false;
  return pending_seats_.Contains(Guests()->Bookmark(), field);
}

std::string TSeatingForm::TPendingSeats::Key(const TBookmarkStr& record, const char* field) {
  std::string key = record;
  key += '\0';
  key += field;
  return key;
}

void TSeatingForm::TPendingSeats::push_back(TPendingSeat seat) {
  ++index_[Key(seat.record, seat.field)];
  list_.push_back(std::move(seat));
}

bool TSeatingForm::TPendingSeats::Contains(const TBookmarkStr& record, const char* field) const {
  return index_.count(Key(record, field)) > 0;
}

void TSeatingForm::TPendingSeats::clear() {
  list_.clear();
  index_.clear();
}

void TSeatingForm::TPendingSeats::resize(size_t n) {
  while (list_.size() > n) {
    auto it = index_.find(Key(list_.back().record, list_.back().field));
    if (--it->second == 0) index_.erase(it);
    list_.pop_back();
  }
}

TSeatingForm::TPendingSeats& TSeatingForm::TPendingSeats::operator=(std::vector<TPendingSeat> seats) {
  clear();
  for (TPendingSeat& seat : seats) push_back(std::move(seat));
  return *this;
}

void TSeatingForm::MarkPendingSeats() {
  if (pending_seats_.empty()) return;
  TvcVDBTable* g = Guests();
  if (!g) return;
  PostPending(g);
  const bool filtered = g->Filtered();
  const TBookmarkStr here = g->IsEmpty() ? TBookmarkStr() : g->Bookmark();
  g->SetFiltered(false);
  g->DisableControls();
  std::vector<TPendingSeat> unmarked;
  std::string reason;
  for (const TPendingSeat& seat : pending_seats_.List()) {
    try {
      g->SetBookmark(seat.record);
    } catch (const Exception&) {
      continue;  // the guest was deleted meanwhile: nobody to mark
    }
    try {
      g->Edit();
      g->FieldByName(seat.field)->SetAsInteger(1);
      g->Post();
    } catch (const Exception& e) {
      PostPending(g);  // cancels the change that failed
      unmarked.push_back(seat);
      reason = e.Message();
    }
  }
  // Those the guest list would not take wait for the next save.
  pending_seats_ = std::move(unmarked);
  g->SetFiltered(filtered);
  try {
    if (!here.empty()) g->SetBookmark(here);
  } catch (const Exception&) {
    g->First();  // the record shown before is gone or filtered out
  }
  g->EnableControls();
  if (!pending_seats_.empty())
    ShowMessage("The seating tree was saved, but " + std::to_string(pending_seats_.size()) +
                " of the guests it seats could not be marked as seated:\n\n" + reason +
                "\n\nThey will be marked at the next save.");
}

void TSeatingForm::PrintBitBtnClick() {
  TForm3* options = SeatingPrintOptions();
  if (options->ShowModal() != mrOk) return;
  PrintSeatingTrees(*this, options->PrintIconsCheckBox->Checked(), options->PrintOnePageCheckBox->Checked());
}

}  // namespace planner
