/*
 * Implements a data-aware edit with a button that sits in a small child window at its right end.
 * Clicks and keys all lead to the virtual DropDown and CloseUp, and dropped_down_ decides which of
 * the two runs. That flag also makes a drop-down list editable for as long as it is open. Each
 * change of the button's place or visibility has to be followed by SetEditRect, or the text would
 * run under the button.
 */
#include "controls/base/vcdotdot.h"

#include <algorithm>

#include "controls/base/vccommon.h"
#include "controls/base/vcdbedit_props.h"
#include "platform/classes/typinfo.h"
#include "gui/forms.h"
#include "gui/messages.h"
#include "gui/stdctrls.h"
#include "platform/rtl/scope.h"

// Registration runs during static initialization; the constant exists only to trigger it. The
// Lines group is left out because CreateParams strips the multi-line styles it would need.
[[maybe_unused]] static const bool velmora_published_combo_dlg = RegisterProperties(
    TvcDBComboDlg::StaticClassInfo(),
    vcprops::Join({vcprops::Data<TvcDBComboDlg>(), vcprops::Picture<TvcDBComboDlg>(),
                   {PublishedEvent<TvcDBComboDlg, TNotifyEvent>(
                        "OnCustomDlg", [](TvcDBComboDlg* c) { return c->OnCustomDlg; },
                        [](TvcDBComboDlg* c, const TNotifyEvent& e) { c->OnCustomDlg = e; }),
                    PublishedBoolean<TvcDBComboDlg>("ShowButton", &TvcDBComboDlg::ShowButton,
                                                    &TvcDBComboDlg::SetShowButtonValue),
                    PublishedEnum<TvcDBComboDlg>("Style", &TvcDBComboDlg::Style, &TvcDBComboDlg::SetStyle),
                    PublishedEnum<TvcDBComboDlg>("ButtonStyle", &TvcDBComboDlg::ButtonStyle,
                                                 &TvcDBComboDlg::SetButtonStyle)}}));

// ---- The button -------------------------------------------------------------------------------

TvcComboDlgButton::TvcComboDlgButton(TvcDBCustomCombo* Combo) : TSpeedButton(Combo), combo_(Combo) {}

// The combo draws through its virtual DrawButton, so a derived combo can change the face, or leave
// the flag true to get the ordinary speed button.
void TvcComboDlgButton::Paint() {
  bool default_paint = true;
  combo_->DrawButton(Canvas(), ClientRect(), State(), combo_->ControlState(), default_paint);
  if (default_paint) TSpeedButton::Paint();
}

// ---- The combo --------------------------------------------------------------------------------

TvcDBCustomCombo::TvcDBCustomCombo(TComponent* AOwner) : TvcDBCustomEdit(AOwner) {
  // The holder must exist before the button, which is parented to it, and both before
  // SetButtonStyle and UpdateButtonPosition, which use them. csReplicatable lets the two be drawn
  // in a paint copy, as when a grid paints a cell.
  holder_ = new TWinControl(this);
  holder_->SetControlStyle(TControlStyle(holder_->ControlStyle()).Include(csReplicatable));
  holder_->SetParent(this);
  const Integer scroll = GetSystemMetrics(SM_CXVSCROLL);
  // A scroll bar width of 16 gives a holder of 17 and a button of 16.
  holder_->SetBounds(0, 0, std::max<Integer>(scroll, 17), 17);
  holder_->SetVisible(true);
  button_ = new TvcComboDlgButton(this);
  button_->SetControlStyle(TControlStyle(button_->ControlStyle()).Include(csReplicatable));
  button_->SetParent(holder_);
  button_->SetBounds(0, 0, std::max<Integer>(scroll, 15), holder_->Height());
  button_->OnClick = [this](TObject*) { BtnClick(); };
  SetButtonStyle(cbsEllipsis);
  UpdateButtonPosition();
}

// The holder and the button are components owned by the combo, so the inherited destructor frees
// them.
TvcDBCustomCombo::~TvcDBCustomCombo() = default;

void TvcDBCustomCombo::SetStyle(TvcDBLookupComboStyle Value) {
  style_ = Value;
  // Editable depends on the style, so the caret has to be brought into line.
  UpdateCaret();
}

void TvcDBCustomCombo::SetButtonStyle(TvcComboButtonStyle Value) {
  button_style_ = Value;
  button_->SetGlyph(LoadComboGlyph());
  button_->Invalidate();
}

bool TvcDBCustomCombo::GetShowButton() const { return holder_->Visible(); }

void TvcDBCustomCombo::SetShowButton(bool Value) {
  if (Value == holder_->Visible()) return;
  holder_->SetVisible(Value);
  // While loading the rectangle is left alone; Loaded sets it through UpdateButtonPosition.
  if (!ComponentState().Contains(csLoading)) SetEditRect();
  Invalidate();
}

Integer TvcDBCustomCombo::GetIconIndent() const { return holder_->Width(); }
Integer TvcDBCustomCombo::GetIconLeft() const { return holder_->Left() - 1; }

bool TvcDBCustomCombo::Editable() const { return style_ != csDropDownList || dropped_down_; }

void TvcDBCustomCombo::DrawButton(TCanvas* Canvas, const TRect& Rect, TButtonState State, TControlState ComboState,
                                  bool& DefaultPaint) {
  DefaultPaint = false;
  const bool down = State == bsDown || State == bsExclusive;
  if (button_style_ == cbsDownArrow)
    vcDrawDropDownArrow(Canvas, Rect, down, Enabled(), ComboState);
  else
    vcDrawEllipsis(Canvas, Rect, down, Enabled(), ComboState);
}

void TvcDBCustomCombo::CloseUp(bool Accept) {
  if (Accept) MarkModified();
}

void TvcDBCustomCombo::DropDown() {
  // Without a handler nothing opens, and the record is not put into edit mode.
  if (!OnCustomDlg) return;
  dropped_down_ = true;
  Invalidate();
  // Clears the flag on every way out, also when the handler throws; otherwise the combo would
  // count as open for good.
  TScopeExit closed([this] { dropped_down_ = false; });
  TDataSource* source = DataLink()->DataSource();
  // Edit mode comes before the handler, so that what the handler changes meets a record already
  // being edited.
  if (source != nullptr && source->DataSet() != nullptr) EnableEdit();
  OnCustomDlg(this);
  Invalidate();
  UpdateCaret();
}

void TvcDBCustomCombo::BtnClick() {
  // A click can arrive while the handler is still running, for example from its own message loop;
  // it then closes instead of opening a second time.
  if (dropped_down_) {
    CloseUp(true);
    return;
  }
  if (CanFocus()) SetFocus();
  // Focus may not have been gained, for instance when the control being left refuses the exit;
  // then nothing opens.
  if (Focused()) DropDown();
}

void TvcDBCustomCombo::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft && !MouseEditable()) {
    // A click on the text of a drop-down list does what the button does.
    if (!vcIsClass(Parent(), "TvcCustomDBGrid") && CanFocus()) SetFocus();
    if (dropped_down_)
      CloseUp(true);
    else
      DropDown();
  }
  TvcDBCustomEdit::MouseDown(Button, Shift, X, Y);
}

void TvcDBCustomCombo::SetEditRect() {
  const Integer margin = BorderStyle() == bsSingle ? 0 : 2;
  // The text ends two pixels short of the holder, or of the client area when the button is hidden.
  const Integer right = (GetShowButton() ? holder_->Left() : ClientWidth()) - 2;
  TCustomEdit::SetEditRect(TRect{margin, margin, right, ClientHeight() + 1});
}

// With a width of 121 and a holder of 17, a 3D border puts the holder at 121 - 17 - 4 = 100 and
// the text's right edge at 98. The 4 is the frame, two pixels on each side. Without a border the
// holder starts at 104.
void TvcDBCustomCombo::UpdateButtonPosition() {
  const Integer w = holder_->Width();
  if (BorderStyle() == bsSingle && Ctl3D())
    holder_->SetBounds(Width() - w - 4, 0, w, ClientHeight());
  else
    holder_->SetBounds(Width() - w, 0, w, ClientHeight());
  const Integer top = BorderStyle() == bsSingle ? 0 : -1;
  button_->SetBounds(0, top, button_->Width(), holder_->Height() + (BorderStyle() == bsSingle ? 0 : 1));
  SetEditRect();
}

void TvcDBCustomCombo::Resize() {
  TvcDBCustomEdit::Resize();
  // A resize that comes before the holder is made has nothing to place.
  if (holder_ != nullptr) UpdateButtonPosition();
}

void TvcDBCustomCombo::Loaded() {
  TvcDBCustomEdit::Loaded();
  if (Parent() != nullptr || Owner() != nullptr) UpdateButtonPosition();
  button_->SetWidth(std::max<Integer>(GetSystemMetrics(SM_CXVSCROLL), 15));
}

void TvcDBCustomCombo::CreateParams(TCreateParams& Params) {
  TvcDBCustomEdit::CreateParams(Params);
  Params.Style &= ~(ES_WANTRETURN | ES_AUTOVSCROLL);
  // Keeps the edit's own painting from covering the button holder.
  Params.Style |= WS_CLIPCHILDREN;
}

void TvcDBCustomCombo::CMEnabledChanged(TMessage& Message) {
  TvcDBCustomEdit::CMEnabledChanged(Message);
  button_->SetEnabled(Enabled());
}

void TvcDBCustomCombo::HandleDropDownKeys(Word& Key, TShiftState Shift) {
  // The high bit of GetKeyState makes the value negative while the key is down, so Alt counts even
  // if Shift came without it.
  if (GetKeyState(VK_MENU) < 0) Shift.Include(ssAlt);
  const bool alt = Shift.Contains(ssAlt);
  if ((Key == VK_RETURN || Key == VK_ESCAPE) && dropped_down_ && !alt) {
    CloseUp(Key == VK_RETURN);
    // The character of this key is the closing's too: Escape must not go on
    // to undo the edit.
    closing_char_ = Key == VK_RETURN ? '\r' : '\x1b';
    Key = 0;
  } else if ((Key == VK_UP || Key == VK_DOWN) && alt) {
    if (dropped_down_)
      CloseUp(true);
    else
      DropDown();
    Key = 0;
  }
}

void TvcDBCustomCombo::KeyDown(Word& Key, TShiftState Shift) {
  if (GetKeyState(VK_MENU) < 0) Shift.Include(ssAlt);
  HandleDropDownKeys(Key, Shift);
  TvcDBCustomEdit::KeyDown(Key, Shift);
  // The inherited handler sees the key first; after that a closed drop-down list drops character
  // keys.
  if (Key != 0 && vcIsValidChar(Key) && !Editable()) Key = 0;
}

void TvcDBCustomCombo::KeyPress(char& Key) {
  // The stored character is good for one key press only. After Return closes the combo, the '\r'
  // that follows is swallowed here, and the next Return goes through as usual.
  const char closing = closing_char_;
  closing_char_ = 0;
  if (Key == closing) {
    Key = 0;
    return;
  }
  if (Key == '\t' && IsMasked()) {
    Key = 0;
    return;
  }
  TvcDBCustomEdit::KeyPress(Key);
}
