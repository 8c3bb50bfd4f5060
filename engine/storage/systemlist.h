// TSystemList: the engine's list of untyped pointers. It never owns its
// items; whoever adds them frees them. Count and capacity are limited to
// MaxSystemListSize items; indices and sizes outside their ranges raise
// EListError with the run-time library's list texts (these are not engine
// errors).
#pragma once

#include "engine/storage/vdbhelpers.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

namespace vdb {

constexpr Integer MaxSystemListSize = 262140;  // 0x3FFFC

class TSystemList : public TObject {
  VELMORA_CLASS(TSystemList, TObject)
 public:
  TSystemList() = default;
  ~TSystemList() override;
  TSystemList(const TSystemList&) = delete;
  TSystemList& operator=(const TSystemList&) = delete;

  Integer Add(Pointer item);
  void Insert(Integer index, Pointer item);
  void Delete(Integer index);
  Integer Remove(Pointer item);
  void Exchange(Integer index1, Integer index2);
  void Move(Integer curIndex, Integer newIndex);
  Pointer Get(Integer index) const;
  void Put(Integer index, Pointer item);
  Pointer First() const { return Get(0); }
  Pointer Last() const { return Get(count_ - 1); }
  Integer IndexOf(Pointer item) const;
  TSystemList* Expand();
  void Pack();
  void Clear();
  void Sort(TListSortCompare compare);
  void SetCapacity(Integer newCapacity);
  void SetCount(Integer newCount);

  Integer Count() const { return count_; }
  Integer Capacity() const { return capacity_; }
  Pointer* List() const { return items_; }

 protected:
  virtual void Grow();
  // Raises EListError with `message` formatted with `value` ("%d").
  [[noreturn]] virtual void Error(const AnsiString& message, Integer value) const;

 private:
  Pointer* items_ = nullptr;
  Integer count_ = 0;
  Integer capacity_ = 0;
};

}  // namespace vdb
