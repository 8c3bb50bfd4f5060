// The shared data module: the to-do table of the current event slot, the
// settings table, the guest table and the group table, each with its data
// source, and the handlers those tables raise. One instance, DataForm, lives
// for the whole run; every planner window binds to its data sources.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "controls/base/vcdatsrc.h"
#include "controls/base/vcvdbtb.h"
#include "gui/forms.h"

namespace planner {

// A table component of the planner's data modules: locked records retried
// 15 times 100 ms apart, no automatic calculated fields, masks validated;
// not open until its opener sets the folder.
TvcVDBTable* NewPlannerTable(TComponent* owner, const char* name, const char* table_name);
TvcDataSource* NewPlannerSource(TComponent* owner, const char* name, TDataSet* data_set);

class TDataForm : public TDataModule {
  VELMORA_CLASS(TDataForm, TDataModule)
 public:
  explicit TDataForm(TComponent* AOwner = nullptr);
  ~TDataForm() override;

  TvcDataSource* EventvcDataSource;
  TvcVDBTable* EventvcTable;
  TvcDataSource* MainvcDataSource;
  TvcVDBTable* vcTable22;
  TvcDataSource* GuestvcDataSource;
  TvcVDBTable* vcTable4;
  TvcDataSource* GroupvcDataSource;
  TvcVDBTable* vcGroupTable1;

  // Gives the current guest record (in insert or edit mode) its defaults.
  void FillNewGuestDefaults();

 private:
  void EventvcTableNewRecord(TDataSet* DataSet);
  void EventvcDataSourceUpdateData(TObject* Sender);
  void vcTable4AfterInsert(TDataSet* DataSet);
  void vcTable4EditError(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action);
  void vcGroupTable1AfterEdit(TDataSet* DataSet);
};

extern TDataForm* DataForm;

// The tables of a data module above this one (the budget's), posted and
// closed with the shared ones, in the order given; no tables remove the
// module's.
void SetModuleTables(const std::string& module, std::vector<TvcVDBTable*> tables);

// Runs the pages' own saves (RunSaveHooks), then posts every table of the
// data modules being edited or inserted into. Returns what could not be
// saved, a line for each ("" when everything was).
std::string PostAllTables();

// Save-all (File > Save All Data Files, closing the main window, a stop
// request): PostAllTables with DataBusy set while the tables post, letting
// the window's messages through after each. Returns what could not be saved,
// as PostAllTables does; SaveAllTables is the same for callers that go on
// whatever the outcome.
std::string SaveAllData();
void SaveAllTables();

// Posts as PostAllTables does and closes every table; what every way out of the
// program runs last, so tables held exclusively reach the disk.
void CloseAllTables();
// The same without the pages' saves, for the end of a run whose way out has
// already run them; returns what could not be saved (posted, or written out
// by the close), a line for each, as PostAllTables does.
std::string CloseTables();

// Data a page keeps outside the shared tables (the seating plan's file) is
// saved by what the page registers under its name here; saving all and every
// way out of the program run it. An empty hook removes the page's. A hook
// that cannot save raises an exception saying why; RunPageSaves goes on with
// the others and returns those reasons, a line for each, after the page's
// name ("" when every hook saved); RunSaveHooks is the same without them.
void SetSaveHook(const std::string& page, std::function<void()> hook);
std::string RunPageSaves();
void RunSaveHooks();

// File > Exit: the open tables are closed and the program ends at once,
// without the save-all of closing the window.
void EndProgram();

}  // namespace planner
