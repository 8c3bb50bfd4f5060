/*
 * Runs the map editor's window: it builds the controls, lets the mouse drag pictures and labels
 * and resize the master picture, and saves, opens and prints the map. images_ and labels_ list the
 * map's objects, while CurrentMapImage, CurrentMapLabel and dragging_ point at some of them, so an
 * object is removed through RemoveImage or RemoveLabel, which clear those pointers before deleting
 * it. A save goes from MapObjects to WriteMapFile; an opened file is read whole by ReadMapFile
 * before ShowMapObjects clears the screen. Printing takes its stacking order from the window's
 * controls, not from the two lists.
 */
#include "planner/printcentre/mapform.h"

#include <algorithm>
#include <cmath>

#include "gui/clipbrd.h"
#include "gui/dialogs.h"
#include "gui/printers.h"
#include "gui/shell.h"
#include "planner/core/globals.h"
#include "planner/core/pictures.h"
#include "platform/os/files.h"
#include "platform/rtl/strings.h"

namespace planner {

// Null until a TMapForm is constructed; the constructor puts the new form here.
TMapForm* MapEditor = nullptr;
const char* const kMapServiceAddress = "https://www.openstreetmap.org/";
const char* const kClipArtAddress = "https://openclipart.org/";

namespace {

// A quarter of an 11 by 8.5 inch letter sheet in landscape.
constexpr double kMapWidthInches = 5.5;
constexpr double kMapHeightInches = 4.25;

const char* const kInstructions =
    "1. Connect to the Internet and press \"Copy Map From Internet\".\r\n"
    "2. Find the place, then copy the map your browser shows.\r\n"
    "3. Press \"Paste\".\r\n"
    "The map prints four to a letter sheet, in landscape. Add and edit labels, add other graphics; "
    "\"Save Map\" saves everything, graphics included.";

// In the default rounding mode a tie goes to the even neighbour: 2.5 gives 2, 3.5 gives 4.
Integer RoundHalfEven(double v) { return static_cast<Integer>(std::nearbyint(v)); }

// The two lines the editor puts on a new map to tell how it is used.
const char* const kMapInstructions[2] = {"Click on and hold left mouse button down to move any object",
                                         "Change label text in the edit box"};

// Compares the whole text, so an instruction line the user has edited counts as an ordinary label
// and is printed. MapObjects does not ask this: unedited instruction lines are saved with the map.
bool IsMapInstruction(const std::string& text) {
  return text == kMapInstructions[0] || text == kMapInstructions[1];
}

// The number after an object's kind in its name ("Label12" -> 12), or -1.
Integer NameNumber(const std::string& name, const std::string& kind) {
  // The kind alone, without a digit, gives -1 too, as does any character after it that is no
  // digit.
  if (name.size() <= kind.size() || name.compare(0, kind.size(), kind) != 0) return -1;
  Integer n = 0;
  for (std::size_t i = kind.size(); i < name.size(); ++i) {
    // The limit is tested before multiplying: from 100000000 the next step reaches at most
    // 1000000009, which still fits in 32 bits.
    if (name[i] < '0' || name[i] > '9' || n > 100000000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

TMapForm::TMapForm(TComponent* AOwner) : TShellForm(AOwner, "MapForm", "Maps") {
  MapEditor = this;
  SetBorderStyle(bsNone);
  SetColor(clWhite);
  // The map area fits inside this client area: 234 + 530 is 764 across and 18 + 410 is 428 down.
  SetClientWidth(770);
  SetClientHeight(432);
  OnShow = [this](TObject*) { FormShow(); };
  OnPaint = [this](TObject*) { FormPaint(); };

  Memo1 = MakeControl<TMemo>(this, "Memo1", 4, 4, 210, 112);
  Memo1->SetReadOnly(true);
  Memo1->SetWordWrap(true);
  Memo1->SetTextValue(kInstructions);

  auto button = [this](const char* name, const char* caption, const char* glyph, Integer left, Integer top,
                       Integer width) {
    auto* b = MakeCaptioned<TBitBtn>(this, name, caption, left, top, width, 25);
    SetButtonGlyph(b, glyph);
    return b;
  };
  GetMapBitBtn = button("GetMapBitBtn", "Copy Map From Internet", "GL_WEB", 4, 122, 210);
  PasteBitBtn = button("PasteBitBtn", "Paste", "GL_PASTE", 4, 150, 103);
  NewGraphicBitBtn = button("NewGraphicBitBtn", "Open Graphic", "GL_PICTURE", 111, 150, 103);
  NewGraphicBitBtn->SetHint("Place another graphic on screen");
  NewGraphicBitBtn->SetShowHint(true);
  DeleteGraphicBitBtn = button("DeleteGraphicBitBtn", "Delete Graphic", "GL_DELETE", 4, 178, 210);
  GetClipArtBitBtn = button("GetClipArtBitBtn", "Copy Clip Art From Internet", "GL_WEB", 4, 206, 210);
  Label3 = MakeCaptioned<TLabel>(this, "Label3", "Label text", 4, 247, 52, 13);
  Edit1 = MakeControl<TEdit>(this, "Edit1", 60, 243, 154, 21);
  NewLabelBitBtn = button("NewLabelBitBtn", "New Label", "GL_LABEL", 4, 270, 103);
  DeleteLabelBitBtn = button("DeleteLabelBitBtn", "Delete Label", "GL_DELETE", 111, 270, 103);
  FontBitBtn = button("FontBitBtn", "Label Font", "GL_FONT", 4, 298, 103);
  OpenMapBitBtn = button("OpenMapBitBtn", "&Open Map", "GL_OPEN", 4, 336, 103);
  SaveMapBitBtn = button("SaveMapBitBtn", "&Save Map", "GL_SAVE", 111, 336, 103);
  Edit2 = MakeControl<TEdit>(this, "Edit2", 4, 364, 210, 21);
  Edit2->SetReadOnly(true);
  PrintBitBtn = button("PrintBitBtn", "&Print", "GL_PRINT", 4, 392, 103);

  Shape1 = MakeControl<TShape>(this, "Shape1", kMapAreaLeft, kMapAreaTop, MapWidth(), MapHeight());
  Shape1->Brush()->SetColor(clWhite);

  // The selection frame lies under the pictures: a press inside a picture
  // drags it; the handles reach out beyond its edges.
  BorderShape = MakeControl<TShape>(this, "BorderShape", 0, 0, 10, 10);
  BorderShape->Brush()->SetStyle(bsClear);
  RightShape = MakeControl<TShape>(this, "RightShape", 0, 0, 8, 8);
  BottomShape = MakeControl<TShape>(this, "BottomShape", 0, 0, 8, 8);
  // The frame and its handles stay hidden until ShowFrame shows them, after a paste or when a map
  // is opened.
  for (TShape* s : {BorderShape, RightShape, BottomShape}) {
    s->Pen()->SetWidth(2);
    s->SetVisible(false);
  }
  RightShape->SetCursor(crSizeWE);
  BottomShape->SetCursor(crSizeNS);

  // The master picture and the instruction labels lie on the map area.
  Image1 = AddImage("Image1");
  // At this size an image line without a bitmap is read back as an empty picture, so a map saved
  // before anything is pasted can be opened again.
  Image1->SetBounds(kMapAreaLeft + 8, kMapAreaTop + 60, kMapEmptyPictureSide, kMapEmptyPictureSide);
  // The instruction lines go through AddLabel like any other label, so they can be dragged, edited
  // and deleted.
  Label1 = AddLabel("Label1");
  Label1->SetCaption(kMapInstructions[0]);
  Label1->SetLeft(kMapAreaLeft + 8);
  Label1->SetTop(kMapAreaTop + 8);
  Label2 = AddLabel("Label2");
  Label2->SetCaption(kMapInstructions[1]);
  Label2->SetLeft(kMapAreaLeft + 8);
  Label2->SetTop(kMapAreaTop + 26);


  // These two buttons just open the browser. The picture comes back through the clipboard, when
  // PasteBitBtnClick is called.
  GetMapBitBtn->OnClick = [](TObject*) { OpenUrl(kMapServiceAddress); };
  GetClipArtBitBtn->OnClick = [](TObject*) { OpenUrl(kClipArtAddress); };
  PasteBitBtn->OnClick = [this](TObject*) { PasteBitBtnClick(); };
  NewLabelBitBtn->OnClick = [this](TObject*) { NewLabelBitBtnClick(); };
  DeleteLabelBitBtn->OnClick = [this](TObject*) { DeleteLabelBitBtnClick(); };
  FontBitBtn->OnClick = [this](TObject*) { FontBitBtnClick(); };
  NewGraphicBitBtn->OnClick = [this](TObject*) { NewGraphicBitBtnClick(); };
  DeleteGraphicBitBtn->OnClick = [this](TObject*) { DeleteGraphicBitBtnClick(); };
  OpenMapBitBtn->OnClick = [this](TObject*) { OpenMapBitBtnClick(); };
  SaveMapBitBtn->OnClick = [this](TObject*) { SaveMapBitBtnClick(); };
  PrintBitBtn->OnClick = [this](TObject*) { PrintBitBtnClick(); };

  // A double quote would break the map file's quoting: it is never typed in.
  Edit1->OnKeyPress = [](TObject*, char& key) {
    if (key == '"') key = 0;
  };
  // On key up the edit box already holds the character typed, so the caption follows the text
  // without lagging one key behind.
  Edit1->OnKeyUp = [this](TObject*, Word&, TShiftState) {
    if (CurrentMapLabel) CurrentMapLabel->SetCaption(Edit1->Text());
  };

  // The handles resize the master picture only.
  RightShape->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, Integer X, Integer) {
    // Both handles share size_from_, the mouse's last place in window coordinates, and
    // size_start_, the picture's size at that moment. Each press sets them afresh.
    sizing_right_ = true;
    size_from_ = RightShape->Left() + X;
    size_start_ = Image1 ? Image1->Width() : 0;
  };
  RightShape->OnMouseMove = [this](TObject*, TShiftState, Integer X, Integer) {
    if (!sizing_right_ || !Image1) return;
    // X counts from the handle's own edge, and the handle moves with the picture, so its Left is
    // added to get a window coordinate. With a width of 100 and a press at 300, moving to 310
    // gives 100 + 310 - 300 = 110; then 310 and 110 become the new starting values. The width
    // stops at 1.
    const Integer x = RightShape->Left() + X;
    Image1->SetWidth(std::max<Integer>(1, size_start_ + x - size_from_));
    size_from_ = x;
    size_start_ = Image1->Width();
    PositionImageFrame();
  };
  RightShape->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, Integer, Integer) { sizing_right_ = false; };
  BottomShape->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, Integer, Integer Y) {
    sizing_bottom_ = true;
    size_from_ = BottomShape->Top() + Y;
    size_start_ = Image1 ? Image1->Height() : 0;
  };
  // The same steps as for the right handle, with the vertical coordinate and the height.
  BottomShape->OnMouseMove = [this](TObject*, TShiftState, Integer, Integer Y) {
    if (!sizing_bottom_ || !Image1) return;
    const Integer y = BottomShape->Top() + Y;
    Image1->SetHeight(std::max<Integer>(1, size_start_ + y - size_from_));
    size_from_ = y;
    size_start_ = Image1->Height();
    PositionImageFrame();
  };
  BottomShape->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, Integer, Integer) { sizing_bottom_ = false; };

  // Edit1 is not filled here: FormShow does that through MakeLabelCurrent.
  CurrentMapLabel = Label1;
  CurrentMapImage = Image1;
  // A save killed in an earlier run is completed before anything (a backup
  // included) looks at the maps.
  if (!DataDir.empty()) FinishMapSaves(DataPath(DataDir, "maps"));
}

// 5.5 * 96 + 2 gives 530, and the height below 4.25 * 96 + 2, which is 410. The rulers in
// FormPaint span 528 and 408, without the 2.
Integer TMapForm::MapWidth() const { return RoundHalfEven(kMapWidthInches * kMapPixelsPerInch + 2); }
Integer TMapForm::MapHeight() const { return RoundHalfEven(kMapHeightInches * kMapPixelsPerInch + 2); }

// With Label1 to Label3 on the map and Label2 deleted, the count gives 2 + 1 = 3; Label3 is taken,
// so the result is Label4. FindComponent is asked as well as the two lists, so that a name another
// component of the window bears is passed over too.
std::string TMapForm::NextFreeName(const std::string& kind) const {
  // The number of objects of the kind, as a map file expects, unless a
  // deletion left that name taken: then the next free one.
  Integer n = static_cast<Integer>(kind == "Image" ? images_.size() : labels_.size()) + 1;
  auto taken = [&](Integer k) {
    const std::string name = kind + std::to_string(k);
    if (FindComponent(name)) return true;
    for (TImage* i : images_)
      if (i->Name() == name) return true;
    for (TLabel* l : labels_)
      if (l->Name() == name) return true;
    return false;
  };
  while (taken(n)) ++n;
  return kind + std::to_string(n);
}

// The form is the label's owner and labels_ just points to it. Callers set caption, font and
// place; with AutoSize on, the size follows the caption. New labels go to the end of labels_,
// which is the order a map file gets them in.
TLabel* TMapForm::AddLabel(const std::string& name) {
  auto* label = new TLabel(this);
  label->SetName(name);
  label->SetParent(this);
  label->SetColor(clWhite);
  label->SetTransparent(true);
  // The text as typed: an ampersand is shown, not taken as an accelerator.
  label->SetShowAccelChar(false);
  label->SetAutoSize(true);
  BindLabel(label);
  labels_.push_back(label);
  return label;
}

// On return the picture lies above the earlier pictures and below the map's labels. AutoSize
// starts on, so the control takes the size of a picture put into it; callers that need a fixed
// size turn it off.
TImage* TMapForm::AddImage(const std::string& name) {
  auto* image = new TImage(this);
  image->SetName(name);
  image->SetParent(this);
  image->SetStretch(false);
  image->SetAutoSize(true);
  // Every pixel of a picture shows, on screen as on paper: a map's pale
  // background is part of the map.
  image->SetTransparent(false);
  BindImage(image);
  images_.push_back(image);
  RaiseImage(image);
  return image;
}

void TMapForm::RaiseImage(TImage* image) {
  image->BringToFront();
  // The labels stay above every picture, in their own order.
  std::vector<TLabel*> labels;
  // The labels are collected first and raised afterwards, because BringToFront changes the order
  // this loop walks through. Labels that belong to the window and not to the map are not in
  // labels_ and stay where they are.
  for (int k = 0; k < ControlCount(); ++k)
    if (auto* l = dynamic_cast<TLabel*>(Controls(k));
        l && std::find(labels_.begin(), labels_.end(), l) != labels_.end())
      labels.push_back(l);
  for (TLabel* l : labels) l->BringToFront();
}

// A press makes the picture current at once, before any click is completed, so a dragged picture
// is also the one that a later paste or delete works on.
void TMapForm::BindImage(TImage* image) {
  image->OnMouseDown = [this, image](TObject*, TMouseButton, TShiftState, Integer X, Integer Y) {
    CurrentMapImage = image;
    dragging_ = image;
    drag_x_ = X;
    drag_y_ = Y;
  };
  image->OnMouseMove = [this, image](TObject*, TShiftState, Integer X, Integer Y) {
    if (dragging_ != image) return;
    // drag_x_ and drag_y_ are the pressed point inside the picture, and this keeps that point
    // under the mouse. Pressed at X 10 with Left 250, a move to X 15 gives 250 + 15 - 10 = 255.
    image->SetBounds(image->Left() + X - drag_x_, image->Top() + Y - drag_y_, image->Width(), image->Height());
    if (image == Image1) PositionImageFrame();
  };
  image->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, Integer, Integer) { dragging_ = nullptr; };
  image->OnClick = [this, image](TObject*) {
    CurrentMapImage = image;
    dragging_ = nullptr;
  };
}

// Unlike a picture, a label becomes current on the click, not on the press; the press just starts
// the drag.
void TMapForm::BindLabel(TLabel* label) {
  label->OnMouseDown = [this, label](TObject*, TMouseButton, TShiftState, Integer X, Integer Y) {
    dragging_ = label;
    drag_x_ = X;
    drag_y_ = Y;
  };
  label->OnMouseMove = [this, label](TObject*, TShiftState, Integer X, Integer Y) {
    if (dragging_ != label) return;
    label->SetBounds(label->Left() + X - drag_x_, label->Top() + Y - drag_y_, label->Width(), label->Height());
  };
  label->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, Integer, Integer) { dragging_ = nullptr; };
  label->OnClick = [this, label](TObject*) { MakeLabelCurrent(label); };
}

// Changes the current label and the edit box together. Were the old text left in the box, the next
// key up would write it into the newly chosen label. Null is allowed and empties the box.
void TMapForm::MakeLabelCurrent(TLabel* label) {
  CurrentMapLabel = label;
  Edit1->SetTextValue(label ? label->Caption() : std::string());
}

void TMapForm::FormShow() {
  // A folder that cannot be made only means the dialogs start elsewhere.
  const std::string maps = DataPath(DataDir, "maps");
  if (!os::DirectoryExists(maps)) os::CreateDirectory(maps);
  // Showing the window starts from a known state: the first label and picture are current, and a
  // drag or resize cut short earlier is forgotten.
  MakeLabelCurrent(labels_.empty() ? nullptr : labels_.front());
  CurrentMapImage = images_.empty() ? nullptr : images_.front();
  dragging_ = nullptr;
  sizing_right_ = sizing_bottom_ = false;
  Canvas()->Pen()->SetColor(clBlack);
  Canvas()->Pen()->SetStyle(psSolid);
  Shape1->SetBounds(kMapAreaLeft, kMapAreaTop, MapWidth(), MapHeight());
  // 0.25 * 96 is 24. This has to be set before FormPaint runs, whose loops advance by it and would
  // not end with zero.
  quarter_inch_ = RoundHalfEven(0.25 * kMapPixelsPerInch);
}

void TMapForm::FormPaint() {
  // Rulers: a short tick every quarter inch, a long one every inch.
  TCanvas* c = Canvas();
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetWidth(1);
  const Integer left = Shape1->Left(), top = Shape1->Top();
  // 528 / 24 is 22, so the upper ruler gets 23 ticks, counting the one at 0; 408 / 24 is 17, so
  // the left one gets 18. The lines run 4 pixels outside the map area: with the area's top at 18,
  // a long tick reaches from 14 up to 6.
  const Integer across = RoundHalfEven(kMapWidthInches * kMapPixelsPerInch);
  const Integer down = RoundHalfEven(kMapHeightInches * kMapPixelsPerInch);
  const Integer y = top - 4, x = left - 4;
  c->MoveTo(left, y);
  c->LineTo(left + across, y);
  for (Integer i = 0; i * quarter_inch_ <= across; ++i) {
    c->MoveTo(left + i * quarter_inch_, y);
    // Four quarters make an inch, so ticks 0, 4, 8 and so on are the long ones.
    c->LineTo(left + i * quarter_inch_, y - (i % 4 == 0 ? 8 : 5));
  }
  c->MoveTo(x, top);
  c->LineTo(x, top + down);
  for (Integer i = 0; i * quarter_inch_ <= down; ++i) {
    c->MoveTo(x, top + i * quarter_inch_);
    c->LineTo(x - (i % 4 == 0 ? 8 : 5), top + i * quarter_inch_);
  }
}

// Called after each change of the master picture's place or size, since the frame does not follow
// by itself. For a picture at 300, 100 of 200 by 100 the border is at 298, 98 with 204 by 104, the
// right handle at 498, 147 and the bottom one at 396, 196. The handles start inside the picture's
// edge and reach out past it.
void TMapForm::PositionImageFrame() {
  if (!Image1) return;
  const Integer l = Image1->Left() - 2, t = Image1->Top() - 2;
  const Integer w = Image1->Width() + 4, h = Image1->Height() + 4;
  BorderShape->SetBounds(l, t, w, h);
  RightShape->SetBounds(Image1->Left() + Image1->Width() - 2, t + h / 2 - 3, 8, 8);
  BottomShape->SetBounds(l + w / 2 - 4, t + h - 6, 8, 8);
}

// Without a master picture there is nothing to mark, so the frame is hidden whatever was asked
// for.
void TMapForm::ShowFrame(bool visible) {
  if (!Image1) visible = false;
  if (visible) PositionImageFrame();
  for (TShape* s : {BorderShape, RightShape, BottomShape}) s->SetVisible(visible);
}

// Marks the object a question is about. outline_ holds a single shape, so each call that turns it
// on must be followed by one that turns it off before the next. Turning it off needs no control,
// and does no harm when no outline is shown.
void TMapForm::Outline(TControl* control, bool on) {
  if (!on || !control) {
    delete outline_;
    outline_ = nullptr;
    return;
  }
  outline_ = MakeControl<TShape>(this, "", control->Left() - 3, control->Top() - 3, control->Width() + 6,
                                 control->Height() + 6);
  outline_->Pen()->SetWidth(6);
  outline_->Brush()->SetStyle(bsClear);
  outline_->BringToFront();
  // Painted at once, because the callers open a message box right after this.
  outline_->Repaint();
}

// Goes by the name, not by the Image1 pointer, so it also adopts a master picture that a map file
// brought in. A newly made one is moved from the end of images_ to the front: Image2, Image3,
// Image1 becomes Image1, Image2, Image3.
void TMapForm::EnsureMasterImage() {
  for (TImage* i : images_)
    if (i->Name() == "Image1") {
      Image1 = i;
      return;
    }
  Image1 = AddImage("Image1");
  // The master picture comes first, as a map file lists it.
  std::rotate(images_.begin(), images_.end() - 1, images_.end());
  Image1->SetBounds(kMapAreaLeft + 8, kMapAreaTop + 60, kMapEmptyPictureSide, kMapEmptyPictureSide);
}

// Chooses where a paste goes: the master picture while it is empty, else a new picture, else the
// current one if the user agrees to replace it. Null means that the user declined both, and
// nothing is pasted.
TImage* TMapForm::PasteTarget() {
  EnsureMasterImage();
  if (Image1->Picture()->Graphic() == nullptr || Image1->Picture()->Width() == 0) return Image1;
  if (ShowMessageBox("Do You Want To Paste A New Graphic?", "New Graphic?", MB_YESNO) == IDYES)
    return NewGraphicBitBtnClick(false);
  TImage* current = CurrentMapImage ? CurrentMapImage : Image1;
  Outline(current, true);
  const int answer = ShowMessageBox("Replace Existing Graphic?", "Overwrite Graphic?", MB_YESNO);
  Outline(nullptr, false);
  PositionImageFrame();
  Repaint();
  return answer == IDYES ? current : nullptr;
}

void TMapForm::PasteBitBtnClick() {
  EnsureMasterImage();
  Image1->SetStretch(false);
  Image1->SetAutoSize(true);
  // Tested before PasteTarget, so that the user is not asked questions, and no new picture is
  // made, when there is nothing to paste.
  if (!Clipboard()->HasFormat(CF_BITMAP)) {
    MessageBeep(0);
    ShowMessage("No Image In Clipboard");
    return;
  }
  try {
    TImage* target = PasteTarget();
    if (!target) return;
    TBitmap pasted;
    Clipboard()->AssignTo(pasted);
    // AutoSize must be on while the graphic is set: the centring below counts with the width and
    // height the control takes from it.
    target->SetAutoSize(true);
    target->Picture()->SetGraphic(&pasted);
    if (target == Image1) {
      // Centred across, with its lower edge a quarter inch above the map's. A picture of 400 by
      // 300 gets Left 234 + (530 - 400) / 2 = 299 and Top 18 + 410 - 300 - 24 = 104.
      Image1->SetLeft(Shape1->Left() + (Shape1->Width() - Image1->Width()) / 2);
      Image1->SetTop(RoundHalfEven(Shape1->Top() + Shape1->Height() - Image1->Height() - 0.25 * kMapPixelsPerInch));
    }
    // Off again, so that the handles can give the control a size other than the picture's.
    target->SetAutoSize(false);
    CurrentMapImage = target;
    ShowFrame(true);
    sizing_right_ = sizing_bottom_ = false;
  } catch (const Exception&) {
    ShowMessage("Problem Processing Graphic");
  }
}

void TMapForm::NewLabelBitBtnClick() {
  // The count shifts each new label a pixel further right and down, so that they do not hide one
  // another: the third goes to 234 + 4 and 18 + 4.
  const Integer n = static_cast<Integer>(labels_.size()) + 1;
  TLabel* label = AddLabel(NextFreeName("Label"));
  label->SetCaption("NEW LABEL");
  label->SetLeft(Shape1->Left() + n + 1);
  label->SetTop(Shape1->Top() + n + 1);
  label->BringToFront();
  MakeLabelCurrent(label);
}

void TMapForm::FontBitBtnClick() {
  if (!CurrentMapLabel) return;
  TFontDialog dialog(this);
  dialog.Options = {fdTrueTypeOnly, fdEffects};
  dialog.SetFont(*CurrentMapLabel->Font());
  // The dialog works on a font of its own, so a cancelled dialog leaves the label as it was.
  if (dialog.Execute()) CurrentMapLabel->Font()->Assign(*dialog.Font());
}

// Takes the pointer by value: callers pass CurrentMapLabel or labels_.back(), and both the member
// and the list entry are gone before the label is deleted. The pointers are cleared first so that
// no later event reaches a freed label.
void TMapForm::RemoveLabel(TLabel* label) {
  labels_.erase(std::remove(labels_.begin(), labels_.end(), label), labels_.end());
  if (label == Label1) Label1 = nullptr;
  if (label == Label2) Label2 = nullptr;
  if (CurrentMapLabel == label) CurrentMapLabel = nullptr;
  if (dragging_ == label) dragging_ = nullptr;
  // Freed inside a click it lives on until the click is handled: its name
  // goes now, so that an object made meanwhile can take it.
  label->SetName("");
  delete label;
}

// May leave Image1 null until EnsureMasterImage runs again; the frame and the resize handles test
// for that.
void TMapForm::RemoveImage(TImage* image) {
  images_.erase(std::remove(images_.begin(), images_.end(), image), images_.end());
  if (image == Image1) Image1 = nullptr;
  if (CurrentMapImage == image) CurrentMapImage = nullptr;
  if (dragging_ == image) dragging_ = nullptr;
  image->SetName("");  // free for a new object at once, as for a label
  delete image;
}

void TMapForm::DeleteLabelBitBtnClick() {
  if (!CurrentMapLabel) {
    ShowMessage("Nothing To Delete");
    return;
  }
  std::string caption = CurrentMapLabel->Caption();
  // Shortens just the message box's title: a caption of 25 characters shows its first 20 and "
  // ...".
  if (caption.size() > 20) caption = caption.substr(0, 20) + " ...";
  Outline(CurrentMapLabel, true);
  const int answer = ShowMessageBox("Delete Selected Label?", caption, MB_YESNO);
  Outline(nullptr, false);
  if (answer != IDYES) return;
  RemoveLabel(CurrentMapLabel);
  Edit1->SetTextValue("");
  // Moves on to the first label left, or to none, and fills the edit box to match.
  MakeLabelCurrent(labels_.empty() ? nullptr : labels_.front());
}

// The picture is added before the dialog opens, so each way out without a usable file has to
// remove it again and make the master picture current. PasteTarget passes false to get the empty
// picture without a dialog.
TImage* TMapForm::NewGraphicBitBtnClick(bool ask_for_file) {
  const Integer n = static_cast<Integer>(images_.size()) + 1;
  TImage* image = AddImage(NextFreeName("Image"));
  image->SetBounds(Shape1->Left() + n + 1, Shape1->Top() + n + 1, kMapEmptyPictureSide, kMapEmptyPictureSide);
  CurrentMapImage = image;
  if (!ask_for_file) return image;
  TOpenPictureDialog dialog(this);
  // Metafiles cannot be shown here; every picture the desktop can read is offered.
  dialog.Filter =
      "All (*.jpeg;*.jpg;*.bmp;*.png;*.ico)|*.jpeg;*.jpg;*.bmp;*.png;*.ico|JPEG Image File (*.jpeg)|*.jpeg|"
      "JPEG Image File (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp|PNG Images (*.png)|*.png|Icons (*.ico)|*.ico";
  if (!dialog.Execute()) {
    RemoveImage(image);
    CurrentMapImage = Image1;
    return nullptr;
  }
  try {
    image->Picture()->LoadFromFile(dialog.FileName);
    // ReadMapPicture refuses bitmaps beyond this size, so a larger picture would make the saved
    // map unreadable. Thrown inside the try, it shares the clean-up of a file that fails to load.
    if (image->Picture()->Width() > kMapPictureMaxSide || image->Picture()->Height() > kMapPictureMaxSide)
      throw EInvalidGraphic("The picture is too large for a map");
  } catch (const Exception& e) {
    RemoveImage(image);
    CurrentMapImage = Image1;
    ShowMessage(e.what());
    return nullptr;
  }
  return image;
}

void TMapForm::DeleteGraphicBitBtnClick() {
  if (!CurrentMapImage) {
    ShowMessage("Nothing To Delete");
    return;
  }
  // The master picture is kept because the frame, its handles and the paste rely on it.
  if (CurrentMapImage == Image1) {
    ShowMessage("Cannot Delete Master Map Image");
    return;
  }
  Outline(CurrentMapImage, true);
  const int answer = ShowMessageBox("Delete Selected Graphic?", "Delete Graphic?", MB_YESNO);
  Outline(nullptr, false);
  if (answer != IDYES) return;
  RemoveImage(CurrentMapImage);
  CurrentMapImage = images_.empty() ? nullptr : images_.front();
}

// Lists the pictures first and the labels after them, the order of a map file. The bitmaps handed
// out still belong to the pictures on screen, so they are to be used before those change.
std::vector<TMapObject> TMapForm::MapObjects(std::vector<const TBitmap*>* pictures) {
  std::vector<TMapObject> out;
  for (TImage* i : images_) {
    TMapObject o;
    o.image = true;
    o.name = i->Name();
    o.left = i->Left();
    o.top = i->Top();
    o.width = i->Width();
    o.height = i->Height();
    out.push_back(o);
    if (pictures) {
      // Whatever the picture was read from, it is kept as a bitmap.
      const bool empty = i->Picture()->Graphic() == nullptr || i->Picture()->Width() == 0;
      // An empty picture adds a null entry instead of none, because WriteMapFile matches bitmaps
      // to image objects by counting.
      pictures->push_back(empty ? nullptr : i->Picture()->Bitmap());
    }
  }
  for (TLabel* l : labels_) {
    // A label without visible text is left out of the file, and so is gone when the map is opened
    // again.
    if (Trim(l->Caption()).empty()) continue;
    TMapObject o;
    o.name = l->Name();
    o.text = l->Caption();
    o.left = l->Left();
    o.top = l->Top();
    o.font_name = l->Font()->Name();
    o.font_size = l->Font()->Size();
    o.font_color = l->Font()->Color();
    o.italic = l->Font()->Style().Contains(fsItalic);
    o.bold = l->Font()->Style().Contains(fsBold);
    out.push_back(o);
  }
  return out;
}

// Each removal takes its entry off the list, which is what ends the loops. Both lists are empty
// afterwards, and Image1, Label1 and Label2 are null if they pointed into them.
void TMapForm::ClearMap() {
  while (!labels_.empty()) RemoveLabel(labels_.back());
  while (!images_.empty()) RemoveImage(images_.back());
}

void TMapForm::ShowMapObjects(const std::vector<TMapObject>& objects) {
  ClearMap();
  for (const TMapObject& o : objects) {
    // A name the map already holds (a file edited by hand) gets the next free one.
    const std::string kind = o.image ? "Image" : "Label";
    std::string name = o.name;
    // The reader accepts a kind anywhere in the name, but a name is kept here just when it is the
    // kind followed by digits and still free. "MyLabel" gives -1 and is replaced.
    if (NameNumber(name, kind) < 0 || FindComponent(name)) name = NextFreeName(kind);
    if (o.image) {
      TImage* image = AddImage(name);
      if (o.picture) image->Picture()->SetGraphic(o.picture.get());
      // AutoSize goes off before the bounds are set, so that the saved size, which may differ from
      // the bitmap's, holds.
      image->SetAutoSize(false);
      image->SetBounds(o.left, o.top, o.width, o.height);
      CurrentMapImage = image;
    } else {
      TLabel* label = AddLabel(name);
      label->SetCaption(o.text);
      label->Font()->SetName(o.font_name);
      label->Font()->SetSize(o.font_size);
      label->Font()->SetColor(o.font_color);
      TFontStyles style;
      if (o.italic) style.Include(fsItalic);
      if (o.bold) style.Include(fsBold);
      label->Font()->SetStyle(style);
      // Just the place comes from the file. The size is the one AutoSize worked out from the
      // caption and font set above.
      label->SetBounds(o.left, o.top, label->Width(), label->Height());
      label->BringToFront();
      CurrentMapLabel = label;
    }
  }
  // Found again by name after the old objects were deleted; each stays null when the file has no
  // such label.
  Label1 = Label2 = nullptr;
  for (TLabel* l : labels_) {
    if (l->Name() == "Label1") Label1 = l;
    if (l->Name() == "Label2") Label2 = l;
  }
  // Pasting always has a master picture to go to.
  Image1 = nullptr;
  EnsureMasterImage();
  if (!CurrentMapImage) CurrentMapImage = Image1;
  // The opened map's master picture is marked, its handles ready.
  ShowFrame(true);
  // The loop left the file's last label current, or null if it has none. This call brings the edit
  // box in line with it.
  MakeLabelCurrent(CurrentMapLabel);
  Invalidate();
}

bool TMapForm::SaveMapTo(const std::string& path) {
  std::vector<const TBitmap*> pictures;
  const std::vector<TMapObject> objects = MapObjects(&pictures);
  try {
    WriteMapFile(path, objects, pictures);
  } catch (const Exception& e) {
    ShowMessage(std::string("The map was not saved: ") + e.what());
    return false;
  }
  // The path is shown after the write has succeeded, so a failed save leaves the name shown
  // before.
  Edit2->SetTextValue(path);
  return true;
}

bool TMapForm::OpenMapFrom(const std::string& path) {
  std::vector<TMapObject> objects;
  try {
    objects = ReadMapFile(path);
  } catch (const Exception& e) {
    // Nothing on screen has changed.
    ShowMessage(std::string("The map was not opened: ") + e.what());
    return false;
  }
  // Reached with a complete map in hand, since ReadMapFile either returns all of it or throws.
  ShowMapObjects(objects);
  Edit2->SetTextValue(path);
  return true;
}

namespace {

// Shared by the open and save dialogs. The default extension supplies the four characters that
// MapPictureFileName cuts off.
void PrepareMapDialog(TOpenDialog& dialog) {
  dialog.InitialDir = DataPath(DataDir, "maps");
  dialog.FileName.clear();
  dialog.Filter = "Map Files (*.csv)|*.csv;*.CSV";
  dialog.DefaultExt = "csv";
}

}  // namespace

void TMapForm::SaveMapBitBtnClick() {
  TSaveDialog dialog(this);
  PrepareMapDialog(dialog);
  if (!dialog.Execute()) return;
  if (os::FileExists(dialog.FileName) &&
      ShowMessageBox("Overwrite Existing File?", "Save Map", MB_YESNO) != IDYES)
    return;
  SaveMapTo(dialog.FileName);
}

void TMapForm::OpenMapBitBtnClick() {
  TOpenDialog dialog(this);
  PrepareMapDialog(dialog);
  if (!dialog.Execute()) return;
  OpenMapFrom(dialog.FileName);
}

void TMapForm::PrintBitBtnClick() {
  TPrintDialog dialog(this);
  if (!dialog.Execute()) return;
  PrintMap();
}

void TMapForm::PrintMap() {
  TPrinter* printer = Printer();
  printer->SetTitle("Velmora");
  printer->SetOrientation(poLandscape);
  TCanvas* canvas = printer->Canvas();
  // The two directions are measured separately, as a printer's resolution may differ between them.
  const Integer px = GetDeviceCaps(canvas->Handle(), LOGPIXELSX);
  const Integer py = GetDeviceCaps(canvas->Handle(), LOGPIXELSY);
  const double s = static_cast<double>(kMapPixelsPerInch);
  // Four copies, one to each quarter of the printable area: the map area at
  // its true size where a quarter holds it, else scaled down as a whole to
  // fit (a letter sheet's printable area is a little less than four maps),
  // centred in its quarter and cut at its own edges, so that no copy loses
  // an edge to the paper's margin or reaches into its neighbour.
  const Integer cell_w = printer->PageWidth() / 2, cell_h = printer->PageHeight() / 2;
  const double full_w = Shape1->Width() / s * px, full_h = Shape1->Height() / s * py;
  // One factor for both directions keeps the proportions. At 600 dots an inch the map is 3312.5 by
  // 2562.5 dots; in a quarter of 3150 by 2400 the height decides, k is about 0.937, and the copy
  // is 3102 by 2400.
  const double k = std::min({1.0, cell_w / full_w, cell_h / full_h});
  const Integer copy_w = std::min(cell_w, RoundHalfEven(full_w * k));
  const Integer copy_h = std::min(cell_h, RoundHalfEven(full_h * k));
  const Integer map_left = Shape1->Left(), map_top = Shape1->Top();
  // The map's objects in the order the window stacks them: every picture,
  // then every label above them, as the screen shows them; the editor's own
  // instruction lines are not part of the map.
  std::vector<TImage*> images;
  std::vector<TLabel*> labels;
  // Controls run from the bottom of the stack to the top, so drawing in this order lets the upper
  // pictures cover the lower ones.
  for (int n = 0; n < ControlCount(); ++n) {
    TControl* control = Controls(n);
    if (auto* l = dynamic_cast<TLabel*>(control)) {
      if (std::find(labels_.begin(), labels_.end(), l) != labels_.end() && !Trim(l->Caption()).empty() &&
          !IsMapInstruction(l->Caption()))
        labels.push_back(l);
    } else if (auto* i = dynamic_cast<TImage*>(control)) {
      TGraphic* g = i->Picture()->Graphic();
      // Pictures without a graphic are dropped here, so the drawing loop can use the pointer
      // without testing it.
      if (std::find(images_.begin(), images_.end(), i) != images_.end() && g && !g->Empty() &&
          i->Picture()->Width() > 0)
        images.push_back(i);
    }
  }
  // Stands before the try, so that Abort is called just for a document that was begun.
  printer->BeginDoc();
  try {
    for (int q = 1; q <= 4; ++q) {
      // Copies 1 and 2 are the upper left and right, 3 and 4 the lower ones. Half of the space
      // left over goes before the copy, which centres it.
      const Integer ox = ((q == 2 || q == 4) ? cell_w : 0) + (cell_w - copy_w) / 2;
      const Integer oy = ((q == 3 || q == 4) ? cell_h : 0) + (cell_h - copy_h) / 2;
      const TRect copy = Rect(ox, oy, ox + copy_w, oy + copy_h);
      auto to_x = [&](double v) { return ox + RoundHalfEven((v - map_left) / s * px * k); };
      auto to_y = [&](double v) { return oy + RoundHalfEven((v - map_top) / s * py * k); };
      for (TImage* i : images) {
        TGraphic* g = i->Picture()->Graphic();
        const Integer x = to_x(i->Left()), y = to_y(i->Top());
        // Both edges are converted and then subtracted, so pictures that touch on screen share the
        // same rounded edge on paper.
        const Integer w = to_x(i->Left() + i->Width()) - x, h = to_y(i->Top() + i->Height()) - y;
        // As the screen shows it: the picture at its own size from the
        // image's corner (or stretched over it), cut at the image's edges.
        const Integer gw = i->Stretch() ? w : to_x(i->Left() + g->Width()) - x;
        const Integer gh = i->Stretch() ? h : to_y(i->Top() + g->Height()) - y;
        if (g->Transparent() != i->Transparent()) g->SetTransparent(i->Transparent());
        TRect shown;
        // A picture lying wholly outside the map area has no common rectangle and is not drawn.
        if (IntersectRect(shown, Rect(x, y, x + w, y + h), copy)) {
          canvas->SetClipRect(shown);
          canvas->StretchDraw(Rect(x, y, x + gw, y + gh), g);
        }
        // Widened from the picture to the whole copy, since the master picture's border runs along
        // and just past its edges.
        canvas->SetClipRect(copy);
        if (i == Image1) {
          canvas->Pen()->SetColor(clBlack);
          canvas->Pen()->SetWidth(3);
          canvas->MoveTo(x, y);
          canvas->LineTo(x, y + h);
          canvas->LineTo(x + w + 2, y + h);
          canvas->LineTo(x + w + 2, y);
          canvas->LineTo(x, y);
        }
      }
      canvas->SetClipRect(copy);
      for (TLabel* l : labels) {
        // Set anew for each label in each copy. The scaling below changes the canvas's font, so it
        // neither adds up from one copy to the next nor touches the label on screen.
        canvas->SetFont(*l->Font());
        if (k < 1.0) canvas->Font()->SetHeight(RoundHalfEven(canvas->Font()->Height() * k));
        // A clear brush writes the letters without a filled box, so the picture beneath stays
        // visible.
        canvas->Brush()->SetStyle(bsClear);
        canvas->TextOut(to_x(l->Left()), to_y(l->Top()), l->Caption());
      }
      canvas->SetClipRect(Rect(0, 0, 0, 0));
    }
  } catch (...) {
    // Any failure while drawing cancels the whole document before the exception goes on to the
    // caller, so EndDoc is reached just after four complete copies.
    printer->Abort();
    throw;
  }
  printer->EndDoc();
}

}  // namespace planner
