/*
 * Runs a data-bound combo box whose items can pair a shown text with a different stored value,
 * both kept in one tab-separated string. Field data arrives through DataChange, which sets the
 * shown text and item_index_; user choices set the same two and then call MarkModified, and
 * GetComboText turns the shown text back into the stored value. DropDown fills a list inside a
 * popup window from items_, and CloseUp takes or drops the choice. The focus stays with the combo
 * while the list is open, so the key handlers pass keys on to the list. Code that changes the text
 * must keep item_index_ in step, because arrow keys and letter search start from it.
 */
#include "controls/base/vcdbcomb.h"

#include <algorithm>

#include "controls/base/vccommon.h"
#include "controls/base/vcdbedit_props.h"
#include "controls/base/vcstr.h"
#include "platform/classes/typinfo.h"
#include "gui/forms.h"
#include "gui/messages.h"
#include "platform/os/threads.h"
#include "platform/rtl/strings.h"

// The variable exists for its initialiser, which registers the published properties during static
// initialisation. Style is set through SetComboStyle, not SetStyle, so that ShowButton follows it.
[[maybe_unused]] static const bool velmora_published_combo_box = RegisterProperties(
    TvcDBComboBox::StaticClassInfo(),
    vcprops::Join(
        {vcprops::Data<TvcDBComboBox>(),
         vcprops::Picture<TvcDBComboBox>(),
         {PublishedStrings<TvcDBComboBox>(
              "Items", [](TvcDBComboBox* c) { return c->Items(); },
              [](TvcDBComboBox* c, TStrings* s) { c->SetItems(s); }),
          PublishedBoolean<TvcDBComboBox>("MapList", &TvcDBComboBox::MapList, &TvcDBComboBox::SetMapList),
          PublishedBoolean<TvcDBComboBox>("AllowClearKey", &TvcDBComboBox::AllowClearKey,
                                          &TvcDBComboBox::SetAllowClearKey),
          PublishedBoolean<TvcDBComboBox>("AutoDropDown", &TvcDBComboBox::AutoDropDown,
                                          &TvcDBComboBox::SetAutoDropDown),
          PublishedBoolean<TvcDBComboBox>("ShowMatchText", &TvcDBComboBox::ShowMatchText,
                                          &TvcDBComboBox::SetShowMatchText),
          PublishedInteger<TvcDBComboBox>("DropDownCount", &TvcDBComboBox::DropDownCount,
                                          &TvcDBComboBox::SetDropDownCount),
          PublishedInteger<TvcDBComboBox>("DropDownWidth", &TvcDBComboBox::DropDownWidth,
                                          &TvcDBComboBox::SetDropDownWidth),
          PublishedInteger<TvcDBComboBox>("ItemHeight", &TvcDBComboBox::ItemHeight, &TvcDBComboBox::SetItemHeight),
          PublishedInteger<TvcDBComboBox>("ItemIndex", &TvcDBComboBox::ItemIndex, &TvcDBComboBox::SetItemIndex),
          PublishedEnum<TvcDBComboBox>("Style", &TvcDBComboBox::Style, &TvcDBComboBox::SetComboStyle),
          PublishedBoolean<TvcDBComboBox>("ShowButton", &TvcDBComboBox::ShowButton, &TvcDBComboBox::SetShowButtonValue),
          PublishedEnum<TvcDBComboBox>("ButtonStyle", &TvcDBComboBox::ButtonStyle, &TvcDBComboBox::SetButtonStyle),
          PublishedEvent<TvcDBComboBox, TNotifyEvent>(
              "OnDropDown", [](TvcDBComboBox* c) { return c->OnDropDown; },
              [](TvcDBComboBox* c, const TNotifyEvent& e) { c->OnDropDown = e; }),
          PublishedEvent<TvcDBComboBox, TvcComboCloseUpEvent>(
              "OnCloseUp", [](TvcDBComboBox* c) { return c->OnCloseUp; },
              [](TvcDBComboBox* c, const TvcComboCloseUpEvent& e) { c->OnCloseUp = e; })}}));

// ---- The drop-down list ------------------------------------------------------------------------

TvcPopupListbox::TvcPopupListbox(TComponent* AOwner, TvcDBComboBox* Combo) : TCustomListBox(AOwner), combo_(Combo) {
  SetControlStyle(TControlStyle(ControlStyle()).Include(csReplicatable));
  SetTabStop(false);
  SetBorderStyle(bsNone);
  SetShowHint(false);
}

void TvcPopupListbox::WndProc(TMessage& Message) {
  // A press chooses in the list but leaves the focus with the combo.
  if (Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_LBUTTONDBLCLK) {
    if (!Enabled()) return;
    // Names an ancestor's handler on purpose, going past the one in TCustomListBox for presses and
    // double clicks.
    TCustomControl::WndProc(Message);
    return;
  }
  TCustomListBox::WndProc(Message);
}

// The base runs first so that the selection is settled before CloseUp reads it. Releasing the
// button outside the list leaves it open, which lets the user drag away without choosing.
void TvcPopupListbox::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomListBox::MouseUp(Button, Shift, X, Y);
  if (Button == mbLeft && PtInRect(ClientRect(), Point(X, Y))) combo_->CloseUp(true);
}

// Selects the first row starting with Text; the -1 makes LB_SELECTSTRING search from the top,
// ignoring case. When nothing matches the selection is cleared, so that CloseUp keeps freely typed
// text and does not replace it with an unrelated row. With ShowMatchText on, the old selection
// stays.
void TvcPopupListbox::SelectPrefix(const std::string& Text) {
  const std::string wanted = Text.substr(0, 255);
  if (Perform(LB_SELECTSTRING, static_cast<std::uintptr_t>(-1), reinterpret_cast<std::intptr_t>(wanted.c_str())) < 0 &&
      !combo_->ShowMatchText())
    SetItemIndex(-1);
}

// Collects keys into a search prefix, so "n" and "e" typed quickly look for "ne". Backspace and
// Escape start over, and so does a pause of more than 1500 milliseconds. After 32 characters
// further keys repeat the same search.
void TvcPopupListbox::SearchKey(char Key) {
  const unsigned char code = static_cast<unsigned char>(Key);
  if (Key == '\b' || Key == '\x1b') {
    search_.clear();
    return;
  }
  if (code < 32) return;
  const DWORD now = os::GetTickCount();
  // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 it
  // gives 512, which still continues the search.
  if (now - last_key_ > 1500) search_.clear();
  last_key_ = now;
  if (search_.size() < 32) search_ += Key;
  SelectPrefix(search_);
}

void TvcPopupListbox::DrawItem(int Index, TRect Rect, TOwnerDrawState State) {
  if (!combo_->OnDrawItem) {
    TCustomListBox::DrawItem(Index, Rect, State);
    return;
  }
  // Rows that are not selected get the list's colours and a fresh background before the handler
  // draws. A selected row reaches the handler without this preparation. The sender passed on is
  // the combo, not the list.
  if (!State.Contains(odSelected)) {
    Canvas()->Brush()->SetColor(Color());
    Canvas()->Font()->SetColor(Font()->Color());
    Canvas()->FillRect(Rect);
  }
  combo_->OnDrawItem(combo_, Index, Rect, State);
}

// ---- The combo box ----------------------------------------------------------------------------

TvcDBComboBox::TvcDBComboBox(TComponent* AOwner) : TvcDBCustomCombo(AOwner), items_(std::make_unique<TStringList>()) {
  SetButtonStyle(cbsDownArrow);
}

TvcDBComboBox::~TvcDBComboBox() {
  // The popup is owned by the combo as a component and is still there after this body has run. Its
  // handler captures this, so it is detached to keep a late close from calling into a partly
  // destroyed combo.
  if (popup_ != nullptr) popup_->OnCloseUp = nullptr;
}

// Creates the popup and its list on first use, then refills the rows from items_ on each call. The
// rows hold display texts, so a mapped stored value never appears in the list.
void TvcDBComboBox::ApplyList() {
  if (popup_ == nullptr) {
    popup_ = new TPopupWindow(this);
    // A press outside the combo and its list closes the list, keeping the choice.
    popup_->OnCloseUp = [this](TObject*) {
      if (IsDroppedDown()) CloseUp(true);
    };
    list_ = new TvcPopupListbox(popup_, this);
    list_->SetParent(popup_);
    list_->SetAlign(alClient);
    list_->SetIntegralHeight(true);
    list_->SetItemHeight(11);
  }
  list_->Items()->BeginUpdate();
  list_->Clear();
  for (int i = 0; i < items_->Count(); ++i) list_->Items()->Add(DisplayOf(i));
  list_->Items()->EndUpdate();
}

// Does nothing when the list is already open or the style is csSimple, which has no list. The rows
// are filled before OnDropDown runs, so list_ exists by then, and again after it.
void TvcDBComboBox::DropDown() {
  if (IsDroppedDown() || Style() == csSimple) return;
  Invalidate();
  ApplyList();
  if (OnDropDown) {
    OnDropDown(this);
    ApplyList();  // the handler may have changed the items
  }
  list_->SetStyle(Style() == csOwnerDrawFixed      ? lbOwnerDrawFixed
                  : Style() == csOwnerDrawVariable ? lbOwnerDrawVariable
                                                   : lbStandard);
  list_->SetSorted(items_->Sorted());
  list_->SetColor(Color());
  list_->SetFont(*Font());
  list_->SetItemHeight(item_height_);

  // With 20 items, a limit of 8 and rows 11 pixels high, the list is 8 * 11 + 4 = 92 pixels high.
  // A drop_down_width_ of 0 means as wide as the combo.
  const int shown = std::min(items_->Count(), drop_down_count_);
  const Integer height = shown * list_->ItemHeight() + 4;
  const Integer width = drop_down_width_ != 0 ? drop_down_width_ : Width();

  TField* field = Field();
  // An owner-drawn combo is matched by the field's stored string, the others by the text they
  // show.
  if (OwnerDraw() && field != nullptr)
    list_->SetItemIndex(items_->IndexOf(field->AsString()));
  else if (Text().empty())
    list_->SetItemIndex(-1);
  else
    list_->SetItemIndex(list_->Items()->IndexOf(Text()));

  // Below the combo, left-aligned; right-aligned with it where the list
  // would pass the screen's right edge; above it where it would pass the bottom.
  const TPoint origin = Parent() != nullptr ? Parent()->ClientToScreen(Point(Left(), Top())) : Point(Left(), Top());
  Integer left = origin.X;
  // For a combo 100 wide at X 900, a list 200 wide and a right edge of 1024, 1100 is too far, so
  // the list starts at 900 + 100 - 1 - 200 = 799.
  if (left + width > Screen()->WorkAreaRect().Right) left = origin.X + Width() - 1 - width;
  popup_->Popup(this, Bounds(left, origin.Y + Height() - 1, width, height), origin.Y);

  SetDroppedDown(true);
  // Tells KeyDown that the next key is the first for this open list and may replace the old text.
  first_key_ = true;
  if (CanFocus() && !Focused()) SetFocus();
  // When KeyDown opened the list the selection is left alone, because that key is still being
  // processed there.
  if (!opening_by_key_) SelectAll();
  UpdateCaret();
  // Hints are off while the list is open; CloseUp puts the saved setting back.
  saved_show_hint_ = ShowHint();
  SetShowHint(false);
  Invalidate();
}

// Closes the list and, when Accept is true, takes its selected row. Without a selected row a
// csDropDown combo keeps the typed text, which then equals Text() and changes nothing; the other
// styles fall back to an empty choice.
void TvcDBComboBox::CloseUp(bool Accept) {
  if (!IsDroppedDown()) return;
  const int index = list_->ItemIndex();
  std::string chosen = Style() == csDropDown ? Text() : std::string();
  if (Accept && index >= 0) chosen = list_->Items()->Get(index);
  // The flag must drop before the popup closes: the popup's OnCloseUp handler calls CloseUp(true)
  // while the list counts as open, which could turn a cancel into an accepted choice.
  SetDroppedDown(false);
  popup_->CloseUp();
  // EditCanModify is asked last, so a cancelled or unchanged choice does not try to put the field
  // into edit mode.
  if (Accept && chosen != Text() && EditCanModify()) {
    if (!chosen.empty())
      SetDisplayedText(chosen);
    else if (Style() == csDropDownList || map_list_)
      SetDisplayedText("");
    item_index_ = index;
    MarkModified();
  }
  UpdateCaret();
  Invalidate();
  if (Editable()) SelectAll();
  // The handler runs after the text, index and dropped-down flag are final, so it can read the new
  // choice or open the list again.
  if (OnCloseUp) OnCloseUp(this, Accept);
  SetShowHint(saved_show_hint_);
}

void TvcDBComboBox::CMExit(TMessage& Message) {
  // The entry taken on leaving is what the exit writes to the field.
  if (IsDroppedDown()) CloseUp(true);
  TvcDBCustomCombo::CMExit(Message);
}

void TvcDBComboBox::WMKillFocus(TMessage& Message) {
  // If leaving the control has already closed the list, the test fails and the choice is not taken
  // twice.
  if (IsDroppedDown()) CloseUp(true);
  TvcDBCustomCombo::WMKillFocus(Message);
}

void TvcDBComboBox::CMCancelMode(TMessage& Message) {
  auto* sender = reinterpret_cast<TControl*>(Message.LParam);
  // LParam carries the control that caused the cancel. The combo's own parts are excluded: closing
  // on a press in the list would come before its MouseUp could choose the row under the mouse.
  if (IsDroppedDown() && sender != this && sender != list_ && sender != popup_ && sender != ButtonHolder() &&
      sender != Button())
    CloseUp(true);
  TvcDBCustomCombo::CMCancelMode(Message);
}

// Copies the strings, so the caller keeps its list; null empties the combo. DataChange then looks
// the field's value up again among the new items.
void TvcDBComboBox::SetItems(TStrings* Value) {
  if (Value == nullptr)
    items_->Clear();
  else
    items_->Assign(*Value);
  DataChange();
}

void TvcDBComboBox::SetMapList(bool Value) {
  map_list_ = Value;
  DataChange();
}

void TvcDBComboBox::SetComboStyle(TComboBoxStyle Value) {
  SetStyle(Value);
  SetShowButton(Value != csSimple);
}

bool TvcDBComboBox::OwnerDraw() const { return Style() == csOwnerDrawFixed || Style() == csOwnerDrawVariable; }

// In a mapped list the item "Yes<tab>Y" shows "Yes" and stores "Y"; this returns the first token
// and StoredOf the second. Index must be a valid position in items_.
std::string TvcDBComboBox::DisplayOf(int Index) const {
  const std::string item = items_->Get(Index);
  if (!map_list_) return item;
  int pos = 1;
  return strGetToken(item, "\t", pos);
}

std::string TvcDBComboBox::StoredOf(int Index) const {
  const std::string item = items_->Get(Index);
  if (!map_list_) return item;
  int pos = 1;
  strGetToken(item, "\t", pos);
  return strGetToken(item, "\t", pos);
}

// The first item with the stored value wins when there are duplicates. A value that no item stores
// gives an empty text, so it shows as blank in a mapped combo.
std::string TvcDBComboBox::GetComboDisplay(const std::string& Value) const {
  if (!map_list_) return Value;
  for (int i = 0; i < items_->Count(); ++i)
    if (StoredOf(i) == Value) return DisplayOf(i);
  return {};
}

std::string TvcDBComboBox::GetComboValue(const std::string& Text) const {
  if (!map_list_) return Text;
  for (int i = 0; i < items_->Count(); ++i)
    if (DisplayOf(i) == Text) return StoredOf(i);
  return {};
}

std::string TvcDBComboBox::GetComboText() const {
  const std::string text = Text();
  // Empty text in a csDropDown combo means no value and skips the map. In the other styles the
  // lookup still runs, so a mapped item with an empty display text can supply a stored value.
  if (Style() == csDropDown && text.empty()) return {};
  return GetComboValue(text);
}

bool TvcDBComboBox::GetFieldMapText(const std::string& Value, std::string& Display) const {
  if (!map_list_) return false;
  Display = GetComboDisplay(Value);
  return true;
}

// Sets index and text without marking the field modified, which is left to callers acting for the
// user, such as ChooseItem.
void TvcDBComboBox::SetItemIndex(int Index) {
  item_index_ = Index;
  if (Index >= 0 && Index < items_->Count())
    SetDisplayedText(DisplayOf(Index));
  else if (Index == -1)
    SetDisplayedText("");
}

// Takes a stored value, not a display text, and counts as an edit: edit mode is entered first, and
// the modified mark comes last, once the new text is in place.
void TvcDBComboBox::SetValue(const std::string& Value) {
  EnableEdit();
  if (map_list_) {
    item_index_ = -1;
    for (int i = 0; i < items_->Count(); ++i) {
      if (StoredOf(i) == Value) {
        item_index_ = i;
        SetDisplayedText(DisplayOf(i));
        break;
      }
    }
  } else {
    item_index_ = items_->IndexOf(Value);
    SetDisplayedText(Value);
  }
  MarkModified();
}

// Shows a stored value without marking anything modified, which is why DataChange can use it to
// load the field. A csDropDown combo without a map accepts any text; the others show only values
// found among the items and go blank otherwise.
void TvcDBComboBox::SetComboText(const std::string& Value) {
  // In a mapped combo GetComboText is also empty when the shown text matches no item, so an empty
  // Value that compares equal does not prove that the display is right, and the lookup goes ahead.
  if (Value == GetComboText() && !(Value.empty() && map_list_)) return;
  if (Style() == csDropDown && !map_list_) {
    SetDisplayedText(Value);
    item_index_ = items_->IndexOf(Value);
    return;
  }
  int index = -1;
  if (map_list_) {
    for (int i = 0; i < items_->Count(); ++i)
      if (StoredOf(i) == Value) {
        index = i;
        break;
      }
  } else if (!Value.empty()) {
    index = items_->IndexOf(Value);
  }
  if (index >= items_->Count()) index = -1;
  SetItemIndex(index);
  if (index < 0) SetDisplayedText("");
}

void TvcDBComboBox::DataChange() {
  TvcDBCustomCombo::DataChange();
  TField* field = Field();
  if (field == nullptr) return;
  // The field's own text is what the base shows; the combo shows its item.
  const std::string value = map_list_ ? field->AsString() : field->DisplayText();
  if (map_list_) {
    SetMaxLength(0);  // display texts may be longer than the stored values
    item_index_ = -1;
    // Blanking the text keeps SetComboText from returning early on an unchanged value, which would
    // leave item_index_ at the -1 set just above.
    SetDisplayedText("");
    SetComboText(value);
  } else {
    item_index_ = items_->IndexOf(OwnerDraw() ? field->AsString() : value);
  }
}

// A csDropDownList combo takes typing only while its list is open or when matches are completed,
// since its text then serves to find an item. MouseEditable is stricter and refuses that style
// altogether.
bool TvcDBComboBox::Editable() const {
  if (OwnerDraw()) return false;
  if (Style() == csDropDownList) return IsDroppedDown() || show_match_text_;
  return true;
}

bool TvcDBComboBox::MouseEditable() const { return !OwnerDraw() && Style() != csDropDownList; }

void TvcDBComboBox::ChooseItem(int Index) {
  // A bound combo changes only if the dataset enters edit mode; one without a data source can be
  // changed freely.
  if (DataLink()->DataSource() != nullptr && !DataLink()->Edit()) return;
  SetItemIndex(Index);
  MarkModified();
  SelectAll();
}

void TvcDBComboBox::KeyDown(Word& Key, TShiftState Shift) {
  const bool alt = Shift.Contains(ssAlt) || GetKeyState(VK_MENU) < 0;
  if (IsDroppedDown() && !Shift.Contains(ssShift)) {
    // The open list takes the keys that move through it; the text keeps
    // Home, End, Left and Right.
    HandleDropDownKeys(Key, Shift);
    // HandleDropDownKeys may have used up the key or closed the list, so both are tested again
    // before the list gets it.
    if (Key != 0 && IsDroppedDown() && Key != VK_HOME && Key != VK_END && Key != VK_LEFT && Key != VK_RIGHT)
      list_->ComboKeyDown(Key, Shift);
    if (Key == VK_UP || Key == VK_DOWN) {
      Key = 0;
      return;
    }
  }
  // Opens the list on the first typed key. DropDown sets first_key_, so this same key then clears
  // the old text below and starts a new entry.
  if (!IsDroppedDown() && auto_drop_down_ && vcIsValidChar(Key) && Key != VK_BACK && Key != VK_DELETE && !alt) {
    opening_by_key_ = true;
    DropDown();
    opening_by_key_ = false;
  }
  if (IsDroppedDown() && first_key_ && (Style() == csDropDownList || auto_drop_down_) && vcIsValidChar(Key))
    SetDisplayedText("");
  first_key_ = false;
  // With the list closed, the arrows step through the items and stop at both ends: from -1, Down
  // chooses item 0 and Up chooses nothing. The key is used up either way. Inside a grid the arrows
  // are not taken here.
  if (!IsDroppedDown() && !vcIsClass(Parent(), "TvcCustomDBGrid") && !alt && (Key == VK_DOWN || Key == VK_UP)) {
    const int next = Key == VK_DOWN ? item_index_ + 1 : item_index_ - 1;
    if (next >= 0 && next < items_->Count()) ChooseItem(next);
    Key = 0;
    return;
  }
  if (!IsDroppedDown() && !show_match_text_ && Style() == csDropDownList && vcIsValidChar(Key) && !alt &&
      Key != VK_BACK && Key != VK_DELETE && items_->Count() > 0) {
    // The next item starting with the key's letter, wrapping once.
    char letter = static_cast<char>(Key >= VK_NUMPAD0 && Key <= VK_NUMPAD9 ? '0' + (Key - VK_NUMPAD0) : Key);
    letter = AnsiUpperChar(letter);
    const int count = items_->Count();
    for (int step = 1; step <= count; ++step) {
      // Starts after the current item, so repeating a letter cycles through its matches. With 4
      // items and index 3, step 1 gives (3 + 1 + 4) % 4 = 0, and the last step comes back to item
      // 3 itself.
      const int i = (item_index_ + step + count) % count;
      const std::string display = AnsiUpperCase(DisplayOf(i));
      if (!display.empty() && display[0] == letter) {
        ChooseItem(i);
        break;
      }
    }
    Key = 0;
    return;
  }
  TvcDBCustomCombo::KeyDown(Key, Shift);
}

void TvcDBComboBox::KeyPress(char& Key) {
  const unsigned char code = static_cast<unsigned char>(Key);
  if (show_match_text_ && code >= 32 && code <= 254) {
    const std::string text = Text();
    const int start = SelStart();
    const int length = SelLength();
    // The text as it would stand once the key has replaced the selection. Completion is tried only
    // if the caret would then be at the very end, so typing in the middle of a text is left alone.
    const std::string produced = text.substr(0, static_cast<size_t>(start)) + Key +
                                 text.substr(static_cast<size_t>(std::min<int>(static_cast<int>(text.size()), start + length)));
    if (produced != text && start + 1 == static_cast<int>(produced.size())) {
      const std::string wanted = AnsiUpperCase(produced);
      const int count = items_->Count();
      // Starting with the current item keeps it chosen for as long as it still matches the longer
      // text.
      const int from = item_index_ < 0 ? 0 : item_index_;
      for (int step = 0; step < count; ++step) {
        const int i = (from + step) % count;
        if (AnsiUpperCase(DisplayOf(i)).compare(0, wanted.size(), wanted) == 0) {
          if (DataLink()->DataSource() != nullptr) DataLink()->Edit();
          item_index_ = i;
          SetDisplayedText(DisplayOf(i));
          MarkModified();
          // Selects the completed part so that the next key replaces it. With "Green" shown and
          // "reen" selected, typing "r" produces "Gr", finds "Green" again and selects "een".
          SetSelStart(static_cast<Integer>(produced.size()));
          SetSelLength(static_cast<Integer>(DisplayOf(i).size() - produced.size()));
          Key = 0;
          return;
        }
      }
      // No item starts with the new text: a pure list, or any open list, refuses the key, while a
      // closed csDropDown combo lets it through as free text.
      if (Style() == csDropDownList || IsDroppedDown()) {
        Key = 0;
        return;
      }
    }
  }
  if (Key == '\r') {
    Key = 0;
    return;
  }
  if (IsDroppedDown() && OwnerDraw()) {
    // An owner-drawn combo has no text to type into: the list searches.
    list_->SearchKey(Key);
    Key = 0;
    return;
  }
  const bool fill_dates = AutoFillDate();
  // The text of a mapped combo is a display text, so date filling is held off for this key and the
  // former setting is put back afterwards.
  if (map_list_) SetAutoFillDate(false);
  TvcDBCustomCombo::KeyPress(Key);
  SetAutoFillDate(fill_dates);
}

void TvcDBComboBox::Change() {
  TvcDBCustomCombo::Change();
  // The open list follows the text typed so far.
  if (IsDroppedDown() && !OwnerDraw()) list_->SelectPrefix(Text());
}

void TvcDBComboBox::KeyUp(Word& Key, TShiftState Shift) {
  // While the list is open the key has already edited the text, so only the index has to follow. A
  // closed csDropDownList without match text is not editable, so the key could not delete anything
  // and the clearing is done here.
  if (allow_clear_key_ && (Key == VK_DELETE || Key == VK_BACK)) {
    if (IsDroppedDown()) {
      if (Text().empty()) item_index_ = -1;
    } else if (Style() == csDropDownList && !show_match_text_) {
      EnableEdit();
      item_index_ = -1;
      SetDisplayedText("");
      MarkModified();
    }
  }
  TvcDBCustomCombo::KeyUp(Key, Shift);
}
