#include "engine/storage/bufferpool.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>

#include "engine/storage/poison.h"

namespace vdb {

namespace {

constexpr size_t SlabBytes = TBufferPool::BlockBytes;

// The blocks kept back: at most Most of them, for all threads together.
struct TSpareBlocks {
  static constexpr int Most = 4;
  std::mutex mutex;
  void* blocks[Most] = {};
  int count = 0;
};

// Never destroyed: a table that outlives the others at exit still gives
// its blocks back here.
TSpareBlocks& SpareBlocks() {
  static TSpareBlocks* const spares = new TSpareBlocks;
  return *spares;
}

}  // namespace

void* TBufferPool::TakeBlock(size_t bytes) {
  if (bytes == BlockBytes) {
    TSpareBlocks& spares = SpareBlocks();
    std::lock_guard guard(spares.mutex);
    if (spares.count > 0) {
      void* block = spares.blocks[--spares.count];
      VDB_UNPOISON(block, bytes);
      return block;
    }
  }
  return ::operator new(bytes);
}

void TBufferPool::GiveBlock(void* block, size_t bytes) noexcept {
  if (!block) return;
  if (bytes == BlockBytes) {
    TSpareBlocks& spares = SpareBlocks();
    std::lock_guard guard(spares.mutex);
    if (spares.count < TSpareBlocks::Most) {
      spares.blocks[spares.count++] = block;
      return;
    }
  }
  ::operator delete(block);
}

// Heads every piece: the slab it was carved from, or none for a piece that
// came from the heap on its own. Out of reach of the piece's user (poisoned
// under the address sanitizer).
struct alignas(std::max_align_t) TBufferPool::TPrefix {
  TSlab* slab;
};

// Heads a slab; its pieces follow. Given-back pieces are chained through
// their first bytes; pieces past `carved` were never handed out.
struct alignas(std::max_align_t) TBufferPool::TSlab {
  TBufferPool* pool;
  TSlab* prev;
  TSlab* next;
  void* free;
  size_t used;
  size_t carved;
  size_t bytes;  // the whole slab's, as taken
  bool listed;

  std::byte* Pieces() { return reinterpret_cast<std::byte*>(this) + Aligned(sizeof(TSlab)); }
};

TBufferPool::~TBufferPool() {
  // Every piece is back by now (the cache goes first); slabs still holding
  // one would be left to the process rather than freed under it.
  while (room_) {
    TSlab* slab = room_;
    Unlist(slab);
    if (slab->used == 0) GiveBlock(slab, slab->bytes);
  }
  if (spare_) GiveBlock(spare_, spare_->bytes);
}

void* TBufferPool::Take(size_t size) {
  if (size != size_) {
    if (live_ != 0) {
      auto* prefix = static_cast<TPrefix*>(::operator new(sizeof(TPrefix) + size));
      prefix->slab = nullptr;
      VDB_POISON(prefix, sizeof(TPrefix));
      return prefix + 1;
    }
    // With nothing out, no slab is listed (an emptied one is released at
    // once): only the spare is of the old size.
    if (spare_) {
      GiveBlock(spare_, spare_->bytes);
      spare_ = nullptr;
    }
    size_ = size;
    stride_ = sizeof(TPrefix) + Aligned(std::max<size_t>(size, sizeof(void*)));
    perSlab_ = std::max<size_t>(1, (SlabBytes - Aligned(sizeof(TSlab))) / stride_);
  }
  TSlab* slab = room_ ? room_ : NewSlab();
  std::byte* at;
  if (slab->free) {
    at = static_cast<std::byte*>(slab->free);
    VDB_UNPOISON(at, sizeof(void*));
    slab->free = *reinterpret_cast<void**>(at);
  } else {
    at = slab->Pieces() + slab->carved++ * stride_ + sizeof(TPrefix);
  }
  auto* prefix = reinterpret_cast<TPrefix*>(at) - 1;
  VDB_UNPOISON(prefix, sizeof(TPrefix));
  prefix->slab = slab;
  VDB_POISON(prefix, sizeof(TPrefix));
  VDB_UNPOISON(at, size_);
  ++slab->used;
  ++live_;
  if (slab->used == perSlab_) Unlist(slab);
  return at;
}

void TBufferPool::Give(void* piece) noexcept {
  if (!piece) return;
  auto* prefix = static_cast<TPrefix*>(piece) - 1;
  VDB_UNPOISON(prefix, sizeof(TPrefix));
  TSlab* slab = prefix->slab;
  if (!slab) {
    ::operator delete(prefix);
    return;
  }
  VDB_POISON(prefix, sizeof(TPrefix));
  TBufferPool* pool = slab->pool;
  VDB_POISON(piece, pool->size_);
  VDB_UNPOISON(piece, sizeof(void*));
  *static_cast<void**>(piece) = slab->free;
  VDB_POISON(piece, sizeof(void*));
  slab->free = piece;
  --slab->used;
  --pool->live_;
  if (slab->used == 0) {
    if (slab->listed) pool->Unlist(slab);
    pool->Release(slab);
  } else if (!slab->listed) {
    pool->List(slab);
  }
}

TBufferPool::TSlab* TBufferPool::NewSlab() {
  TSlab* slab = spare_;
  spare_ = nullptr;
  if (!slab) {
    // A slab whose pieces fit in a block takes a whole one.
    const size_t bytes = std::max(SlabBytes, Aligned(sizeof(TSlab)) + perSlab_ * stride_);
    void* memory = TakeBlock(bytes);
    slab = static_cast<TSlab*>(memory);
    slab->bytes = bytes;
    VDB_POISON(slab->Pieces(), perSlab_ * stride_);
  }
  slab->pool = this;
  slab->prev = slab->next = nullptr;
  slab->free = nullptr;
  slab->used = slab->carved = 0;
  slab->listed = false;
  List(slab);
  return slab;
}

void TBufferPool::List(TSlab* slab) noexcept {
  slab->prev = nullptr;
  slab->next = room_;
  if (room_) room_->prev = slab;
  room_ = slab;
  slab->listed = true;
}

void TBufferPool::Unlist(TSlab* slab) noexcept {
  if (slab->prev) slab->prev->next = slab->next;
  else room_ = slab->next;
  if (slab->next) slab->next->prev = slab->prev;
  slab->prev = slab->next = nullptr;
  slab->listed = false;
}

// An empty slab: kept back when none is, so that a cache that takes and
// gives back across a slab's edge does not go to the heap each time.
void TBufferPool::Release(TSlab* slab) noexcept {
  if (slab->listed) Unlist(slab);
  if (!spare_) {
    VDB_POISON(slab->Pieces(), perSlab_ * stride_);
    spare_ = slab;
    return;
  }
  GiveBlock(slab, slab->bytes);
}

}  // namespace vdb
