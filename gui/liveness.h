// Object lifetime across handlers (platform/rtl/event.h has the model): the
// event loop's deliveries into our classes run as dispatches from the loop,
// so a control freed by a handler goes when the whole delivery is done.
#pragma once

#include "platform/classes/classes.h"

namespace backend {

// Runs an event's delivery in a dispatch from the event loop; an exception
// goes to the application's exception display.
template <typename F>
void Guarded(TObject* sender, F&& f);
void ReportException(TObject* sender);

}  // namespace backend

template <typename F>
void backend::Guarded(TObject* sender, F&& f) {
  TDispatchScope scope(TDispatchScope::dkLoop);
  try {
    f();
  } catch (...) {
    ReportException(sender);
  }
}
