// The control tree on real (offscreen) windows: painting, the key and mouse
// protocol, focus Enter/Exit, alignment, dialog keys, drag and drop, timers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/buttons.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/images.h"
#include "gui/menus.h"
#include "gui/stdctrls.h"
#include "gui/timers.h"
#include "gui/wincontrol.h"
#include "tests/gui/gui_support.h"

namespace {

using Log = std::vector<std::string>;

// Paints a red client area with a blue, black-framed square at (10,10)-(20,20).
class TSwatch : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  // Coordinates are the control's own, so the same code draws correctly wherever the control is
  // placed and whatever frame surrounds its client area. The red fill must come first, as it
  // covers everything.
  void Paint() override {
    Canvas()->Brush()->SetColor(clRed);
    Canvas()->FillRect(ClientRect());
    Canvas()->Brush()->SetColor(clBlue);
    Canvas()->Pen()->SetColor(clBlack);
    Canvas()->Rectangle(10, 10, 20, 20);
  }
};

// A windowless child, painted on its parent's window. A uniform lime makes its bounds easy to read
// off the parent's pixels.
class TDot : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;

 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(clLime);
    Canvas()->FillRect(ClientRect());
  }
};

// Logs every protocol call; can swallow keys and keep arrows.
class TRecorder : public TCustomControl {
 public:
  // The log is borrowed through a plain pointer and must still exist whenever the control is
  // called. Several recorders may share one, and the tag then tells whose entry it is. The tab
  // stop lets the control take part in focus and Tab order.
  TRecorder(TComponent* owner, Log* log, std::string tag) : TCustomControl(owner), log_(log), tag_(std::move(tag)) {
    SetTabStop(true);
  }
  // These switches set the parameter to 0 after logging it, so the entry still shows the key that
  // arrived, while the inherited method gets the zero.
  bool zero_key_down = false;
  bool zero_key_press = false;
  bool want_arrows = false;
  char replace_char = 0;

  // The inherited call at the end runs the OnKeyDown handler, as the other overrides here do for
  // their events. Without it, tests that attach handlers to a recorder would see nothing.
  void KeyDown(Word& Key, TShiftState Shift) override {
    log_->push_back(tag_ + ".KeyDown " + std::to_string(Key));
    if (zero_key_down) Key = 0;
    TCustomControl::KeyDown(Key, Shift);
  }
  void KeyPress(char& Key) override {
    // The cast keeps characters above 127 from being logged as negative numbers where char is
    // signed.
    log_->push_back(tag_ + ".KeyPress " + std::to_string(static_cast<unsigned char>(Key)));
    if (zero_key_press) Key = 0;
    if (replace_char) Key = replace_char;
    TCustomControl::KeyPress(Key);
  }
  void KeyUp(Word& Key, TShiftState Shift) override {
    log_->push_back(tag_ + ".KeyUp " + std::to_string(Key));
    TCustomControl::KeyUp(Key, Shift);
  }
  void MouseDown(TMouseButton b, TShiftState s, Integer x, Integer y) override {
    // The button is logged by its number, 0 for left and 1 for right. The word "double" appears
    // only for the press that belongs to a double click.
    log_->push_back(tag_ + ".MouseDown " + std::to_string(b) + (s.Contains(ssDouble) ? " double" : "") + " " +
                    std::to_string(x) + "," + std::to_string(y));
    TCustomControl::MouseDown(b, s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, Integer x, Integer y) override {
    log_->push_back(tag_ + ".MouseUp " + std::to_string(b));
    TCustomControl::MouseUp(b, s, x, y);
  }
  void Click() override {
    log_->push_back(tag_ + ".Click");
    TCustomControl::Click();
  }
  void DblClick() override {
    log_->push_back(tag_ + ".DblClick");
    TCustomControl::DblClick();
  }
  void DoEnter() override {
    log_->push_back(tag_ + ".Enter");
    TCustomControl::DoEnter();
  }
  void DoExit() override {
    log_->push_back(tag_ + ".Exit");
    TCustomControl::DoExit();
  }

 protected:
  // The answer tells the dialog key handling whether this control wants the arrows itself. With 0,
  // they may move the focus instead.
  void WMGetDlgCode(TMessage& m) override { m.Result = want_arrows ? std::intptr_t{DLGC_WANTARROWS} : 0; }
  // The message carries the control that was pressed as a pointer in LParam. A null pointer is
  // logged as "nobody".
  void CMCancelMode(TMessage& m) override {
    auto* sender = reinterpret_cast<TControl*>(m.LParam);
    log_->push_back(tag_ + ".CancelMode from " + (sender ? sender->Name() : std::string("nobody")));
  }

 private:
  Log* log_;
  std::string tag_;
};

// A push button as far as dialog keys go: Default answers Enter, Cancel Escape.
class TTestButton : public TCustomControl {
 public:
  TTestButton(TComponent* owner, Log* log, std::string tag) : TCustomControl(owner), log_(log), tag_(std::move(tag)) {
    SetTabStop(true);
  }
  bool Default = false;
  bool Cancel = false;
  TModalResult ModalResult = mrNone;
  // The modal result is set on the form before the inherited Click runs, so a click handler
  // already finds it there.
  void Click() override {
    log_->push_back(tag_ + ".Click");
    if (ModalResult != mrNone)
      if (TCustomForm* f = GetParentForm()) f->SetModalResult(ModalResult);
    TCustomControl::Click();
  }

 protected:
  // A dialog key that belongs to this button becomes a click, and the result of 1 reports the key
  // as used. Other messages, including dialog keys for someone else, go to the inherited
  // procedure.
  void WndProc(TMessage& m) override {
    if (m.Msg == CM_DIALOGKEY && ((m.WParam == VK_RETURN && Default) || (m.WParam == VK_ESCAPE && Cancel))) {
      Click();
      m.Result = 1;
      return;
    }
    TCustomControl::WndProc(m);
  }

 private:
  Log* log_;
  std::string tag_;
};

// A form of 200 x 100 client pixels, shown, with no border to keep its geometry simple.
std::unique_ptr<TForm> MakeForm() { return guitest::MakeForm(200, 100); }

// The swatch covers x 20 to 59 and y 30 to 54 of the form. Its square, at (10, 10) to (20, 20) in
// its own coordinates, therefore lands on x 30 to 39 and y 40 to 49. The dot's last pixel is 100 +
// 4 - 1, 50 + 3 - 1.
TEST(GuiPainting, OwnerDrawnControlAndGraphicChildRenderExpectedPixels) {
  auto form = MakeForm();
  auto* swatch = new TSwatch(form.get());
  swatch->SetParent(form.get());
  swatch->SetBounds(20, 30, 40, 25);
  auto* dot = new TDot(form.get());
  dot->SetParent(form.get());
  dot->SetBounds(100, 50, 4, 3);
  form->Show();
  QImage img = guitest::Grab(*form);
  // The pixel positions below count one image pixel per client pixel; a grab of another size would
  // make them meaningless.
  ASSERT_EQ(img.width(), 200);
  struct Case {
    int x, y;
    TColor expected;
    const char* where;
  } cases[] = {
      {5, 5, ColorToRGB(clBtnFace), "form background"},
      {20, 30, clRed, "control's top-left pixel"},
      {59, 54, clRed, "control's bottom-right pixel"},
      {60, 30, ColorToRGB(clBtnFace), "just right of the control"},
      {30, 40, clBlack, "square's outline, top-left"},
      {39, 49, clBlack, "square's outline, bottom-right"},
      {40, 50, clRed, "past the square (right and bottom edges excluded)"},
      {35, 45, clBlue, "square's inside"},
      {100, 50, clLime, "graphic child"},
      {103, 52, clLime, "graphic child's last pixel"},
      {104, 52, ColorToRGB(clBtnFace), "past the graphic child"},
  };
  for (const Case& c : cases) EXPECT_EQ(guitest::PixelAt(img, c.x, c.y), c.expected) << c.where;
}

// A control that asks for a frame through its window styles.
class TFramed : public TSwatch {
 public:
  TFramed(TComponent* owner, Cardinal style, Cardinal ex_style) : TSwatch(owner), style_(style), ex_(ex_style) {}
  // A position that none of the presses in the test produces, so it shows that no press has
  // reached the control.
  TPoint pressed{-99, -99};
  // A border style that changes makes the window anew, as a calendar's does.
  void SetStyles(Cardinal style, Cardinal ex_style) {
    // The styles are read in CreateParams, when a window is made. Storing them alone would not
    // alter an existing window, hence the call that makes it anew.
    style_ = style;
    ex_ = ex_style;
    RecreateWnd();
  }

 protected:
  void CreateParams(TCreateParams& p) override {
    TSwatch::CreateParams(p);
    // The bits are added to what the base class asks for, so its own styles stay in force.
    p.Style |= style_;
    p.ExStyle |= ex_;
  }
  // Just notes the position. The inherited method is not called, so no OnMouseDown handler would
  // run for this control.
  void MouseDown(TMouseButton, TShiftState, Integer x, Integer y) override { pressed = {x, y}; }

 private:
  Cardinal style_, ex_;
};

TEST(GuiPainting, BorderStylesFrameTheClientAreaOutsideIt) {
  struct Case {
    const char* name;
    Cardinal style, ex_style;
    int frame;
    TColor outer, inner;  // frame pixels at the top-left: outermost ring, innermost ring
  } cases[] = {
      {"no frame", 0, 0, 0, clRed, clRed},
      {"WS_BORDER", WS_BORDER, 0, 1, clBlack, clBlack},
      {"WS_EX_CLIENTEDGE", 0, WS_EX_CLIENTEDGE, 2, ColorToRGB(clBtnShadow), ColorToRGB(cl3DDkShadow)},
      {"both", WS_BORDER, WS_EX_CLIENTEDGE, 3, clBlack, ColorToRGB(cl3DDkShadow)},
  };
  for (const Case& c : cases) {
    auto form = MakeForm();
    auto* framed = new TFramed(form.get(), c.style, c.ex_style);
    framed->SetParent(form.get());
    framed->SetBounds(20, 30, 60, 40);
    // A child docked at the bottom shows that alignment works with the client area inside the
    // frame. With both borders the frame is 3 wide, the client 54 by 34, and the child runs from y
    // 29 to 34.
    auto* docked = new TDot(form.get());
    docked->SetParent(framed);
    docked->SetBounds(0, 0, 10, 5);
    docked->SetAlign(alBottom);
    form->Show();
    int f = c.frame;
    EXPECT_EQ(framed->ClientRect(), Rect(0, 0, 60 - 2 * f, 40 - 2 * f)) << c.name;
    EXPECT_EQ(docked->BoundsRect(), Rect(0, 35 - 2 * f, 60 - 2 * f, 40 - 2 * f)) << c.name;
    // The client origin lies one frame width inside the control's outer left edge.
    EXPECT_EQ(framed->ClientToScreen({0, 0}).X - form->ClientToScreen({0, 0}).X, 20 + f) << c.name;
    QImage img = guitest::Grab(*form);
    EXPECT_EQ(guitest::PixelAt(img, 20, 30), c.outer) << c.name;
    // The innermost ring is f - 1 pixels in from the corner. The max keeps the case without a
    // frame on the corner pixel itself instead of one before it.
    EXPECT_EQ(guitest::PixelAt(img, 20 + std::max(f - 1, 0), 30 + std::max(f - 1, 0)), c.inner) << c.name;
    // The control's painting starts inside the frame: its square's outline at client (10,10).
    EXPECT_EQ(guitest::PixelAt(img, 20 + f + 10, 30 + f + 10), clBlack) << c.name;
    EXPECT_EQ(guitest::PixelAt(img, 20 + f + 15, 30 + f + 15), clBlue) << c.name;
    // The last client row lies just above the lower frame and belongs to the docked child.
    EXPECT_EQ(guitest::PixelAt(img, 20 + f + 5, 30 + 40 - f - 1), clLime) << c.name;
    // A press on the frame is no press in the client area; inside, coordinates start at the client.
    guitest::Mouse(framed->Widget(), QEvent::MouseButtonPress, {0, 0});
    guitest::Mouse(framed->Widget(), QEvent::MouseButtonRelease, {0, 0}, Qt::LeftButton, Qt::NoButton);
    // Without a frame the corner already is client point (0, 0), so there the press does arrive.
    EXPECT_EQ(framed->pressed, f > 0 ? Point(-99, -99) : Point(0, 0)) << c.name;
    // The event is given in window coordinates; taking off the frame must leave (4, 6), whatever
    // the frame's width.
    guitest::Mouse(framed->Widget(), QEvent::MouseButtonPress, {f + 4, f + 6});
    guitest::Mouse(framed->Widget(), QEvent::MouseButtonRelease, {f + 4, f + 6}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(framed->pressed, Point(4, 6)) << c.name;
    // After the change the frame is 1 wide in each case, which gives a client area of 58 by 38.
    // The child keeps its height of 5 and docks again at y 33 in the new window.
    framed->SetStyles(WS_BORDER, 0);
    EXPECT_EQ(framed->ClientRect(), Rect(0, 0, 58, 38)) << c.name;
    EXPECT_EQ(docked->BoundsRect(), Rect(0, 33, 58, 38)) << c.name;
    EXPECT_EQ(guitest::PixelAt(guitest::Grab(*form), 20, 30), clBlack) << c.name;
  }
}

// Fills its client area, then clips to its left half and paints that.
class THalfClipper : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(clRed);
    Canvas()->FillRect(ClientRect());
    // The clip is still set when Paint returns. The second fill names the whole client area, yet
    // only the left half turns blue.
    Canvas()->SetClipRect(Rect(0, 0, Width() / 2, Height()));
    Canvas()->Brush()->SetColor(clBlue);
    Canvas()->FillRect(ClientRect());
  }
};

TEST(GuiPainting, ClippingSetInOnePaintDoesNotCarryIntoTheNext) {
  auto form = MakeForm();
  auto* c = new THalfClipper(form.get());
  c->SetParent(form.get());
  c->SetBounds(0, 0, 40, 20);
  form->Show();
  // The second round is the one that matters: a clip kept from the first would hold back the red
  // fill on the right half. x 5 lies left of the middle at 20, x 35 right of it.
  for (int paint = 0; paint < 2; ++paint) {
    QImage img = guitest::Grab(*c);
    EXPECT_EQ(guitest::PixelAt(img, 5, 5), clBlue) << "paint " << paint;
    EXPECT_EQ(guitest::PixelAt(img, 35, 5), clRed) << "paint " << paint;
  }
}

TEST(GuiPainting, ACanvasMeasuresInItsControlsFontOutsideAPaint) {
  auto form = MakeForm();
  auto* swatch = new TSwatch(form.get());
  swatch->SetParent(form.get());
  auto* dot = new TDot(form.get());
  dot->SetParent(form.get());
  TBitmap probe(10, 10);
  // The reference for the comparisons: the same text measured on a bitmap's canvas that was given
  // the font directly. Each call replaces the probe's font.
  auto width_in = [&](const TFont& font) {
    probe.Canvas()->SetFont(font);
    return probe.Canvas()->TextWidth("Wedding breakfast");
  };
  // Nothing painted yet: the canvases already follow the fonts they inherit,
  // and a control's own font from then on.
  form->Font()->SetSize(20);
  EXPECT_EQ(swatch->Canvas()->TextWidth("Wedding breakfast"), width_in(*form->Font()));
  EXPECT_EQ(dot->Canvas()->TextWidth("Wedding breakfast"), width_in(*form->Font()));
  // From here on the dot has a font of its own, bold but otherwise as inherited, and its canvas
  // must measure with that one.
  dot->Font()->SetStyle({fsBold});
  EXPECT_EQ(dot->Canvas()->Font()->Style(), TFontStyles({fsBold}));
  EXPECT_EQ(dot->Canvas()->TextWidth("Wedding breakfast"), width_in(*dot->Font()));
  // A check on the check: 20 points against the default 8 must more than double the width, or
  // equal widths above would prove little.
  EXPECT_GT(width_in(*form->Font()), 2 * width_in(TFont()));
}

TEST(GuiPainting, FormImageHoldsTheClientArea) {
  auto form = MakeForm();
  // This style has a frame and a caption, so outer and client size differ: two frame widths
  // across, and two frame heights plus the caption down.
  form->SetBorderStyle(bsSingle);
  form->SetClientWidth(50);
  form->SetClientHeight(40);
  EXPECT_EQ(form->Width(), 50 + 2 * GetSystemMetrics(SM_CXDLGFRAME));
  EXPECT_EQ(form->Height(), 40 + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION));
  auto* swatch = new TSwatch(form.get());
  swatch->SetParent(form.get());
  // Filling the client area with the swatch makes the image's origin visible. Red at (0, 0) means
  // that neither frame nor caption got into it, and (15, 15) is inside the blue square.
  swatch->SetAlign(alClient);
  TBitmap* image = form->GetFormImage();
  EXPECT_EQ(image->Width(), 50);
  EXPECT_EQ(image->Height(), 40);
  EXPECT_EQ(image->Canvas()->Pixel(0, 0), clRed);
  EXPECT_EQ(image->Canvas()->Pixel(15, 15), clBlue);
}

TEST(GuiLayout, AlignedChildrenShareTheClientArea) {
  auto form = MakeForm();
  // The size given here counts only across the docking direction: a top-aligned child keeps its
  // height of 20, but its width of 10 gives way to the parent's.
  auto add = [&](TAlign a, int w, int h) {
    auto* p = new TCustomControl(form.get());
    p->SetBounds(0, 0, w, h);
    p->SetParent(form.get());
    p->SetAlign(a);
    return p;
  };
  TControl* top = add(alTop, 10, 20);
  TControl* bottom = add(alBottom, 10, 15);
  TControl* left = add(alLeft, 30, 10);
  TControl* right = add(alRight, 25, 10);
  TControl* client = add(alClient, 1, 1);
  // Top and bottom take the full width first. Left and right share the height that remains, 20 to
  // 85, and the client child gets the rest, from 30 to 200 - 25 = 175.
  EXPECT_EQ(top->BoundsRect(), Rect(0, 0, 200, 20));
  EXPECT_EQ(bottom->BoundsRect(), Rect(0, 85, 200, 100));
  EXPECT_EQ(left->BoundsRect(), Rect(0, 20, 30, 85));
  EXPECT_EQ(right->BoundsRect(), Rect(175, 20, 200, 85));
  EXPECT_EQ(client->BoundsRect(), Rect(30, 20, 175, 85));
  // Hiding a docked control gives its room to the others; resizing the parent re-lays them out.
  top->SetVisible(false);
  EXPECT_EQ(left->BoundsRect(), Rect(0, 0, 30, 85));
  // The form has no border, so its client area is 300 wide too. The right child moves to 275,
  // which is where the client child now ends.
  form->SetBounds(10, 10, 300, 100);
  EXPECT_EQ(client->BoundsRect(), Rect(30, 0, 275, 85));
}

TEST(GuiLayout, ResizeHandlersSeeTheChildrenInTheirNewPlaces) {
  auto form = MakeForm();
  form->SetClientWidth(200);
  form->SetClientHeight(100);
  auto* filled = new TCustomControl(form.get());
  filled->SetParent(form.get());
  filled->SetAlign(alClient);
  auto* anchored = new TCustomControl(form.get());
  anchored->SetParent(form.get());
  // The gap to the right edge is 200 - (150 + 40) = 10, and the right anchor has to keep it.
  anchored->SetBounds(150, 10, 40, 20);
  anchored->SetAnchors({akTop, akRight});
  std::vector<Integer> seen;
  // The handler records positions at the moment it runs. If it ran before the children were laid
  // out, it would note the old 200 and 150 instead of 320 and 320 - 10 - 40 = 270.
  form->OnResize = [&](TObject*) { seen = {filled->Width(), anchored->Left()}; };
  form->SetClientWidth(320);
  EXPECT_EQ(seen, (std::vector<Integer>{320, 270}));
}

// The child leaves 140 pixels to its right and 60 below. Anchored on both sides in a 300 by 150
// parent, it ends at 160 and 90. At 140 by 60 its right edge would fall on 0, left of its own left
// edge at 20, so the width stops at zero. Without a horizontal anchor it shifts by half the
// change, 50 to the right or 30 to the left.
TEST(GuiLayout, AnchoredChildrenKeepTheirDistancesToTheAnchoredEdges) {
  struct Case {
    const char* name;
    TAnchors anchors;
    TRect grown;   // parent 100 wider and 50 higher
    TRect shrunk;  // parent 60 narrower and 40 lower than at first
  };
  const Case cases[] = {
      {"left top (the default) stays", {akLeft, akTop}, Rect(20, 10, 60, 40), Rect(20, 10, 60, 40)},
      {"all four stretch", {akLeft, akTop, akRight, akBottom}, Rect(20, 10, 160, 90), Rect(20, 10, 20, 10)},
      {"right bottom move", {akRight, akBottom}, Rect(120, 60, 160, 90), Rect(-40, -30, 0, 0)},
      {"left right stretch across only", {akLeft, akTop, akRight}, Rect(20, 10, 160, 40), Rect(20, 10, 20, 40)},
      {"top bottom stretch down only", {akLeft, akTop, akBottom}, Rect(20, 10, 60, 90), Rect(20, 10, 60, 10)},
      {"no horizontal anchor keeps it centred", {akTop}, Rect(70, 10, 110, 40), Rect(-10, 10, 30, 40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = MakeForm();
    form->SetClientWidth(200);
    form->SetClientHeight(100);
    auto* child = new TCustomControl(form.get());
    child->SetParent(form.get());
    child->SetBounds(20, 10, 40, 30);
    child->SetAnchors(c.anchors);
    form->SetClientWidth(300);
    form->SetClientHeight(150);
    EXPECT_EQ(child->BoundsRect(), c.grown);
    form->SetClientWidth(140);
    form->SetClientHeight(60);
    EXPECT_EQ(child->BoundsRect(), c.shrunk);
    // Back to the first size: back to the first place, nothing lost on the way.
    form->SetClientWidth(200);
    form->SetClientHeight(100);
    EXPECT_EQ(child->BoundsRect(), Rect(20, 10, 60, 40));
    // A control moved by the program keeps its new place as the one to follow.
    child->SetBounds(30, 20, 40, 30);
    // Ten pixels more each way, counted from the new place at (30, 20): with both anchors of a
    // direction the child grows by 10, to 50 or 40, and with the far one alone it moves by 10, to
    // 40 or 30.
    form->SetClientWidth(210);
    form->SetClientHeight(110);
    if (c.anchors.Contains(akRight) && c.anchors.Contains(akLeft)) EXPECT_EQ(child->Width(), 50);
    if (c.anchors.Contains(akRight) && !c.anchors.Contains(akLeft)) EXPECT_EQ(child->Left(), 40);
    if (c.anchors.Contains(akBottom) && c.anchors.Contains(akTop)) EXPECT_EQ(child->Height(), 40);
    if (c.anchors.Contains(akBottom) && !c.anchors.Contains(akTop)) EXPECT_EQ(child->Top(), 30);
  }
}

// qt_key and text go into the simulated key event; expected is the log a recorder tagged "r" must
// then hold.
struct KeyCase {
  const char* name;
  int qt_key;
  QString text;
  bool zero_key_down;
  bool zero_key_press;
  Log expected;
};

// KeyDown and KeyUp carry the key's code, KeyPress the character: the A key is 65, the letter "a"
// is 97. Keys without a character, such as Delete and F2, skip KeyPress altogether.
TEST(GuiKeys, KeyDownKeyPressKeyUpOrderAndSwallowing) {
  const KeyCase cases[] = {
      {"letter", Qt::Key_A, "a", false, false, {"r.KeyDown 65", "r.KeyPress 97", "r.KeyUp 65"}},
      // KeyDown's Key := 0 does not stop the character.
      {"KeyDown zeroed", Qt::Key_A, "a", true, false, {"r.KeyDown 65", "r.KeyPress 97", "r.KeyUp 65"}},
      {"backspace makes #8", Qt::Key_Backspace, "\b", false, false, {"r.KeyDown 8", "r.KeyPress 8", "r.KeyUp 8"}},
      {"delete makes no character", Qt::Key_Delete, "", false, false, {"r.KeyDown 46", "r.KeyUp 46"}},
      {"F2", Qt::Key_F2, "", false, false, {"r.KeyDown 113", "r.KeyUp 113"}},
  };
  for (const KeyCase& c : cases) {
    Log log;
    auto form = MakeForm();
    auto* r = new TRecorder(form.get(), &log, "r");
    r->SetParent(form.get());
    r->SetBounds(0, 0, 50, 20);
    r->zero_key_down = c.zero_key_down;
    r->zero_key_press = c.zero_key_press;
    form->Show();
    r->SetFocus();
    // Showing the form and taking the focus log an Enter, which is no part of the key protocol.
    log.clear();
    guitest::TypeKey(r->Widget(), c.qt_key, Qt::NoModifier, c.text);
    EXPECT_EQ(log, c.expected) << c.name;
  }
}

TEST(GuiKeys, KeyPreviewFormSeesKeysFirstAndCanSwallowThem) {
  Log log;
  auto form = MakeForm();
  auto* r = new TRecorder(form.get(), &log, "r");
  r->SetParent(form.get());
  // With KeyPreview the form's handlers run before those of the focused control, and get the same
  // key by reference. Setting it to 0 there keeps it from the control.
  form->SetKeyPreview(true);
  form->OnKeyDown = [&](TObject*, Word& key, TShiftState) {
    log.push_back("form.KeyDown " + std::to_string(key));
    if (key == VK_F5) key = 0;
  };
  form->OnKeyPress = [&](TObject*, char& key) {
    log.push_back("form.KeyPress " + std::to_string(static_cast<unsigned char>(key)));
    if (key == 'x') key = 0;
  };
  form->Show();
  r->SetFocus();
  log.clear();
  guitest::TypeKey(r->Widget(), Qt::Key_F5);
  guitest::TypeKey(r->Widget(), Qt::Key_X, Qt::NoModifier, "x");
  guitest::TypeKey(r->Widget(), Qt::Key_B, Qt::NoModifier, "b");
  // Swallowing is done step by step. F5 stopped in KeyDown never shows in the control's KeyDown,
  // and "x" stopped in KeyPress has already passed KeyDown. Neither holds back the KeyUp.
  Log expected = {"form.KeyDown 116", "r.KeyUp 116",                         // F5 swallowed by the form
                  "form.KeyDown 88",  "r.KeyDown 88", "form.KeyPress 120", "r.KeyUp 88",  // 'x' character swallowed
                  "form.KeyDown 66",  "r.KeyDown 66", "form.KeyPress 98",  "r.KeyPress 98", "r.KeyUp 66"};
  EXPECT_EQ(log, expected);
}

TEST(GuiKeys, DialogKeysMoveFocusUnlessTheControlWantsThem) {
  Log log;
  auto form = MakeForm();
  auto* a = new TRecorder(form.get(), &log, "a");
  a->SetName("a");
  a->SetParent(form.get());
  auto* b = new TRecorder(form.get(), &log, "b");
  b->SetName("b");
  b->SetParent(form.get());
  // b answers the question about dialog keys with the arrows only, so Tab still leaves it.
  b->want_arrows = true;
  auto* c = new TRecorder(form.get(), &log, "c");
  c->SetParent(form.get());
  c->SetTabStop(false);
  form->Show();
  a->SetFocus();
  log.clear();
  // Tab goes to the form: focus moves, and the key never reaches a KeyDown.
  guitest::TypeKey(a->Widget(), Qt::Key_Tab, Qt::NoModifier, "\t");
  EXPECT_EQ(form->ActiveControl(), b);
  // b keeps the arrows for itself.
  guitest::TypeKey(b->Widget(), Qt::Key_Down);
  EXPECT_EQ(form->ActiveControl(), b);
  // Tab skips c (no tab stop) and wraps to a; Shift+Tab goes back to b.
  guitest::TypeKey(b->Widget(), Qt::Key_Tab, Qt::NoModifier, "\t");
  EXPECT_EQ(form->ActiveControl(), a);
  guitest::TypeKey(a->Widget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(form->ActiveControl(), b);
  // Focus has moved by the time the key is released, so the KeyUp goes to the control just
  // entered, not to the one the key was typed at. Shift+Tab reports code 9 like Tab does.
  Log expected = {"a.Exit", "b.Enter", "b.KeyUp 9", "b.KeyDown 40", "b.KeyUp 40",
                  "b.Exit", "a.Enter", "a.KeyUp 9", "a.Exit",       "b.Enter",  "b.KeyUp 9"};
  EXPECT_EQ(log, expected);
}

TEST(GuiKeys, APostedNextDialogControlMovesTheFocusLater) {
  Log log;
  auto form = MakeForm();
  TRecorder* r[3];
  for (int i = 0; i < 3; ++i) {
    r[i] = new TRecorder(form.get(), &log, std::string(1, static_cast<char>('a' + i)));
    r[i]->SetParent(form.get());
  }
  form->Show();
  r[0]->SetFocus();
  // With lparam 0, wparam gives the direction: 0 moves on and any other value moves back. With
  // lparam 1, wparam is itself the control to focus. The steps lead from a to b, c, back to b, and
  // then straight to a.
  struct Step {
    std::intptr_t wparam, lparam;
    TWinControl* expected;
  } steps[] = {{0, 0, r[1]}, {0, 0, r[2]}, {1, 0, r[1]}, {reinterpret_cast<std::intptr_t>(r[0]), 1, r[0]}};
  for (const Step& s : steps) {
    // The message is queued, so the focus may not move inside this call. The first check confirms
    // that and the one after the flush sees the move.
    PostMessage(form.get(), WM_NEXTDLGCTL, s.wparam, s.lparam);
    EXPECT_NE(form->ActiveControl(), s.expected) << "not before the event loop runs";
    guitest::Flush();
    EXPECT_EQ(form->ActiveControl(), s.expected);
  }
  // WM_SETREDRAW stops and resumes a window's painting.
  r[1]->Perform(WM_SETREDRAW, 0, 0);
  EXPECT_FALSE(r[1]->Widget()->updatesEnabled());
  r[1]->Perform(WM_SETREDRAW, 1, 0);
  EXPECT_TRUE(r[1]->Widget()->updatesEnabled());
}

// The focused control does not ask for Enter or Escape, so they go round the form as dialog keys
// until a button answers. That is why r logs no KeyDown, though it still gets the KeyUp, as the
// focus stays with it.
TEST(GuiKeys, EnterAndEscapeReachTheDefaultAndCancelButtons) {
  Log log;
  auto form = MakeForm();
  auto* r = new TRecorder(form.get(), &log, "r");
  r->SetParent(form.get());
  auto* ok = new TTestButton(form.get(), &log, "ok");
  ok->SetParent(form.get());
  ok->Default = true;
  auto* cancel = new TTestButton(form.get(), &log, "cancel");
  cancel->SetParent(form.get());
  cancel->Cancel = true;
  form->Show();
  r->SetFocus();
  log.clear();
  guitest::TypeKey(r->Widget(), Qt::Key_Return, Qt::NoModifier, "\r");
  guitest::TypeKey(r->Widget(), Qt::Key_Escape, Qt::NoModifier, "\x1b");
  EXPECT_EQ(log, (Log{"ok.Click", "r.KeyUp 13", "cancel.Click", "r.KeyUp 27"}));
}

TEST(GuiKeys, MenuShortcutRunsBeforeTheControlSeesTheKey) {
  Log log;
  auto form = MakeForm();
  auto* r = new TRecorder(form.get(), &log, "r");
  r->SetParent(form.get());
  auto* menu = new TMainMenu(form.get());
  auto* file = NewItem(form.get(), "&File", 0, false, true, [&](TObject*) { log.push_back("File.Click"); });
  // The shortcut belongs to the sub-item; the File item above it has none, yet its handler is
  // called too when the shortcut is used.
  auto* save = NewItem(form.get(), "&Save", ShortCut('S', {ssCtrl}), false, true,
                       [&](TObject*) { log.push_back("Save.Click"); });
  menu->Items()->Add(file);
  file->Add(save);
  form->SetMenu(menu);
  form->Show();
  r->SetFocus();
  log.clear();
  guitest::TypeKey(r->Widget(), Qt::Key_S, Qt::ControlModifier, "\x13");
  // The parent item's OnClick runs first (it may update its items), then the item's.
  EXPECT_EQ(log, (Log{"File.Click", "Save.Click", "r.KeyUp 83"}));
  // A disabled item no longer claims its shortcut, so the key takes the normal way to the control.
  // Ctrl+S then arrives as character 19, the control code of S.
  save->SetEnabled(false);
  log.clear();
  guitest::TypeKey(r->Widget(), Qt::Key_S, Qt::ControlModifier, "\x13");
  EXPECT_EQ(log, (Log{"r.KeyDown 83", "r.KeyPress 19", "r.KeyUp 83"}));
}

TEST(GuiKeys, AltLetterAndF10OpenTheMainMenuUnlessAControlTakesTheLetter) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    const char* opened;  // the title of the menu that drops, "" for none
    const char* log;
  } cases[] = {
      {Qt::Key_F, Qt::AltModifier, "&File", ""},
      {Qt::Key_F10, Qt::NoModifier, "&File", ""},
      {Qt::Key_V, Qt::AltModifier, "&View", ""},
      {Qt::Key_H, Qt::AltModifier, "", "Help.Click"},     // an item without sub-items runs
      {Qt::Key_N, Qt::AltModifier, "", "Name.Click"},     // a control's accelerator wins
      {Qt::Key_Q, Qt::AltModifier, "", ""},               // no item has that letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened + std::string(" ") + c.log);
    Log log;
    auto form = MakeForm();
    auto* edit = new TEdit(form.get());
    edit->SetParent(form.get());
    auto* button = new TButton(form.get());
    button->SetParent(form.get());
    button->SetBounds(10, 40, 80, 24);
    button->SetCaption("&Name");
    button->OnClick = [&](TObject*) { log.push_back("Name.Click"); };
    auto* menu = new TMainMenu(form.get());
    // File and View each get a sub-item, which gives them something to drop down. Help, added
    // after the loop, has none and is therefore clicked at once.
    for (const char* caption : {"&File", "&View"}) {
      auto* item = NewItem(form.get(), caption, 0, false, true, {});
      item->Add(NewItem(form.get(), "&Open", 0, false, true, {}));
      menu->Items()->Add(item);
    }
    menu->Items()->Add(NewItem(form.get(), "&Help", 0, false, true, [&](TObject*) { log.push_back("Help.Click"); }));
    form->SetMenu(menu);
    form->Show();
    // The focus sits in an edit, neither the button nor the menu, so the letter has to find its
    // target from there.
    edit->SetFocus();
    guitest::TypeKey(edit->Widget(), c.key, c.mods);
    // Qt knows which popup is open, and its title tells which item of the menu bar it belongs to.
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_EQ(popup ? popup->title().toStdString() : std::string(), c.opened);
    EXPECT_EQ(log, std::string(c.log).empty() ? Log{} : Log{c.log});
    // An open menu would stay the active popup and be found again by the next case.
    if (popup) popup->close();
    guitest::Flush();
  }
}

// A form hosted inside another window (a page of the main window) has no
// menu bar of its own: the keys of the menu reach the window around it.
TEST(GuiKeys, AFormHostedInAWindowReachesThatWindowsMenu) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    const char* opened;
    const char* log;
  } cases[] = {
      {Qt::Key_F, Qt::AltModifier, "&File", ""},
      {Qt::Key_F10, Qt::NoModifier, "&File", ""},
      {Qt::Key_S, Qt::ControlModifier, "", "Save.Click"},
      {Qt::Key_N, Qt::AltModifier, "", "Name.Click"},  // the page's own accelerator still wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.opened) + " " + c.log);
    Log log;
    auto form = MakeForm();
    auto* menu = new TMainMenu(form.get());
    auto* file = NewItem(form.get(), "&File", 0, false, true, {});
    file->Add(NewItem(form.get(), "&Save", ShortCut('S', {ssCtrl}), false, true,
                      [&](TObject*) { log.push_back("Save.Click"); }));
    menu->Items()->Add(file);
    form->SetMenu(menu);
    // The page is a form without a border whose parent is the main form. The menu is set on the
    // outer form only.
    auto* page = new TForm(form.get());
    page->SetBorderStyle(bsNone);
    page->SetParent(form.get());
    page->SetBounds(0, 0, 180, 80);
    auto* edit = new TEdit(page);
    edit->SetParent(page);
    auto* button = new TButton(page);
    button->SetParent(page);
    button->SetBounds(10, 40, 80, 24);
    button->SetCaption("&Name");
    button->OnClick = [&](TObject*) { log.push_back("Name.Click"); };
    form->Show();
    page->Show();
    // The focus is inside the page, so the key starts there. The page's own controls are tried
    // first, as Alt+N shows, and the surrounding window's menu comes after them.
    edit->SetFocus();
    guitest::TypeKey(edit->Widget(), c.key, c.mods);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_EQ(popup ? popup->title().toStdString() : std::string(), c.opened);
    EXPECT_EQ(log, std::string(c.log).empty() ? Log{} : Log{c.log});
    // A letter used for a menu or a button must not be typed into the edit as well.
    EXPECT_EQ(edit->Text(), "");
    if (popup) popup->close();
    guitest::Flush();
  }
}

TEST(GuiMouse, ClickComesBeforeMouseUpAndDoubleClickAddsADoublePress) {
  Log log;
  auto form = MakeForm();
  auto* r = new TRecorder(form.get(), &log, "r");
  r->SetParent(form.get());
  r->SetBounds(10, 10, 50, 30);
  form->Show();
  EXPECT_EQ(log, Log{"r.Enter"});  // the first control in tab order takes the focus
  log.clear();
  QWidget* w = r->Widget();
  guitest::Mouse(w, QEvent::MouseButtonPress, {5, 6});
  guitest::Mouse(w, QEvent::MouseButtonRelease, {5, 6}, Qt::LeftButton, Qt::NoButton);
  // Qt sends the second press of a double click as an event of its own kind, in place of a normal
  // press.
  guitest::Mouse(w, QEvent::MouseButtonDblClick, {5, 6});
  guitest::Mouse(w, QEvent::MouseButtonRelease, {5, 6}, Qt::LeftButton, Qt::NoButton);
  // Released outside the control: no Click.
  guitest::Mouse(w, QEvent::MouseButtonPress, {5, 6});
  // The control is 50 wide, so x 80 is outside it. The release is still reported to r, which held
  // the mouse, but it makes no Click.
  guitest::Mouse(w, QEvent::MouseButtonRelease, {80, 6}, Qt::LeftButton, Qt::NoButton);
  // The right button never clicks.
  guitest::Mouse(w, QEvent::MouseButtonPress, {1, 1}, Qt::RightButton, Qt::RightButton);
  guitest::Mouse(w, QEvent::MouseButtonRelease, {1, 1}, Qt::RightButton, Qt::NoButton);
  // A click is press, Click, MouseUp. In the double click, DblClick comes even before its
  // MouseDown, which is marked "double", and the release that follows makes no second Click.
  Log expected = {"r.MouseDown 0 5,6",        "r.Click",     "r.MouseUp 0", "r.DblClick",
                  "r.MouseDown 0 double 5,6", "r.MouseUp 0", "r.MouseDown 0 5,6", "r.MouseUp 0",
                  "r.MouseDown 1 1,1",        "r.MouseUp 1"};
  EXPECT_EQ(log, expected);
}

TEST(GuiMouse, WithoutDoubleClicksTheSecondPressIsAnOrdinaryPress) {
  Log log;
  auto form = MakeForm();
  auto* r = new TRecorder(form.get(), &log, "r");
  r->SetParent(form.get());
  r->SetBounds(10, 10, 50, 30);
  // ControlStyle returns a value to be edited, so the changed set has to be stored back to take
  // effect.
  TControlStyle style = r->ControlStyle();
  style.Exclude(csDoubleClicks);
  r->SetControlStyle(style);
  form->Show();
  log.clear();
  QWidget* w = r->Widget();
  guitest::Mouse(w, QEvent::MouseButtonPress, {5, 6});
  guitest::Mouse(w, QEvent::MouseButtonRelease, {5, 6}, Qt::LeftButton, Qt::NoButton);
  guitest::Mouse(w, QEvent::MouseButtonDblClick, {5, 6});
  guitest::Mouse(w, QEvent::MouseButtonRelease, {5, 6}, Qt::LeftButton, Qt::NoButton);
  // The double-click event is treated as a plain press here: no "double" mark, no DblClick, and a
  // full Click of its own.
  Log expected = {"r.MouseDown 0 5,6", "r.Click", "r.MouseUp 0", "r.MouseDown 0 5,6", "r.Click", "r.MouseUp 0"};
  EXPECT_EQ(log, expected);
}

TEST(GuiMouse, PressOnAnotherControlSendsCancelModeToTheFocusedOne) {
  Log log;
  auto form = MakeForm();
  auto* a = new TRecorder(form.get(), &log, "a");
  a->SetParent(form.get());
  a->SetBounds(0, 0, 50, 20);
  auto* b = new TRecorder(form.get(), &log, "b");
  b->SetName("b");
  b->SetParent(form.get());
  b->SetBounds(0, 50, 50, 20);
  form->Show();
  a->SetFocus();
  log.clear();
  guitest::Click(b->Widget(), {3, 3});
  guitest::Click(a->Widget(), {3, 3});
  // The press on b does not move the focus, as the missing Exit and Enter show. a is therefore
  // still the focused control when it is pressed itself, and gets no CancelMode.
  EXPECT_EQ(log, (Log{"a.CancelMode from b", "b.MouseDown 0 3,3", "b.Click", "b.MouseUp 0", "a.MouseDown 0 3,3",
                      "a.Click", "a.MouseUp 0"}));
}

TEST(GuiMouse, GraphicChildGetsTheMouseInItsOwnCoordinates) {
  auto form = MakeForm();
  auto* dot = new TDot(form.get());
  dot->SetParent(form.get());
  dot->SetBounds(40, 30, 20, 10);
  Log log;
  dot->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, Integer x, Integer y) {
    log.push_back("dot.MouseDown " + std::to_string(x) + "," + std::to_string(y));
  };
  dot->OnClick = [&](TObject*) { log.push_back("dot.Click"); };
  form->OnClick = [&](TObject*) { log.push_back("form.Click"); };
  form->Show();
  // The event goes to the form's client widget, as the dot has no window. (45, 33) less the dot's
  // corner (40, 30) gives (5, 3). The second click misses the dot and belongs to the form.
  guitest::Click(form->ClientWidget(), {45, 33});
  guitest::Click(form->ClientWidget(), {5, 5});
  EXPECT_EQ(log, (Log{"dot.MouseDown 5,3", "dot.Click", "form.Click"}));
}

// A windowless control holds the mouse from its press to the release, wherever
// the release happens, and lets go after it: the next press reaches whatever
// lies under the mouse. (Offscreen Qt never grabs, so the capture state itself
// is what shows the fault of a window left holding the mouse.)
TEST(GuiMouse, AWindowlessControlHoldsTheMouseFromPressToReleaseAndThenLetsGo) {
  // One entry for each kind of windowless control, so that a class with mouse handling of its own
  // has to keep the same rules. The explicit return type lets the different classes share one
  // function type.
  struct Case {
    const char* name;
    std::function<TGraphicControl*(TForm*)> make;
  } cases[] = {
      {"label", [](TForm* f) -> TGraphicControl* { return new TLabel(f); }},
      {"shape", [](TForm* f) -> TGraphicControl* { return new TShape(f); }},
      {"image", [](TForm* f) -> TGraphicControl* { return new TImage(f); }},
      {"bevel", [](TForm* f) -> TGraphicControl* { return new TBevel(f); }},
      {"speed button", [](TForm* f) -> TGraphicControl* { return new TSpeedButton(f); }},
      {"custom", [](TForm* f) -> TGraphicControl* { return new TDot(f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = MakeForm();
    TGraphicControl* g = c.make(form.get());
    g->SetParent(form.get());
    g->SetBounds(10, 10, 40, 20);
    Log log;
    g->OnMouseMove = [&](TObject*, TShiftState, Integer x, Integer y) {
      log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    };
    g->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, Integer x, Integer y) {
      log.push_back("up " + std::to_string(x) + "," + std::to_string(y));
    };
    form->OnClick = [&](TObject*) { log.push_back("form click"); };
    form->Show();
    QWidget* client = form->ClientWidget();
    guitest::Mouse(client, QEvent::MouseButtonPress, {15, 15});
    // Two views of one capture: the control knows that it holds the mouse, while the window system
    // can only name a window, and that is the form.
    EXPECT_TRUE(g->MouseCapture());
    EXPECT_EQ(GetCapture(), form.get());
    // The pointer is far outside the control, yet the move arrives there, in its own coordinates:
    // 150 - 10 and 80 - 10. The form sees nothing of it.
    guitest::Mouse(client, QEvent::MouseMove, {150, 80}, Qt::NoButton, Qt::LeftButton);
    guitest::Mouse(client, QEvent::MouseButtonRelease, {150, 80}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(g->MouseCapture());
    EXPECT_EQ(GetCapture(), nullptr) << "the window must not keep the mouse after the release";
    guitest::Click(client, {150, 80});
    // The one "form click" comes from the click after the release. The release itself, although
    // over the form, must not count as a click on it.
    EXPECT_EQ(log, (Log{"move 140,70", "up 140,70", "form click"}));
    // A speed button is pressed down while it holds the mouse; released outside its bounds it has
    // to come up again.
    if (auto* sb = dynamic_cast<TSpeedButton*>(g)) {
      EXPECT_EQ(sb->State(), bsUp);
    }
  }
}

TEST(GuiMouse, AGraphicControlsCursorShowsWhileTheMouseIsOnIt) {
  auto form = MakeForm();
  form->SetCursor(crCross);
  auto* link = new TDot(form.get());
  link->SetParent(form.get());
  link->SetBounds(40, 30, 20, 10);
  link->SetCursor(crHandPoint);
  // This dot sets no cursor, so the form's cross has to show over it.
  auto* plain = new TDot(form.get());
  plain->SetParent(form.get());
  plain->SetBounds(100, 30, 20, 10);
  form->Show();
  QWidget* client = form->ClientWidget();
  struct Case {
    QPoint at;
    Qt::CursorShape shape;
  } cases[] = {{{45, 33}, Qt::PointingHandCursor}, {{5, 5}, Qt::CrossCursor}, {{105, 33}, Qt::CrossCursor},
               {{50, 35}, Qt::PointingHandCursor}};
  for (const Case& c : cases) {
    // The graphic children share the form's client widget, so one widget's cursor has to change as
    // the mouse passes over them. The last case returns to the link after the cross was set, which
    // shows that the change works both ways.
    guitest::Mouse(client, QEvent::MouseMove, c.at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(client->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
  }
}

TEST(GuiFocus, EnterAndExitRunUpAndDownTheParentChainWithinTheForm) {
  Log log;
  auto form = MakeForm();
  // The form owns each panel, while the parent decides its place in the chain. Panels have no tab
  // stop, so showing the form focuses a control inside them. The tree is p1 holding p2 and b, p2
  // holding a, and p3 holding c.
  auto panel = [&](TWinControl* parent, const std::string& tag) {
    auto* p = new TRecorder(form.get(), &log, tag);
    p->SetParent(parent);
    p->SetTabStop(false);
    return p;
  };
  TRecorder* p1 = panel(form.get(), "p1");
  TRecorder* p2 = panel(p1, "p2");
  TRecorder* p3 = panel(form.get(), "p3");
  auto* a = new TRecorder(form.get(), &log, "a");
  a->SetParent(p2);
  auto* b = new TRecorder(form.get(), &log, "b");
  b->SetParent(p1);
  auto* c = new TRecorder(form.get(), &log, "c");
  c->SetParent(p3);
  form->Show();
  // Showing the form focuses the first control with a tab stop.
  EXPECT_EQ(log, (Log{"p1.Enter", "p2.Enter", "a.Enter"}));
  log.clear();
  b->SetFocus();  // within p1: leave a and p2 only
  EXPECT_EQ(log, (Log{"a.Exit", "p2.Exit", "b.Enter"}));
  log.clear();
  // b and c have only the form in common. The exits run from the inside out, b then p1, and the
  // enters from the outside in, p3 then c.
  c->SetFocus();
  EXPECT_EQ(log, (Log{"b.Exit", "p1.Exit", "p3.Enter", "c.Enter"}));
  EXPECT_EQ(Screen()->ActiveControl(), c);
  log.clear();
  c->SetFocus();  // already there
  EXPECT_TRUE(log.empty());
}

TEST(GuiFocus, AnExceptionInExitKeepsTheFocusWhereItWas) {
  Log log;
  auto form = MakeForm();
  auto* a = new TRecorder(form.get(), &log, "a");
  a->SetParent(form.get());
  auto* b = new TRecorder(form.get(), &log, "b");
  b->SetParent(form.get());
  form->Show();
  a->SetFocus();
  // The handler runs after the recorder has logged its Exit, and its exception leaves through
  // b->SetFocus. b logs no Enter, because the change is given up before it gets that far.
  a->OnExit = [](TObject*) { throw EDatabaseError("Field 'Name' must have a value"); };
  log.clear();
  EXPECT_THROW(b->SetFocus(), EDatabaseError);
  EXPECT_EQ(form->ActiveControl(), a);
  EXPECT_EQ(log, (Log{"a.Exit"}));
  // With the handler gone, the same call succeeds, so the failed attempt has left nothing behind
  // that blocks the focus.
  a->OnExit = nullptr;
  b->SetFocus();
  EXPECT_EQ(form->ActiveControl(), b);
}

// A control's OnExit that asks for the focus (its own text refused, say)
// wins over the control being entered, whether the focus moved by a call or
// by the window system.
TEST(GuiFocus, AnExitHandlerThatAsksForTheFocusGetsIt) {
  // Two questions combined into four cases: who asks for the focus, the control being left or a
  // third one, and whether the change began with SetFocus or in Qt.
  struct Case {
    const char* name;
    bool back_to_itself;
    bool by_window_system;
  };
  for (const Case& c : {Case{"itself, by call", true, false}, Case{"itself, by the window", true, true},
                        Case{"a third, by call", false, false}, Case{"a third, by the window", false, true}}) {
    SCOPED_TRACE(c.name);
    Log log;
    auto form = MakeForm();
    auto* a = new TRecorder(form.get(), &log, "a");
    a->SetParent(form.get());
    auto* b = new TRecorder(form.get(), &log, "b");
    b->SetParent(form.get());
    auto* third = new TRecorder(form.get(), &log, "c");
    third->SetParent(form.get());
    form->Show();
    a->SetFocus();
    TWinControl* wanted = c.back_to_itself ? static_cast<TWinControl*>(a) : third;
    a->OnExit = [&](TObject*) {
      a->OnExit = nullptr;
      wanted->SetFocus();
    };
    if (c.by_window_system) {
      // Giving the focus to the Qt widget directly goes past SetFocus, so the control tree hears
      // of the change only from the window system.
      b->Widget()->setFocus(Qt::OtherFocusReason);
      QApplication::processEvents();
    } else {
      b->SetFocus();
    }
    // Whatever focus change is still queued must be carried out before the result can be judged.
    guitest::Flush();
    // The form, the screen and Qt each keep their own record of the focus. If they disagreed, keys
    // would go to another control than the one the program believes to be active.
    EXPECT_EQ(form->ActiveControl(), wanted);
    EXPECT_EQ(Screen()->ActiveControl(), wanted);
    EXPECT_EQ(QApplication::focusWidget(), wanted->Widget());
  }
}

TEST(GuiFocus, FocusingAHiddenOrDisabledControlIsRefused) {
  auto form = MakeForm();
  Log log;
  auto* a = new TRecorder(form.get(), &log, "a");
  a->SetParent(form.get());
  form->Show();
  a->SetEnabled(false);
  EXPECT_THROW(a->SetFocus(), EInvalidOperation);
  // Enabled again before it is hidden, so that the second refusal can only come from the control
  // being invisible.
  a->SetEnabled(true);
  a->SetVisible(false);
  EXPECT_FALSE(a->CanFocus());
  EXPECT_THROW(a->SetFocus(), EInvalidOperation);
}

TEST(GuiDrag, DragStartsAfterTheThresholdAndDropsOnAnAcceptingTarget) {
  Log log;
  auto form = MakeForm();
  auto* source = new TRecorder(form.get(), &log, "s");
  source->SetName("source");
  source->SetParent(form.get());
  source->SetBounds(0, 0, 50, 50);
  auto* target = new TRecorder(form.get(), &log, "t");
  target->SetName("target");
  target->SetParent(form.get());
  target->SetBounds(100, 0, 50, 50);
  target->OnDragOver = [&](TObject*, TObject* src, Integer, Integer, TDragState state, bool& accept) {
    // The drag state is logged as a number; the 0 in the expected log marks the first time the
    // source is over the target.
    log.push_back("t.DragOver " + std::to_string(state) + " from " + static_cast<TComponent*>(src)->Name());
    // Without this the target would count as refusing and would get no DragDrop.
    accept = true;
  };
  target->OnDragDrop = [&](TObject*, TObject*, Integer x, Integer y) {
    log.push_back("t.DragDrop " + std::to_string(x) + "," + std::to_string(y));
  };
  source->OnEndDrag = [&](TObject*, TObject* t, Integer, Integer) {
    // OnEndDrag names the control that took the drop, or null if there was none, and the log then
    // says "none".
    log.push_back(std::string("s.EndDrag ") + (t ? static_cast<TComponent*>(t)->Name() : "none"));
  };
  // The false asks for a delayed start, and 10 is the distance in pixels the mouse must first
  // travel.
  source->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, Integer, Integer) { source->BeginDrag(false, 10); };
  form->Show();
  QWidget* w = source->Widget();
  QPoint origin = w->mapToGlobal(QPoint(5, 5));
  // The cursor itself is moved along with each simulated event, so that both agree on where the
  // mouse is.
  QCursor::setPos(origin);
  guitest::Mouse(w, QEvent::MouseButtonPress, {5, 5});
  // Already true after the press, although the target hears nothing before the threshold is
  // passed.
  EXPECT_TRUE(source->Dragging());
  log.clear();
  // Three pixels: still below the threshold.
  QCursor::setPos(origin + QPoint(3, 0));
  guitest::Mouse(w, QEvent::MouseMove, {8, 5}, Qt::NoButton, Qt::LeftButton);
  EXPECT_TRUE(log.empty());
  // Onto the target (moves go to the drag, not to MouseMove).
  QPoint over = target->Widget()->mapToGlobal(QPoint(10, 12));
  QCursor::setPos(over);
  // Events keep going to the source's widget, so the point over the target has to be expressed in
  // the source's coordinates.
  guitest::Mouse(w, QEvent::MouseMove, w->mapFromGlobal(over), Qt::NoButton, Qt::LeftButton);
  guitest::Mouse(w, QEvent::MouseButtonRelease, w->mapFromGlobal(over), Qt::LeftButton, Qt::NoButton);
  // The drop position is given in the target's own coordinates. The drop comes before the source
  // is told of the end, and the source logs no MouseUp, since the release went to the drag.
  EXPECT_EQ(log, (Log{"t.DragOver 0 from source", "t.DragDrop 10,12", "s.EndDrag target"}));
  EXPECT_FALSE(source->Dragging());
}

TEST(GuiDrag, EscapeCancelsADrag) {
  Log log;
  auto form = MakeForm();
  auto* source = new TRecorder(form.get(), &log, "s");
  source->SetParent(form.get());
  source->SetBounds(0, 0, 50, 50);
  source->OnEndDrag = [&](TObject*, TObject* t, Integer, Integer) {
    log.push_back(std::string("EndDrag ") + (t ? "target" : "none"));
  };
  form->Show();
  source->SetFocus();
  // With true the drag starts at once, with no button pressed and no distance to travel.
  source->BeginDrag(true);
  EXPECT_TRUE(source->Dragging());
  log.clear();
  guitest::TypeKey(source->Widget(), Qt::Key_Escape, Qt::NoModifier, "\x1b");
  EXPECT_FALSE(source->Dragging());
  // Only the first entry is checked, so anything the recorder may log for the Escape key
  // afterwards does not matter.
  EXPECT_EQ(log.front(), "EndDrag none");
}

TEST(GuiTimers, TimersFireOnlyWhileMessagesAreProcessed) {
  auto form = MakeForm();
  form->Show();
  struct TTicker : public TCustomControl {
    using TCustomControl::TCustomControl;
    std::vector<std::intptr_t> ids;
    // WParam holds the timer's id, which lets the test tell the timer's messages from the posted
    // one.
    void WMTimer(TMessage& m) override { ids.push_back(m.WParam); }
  };
  auto* ticker = new TTicker(form.get());
  ticker->SetParent(form.get());
  // The timer is due after a millisecond, but a message posted before the loop runs must still be
  // delivered ahead of its first tick.
  SetTimer(ticker, 7, 1);
  PostMessage(ticker, WM_TIMER, 99, 0);
  EXPECT_TRUE(ticker->ids.empty());  // nothing happens until the loop runs
  ASSERT_TRUE(guitest::ProcessUntil([&] { return ticker->ids.size() >= 3; }));
  EXPECT_EQ(ticker->ids[0], 99);     // the posted message came first
  EXPECT_EQ(ticker->ids[1], 7);
  // The flush after this gives a tick that was still under way the chance to arrive, and none may.
  KillTimer(ticker, 7);
  size_t seen = ticker->ids.size();
  guitest::Flush();
  EXPECT_EQ(ticker->ids.size(), seen);
}

TEST(GuiTimers, TimerComponentRunsOnlyWhenEnabledWithAHandler) {
  TTimer timer(nullptr);
  timer.SetInterval(1);
  int ticks = 0;
  // The timer has an interval but no handler yet. Messages are processed once in that state before
  // the handler is set and the counting begins.
  guitest::Flush();
  timer.SetOnTimer([&](TObject*) {
    // The timer is switched off from within its own handler. The count must then stay at 2 even
    // after another round of messages.
    if (++ticks == 2) timer.SetEnabled(false);
  });
  ASSERT_TRUE(guitest::ProcessUntil([&] { return ticks >= 2; }));
  guitest::Flush();
  EXPECT_EQ(ticks, 2);
}

TEST(GuiTimers, PostedMessagesToAFreedControlAreDropped) {
  auto form = MakeForm();
  struct TSink : public TCustomControl {
    using TCustomControl::TCustomControl;
    // The count is kept outside the control, because it is read after the control has been freed.
    int* hits;
    void WMTimer(TMessage&) override { ++*hits; }
  };
  int hits = 0;
  auto* sink = new TSink(form.get());
  sink->hits = &hits;
  sink->SetParent(form.get());
  PostMessage(sink, WM_TIMER, 1, 0);
  // The message is still in the queue when its receiver goes. Delivering it would call into a
  // destroyed object, so it has to be discarded.
  TComponent::Free(sink);
  guitest::Flush();
  EXPECT_EQ(hits, 0);
}

// A drop-down: a pop-up window of its own.
class TDropDown : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;

 protected:
  void CreateParams(TCreateParams& p) override {
    TCustomControl::CreateParams(p);
    // The base class asks for a child window. That bit has to be cleared before the pop-up style
    // is added, as a window is one or the other.
    p.Style = (p.Style & ~static_cast<Cardinal>(WS_CHILD)) | WS_POPUP | WS_BORDER;
    p.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  }
};

TEST(GuiPopup, DropDownsAreWindowsOfTheirOwnThatLeaveTheFocusAlone) {
  Log log;
  auto form = MakeForm();
  auto* edit = new TRecorder(form.get(), &log, "edit");
  edit->SetParent(form.get());
  auto* drop = new TDropDown(form.get());
  // Hidden before it gets its parent, so that showing the form does not bring the drop-down up
  // with it.
  drop->SetVisible(false);
  drop->SetParent(form.get());
  form->Show();
  edit->SetFocus();
  // Makes the window without showing it, so its kind and flags can be examined first.
  drop->HandleNeeded();
  QWidget* w = drop->Widget();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isWindow());
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(w->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  // Shows and places the window in one call; SWP_NOACTIVATE is what should leave the focus with
  // the edit.
  SetWindowPos(drop, HWND_TOP, 300, 200, 60, 40, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  EXPECT_TRUE(IsWindowVisible(drop));
  EXPECT_EQ(w->geometry(), QRect(300, 200, 60, 40));
  // The window is placed by its outer edge; WS_BORDER's line lies outside the client area.
  EXPECT_EQ(drop->ClientToScreen({0, 0}), Point(301, 201));
  // 60 by 40 on the outside, less the one-pixel line on each side.
  EXPECT_EQ(drop->ClientRect(), Rect(0, 0, 58, 38));
  EXPECT_EQ(Screen()->ActiveControl(), edit);
  // Hiding the window directly must also reach the control's own Visible property, or the two
  // would disagree.
  ShowWindow(drop, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(drop));
  EXPECT_FALSE(drop->Visible());
}

// A modal window lets the mouse reach only the windows that belong to it:
// an opened combo list must be one of them.
TEST(GuiPopup, AnOpenedComboListBelongsToTheWindowOfItsCombo) {
  auto form = MakeForm();
  auto* combo = new TComboBox(form.get());
  combo->SetParent(form.get());
  combo->SetBounds(10, 10, 120, 21);
  combo->SetStyle(csDropDownList);
  for (const char* s : {"one", "two", "three"}) combo->Items()->Add(s);
  form->Show();
  combo->SetDroppedDown(true);
  ASSERT_TRUE(combo->DroppedDown());
  QWindow* list = nullptr;
  // The list has no accessor to ask for, so it is found as the visible top-level window that is
  // not the form. A widget without a native window is passed over, because the relation is checked
  // between windows.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w != form->Widget() && w->windowHandle()) list = w->windowHandle();
  ASSERT_NE(list, nullptr);
  // A pop-up list is no child of the form's window, but it can name that window as its transient
  // parent. IncludeTransients makes the test count that link.
  EXPECT_TRUE(form->Widget()->windowHandle()->isAncestorOf(list, QWindow::IncludeTransients));
  combo->SetDroppedDown(false);
}

TEST(GuiScroll, ScrollBarsReportActionsAndMoveOnlyWhenTheControlSaysSo) {
  struct TScroller : public TCustomControl {
    using TCustomControl::TCustomControl;
    std::vector<std::pair<int, int>> seen;
    void CreateParams(TCreateParams& p) override {
      TCustomControl::CreateParams(p);
      p.Style |= WS_VSCROLL;
    }
    // The low word is the scroll action, the high word the position. The control only records them
    // and leaves the bar where it is.
    void WMVScroll(TMessage& m) override { seen.emplace_back(m.WParam & 0xFFFF, (m.WParam >> 16) & 0xFFFF); }
  };
  auto form = MakeForm();
  auto* c = new TScroller(form.get());
  c->SetParent(form.get());
  c->SetBounds(0, 0, 100, 80);
  form->Show();
  EXPECT_TRUE(c->ScrollBarVisible(SB_VERT));
  // The bar takes its width from the client area, just as a frame does.
  EXPECT_EQ(c->ClientWidth(), 100 - GetSystemMetrics(SM_CXVSCROLL));
  SetScrollRange(c, SB_VERT, 0, 4, true);
  SetScrollPos(c, SB_VERT, 2, true);
  auto* bar = c->Widget()->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  // Triggers the action as a user's click on the bar would. Each one reaches the control as its
  // own code followed by SB_ENDSCROLL.
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  // The value stays at 2 until SetScrollPos is called. A control that ignores the message thus
  // keeps its bar in step with its contents.
  EXPECT_EQ(bar->value(), 2);  // the control has not moved it
  EXPECT_EQ(GetScrollPos(c, SB_VERT), 2);
  EXPECT_EQ(c->seen, (std::vector<std::pair<int, int>>{
                         {SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}, {SB_PAGEUP, 0}, {SB_ENDSCROLL, 0}}));
  // The return value is the position before the call, not the new one.
  EXPECT_EQ(SetScrollPos(c, SB_VERT, 9, true), 2);
  EXPECT_EQ(bar->value(), 4);  // clamped to the range
  ShowScrollBar(c, SB_VERT, false);
  EXPECT_EQ(c->ClientWidth(), 100);
  EXPECT_FALSE(bar->isVisible());
}

TEST(GuiHook, TheMouseHookSeesEveryPressFirstWithoutTakingIt) {
  Log log;
  auto form = MakeForm();
  auto* r = new TRecorder(form.get(), &log, "r");
  r->SetName("r");
  r->SetParent(form.get());
  r->SetBounds(10, 10, 40, 40);
  form->Show();
  log.clear();
  // The hook is known by its id, which is needed to remove it again. It writes into this test's
  // own log, so it must be gone before the test ends.
  int id = HookMouse([&](Cardinal msg, const TPoint&, HWND window) {
    log.push_back("hook " + std::to_string(msg) + " " + (window ? window->Name() : std::string("none")));
  });
  guitest::Click(r->Widget(), {4, 4});
  UnhookMouse(id);
  guitest::Click(r->Widget(), {4, 4});
  // 513 is WM_LBUTTONDOWN, and the hook's entry stands before the control's own MouseDown. The
  // second click, after the hook was removed, logs the control's entries alone.
  EXPECT_EQ(log, (Log{"hook 513 r", "r.MouseDown 0 4,4", "r.Click", "r.MouseUp 0", "r.MouseDown 0 4,4", "r.Click",
                      "r.MouseUp 0"}));
}

// The hint window on screen, or null when none shows.
QLabel* ShownHint() {
  // The hint is a top-level window of its own, so it cannot be reached through the form and is
  // looked up by its object name. The cast relies on that window being a QLabel.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "velmora_hint" && w->isVisible()) return static_cast<QLabel*>(w);
  return nullptr;
}

// Hints: shown only with ShowHint, taken from the parent when a control has none.
struct THintCase {
  const char* name;
  std::string panel_hint;
  bool panel_show_hint;
  std::string child_hint;
  // If true, the child keeps following its parent and child_show_hint is not applied to it.
  bool child_parent_show_hint;
  bool child_show_hint;
  const char* shown;     // null: no window
  const char* app_hint;  // Application()->Hint() while over the child
};

// A bar splits a hint in two: "Save" goes into the window by the mouse, and "Saves the guest list"
// to the application, which gets it even when no window is shown. A child without a hint uses its
// parent's.
TEST(GuiHints, TheShortHintShowsWhereTheMouseRestsAndTheLongOneGoesToTheApplication) {
  const THintCase cases[] = {
      {"own hint shown", "", false, "Save|Saves the guest list", false, true, "Save", "Saves the guest list"},
      {"hint without a bar is both", "", false, "Print", false, true, "Print", "Print"},
      {"ShowHint off: only the long hint", "", false, "Save|Saves the guest list", false, false, nullptr,
       "Saves the guest list"},
      {"the parent's hint", "Guests|All the guests", true, "", true, false, "Guests", "All the guests"},
      {"ParentShowHint follows the parent", "", true, "Budget", true, false, "Budget", "Budget"},
      {"the parent says no hints", "", false, "Budget", true, true, nullptr, "Budget"},
  };
  // With no pause the hint appears as soon as messages are processed. The setting belongs to the
  // one Application object, so it is put back at the end.
  Application()->SetHintPause(0);
  for (const THintCase& c : cases) {
    auto form = MakeForm();
    auto* panel = new TCustomControl(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(0, 0, 150, 80);
    panel->SetHint(c.panel_hint);
    auto* child = new TDot(form.get());
    child->SetParent(panel);
    child->SetBounds(10, 10, 40, 20);
    child->SetHint(c.child_hint);
    // A value set directly on the child makes it independent of the parent, so this is done only
    // for the cases that want it.
    if (!c.child_parent_show_hint) child->SetShowHint(c.child_show_hint);
    panel->SetShowHint(c.panel_show_hint);  // set after the child: ParentShowHint still follows
    std::vector<std::string> status;
    Application()->OnHint = [&](TObject*) { status.push_back(Application()->Hint()); };
    form->Show();
    // The child is windowless, so the move goes to the panel's widget; (15, 15) lies within the
    // child.
    guitest::Mouse(panel->Widget(), QEvent::MouseMove, {15, 15}, Qt::NoButton, Qt::NoButton);
    // The long hint is there right after the move, before the flush that lets the hint window
    // appear.
    EXPECT_EQ(Application()->Hint(), c.app_hint) << c.name;
    guitest::Flush();
    QLabel* hint = ShownHint();
    if (!c.shown) {
      EXPECT_EQ(hint, nullptr) << c.name;
    } else {
      ASSERT_NE(hint, nullptr) << c.name;
      EXPECT_EQ(hint->text().toStdString(), c.shown) << c.name;
      // The hint opens 20 pixels below the point where the mouse rests.
      TPoint at = panel->ClientToScreen({15, 15});
      EXPECT_EQ(hint->pos(), QPoint(at.X, at.Y + 20)) << c.name;
    }
    // Moving within the control changes nothing; a press hides the hint.
    guitest::Mouse(panel->Widget(), QEvent::MouseMove, {16, 15}, Qt::NoButton, Qt::NoButton);
    guitest::Flush();
    EXPECT_EQ(ShownHint() != nullptr, c.shown != nullptr) << c.name;
    guitest::Mouse(panel->Widget(), QEvent::MouseButtonPress, {16, 15});
    guitest::Mouse(panel->Widget(), QEvent::MouseButtonRelease, {16, 15}, Qt::LeftButton, Qt::NoButton);
    guitest::Flush();
    EXPECT_EQ(ShownHint(), nullptr) << c.name;
    // Onto a part of the panel outside the child: the hint (and the long one) change.
    guitest::Mouse(panel->Widget(), QEvent::MouseMove, {100, 60}, Qt::NoButton, Qt::NoButton);
    // The mouse is now over the panel itself, so the application's hint is the long part of the
    // panel's own, which for some cases is nothing.
    EXPECT_EQ(Application()->Hint(), GetLongHint(c.panel_hint)) << c.name;
    EXPECT_EQ(status.front(), c.app_hint) << c.name;
    // The handler writes into a vector of this round, so it has to be removed before that vector
    // goes away.
    Application()->OnHint = nullptr;
    Application()->CancelHint();
  }
  Application()->SetHintPause(500);
}

// Answers CM_HINTSHOW: moves the hint, rewords it, or refuses it.
class THintAsker : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  // 0 leaves the hint as it is, 1 gives it a new text and place, 2 refuses it.
  int mode = 0;
  TPoint seen_cursor;

 protected:
  void WndProc(TMessage& m) override {
    if (m.Msg == CM_HINTSHOW) {
      // LParam points to the hint's details. They are changed in place, and what stands there
      // afterwards is what gets shown.
      auto* info = reinterpret_cast<THintInfo*>(m.LParam);
      seen_cursor = info->CursorPos;
      if (mode == 1) {
        // The control acts as if divided into columns 50 pixels wide. At x 70, 70 / 50 is 1, so
        // the text is "Table 2" and the hint goes to x 1 * 50 + 3 = 53, one pixel below the lower
        // edge.
        info->HintStr = "Table " + std::to_string(info->CursorPos.X / 50 + 1);
        info->HintPos = ClientToScreen({info->CursorPos.X / 50 * 50 + 3, Height() + 1});
      }
      // A result other than zero means that no hint is to be shown.
      if (mode == 2) m.Result = 1;
      return;
    }
    TCustomControl::WndProc(m);
  }
};

TEST(GuiHints, AControlPlacesRewordsOrRefusesItsHint) {
  Application()->SetHintPause(0);
  auto form = MakeForm();
  auto* c = new THintAsker(form.get());
  c->SetParent(form.get());
  c->SetBounds(0, 0, 150, 30);
  c->SetHint("Tables");
  c->SetShowHint(true);
  form->Show();
  c->mode = 1;
  guitest::Mouse(c->Widget(), QEvent::MouseMove, {70, 12}, Qt::NoButton, Qt::NoButton);
  ASSERT_TRUE(guitest::ProcessUntil([] { return ShownHint() != nullptr; }));
  EXPECT_EQ(c->seen_cursor, Point(70, 12));
  EXPECT_EQ(ShownHint()->text().toStdString(), "Table 2");
  // Column 1 starts at 50, plus 3; the height of 30, plus 1. The position is set in screen
  // coordinates, so the same conversion is used here.
  TPoint at = c->ClientToScreen({53, 31});
  EXPECT_EQ(ShownHint()->pos(), QPoint(at.X, at.Y));
  // The control changes its hint as the mouse goes on: CancelHint starts over.
  Application()->CancelHint();
  EXPECT_EQ(ShownHint(), nullptr);
  c->mode = 2;
  guitest::Mouse(c->Widget(), QEvent::MouseMove, {120, 12}, Qt::NoButton, Qt::NoButton);
  guitest::Flush();
  EXPECT_EQ(ShownHint(), nullptr);
  // The new cursor position proves that the control was asked again, so the missing window is due
  // to its refusal and not to a hint that was never tried.
  EXPECT_EQ(c->seen_cursor, Point(120, 12));
  // Freeing the control under the mouse takes its hint along.
  c->mode = 0;
  Application()->CancelHint();
  guitest::Mouse(c->Widget(), QEvent::MouseMove, {20, 12}, Qt::NoButton, Qt::NoButton);
  ASSERT_TRUE(guitest::ProcessUntil([] { return ShownHint() != nullptr; }));
  // No message is processed between this call and the check, so the hint has to disappear while
  // the control is being freed.
  TComponent::Free(c);
  EXPECT_EQ(ShownHint(), nullptr);
  Application()->SetHintPause(500);
}

}  // namespace
