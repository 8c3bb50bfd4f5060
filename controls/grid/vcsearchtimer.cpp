/*
 * Runs search timers off one clock. Each timer joins a shared list on construction and leaves it
 * on destruction. With the system clock, Start arms a TTimer whose tick calls Fire; with the
 * manual clock the TTimer stays off and Advance calls Fire instead.
 */
#include "controls/grid/vcsearchtimer.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "gui/timers.h"

namespace {

bool g_manual = false;
std::int64_t g_manual_now = 0;
std::vector<TvcSearchTimer*>& Timers() {
  static std::vector<TvcSearchTimer*> timers;
  return timers;
}

}  // namespace

TvcSearchTimer::TvcSearchTimer(TComponent* AOwner) : TComponent(AOwner), timer_(std::make_unique<TTimer>()) {
  timer_->SetEnabled(false);
  timer_->SetOnTimer([this](TObject*) { Fire(); });
  Timers().push_back(this);
}

TvcSearchTimer::~TvcSearchTimer() {
  auto& t = Timers();
  t.erase(std::remove(t.begin(), t.end(), this), t.end());
}

std::int64_t TvcSearchTimer::Now() {
  if (g_manual) return g_manual_now;
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TvcSearchTimer::UseManualClock(bool On) {
  g_manual = On;
  g_manual_now = 0;
  for (TvcSearchTimer* t : Timers()) t->Stop();
}

bool TvcSearchTimer::ManualClock() { return g_manual; }

void TvcSearchTimer::Start() {
  running_ = true;
  due_ = Now() + interval_;
  timer_->SetEnabled(false);
  if (!g_manual) {
    timer_->SetInterval(interval_ == 0 ? 1 : interval_);
    timer_->SetEnabled(true);
  }
}

void TvcSearchTimer::Stop() {
  running_ = false;
  timer_->SetEnabled(false);
}

void TvcSearchTimer::Fire() {
  if (!running_) return;
  // Stopped before the handler runs, so a handler that calls Start again keeps its new delay.
  Stop();
  if (OnTimer) OnTimer(this);
}

void TvcSearchTimer::Advance(Cardinal Ms) {
  if (!g_manual) return;
  const std::int64_t target = g_manual_now + Ms;
  // The list is searched afresh after each firing, since a handler may start, stop or destroy
  // timers. With an interval of 333, a handler that restarts its timer runs at 333, 666 and 999
  // during Advance(1000).
  for (;;) {
    TvcSearchTimer* next = nullptr;
    for (TvcSearchTimer* t : Timers())
      if (t->running_ && t->due_ <= target && (!next || t->due_ < next->due_)) next = t;
    if (!next) break;
    g_manual_now = std::max(g_manual_now, next->due_);
    next->Fire();
  }
  g_manual_now = target;
}
