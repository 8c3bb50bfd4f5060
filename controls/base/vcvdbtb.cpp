/*
 * Publishes a table's per-field settings by property name and ties them to posting. Lines set from
 * outside are copied into two lists the table owns, and the mask check before a post reaches them
 * through the table itself.
 */
#include "controls/base/vcvdbtb.h"

#include "platform/classes/typinfo.h"

VELMORA_PUBLISH(TvcVDBTable,
                PublishedStrings<TvcVDBTable>("ControlType", &TvcVDBTable::ControlType, &TvcVDBTable::SetControlType),
                PublishedStrings<TvcVDBTable>("PictureMasks", &TvcVDBTable::PictureMasks,
                                              &TvcVDBTable::SetPictureMasks),
                PublishedBoolean<TvcVDBTable>("ValidateWithMask", &TvcVDBTable::ValidateWithMask,
                                              &TvcVDBTable::SetValidateWithMask),
                PublishedEvent<TvcVDBTable, TvcInvalidValueEvent>(
                    "OnInvalidValue", [](TvcVDBTable* t) { return t->OnInvalidValue; },
                    [](TvcVDBTable* t, const TvcInvalidValueEvent& e) { t->OnInvalidValue = e; }));

TvcVDBTable::TvcVDBTable(TComponent* AOwner)
    : vdb::TVDBTable(AOwner),
      control_type_(std::make_unique<TStringList>()),
      picture_masks_(std::make_unique<TStringList>()) {}

TvcVDBTable::~TvcVDBTable() {
  // Closed here, while the lists the post check reads still stand.
  try {
    Close();
  } catch (...) {
    // A destructor cannot raise, and the close only lets go of the cursor.
  }
  control_type_.reset();
  picture_masks_.reset();
}

void TvcVDBTable::SetControlType(TStrings* Value) {
  // Null empties the list and does not replace it, so a pointer obtained earlier from
  // ControlType() stays good for the table's life.
  if (Value == nullptr)
    control_type_->Clear();
  else
    control_type_->Assign(*Value);
}

void TvcVDBTable::SetPictureMasks(TStrings* Value) {
  if (Value == nullptr)
    picture_masks_->Clear();
  else
    picture_masks_->Assign(*Value);
}

void TvcVDBTable::DoBeforePost() {
  // A form's handler may still change fields, so the check has to come second to see the texts
  // that will be posted.
  vdb::TVDBTable::DoBeforePost();
  if (validate_with_mask_) vcValidatePictureFields(this, OnInvalidValue);
}
