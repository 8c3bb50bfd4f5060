// Object lifetime across handlers: a handler may free the control it runs on
// (a button's OnClick closing and freeing its form), so code that goes on
// after calling out must not touch it. Here: whether a control still exists,
// and the one guard every event delivery takes.
#pragma once

#include "platform/classes/classes.h"

class TControl;

namespace backend {

// Whether a control still exists (handlers may free the control they run on).
bool IsAlive(const TControl* c);

// The one liveness guard. Every event delivered into our classes (the event
// bridge's dispatches, timers, posted messages: Guarded) and every Perform
// opens a dispatch scope. A control fires its events through CallOut; when a
// handler has freed the control, CallOut raises EControlFreed, which leaves
// the control's code at once and is dropped by the nearest dispatch scope.
// So the code after an event in a control, its subclasses' included, never
// touches the control once a handler freed it, without checks of its own.
// Outside any dispatch (code calling a control directly) CallOut returns.
struct EControlFreed {};

class TDispatchScope {
 public:
  TDispatchScope() { ++depth_; }
  ~TDispatchScope() { --depth_; }
  TDispatchScope(const TDispatchScope&) = delete;
  TDispatchScope& operator=(const TDispatchScope&) = delete;
  static bool Active() { return depth_ > 0; }

 private:
  static inline int depth_ = 0;
};

// Runs a handler of control `c` (its OnClick, OnChange ...).
template <typename F>
void CallOut(const TControl* c, F&& f) {
  f();
  if (TDispatchScope::Active() && !IsAlive(c)) throw EControlFreed{};
}

// Runs an event's delivery in a dispatch scope; an exception goes to the
// application's exception display.
template <typename F>
void Guarded(TObject* sender, F&& f);
void ReportException(TObject* sender);

}  // namespace backend

template <typename F>
void backend::Guarded(TObject* sender, F&& f) {
  TDispatchScope scope;
  try {
    f();
  } catch (const EControlFreed&) {
    // The control the event went to is gone; nothing is left to do.
  } catch (...) {
    ReportException(sender);
  }
}
