// The buffers of one cache of a table: its records, the pages of one index
// key or its BLOB blocks. Every operation the engine performs per change or
// per miss costs the same however many buffers are cached:
//   - the buffers are kept most recently used first in a list, and found by
//     their key (record number or file offset; 0 means none) through a hash;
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
#include <unordered_map>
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

template <class T>
class TBufferCache {
 public:
  using List = std::list<std::unique_ptr<T>>;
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
    auto hit = index_.find(key);
    if (hit == index_.end()) return nullptr;
    T* item = hit->second;
    // A key changed without telling the cache leaves a stale entry behind.
    if (item->CacheKey() != key) {
      index_.erase(hit);
      return nullptr;
    }
    return item;
  }

  // Adds a new buffer at the front.
  T* AddFront(std::unique_ptr<T> owned) {
    T* item = owned.get();
    items_.push_front(std::move(owned));
    Entry& e = item->cacheEntry_;
    e.position = items_.begin();
    e.cache = this;
    e.parked = false;
    if (item->CacheKey() != 0) index_[item->CacheKey()] = item;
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
    if (before != 0) {
      auto hit = index_.find(before);
      if (hit != index_.end() && hit->second == item) index_.erase(hit);
    }
    Cardinal now = item->CacheKey();
    if (now != 0) index_[now] = item;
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
    index_.rehash(0);
    if (changed_.capacity() > 4 * changed_.size() + 64) changed_.shrink_to_fit();
  }

  void clear() {
    items_.clear();
    index_.clear();
    changed_.clear();
    firstParked_ = items_.end();
  }

  // Forgets every key (the buffers stay, with key 0 afterwards).
  void ForgetKeys() { index_.clear(); }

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
    Cardinal key = item->CacheKey();
    auto hit = index_.find(key);
    if (key != 0 && hit != index_.end() && hit->second == item) index_.erase(hit);
  }

  List items_;
  std::unordered_map<Cardinal, T*> index_;
  typename List::iterator firstParked_ = items_.end();
  // Buffers modified since a flush last took them.
  std::vector<T*> changed_;
};


}  // namespace vdb
