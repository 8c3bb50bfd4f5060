/*
 * Drives a timer component from a QTimer: a setter that takes effect calls UpdateTimer, which
 * stops the countdown and starts it afresh if conditions allow, and a timeout reaches Timer()
 * through backend::Guarded.
 */
#include "gui/timers.h"

#include <QTimer>

#include "gui/liveness.h"

struct TTimer::Impl {
  QTimer timer;
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), impl_(std::make_unique<Impl>()) {
  QObject::connect(&impl_->timer, &QTimer::timeout, &impl_->timer, [this] {
    backend::Guarded(this, [&] { Timer(); });
  });
}

TTimer::~TTimer() { impl_->timer.stop(); }

void TTimer::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  UpdateTimer();
}

void TTimer::SetInterval(Cardinal ms) {
  if (ms == interval_) return;
  interval_ = ms;
  UpdateTimer();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  on_timer_ = std::move(handler);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  impl_->timer.stop();
  if (enabled_ && interval_ != 0 && on_timer_) impl_->timer.start(static_cast<int>(interval_));
}

void TTimer::Timer() {
  if (enabled_ && on_timer_) {
    // Runs a copy, so a handler that assigns another OnTimer does not destroy itself.
    TNotifyEvent handler = on_timer_;
    handler(this);
  }
}
