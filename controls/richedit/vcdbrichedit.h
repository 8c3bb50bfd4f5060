// The data-aware rich edit: one field of a dataset in the library's rich
// edit. A BLOB or memo field is shown and stored as the control's content
// (rich text, or text in plain-text mode; a field holding text that is not
// rich text shows as that text); any other field as its text.
//
// The window stays read-only until the user's first change puts the dataset
// into edit mode; the dataset's post writes the content back. Every record
// change, field change or re-parenting reloads the content from the field
// (at once, or at the next paint of a control that was hidden).
#pragma once

#include "controls/richedit/vcrichedit.h"
#include "gui/dbctrls.h"

class TvcDBRichEdit : public TDataBound<TvcCustomRichEdit> {
  VELMORA_CLASS(TvcDBRichEdit, TvcCustomRichEdit)
 public:
  explicit TvcDBRichEdit(TComponent* AOwner = nullptr);
  ~TvcDBRichEdit() override;

  // Off: a BLOB field shows "(Label)" until Enter, a double click or a
  // paint of the visible control loads it.
  bool AutoDisplay() const { return auto_display_; }
  void SetAutoDisplay(bool Value);
  // The paragraph alignment an empty field's wording starts with.
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment Value) { alignment_ = Value; }

  // Rebinding: a new field makes the window read-only until editing starts.
  void SetDataField(const std::string& Value);
  bool ReadOnly() const { return GetReadOnly(); }
  void SetReadOnly(bool Value);

  bool GetReadOnly() const override;
  void BeginEditing() override;
  void UpdateField() override;
  bool IsMemoLoaded() const override { return memo_loaded_; }
  TField* GetField() const override { return Field(); }
  void LoadMemo();
  // The start of a BLOB field (its first paragraph) without loading it all,
  // as grid cells show it; the memo stays not loaded.
  void LoadBlobStart(TField* Field);

  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DblClick() override;
  void SetParent(TWinControl* AParent) override;

 protected:
  void Change() override;
  void CMEnter(TMessage& Message) override;
  void CMExit(TMessage& Message) override;
  void WMPaint(TMessage& Message) override;
  void CMShowingChanged(TMessage& Message) override;

 private:
  void DataChange() override;
  void UpdateData() override;
  void EditingChange() override;
  void SetFocused(bool Value);

  bool auto_display_ = true;
  TAlignment alignment_ = taLeftJustify;
  bool focused_ = false;
  bool memo_loaded_ = false;
  bool bound_ = false;
  bool parent_changing_ = false;
  bool has_saved_ = false;
  std::string saved_;  // the field's text while BeginEditing runs
};
