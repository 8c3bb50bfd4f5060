// The library's masked edit: an edit that checks its text against a picture
// mask of the library's own language (vcpict.h) key by key while the user
// types, filling in punctuation, and once more when the focus leaves; it can
// wrap words and show a vertical scroll bar.
//
// TvcDBPicture is the persistent behind the Picture property. An edit that
// shows a field of a library dataset takes its picture from the dataset's
// "PictureMasks" line instead (PictureSource); the object then mirrors it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gui/mask.h"

class TDataSet;
class TvcCustomMaskEdit;

class TvcDBPicture : public TPersistent {
  VELMORA_CLASS(TvcDBPicture, TPersistent)
 public:
  explicit TvcDBPicture(TvcCustomMaskEdit* Owner);

  // The picture; "" for none.
  std::string PictureMask() const;
  // Refused with a warning when the edit's table defines its own picture.
  void SetPictureMask(const std::string& Value);
  // The literals of the mask are filled in as the user types (default true).
  bool AutoFill() const;
  void SetAutoFill(bool Value);
  // The focus may leave while the text breaks the picture (default false;
  // always false for a picture that lives in a dataset).
  bool AllowInvalidExit() const;
  void SetAllowInvalidExit(bool Value);

  // Takes the three values of another picture.
  void Assign(TPersistent* Source) override;
  // Reloads the values from the dataset's line, when the picture lives there.
  void Refresh();

 private:
  // The dataset and field the picture lives in; false when it is the edit's own.
  bool Source(TDataSet*& DataSet, std::string& FieldName) const;

  TvcCustomMaskEdit* owner_;
  std::string mask_;
  bool auto_fill_ = true;
  bool allow_invalid_exit_ = false;
};

// After every picture check: whether the text passed.
using TvcValidateEvent = TEvent<void(TObject* Sender, bool PassesPictureTest)>;

class TvcCustomMaskEdit : public TCustomMaskEdit {
  VELMORA_CLASS(TvcCustomMaskEdit, TCustomMaskEdit)
 public:
  explicit TvcCustomMaskEdit(TComponent* AOwner = nullptr);
  ~TvcCustomMaskEdit() override;

  TvcDBPicture* Picture() const;
  // Takes the values of Value; the platform's own edit mask is cleared while
  // a picture is set.
  void SetPicture(TvcDBPicture* Value);
  bool UsePictureMask() const { return use_picture_mask_; }
  void SetUsePictureMask(bool Value) { use_picture_mask_ = Value; }
  // Wrapping and the vertical scroll bar make a multi-line edit (the window is
  // made anew when they change); WantReturns keeps Return in the text.
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool Value);
  bool WantReturns() const { return TCustomEdit::WantReturns(); }
  void SetWantReturns(bool Value);
  bool ShowVertScrollBar() const { return show_vert_scroll_bar_; }
  void SetShowVertScrollBar(bool Value);

  // A picture in use: UsePictureMask and a mask that is not empty.
  bool HavePictureMask() const;
  // True for an empty text, no picture or a complete match; raises OnCheckValue.
  bool IsValidPictureValue(const std::string& Text);
  // Passes the whole text through the picture (with auto-fill) and keeps the result.
  void ApplyMask();
  // Leaving was refused for an invalid text.
  bool ExitRefused() const { return exit_refused_; }
  // The last key's text was completed or corrected by the picture.
  bool PictureChanged() const { return picture_changed_; }

  TvcValidateEvent OnCheckValue;

  // The dataset and field a picture lives in; the data-aware edit answers
  // when it is bound, the plain masked edit never.
  virtual bool PictureSource(TDataSet*& DataSet, std::string& FieldName) const;

 protected:
  // The text rectangle: the client area less one pixel at the right, one more
  // at the bottom, with a margin of 1 (0 with a border, 2 without one in a grid).
  virtual void SetEditRect();
  virtual void DoOnCheckValue(bool PassesPictureTest);
  // Called before any change a key makes; the data-aware edit starts editing.
  virtual void EnableEdit() {}

  void KeyPress(char& Key) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  void DoExit() override;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void Resize() override;

 private:
  std::unique_ptr<TvcDBPicture> picture_;
  bool use_picture_mask_ = true;
  bool word_wrap_ = false;
  bool show_vert_scroll_bar_ = false;
  bool exit_refused_ = false;
  bool picture_changed_ = false;
};

// The published masked edit.
class TvcMaskEdit : public TvcCustomMaskEdit {
  VELMORA_CLASS(TvcMaskEdit, TvcCustomMaskEdit)
 public:
  using TvcCustomMaskEdit::TvcCustomMaskEdit;
};

class TFieldDataLink;
class TvcDataSource;

// What an edit without a field holds, for the completion of dates and times.
enum TvcEditDataType { vcDefault, vcEdtDate, vcEdtTime, vcEdtDateTime };

// The masked edit bound to one field of a dataset: it shows the field
// (its edit text while focused, its display text otherwise), writes it back
// when the record is written, completes dates and times on a blank, and takes
// its picture from the dataset's "PictureMasks" line.
class TvcDBCustomEdit : public TvcCustomMaskEdit {
  VELMORA_CLASS(TvcDBCustomEdit, TvcCustomMaskEdit)
 public:
  explicit TvcDBCustomEdit(TComponent* AOwner = nullptr);
  ~TvcDBCustomEdit() override;

  // Only a library data source is taken; any other reads back as none.
  TvcDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  const std::string& DataField() const;
  // A MaxLength that came from the old field's size is dropped first.
  void SetDataField(const std::string& Value);
  TField* Field() const;
  // The edit's own switch: nothing typed reaches the field.
  bool ReadOnly() const;
  void SetReadOnly(bool Value);
  TFieldDataLink* DataLink() const { return link_.get(); }
  // A blank completes the date or time under the caret (default true).
  bool AutoFillDate() const { return auto_fill_date_; }
  void SetAutoFillDate(bool Value) { auto_fill_date_ = Value; }
  TvcEditDataType UnboundDataType() const { return unbound_data_type_; }
  void SetUnboundDataType(TvcEditDataType Value) { unbound_data_type_ = Value; }

  bool isDateField() const;
  bool isTimeField() const;
  bool isDateTimeField() const;
  bool IsMemoField() const;
  // The selection starts at 0 and covers the text (an empty text counts).
  bool AllSelected() const;
  // A bound edit reloads its field, an unbound one the text it had on entry;
  // all is selected and the modified flag cleared.
  void Reset();

  virtual bool Editable() const { return true; }
  virtual std::string GetStoredText() const { return Text(); }
  // The text a grid cell shows for a stored value; the combo box maps it.
  virtual bool GetFieldMapText(const std::string& Value, std::string& Display) const;
  virtual bool GetShowButton() const { return false; }
  virtual void SetShowButton(bool) {}
  // The client area less the button of a combo.
  virtual TRect GetClientEditRect() const;
  // The width and the left edge of a combo's button; none here.
  virtual Integer GetIconIndent() const { return 0; }
  virtual Integer GetIconLeft() const { return 0; }

  // Draws the field's value as this edit shows it into Rect of Canvas: how a
  // grid paints a cell with the look of the control that edits it. The
  // control is in the paint-copy state meanwhile (csPaintCopy).
  void PaintCopy(TCanvas* Canvas, const TRect& Rect);

  bool PictureSource(TDataSet*& DataSet, std::string& FieldName) const override;

 protected:
  // Puts the data link into edit mode before a key changes the text.
  void EnableEdit() override;
  virtual void DataChange();
  virtual void EditingChange();
  // Writes the text to the field (called by the data link).
  virtual void UpdateData();
  // Completes the date or time at the caret on a blank; false when the blank
  // is left to be typed.
  bool DoAutoFillDate(char& Key);
  void MarkModified();
  // The caret shows exactly while the text can be edited.
  void UpdateCaret();
  // Sets the text as showing the field, not as a change the user made.
  void SetDisplayedText(const std::string& Value);

  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void Change() override;
  bool EditCanModify() override;
  void CMEnter(TMessage& Message) override;
  void CMExit(TMessage& Message) override;
  void DoEnter() override;
  void WMPaste(TMessage& Message) override;
  void WMCut(TMessage& Message) override;
  void WndProc(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void Loaded() override;

 private:
  std::unique_ptr<TFieldDataLink> link_;
  bool auto_fill_date_ = true;
  TvcEditDataType unbound_data_type_ = vcDefault;
  TAlignment alignment_ = taLeftJustify;
  bool have_alignment_ = false;
  bool focused_ = false;
  bool loading_ = false;
  bool ctrl_down_ = false;
  std::string entry_text_;
};

class TvcDBEdit : public TvcDBCustomEdit {
  VELMORA_CLASS(TvcDBEdit, TvcDBCustomEdit)
 public:
  using TvcDBCustomEdit::TvcDBCustomEdit;
};
