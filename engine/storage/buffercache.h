// The buffers of one cache of a table: its records, the pages of one index
// key or its BLOB blocks. Every operation the engine performs per change or
// per miss costs the same however many buffers are cached:
//   - the buffers are kept most recently used first in a list, and found by
//     their key (record number or file offset; 0 means none) through a hash
//     table of their own (TKeyTable);
//   - a search for a buffer to reuse walks from the least recently used end
//     and parks at the very end the buffers a transaction keeps changed, so
//     that no later search walks over them again; a flush, a hit or the end
//     of the transaction takes them back;
//   - use counts are released all at once by advancing an epoch (TUseCount);
//   - a buffer that becomes modified is listed once (Changed), so that a
//     flush takes the changed buffers without looking at the others.
//
// The buffer type provides CacheKey() and holds a TBufferCache<T>::Entry.
// The cache owns the buffers. Used by one thread at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <list>
#include <memory>
#include <unordered_set>
#include <vector>

#include "platform/rtl/types.h"

namespace vdb {

// A buffer's use count, released in constant time: a count taken in an
// earlier epoch of its cache counts as zero.
class TUseCount {
 public:
  explicit TUseCount(const Cardinal* epoch) : epoch_(epoch), seen_(epoch ? *epoch : 0) {}
  Word Get() const { return Current() ? count_ : 0; }
  // False when the count is already `limit`.
  bool Inc(Word limit) {
    Refresh();
    if (count_ >= limit) return false;
    ++count_;
    return true;
  }
  void Dec() {
    Refresh();
    if (count_ > 0) --count_;
  }
  void Clear() {
    Refresh();
    count_ = 0;
  }

 private:
  bool Current() const { return !epoch_ || seen_ == *epoch_; }
  void Refresh() {
    if (Current()) return;
    seen_ = *epoch_;
    count_ = 0;
  }
  const Cardinal* epoch_;
  Cardinal seen_;
  Word count_ = 0;
};

// Buffers by their key, in one array probed linearly (no allocation per
// buffer, one cache line per lookup as a rule). Key 0 marks a free slot:
// no buffer is found by key 0. At most half the slots are used.
template <class T>
class TKeyTable {
 public:
  T* Find(Cardinal key) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return slots_[i].item;
      if (slots_[i].key == 0) return nullptr;
    }
  }

  void Set(Cardinal key, T* item) {
    if (2 * (used_ + 1) > slots_.size()) Resize(std::max<size_t>(16, 2 * slots_.size()));
    size_t i = Home(key);
    for (; slots_[i].key != 0; i = (i + 1) & mask_) {
      if (slots_[i].key == key) {
        slots_[i].item = item;
        return;
      }
    }
    slots_[i] = {key, item};
    ++used_;
  }

  // Removes the key when it is `item`'s (any buffer's when item is null).
  void Erase(Cardinal key, const T* item = nullptr) {
    if (slots_.empty() || key == 0) return;
    size_t i = Home(key);
    for (; slots_[i].key != key; i = (i + 1) & mask_)
      if (slots_[i].key == 0) return;
    if (item && slots_[i].item != item) return;
    // Later slots of the run move back where their probe allows, so that no
    // lookup stops at the hole.
    for (size_t j = (i + 1) & mask_; slots_[j].key != 0; j = (j + 1) & mask_) {
      size_t home = Home(slots_[j].key);
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = {};
    --used_;
  }

  void Clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    mask_ = 0;
    used_ = 0;
  }

  // Gives back the room of keys erased (after a transaction grew the cache).
  void Fit() {
    size_t wanted = 16;
    while (wanted < 2 * used_) wanted *= 2;
    if (wanted < slots_.size()) Resize(wanted);
  }

 private:
  struct Slot {
    Cardinal key = 0;
    T* item = nullptr;
  };
  size_t Home(Cardinal key) const { return (static_cast<size_t>(key) * 0x9E3779B97F4A7C15ull >> 32) & mask_; }
  void Resize(size_t size) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    used_ = 0;
    for (const Slot& s : old)
      if (s.key != 0) Set(s.key, s.item);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
};

// How a cache destroys a buffer it owns: through the buffer type's Destroy
// where it has one (buffers carved from a pool), else by delete.
template <class T>
struct TBufferDelete {
  void operator()(T* item) const noexcept {
    if constexpr (requires { T::Destroy(item); }) {
      T::Destroy(item);
    } else {
      delete item;
    }
  }
};

template <class T>
class TBufferCache {
 public:
  using Owned = std::unique_ptr<T, TBufferDelete<T>>;
  using List = std::list<Owned>;
  // What a buffer holds of its place in the cache.
  struct Entry {
    typename List::iterator position{};
    TBufferCache* cache = nullptr;
    bool parked = false;
    bool listed = false;
  };

  TBufferCache() = default;
  TBufferCache(const TBufferCache&) = delete;
  TBufferCache& operator=(const TBufferCache&) = delete;

  // Most recently used first; parked buffers last.
  const List& Items() const { return items_; }
  // Counts the times buffers were destroyed: a pointer to a buffer taken
  // while it had some value stays valid while it keeps that value.
  Cardinal Drops() const { return drops_; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  // The buffer with that key, moved to the front; null when none.
  T* Find(Cardinal key) {
    T* item = Peek(key);
    if (item) MoveToFront(item);
    return item;
  }

  // The buffer with that key, left where it is.
  T* Peek(Cardinal key) {
    if (key == 0) return nullptr;
    T* item = index_.Find(key);
    if (!item) return nullptr;
    // A key changed without telling the cache leaves a stale entry behind.
    if (item->CacheKey() != key) {
      index_.Erase(key);
      return nullptr;
    }
    return item;
  }

  // Adds a new buffer at the front.
  T* AddFront(Owned owned) {
    T* item = owned.get();
    items_.push_front(std::move(owned));
    Entry& e = item->cacheEntry_;
    e.position = items_.begin();
    e.cache = this;
    e.parked = false;
    if (item->CacheKey() != 0) index_.Set(item->CacheKey(), item);
    return item;
  }

  void MoveToFront(T* item) {
    Entry& e = item->cacheEntry_;
    if (e.parked) Unpark(item);
    if (e.position != items_.begin()) items_.splice(items_.begin(), items_, e.position);
  }

  // Tells the cache holding `item` (if any) that its key changed from
  // `before`: called by the buffer's own setter.
  static void KeyChanged(T* item, Cardinal before) {
    TBufferCache* cache = item->cacheEntry_.cache;
    if (cache && item->CacheKey() != before) cache->Rekey(item, before);
  }

 private:
  void Rekey(T* item, Cardinal before) {
    index_.Erase(before, item);
    Cardinal now = item->CacheKey();
    if (now != 0) index_.Set(now, item);
  }

 public:
  // A buffer became modified: listed for the next flush, once.
  static void Changed(T* item) {
    Entry& e = item->cacheEntry_;
    if (!e.cache || e.listed) return;
    e.listed = true;
    e.cache->changed_.push_back(item);
  }

  // Whether a listed buffer satisfies `pending`: a buffer that became
  // modified stays listed until a flush takes it, so this sees every one.
  template <class Pending>
  bool AnyListed(Pending pending) const {
    for (const T* item : changed_)
      if (pending(*item)) return true;
    return false;
  }

  // The listed buffers still modified, for a flush; those `stays` accepts
  // (changed but not to be written now) stay listed.
  template <class Stays>
  std::vector<T*> TakeChanged(Stays stays) {
    std::vector<T*> taken;
    size_t kept = 0;
    for (T* item : changed_) {
      if (stays(*item)) {
        changed_[kept++] = item;
      } else {
        item->cacheEntry_.listed = false;
        if (item->Modified()) taken.push_back(item);
      }
    }
    changed_.resize(kept);
    return taken;
  }

  // Writes buffers taken by TakeChanged; those a failure leaves modified are
  // listed again for the next flush.
  template <class Write>
  static void WriteTaken(const std::vector<T*>& taken, Write write) {
    try {
      write(taken);
    } catch (...) {
      for (T* item : taken)
        if (item->Modified()) Changed(item);
      throw;
    }
  }

  // Walks from the least recently used buffer that is not parked towards
  // the front for the first that `reusable` accepts, moves it to the front
  // and returns it; buffers that `keep` says stay changed until the
  // transaction ends are parked on the way. Null when none is found.
  template <class Reusable, class Keep>
  T* TakeLeastRecent(Reusable reusable, Keep keep) {
    auto it = firstParked_;
    while (it != items_.begin()) {
      auto candidate = std::prev(it);
      T* item = candidate->get();
      if (reusable(*item)) {
        // The next search starts at the buffer before this one: it is asked
        // for while this one is used.
        if (candidate != items_.begin()) __builtin_prefetch(std::prev(candidate)->get());
        MoveToFront(item);
        return item;
      }
      if (keep(*item)) {
        // Becomes the first parked buffer; the walk goes on before the place
        // it left.
        if (it == firstParked_) {
          it = candidate;
        } else {
          items_.splice(firstParked_, items_, candidate);
        }
        firstParked_ = candidate;
        item->cacheEntry_.parked = true;
      } else {
        it = candidate;
      }
    }
    return nullptr;
  }

  // Every parked buffer becomes an ordinary least recently used one.
  void UnparkAll() {
    for (auto it = firstParked_; it != items_.end(); ++it) (*it)->cacheEntry_.parked = false;
    firstParked_ = items_.end();
  }

  // Drops the least recently used buffers beyond `count`; the hash shrinks
  // with them (after a transaction grew the cache).
  void Truncate(size_t count) {
    if (items_.size() <= count) return;
    ++drops_;
    std::unordered_set<const T*> listed;
    auto it = items_.end();
    for (size_t n = items_.size() - count; n > 0; --n) {
      --it;
      if ((*it)->cacheEntry_.listed) listed.insert(it->get());
    }
    if (!listed.empty())
      changed_.erase(std::remove_if(changed_.begin(), changed_.end(), [&](const T* p) { return listed.count(p) != 0; }),
                     changed_.end());
    while (items_.size() > count) {
      T* item = items_.back().get();
      if (item->cacheEntry_.parked) Unpark(item);
      Forget(item);
      items_.pop_back();
    }
    index_.Fit();
    if (changed_.capacity() > 4 * changed_.size() + 64) changed_.shrink_to_fit();
  }

  // Drops one buffer wherever it stands, written or not: the caller has
  // written what it needs of it.
  void Drop(T* item) {
    ++drops_;
    Entry& e = item->cacheEntry_;
    if (e.parked) Unpark(item);
    if (e.listed) changed_.erase(std::remove(changed_.begin(), changed_.end(), item), changed_.end());
    Forget(item);
    items_.erase(e.position);
  }

  void clear() {
    ++drops_;
    items_.clear();
    index_.Clear();
    changed_.clear();
    firstParked_ = items_.end();
  }

  // Forgets every key (the buffers stay, with key 0 afterwards).
  void ForgetKeys() { index_.Clear(); }

  // Forgets every change listed (the buffers were dropped unwritten).
  void ForgetChanges() {
    for (T* item : changed_) item->cacheEntry_.listed = false;
    changed_.clear();
  }

 private:
  void Unpark(T* item) {
    Entry& e = item->cacheEntry_;
    if (e.position == firstParked_) ++firstParked_;
    e.parked = false;
  }
  void Forget(T* item) {
    index_.Erase(item->CacheKey(), item);
  }

  List items_;
  TKeyTable<T> index_;
  typename List::iterator firstParked_ = items_.end();
  // Buffers modified since a flush last took them.
  std::vector<T*> changed_;
  Cardinal drops_ = 0;
};


}  // namespace vdb
