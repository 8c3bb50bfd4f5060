// The standard controls: labels, push buttons, check boxes and radio buttons,
// group boxes, single- and multi-line edits, list boxes, combo boxes and
// scroll bars.
//
// Edits keep the platform's split of a key: KeyDown and KeyPress (with their
// events) come first, and only a key they leave is applied to the text, as
// the edit's own window procedure did. Typed and pasted text passes MaxLength
// and CharCase, text set from code CharCase only; ReadOnly refuses every
// change by the user.
// Positions (SelStart, SelLength) count characters of Text, where a line
// break of a memo is CR LF and so counts two.
//
// Event rules callers rely on: setting Checked of a check box fires OnClick
// (a radio button only when it becomes checked); setting ItemIndex of a list
// or combo box fires no OnChange or OnClick; setting a scroll bar's Position
// fires OnChange but not OnScroll. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/db.h"
#include "gui/forms.h"
#include "platform/rtl/stringlist.h"
#include "gui/wincontrol.h"

// Edit-control window styles (CreateParams) and messages.
enum : Cardinal {
  ES_LEFT = 0x0000, ES_CENTER = 0x0001, ES_RIGHT = 0x0002, ES_MULTILINE = 0x0004, ES_UPPERCASE = 0x0008,
  ES_LOWERCASE = 0x0010, ES_PASSWORD = 0x0020, ES_AUTOVSCROLL = 0x0040, ES_AUTOHSCROLL = 0x0080,
  ES_NOHIDESEL = 0x0100, ES_OEMCONVERT = 0x0400, ES_READONLY = 0x0800, ES_WANTRETURN = 0x1000
};
enum : Cardinal {
  EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_GETRECT = 0x00B2, EM_SETRECT = 0x00B3, EM_SETRECTNP = 0x00B4,
  EM_GETMODIFY = 0x00B8, EM_SETMODIFY = 0x00B9, EM_GETLINECOUNT = 0x00BA, EM_REPLACESEL = 0x00C2,
  EM_LIMITTEXT = 0x00C5, EM_CANUNDO = 0x00C6, EM_UNDO = 0x00C7, EM_SETREADONLY = 0x00CF,
  EM_SETPASSWORDCHAR = 0x00CC, LB_SELECTSTRING = 0x018C, CB_SHOWDROPDOWN = 0x014F,
  CB_GETDROPPEDSTATE = 0x0157
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// What a press of the left button on a windowed control does before its
// mouse events: the focused control leaves any mode it is in (CM_CANCELMODE
// naming this control), then this control takes the focus. False when a
// handler asked for the control to be freed.
bool TakeFocusOnPress(TWinControl* control);

// Whether `ch` is the accelerator of a caption (the letter after a single "&"), ignoring case.
bool IsAccel(Word ch, const std::string& caption);

// Shows and hides the caret of an edit; calls nest (as many shows as hides).
bool HideCaret(HWND wnd);
bool ShowCaret(HWND wnd);

// --- Labels --------------------------------------------------------------------------------------

class TCustomLabel : public TGraphicControl {
  VELMORA_CLASS(TCustomLabel, TGraphicControl)
 public:
  explicit TCustomLabel(TComponent* AOwner = nullptr);

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  // The label takes the size of its text (its width too unless WordWrap).
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v);
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout l);
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool v);
  // Leaves what lies beneath showing instead of filling with Color.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  // "&x" marks the accelerator (drawn without the "&") when set.
  bool ShowAccelChar() const { return show_accel_char_; }
  void SetShowAccelChar(bool v);
  // The control the accelerator focuses.
  TWinControl* FocusControl() const { return focus_control_; }
  void SetFocusControl(TWinControl* c);

 protected:
  void Paint() override;
  void WndProc(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // The text shown (a data-aware label shows its field's instead).
  virtual std::string GetLabelText() const { return Caption(); }
  virtual void AdjustBounds();
  Cardinal TextFormat() const;

 private:
  TAlignment alignment_ = taLeftJustify;
  bool auto_size_ = true;
  TTextLayout layout_ = tlTop;
  bool word_wrap_ = false;
  bool transparent_ = false;
  bool show_accel_char_ = true;
  TWinControl* focus_control_ = nullptr;
};

class TLabel : public TCustomLabel {
  VELMORA_CLASS(TLabel, TCustomLabel)
 public:
  using TCustomLabel::TCustomLabel;
};

enum TStaticBorderStyle { sbsNone, sbsSingle, sbsSunken };

// A label with a window of its own.
class TStaticText : public TCustomControl {
  VELMORA_CLASS(TStaticText, TCustomControl)
 public:
  explicit TStaticText(TComponent* AOwner = nullptr);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v);
  TStaticBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TStaticBorderStyle s);

 protected:
  void Paint() override;
  void CMTextChanged(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void AdjustBounds();

 private:
  TAlignment alignment_ = taLeftJustify;
  bool auto_size_ = true;
  TStaticBorderStyle border_style_ = sbsNone;
};

// --- Buttons -------------------------------------------------------------------------------------

// Push buttons, check boxes and radio buttons: painted by the control, a
// click by mouse (press and release over it) or by the space bar.
class TButtonControl : public TCustomControl {
  VELMORA_CLASS(TButtonControl, TCustomControl)
 public:
  explicit TButtonControl(TComponent* AOwner = nullptr);
  // True while the mouse or the space bar holds the button down.
  bool Pressed() const { return pressed_; }

 protected:
  void WndProc(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  void CMTextChanged(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  // What a click by mouse, space bar or accelerator does (the base: Click).
  virtual void ButtonClicked() { Click(); }
  void CMDialogChar(TMessage& Message) override;
  void SetPressed(bool v);
  // Paints text in `r` (greyed when disabled) with DrawText flags.
  void PaintCaption(TRect r, Cardinal flags);
  // Paints a two-part button: the mark (a check box or radio circle in
  // mark_state, greyed when disabled, pushed while pressed) on the side
  // alignment names, the caption beside it, and the focus around the caption.
  void PaintMarkButton(TAlignment alignment, Cardinal mark_state);

  // When set, Checked changes fire no OnClick (a data-aware box loading its value).
  bool ClicksDisabled = false;

 private:
  bool pressed_ = false;
  bool mouse_inside_ = false;
  bool space_down_ = false;
};

class TButton : public TButtonControl {
  VELMORA_CLASS(TButton, TButtonControl)
 public:
  explicit TButton(TComponent* AOwner = nullptr);
  // Enter anywhere in the form clicks the default button (unless another
  // button has the focus); Escape clicks the cancel button.
  bool Default() const { return default_; }
  void SetDefault(bool v);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  // A click sets the parent form's ModalResult to this (unless mrNone).
  TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult r) { modal_result_ = r; }
  void Click() override;

 protected:
  void Paint() override;
  void CMDialogKey(TMessage& Message) override;
  // Paints the button face (frame, pushed look) and returns the content area.
  TRect PaintFace();
  bool IsActiveDefault() const;

 private:
  bool default_ = false;
  bool cancel_ = false;
  TModalResult modal_result_ = mrNone;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCustomCheckBox : public TButtonControl {
  VELMORA_CLASS(TCustomCheckBox, TButtonControl)
 public:
  explicit TCustomCheckBox(TComponent* AOwner = nullptr);
  TCheckBoxState State() const { return state_; }
  // Fires OnClick when the state changes (unless ClicksDisabled).
  void SetState(TCheckBoxState s);
  bool Checked() const { return state_ == cbChecked; }
  void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
  bool AllowGrayed() const { return allow_grayed_; }
  void SetAllowGrayed(bool v) { allow_grayed_ = v; }
  // taRightJustify (the default): the box at the left, the caption right of it.
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);

 protected:
  // The user's click: the next state (grayed between checked and unchecked
  // when AllowGrayed).
  virtual void Toggle();
  void ButtonClicked() override { Toggle(); }
  void Paint() override;

 private:
  TCheckBoxState state_ = cbUnchecked;
  bool allow_grayed_ = false;
  TAlignment alignment_ = taRightJustify;
};

class TCheckBox : public TCustomCheckBox {
  VELMORA_CLASS(TCheckBox, TCustomCheckBox)
 public:
  using TCustomCheckBox::TCustomCheckBox;
};

// Checking a radio button unchecks the other radio buttons of its parent.
class TRadioButton : public TButtonControl {
  VELMORA_CLASS(TRadioButton, TButtonControl)
 public:
  explicit TRadioButton(TComponent* AOwner = nullptr);
  bool Checked() const { return checked_; }
  // Fires OnClick when it becomes checked.
  void SetChecked(bool v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);

 protected:
  void ButtonClicked() override;
  void Paint() override;

 private:
  bool checked_ = false;
  TAlignment alignment_ = taRightJustify;
};

// A framed, captioned container.
class TCustomGroupBox : public TCustomControl {
  VELMORA_CLASS(TCustomGroupBox, TCustomControl)
 public:
  explicit TCustomGroupBox(TComponent* AOwner = nullptr);

 protected:
  void Paint() override;
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void CMTextChanged(TMessage& Message) override;
  Integer CaptionHeight() const;
};

class TGroupBox : public TCustomGroupBox {
  VELMORA_CLASS(TGroupBox, TCustomGroupBox)
 public:
  using TCustomGroupBox::TCustomGroupBox;
};

// --- Edits ---------------------------------------------------------------------------------------

class TCustomEdit : public TWinControl {
  VELMORA_CLASS(TCustomEdit, TWinControl)
 public:
  explicit TCustomEdit(TComponent* AOwner = nullptr);
  ~TCustomEdit() override;

  Integer SelStart() const;
  void SetSelStart(Integer v);
  Integer SelLength() const;
  void SetSelLength(Integer v);
  std::string SelText() const;
  // Replaces the selection (CharCase applies); the caret follows it.
  void SetSelText(const std::string& s);
  void SelectAll();
  void ClearSelection();
  void Clear() { SetTextValue(""); }
  Integer GetTextLen() const { return static_cast<Integer>(Text().size()); }

  // Set by every change the user makes, cleared when Text is set.
  bool Modified() const { return modified_; }
  void SetModified(bool v) { modified_ = v; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool v);
  // Limits what the user types or pastes (0: no limit); text set from code is not cut.
  Integer MaxLength() const { return max_length_; }
  void SetMaxLength(Integer v);
  TEditCharCase CharCase() const { return char_case_; }
  void SetCharCase(TEditCharCase c);
  // Shown instead of every character when not #0.
  char PasswordChar() const { return password_char_; }
  void SetPasswordChar(char c);
  // The whole text is selected when the edit gets the focus.
  bool AutoSelect() const { return auto_select_; }
  void SetAutoSelect(bool v) { auto_select_ = v; }
  // The height of a bordered edit follows the font.
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v);
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle s);
  bool HideSelection() const { return hide_selection_; }
  void SetHideSelection(bool v);

  void CutToClipboard();
  void CopyToClipboard();
  void PasteFromClipboard();
  bool CanUndo() const;
  void Undo();
  void ClearUndo();

  // Whether the caret shows (HideCaret/ShowCaret).
  bool CaretVisible() const { return caret_hidden_ == 0; }

  TNotifyEvent OnChange;

 protected:
  std::string GetText() const override;
  void SetText(const std::string& s) override;
  void CreateParams(TCreateParams& Params) override;
  TNativeWidget* CreateWidget(TNativeWidget* parent_widget, const TCreateParams& params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void WndProc(TMessage& Message) override;
  void WMKeyDown(TMessage& Message) override;
  void WMChar(TMessage& Message) override;
  void WMGetDlgCode(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void CMColorChanged(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void DblClick() override;
  void DoEnter() override;
  // Every change of the text, by the user or from code.
  virtual void Change();
  // Asked before every change the user makes (typing, deleting, cutting,
  // pasting, undoing); false refuses it.
  virtual bool EditCanModify() { return true; }
  // The clipboard and clear messages; derived edits check before they call these.
  virtual void WMCut(TMessage& Message);
  virtual void WMCopy(TMessage& Message);
  virtual void WMPaste(TMessage& Message);
  virtual void WMClear(TMessage& Message);
  // Whether the edit has several lines (ES_MULTILINE in its window style).
  bool MultiLine() const;
  bool WantReturns() const { return want_returns_; }
  void SetWantReturns(bool v) { want_returns_ = v; }
  bool WantTabs() const { return want_tabs_; }
  void SetWantTabs(bool v) { want_tabs_ = v; }
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrapValue(bool v);
  TScrollStyle ScrollBarsValue() const { return scroll_bars_; }
  void SetScrollBarsValue(TScrollStyle s);
  TAlignment AlignmentValue() const { return alignment_; }
  void SetAlignmentValue(TAlignment a);
  // The text rectangle inside the client area (EM_SETRECTNP).
  void SetEditRect(const TRect& r);
  // Applies the user's typing: replaces the selection with `s` after the
  // read-only, MaxLength and CharCase rules. False when nothing was applied.
  bool UserInsert(const std::string& s);
  // Applies an editing key (arrows, Home, End, Delete, Back ...) to the text.
  void ApplyEditKey(Word key, TShiftState shift);
  std::string ApplyCharCase(const std::string& s) const;
  void AdjustHeight();

 private:
  struct State;
  friend class TMemoStrings;
  void SyncToWidget();
  void SetTextInternal(const std::string& s, bool user);
  void ReplaceRange(Integer start, Integer length, const std::string& s, bool user);
  Integer CaretPos() const;
  void SetSelection(Integer anchor, Integer caret);
  void MoveCaret(Integer pos, bool extend);
  Integer LineStartOf(Integer pos) const;
  Integer LineEndOf(Integer pos) const;
  Integer PosAtPoint(Integer x, Integer y) const;
  void UpdateWidgetLook();

  std::unique_ptr<State> st_;
  bool modified_ = false;
  bool read_only_ = false;
  Integer max_length_ = 0;
  TEditCharCase char_case_ = ecNormal;
  char password_char_ = 0;
  bool auto_select_ = true;
  bool auto_size_ = true;
  TBorderStyle border_style_ = bsSingle;
  bool hide_selection_ = true;
  bool want_returns_ = true;
  bool want_tabs_ = false;
  bool word_wrap_ = true;
  TScrollStyle scroll_bars_ = ssNone;
  TAlignment alignment_ = taLeftJustify;
  int caret_hidden_ = 0;
  bool syncing_ = false;
  friend bool HideCaret(HWND);
  friend bool ShowCaret(HWND);
};

class TEdit : public TCustomEdit {
  VELMORA_CLASS(TEdit, TCustomEdit)
 public:
  using TCustomEdit::TCustomEdit;
};

// The lines of a memo: a live view of its text (a line ends at each CR LF).
class TMemoStrings;

class TCustomMemo : public TCustomEdit {
  VELMORA_CLASS(TCustomMemo, TCustomEdit)
 public:
  explicit TCustomMemo(TComponent* AOwner = nullptr);
  ~TCustomMemo() override;
  TStrings* Lines();
  void SetLines(const TStrings& lines);
  // Long lines break at the right edge (shown only; Lines stay the lines typed).
  bool WordWrap() const { return TCustomEdit::WordWrap(); }
  void SetWordWrap(bool v) { SetWordWrapValue(v); }
  // Tab types a tab instead of moving the focus.
  bool WantTabs() const { return TCustomEdit::WantTabs(); }
  void SetWantTabs(bool v) { TCustomEdit::SetWantTabs(v); }
  bool WantReturns() const { return TCustomEdit::WantReturns(); }
  void SetWantReturns(bool v) { TCustomEdit::SetWantReturns(v); }
  TScrollStyle ScrollBars() const { return ScrollBarsValue(); }
  void SetScrollBars(TScrollStyle s) { SetScrollBarsValue(s); }
  TAlignment Alignment() const { return AlignmentValue(); }
  void SetAlignment(TAlignment a) { SetAlignmentValue(a); }
  // The line the caret is on, and the caret's column in it.
  TPoint CaretPos() const;

 protected:
  void CreateParams(TCreateParams& Params) override;

 private:
  std::unique_ptr<TMemoStrings> lines_;
};

class TMemo : public TCustomMemo {
  VELMORA_CLASS(TMemo, TCustomMemo)
 public:
  using TCustomMemo::TCustomMemo;
};

// --- List boxes ----------------------------------------------------------------------------------

enum TOwnerDrawStateItem { odSelected, odGrayed, odDisabled, odChecked, odFocused, odDefault, odComboBoxEdit };
using TOwnerDrawState = TEnumSet<TOwnerDrawStateItem>;
enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };

class TWinControl;
using TDrawItemEvent =
    TEvent<void(TWinControl* Control, int Index, TRect Rect, TOwnerDrawState State)>;
using TMeasureItemEvent = TEvent<void(TWinControl* Control, int Index, Integer& Height)>;

// For each string of `now`, the index it had in `before` (-1 when new): equal
// strings are matched first to first, so an insertion, a deletion or a sort
// moves the state kept per item with it.
std::vector<int> MatchItems(const std::vector<std::string>& before, const TStrings& now);

// The items of a list or combo box: a string list that tells its control of every change.
class TControlItems : public TStringList {
  VELMORA_CLASS(TControlItems, TStringList)
 public:
  explicit TControlItems(std::function<void()> changed) : changed_(std::move(changed)) {}

 protected:
  void Changed() override;

 private:
  std::function<void()> changed_;
};

class TCustomListBox : public TCustomControl {
  VELMORA_CLASS(TCustomListBox, TCustomControl)
 public:
  explicit TCustomListBox(TComponent* AOwner = nullptr);
  ~TCustomListBox() override;

  // The selection, ItemIndex and per-item state follow their items when
  // items are added, deleted or sorted.
  TStrings* Items() { return items_.get(); }
  const TStrings* Items() const { return items_.get(); }
  void SetItems(const TStrings& items) { items_->Assign(items); }
  void Clear() { items_->Clear(); }
  // -1 when none; setting fires no event and scrolls the item into view.
  int ItemIndex() const { return item_index_; }
  void SetItemIndex(int index);
  int TopIndex() const { return top_index_; }
  void SetTopIndex(int index);
  // The height of an item: the font's for lbStandard, else as set.
  Integer ItemHeight() const;
  void SetItemHeight(Integer h);
  // The height shrinks to show whole items only.
  bool IntegralHeight() const { return integral_height_; }
  void SetIntegralHeight(bool v);
  bool Sorted() const { return items_->Sorted(); }
  void SetSorted(bool v) { items_->SetSorted(v); }
  TListBoxStyle Style() const { return style_; }
  void SetStyle(TListBoxStyle s);
  bool MultiSelect() const { return multi_select_; }
  void SetMultiSelect(bool v);
  bool Selected(int index) const;
  void SetSelected(int index, bool v);
  int SelCount() const;
  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle s);
  // The item under a client point (-1 outside the items; with Existing false
  // a point below the last item answers Items.Count).
  int ItemAtPos(const TPoint& p, bool Existing) const;
  TRect ItemRect(int index) const;
  // How many whole items fit in the client area (from TopIndex).
  int VisibleCount() const;

  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

 protected:
  // Draws item `Index` (OnDrawItem for owner-drawn styles, the text
  // otherwise); the canvas's brush and font are set for the state.
  virtual void DrawItem(int Index, TRect Rect, TOwnerDrawState State);
  virtual void MeasureItem(int Index, Integer& Height);
  // After a change of the items: from[i] is the former index of item i (-1: new).
  virtual void ItemsMoved(const std::vector<int>& from);
  void Paint() override;
  Integer EdgeWidth() const override { return border_style_ == bsSingle ? 2 : 0; }
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void WMGetDlgCode(TMessage& Message) override;
  void WMVScroll(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void WndProc(TMessage& Message) override;
  void Resize() override;
  void CreateHandle() override;
  void CMFontChanged(TMessage& Message) override;
  // The user moved the selection: ItemIndex (and the selection), then OnClick.
  virtual void UserSelect(int index, TShiftState Shift);
  // The area items are drawn in (inside the border).
  TRect ItemsRect() const;
  Integer HeightOf(int index) const;
  void UpdateScrollBar();
  void MakeVisible(int index);
  bool IsOwnerDraw() const { return style_ != lbStandard; }
  void AdjustIntegralHeight();

 private:
  void ItemsChanged();
  std::unique_ptr<TControlItems> items_;
  std::vector<std::string> snapshot_;
  std::vector<bool> selected_;
  int item_index_ = -1;
  int top_index_ = 0;
  int anchor_ = -1;
  Integer item_height_ = 16;
  bool integral_height_ = true;
  TListBoxStyle style_ = lbStandard;
  bool multi_select_ = false;
  TBorderStyle border_style_ = bsSingle;
  bool adjusting_ = false;
};

class TListBox : public TCustomListBox {
  VELMORA_CLASS(TListBox, TCustomListBox)
 public:
  using TCustomListBox::TCustomListBox;
};

// --- Combo boxes ---------------------------------------------------------------------------------

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TComboListWindow;

// A text (typed into for csDropDown and csSimple, chosen only for
// csDropDownList) with a list that drops down below it. The user's choice
// sets ItemIndex and Text, then fires OnChange.
class TCustomComboBox : public TCustomControl {
  VELMORA_CLASS(TCustomComboBox, TCustomControl)
 public:
  explicit TCustomComboBox(TComponent* AOwner = nullptr);
  ~TCustomComboBox() override;

  TStrings* Items() { return items_.get(); }
  const TStrings* Items() const { return items_.get(); }
  void SetItems(const TStrings& items) { items_->Assign(items); }
  void Clear();
  // Setting fires no OnChange; the text follows the item (-1 empties it).
  int ItemIndex() const { return item_index_; }
  void SetItemIndex(int index);
  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle s);
  bool Sorted() const { return items_->Sorted(); }
  void SetSorted(bool v) { items_->SetSorted(v); }
  int DropDownCount() const { return drop_down_count_; }
  void SetDropDownCount(int n) { drop_down_count_ = n < 1 ? 1 : n; }
  // The least width of the dropped-down list (the combo's own when smaller),
  // for items longer than the combo is wide.
  Integer DroppedWidth() const { return dropped_width_; }
  void SetDroppedWidth(Integer w) { dropped_width_ = w < 0 ? 0 : w; }
  // The height of an item of the list (the font's unless owner-drawn).
  Integer ItemHeight() const;
  void SetItemHeight(Integer h);
  Integer MaxLength() const { return max_length_; }
  void SetMaxLength(Integer v) { max_length_ = v < 0 ? 0 : v; }
  TEditCharCase CharCase() const { return char_case_; }
  void SetCharCase(TEditCharCase c) { char_case_ = c; }
  bool DroppedDown() const;
  void SetDroppedDown(bool v);
  // The height is fixed by the font (or ItemHeight when owner-drawn) except for csSimple.
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  // The typed text of an editable combo (all of it is "selected" after a choice).
  Integer SelStart() const { return sel_start_; }
  void SetSelStart(Integer v);
  Integer SelLength() const { return sel_length_; }
  void SetSelLength(Integer v);
  void SelectAll();

  TNotifyEvent OnChange;
  TNotifyEvent OnDropDown;
  TDrawItemEvent OnDrawItem;
  TMeasureItemEvent OnMeasureItem;

 protected:
  void SetText(const std::string& s) override;
  virtual void Change();
  // Before the list opens (OnDropDown), and after it closed.
  virtual void DropDown();
  virtual void CloseUp();
  virtual void DrawItem(int Index, TRect Rect, TOwnerDrawState State);
  virtual void MeasureItem(int Index, Integer& Height);
  void Paint() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void WMGetDlgCode(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void CMCancelMode(TMessage& Message) override;
  void CMExit(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void WndProc(TMessage& Message) override;
  bool IsOwnerDraw() const { return style_ == csOwnerDrawFixed || style_ == csOwnerDrawVariable; }
  bool Editable() const { return style_ == csDropDown || style_ == csSimple; }
  // Chooses an item as the user does (ItemIndex, Text, OnChange).
  void UserChoose(int index);
  TRect ButtonRect() const;
  void AdjustHeight();
  Integer FixedHeight() const;

 private:
  friend class TComboListWindow;
  void ItemsChanged();
  void UserEdit(const std::string& text, Integer caret);
  Integer ListItemHeight(int index);

  std::unique_ptr<TControlItems> items_;
  std::vector<std::string> snapshot_;
  std::unique_ptr<TComboListWindow> list_;
  int item_index_ = -1;
  TComboBoxStyle style_ = csDropDown;
  int drop_down_count_ = 8;
  Integer dropped_width_ = 0;
  Integer item_height_ = 16;
  Integer max_length_ = 0;
  TEditCharCase char_case_ = ecNormal;
  Integer sel_start_ = 0;
  Integer sel_length_ = 0;
};

class TComboBox : public TCustomComboBox {
  VELMORA_CLASS(TComboBox, TCustomComboBox)
 public:
  using TCustomComboBox::TCustomComboBox;
};

// --- Scroll bars ---------------------------------------------------------------------------------

enum TScrollBarKind { sbHorizontal, sbVertical };
enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };
using TScrollEvent = TEvent<void(TObject* Sender, TScrollCode ScrollCode, Integer& ScrollPos)>;

// A scroll bar control: OnScroll tells each user action with its code and
// lets the handler change the position it leads to; OnChange follows any
// change of Position.
class TScrollBar : public TWinControl {
  VELMORA_CLASS(TScrollBar, TWinControl)
 public:
  explicit TScrollBar(TComponent* AOwner = nullptr);
  TScrollBarKind Kind() const { return kind_; }
  void SetKind(TScrollBarKind k);
  Integer Position() const { return position_; }
  void SetPosition(Integer p);
  Integer Min() const { return min_; }
  void SetMin(Integer v) { SetParams(position_, v, max_); }
  Integer Max() const { return max_; }
  void SetMax(Integer v) { SetParams(position_, min_, v); }
  // Raises EInvalidOperation when Max < Min.
  void SetParams(Integer APosition, Integer AMin, Integer AMax);
  Integer SmallChange() const { return small_change_; }
  void SetSmallChange(Integer v) { small_change_ = v; }
  Integer LargeChange() const { return large_change_; }
  void SetLargeChange(Integer v) { large_change_ = v; }
  Integer PageSize() const { return page_size_; }
  void SetPageSize(Integer v);

  TNotifyEvent OnChange;
  TScrollEvent OnScroll;

  // A user action as the bar reports it (SB_LINEUP ... with the thumb position).
  void DoScrollCode(int code, Integer thumb_pos);

 protected:
  virtual void Change();
  virtual void Scroll(TScrollCode ScrollCode, Integer& ScrollPos);
  TNativeWidget* CreateWidget(TNativeWidget* parent_widget, const TCreateParams& params) override;
  void CreateWnd() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void WMGetDlgCode(TMessage& Message) override;
  void SyncWidget();

 private:
  TScrollBarKind kind_ = sbHorizontal;
  Integer position_ = 0;
  Integer min_ = 0;
  Integer max_ = 100;
  Integer small_change_ = 1;
  Integer large_change_ = 1;
  Integer page_size_ = 0;
};
