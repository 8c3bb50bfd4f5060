/*
 * Takes one TList and one TBits through a run of calls, so each expected index depends on the
 * steps before it.
 */
#include "platform/rtl/lists.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/rtl/exceptions.h"

namespace {

TEST(RtlList, HoldsPointersWithoutOwningThem) {
  int a = 1, b = 2, c = 3;
  TList list;
  EXPECT_EQ(list.Add(&a), 0);
  list.Add(&b);
  list.Add(&c);
  list.Insert(0, &c);
  EXPECT_EQ(list.IndexOf(&c), 0);
  // The list is c, a, b, c at this point; Remove takes out the first match and leaves a, b, c.
  EXPECT_EQ(list.Remove(&c), 0);
  EXPECT_EQ(list.Last(), &c);
  EXPECT_EQ(list.Remove(&list), -1);
  // The move gives c, a, b, and the exchange further down b, a, c.
  list.Move(2, 0);
  EXPECT_EQ(list.First(), &c);
  list.Exchange(0, 2);
  EXPECT_EQ(list.Items(2), &c);
  list.Add(nullptr);
  // Pack drops the null entry, which the sort callback below would otherwise dereference.
  list.Pack();
  EXPECT_EQ(list.Count(), 3);
  list.Sort([](void* x, void* y) { return *static_cast<int*>(x) - *static_cast<int*>(y); });
  EXPECT_EQ(list[0], &a);
  EXPECT_EQ(list[2], &c);
  try {
    list.Delete(3);
    ADD_FAILURE();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (3)");
  }
  EXPECT_THROW(list.Items(-1), EListError);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(a + b + c, 6);  // nothing was freed
}

TEST(RtlBits, OpenBitFindsTheLowestClearBitAndTheArrayGrows) {
  TBits bits;
  EXPECT_EQ(bits.OpenBit(), 0);
  for (int i = 0; i < 130; ++i) bits.SetBits(i, true);
  EXPECT_EQ(bits.Size(), 130);
  // With no clear bit left, the answer is the index just past the end.
  EXPECT_EQ(bits.OpenBit(), 130);
  bits.SetBits(64, false);
  EXPECT_EQ(bits.OpenBit(), 64);
  bits.SetBits(3, false);
  EXPECT_EQ(bits.OpenBit(), 3);
  EXPECT_FALSE(bits.Bits(500));
  bits.SetSize(2);
  bits.SetSize(100);
  EXPECT_FALSE(bits.Bits(50));  // shrinking forgot the old bits
  EXPECT_EQ(bits.OpenBit(), 2);
  EXPECT_THROW(bits.SetBits(-1, true), EBitsError);
  // The size needed for this index, one more than it, does not fit an int.
  EXPECT_THROW(bits.SetBits(std::numeric_limits<int>::max(), true), EBitsError);
  EXPECT_FALSE(bits.Bits(std::numeric_limits<int>::max()));
  EXPECT_EQ(bits.Size(), 100);
}

}  // namespace
