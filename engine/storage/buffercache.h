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
#include <memory>
#include <type_traits>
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

// The buffers of one cache in their order, linked through a node that each
// buffer holds in its cache entry: putting a buffer in or taking it out
// costs no call on the heap. The list owns its buffers; iterating gives a
// handle per buffer that is used as the owning pointer would be.
template <class T>
class TBufferList {
 public:
  struct Handle {
    T* item = nullptr;
    T* get() const { return item; }
    T* operator->() const { return item; }
    T& operator*() const { return *item; }
  };
  struct Node {
    Node* prev = nullptr;
    Node* next = nullptr;
    Handle self;
  };

  template <bool Const>
  class Iter {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = Handle;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const Handle*, Handle*>;
    using reference = std::conditional_t<Const, const Handle&, Handle&>;

    Iter() = default;
    explicit Iter(Node* n) : node(n) {}
    template <bool C = Const, std::enable_if_t<C, int> = 0>
    Iter(const Iter<false>& other) : node(other.node) {}

    reference operator*() const { return node->self; }
    pointer operator->() const { return &node->self; }
    Iter& operator++() {
      node = node->next;
      return *this;
    }
    Iter operator++(int) {
      Iter before = *this;
      node = node->next;
      return before;
    }
    Iter& operator--() {
      node = node->prev;
      return *this;
    }
    Iter operator--(int) {
      Iter before = *this;
      node = node->prev;
      return before;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.node == b.node; }

    Node* node = nullptr;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  TBufferList() { head_.prev = head_.next = &head_; }
  ~TBufferList() { clear(); }
  TBufferList(const TBufferList&) = delete;
  TBufferList& operator=(const TBufferList&) = delete;

  iterator begin() { return iterator(head_.next); }
  iterator end() { return iterator(&head_); }
  const_iterator begin() const { return const_iterator(head_.next); }
  const_iterator end() const { return const_iterator(const_cast<Node*>(&head_)); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  Handle& front() { return head_.next->self; }
  const Handle& front() const { return head_.next->self; }
  Handle& back() { return head_.prev->self; }
  const Handle& back() const { return head_.prev->self; }

  // Links in `item`, whose node is `node`, before `pos`; the list owns it.
  void Insert(iterator pos, Node& node, T* item) {
    node.self.item = item;
    Link(pos.node, &node);
    ++size_;
  }
  // Moves the buffer at `it` before `pos`.
  void Move(iterator pos, iterator it) {
    if (pos == it) return;
    Unlink(it.node);
    Link(pos.node, it.node);
  }
  // Takes the buffer at `it` out and destroys it.
  void Erase(iterator it) {
    Node* node = it.node;
    T* item = node->self.item;
    Unlink(node);
    --size_;
    TBufferDelete<T>{}(item);
  }
  void PopBack() { Erase(iterator(head_.prev)); }
  void clear() {
    while (!empty()) Erase(begin());
  }

 private:
  static void Link(Node* before, Node* node) {
    node->next = before;
    node->prev = before->prev;
    before->prev->next = node;
    before->prev = node;
  }
  static void Unlink(Node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = node->next = nullptr;
  }

  Node head_;  // before the first buffer and after the last
  size_t size_ = 0;
};

template <class T>
class TBufferCache {
 public:
  using Owned = std::unique_ptr<T, TBufferDelete<T>>;
  using List = TBufferList<T>;
  // What a buffer holds of its place in the cache.
  struct Entry {
    typename List::Node node;
    TBufferCache* cache = nullptr;
    bool parked = false;
    bool listed = false;
    bool probation = false;
  };

  TBufferCache() = default;
  TBufferCache(const TBufferCache&) = delete;
  TBufferCache& operator=(const TBufferCache&) = delete;

  // Most recently used first; then the buffers on probation, most recently
  // used first; parked buffers last.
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
    T* item = owned.release();
    Entry& e = item->cacheEntry_;
    items_.Insert(items_.begin(), e.node, item);
    e.cache = this;
    e.parked = false;
    if (item->CacheKey() != 0) index_.Set(item->CacheKey(), item);
    return item;
  }

  // Moves a buffer to the front; one on probation leaves it.
  void MoveToFront(T* item) {
    Entry& e = item->cacheEntry_;
    if (e.parked) Unpark(item);
    if (e.probation) LeaveProbation(item);
    items_.Move(items_.begin(), Position(item));
  }

  // --- probation ---------------------------------------------------------------
  // Buffers on probation stand together behind the others (and before the
  // parked ones), the first to go: the owner puts there the buffers that
  // have not yet shown it a reason to be kept.
  size_t OnProbation() const { return probation_; }
  static bool IsOnProbation(const T* item) { return item->cacheEntry_.probation; }
  // Puts a buffer first among those on probation (from wherever it stood).
  void ToProbation(T* item) {
    Entry& e = item->cacheEntry_;
    if (e.probation && Position(item) == firstProbation_) return;
    if (e.parked) Unpark(item);
    if (e.probation) LeaveProbation(item);
    items_.Move(ProbationBegin(), Position(item));
    e.probation = true;
    ++probation_;
    firstProbation_ = Position(item);
  }
  // The least recently used buffer not on probation (nor parked); null when
  // there is none.
  T* LeastKept() {
    auto boundary = ProbationBegin();
    return boundary == items_.begin() ? nullptr : std::prev(boundary)->get();
  }
  // The least recently used buffer that is not parked; null when none.
  T* Least() { return firstParked_ == items_.begin() ? nullptr : std::prev(firstParked_)->get(); }
  // LeastKept goes on probation, first among those there.
  void DemoteLeastKept() {
    if (T* item = LeastKept()) ToProbation(item);
  }
  // No buffer is on probation any more; they stay where they stand.
  void EndProbation() {
    for (auto it = items_.begin(); it != items_.end(); ++it) (*it)->cacheEntry_.probation = false;
    probation_ = 0;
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
        if (item->cacheEntry_.probation) LeaveProbation(item);
        // Becomes the first parked buffer; the walk goes on before the place
        // it left.
        if (it == firstParked_) {
          it = candidate;
        } else {
          items_.Move(firstParked_, candidate);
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
    // They would stand behind those on probation.
    if (firstParked_ != items_.end() && probation_ > 0) EndProbation();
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
      if (item->cacheEntry_.probation) LeaveProbation(item);
      Forget(item);
      items_.PopBack();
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
    if (e.probation) LeaveProbation(item);
    if (e.listed) changed_.erase(std::remove(changed_.begin(), changed_.end(), item), changed_.end());
    Forget(item);
    items_.Erase(Position(item));
  }

  void clear() {
    ++drops_;
    items_.clear();
    index_.Clear();
    changed_.clear();
    firstParked_ = items_.end();
    probation_ = 0;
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
    if (Position(item) == firstParked_) ++firstParked_;
    e.parked = false;
  }
  // Where the buffers on probation begin (the first parked one, or the end,
  // when none is on probation).
  typename List::iterator ProbationBegin() const { return probation_ > 0 ? firstProbation_ : firstParked_; }
  void LeaveProbation(T* item) {
    if (Position(item) == firstProbation_) ++firstProbation_;
    item->cacheEntry_.probation = false;
    --probation_;
  }
  static typename List::iterator Position(T* item) { return typename List::iterator(&item->cacheEntry_.node); }
  void Forget(T* item) {
    index_.Erase(item->CacheKey(), item);
  }

  List items_;
  TKeyTable<T> index_;
  typename List::iterator firstParked_ = items_.end();
  // The first buffer on probation, while probation_ is above 0.
  typename List::iterator firstProbation_ = items_.end();
  size_t probation_ = 0;
  // Buffers modified since a flush last took them.
  std::vector<T*> changed_;
  Cardinal drops_ = 0;
};


}  // namespace vdb
