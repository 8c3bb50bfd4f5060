// The masked edit (empty mask only).
#include "platform/gui/mask.h"

TCustomMaskEdit::TCustomMaskEdit(TComponent* AOwner) : TCustomEdit(AOwner) {}

void TCustomMaskEdit::SetEditMask(const std::string& mask) {
  if (mask.empty()) {
    edit_mask_.clear();
    return;
  }
  throw EInvalidOperation("Cannot use the edit mask \"" + mask + "\": edit masks are not supported");
}

void TCustomMaskEdit::ValidateEdit() {}

void TCustomMaskEdit::Reset() {
  if (!Modified()) return;
  TCustomEdit::SetText(old_value_);
  SetModified(false);
}

void TCustomMaskEdit::SetText(const std::string& s) {
  TCustomEdit::SetText(s);
  // Read back through Text(), so Reset returns to what the edit holds after a set.
  old_value_ = Text();
}

void TCustomMaskEdit::DoEnter() {
  // Saved before the base class handles the entry, so Reset returns to the text held at that
  // moment unless SetText replaces it later.
  old_value_ = Text();
  TCustomEdit::DoEnter();
}
