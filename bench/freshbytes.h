// The bytes a piece of work takes fresh from the heap and the bytes it
// zeroes: a cost that, unlike its time, does not move with the other work on
// the machine. Counted on the calling thread only, in a program that links
// freshbytes.cpp (which stands in front of the C library's allocator and its
// memset); a sanitizer build has allocators of its own and counts nothing.
#pragma once

#include <cstdint>
#include <functional>

namespace benchsupport {

struct TFreshBytes {
  std::uint64_t allocated = 0;  // asked of malloc, calloc, realloc (growth), aligned allocations
  std::uint64_t zeroed = 0;     // set to zero by memset and calloc
  std::uint64_t Total() const { return allocated + zeroed; }
};

// Whether this build counts (false under the sanitizers).
bool FreshBytesCounted();

// What `work` allocates and zeroes on this thread.
TFreshBytes CountFreshBytes(const std::function<void()>& work);

}  // namespace benchsupport
