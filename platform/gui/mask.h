// The masked edit. No field of the system carries an edit mask, so only the
// empty mask is supported: the edit then behaves as a plain edit, and any
// other mask is refused with a clear error instead of being half applied.
#pragma once

#include <string>

#include "platform/gui/stdctrls.h"

VELMORA_DECLARE_EXCEPTION(EDBEditError, Exception);

class TCustomMaskEdit : public TCustomEdit {
  VELMORA_CLASS(TCustomMaskEdit, TCustomEdit)
 public:
  explicit TCustomMaskEdit(TComponent* AOwner = nullptr);

  const std::string& EditMask() const { return edit_mask_; }
  // Raises EInvalidOperation for any mask but the empty one.
  void SetEditMask(const std::string& mask);
  bool IsMasked() const { return !edit_mask_.empty(); }
  // The text with the mask's literals and blanks (the text itself here).
  std::string EditText() const { return Text(); }
  void SetEditText(const std::string& s) { SetTextValue(s); }
  // Raises EDBEditError when the text does not fill the mask (never without one).
  virtual void ValidateEdit();
  // Gives back the text as it was when the edit was entered or last set,
  // when the user has changed it.
  void Reset();

 protected:
  void SetText(const std::string& s) override;
  void DoEnter() override;

 private:
  std::string edit_mask_;
  std::string old_value_;
};

class TMaskEdit : public TCustomMaskEdit {
  VELMORA_CLASS(TMaskEdit, TCustomMaskEdit)
 public:
  using TCustomMaskEdit::TCustomMaskEdit;
};
