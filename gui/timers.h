// TTimer: OnTimer every Interval milliseconds while Enabled, fired from the
// event loop (so only while messages are processed, as on the platform).
#pragma once

#include <memory>

#include "platform/classes/classes.h"

class TTimer : public TComponent {
  VELMORA_CLASS(TTimer, TComponent)
 public:
  explicit TTimer(TComponent* AOwner = nullptr);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v);
  Cardinal Interval() const { return interval_; }
  void SetInterval(Cardinal ms);
  // Assigning the handler (re)starts the timer, as the platform does.
  void SetOnTimer(TNotifyEvent handler);
  const TNotifyEvent& OnTimer() const { return on_timer_; }

 protected:
  virtual void Timer();

 private:
  void UpdateTimer();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool enabled_ = true;
  Cardinal interval_ = 1000;
  TNotifyEvent on_timer_;
};
