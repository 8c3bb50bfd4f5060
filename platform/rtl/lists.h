// TList, a list of pointers that owns nothing, and TBits, a growable array of
// bits. Indexes are 0-based; a bad index raises EListError "List index out of
// bounds (i)" / EBitsError "Bits index out of range".
#pragma once

#include <functional>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

class TList : public TObject {
  VELMORA_CLASS(TList, TObject)
 public:
  TList() = default;
  ~TList() override;

  int Count() const { return static_cast<int>(items_.size()); }
  // Growing adds null pointers; shrinking drops the last items.
  void SetCount(int count);
  int Capacity() const { return static_cast<int>(items_.capacity()); }
  void SetCapacity(int capacity);

  void* Items(int index) const;
  void SetItems(int index, void* item);
  void* operator[](int index) const { return Items(index); }
  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }

  // Returns the new item's index.
  int Add(void* item);
  void Insert(int index, void* item);
  void Delete(int index);
  // Removes the first occurrence; returns its former index or -1.
  int Remove(void* item);
  // Removes the first occurrence and returns it, or null.
  void* Extract(void* item);
  int IndexOf(const void* item) const;
  void Clear();
  void Exchange(int index1, int index2);
  void Move(int cur_index, int new_index);
  // Drops every null pointer.
  void Pack();
  // compare(a, b) < 0 when a goes before b.
  void Sort(const std::function<int(void*, void*)>& compare);
  const std::vector<void*>& List() const { return items_; }

 private:
  void CheckIndex(int index) const;
  std::vector<void*> items_;
};

class TBits : public TObject {
  VELMORA_CLASS(TBits, TObject)
 public:
  int Size() const { return size_; }
  // New bits are clear.
  void SetSize(int size);
  // Reading past the end gives false; writing past it grows the array.
  bool Bits(int index) const;
  void SetBits(int index, bool value);
  // The index of the lowest clear bit; Size() when every bit is set.
  int OpenBit() const;

 private:
  std::vector<std::uint64_t> words_;
  int size_ = 0;
};
