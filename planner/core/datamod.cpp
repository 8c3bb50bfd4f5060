#include "planner/core/datamod.h"

#include <string>
#include <utility>
#include <vector>

#include "planner/core/globals.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"
#include "engine/storage/vdberrors.h"
#include "gui/dialogs.h"
#include "gui/keyqueue.h"
#include "platform/rtl/datetime.h"

namespace planner {

TDataForm* DataForm = nullptr;

TvcVDBTable* NewPlannerTable(TComponent* owner, const char* name, const char* table_name) {
  auto* t = new TvcVDBTable(owner);
  t->SetName(name);
  t->SetTableName(table_name);
  t->SetLockRetryCount(15);
  t->SetLockWaitTime(100);
  t->SetAutoCalcFields(false);
  t->SetValidateWithMask(true);
  return t;
}

TvcDataSource* NewPlannerSource(TComponent* owner, const char* name, TDataSet* data_set) {
  auto* s = new TvcDataSource(owner);
  s->SetName(name);
  s->SetDataSet(data_set);
  return s;
}

TDataForm::TDataForm(TComponent* AOwner) : TDataModule(AOwner) {
  SetName("DataForm");
  EventvcTable = NewPlannerTable(this, "EventvcTable", "Event1.DAT");
  EventvcTable->ControlType()->Add("BY;CheckBox;Yes;No");
  EventvcTable->OnNewRecord = [this](TDataSet* d) { EventvcTableNewRecord(d); };
  EventvcDataSource = NewPlannerSource(this, "EventvcDataSource", EventvcTable);
  EventvcDataSource->OnUpdateData = [this](TObject* s) { EventvcDataSourceUpdateData(s); };

  vcTable22 = NewPlannerTable(this, "vcTable22", "WedDat2.dat");
  vcTable22->SetIndexFieldNames("RecordID");
  MainvcDataSource = NewPlannerSource(this, "MainvcDataSource", vcTable22);

  vcTable4 = NewPlannerTable(this, "vcTable4", "GuestLst.dat");
  vcTable4->AfterInsert = [this](TDataSet* d) { vcTable4AfterInsert(d); };
  vcTable4->OnEditError = [this](TDataSet* d, EDatabaseError& e, TDataAction& a) { vcTable4EditError(d, e, a); };
  vcTable4->BeforeScroll = [](TDataSet*) { GuestScrolling = true; };
  vcTable4->AfterScroll = [](TDataSet*) { GuestScrolling = false; };
  GuestvcDataSource = NewPlannerSource(this, "GuestvcDataSource", vcTable4);

  vcGroupTable1 = NewPlannerTable(this, "vcGroupTable1", "Group.dat");
  vcGroupTable1->AfterEdit = [this](TDataSet* d) { vcGroupTable1AfterEdit(d); };
  GroupvcDataSource = NewPlannerSource(this, "GroupvcDataSource", vcGroupTable1);
  DoCreate();
}

TDataForm::~TDataForm() {
  if (DataForm == this) DataForm = nullptr;
}

void TDataForm::EventvcTableNewRecord(TDataSet* DataSet) {
  if (DataBusy) return;
  DataSet->FieldByName("BY")->SetAsString("No");
}

void TDataForm::EventvcDataSourceUpdateData(TObject*) {
  if (DataBusy) return;
  if (EventvcTable->State() != dsEdit && EventvcTable->State() != dsInsert) EventvcTable->Edit();
  TField* by_date = EventvcTable->FieldByName("BYDATE");
  // An item without a date has no days left to count.
  double days = by_date->IsNull() ? 0.0 : by_date->AsDateTime() - Date();
  EventvcTable->FieldByName("DAYS")->SetAsFloat(days);
}

void TDataForm::vcTable4AfterInsert(TDataSet*) {
  // A bulk insert that set the flag keeps it set after each new guest.
  TRestore<bool> busy(DataBusy, true);
  FillNewGuestDefaults();
}

// A guest that another Velmora window holds, or changed while this window
// showed the old values: the user's key is refused, in the planner's words
// and naming the guest. The keys and clicks made while waiting for the other
// window were meant for the old values and go too.
void TDataForm::vcTable4EditError(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action) {
  const bool changed = dynamic_cast<ERecordChanged*>(&E) != nullptr;
  const auto* engine = dynamic_cast<vdb::EVDBEngineError*>(&E);
  const bool held = engine && engine->ErrorCount() > 0 && engine->Errors(0).ErrorCode() == vdb::erRecordLocked;
  // The program's own edits (seating, imports) report in their own way.
  if ((!changed && !held) || DataSet->EditShownField() == nullptr) return;
  auto text = [DataSet](const char* name) {
    try {
      return Trim(DataSet->FieldByName(name)->AsString());
    } catch (const Exception&) {
      return std::string();
    }
  };
  std::string who = Trim(text("FirstN") + " " + text("LastN"));
  if (who.empty()) who = text("Guest");
  who = who.empty() ? std::string("This guest") : "\"" + who + "\"";
  DropWaitingInput();
  if (changed)
    ShowMessage(who + " was changed in another Velmora window meanwhile; the new values are shown. Try again.");
  else
    ShowMessage(who + " is being changed in another Velmora window; try again.\n\n" + E.Message() + ".");
  Action = daAbort;
}

void TDataForm::vcGroupTable1AfterEdit(TDataSet* DataSet) {
  if (DataSet->RecNo() != 1) return;
  DataSet->Cancel();
  ShowMessage("Group Caption \"No Group\" Cannot Be Edited\n\nOther Group Captions May Be Edited");
}

void TDataForm::FillNewGuestDefaults() {
  TvcVDBTable* t = vcTable4;
  auto set = [t](const std::string& name, bool v) { t->FieldByName(name)->SetAsBoolean(v); };
  set("IsAKid", false);
  t->FieldByName("SeatFirst")->SetAsInteger(0);
  t->FieldByName("SeatGuest")->SetAsInteger(0);
  t->FieldByName("Group")->SetAsString(" No Group");
  static const char* const kEventFlags[] = {"Event_CkF",   "GuestEvent_CkF", "ThankYou",       "Register",
                                            "Return",      "RSVP_CkF",       "RSVP_CkNoF",     "GuestRSVP_CkF",
                                            "GuestRSVP_CkNoF"};
  for (int n = 1; n <= 9; ++n)
    for (const char* prefix : kEventFlags) set(prefix + std::to_string(n), false);
  for (int n = 1; n <= 8; ++n) {
    set("Menu" + std::to_string(n), false);
    set("GuestMenu" + std::to_string(n), false);
  }
  set("newaddress", true);
  for (const char* name : {"GuestOfBri", "GuestOfGro", "GuestOfCk3", "GuestOfCk4", "GuestOfCk5", "GuestOfCk6"})
    set(name, false);
  t->FieldByName("FirstNMenu")->SetAsInteger(1);
  t->FieldByName("GuestMenu")->SetAsInteger(0);
  set("Menu1", true);
}

}  // namespace planner

namespace planner {

namespace {

std::vector<std::pair<std::string, std::function<void()>>>& SaveHooks() {
  static std::vector<std::pair<std::string, std::function<void()>>> hooks;
  return hooks;
}

std::vector<std::pair<std::string, std::vector<TvcVDBTable*>>>& ModuleTables() {
  static std::vector<std::pair<std::string, std::vector<TvcVDBTable*>>> modules;
  return modules;
}

// Every table of the data modules, the registered ones first in the order
// they gave (the budget's items before their categories: an item's post
// leaves its category to be posted).

std::vector<TvcVDBTable*> AllTables() {
  std::vector<TvcVDBTable*> tables;
  for (const auto& m : ModuleTables()) tables.insert(tables.end(), m.second.begin(), m.second.end());
  if (DataForm)
    for (TvcVDBTable* t : {DataForm->EventvcTable, DataForm->vcTable22, DataForm->vcTable4, DataForm->vcGroupTable1})
      tables.push_back(t);
  return tables;
}

}  // namespace

void SetSaveHook(const std::string& page, std::function<void()> hook) {
  auto& hooks = SaveHooks();
  for (auto it = hooks.begin(); it != hooks.end(); ++it)
    if (it->first == page) {
      hooks.erase(it);
      break;
    }
  if (hook) hooks.emplace_back(page, std::move(hook));
}

namespace {

// One line of what could not be saved: what, then why.
void AddFailure(std::string& failures, const std::string& what, const std::string& why) {
  if (!failures.empty()) failures += "\n";
  failures += what + ": " + why;
}

}  // namespace

std::string RunPageSaves() {
  // A copy: a hook may change the list (a page closing as it saves).
  const auto hooks = SaveHooks();
  std::string failures;
  for (const auto& h : hooks) {
    try {
      h.second();
    } catch (const std::exception& e) {
      AddFailure(failures, h.first, e.what());
    } catch (...) {
      AddFailure(failures, h.first, "not saved");
    }
  }
  return failures;
}

void RunSaveHooks() { RunPageSaves(); }

void SetModuleTables(const std::string& module, std::vector<TvcVDBTable*> tables) {
  auto& modules = ModuleTables();
  for (auto it = modules.begin(); it != modules.end(); ++it)
    if (it->first == module) {
      modules.erase(it);
      break;
    }
  if (!tables.empty()) modules.emplace_back(module, std::move(tables));
}

namespace {

// Only a record being edited or inserted has anything to post: Edit on a
// table without records would store a blank one, and an edit-and-post of an
// unchanged record would rewrite it for nothing. A table that cannot be
// written is passed over (what was typed stays in its record) and named in
// what is returned.
std::string PostEdits(bool let_messages_through) {
  std::string failures;
  for (TvcVDBTable* t : AllTables()) {
    try {
      if (t->State() == dsEdit || t->State() == dsInsert) t->Post();
    } catch (const std::exception& e) {
      AddFailure(failures, t->TableName(), e.what());
    } catch (...) {
      AddFailure(failures, t->TableName(), "not saved");
    }
    if (let_messages_through) Application()->ProcessMessages();
  }
  return failures;
}

}  // namespace

std::string PostAllTables() {
  std::string failures = RunPageSaves();
  const std::string posts = PostEdits(false);
  if (!posts.empty()) failures += (failures.empty() ? "" : "\n") + posts;
  return failures;
}

std::string SaveAllData() {
  std::string failures = RunPageSaves();
  std::string posts;
  {
    TRestore<bool> busy(DataBusy, true);
    posts = PostEdits(true);
  }
  if (!posts.empty()) failures += (failures.empty() ? "" : "\n") + posts;
  return failures;
}

void SaveAllTables() { SaveAllData(); }

void EndProgram() {
  CloseAllTables();
  Application()->Terminate();
}

void CloseAllTables() {
  RunSaveHooks();
  CloseTables();
}

std::string CloseTables() {
  std::string failures = PostEdits(false);
  for (TvcVDBTable* t : AllTables()) {
    try {
      t->Close();
    } catch (const std::exception& e) {
      // A table that will not close is left to the end of the run.
      AddFailure(failures, t->TableName(), e.what());
    } catch (...) {
      AddFailure(failures, t->TableName(), "not closed");
    }
  }
  return failures;
}

}  // namespace planner
