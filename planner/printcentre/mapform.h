// The direction-map editor: a map picture pasted from the clipboard, further
// pictures and free text labels, placed on a 5.5 by 4.25 inch area, stored as
// a map file (mapfile.h) and printed four to a landscape letter page. Shown in
// the print centre's Maps page.
//
// The map objects are the window's own pictures and labels, kept in the order
// they were made: the master picture "Image1", added pictures "Image"+n, the
// two instruction labels and added labels "Label"+n (n the next number no
// object of the kind has). Labels lie above every picture, whatever the order
// they were made in. The current label and picture are always objects that
// exist, or none.
#pragma once

#include <string>
#include <vector>

#include "gui/buttons.h"
#include "gui/extctrls.h"
#include "gui/stdctrls.h"
#include "planner/core/shells.h"
#include "planner/printcentre/mapfile.h"

namespace planner {

class TMapForm : public TShellForm {
  VELMORA_CLASS(TMapForm, TShellForm)
 public:
  explicit TMapForm(TComponent* AOwner);

  TMemo* Memo1;
  TShape* Shape1;
  TShape* BorderShape;
  TShape* RightShape;
  TShape* BottomShape;
  TImage* Image1;
  TLabel* Label1;
  TLabel* Label2;
  TLabel* Label3;
  TEdit* Edit1;
  TEdit* Edit2;
  TBitBtn* PasteBitBtn;
  TBitBtn* NewLabelBitBtn;
  TBitBtn* DeleteLabelBitBtn;
  TBitBtn* FontBitBtn;
  TBitBtn* NewGraphicBitBtn;
  TBitBtn* DeleteGraphicBitBtn;
  TBitBtn* OpenMapBitBtn;
  TBitBtn* SaveMapBitBtn;
  TBitBtn* PrintBitBtn;
  TBitBtn* GetMapBitBtn;
  TBitBtn* GetClipArtBitBtn;

  TLabel* CurrentMapLabel = nullptr;
  TImage* CurrentMapImage = nullptr;

  // The map objects, in the window's order.
  const std::vector<TImage*>& MapImages() const { return images_; }
  const std::vector<TLabel*>& MapLabels() const { return labels_; }

  void FormShow();
  void FormPaint();
  void PasteBitBtnClick();
  void NewLabelBitBtnClick();
  void DeleteLabelBitBtnClick();
  void FontBitBtnClick();
  // From the button: asks for the picture file. From pasting or opening a map:
  // only adds the empty picture.
  TImage* NewGraphicBitBtnClick(bool ask_for_file = true);
  void DeleteGraphicBitBtnClick();
  void OpenMapBitBtnClick();
  void SaveMapBitBtnClick();
  void PrintBitBtnClick();
  void PositionImageFrame();

  // The map as a map file holds it; pictures alongside, in the same order.
  std::vector<TMapObject> MapObjects(std::vector<const TBitmap*>* pictures = nullptr);
  // Replaces what is on screen by these objects (read whole beforehand).
  void ShowMapObjects(const std::vector<TMapObject>& objects);
  // Saves to / opens from a file without the dialogs; false (after telling the
  // user why) when it failed, the map on screen kept.
  bool SaveMapTo(const std::string& path);
  bool OpenMapFrom(const std::string& path);
  // Prints the map four times on one landscape page.
  void PrintMap();

  // The map area's size in pixels and the quarter-inch ruler step.
  Integer MapWidth() const;
  Integer MapHeight() const;
  Integer QuarterInch() const { return quarter_inch_; }

 private:
  TLabel* AddLabel(const std::string& name);
  // A new picture lies above the others, under every label.
  TImage* AddImage(const std::string& name);
  void RaiseImage(TImage* image);
  std::string NextFreeName(const std::string& kind) const;
  void BindImage(TImage* image);
  void BindLabel(TLabel* label);
  void MakeLabelCurrent(TLabel* label);
  void ShowFrame(bool visible);
  // A thick outline round an object while a question about it is open.
  void Outline(TControl* control, bool on);
  void RemoveLabel(TLabel* label);
  void RemoveImage(TImage* image);
  void ClearMap();
  // The master picture, made again empty when a map had none.
  void EnsureMasterImage();
  // The picture a pasted image goes into (asking as pasting does), or none.
  TImage* PasteTarget();

  std::vector<TImage*> images_;
  std::vector<TLabel*> labels_;
  TShape* outline_ = nullptr;
  Integer quarter_inch_ = 24;
  // Dragging: the object pressed and where the pointer was in it.
  TControl* dragging_ = nullptr;
  Integer drag_x_ = 0, drag_y_ = 0;
  // Resizing the master picture with a handle.
  bool sizing_right_ = false, sizing_bottom_ = false;
  Integer size_from_ = 0, size_start_ = 0;
};

extern TMapForm* MapEditor;

// Where "Copy Map From Internet" and "Copy Clip Art From Internet" lead.
extern const char* const kMapServiceAddress;
extern const char* const kClipArtAddress;

}  // namespace planner
