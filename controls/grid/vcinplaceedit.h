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

#include <memory>
#include <string>

#include "gui/grids.h"

class TvcCustomDBGrid;
class TvcDBPicture;

class TvcInplaceEdit : public TInplaceEdit {
  VELMORA_CLASS(TvcInplaceEdit, TInplaceEdit)
 public:
  explicit TvcInplaceEdit(TComponent* AOwner);
  ~TvcInplaceEdit() override;

  TvcCustomDBGrid* DBGrid() const { return db_grid_; }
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

  TvcCustomDBGrid* db_grid_;
  std::unique_ptr<TvcDBPicture> picture_;
  bool use_picture_ = false;
  bool word_wrap_ = false;
};
