// The shared data module: the to-do table of the current event slot, the
// settings table, the guest table and the group table, each with its data
// source, and the handlers those tables raise. One instance, DataForm, lives
// for the whole run; every planner window binds to its data sources.
#pragma once

#include "controls/base/vcdatsrc.h"
#include "controls/base/vcvdbtb.h"
#include "gui/forms.h"

namespace planner {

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
  void vcGroupTable1AfterEdit(TDataSet* DataSet);
};

extern TDataForm* DataForm;

// Posts every table of the data module being edited or inserted into.
void PostAllTables();

// Posts every open table of both data modules and closes them; what every
// way out of the program runs last, so tables held exclusively reach the disk.
void CloseAllTables();

}  // namespace planner
