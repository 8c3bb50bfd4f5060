/*
 * Resolves the link field names against the master and turns its notices into the two events: a
 * change of names, layout or activity runs ActiveChanged, which rebuilds the field list before it
 * reports, while RecordChanged tests the changed field against that list.
 */
#include "engine/dataset/dbmasterlink.h"

#include <algorithm>

#include "engine/dataset/dbdataset.h"

namespace vdb {

TVDBMasterDataLink::TVDBMasterDataLink(TVDBDataSet* DataSet) : dataSet_(DataSet) {}

TVDBMasterDataLink::~TVDBMasterDataLink() = default;

void TVDBMasterDataLink::SetFieldNames(const std::string& Value) {
  if (Value == fieldNames_) return;
  fieldNames_ = Value;
  ActiveChanged();
}

void TVDBMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(fields_, fieldNames_);
    } catch (...) {
      fields_.clear();
      throw;
    }
  }
  // The field list is brought up to date even while the detail is closed or being destroyed; the
  // events alone are held back.
  if (dataSet_ == nullptr || !dataSet_->Active() || dataSet_->ComponentState().Contains(csDestroying)) return;
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange(this);
  } else if (OnMasterDisable) {
    OnMasterDisable(this);
  }
}

void TVDBMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TVDBMasterDataLink::RecordChanged(TField* Field) {
  if (DataSource() == nullptr || DataSource()->State() == dsSetKey) return;
  if (dataSet_ == nullptr || !dataSet_->Active() || fields_.empty()) return;
  if (Field != nullptr && std::find(fields_.begin(), fields_.end(), Field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange(this);
}

void TVDBMasterDataLink::CheckBrowseMode() {
  if (dataSet_ != nullptr && dataSet_->Active()) dataSet_->CheckBrowseMode();
}

}  // namespace vdb
