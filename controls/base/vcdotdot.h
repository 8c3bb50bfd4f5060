// The combo base: the data-aware edit with a button at its right end that
// opens something (a list, a dialog) and closes it again. It owns the button,
// its place and look (an ellipsis or a drop-down arrow), and the keys and
// clicks that open and close; DropDown and CloseUp are for the derived
// controls to fill. TvcDBComboDlg's button calls the application's
// OnCustomDlg handler.
#pragma once

#include "controls/base/vcdbedit.h"
#include "gui/buttons.h"
#include "gui/stdctrls.h"

class TvcDBCustomCombo;

// The combo's button; its face is drawn by the combo (DrawButton).
class TvcComboDlgButton : public TSpeedButton {
  VELMORA_CLASS(TvcComboDlgButton, TSpeedButton)
 public:
  TvcComboDlgButton(TvcDBCustomCombo* Combo);

 protected:
  void Paint() override;

 private:
  TvcDBCustomCombo* combo_;
};

// csDropDown or csDropDownList, the platform combo box's names.
using TvcDBLookupComboStyle = TComboBoxStyle;
enum TvcComboButtonStyle { cbsEllipsis, cbsDownArrow };

class TvcDBCustomCombo : public TvcDBCustomEdit {
  VELMORA_CLASS(TvcDBCustomCombo, TvcDBCustomEdit)
 public:
  explicit TvcDBCustomCombo(TComponent* AOwner = nullptr);
  ~TvcDBCustomCombo() override;

  // A drop-down list takes no typing while closed.
  TvcDBLookupComboStyle Style() const { return style_; }
  void SetStyle(TvcDBLookupComboStyle Value);
  TvcComboButtonStyle ButtonStyle() const { return button_style_; }
  void SetButtonStyle(TvcComboButtonStyle Value);
  bool ShowButton() const { return GetShowButton(); }
  void SetShowButtonValue(bool Value) { SetShowButton(Value); }
  TWinControl* ButtonHolder() const { return holder_; }
  TvcComboDlgButton* Button() const { return button_; }

  bool GetShowButton() const override;
  void SetShowButton(bool Value) override;
  Integer GetIconIndent() const override;
  Integer GetIconLeft() const override;
  bool Editable() const override;

  // The button's glyph; none here.
  virtual const TBitmap* LoadComboGlyph() { return nullptr; }
  // Draws the button's face: an ellipsis, or an arrow for cbsDownArrow;
  // clears DefaultPaint when it drew.
  virtual void DrawButton(TCanvas* Canvas, const TRect& Rect, TButtonState State, TControlState ComboState,
                          bool& DefaultPaint);
  // Whether a click on the text places the caret (else it opens and closes).
  virtual bool MouseEditable() const { return style_ != csDropDownList; }
  virtual bool IsDroppedDown() const { return dropped_down_; }
  // Closes; with Accept the edit counts as modified.
  virtual void CloseUp(bool Accept);
  // Opens: here, runs OnCustomDlg while the combo counts as dropped down.
  virtual void DropDown();
  // What a click of the button does.
  void BtnClick();

  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

  TNotifyEvent OnCustomDlg;

 protected:
  void SetEditRect() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void CreateParams(TCreateParams& Params) override;
  void Resize() override;
  void Loaded() override;
  void CMEnabledChanged(TMessage& Message) override;
  void SetDroppedDown(bool Value) { dropped_down_ = Value; }
  // Return and Escape close an open combo (accepting on Return), Alt+Up or
  // Alt+Down opens or closes it; a key so used becomes 0.
  void HandleDropDownKeys(Word& Key, TShiftState Shift);
  // Places the button holder at the right end and the text rectangle beside it.
  void UpdateButtonPosition();

 private:
  TWinControl* holder_ = nullptr;
  TvcComboDlgButton* button_ = nullptr;
  TvcDBLookupComboStyle style_ = csDropDown;
  TvcComboButtonStyle button_style_ = cbsEllipsis;
  bool dropped_down_ = false;
  char closing_char_ = 0;  // the character of the key that just closed the combo
};

class TvcDBComboDlg : public TvcDBCustomCombo {
  VELMORA_CLASS(TvcDBComboDlg, TvcDBCustomCombo)
 public:
  using TvcDBCustomCombo::TvcDBCustomCombo;
};
