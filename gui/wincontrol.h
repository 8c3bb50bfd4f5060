// The windowed control: TWinControl (a control with a Qt widget of its own,
// made on demand, with keyboard focus, child controls, their alignment and
// tab order, scroll bars and timers) and TCustomControl (one that paints
// itself through a canvas). The control base it stands on, with the order in
// which keys, mouse and focus arrive, is in gui/controls.h.
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls.h"

// A control with a window of its own.
class TWinControl : public TControl {
  VELMORA_CLASS(TWinControl, TControl)
 public:
  explicit TWinControl(TComponent* AOwner = nullptr);
  ~TWinControl() override;

  // The window, made (with the parents') when first asked for.
  HWND Handle();
  bool HandleAllocated() const;
  void HandleNeeded();
  // Destroys and makes the window anew (after CreateParams changed).
  void RecreateWnd();

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(static_cast<size_t>(index)); }
  // The visible, enabled child under a client point (graphic children
  // included, windowed ones only when AllowWinControls).
  TControl* ControlAtPos(const TPoint& p, bool AllowDisabled, bool AllowWinControls = false) const;
  bool ContainsControl(const TControl* c) const;
  // Repaints the part of this window a child covers.
  void InvalidateRectOf(TControl* c);

  bool TabStop() const { return tab_stop_; }
  void SetTabStop(bool v) { tab_stop_ = v; }
  Integer TabOrder() const;
  void SetTabOrder(Integer order);
  // Children that take part in Tab order, in that order.
  std::vector<TWinControl*> GetTabOrderList() const;
  bool Focused() const;
  virtual bool CanFocus() const;
  virtual void SetFocus();
  // Moves the focus to the next (or previous) control after CurControl within this control.
  void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);
  TWinControl* FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop,
                               bool CheckParent) const;

  void Invalidate() override;
  void Update() override;
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  TPoint ClientOrigin() const override;
  void SetCursor(TCursor c) override;
  // Lays out aligned children again.
  void Realign();
  void DisableAlign() { ++align_disabled_; }
  void EnableAlign();

  // The window's own scroll bars (SB_HORZ, SB_VERT): the control owns range
  // and position; the bar reports the user's actions as WM_HSCROLL/WM_VSCROLL
  // (code in the low word, thumb position in the high word) and moves only
  // when the control sets its position.
  void SetScrollRange(int bar, Integer min, Integer max);
  void GetScrollRange(int bar, Integer& min, Integer& max) const;
  Integer SetScrollPos(int bar, Integer pos);
  Integer GetScrollPos(int bar) const;
  void SetScrollPage(int bar, Integer page);
  void ShowScrollBar(int bar, bool show);
  bool ScrollBarVisible(int bar) const;
  TRect GetClientRect() const override;
  // A pop-up window (WS_POPUP in CreateParams) is a window of its own,
  // placed in screen coordinates, shown without taking the activation.
  bool IsPopup() const;

  // Timers by identifier: WM_TIMER with WParam = Id every Interval ms.
  void SetTimer(std::intptr_t Id, Cardinal Interval);
  void KillTimer(std::intptr_t Id);

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;

  virtual void KeyDown(Word& Key, TShiftState Shift);
  virtual void KeyUp(Word& Key, TShiftState Shift);
  virtual void KeyPress(char& Key);
  virtual void DoEnter();
  virtual void DoExit();

  // Backend: the widget (null until made), the widget children go into, and
  // the control of a widget (native.h: these compile in the backend only).
  template <class K = TToolkit>
  typename K::Widget* Widget() const { return K::Of(NativeWidget()); }
  template <class K = TToolkit>
  typename K::Widget* ClientWidget() const { return K::Of(NativeClientWidget()); }
  template <class K = TToolkit>
  static TWinControl* FromWidget(const typename K::Widget* w) { return FromNativeWidget(K::Native(w)); }
  TNativeWidget* NativeWidget() const;
  TNativeWidget* NativeClientWidget() const;
  static TWinControl* FromNativeWidget(const TNativeWidget* w);
  // Backend: a key press or release as the window receives it. Returns false
  // when the window's own handling should still run. `left`, when given, is
  // set for a press that neither the form nor KeyDown and KeyPress took, with
  // the character KeyPress left in `ch_left`: a native editor acts on it.
  bool HandleKey(bool press, Word vk, TShiftState shift, char ch, bool has_char, bool* left = nullptr,
                 char* ch_left = nullptr);
  // Backend: paints the control (background, own painting, graphic children).
  void PaintWindow(TNativePainter& painter, const TRect& update);
  // Backend: the width of the frame WS_BORDER and WS_EX_CLIENTEDGE gave the
  // window, outside its client area (0 without a window), and its painting.
  Integer NonClientWidth() const;
  void PaintFrame(TNativePainter& painter);

  // Full keyboard pass of one key (as if typed on this control): key down,
  // character, key up.
  void SimulateKey(Word vk, TShiftState shift = {}, char ch = 0);

 protected:
  friend class TControl;
  friend class TCustomForm;
  friend class TApplication;
  virtual void CreateParams(TCreateParams& Params);
  // Makes the widget; the base makes a plain widget painted by PaintWindow.
  virtual TNativeWidget* CreateWidget(TNativeWidget* parent_widget, const TCreateParams& params);
  virtual void CreateWnd();
  virtual void DestroyWnd();
  // Called once the widget exists (children get theirs after it).
  virtual void CreateHandle();
  virtual void InsertControl(TControl* c);
  virtual void RemoveControl(TControl* c);
  virtual void AlignControls(TControl* AControl, TRect& Rect);
  // Places the anchored children for the present client size.
  void AnchorControls();
  // Width of the frame the control draws around its window (0 without one);
  // the window's scroll bars lie inside it.
  virtual Integer EdgeWidth() const { return 0; }
  // A child was added, removed, moved, resized, shown or hidden (a scroll
  // box follows the extent of its children).
  virtual void ControlExtentChanged(TControl* AControl) { (void)AControl; }
  // Paints what the control draws itself (TCustomControl: Paint).
  virtual void PaintHandler(TNativePainter& painter, const TRect& update);
  void PaintControls(TNativePainter& painter, const TRect& update);
  virtual void DoKeyDownEvent(Word& Key, TShiftState Shift);

  // Message hooks.
  void WndProc(TMessage& Message) override;
  virtual void CNKeyDown(TMessage& Message);
  virtual void CNKeyUp(TMessage& Message);
  virtual void CNChar(TMessage& Message);
  virtual void WMKeyDown(TMessage& Message);
  virtual void WMKeyUp(TMessage& Message);
  virtual void WMChar(TMessage& Message);
  virtual void WMGetDlgCode(TMessage& Message);
  virtual void CMWantSpecialKey(TMessage& Message);
  virtual void CMDialogKey(TMessage& Message);
  virtual void CMDialogChar(TMessage& Message);
  virtual void CMChildKey(TMessage& Message);
  virtual void CMEnter(TMessage& Message);
  virtual void CMExit(TMessage& Message);
  virtual void WMSetFocus(TMessage& Message);
  virtual void WMKillFocus(TMessage& Message);
  virtual void WMPaint(TMessage& Message);
  virtual void WMEraseBkgnd(TMessage& Message);
  virtual void WMVScroll(TMessage& Message);
  virtual void WMHScroll(TMessage& Message);
  virtual void CMShowingChanged(TMessage& Message);
  // WM_SETREDRAW: WParam 0 stops painting the window, non-zero resumes it.
  void DefaultHandler(TMessage& Message) override;
  void CMVisibleChanged(TMessage& Message) override;
  void CMEnabledChanged(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void CMColorChanged(TMessage& Message) override;
  void Resize() override;
  // The children are laid out for the new size before the resize handlers
  // run, so those see them in their places.
  void WMSize(TMessage& Message) override;
  void PaintOn(TCanvas& canvas) override;

  // The widget's geometry follows the control's bounds.
  virtual void UpdateWidgetBounds();
  void UpdateShowing();

  std::unique_ptr<struct TWinControlHandle> handle_;
  std::vector<TControl*> controls_;   // z-order, bottom first
  std::vector<TWinControl*> tab_list_;

 private:
  void DestroyChildHandles();
  friend class TControl;
  bool tearing_down_ = false;  // in the destructor: children go at once
  bool tab_stop_ = false;
  int align_disabled_ = 0;
  bool aligning_ = false;
  bool anchoring_ = false;
};

// A windowed control that paints itself through its Canvas.
class TCustomControl : public TWinControl {
  VELMORA_CLASS(TCustomControl, TWinControl)
 public:
  explicit TCustomControl(TComponent* AOwner = nullptr);
  ~TCustomControl() override;
  TCanvas* Canvas() { return canvas_.get(); }

 protected:
  virtual void Paint();
  void PaintHandler(TNativePainter& painter, const TRect& update) override;
  void PaintOn(TCanvas& canvas) override;
  // The canvas takes the control's font, so text measured outside a paint
  // is measured in it.
  void CMFontChanged(TMessage& Message) override;

 private:
  std::unique_ptr<TCanvas> canvas_;
};
