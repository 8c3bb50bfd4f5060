// Memory for the buffers of one cache (its records or its BLOB blocks),
// which all have one size: pieces carved from slabs of 64 KB. Taking or
// giving back a piece costs no call on the heap as a rule, the buffers of a
// cache lie together, and when a cache shrinks after a transaction grew it,
// its emptied slabs go back to the heap whole instead of buffer by buffer.
// Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

#include "platform/rtl/types.h"

namespace vdb {

class TBufferPool {
 public:
  TBufferPool() = default;
  ~TBufferPool();
  TBufferPool(const TBufferPool&) = delete;
  TBufferPool& operator=(const TBufferPool&) = delete;

  // Room for `size` bytes, aligned for any object, not initialised. The pool
  // carves one size at a time: it takes up a new size once every piece of
  // the old one is back; until then a piece of another size comes from the
  // heap on its own.
  void* Take(size_t size);
  // Gives back a piece that Take handed out (by whichever pool).
  static void Give(void* piece) noexcept;

  // Pieces handed out and not given back.
  size_t Live() const { return live_; }

  // Blocks of BlockBytes for the slabs and for other short-lived buffers of
  // that size. A few given back are kept, process-wide, for the next taker:
  // a table opened and closed for each statement takes and gives back the
  // same few blocks every time, and the heap's bookkeeping for blocks this
  // large costs far more than handing them on. Other sizes go to the heap.
  static constexpr size_t BlockBytes = 64 * 1024;
  static void* TakeBlock(size_t bytes);
  static void GiveBlock(void* block, size_t bytes) noexcept;

  // A buffer object of type T with `size` zeroed bytes behind it, in one
  // piece: T is made from (owner, the bytes, size) and befriends the pool.
  template <class T, class Owner>
  T* Place(Owner* owner, Cardinal size) {
    constexpr size_t head = Aligned(sizeof(T));
    void* piece = Take(head + size);
    Byte* bytes = static_cast<Byte*>(piece) + head;
    std::memset(bytes, 0, size);
    return new (piece) T(owner, bytes, size);
  }
  // Ends a buffer object that Place made and gives its piece back.
  template <class T>
  static void Destroy(T* item) noexcept {
    item->~T();
    Give(item);
  }

 private:
  // n rounded up to the alignment of any object.
  static constexpr size_t Aligned(size_t n) {
    return (n + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
  }

  struct TSlab;
  struct TPrefix;

  TSlab* NewSlab();
  void List(TSlab* slab) noexcept;
  void Unlist(TSlab* slab) noexcept;
  void Release(TSlab* slab) noexcept;

  size_t size_ = 0;      // the payload size carved now
  size_t stride_ = 0;    // prefix and payload, rounded
  size_t perSlab_ = 0;   // pieces in a slab
  size_t live_ = 0;
  TSlab* room_ = nullptr;   // slabs with a piece to spare
  TSlab* spare_ = nullptr;  // one empty slab kept back
};

}  // namespace vdb
