// The delay timer of the search boxes (the lookup combo and the incremental
// search): it fires once, Interval milliseconds after it was started.
//
// All search timers share one clock. It is the system's, driven by the GUI
// thread's timers; tests switch to a manual clock that moves only when told
// (Advance), and every timer that falls due on the way fires in order, so no
// test sleeps.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/classes/classes.h"

class TTimer;

class TvcSearchTimer : public TComponent {
  VELMORA_CLASS(TvcSearchTimer, TComponent)
 public:
  explicit TvcSearchTimer(TComponent* AOwner = nullptr);
  ~TvcSearchTimer() override;

  Cardinal Interval() const { return interval_; }
  void SetInterval(Cardinal ms) { interval_ = ms; }
  bool Running() const { return running_; }
  // (Re)starts the delay from now.
  void Start();
  void Stop();
  // The clock time the timer falls due (only while running).
  std::int64_t DueAt() const { return due_; }

  TNotifyEvent OnTimer;

  // The shared clock, in milliseconds.
  static std::int64_t Now();
  // On: the clock stands still until Advance moves it (starting at 0).
  // Off: the system's clock and real timers again.
  static void UseManualClock(bool On);
  static bool ManualClock();
  // Moves the manual clock on by Ms, firing the timers that fall due.
  static void Advance(Cardinal Ms);

 private:
  void Fire();
  std::unique_ptr<TTimer> timer_;
  Cardinal interval_ = 333;
  bool running_ = false;
  std::int64_t due_ = 0;
};
