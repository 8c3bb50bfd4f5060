// The link through which a detail table follows its master: it watches the
// master's data source and tells the detail when the master's current record
// or its link fields change (OnMasterChange) and when the link stops working
// (OnMasterDisable: the master closed, or no link fields). The detail answers
// by restricting itself to the records whose leading index fields equal the
// master's link fields.
#pragma once

#include <string>
#include <vector>

#include "platform/db/db.h"

namespace vdb {

class TVDBDataSet;

class TVDBMasterDataLink : public TDataLink {
  VELMORA_CLASS(TVDBMasterDataLink, TDataLink)
 public:
  explicit TVDBMasterDataLink(TVDBDataSet* DataSet);
  ~TVDBMasterDataLink() override;

  // The detail dataset that owns the link.
  TVDBDataSet* DetailDataSet() const { return dataSet_; }
  // The master's link fields, separated by semicolons.
  const std::string& FieldNames() const { return fieldNames_; }
  void SetFieldNames(const std::string& Value);
  // The master's fields named in FieldNames while the link is active.
  const std::vector<TField*>& Fields() const { return fields_; }

  TNotifyEvent OnMasterChange;
  TNotifyEvent OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* Field) override;

 private:
  TVDBDataSet* dataSet_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};

}  // namespace vdb
