// The table component of every table the planner opens: the engine's table
// with the control library's per-field settings. It publishes the
// "ControlType" lines (which control shows a field), the "PictureMasks" lines
// (a field's picture mask), the switch that makes posting check those masks,
// and the event raised for a field whose text breaks its mask. Publishing
// ControlType makes it one of the library's datasets, so grids show check
// boxes, images and lookup combos in its cells.
#pragma once

#include "controls/base/vccommon.h"
#include "engine/dataset/dbtable.h"
#include "platform/rtl/stringlist.h"

class TvcVDBTable : public vdb::TVDBTable {
  VELMORA_CLASS(TvcVDBTable, vdb::TVDBTable)
 public:
  explicit TvcVDBTable(TComponent* AOwner = nullptr);
  ~TvcVDBTable() override;

  // The table's own lists; the setters copy the lines, the caller keeps its list.
  TStringList* ControlType() { return control_type_.get(); }
  void SetControlType(TStrings* Value);
  TStringList* PictureMasks() { return picture_masks_.get(); }
  void SetPictureMasks(TStrings* Value);
  // When true (the default), posting checks every masked field.
  bool ValidateWithMask() const { return validate_with_mask_; }
  void SetValidateWithMask(bool Value) { validate_with_mask_ = Value; }

  // Called for a field whose text fails its mask, before the post is refused.
  TvcInvalidValueEvent OnInvalidValue;

 protected:
  // The form's BeforePost handler first, then the picture check, which
  // raises for the first failing field and so keeps the record in edit or
  // insert state with its buffer as it was.
  void DoBeforePost() override;

 private:
  std::unique_ptr<TStringList> control_type_;
  std::unique_ptr<TStringList> picture_masks_;
  bool validate_with_mask_ = true;
};
