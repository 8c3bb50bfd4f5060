/*
 * Ties a rich edit to one dataset field through link_. DataChange brings the field in, by way of
 * LoadMemo for a BLOB; the key handlers and Change call BeginEditing when the user edits, and
 * UpdateData stores the result through UpdateField. memo_loaded_ tells whether the control holds
 * the field's real content: while it is false, UpdateField writes nothing and EditingChange keeps
 * the window read-only, so a "(Label)" placeholder cannot end up in the field.
 */
#include "controls/richedit/vcdbrichedit.h"

#include "gui/forms.h"
#include "platform/classes/typinfo.h"
#include "gui/liveness.h"
#include "platform/rtl/scope.h"

// The grid and the record view find the field of a rich-text control by name.
VELMORA_PUBLISH(TvcDBRichEdit,
                PublishedObject<TvcDBRichEdit, TDataSource>(
                    "DataSource", [](TvcDBRichEdit* e) { return e->DataSource(); },
                    [](TvcDBRichEdit* e, TDataSource* s) { e->SetDataSource(s); }),
                PublishedString<TvcDBRichEdit>(
                    "DataField", [](TvcDBRichEdit* e) { return e->DataField(); },
                    [](TvcDBRichEdit* e, const std::string& f) { e->SetDataField(f); }));

TvcDBRichEdit::TvcDBRichEdit(TComponent* AOwner) : TDataBound<TvcCustomRichEdit>(AOwner) {
  SetOleOptions({reoAdjustPopupMenu});
}

TvcDBRichEdit::~TvcDBRichEdit() = default;

void TvcDBRichEdit::SetDataField(const std::string& Value) {
  if (!Value.empty()) {
    // The editing state comes from the link from now on.
    if (Value != DataField()) TCustomRichEdit::SetReadOnly(true);
    bound_ = true;
  } else {
    // GetReadOnly still answers for the old field here, because the rebinding comes last.
    TCustomRichEdit::SetReadOnly(GetReadOnly());
    bound_ = false;
  }
  TDataBound<TvcCustomRichEdit>::SetDataField(Value);
}

// Without a field or a field name the control's own flag counts. Otherwise a read-only link wins,
// then a dataset that cannot be modified, then the field's own flag. An inactive link, or a name
// with no field behind it, reports false.
bool TvcDBRichEdit::GetReadOnly() const {
  if (!Field() && DataField().empty()) return TCustomRichEdit::ReadOnly();
  if (link_->ReadOnly()) return true;
  if (!Field()) return false;
  if (link_->Active()) {
    TDataSet* ds = link_->DataSet();
    return ds && ds->CanModify() ? Field()->ReadOnly() : true;
  }
  return false;
}

void TvcDBRichEdit::SetReadOnly(bool Value) {
  if (!Field()) TCustomRichEdit::SetReadOnly(Value);
  link_->SetReadOnly(Value);
}

void TvcDBRichEdit::SetAutoDisplay(bool Value) {
  if (Value == auto_display_) return;
  auto_display_ = Value;
  if (Value && Field()) LoadMemo();
}

void TvcDBRichEdit::BeginEditing() {
  TField* f = Field();
  if (!f || link_->Editing()) return;
  // Edit() can send a data change back to this control. DataChange compares the field with saved_
  // and skips the reload when they match, so the content being edited stays in place.
  if (f->IsBlob()) {
    saved_ = f->AsString();
    has_saved_ = true;
  }
  // Runs on an exception from Edit() as well; has_saved_ left set could make DataChange skip a
  // later reload.
  TScopeExit undo([&] { has_saved_ = false; saved_.clear(); });
  link_->Edit();
}

void TvcDBRichEdit::UpdateField() {
  TField* f = Field();
  if (!f || !Modified() || !memo_loaded_) return;
  if (auto* blob = dynamic_cast<TBlobField*>(f)) blob->Assign(Lines());
  else f->SetText(GetText());
}

void TvcDBRichEdit::UpdateData() { UpdateField(); }

void TvcDBRichEdit::LoadMemo() {
  TField* f = Field();
  if (!f || !f->IsBlob() || memo_loaded_) return;
  {
    // Change tests Loading(), so filling the control is not taken for the user's edit.
    TLoadingScope loading(this);
    const TCursor cursor = Screen()->Cursor();
    TCleanup cursor_back([cursor] { Screen()->SetCursor(cursor); });
    // Protected text in the field is replaced as a whole.
    TRichEditProtectChangeEvent protect = OnProtectChange;
    OnProtectChange = [](TObject*, Integer, Integer, bool& allow) { allow = true; };
    TCleanup protect_back([&] { OnProtectChange = protect; });
    // Has to be set before EditingChange below, which unlocks the window only for loaded content.
    memo_loaded_ = true;
    CopyRichEditFromBlob(f);
    protect_back.Close();
    if (f->AsString().empty()) {
      // New wording: plain paragraphs in the control's alignment, black text.
      Paragraph()->SetNumbering(nsNone);
      Paragraph()->SetAlignment(alignment_);
      TCharFormat black;
      black.mask = CFM_COLOR;
      black.color = clBlack;
      SetCharFormat(black, false);
      SetCharFormat(black, true);
    }
    cursor_back.Close();
  }
  EditingChange();
  // Comes after the load, which may itself have marked the control modified; UpdateField would
  // then write back content nobody changed.
  SetModified(false);
}

void TvcDBRichEdit::LoadBlobStart(TField* Field) {
  if (!Field) return;
  TvcRichMemoryStream stream;
  if (auto* blob = dynamic_cast<TBlobField*>(Field)) blob->SaveToStream(&stream);
  else stream.WriteString(Field->AsString());
  stream.SetPosition(0);
  LoadPacketsFromStream(stream, true, false);
  // Only the start of the content is here, so UpdateField must not store it.
  memo_loaded_ = false;
}

void TvcDBRichEdit::DataChange() {
  TField* f = Field();
  if (!f) {
    TLoadingScope loading(this);
    SetText("");
    memo_loaded_ = false;
  } else if (f->IsBlob()) {
    if (!auto_display_ && (!link_->Editing() || !memo_loaded_)) {
      memo_loaded_ = false;
      TLoadingScope loading(this);
      SetText("(" + f->DisplayLabel() + ")");
    } else {
      // The dataset going into edit mode for this control's own change
      // leaves the content alone.
      if (has_saved_ && saved_ == f->AsString()) return;
      memo_loaded_ = false;
      if (Showing()) LoadMemo();
    }
  } else {
    memo_loaded_ = false;
    {
      TLoadingScope loading(this);
      // The edit text shows only while the control has the focus and the field can be changed;
      // otherwise the display text does.
      SetText(focused_ && link_->CanModify() ? f->Text() : f->DisplayText());
    }
    memo_loaded_ = true;
    SetModified(false);
  }
  if (HandleAllocated()) Invalidate();
}

void TvcDBRichEdit::EditingChange() {
  if (Field()) TCustomRichEdit::SetReadOnly(!(link_->Editing() && memo_loaded_));
}

void TvcDBRichEdit::KeyDown(Word& Key, TShiftState Shift) {
  TvcCustomRichEdit::KeyDown(Key, Shift);
  const bool paste = (Key == VK_INSERT && Shift == TShiftState{ssShift}) || (Key == 'V' && Shift == TShiftState{ssCtrl});
  if (Key == VK_F2 && PopupOptions().Contains(rpoPopupEdit)) {
    Execute();
    Key = 0;
    return;
  }
  // A paste that cannot happen is swallowed before it could start an edit.
  if (paste && !CanPaste()) {
    Key = 0;
    return;
  }
  if (Field() && memo_loaded_) {
    const bool cut = Key == 'X' && Shift == TShiftState{ssCtrl};
    // Editing has to begin before the window acts on the key, as the window is read-only until
    // then.
    if (Key == VK_DELETE || Key == VK_BACK || paste || cut || (Key == VK_RETURN && WantReturns())) BeginEditing();
  }
}

void TvcDBRichEdit::KeyPress(char& Key) {
  TvcCustomRichEdit::KeyPress(Key);
  TField* f = Field();
  if (!f || Key == 0) return;
  // Through unsigned char, bytes above 127 count as printable: 0xE9 is 233 here, but as a signed
  // char it would be -23 and fail the k >= 32 test.
  const unsigned char k = static_cast<unsigned char>(Key);
  if (memo_loaded_) {
    if (k >= 32 && !f->IsValidChar(Key)) {
      MessageBeep(0);
      Key = 0;
      return;
    }
    if (k == 27) {
      link_->Reset();
      Key = 0;
      return;
    }
    // Backspace, Tab, line feed, Enter, Ctrl+V (22) and Ctrl+X (24) lie below 32 but can change
    // the text too.
    if (k == 8 || k == 9 || k == 10 || k == 13 || k == 22 || k == 24 || k >= 32) BeginEditing();
  } else {
    // Content that is not loaded takes no typing: Enter loads it, and the key is swallowed
    // whichever it was.
    if (k == 13) LoadMemo();
    Key = 0;
  }
}

void TvcDBRichEdit::Change() {
  // Changes that arise from loading or re-parenting must not put the dataset into edit mode.
  if (Field() && memo_loaded_ && !Loading() && !parent_changing_ && !GetReadOnly()) {
    BeginEditing();
    link_->SetModified();
  }
  TvcCustomRichEdit::Change();
}

void TvcDBRichEdit::SetFocused(bool Value) {
  if (focused_ == Value) return;
  focused_ = Value;
  // A field that is not a BLOB switches between its display and edit text.
  if (Field() && !Field()->IsBlob()) link_->Reset();
}

void TvcDBRichEdit::CMEnter(TMessage& Message) {
  SetFocused(true);
  TvcCustomRichEdit::CMEnter(Message);
}

void TvcDBRichEdit::CMExit(TMessage& Message) {
  // The typed text goes to the record first: SetFocused resets the link of a field that is not a
  // BLOB, which would reload the control over it. If this call throws, focused_ stays set.
  link_->UpdateRecord();
  SetFocused(false);
  TvcCustomRichEdit::CMExit(Message);
}

void TvcDBRichEdit::DblClick() {
  if (Field() && !memo_loaded_) {
    LoadMemo();
    return;
  }
  if (GetReadOnly() && SelLength() == 1 && (ObjectAt(SelStart()) || PictureAt(SelStart()))) return;
  TvcCustomRichEdit::DblClick();
}

void TvcDBRichEdit::WMPaint(TMessage& Message) {
  // Loads before the base class paints, so that this paint already shows the content. For a field
  // that is not a BLOB, LoadMemo returns at once.
  if (!memo_loaded_ && Field()) LoadMemo();
  TvcCustomRichEdit::WMPaint(Message);
}

void TvcDBRichEdit::CMShowingChanged(TMessage& Message) {
  TvcCustomRichEdit::CMShowingChanged(Message);
  // A control that was hidden when its record changed loads on show.
  if (Showing() && !memo_loaded_ && Field() && (auto_display_ || link_->Editing())) LoadMemo();
}

void TvcDBRichEdit::SetParent(TWinControl* AParent) {
  parent_changing_ = true;
  {
    TScopeExit undo([&] { parent_changing_ = false; });
    TvcCustomRichEdit::SetParent(AParent);
  }
  // A new parent means a fresh load. A control that is hidden now loads in CMShowingChanged or at
  // its next paint.
  memo_loaded_ = false;
  if (Field() && Showing() && auto_display_) LoadMemo();
}
