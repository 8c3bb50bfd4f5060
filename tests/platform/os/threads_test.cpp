/*
 * Runs the critical section and the thread calls against real std::thread workers. A worker is
 * joined before its result is read, so the captured locals need no lock of their own.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/os/threads.h"

namespace {

TEST(OsThreads, CriticalSectionIsReEnteredByItsOwnerAndExcludesOthers) {
  os::TCriticalSection cs;
  cs.Enter();
  cs.Enter();  // would deadlock if not re-entrant
  // Starts true, so the check also fails if the worker never stores a result.
  bool other_got_in = true;
  std::thread([&] { other_got_in = cs.TryEnter(); }).join();
  EXPECT_FALSE(other_got_in);
  cs.Leave();
  std::thread([&] { other_got_in = cs.TryEnter(); if (other_got_in) cs.Leave(); }).join();
  EXPECT_FALSE(other_got_in);  // still held once
  cs.Leave();
  std::thread([&] {
    std::lock_guard<os::TCriticalSection> guard(cs);
    other_got_in = true;
  }).join();
  EXPECT_TRUE(other_got_in);
}

TEST(OsThreads, ThreadIdsDifferAndSleepWaitsAtLeastItsTime) {
  DWORD main_id = os::GetCurrentThreadId();
  DWORD other_id = main_id;
  std::thread([&] { other_id = os::GetCurrentThreadId(); }).join();
  EXPECT_NE(main_id, other_id);
  EXPECT_EQ(main_id, os::GetCurrentProcessId());  // the main thread's id is the process id

  Int64 before = os::GetTickCount64();
  DWORD before32 = os::GetTickCount();
  os::Sleep(20);
  EXPECT_GE(os::GetTickCount64() - before, 20);
  // Unsigned 32-bit subtraction stays right when the count wraps: 5 - 0xFFFFFFF6 is 15.
  EXPECT_GE(static_cast<DWORD>(os::GetTickCount() - before32), 20u);
}

}  // namespace
