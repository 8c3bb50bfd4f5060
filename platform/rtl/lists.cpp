/*
 * Implements a growable array of untyped pointers and a packed set of bits. The list stores
 * addresses and never frees what they point to, so ownership stays with its user; an index is
 * checked before the array is changed. The bit set keeps 64 flags to a word, grows when a flag
 * past its end is written and reads as clear there.
 */
#include "platform/rtl/lists.h"

#include <algorithm>
#include <limits>

#include "platform/rtl/exceptions.h"

TList::~TList() = default;

void TList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (%d)", {index});
}

void TList::SetCount(int count) {
  if (count < 0) throw EListError("List count out of bounds (%d)", {count});
  // Growing fills the new places with nullptr; shrinking drops the pointers at the end.
  items_.resize(static_cast<size_t>(count), nullptr);
}

void TList::SetCapacity(int capacity) {
  if (capacity < Count()) throw EListError("List capacity out of bounds (%d)", {capacity});
  // reserve does not shrink, so a value between Count() and the present capacity changes nothing.
  items_.reserve(static_cast<size_t>(capacity));
}

void* TList::Items(int index) const {
  CheckIndex(index);
  return items_[static_cast<size_t>(index)];
}

void TList::SetItems(int index, void* item) {
  CheckIndex(index);
  items_[static_cast<size_t>(index)] = item;
}

int TList::Add(void* item) {
  items_.push_back(item);
  return Count() - 1;
}

void TList::Insert(int index, void* item) {
  // An index equal to Count() is allowed, unlike in CheckIndex, and appends.
  if (index < 0 || index > Count()) throw EListError("List index out of bounds (%d)", {index});
  items_.insert(items_.begin() + index, item);
}

void TList::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

// Takes out the first match alone and returns the index it had, or -1 if there was none.
int TList::Remove(void* item) {
  int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void* TList::Extract(void* item) {
  return Remove(item) >= 0 ? item : nullptr;
}

int TList::IndexOf(const void* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TList::Clear() { items_.clear(); }

void TList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
}

void TList::Move(int cur_index, int new_index) {
  if (cur_index == new_index) return;
  CheckIndex(cur_index);
  CheckIndex(new_index);
  void* item = items_[static_cast<size_t>(cur_index)];
  items_.erase(items_.begin() + cur_index);
  // new_index is the final position, counted after the removal: moving 0 to 2 in A B C D leaves B
  // C D, then B C A D.
  items_.insert(items_.begin() + new_index, item);
}

void TList::Pack() { items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end()); }

void TList::Sort(const std::function<int(void*, void*)>& compare) {
  // Items that compare as equal keep their order. The callback must order items consistently, as
  // std::stable_sort requires.
  std::stable_sort(items_.begin(), items_.end(), [&](void* a, void* b) { return compare(a, b) < 0; });
}

// ---- TBits -------------------------------------------------------------------------------

void TBits::SetSize(int size) {
  if (size < 0) throw EBitsError("Bits index out of range");
  // Rounds up to whole words: 65 bits need 2. Int64 keeps the addition from overflowing for sizes
  // near the int limit.
  std::vector<std::uint64_t> words(static_cast<size_t>((Int64{size} + 63) / 64), 0);
  for (size_t i = 0; i < words.size() && i < words_.size(); ++i) words[i] = words_[i];
  // Bits beyond the new size are cleared so that growing again shows them clear.
  if (size % 64 != 0 && !words.empty()) words.back() &= (std::uint64_t{1} << (size % 64)) - 1;
  words_ = std::move(words);
  size_ = size;
}

bool TBits::Bits(int index) const {
  if (index < 0) throw EBitsError("Bits index out of range");
  if (index >= size_) return false;
  return (words_[static_cast<size_t>(index / 64)] >> (index % 64)) & 1;
}

void TBits::SetBits(int index, bool value) {
  // The last index has no size past it to grow to.
  if (index < 0 || index == std::numeric_limits<int>::max()) throw EBitsError("Bits index out of range");
  // Writing false past the end grows the set as well.
  if (index >= size_) SetSize(index + 1);
  std::uint64_t mask = std::uint64_t{1} << (index % 64);
  if (value)
    words_[static_cast<size_t>(index / 64)] |= mask;
  else
    words_[static_cast<size_t>(index / 64)] &= ~mask;
}

int TBits::OpenBit() const {
  for (size_t w = 0; w < words_.size(); ++w) {
    // A full word is skipped first because __builtin_ctzll is undefined for 0.
    if (words_[w] != ~std::uint64_t{0}) {
      int bit = static_cast<int>(w * 64) + __builtin_ctzll(~words_[w]);
      // Unused bits of the last word are clear, so with 3 bits all set the search finds bit 3,
      // which equals the size and means none is open.
      return std::min(bit, size_);
    }
  }
  return size_;
}

