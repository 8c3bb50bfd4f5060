#include "platform/rtl/event.h"

#include <deque>

#include "platform/rtl/object.h"

namespace {

std::deque<std::function<void()>>& Waiting() {
  static std::deque<std::function<void()>> waiting;
  return waiting;
}

std::function<void(std::function<void()>)>& Poster() {
  static std::function<void(std::function<void()>)> poster;
  return poster;
}

bool g_running = false;
bool g_posted = false;

}  // namespace

bool SenderFreed(const TObject* Sender) { return Sender->FreeRequested(); }

void TDispatchScope::Defer(std::function<void()> free) {
  Waiting().push_back(std::move(free));
  if (!Active()) RunDeferred();
}

void TDispatchScope::SetPoster(std::function<void(std::function<void()>)> poster) { Poster() = std::move(poster); }

void TDispatchScope::RunDeferred() {
  // Never inside a dispatch: a nested event loop (a modal window opened by a
  // handler) may run a posted turn while the outer handler's object waits.
  if (Active() || g_running) return;
  g_running = true;
  while (!Waiting().empty()) {
    std::function<void()> free = std::move(Waiting().front());
    Waiting().pop_front();
    free();
  }
  g_running = false;
}

void TDispatchScope::Ended() {
  if (Waiting().empty()) return;
  if (from_loop_ || !Poster()) {
    RunDeferred();
  } else if (!g_posted) {
    g_posted = true;
    Poster()([] {
      g_posted = false;
      RunDeferred();
    });
  }
}
