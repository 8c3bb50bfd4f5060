// Object lifetime across handlers: a handler may free the control it runs on
// (a button's OnClick closing and freeing its form), so code that goes on
// after calling out asks whether the control still exists. The event bridge
// asks once for every event it dispatches (see TAliveGuard in controls.h);
// these are the helpers underneath it.
#pragma once

#include "platform/classes/classes.h"

class TControl;

namespace backend {

// Whether a control still exists (handlers may free the control they run on).
bool IsAlive(const TControl* c);

// Runs a handler; an exception goes to the application's exception display.
template <typename F>
void Guarded(TObject* sender, F&& f);
void ReportException(TObject* sender);

}  // namespace backend

template <typename F>
void backend::Guarded(TObject* sender, F&& f) {
  try {
    f();
  } catch (...) {
    ReportException(sender);
  }
}
