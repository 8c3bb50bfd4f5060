// The ruler of the editor window: unit ticks and numbers (8 subdivisions an
// inch, 4 a centimetre) and three markers for the current paragraph's
// first-line, left and right indents. Dragging a marker changes the indents
// of the selected paragraphs; moving the caret moves the markers.
#pragma once

#include <string>

#include "controls/richedit/vcrichedit.h"
#include "gui/extctrls.h"
#include "gui/graphics.h"

// A marker: a small triangle pointing up ("vcRulerUp") or down
// ("vcRulerDown"). A left press drags it along, in a message loop of its own
// with the mouse captured, between MinValue and MaxValue (0: no limit);
// OnEndDrag fires at the release when it moved.
class TvcTrackIcon : public TGraphicControl {
  VELMORA_CLASS(TvcTrackIcon, TGraphicControl)
 public:
  explicit TvcTrackIcon(TComponent* AOwner = nullptr);
  const std::string& BitmapName() const { return bitmap_name_; }
  void SetBitmapName(const std::string& Value);
  Integer MinValue = 0;
  Integer MaxValue = 0;
  TNotifyEvent OnEndDrag;
  // Half the width: the marker's point is this far right of its Left.
  Integer Half() const { return Width() / 2; }

  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 protected:
  void Paint() override;

 private:
  void MouseLoop_Drag(Integer X, Integer Y);
  std::string bitmap_name_;
  bool dragging_ = false;
  bool moved_ = false;
  Integer press_x_ = 0;
};

class TvcRulerPanel : public TCustomControl {
  VELMORA_CLASS(TvcRulerPanel, TCustomControl)
 public:
  explicit TvcRulerPanel(TComponent* AOwner = nullptr);

  // The text whose paragraphs the ruler shows.
  TvcCustomRichEdit* RichEdit() const { return edit_; }
  void SetRichEdit(TvcCustomRichEdit* Edit);
  // The drawing rectangle; the editor keeps it at (6, 4, width - 6, height - 4).
  TRect DrawRect() const { return rect_; }
  void SetDrawRect(const TRect& R);
  TvcTrackIcon* LeftMarker() const { return left_; }
  TvcTrackIcon* FirstMarker() const { return first_; }
  TvcTrackIcon* RightMarker() const { return right_; }

  Integer PixelsToTwipsX(Integer Pixels) const;
  Integer TwipsToPixels(Integer Twips) const;
  // Places the markers at the current paragraph's indents.
  void UpdateDragIcons();
  // A marker was dropped: snaps it and sets the indents it stands for.
  void UpdateRulerProp(TObject* Sender);
  // The ticks drawn: the ruler's length in units and the subdivisions a unit.
  double LengthInUnits() const;
  int Subdivisions() const;

 protected:
  void Paint() override;
  void Resize() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  double PixelsPerUnit() const;
  TvcCustomRichEdit* edit_ = nullptr;
  TRect rect_;
  TvcTrackIcon* left_ = nullptr;
  TvcTrackIcon* right_ = nullptr;
  TvcTrackIcon* first_ = nullptr;
};
