// The pop-up window of drop-downs: a combo box's list, a lookup combo's list,
// a date picker's calendar.
//
// It is a window of its own, over every other, that never takes the focus:
// the control that dropped it keeps the focus and the keys and steers it.
// It closes on a press anywhere outside it and outside that control (the
// cancel-mode service: the mouse hook and CM_CANCELMODE), and when the
// control that dropped it goes away. It works the same under X11 with or
// without a window manager (the desktop never manages or activates it) and
// on Wayland (it is placed relative to the window it drops from).
#pragma once

#include "gui/wincontrol.h"

// Makes `popup`, a pop-up window with its handle made, belong to the window
// of `dropper`: placed relative to it on Wayland, and taking the mouse while
// that window is modal.
void AttachPopupToWindowOf(TWinControl* popup, TWinControl* dropper);

class TPopupWindow : public TCustomControl {
  VELMORA_CLASS(TPopupWindow, TCustomControl)
 public:
  explicit TPopupWindow(TComponent* AOwner = nullptr);
  ~TPopupWindow() override;

  // Shows the window at `bounds` (screen pixels) for `dropper`, the control
  // keeping the focus; a window that would leave the screen at the bottom
  // opens above `bounds.Top` - `above` instead (the dropper's top edge).
  void Popup(TWinControl* dropper, const TRect& bounds, Integer above = -1);
  // Hides the window and fires OnCloseUp (once, when it was showing).
  void CloseUp();
  bool IsShowing() const { return showing_; }
  TWinControl* Dropper() const { return dropper_; }

  // After the window closed, whatever closed it.
  TNotifyEvent OnCloseUp;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void PressSeen(const TPoint& screen, TWinControl* window);
  TWinControl* dropper_ = nullptr;
  bool showing_ = false;
  int hook_ = 0;
};
