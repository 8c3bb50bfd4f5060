// Counting what a piece of work allocates and zeroes: this program's own
// malloc, calloc, realloc, aligned allocations and memset stand in front of
// the C library's (operator new and every library the program loads reach
// them too), count while the calling thread asks for it, and hand each call
// on to the C library's own entry points.
#include "bench/freshbytes.h"

#include <malloc.h>

#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_FRESH_BYTES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_FRESH_BYTES 0
#endif
#endif
#ifndef VELMORA_FRESH_BYTES
#define VELMORA_FRESH_BYTES 1
#endif

namespace {
// Plain thread-locals: reading them takes no allocation, even during the
// program's start.
thread_local bool counting = false;
thread_local std::uint64_t allocatedBytes = 0;
thread_local std::uint64_t zeroedBytes = 0;
}  // namespace

#if VELMORA_FRESH_BYTES

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
// The C library's checked memset, named apart so that the compiler does
// not turn the call back into one of memset.
void* LibcMemsetChecked(void* to, int value, size_t size, size_t room) __asm__("__memset_chk");

void* malloc(size_t size) {
  if (counting) allocatedBytes += size;
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  if (counting) {
    allocatedBytes += count * size;
    zeroedBytes += count * size;
  }
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  if (counting) {
    const size_t had = block ? malloc_usable_size(block) : 0;
    if (size > had) allocatedBytes += size - had;
  }
  return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size) {
  if (counting) allocatedBytes += size;
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* block = memalign(alignment, size);
  if (!block && size != 0) return ENOMEM;
  *out = block;
  return 0;
}

void* memset(void* to, int value, size_t size) {
  if (counting && value == 0) zeroedBytes += size;
  return LibcMemsetChecked(to, value, size, size);
}
}

#endif

namespace benchsupport {

bool FreshBytesCounted() { return VELMORA_FRESH_BYTES != 0; }

TFreshBytes CountFreshBytes(const std::function<void()>& work) {
  const std::uint64_t allocated = allocatedBytes, zeroed = zeroedBytes;
  const bool outer = counting;
  counting = true;
  try {
    work();
  } catch (...) {
    counting = outer;
    throw;
  }
  counting = outer;
  return {allocatedBytes - allocated, zeroedBytes - zeroed};
}

}  // namespace benchsupport
