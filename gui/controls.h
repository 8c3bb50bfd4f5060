// The control base: TControl (a rectangle on a parent, with font, colour,
// mouse and drag handling), TGraphicControl (a control without a window that
// paints itself on its parent through a canvas), hints, the keyboard state
// and the Win32-style helpers on windows. The windowed control, TWinControl
// and TCustomControl, is in gui/wincontrol.h.
//
// Input arrives from Qt as the messages and virtual calls of the platform, in
// its order:
//   keys   shortcut check, CN_KEYDOWN (dialog keys: Tab, arrows, Enter and
//          Escape go to the form unless WM_GETDLGCODE keeps them), KeyDown
//          (the form first when KeyPreview), then KeyPress for a key that makes
//          a character (also when KeyDown set Key to 0), KeyUp on release.
//          Key = 0 / Key = #0 swallow the key or the character. Accelerators:
//          Alt with a letter or digit, and a character on a control whose
//          WM_GETDLGCODE lacks DLGC_WANTCHARS, go to the form as CM_DIALOGCHAR;
//          the first control that answers takes them.
//   mouse  cancel mode to the focused control, MouseDown, MouseMove, then on
//          release Click and MouseUp; a double click gives DblClick and a
//          MouseDown with ssDouble.
//   focus  CM_EXIT up the old control's parents, CM_ENTER down the new one's,
//          both only within one form.
// Exceptions thrown by handlers go to Application()->HandleException.
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/classes.h"
#include "gui/canvas.h"
#include "gui/graphics.h"
#include "gui/messages.h"
#include "gui/native.h"

class TWinControl;
class TPopupMenu;
class TCustomForm;

// Window handle: the windowed control itself (its widget is made on demand).
using HWND = TWinControl*;

enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TEnumSet<TShiftStateItem>;
enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
// The parent's edges a control keeps its distance to when the parent is
// resized: both edges of a side stretch it, one edge moves it, neither keeps
// it centred.
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = TEnumSet<TAnchorKind>;
enum TDragMode { dmManual, dmAutomatic };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

enum TControlStateItem { csLButtonDown, csClicked, csPalette, csReadingState, csAlignmentNeeded, csFocusing,
                         csCreating, csPaintCopy, csCustomPaint };
using TControlState = TEnumSet<TControlStateItem>;
enum TControlStyleItem { csAcceptsControls, csCaptureMouse, csDesignInteractive, csClickEvents, csFramed,
                         csSetCaption, csOpaque, csDoubleClicks, csFixedWidth, csFixedHeight, csNoDesignVisible,
                         csReplicatable, csNoStdEvents, csDisplayDragImage, csReflector, csActionClient,
                         csMenuEvents };
using TControlStyle = TEnumSet<TControlStyleItem>;

// Cursors.
using TCursor = SmallInt;
enum : TCursor {
  crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6, crSizeNS = -7,
  crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crDrag = -12, crNoDrop = -13,
  crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19,
  crHelp = -20, crHandPoint = -21, crSizeAll = -22
};

// Window styles that change how a window is made (CreateParams).
enum : Cardinal {
  WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000,
  WS_DISABLED = 0x08000000, WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000,
  WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_DLGFRAME = 0x00400000, WS_VSCROLL = 0x00200000,
  WS_HSCROLL = 0x00100000, WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000, WS_TABSTOP = 0x00010000,
  WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000,
  WS_EX_DLGMODALFRAME = 0x00000001, WS_EX_TOPMOST = 0x00000008, WS_EX_TOOLWINDOW = 0x00000080,
  WS_EX_WINDOWEDGE = 0x00000100, WS_EX_CLIENTEDGE = 0x00000200, WS_EX_NOACTIVATE = 0x08000000,
  CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008, CS_SAVEBITS = 0x0800
};

struct TCreateParams {
  std::string Caption;
  Cardinal Style = 0;
  Cardinal ExStyle = 0;
  Integer X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = nullptr;
  Cardinal WindowClassStyle = 0;
};

class TControl;
class TDragObject;

using TMouseEvent = TEvent<void(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y)>;
using TMouseMoveEvent = TEvent<void(TObject* Sender, TShiftState Shift, Integer X, Integer Y)>;
using TKeyEvent = TEvent<void(TObject* Sender, Word& Key, TShiftState Shift)>;
using TKeyPressEvent = TEvent<void(TObject* Sender, char& Key)>;
using TDragOverEvent = TEvent<void(TObject* Sender, TObject* Source, Integer X, Integer Y, TDragState State,
                                          bool& Accept)>;
using TDragDropEvent = TEvent<void(TObject* Sender, TObject* Source, Integer X, Integer Y)>;
using TEndDragEvent = TEvent<void(TObject* Sender, TObject* Target, Integer X, Integer Y)>;
using TStartDragEvent = TEvent<void(TObject* Sender, TDragObject*& DragObject)>;

// The object that travels with a drag (the control's own when none is made).
class TDragObject : public TObject {
  VELMORA_CLASS(TDragObject, TObject)
 public:
  TControl* Control = nullptr;
};

class TControl : public TComponent {
  VELMORA_CLASS(TControl, TComponent)
 public:
  explicit TControl(TComponent* AOwner = nullptr);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  virtual void SetParent(TWinControl* AParent);

  Integer Left() const { return left_; }
  Integer Top() const { return top_; }
  Integer Width() const { return width_; }
  Integer Height() const { return height_; }
  void SetLeft(Integer v) { SetBounds(v, top_, width_, height_); }
  void SetTop(Integer v) { SetBounds(left_, v, width_, height_); }
  void SetWidth(Integer v) { SetBounds(left_, top_, v, height_); }
  void SetHeight(Integer v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight);
  TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
  void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
  // The client area in client coordinates (overridable: a grid leaves out its footer).
  virtual TRect GetClientRect() const;
  TRect ClientRect() const { return GetClientRect(); }
  Integer ClientWidth() const { return GetClientRect().Width(); }
  Integer ClientHeight() const { return GetClientRect().Height(); }
  virtual void SetClientWidth(Integer v);
  virtual void SetClientHeight(Integer v);
  // Screen position of the client area's top-left corner.
  virtual TPoint ClientOrigin() const;
  TPoint ClientToScreen(const TPoint& p) const;
  TPoint ScreenToClient(const TPoint& p) const;

  TAlign Align() const { return align_; }
  void SetAlign(TAlign a);
  TAnchors Anchors() const { return anchors_; }
  // Takes the control's present bounds and its parent's client size as the
  // place the anchors keep.
  void SetAnchors(TAnchors a);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible and every parent showing.
  virtual bool Showing() const;
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool v);

  TFont* Font() { return &font_; }
  const TFont* Font() const { return &font_; }
  void SetFont(const TFont& f) { font_.Assign(f); }
  bool ParentFont() const { return parent_font_; }
  void SetParentFont(bool v);
  TColor Color() const { return color_; }
  void SetColor(TColor c);
  bool ParentColor() const { return parent_color_; }
  void SetParentColor(bool v);
  bool Ctl3D() const { return ctl3d_; }
  void SetCtl3D(bool v);
  bool ParentCtl3D() const { return parent_ctl3d_; }
  void SetParentCtl3D(bool v);
  const std::string& Hint() const { return hint_; }
  void SetHint(const std::string& h) { hint_ = h; }
  // With ParentShowHint the parent's setting holds, whenever it changes.
  bool ShowHint() const;
  void SetShowHint(bool v);
  bool ParentShowHint() const { return parent_show_hint_; }
  void SetParentShowHint(bool v);
  TPopupMenu* PopupMenu() const { return popup_menu_; }
  void SetPopupMenu(TPopupMenu* m);
  TCursor Cursor() const { return cursor_; }
  virtual void SetCursor(TCursor c);
  // Caption and Text are one value, as on the platform.
  std::string Caption() const { return GetText(); }
  void SetCaption(const std::string& s) { SetText(s); }
  std::string Text() const { return GetText(); }
  void SetTextValue(const std::string& s) { SetText(s); }
  TDragMode DragMode() const { return drag_mode_; }
  void SetDragMode(TDragMode m) { drag_mode_ = m; }
  TCursor DragCursor() const { return drag_cursor_; }
  void SetDragCursor(TCursor c) { drag_cursor_ = c; }

  TControlState ControlState() const { return control_state_; }
  void SetControlState(TControlState s) { control_state_ = s; }
  TControlStyle ControlStyle() const { return control_style_; }
  void SetControlStyle(TControlStyle s) { control_style_ = s; }

  virtual void Invalidate();
  // Paints now what is invalid.
  virtual void Update();
  void Repaint() { Invalidate(); Update(); }
  void Refresh() { Repaint(); }
  void BringToFront();
  void SendToBack();

  // Sends a message now and returns its result.
  std::intptr_t Perform(Cardinal Msg, std::intptr_t WParam = 0, std::intptr_t LParam = 0);
  // Every message passes here; overrides call the base for what they do not handle.
  virtual void WndProc(TMessage& Message);

  bool MouseCapture() const;
  void SetMouseCapture(bool v);
  // Starts a drag now, or once the mouse has moved Threshold pixels with the
  // button down (-1: the system's threshold of 5).
  void BeginDrag(bool Immediate, Integer Threshold = -1);
  void EndDrag(bool Drop);
  bool Dragging() const;

  // Parent form of a control (null when it has none).
  TCustomForm* GetParentForm() const;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TDragOverEvent OnDragOver;
  TDragDropEvent OnDragDrop;
  TEndDragEvent OnEndDrag;
  TStartDragEvent OnStartDrag;
  TNotifyEvent OnResize;

  // Framework entry points (the backend calls these; so can tests).
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  virtual void MouseMove(TShiftState Shift, Integer X, Integer Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  virtual void DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept);
  virtual void DragDrop(TObject* Source, Integer X, Integer Y);
  virtual void DoEndDrag(TObject* Target, Integer X, Integer Y);
  virtual void DoStartDrag(TDragObject*& DragObject);
  // A mouse event in client coordinates, as the window delivers it.
  void HandleMouse(Cardinal Msg, TShiftState Shift, Integer X, Integer Y);

 protected:
  virtual std::string GetText() const { return text_; }
  virtual void SetText(const std::string& s);
  virtual void Resize();
  virtual void Changed() {}
  // Message hooks; each has the platform's default behaviour.
  virtual void CMEnabledChanged(TMessage& Message);
  virtual void CMVisibleChanged(TMessage& Message);
  virtual void CMFontChanged(TMessage& Message);
  virtual void CMColorChanged(TMessage& Message);
  virtual void CMParentFontChanged(TMessage& Message);
  virtual void CMParentColorChanged(TMessage& Message);
  virtual void CMCtl3DChanged(TMessage& Message);
  virtual void CMParentCtl3DChanged(TMessage& Message);
  virtual void CMTextChanged(TMessage& Message);
  virtual void CMMouseEnter(TMessage& Message);
  virtual void CMMouseLeave(TMessage& Message);
  virtual void CMHitTest(TMessage& Message);
  // Sent to the focused control when the user presses a mouse button on
  // another control (LParam: that control), or posted with no sender.
  virtual void CMCancelMode(TMessage& Message);
  virtual void WMCancelMode(TMessage& Message);
  virtual void WMSize(TMessage& Message);
  virtual void WMTimer(TMessage& Message);
  virtual void WMMouse(TMessage& Message);
  // Anything else.
  virtual void DefaultHandler(TMessage& Message);
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // A control freed while a dispatch runs waits for it to end, unless a
  // window around it is being destroyed (which takes its children along).
  bool DefersFree() const override;
  // Freed while a dispatch runs: off the screen and out of its parent at once
  // (a handler inside a modal window may free it long before the window's
  // session ends), the object itself when the dispatch is over.
  void FreeMarked() override;
  // Painting of a control without a window, on its parent's canvas.
  friend class TWinControl;
  virtual void PaintOn(TCanvas& canvas);

  TFont font_;

 private:
  void FontChanged();
  void ParentPropertyChanged(Cardinal msg);

  TWinControl* parent_ = nullptr;
  Integer left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  TAlign align_ = alNone;
  TAnchors anchors_ = {akLeft, akTop};
  // Where the control was last placed, and its parent's client size then.
  TRect anchor_rect_;
  TPoint anchor_parent_size_;
  void RecordAnchorPlace();
  bool visible_ = true;
  bool enabled_ = true;
  bool parent_font_ = true;
  TColor color_ = clWindow;
  bool parent_color_ = true;
  bool ctl3d_ = true;
  bool parent_ctl3d_ = true;
  std::string hint_;
  bool show_hint_ = false;
  bool parent_show_hint_ = true;
  TPopupMenu* popup_menu_ = nullptr;
  TCursor cursor_ = crDefault;
  std::string text_;
  TDragMode drag_mode_ = dmManual;
  TCursor drag_cursor_ = crDrag;
  TControlState control_state_;
  TControlStyle control_style_ = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  bool font_changing_ = false;
};

// A control without a window: painted on its parent.
class TGraphicControl : public TControl {
  VELMORA_CLASS(TGraphicControl, TControl)
 public:
  explicit TGraphicControl(TComponent* AOwner = nullptr);
  ~TGraphicControl() override;
  TCanvas* Canvas() { return canvas_.get(); }

 protected:
  virtual void Paint();
  void PaintOn(TCanvas& canvas) override;
  void CMFontChanged(TMessage& Message) override;

 private:
  std::unique_ptr<TCanvas> canvas_;
};

// A canvas on a control: drawing outside a paint event goes straight to the
// control's window (painted at the next paint).
class TControlCanvas : public TCanvas {
  VELMORA_CLASS(TControlCanvas, TCanvas)
 public:
  TControl* Control() const { return control_; }
  void SetControl(TControl* c) { control_ = c; }
  void GrabInto(const TRect& r, TNativeImage& into) override;

 private:
  TControl* control_ = nullptr;
};

// Hints. A control's Hint is "short|long": the short part shows in the hint
// window when the mouse rests on the control (with ShowHint), the long part
// becomes Application()->Hint() while the mouse is over it (a status bar
// shows it through OnHint). A control without a hint of its own takes its
// parent's. Before the window shows, the control gets CM_HINTSHOW with a
// THintInfo in LParam: it may change the text, place or colour, or answer
// non-zero to show nothing.
struct THintInfo {
  TControl* HintControl = nullptr;
  TPoint CursorPos;      // the mouse, in HintControl's client coordinates
  TRect CursorRect;      // HintControl's client area
  TPoint HintPos;        // top-left of the hint window, screen coordinates
  Integer HintMaxWidth = 0;
  TColor HintColor = clInfoBk;
  std::string HintStr;
  Integer HideTimeout = 0;  // ms until the window goes (0: until the mouse leaves)
};
std::string GetShortHint(const std::string& hint);
std::string GetLongHint(const std::string& hint);

// Shift state from the keyboard and mouse buttons at this moment.
TShiftState KeyboardShiftState();
// Sign bit set when the key is down (GetKeyState). Covers the modifier keys;
// for VK_CAPITAL and VK_NUMLOCK the low bit is set while the lock is on.
SmallInt GetKeyState(int vk);
// Fixes the lock state GetKeyState reports for VK_CAPITAL or VK_NUMLOCK
// (On: 1 on, 0 off, -1 back to the keyboard's own state).
void SetKeyLockOverride(int vk, int On);
// The character a virtual key makes with a shift state (0 for none): the
// rule by which KeyPress follows KeyDown.
char VirtualKeyChar(Word vk, TShiftState shift);
// The character an Alt combination offers as an accelerator (0 for none):
// the letter or digit of the key.
char AcceleratorChar(Word vk, TShiftState shift);
// The control with the keyboard focus.
TWinControl* FindFocusedControl();
TControl* FindDragTarget(const TPoint& ScreenPos, bool AllowDisabled);

// Win32-style helpers on windowed controls.
// A point as a message's LParam: x in the low word, y in the high word.
std::intptr_t PackPoint(Integer x, Integer y);
std::intptr_t SendMessage(HWND wnd, Cardinal msg, std::intptr_t wparam, std::intptr_t lparam);
// Queues a message for the control; it arrives from the event loop (dropped
// when the control is freed first).
bool PostMessage(HWND wnd, Cardinal msg, std::intptr_t wparam, std::intptr_t lparam);
void SetTimer(HWND wnd, std::intptr_t id, Cardinal interval);
void KillTimer(HWND wnd, std::intptr_t id);
HWND GetFocus();
HWND GetCapture();
void SetCapture(HWND wnd);
void ReleaseCapture();
void InvalidateRect(HWND wnd, const TRect* rect, bool erase);

// Placing and showing windows.
enum : Cardinal {
  SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOREDRAW = 0x8, SWP_NOACTIVATE = 0x10,
  SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80
};
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_SHOWNA = 8 };
inline constexpr HWND HWND_TOP = nullptr;
bool SetWindowPos(HWND wnd, HWND insert_after, Integer x, Integer y, Integer cx, Integer cy, Cardinal flags);
bool ShowWindow(HWND wnd, int command);
bool IsWindowVisible(HWND wnd);

// Scroll bars of a window (see TWinControl::SetScrollRange).
bool SetScrollRange(HWND wnd, int bar, Integer min, Integer max, bool redraw);
Integer SetScrollPos(HWND wnd, int bar, Integer pos, bool redraw);
Integer GetScrollPos(HWND wnd, int bar);
bool GetScrollRange(HWND wnd, int bar, Integer& min, Integer& max);
bool ShowScrollBar(HWND wnd, int bar, bool show);
// Moves the pixels of a window's client area (the vacated part is repainted).
bool ScrollWindow(HWND wnd, Integer dx, Integer dy, const TRect* rect, const TRect* clip);

// Watches every mouse press of the program before it reaches its window
// (never consuming it): the stand-in for a thread mouse hook. The callback
// gets the message (WM_LBUTTONDOWN ...), the screen point and the window
// under it (null when none of ours). Returns an id for UnhookMouse.
using TMouseHookProc = TEvent<void(Cardinal msg, const TPoint& screen, HWND window)>;
int HookMouse(TMouseHookProc proc);
void UnhookMouse(int id);
void MessageBeep(Cardinal type = 0);
