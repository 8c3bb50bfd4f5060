#include "controls/base/vcdbedit.h"

#include "controls/base/vccommon.h"
#include "controls/base/vcpict.h"
#include "platform/classes/typinfo.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/messages.h"

namespace {

constexpr const char* kTablePictureWarning = "Picture mask already defined in Paradox table. ";

}  // namespace

VELMORA_PUBLISH(TvcDBPicture,
                PublishedString<TvcDBPicture>("PictureMask", &TvcDBPicture::PictureMask, &TvcDBPicture::SetPictureMask),
                PublishedBoolean<TvcDBPicture>("AutoFill", &TvcDBPicture::AutoFill, &TvcDBPicture::SetAutoFill),
                PublishedBoolean<TvcDBPicture>("AllowInvalidExit", &TvcDBPicture::AllowInvalidExit,
                                               &TvcDBPicture::SetAllowInvalidExit));

VELMORA_PUBLISH(TvcMaskEdit,
                PublishedObject<TvcMaskEdit, TvcDBPicture>(
                    "Picture", [](TvcMaskEdit* e) { return e->Picture(); },
                    [](TvcMaskEdit* e, TvcDBPicture* p) { e->SetPicture(p); }),
                PublishedBoolean<TvcMaskEdit>("UsePictureMask", &TvcMaskEdit::UsePictureMask,
                                              &TvcMaskEdit::SetUsePictureMask),
                PublishedBoolean<TvcMaskEdit>("WordWrap", &TvcMaskEdit::WordWrap, &TvcMaskEdit::SetWordWrap),
                PublishedBoolean<TvcMaskEdit>("WantReturns", &TvcMaskEdit::WantReturns, &TvcMaskEdit::SetWantReturns),
                PublishedBoolean<TvcMaskEdit>("ShowVertScrollBar", &TvcMaskEdit::ShowVertScrollBar,
                                              &TvcMaskEdit::SetShowVertScrollBar),
                PublishedEvent<TvcMaskEdit, TvcValidateEvent>(
                    "OnCheckValue", [](TvcMaskEdit* e) { return e->OnCheckValue; },
                    [](TvcMaskEdit* e, const TvcValidateEvent& f) { e->OnCheckValue = f; }));

// ---- TvcDBPicture ---------------------------------------------------------------------------

TvcDBPicture::TvcDBPicture(TvcCustomMaskEdit* Owner) : owner_(Owner) {}

bool TvcDBPicture::Source(TDataSet*& DataSet, std::string& FieldName) const {
  return owner_ != nullptr && owner_->PictureSource(DataSet, FieldName);
}

std::string TvcDBPicture::PictureMask() const {
  TDataSet* ds;
  std::string field;
  if (!Source(ds, field)) return mask_;
  std::string mask;
  bool fill, use;
  vcPictureByField(ds, field, true, mask, fill, use);
  return mask;
}

bool TvcDBPicture::AutoFill() const {
  TDataSet* ds;
  std::string field;
  if (!Source(ds, field)) return auto_fill_;
  std::string mask;
  bool fill, use;
  vcPictureByField(ds, field, true, mask, fill, use);
  return fill;
}

bool TvcDBPicture::AllowInvalidExit() const {
  TDataSet* ds;
  std::string field;
  return Source(ds, field) ? false : allow_invalid_exit_;
}

void TvcDBPicture::SetPictureMask(const std::string& Value) {
  TDataSet* ds;
  std::string field;
  if (!Source(ds, field)) {
    mask_ = Value;
    return;
  }
  if (!vcPdxPictureMask(ds, field).empty()) {
    MessageDlg(kTablePictureWarning, mtWarning, {mbOK});
    return;
  }
  mask_ = Value;
  vcSetPictureMask(ds, field, mask_, AutoFill(), true, true, true, false);
}

void TvcDBPicture::SetAutoFill(bool Value) {
  auto_fill_ = Value;
  TDataSet* ds;
  std::string field;
  if (Source(ds, field)) vcSetPictureMask(ds, field, PictureMask(), auto_fill_, true, true, true, false);
}

void TvcDBPicture::SetAllowInvalidExit(bool Value) {
  TDataSet* ds;
  std::string field;
  if (!Source(ds, field)) allow_invalid_exit_ = Value;
}

void TvcDBPicture::Refresh() {
  TDataSet* ds;
  std::string field;
  if (!Source(ds, field)) return;
  mask_ = PictureMask();
  auto_fill_ = AutoFill();
  allow_invalid_exit_ = false;
}

void TvcDBPicture::Assign(TPersistent* Source) {
  auto* other = dynamic_cast<TvcDBPicture*>(Source);
  if (other == nullptr) {
    TPersistent::Assign(Source);
    return;
  }
  SetPictureMask(other->PictureMask());
  SetAutoFill(other->AutoFill());
  SetAllowInvalidExit(other->AllowInvalidExit());
}

// ---- TvcCustomMaskEdit ----------------------------------------------------------------------

TvcCustomMaskEdit::TvcCustomMaskEdit(TComponent* AOwner)
    : TCustomMaskEdit(AOwner), picture_(std::make_unique<TvcDBPicture>(this)) {
  TCustomEdit::SetWantReturns(false);
}

TvcCustomMaskEdit::~TvcCustomMaskEdit() = default;

bool TvcCustomMaskEdit::PictureSource(TDataSet*&, std::string&) const { return false; }

TvcDBPicture* TvcCustomMaskEdit::Picture() const {
  picture_->Refresh();
  return picture_.get();
}

void TvcCustomMaskEdit::SetPicture(TvcDBPicture* Value) {
  if (Value != nullptr && Value != picture_.get()) picture_->Assign(Value);
  if (!picture_->PictureMask().empty()) SetEditMask("");
}

void TvcCustomMaskEdit::SetWordWrap(bool Value) {
  if (Value == word_wrap_) return;
  word_wrap_ = Value;
  SetWordWrapValue(Value);
  if (HandleAllocated()) RecreateWnd();
}

void TvcCustomMaskEdit::SetWantReturns(bool Value) {
  if (Value == TCustomEdit::WantReturns()) return;
  TCustomEdit::SetWantReturns(Value);
  if (HandleAllocated()) RecreateWnd();
}

void TvcCustomMaskEdit::SetShowVertScrollBar(bool Value) {
  if (Value == show_vert_scroll_bar_) return;
  show_vert_scroll_bar_ = Value;
  if (HandleAllocated()) RecreateWnd();
}

bool TvcCustomMaskEdit::HavePictureMask() const { return use_picture_mask_ && !picture_->PictureMask().empty(); }

void TvcCustomMaskEdit::DoOnCheckValue(bool PassesPictureTest) {
  if (OnCheckValue) OnCheckValue(this, PassesPictureTest);
}

bool TvcCustomMaskEdit::IsValidPictureValue(const std::string& Text) {
  const std::string mask = picture_->PictureMask();
  bool valid = true;
  if (!Text.empty() && !mask.empty()) {
    std::string copy = Text;
    valid = TvcPictureValidator(mask, picture_->AutoFill()).Picture(copy, false) == prComplete;
  }
  DoOnCheckValue(valid);
  return valid;
}

void TvcCustomMaskEdit::ApplyMask() {
  const std::string mask = picture_->PictureMask();
  if (mask.empty()) return;
  std::string text = Text();
  const bool fill = picture_->AutoFill();
  TvcPictureValidator(mask, fill).Picture(text, fill);
  if (text != Text()) SetTextValue(text);
}

void TvcCustomMaskEdit::KeyPress(char& Key) {
  TCustomMaskEdit::KeyPress(Key);
  if (Key != 0 && HavePictureMask()) {
    picture_changed_ = false;
    const std::string old_text = Text();
    const int old_len = static_cast<int>(old_text.size());
    const int caret = SelStart();
    const int sel_len = SelLength();
    const unsigned char code = static_cast<unsigned char>(Key);
    if (code == 8) {
      EnableEdit();
      if (OnCheckValue && !ReadOnly()) {
        std::string produced = old_text;
        if (sel_len > 0)
          produced.erase(static_cast<size_t>(caret), static_cast<size_t>(sel_len));
        else if (caret > 0)
          produced.erase(static_cast<size_t>(caret - 1), 1);
        IsValidPictureValue(produced);
      }
    } else if (code >= 32) {
      std::string text = old_text.substr(0, static_cast<size_t>(caret)) + Key +
                         old_text.substr(static_cast<size_t>(std::min(old_len, caret + sel_len)));
      const int produced_len = static_cast<int>(text.size());
      if (!(MaxLength() > 0 && produced_len > MaxLength() && old_len < produced_len)) {
        const std::string mask = picture_->PictureMask();
        const bool fill = picture_->AutoFill();
        const TvcPicResult result = TvcPictureValidator(mask, fill).Picture(text, fill);
        const int new_len = static_cast<int>(text.size());
        const bool all_selected = caret == 0 && sel_len == old_len;
        bool passes = true;
        bool beeped = false;
        if (result == prComplete || result == prIncomplete) {
          EnableEdit();
          if (!ReadOnly()) {
            int new_caret;
            if (all_selected)
              new_caret = new_len;
            else if (result == prComplete)
              new_caret = new_len <= old_len ? caret + 1 : caret + (new_len - old_len);
            else
              new_caret = sel_len == 0 ? caret + (new_len - old_len) : caret + 1;
            SetTextValue(text);
            SetModified(true);
            SetSelStart(new_caret);
            SetSelLength(0);
          }
          Key = 0;
          picture_changed_ = true;
          passes = result == prComplete;
        } else if (result == prError) {
          if (caret + sel_len >= old_len) {
            Key = 0;
            MessageBeep(0);
            beeped = true;
          } else {
            passes = false;  // typed in the middle: the edit takes it, the check says no
          }
        }
        if (!ReadOnly() && !beeped) DoOnCheckValue(passes);
      }
    }
  }
  if (Key == 13 && !WantReturns()) Key = 0;
}

void TvcCustomMaskEdit::KeyUp(Word& Key, TShiftState Shift) {
  TCustomMaskEdit::KeyUp(Key, Shift);
  if (Key == VK_DELETE && OnCheckValue && HavePictureMask()) IsValidPictureValue(Text());
}

void TvcCustomMaskEdit::DoExit() {
  exit_refused_ = false;
  if (HavePictureMask() && Modified() && !IsValidPictureValue(Text()) && !picture_->AllowInvalidExit()) {
    // The focus stays until the text matches or the user puts it right.
    SelectAll();
    SetModified(true);
    MessageBeep(0);
    exit_refused_ = true;
    Abort();
  }
  TCustomMaskEdit::DoExit();
}

void TvcCustomMaskEdit::CreateParams(TCreateParams& Params) {
  TCustomMaskEdit::CreateParams(Params);
  Params.Style &= ~(ES_WANTRETURN | ES_AUTOVSCROLL);
  const bool single_line = BorderStyle() == bsSingle && !word_wrap_;
  if (!single_line) {
    Params.Style |= ES_MULTILINE;
    if (word_wrap_) {
      Params.Style |= ES_AUTOVSCROLL;
      Params.Style &= ~ES_AUTOHSCROLL;
    }
  }
  if (WantReturns()) Params.Style |= ES_WANTRETURN;
  if (show_vert_scroll_bar_) Params.Style |= WS_VSCROLL;
}

void TvcCustomMaskEdit::CreateWnd() {
  TCustomMaskEdit::CreateWnd();
  SetEditRect();
}

void TvcCustomMaskEdit::Resize() {
  TCustomMaskEdit::Resize();
  if (HandleAllocated()) SetEditRect();
}

void TvcCustomMaskEdit::SetEditRect() {
  Integer margin = 1;
  if (BorderStyle() == bsSingle)
    margin = 0;
  else if (vcIsClass(Parent(), "TvcCustomDBGrid"))
    margin = 2;
  TCustomEdit::SetEditRect(TRect{margin, margin, ClientWidth() - 1, ClientHeight() + 1});
}
