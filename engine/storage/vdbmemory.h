// Engine memory blocks and the engine's millisecond wait.
//
// Every engine buffer comes zero-filled from SafeGlobalAllocPtr; growth through
// SafeGlobalReAllocPtr is zero-filled too. A failed allocation raises
// erOutOfMemory. The engine always passes the flags 0x42 (moveable, zeroed);
// they are kept in the signatures for its callers and otherwise ignored.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/rtl/types.h"

namespace vdb {

constexpr Word GMEM_ZEROMOVEABLE = 0x42;

// A zero-filled block of `size` bytes. Raises erOutOfMemory when size >= 1 and
// the block cannot be had; a size of 0 or less gives a null pointer.
void* SafeGlobalAllocPtr(Word flags, Integer size);
// Resizes a block from SafeGlobalAllocPtr (or null, which allocates); bytes
// beyond the old size read as zero. Same failure rule; size 0 frees and gives
// null.
void* SafeGlobalReAllocPtr(void* block, Integer size, Word flags);
// Frees the block and nulls the pointer; a null pointer is left alone.
void SafeGlobalFreePtr(void*& block);

template <typename T>
void SafeGlobalFreePtr(T*& block) {
  void* p = block;
  SafeGlobalFreePtr(p);
  block = nullptr;
}

// Waits until more than `milliseconds` have passed. The lock retry loops use
// it between attempts; it sleeps instead of spinning.
void Sleep(Cardinal milliseconds);
// The pause between two attempts at one of the engine's own locks (the
// data file's write byte, the index and BLOB read and write locks): a
// few short pauses first, since their holders keep them for a moment only,
// then the 3 milliseconds of the retry rule.
void InternalLockPause(int attempt);
// Called with the length of every wait before it starts (none when empty):
// lets a test in another process learn that a lock is being waited for.
void SetWaitObserver(std::function<void(Cardinal)> observer);

// Where a read of `bytes` lands when only what arrives is used (nothing is
// cleared first): `kept`, keptBytes long, made at its first use and kept
// between reads, or for a longer read `longer`, made for it alone.
inline Byte* ReadLandingBuffer(size_t bytes, std::unique_ptr<Byte[]>& kept, size_t keptBytes,
                               std::unique_ptr<Byte[]>& longer) {
  if (bytes > keptBytes) {
    longer = std::make_unique_for_overwrite<Byte[]>(bytes);
    return longer.get();
  }
  if (!kept) kept = std::make_unique_for_overwrite<Byte[]>(keptBytes);
  return kept.get();
}

}  // namespace vdb
