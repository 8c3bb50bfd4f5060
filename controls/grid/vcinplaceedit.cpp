/*
 * Checks typed text against a field's picture mask while a grid cell is edited. LoadPicture copies
 * the current field's mask into picture_, on entry and whenever the contents are refreshed, and
 * the key handlers then judge the text by it. Results go out through the grid's check event rather
 * than stopping the edit. The owner is asked for everything by way of db_grid_, which is null when
 * the owner is no such host, so every use tests it first.
 */
#include "controls/grid/vcinplaceedit.h"

#include "controls/base/vccommon.h"
#include "controls/base/vcdbedit.h"
#include "controls/base/vcpict.h"
#include "gui/liveness.h"

TvcInplaceEdit::TvcInplaceEdit(TComponent* AOwner)
    : TInplaceEdit(AOwner),
      db_grid_(dynamic_cast<IvcInplaceHost*>(AOwner)),
      picture_(std::make_unique<TvcDBPicture>(nullptr)) {
  if (db_grid_) word_wrap_ = db_grid_->InplaceWordWrap();
}

// Defined here because the header only forward declares TvcDBPicture, and the unique_ptr needs the
// complete type to delete it.
TvcInplaceEdit::~TvcInplaceEdit() = default;

bool TvcInplaceEdit::HavePictureMask() const { return use_picture_ && !picture_->PictureMask().empty(); }

bool TvcInplaceEdit::IsValidPictureValue(const std::string& Text) {
  bool result = true;
  if (!Text.empty() && HavePictureMask()) {
    TvcPictureValidator validator(picture_->PictureMask(), picture_->AutoFill());
    // Picture takes the text by reference and may extend it, so a copy is checked.
    std::string s = Text;
    result = validator.Picture(s, false) == prComplete;
  }
  if (db_grid_ && db_grid_->InplaceCheckValue()) {
    TvcValidateEvent handler = db_grid_->InplaceCheckValue();
    handler(this, result);
  }
  return result;
}

void TvcInplaceEdit::LoadPicture(bool Report) {
  if (!db_grid_) return;
  TField* field = db_grid_->InplaceField();
  if (field == nullptr || field->DataSet() == nullptr) return;
  std::string mask;
  bool auto_fill = true, use = true;
  vcPictureByField(field->DataSet(), field->FieldName(), true, mask, auto_fill, use);
  picture_->SetPictureMask(mask);
  picture_->SetAutoFill(auto_fill);
  picture_->SetAllowInvalidExit(false);
  use_picture_ = use;
  // The return value is dropped on purpose: the call is made for the event it raises.
  if (Report) IsValidPictureValue(field->EditText());
}

void TvcInplaceEdit::UpdateContents() {
  TInplaceEdit::UpdateContents();
  LoadPicture(false);
}

void TvcInplaceEdit::SetWordWrap(bool Value) {
  if (word_wrap_ == Value) return;
  word_wrap_ = Value;
  // Wrapping is fixed when an edit window is created, so an existing window has to be made anew.
  // Without one the stored flag is enough.
  if (HandleAllocated()) RecreateWnd();
}

void TvcInplaceEdit::DoEnter() {
  TInplaceEdit::DoEnter();
  LoadPicture(true);
}

void TvcInplaceEdit::KeyDown(Word& Key, TShiftState Shift) {
  if (db_grid_ && ((Key == VK_RETURN && db_grid_->InplaceEnterToTab()) ||
                   (Key == VK_PRIOR && Shift.Contains(ssCtrl)))) {
    TCustomGrid* grid = Grid();
    db_grid_->InplaceGridKeyDown(Key, Shift);
    Key = 0;
    // The grid may have moved to another cell or hidden the editor while handling the key. The
    // contents are reread only if this editor is still the one in use.
    if (grid && grid->InplaceEditor() == this && Visible()) UpdateContents();
    return;
  }
  TInplaceEdit::KeyDown(Key, Shift);
}

void TvcInplaceEdit::KeyUp(Word& Key, TShiftState Shift) {
  if (Key == VK_RETURN && db_grid_ && db_grid_->InplaceEnterToTab()) Key = VK_TAB;
  TInplaceEdit::KeyUp(Key, Shift);
  if (Key == VK_DELETE && db_grid_ && db_grid_->InplaceCheckValue()) IsValidPictureValue(Text());
}

void TvcInplaceEdit::TakeText(const std::string& NewText, Integer Caret) {
  SetTextValue(NewText);
  SetModified(true);
  SetSelStart(Caret);
  SetSelLength(0);
}

void TvcInplaceEdit::KeyPress(char& Key) {
  if (Key == '\r' && db_grid_ && db_grid_->InplaceEnterToTab()) Key = '\t';
  TInplaceEdit::KeyPress(Key);
  if (Key == 0 || !HavePictureMask()) return;
  // Made unsigned so that bytes above 127 do not turn negative and pass for control characters
  // below.
  const auto ch = static_cast<unsigned char>(Key);
  const std::string text = Text();
  const Integer sel_start = std::min<Integer>(SelStart(), static_cast<Integer>(text.size()));
  const Integer sel_length = std::min<Integer>(SelLength(), static_cast<Integer>(text.size()) - sel_start);
  if (ch == 8) {
    if (db_grid_ && db_grid_->InplaceCheckValue()) {
      // The character is not deleted yet at this point, so the text that will remain is worked out
      // here: "abc" with the caret at 2 gives "ac".
      std::string after = text;
      if (sel_length > 0) after.erase(static_cast<size_t>(sel_start), static_cast<size_t>(sel_length));
      else if (sel_start > 0) after.erase(static_cast<size_t>(sel_start - 1), 1);
      IsValidPictureValue(after);
    }
    return;
  }
  if (ch < 32) return;
  std::string new_text = text.substr(0, static_cast<size_t>(sel_start)) + Key +
                         text.substr(static_cast<size_t>(sel_start + sel_length));
  if (MaxLength() > 0 && static_cast<Integer>(new_text.size()) > MaxLength() && text.size() >= new_text.size())
    return;
  const size_t typed_length = new_text.size();
  TvcPictureValidator validator(picture_->PictureMask(), picture_->AutoFill());
  bool passes = true;
  const TvcPicResult result = validator.Picture(new_text, picture_->AutoFill());
  switch (result) {
    case prComplete:
    case prIncomplete: {
      passes = result == prComplete;
      // The text is about to be replaced directly, so permission to modify is asked first.
      if (!EditCanModify()) {
        Key = 0;
        return;
      }
      // The caret moves past the typed character and any literals filled in. Typing "3" after "12"
      // where the mask adds "-" gives "123-": 2 + 1 + (4 - 3) = 4.
      Integer caret = sel_start + 1 + static_cast<Integer>(new_text.size() - typed_length);
      if (sel_length == static_cast<Integer>(text.size())) caret = static_cast<Integer>(new_text.size());
      TakeText(new_text, caret);
      // The text already holds the character; a key left in place would insert it twice.
      Key = 0;
      break;
    }
    case prError:
      // With "123" and one character selected, a bad key leaves the length at 3 and is refused.
      // Without a selection it would be 4, so the key goes on to the edit.
      if (typed_length <= text.size()) {
        Key = 0;
        MessageBeep(0);
        return;
      }
      passes = false;  // typed as it stands
      break;
    default: break;
  }
  if (db_grid_ && db_grid_->InplaceCheckValue()) {
    TvcValidateEvent handler = db_grid_->InplaceCheckValue();
    handler(this, passes);
  }
}

void TvcInplaceEdit::WMPaste(TMessage& Message) {
  TInplaceEdit::WMPaste(Message);
  if (db_grid_) db_grid_->InplaceModified();
}
