// The data-aware standard controls. See dbctrls.h.
#include "gui/dbctrls.h"

#include <vector>

#include "gui/clipbrd.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/rtl/strings.h"
#include "gui/liveness.h"
#include "platform/rtl/scope.h"

namespace {

// Fields ask their control for the focus (TField::FocusControl) through this hook.
void InstallFocusHook() {
  // One hook serves the whole program, so the first data control built installs it and later ones
  // return at once. The hook answers false for a component that is not a windowed control or
  // cannot take the focus now.
  static bool installed = false;
  if (installed) return;
  installed = true;
  TFieldDataLink::FocusHook() = [](TComponent* control) {
    auto* w = dynamic_cast<TWinControl*>(control);
    if (!w || !w->CanFocus()) return false;
    w->SetFocus();
    return true;
  };
}

// One of the values of a ";"-separated list, compared without regard to case.
bool ValueMatch(const std::string& list, const std::string& value) {
  // The loop runs while start <= size, so an empty part after a final ";" is tested too. For "Y;
  // Yes" and the value "yes", the part "Y" fails, start becomes 2, and " Yes" is trimmed and
  // matches. After the last part, start is size + 1 and the loop ends.
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (AnsiSameText(Trim(std::string_view(list).substr(start, end - start)), value)) return true;
    start = end + 1;
  }
  return false;
}

// The value a check box writes back: ValueMatch() accepts any part of the list, but only the first
// is stored, so "Y;Yes" writes "Y".
std::string FirstValue(const std::string& list) {
  size_t end = list.find(';');
  return Trim(end == std::string::npos ? list : list.substr(0, end));
}

}  // namespace

// The link comes back as an integer in the message result, with zero read as null. A control that
// answers must give the address of its TDataLink base, because reinterpret_cast adjusts nothing.
TDataLink* GetControlDataLink(TControl* control) {
  if (!control) return nullptr;
  return reinterpret_cast<TDataLink*>(control->Perform(CM_GETDATALINK, 0, 0));
}

// ---- TDBEdit ------------------------------------------------------------------------------------

TDBEdit::TDBEdit(TComponent* AOwner) : TDataBound(AOwner) {
  InstallFocusHook();
}

TDBEdit::~TDBEdit() = default;



void TDBEdit::DataChange() {
  // A text field takes no more than its size: typing stops there instead of being cut on posting.
  TField* field = Field();
  // field_max_length_ records that the limit came from a field. A limit set elsewhere is left
  // alone, while one taken from a field follows the next field. With MaxLength 0, a string field
  // of size 20 sets 20, and a following integer field sets 0 again.
  if (field && field->DataType() == ftString && (MaxLength() == 0 || field_max_length_)) {
    SetMaxLength(field->Size());
    field_max_length_ = true;
  } else if (field_max_length_ && (!field || field->DataType() != ftString)) {
    SetMaxLength(0);
    field_max_length_ = false;
  }
  // While loading_ is set, Change() does not mark the link modified, so text coming from the field
  // is not taken for typing. The scope exit clears the flag even when reading the field throws.
  loading_ = true;
  TScopeExit undo([&] { loading_ = false; });
  if (TField* f = Field()) {
    // While focused and editable the edit shows the text to edit, else the display text.
    SetTextValue(focused_ && link_->CanModify() ? f->Text() : f->DisplayText());
  } else {
    SetTextValue("");
  }
}

void TDBEdit::UpdateData() {
  if (TField* f = Field()) f->SetText(Text());
}

void TDBEdit::Change() {
  // Marking the link is what later makes CMEnter() and CMExit() leave the typed text in place
  // instead of reloading it.
  if (!loading_) link_->SetModified();
  TCustomEdit::Change();
}

bool TDBEdit::EditCanModify() {
  // The field is tested first, so edit mode is requested only when there is something to edit. A
  // refusal beeps and keeps the text as it was.
  if (!link_->Field() || !link_->Edit()) {
    MessageBeep();
    return false;
  }
  return true;
}

void TDBEdit::KeyDown(Word& Key, TShiftState Shift) {
  TCustomEdit::KeyDown(Key, Shift);
  // Key is tested after the inherited call, so an Escape that call has already swallowed (Key = 0)
  // does not reset the link.
  if (Key == VK_ESCAPE && link_->Field()) {
    // Escape drops what was typed.
    link_->Reset();
    SelectAll();
    Key = 0;
  }
}

void TDBEdit::KeyPress(char& Key) {
  TCustomEdit::KeyPress(Key);
  // Without the cast, a byte above 127 would be negative where char is signed and would skip the
  // field's check: 0xE4 would be -28 instead of 228. Control characters such as Backspace (8) pass
  // unchecked.
  unsigned char c = static_cast<unsigned char>(Key);
  if (c >= 32 && Field() && !Field()->IsValidChar(Key)) {
    MessageBeep();
    Key = 0;
  } else if (Key == 27) {
    // A character can follow even when KeyDown() set Key to 0, so Escape's character is swallowed
    // here as well.
    Key = 0;
  }
}

void TDBEdit::CMEnter(TMessage& Message) {
  // Set before DataChange(), which reads it to choose between the text to edit and the display
  // text. A modified link skips the reload, which would overwrite what was typed.
  focused_ = true;
  if (!link_->Modified() && link_->CanModify()) DataChange();
  TCustomEdit::CMEnter(Message);
}

void TDBEdit::CMExit(TMessage& Message) {
  try {
    link_->UpdateRecord();
  } catch (...) {
    // The value stays for the user to mend; the focus stays here.
    SelectAll();
    throw;
  }
  // Reached only when UpdateRecord() did not throw. It must be cleared before DataChange(), or the
  // edit would keep showing the text to edit instead of the display text.
  focused_ = false;
  if (!link_->Modified()) DataChange();
  TCustomEdit::CMExit(Message);
}

// ---- TDBText ------------------------------------------------------------------------------------

TDBText::TDBText(TComponent* AOwner) : TDataBound(AOwner) {
  SetAutoSize(false);
  // An ampersand in the field's text is data and must not be read as an accelerator mark.
  SetShowAccelChar(false);
}

TDBText::~TDBText() = default;


void TDBText::DataChange() { SetCaption(Field() ? Field()->DisplayText() : std::string()); }

// ---- TDBCheckBox --------------------------------------------------------------------------------

TDBCheckBox::TDBCheckBox(TComponent* AOwner) : TDataBound(AOwner) {
  InstallFocusHook();
}

TDBCheckBox::~TDBCheckBox() = default;


void TDBCheckBox::SetValueChecked(const std::string& v) {
  value_checked_ = v;
  // FieldState() compares the field's text with both lists, so a changed list needs the state
  // worked out again.
  DataChange();
}

void TDBCheckBox::SetValueUnchecked(const std::string& v) {
  value_unchecked_ = v;
  DataChange();
}

// The order of the tests matters: null is grayed whatever the type, a boolean field ignores the
// value lists, and a text found in both lists counts as checked. With "Y;Yes" and "N;No", "yes" is
// checked, "no" is unchecked and "maybe" is grayed.
TCheckBoxState TDBCheckBox::FieldState() const {
  TField* f = Field();
  if (!f) return cbUnchecked;
  if (f->IsNull()) return cbGrayed;
  if (f->DataType() == ftBoolean) return f->AsBoolean() ? cbChecked : cbUnchecked;
  std::string text = f->Text();
  if (ValueMatch(value_checked_, text)) return cbChecked;
  if (ValueMatch(value_unchecked_, text)) return cbUnchecked;
  return cbGrayed;
}

void TDBCheckBox::DataChange() { SetState(FieldState()); }

void TDBCheckBox::UpdateData() {
  TField* f = Field();
  if (!f) return;
  // Grayed is stored as null, which FieldState() reads back as grayed.
  if (State() == cbGrayed) f->Clear();
  else if (f->DataType() == ftBoolean) f->SetAsBoolean(Checked());
  else f->SetText(Checked() ? FirstValue(value_checked_) : FirstValue(value_unchecked_));
}

void TDBCheckBox::Toggle() {
  // When the link refuses to edit, the inherited Toggle() is not reached and the box keeps its
  // state.
  if (!link_->Edit()) return;
  // Marked first, so that a post started by OnClick writes the new state.
  link_->SetModified();
  TCustomCheckBox::Toggle();
}

void TDBCheckBox::CMExit(TMessage& Message) {
  // Written before the inherited exit handling: an exception from the field or dataset passes up
  // and that handling is not reached.
  link_->UpdateRecord();
  TCustomCheckBox::CMExit(Message);
}

// ---- TDBMemo ------------------------------------------------------------------------------------

TDBMemo::TDBMemo(TComponent* AOwner) : TDataBound(AOwner) {
  InstallFocusHook();
}

TDBMemo::~TDBMemo() = default;


void TDBMemo::SetAutoDisplay(bool v) {
  if (v == auto_display_) return;
  auto_display_ = v;
  // Turning the property on loads the current memo at once. Turning it off leaves loaded text in
  // place until the next DataChange().
  if (v) LoadMemo();
}

void TDBMemo::LoadMemo() {
  // A memo already loaded is left alone, since loading it again would replace typed text with the
  // field's value.
  if (loaded_ || !Field()) return;
  loading_ = true;
  {
    TScopeExit undo([&] { loading_ = false; });
    SetTextValue(Field()->AsString());
  }
  // Set only after the text is in. If reading the field throws, the memo still counts as not
  // loaded.
  loaded_ = true;
}

void TDBMemo::DataChange() {
  TField* f = Field();
  // Cleared first, so it stays false when the label in brackets is shown or when reading throws.
  // UpdateData() and EditCanModify() rely on it to tell the field's text from a placeholder.
  loaded_ = false;
  loading_ = true;
  TScopeExit undo([&] { loading_ = false; });
  // Only a blob can wait for its loading; the text of any other field is shown at once, whatever
  // auto_display_ says.
  if (f && (auto_display_ || !f->IsBlob())) {
    SetTextValue(f->IsBlob() ? f->AsString() : f->Text());
    loaded_ = true;
  } else if (f) {
    SetTextValue("(" + f->DisplayLabel() + ")");
  } else {
    SetTextValue("");
  }
}

void TDBMemo::UpdateData() {
  // The loaded_ test keeps the placeholder, such as "(Notes)", from being written over the real
  // memo.
  if (TField* f = Field(); f && loaded_) f->SetAsString(Text());
}

void TDBMemo::Change() {
  if (!loading_) link_->SetModified();
  TCustomMemo::Change();
}

bool TDBMemo::EditCanModify() {
  // An unloaded memo refuses typing before the link is asked to edit, so the placeholder cannot be
  // changed.
  if (!loaded_ || !link_->Field() || !link_->Edit()) {
    MessageBeep();
    return false;
  }
  return true;
}

void TDBMemo::KeyDown(Word& Key, TShiftState Shift) {
  TCustomMemo::KeyDown(Key, Shift);
  // Enter on a placeholder loads the memo and is swallowed. In a loaded memo it is left to the
  // inherited handling, and Escape resets the link.
  if (Key == VK_RETURN && !loaded_ && Field()) {
    LoadMemo();
    Key = 0;
  } else if (Key == VK_ESCAPE && link_->Field() && loaded_) {
    link_->Reset();
    Key = 0;
  }
}

void TDBMemo::KeyPress(char& Key) {
  TCustomMemo::KeyPress(Key);
  if (Key == 27) Key = 0;
}

void TDBMemo::DblClick() {
  if (!loaded_) LoadMemo();
  else TCustomMemo::DblClick();
}

void TDBMemo::CMExit(TMessage& Message) {
  link_->UpdateRecord();
  TCustomMemo::CMExit(Message);
}

// ---- TDBImage -----------------------------------------------------------------------------------

TDBImage::TDBImage(TComponent* AOwner)
    : TDataBound(AOwner), picture_(std::make_unique<TPicture>()) {
  InstallFocusHook();
  SetBounds(0, 0, 105, 105);
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
  picture_->OnChange = [this](TObject*) { PictureChanged(); };
}

// The handler calls into this object, and picture_ is destroyed after this body has run, so it is
// disconnected first.
TDBImage::~TDBImage() { picture_->OnChange = nullptr; }


void TDBImage::SetStretch(bool v) {
  stretch_ = v;
  Invalidate();
}
void TDBImage::SetCenter(bool v) {
  center_ = v;
  Invalidate();
}
void TDBImage::SetBorderStyle(TBorderStyle s) {
  border_style_ = s;
  Invalidate();
}
void TDBImage::SetAutoDisplay(bool v) {
  if (v == auto_display_) return;
  auto_display_ = v;
  if (v) LoadPicture();
}

void TDBImage::LoadPicture() {
  // A field that is not a blob is never loaded, so Paint() shows its label instead.
  if (loaded_ || !Field() || !Field()->IsBlob()) return;
  loading_ = true;
  std::string bytes = Field()->AsString();
  {
    TScopeExit undo([&] { loading_ = false; });
    try {
      if (bytes.empty()) picture_->SetGraphic(nullptr);
      else picture_->LoadFromBytes(bytes);
    } catch (const EInvalidGraphic&) {
      // Bytes that are no picture show as none; they stay in the field untouched.
      picture_->SetGraphic(nullptr);
    }
  }
  // Also set for empty bytes and for bytes that are no picture, so Paint() then draws an empty box
  // and not the field's label.
  loaded_ = true;
  Invalidate();
}

void TDBImage::DataChange() {
  loaded_ = false;
  // Clearing the old picture must not count as a user's change, so PictureChanged() finds loading_
  // set and leaves the link unmarked.
  loading_ = true;
  picture_->SetGraphic(nullptr);
  loading_ = false;
  if (auto_display_) LoadPicture();
  Invalidate();
}

void TDBImage::UpdateData() {
  TField* f = Field();
  // A picture not yet loaded looks empty; without this test it would be written as null over the
  // field's bytes.
  if (!f || !loaded_) return;
  TGraphic* g = picture_->Graphic();
  if (!g || g->Empty()) f->Clear();
  else f->SetAsString(g->SaveToBytes());
}

void TDBImage::PictureChanged() {
  // A change outside loading is an edit, such as a paste, a cut or a delete. It also counts as
  // loaded, so UpdateData() writes it even when the field's own picture was never shown.
  if (!loading_) {
    link_->SetModified();
    loaded_ = true;
  }
  Invalidate();
}

void TDBImage::CopyToClipboard() {
  if (picture_->Graphic() && !picture_->Graphic()->Empty()) Clipboard()->Assign(*picture_->Graphic());
}

void TDBImage::CutToClipboard() {
  if (!picture_->Graphic() || picture_->Graphic()->Empty()) return;
  // Edit mode is asked for before the clipboard is touched, so a refusal changes neither clipboard
  // nor picture. The copy must come before the picture is cleared.
  if (!link_->Edit()) return;
  CopyToClipboard();
  picture_->SetGraphic(nullptr);
}

void TDBImage::PasteFromClipboard() {
  // The format is tested first, so a clipboard without a bitmap does not put the dataset into edit
  // mode.
  if (!Clipboard()->HasFormat(CF_BITMAP) || !link_->Edit()) return;
  Clipboard()->AssignTo(*picture_);
}

void TDBImage::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  bool ctrl = Shift.Contains(ssCtrl), shift = Shift.Contains(ssShift);
  // A case that returns leaves Key for others, while one that breaks reaches Key = 0 and swallows
  // it. Ctrl+Insert copies and Shift+Insert pastes; with both held, Ctrl is tested first and it
  // copies. Delete is swallowed even when the link refuses to edit.
  switch (Key) {
    case 'C':
    case VK_INSERT:
      if (ctrl) CopyToClipboard();
      else if (shift && Key == VK_INSERT) PasteFromClipboard();
      else return;
      break;
    case 'X':
      if (!ctrl) return;
      CutToClipboard();
      break;
    case 'V':
      if (!ctrl) return;
      PasteFromClipboard();
      break;
    case VK_DELETE:
      if (shift) CutToClipboard();
      else if (link_->Edit()) picture_->SetGraphic(nullptr);
      break;
    case VK_RETURN:
      LoadPicture();
      break;
    case VK_ESCAPE:
      link_->Reset();
      break;
    default: return;
  }
  Key = 0;
}

void TDBImage::DblClick() {
  LoadPicture();
  TCustomControl::DblClick();
}

void TDBImage::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // The clipboard and delete keys reach the image only while it has the focus, so a left press
  // takes it.
  if (Button == mbLeft && CanFocus() && !Focused()) SetFocus();
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TDBImage::CMExit(TMessage& Message) {
  link_->UpdateRecord();
  TCustomControl::CMExit(Message);
}

void TDBImage::Paint() {
  TCanvas& c = *Canvas();
  TRect r = ClientRect();
  c.Brush()->SetColor(Color());
  c.FillRect(r);
  if (border_style_ == bsSingle) {
    Frame3D(c, r, clBtnShadow, clBtnHighlight, 1);
    Frame3D(c, r, cl3DDkShadow, clBtnFace, 1);
  }
  TGraphic* g = picture_->Graphic();
  if (loaded_ && g && !g->Empty()) {
    // A picture larger than the box is cut at r instead of being drawn over the frame.
    c.SetClipRect(r);
    if (stretch_) {
      c.StretchDraw(r, g);
    } else {
      Integer x = r.Left, y = r.Top;
      if (center_) {
        // The offset turns negative for a picture wider than the box, so its middle shows: with r
        // 101 wide, a width of 61 gives +20 and a width of 141 gives -20.
        x += (r.Width() - g->Width()) / 2;
        y += (r.Height() - g->Height()) / 2;
      }
      c.Draw(x, y, g);
    }
  } else if (!loaded_ && Field()) {
    std::string s = "(" + Field()->DisplayLabel() + ")";
    c.SetBkMode(TRANSPARENT);
    c.TextOut(r.Left + (r.Width() - c.TextWidth(s)) / 2, r.Top + (r.Height() - c.TextHeight(s)) / 2, s);
  }
  if (Focused()) c.DrawFocusRect(r);
}

// ---- TDBNavigator -------------------------------------------------------------------------------

class TDBNavigator::TNavDataLink : public TDataLink {
 public:
  explicit TNavDataLink(TDBNavigator* nav) : nav_(nav) {}
  TDBNavigator* nav_;

 protected:
  // Each notification works out all the button states again, so their order does not matter and no
  // state is kept here.
  void ActiveChanged() override { nav_->UpdateButtons(); }
  void DataSetChanged() override { nav_->UpdateButtons(); }
  void EditingChanged() override { nav_->UpdateButtons(); }
};

namespace {

// Indexed by TNavigateBtn in the constructor, so the order must follow the enum from nbFirst to
// nbRefresh.
const char* const kNavHints[] = {"First record", "Prior record", "Next record",  "Last record", "Insert record",
                                 "Delete record", "Edit record", "Post edit",   "Cancel edit", "Refresh data"};

// The button's picture: two 15 x 15 slices, up (black) and disabled (grey).
std::unique_ptr<TBitmap> NavGlyph(TNavigateBtn b) {
  constexpr Integer kSize = 15;
  auto bmp = std::make_unique<TBitmap>(kSize * 2, kSize);
  TCanvas& c = *bmp->Canvas();
  c.Brush()->SetColor(clFuchsia);
  c.FillRect(Rect(0, 0, kSize * 2, kSize));
  for (int slice = 0; slice < 2; ++slice) {
    // The offset draws the same shape in both slices. For nbPrior the triangle is (9,3), (9,11),
    // (5,7) in the first and (24,3), (24,11), (20,7) in the second.
    Integer o = slice * kSize;
    TColor ink = slice == 0 ? clBlack : clGray;
    c.Brush()->SetColor(ink);
    c.Pen()->SetColor(ink);
    auto tri_left = [&](Integer x) { c.Polygon({{o + x + 4, 3}, {o + x + 4, 11}, {o + x, 7}}); };
    auto tri_right = [&](Integer x) { c.Polygon({{o + x, 3}, {o + x, 11}, {o + x + 4, 7}}); };
    switch (b) {
      case nbFirst:
        c.FillRect(Rect(o + 4, 3, o + 6, 12));
        tri_left(6);
        break;
      case nbPrior: tri_left(5); break;
      case nbNext: tri_right(5); break;
      case nbLast:
        tri_right(4);
        c.FillRect(Rect(o + 9, 3, o + 11, 12));
        break;
      case nbInsert:
        c.FillRect(Rect(o + 3, 6, o + 12, 9));
        c.FillRect(Rect(o + 6, 3, o + 9, 12));
        break;
      case nbDelete: c.FillRect(Rect(o + 3, 6, o + 12, 9)); break;
      case nbEdit: c.Polygon({{o + 3, 10}, {o + 11, 10}, {o + 7, 4}}); break;
      case nbPost: c.Polyline({{o + 3, 7}, {o + 6, 10}, {o + 12, 4}}); c.Polyline({{o + 3, 8}, {o + 6, 11}, {o + 12, 5}}); break;
      case nbCancel:
        // Each stroke of the cross is drawn twice, one pixel apart, to make it thicker.
        c.Polyline({{o + 4, 4}, {o + 11, 11}});
        c.Polyline({{o + 10, 4}, {o + 3, 11}});
        c.Polyline({{o + 5, 4}, {o + 12, 11}});
        c.Polyline({{o + 11, 4}, {o + 4, 11}});
        break;
      case nbRefresh:
        c.Polyline({{o + 11, 4}, {o + 7, 3}, {o + 4, 4}, {o + 3, 7}, {o + 4, 10}, {o + 7, 11}, {o + 10, 10}});
        c.Polygon({{o + 9, 2}, {o + 12, 5}, {o + 9, 6}});
        break;
    }
  }
  return bmp;
}

}  // namespace

TDBNavigator::TDBNavigator(TComponent* AOwner) : TCustomPanel(AOwner), link_(std::make_unique<TNavDataLink>(this)) {
  SetBevelOuter(bvNone);
  SetCaption("");
  // Buttons are stored under their enum value and nbRefresh comes last, so a non-null
  // buttons_[nbRefresh] tells LayoutButtons() and UpdateButtons() that the whole array is filled.
  for (int i = nbFirst; i <= nbRefresh; ++i) {
    auto b = static_cast<TNavigateBtn>(i);
    auto* btn = new TNavButton(this, b);
    auto glyph = NavGlyph(b);
    btn->SetGlyph(glyph.get());
    btn->SetNumGlyphs(2);
    btn->SetHint(kNavHints[i]);
    btn->SetEnabled(false);
    btn->OnClick = [this, b](TObject*) { BtnClick(b); };
    btn->SetParent(this);
    buttons_[i] = btn;
  }
  SetBounds(0, 0, 240, 25);
}

TDBNavigator::~TDBNavigator() {
  // Detached while link_ is still set: a notification runs UpdateButtons(), which reads link_, and
  // reset() empties the pointer before it destroys the link.
  link_->SetDataSource(nullptr);
  link_.reset();
}

TDataSource* TDBNavigator::DataSource() const { return link_->DataSource(); }

void TDBNavigator::SetDataSource(TDataSource* s) {
  link_->SetDataSource(s);
  UpdateButtons();
}

void TDBNavigator::SetVisibleButtons(TButtonSet v) {
  visible_ = v;
  LayoutButtons();
}

void TDBNavigator::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  // The inherited call comes first because LayoutButtons() reads the new Width() and Height().
  TCustomPanel::SetBounds(ALeft, ATop, AWidth, AHeight);
  LayoutButtons();
}

void TDBNavigator::LayoutButtons() {
  if (!buttons_[nbRefresh]) return;
  int n = 0;
  for (int i = nbFirst; i <= nbRefresh; ++i)
    if (visible_.Contains(static_cast<TNavigateBtn>(i))) ++n;
  // With no visible button the division is skipped. At 243 pixels and 10 buttons, w is 24 and
  // extra is 3: three buttons of 25 and seven of 24 fill the width exactly.
  Integer w = n ? Width() / n : 0, extra = n ? Width() % n : 0;
  Integer x = 0;
  int k = 0;
  for (int i = nbFirst; i <= nbRefresh; ++i) {
    TNavButton* b = buttons_[i];
    if (!visible_.Contains(static_cast<TNavigateBtn>(i))) {
      b->SetVisible(false);
      continue;
    }
    // The pixels left over go to the first buttons, one each.
    Integer bw = w + (k < extra ? 1 : 0);
    b->SetBounds(x, 0, bw, Height());
    b->SetVisible(true);
    x += bw;
    ++k;
  }
}

void TDBNavigator::UpdateButtons() {
  if (!buttons_[nbRefresh]) return;
  TDataSet* ds = link_->DataSet();
  // The other flags all start from active, so ds is used only when it is not null. A disabled
  // navigator disables its buttons too.
  bool active = Enabled() && link_->Active() && ds;
  bool up = active && !ds->Bof();
  bool down = active && !ds->Eof();
  bool can_modify = active && ds->CanModify();
  bool editing = active && link_->Editing();
  buttons_[nbFirst]->SetEnabled(up);
  buttons_[nbPrior]->SetEnabled(up);
  buttons_[nbNext]->SetEnabled(down);
  buttons_[nbLast]->SetEnabled(down);
  buttons_[nbInsert]->SetEnabled(can_modify);
  buttons_[nbDelete]->SetEnabled(can_modify && !ds->IsEmpty());
  buttons_[nbEdit]->SetEnabled(can_modify && !editing);
  buttons_[nbPost]->SetEnabled(can_modify && editing);
  buttons_[nbCancel]->SetEnabled(can_modify && editing);
  buttons_[nbRefresh]->SetEnabled(active && !editing);
}

void TDBNavigator::BtnClick(TNavigateBtn Index) {
  TDataSet* ds = link_->DataSet();
  if (ds && link_->Active()) {
    // Runs before the dataset is touched, so an exception thrown by the handler stops the action
    // and OnClick.
    if (BeforeAction) BeforeAction(this, Index);
    switch (Index) {
      case nbFirst: ds->First(); break;
      case nbPrior: ds->Prior(); break;
      case nbNext: ds->Next(); break;
      case nbLast: ds->Last(); break;
      case nbInsert: ds->Insert(); break;
      case nbDelete:
        // The question is asked only with confirm_delete_. Any answer but OK keeps the record, yet
        // OnClick still follows.
        if (!confirm_delete_ || MessageDlg("Delete record?", mtConfirmation, {mbOK, mbCancel}) == mrOk) ds->Delete();
        break;
      case nbEdit: ds->Edit(); break;
      case nbPost: ds->Post(); break;
      case nbCancel: ds->Cancel(); break;
      case nbRefresh: ds->Refresh(); break;
    }
  }
  // Called after the action, and also when there is no active dataset and nothing was done.
  OnClick(this, Index);
}

void TDBNavigator::CMEnabledChanged(TMessage& Message) {
  TCustomPanel::CMEnabledChanged(Message);
  // Enabled() is part of the test in UpdateButtons(), so the buttons must be worked out again.
  UpdateButtons();
}

// Asks for the arrow keys only, so they reach KeyDown() while Tab and Enter still go to the form
// as dialog keys.
void TDBNavigator::WMGetDlgCode(TMessage& Message) { Message.Result = DLGC_WANTARROWS; }

void TDBNavigator::WMSetFocus(TMessage& Message) {
  TCustomPanel::WMSetFocus(Message);
  // SetVisibleButtons() can hide the button that had the focus mark. The mark then moves to the
  // first visible button, or stays where it is when none is visible.
  if (!visible_.Contains(focused_button_)) {
    for (int i = nbFirst; i <= nbRefresh; ++i)
      if (visible_.Contains(static_cast<TNavigateBtn>(i))) {
        focused_button_ = static_cast<TNavigateBtn>(i);
        break;
      }
  }
  buttons_[focused_button_]->Invalidate();
}

void TDBNavigator::WMKillFocus(TMessage& Message) {
  TCustomPanel::WMKillFocus(Message);
  buttons_[focused_button_]->Invalidate();
}

void TDBNavigator::KeyDown(Word& Key, TShiftState Shift) {
  TCustomPanel::KeyDown(Key, Shift);
  if (Key == VK_RIGHT || Key == VK_LEFT) {
    int step = Key == VK_RIGHT ? 1 : -1;
    // Hidden buttons are stepped over and the walk stops at either end without wrapping: with
    // nbPrior hidden, Right goes from nbFirst to nbNext. A disabled button can still receive the
    // mark.
    for (int i = focused_button_ + step; i >= nbFirst && i <= nbRefresh; i += step) {
      if (!visible_.Contains(static_cast<TNavigateBtn>(i))) continue;
      // Both the old and the new button are repainted, since each draws or drops the focus
      // rectangle in its own Paint().
      buttons_[focused_button_]->Invalidate();
      focused_button_ = static_cast<TNavigateBtn>(i);
      buttons_[focused_button_]->Invalidate();
      break;
    }
    Key = 0;
  } else if (Key == VK_SPACE) {
    // The key calls BtnClick() directly instead of going through the button, so the enabled and
    // visible tests have to be made here.
    if (buttons_[focused_button_]->Enabled() && buttons_[focused_button_]->Visible()) BtnClick(focused_button_);
    Key = 0;
  }
}

void TNavButton::Paint() {
  TSpeedButton::Paint();
  auto* nav = dynamic_cast<TDBNavigator*>(Parent());
  // The keyboard focus belongs to the navigator; the button it points at only draws the mark.
  if (nav && nav->Focused() && nav->FocusedButton() == index_)
    Canvas()->DrawFocusRect(Rect(3, 3, Width() - 3, Height() - 3));
}
