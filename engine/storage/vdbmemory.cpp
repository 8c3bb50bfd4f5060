#include "engine/storage/vdbmemory.h"

#include <cstdlib>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/storage/vdberrors.h"
#include "platform/os/threads.h"

namespace vdb {

namespace {

// Each block is preceded by its size so that regrowth can zero the new tail
// (realloc leaves it undefined). The header keeps the payload 16-byte aligned.
struct alignas(16) BlockHeader {
  std::size_t size;
};

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

}  // namespace

void* SafeGlobalAllocPtr(Word /*flags*/, Integer size) {
  if (size <= 0) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + static_cast<std::size_t>(size)));
  if (header == nullptr) RaiseError(erOutOfMemory);
  header->size = static_cast<std::size_t>(size);
  return header + 1;
}

void* SafeGlobalReAllocPtr(void* block, Integer size, Word flags) {
  if (block == nullptr) return SafeGlobalAllocPtr(flags, size);
  if (size <= 0) {
    SafeGlobalFreePtr(block);
    return nullptr;
  }
  BlockHeader* old = HeaderOf(block);
  std::size_t oldSize = old->size;
  auto* header =
      static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + static_cast<std::size_t>(size)));
  if (header == nullptr) RaiseError(erOutOfMemory);  // the old block stays valid
  header->size = static_cast<std::size_t>(size);
  if (header->size > oldSize) std::memset(reinterpret_cast<Byte*>(header + 1) + oldSize, 0, header->size - oldSize);
  return header + 1;
}

void SafeGlobalFreePtr(void*& block) {
  if (block == nullptr) return;
  std::free(HeaderOf(block));
  block = nullptr;
}

namespace {
std::function<void(Cardinal)>& WaitObserver() {
  static std::function<void(Cardinal)> observer;
  return observer;
}
}  // namespace

void SetWaitObserver(std::function<void(Cardinal)> observer) { WaitObserver() = std::move(observer); }

void Sleep(Cardinal milliseconds) {
  if (WaitObserver()) WaitObserver()(milliseconds);
  // "More than" the given time: one millisecond beyond it.
  os::Sleep(milliseconds + 1);
}

void InternalLockPause(int attempt) {
  if (attempt < 16) {
    // A quarter of a millisecond, and more with each try.
    std::this_thread::sleep_for(std::chrono::microseconds(250 * (1 + attempt / 4)));
    return;
  }
  Sleep(3);
}

}  // namespace vdb
