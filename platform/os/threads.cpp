#include "platform/os/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace os {

Int64 GetTickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return Int64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void Sleep(DWORD Milliseconds) {
  if (Milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec req{static_cast<time_t>(Milliseconds / 1000), static_cast<long>(Milliseconds % 1000) * 1000000L};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

namespace {

// The calling thread's id, asked of the kernel once per thread; a child
// process asks again (its one thread has an id of its own).
thread_local DWORD cachedThreadId = 0;
const bool forgetsThreadIdInChild = [] {
  ::pthread_atfork(nullptr, nullptr, [] { cachedThreadId = 0; });
  return true;
}();

}  // namespace

DWORD GetCurrentThreadId() {
  (void)forgetsThreadIdInChild;
  if (cachedThreadId == 0) cachedThreadId = static_cast<DWORD>(::gettid());
  return cachedThreadId;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

}  // namespace os
