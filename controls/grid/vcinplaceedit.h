// The edit box the data-aware grid floats over its current text cell. Beyond
// the base grid's editor it checks the typed text against the field's picture
// mask (the dataset's "PictureMasks" line) key by key, filling in literals,
// reports every check through the grid's OnCheckValue, and turns Enter into
// Tab when the grid tabs with Enter.
//
// A character that breaks the picture is still let in when it lengthens the
// text (the grid refuses to leave the cell with it); one typed over a
// selection that would not lengthen the text is refused with a beep.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gui/grids.h"

class TField;
class TvcDBPicture;

// What the editor asks of the data-aware grid it floats over (the grid
// implements this, so the editor needs nothing of the grid's classes).
class IvcInplaceHost {
 public:
  // The grid's word-wrap and Enter-as-Tab options.
  virtual bool InplaceWordWrap() const = 0;
  virtual bool InplaceEnterToTab() const = 0;
  // The field of the current cell, or null.
  virtual TField* InplaceField() const = 0;
  // The grid's OnCheckValue (may be empty).
  virtual const TEvent<void(TObject* Sender, bool PassesPictureTest)>& InplaceCheckValue() const = 0;
  // The grid's own handling of a key (Enter, Ctrl+PgUp).
  virtual void InplaceGridKeyDown(Word& Key, TShiftState Shift) = 0;
  virtual void InplaceModified() = 0;

 protected:
  ~IvcInplaceHost() = default;
};

class TvcInplaceEdit : public TInplaceEdit {
  VELMORA_CLASS(TvcInplaceEdit, TInplaceEdit)
 public:
  explicit TvcInplaceEdit(TComponent* AOwner);
  ~TvcInplaceEdit() override;

  IvcInplaceHost* DBGrid() const { return db_grid_; }
  // The mask, AutoFill and AllowInvalidExit of the current field.
  TvcDBPicture* Picture() const { return picture_.get(); }
  bool UsePictureMask() const { return use_picture_; }
  bool HavePictureMask() const;
  // True for an empty text, without a mask, or when Text matches the mask
  // completely; the grid's OnCheckValue hears the result.
  bool IsValidPictureValue(const std::string& Text);
  // Reads the current field's picture into Picture; with Report the grid's
  // OnCheckValue hears the state of the field's text.
  void LoadPicture(bool Report);
  // Also reads the cell's picture.
  void UpdateContents() override;

  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool Value);

  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;

 protected:
  void DoEnter() override;
  void WMPaste(TMessage& Message) override;

 private:
  void TakeText(const std::string& Text, Integer Caret);

  IvcInplaceHost* db_grid_;
  std::unique_ptr<TvcDBPicture> picture_;
  bool use_picture_ = false;
  bool word_wrap_ = false;
};
