// Time and threads as the engine counts on them: a millisecond tick that
// wraps at 2^32 like the original's, a real sleep, thread ids, and a critical
// section the owning thread may enter again.
#pragma once

#include <mutex>

#include "platform/rtl/types.h"

namespace os {

// Milliseconds since an arbitrary start (CLOCK_MONOTONIC), cut to 32 bits:
// differences taken as DWORD stay right across the wrap.
DWORD GetTickCount();
Int64 GetTickCount64();
// Gives the processor away for at least Milliseconds (0: just yields).
void Sleep(DWORD Milliseconds);
// The kernel's id of the calling thread (gettid).
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// Re-entrant: the thread inside may Enter again and must Leave as often.
// Also usable with std::lock_guard / std::unique_lock.
class TCriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }

  void lock() { Enter(); }
  void unlock() { Leave(); }
  bool try_lock() { return TryEnter(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace os
