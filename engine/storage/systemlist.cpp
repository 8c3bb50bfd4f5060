/*
 * Keeps untyped pointers in one contiguous block that is reallocated as the list grows. Add,
 * Insert and Expand make room through Grow, which goes through SetCapacity, so an array obtained
 * from List() can be stale after any of them. Slots from the count up to the capacity are spare
 * and may still hold pointers of deleted items. Range checks end in Error, which throws before the
 * list has changed.
 */
#include "engine/storage/systemlist.h"

#include <cstring>

#include "engine/storage/vdbhelpers.h"
#include "engine/storage/vdbmemory.h"
#include "platform/rtl/exceptions.h"

namespace vdb {

namespace {
const char* const kIndexError = "List index out of bounds (%d)";
const char* const kCapacityError = "List capacity out of bounds (%d)";
const char* const kCountError = "List count out of bounds (%d)";
}  // namespace

TSystemList::~TSystemList() { Clear(); }

void TSystemList::Error(const AnsiString& message, Integer value) const {
  AnsiString text = message;
  auto at = text.find("%d");
  if (at != AnsiString::npos) text.replace(at, 2, std::to_string(value));
  throw EListError(text);
}

void TSystemList::Grow() {
  // Starting empty, the capacity runs 4, 8, 12, 28, 44, 60, 76, then grows by a quarter: 76 + 19 =
  // 95.
  Integer delta = capacity_ > 64 ? capacity_ / 4 : (capacity_ > 8 ? 16 : 4);
  SetCapacity(capacity_ + delta);
}

Integer TSystemList::Add(Pointer item) {
  Integer result = count_;
  if (result == capacity_) Grow();
  items_[result] = item;
  ++count_;
  return result;
}

void TSystemList::Insert(Integer index, Pointer item) {
  if (index < 0 || index > count_) Error(kIndexError, index);
  if (count_ == capacity_) Grow();
  if (index < count_) std::memmove(items_ + index + 1, items_ + index, sizeof(Pointer) * (count_ - index));
  items_[index] = item;
  ++count_;
}

void TSystemList::Delete(Integer index) {
  if (index < 0 || index >= count_) Error(kIndexError, index);
  --count_;
  // The count is already lowered here: deleting index 1 of 5 items moves 4 - 1 = 3 pointers down.
  if (index < count_) std::memmove(items_ + index, items_ + index + 1, sizeof(Pointer) * (count_ - index));
}

Integer TSystemList::Remove(Pointer item) {
  Integer index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

void TSystemList::Exchange(Integer index1, Integer index2) {
  if (index1 < 0 || index1 >= count_) Error(kIndexError, index1);
  if (index2 < 0 || index2 >= count_) Error(kIndexError, index2);
  Pointer item = items_[index1];
  items_[index1] = items_[index2];
  items_[index2] = item;
}

void TSystemList::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  // Checked before Delete, so a bad target cannot lose the item. The target is the final position:
  // moving 0 to 2 in A B C D gives B C D, then B C A D.
  if (newIndex < 0 || newIndex >= count_) Error(kIndexError, newIndex);
  Pointer item = Get(curIndex);
  Delete(curIndex);
  Insert(newIndex, item);
}

Pointer TSystemList::Get(Integer index) const {
  if (index < 0 || index >= count_) Error(kIndexError, index);
  return items_[index];
}

void TSystemList::Put(Integer index, Pointer item) {
  if (index < 0 || index >= count_) Error(kIndexError, index);
  items_[index] = item;
}

Integer TSystemList::IndexOf(Pointer item) const {
  for (Integer i = 0; i < count_; ++i)
    if (items_[i] == item) return i;
  return -1;
}

TSystemList* TSystemList::Expand() {
  if (count_ == capacity_) Grow();
  return this;
}

void TSystemList::Pack() {
  // Runs backwards because Delete shifts later items down; a forward pass would skip the neighbour
  // of each removed null.
  for (Integer i = count_ - 1; i >= 0; --i)
    if (items_[i] == nullptr) Delete(i);
}

void TSystemList::Clear() {
  // The count goes first, since SetCapacity refuses a capacity below it.
  SetCount(0);
  SetCapacity(0);
}

void TSystemList::Sort(TListSortCompare compare) {
  if (items_ != nullptr && count_ > 0) QuickSort(items_, 0, count_ - 1, compare);
}

void TSystemList::SetCapacity(Integer newCapacity) {
  // The count is never negative, so the first test also rejects negative capacities.
  if (newCapacity < count_ || newCapacity > MaxSystemListSize) Error(kCapacityError, newCapacity);
  if (newCapacity == capacity_) return;
  items_ = static_cast<Pointer*>(
      SafeGlobalReAllocPtr(items_, newCapacity * static_cast<Integer>(sizeof(Pointer)), GMEM_ZEROMOVEABLE));
  capacity_ = newCapacity;
}

void TSystemList::SetCount(Integer newCount) {
  if (newCount < 0 || newCount > MaxSystemListSize) Error(kCountError, newCount);
  if (newCount > capacity_) SetCapacity(newCount);
  // Spare slots can hold old pointers after a Delete or a lowered count, so new items are nulled
  // here.
  if (newCount > count_) std::memset(items_ + count_, 0, sizeof(Pointer) * (newCount - count_));
  count_ = newCount;
}

}  // namespace vdb
