// A windowless push button that draws an image of an image list and an
// optional caption. A flat button shows its edge only while the mouse is over
// it. The images of a button follow each other in the list from ImageIndex:
// up, disabled, down, hot; NumGlyphs says how many of them there are.
#pragma once

#include "gui/controls.h"

class TImageList;

class TvcSpeedButton : public TGraphicControl {
  VELMORA_CLASS(TvcSpeedButton, TGraphicControl)
 public:
  explicit TvcSpeedButton(TComponent* AOwner = nullptr);

  Integer ImageIndex() const { return GetImageIndex(); }
  void SetImageIndexValue(Integer Value) { SetImageIndex(Value); }
  Integer Margin() const { return margin_; }
  void SetMargin(Integer Value);
  Integer NumGlyphs() const { return num_glyphs_; }
  void SetNumGlyphs(Integer Value);
  bool ShowText() const { return show_text_; }
  void SetShowText(bool Value);
  Integer Spacing() const { return spacing_; }
  void SetSpacing(Integer Value);
  bool Flat() const { return flat_; }
  void SetFlat(bool Value);
  TImageList* ImageList() const { return image_list_; }
  void SetImageList(TImageList* Value);

  // While the mouse is over the button, and while its left button is down on it.
  bool MouseInside() const { return mouse_inside_; }
  bool Pressed() const { return left_down_ && mouse_inside_; }
  // The image the button draws in its present state (-1: none).
  Integer PaintImage() const;

 protected:
  void Paint() override;
  void WndProc(TMessage& Message) override;
  virtual Integer GetImageIndex() const { return image_index_; }
  virtual void SetImageIndex(Integer Value);
  void CMMouseEnter(TMessage& Message) override;
  void CMMouseLeave(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  // The stored index, whatever GetImageIndex reports.
  Integer StoredImageIndex() const { return image_index_; }
  bool LeftDown() const { return left_down_; }

 private:
  Integer image_index_ = -1;
  Integer margin_ = -1;
  Integer num_glyphs_ = 1;
  bool show_text_ = false;
  Integer spacing_ = 4;
  bool flat_ = false;
  TImageList* image_list_ = nullptr;
  bool mouse_inside_ = false;
  bool left_down_ = false;
};
