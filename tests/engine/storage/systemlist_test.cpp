// TSystemList: growth, bounds with the run-time library's list texts, and the
// list operations at their edges.
#include <gtest/gtest.h>

#include <vector>

#include "engine/storage/systemlist.h"
#include "platform/rtl/exceptions.h"

namespace vdb {
namespace {

// Drives TSystemList through growth, refused arguments, editing and sorting, and compares what it
// holds with literal or independently sorted results. The list stores bare pointers, so P turns
// small integers into pointer values that are never dereferenced, and Items turns the whole list
// back into integers. That lets one vector comparison check order, count and content together.
Pointer P(intptr_t n) { return reinterpret_cast<Pointer>(n); }

std::vector<intptr_t> Items(const TSystemList& list) {
  std::vector<intptr_t> out;
  for (Integer i = 0; i < list.Count(); ++i) out.push_back(reinterpret_cast<intptr_t>(list.Get(i)));
  return out;
}

TEST(VdbSystemList, CapacityGrowsInTheFixedSteps) {
  TSystemList list;
  std::vector<Integer> seen;
  for (int i = 0; i < 96; ++i) {
    Integer before = list.Capacity();
    EXPECT_EQ(list.Add(P(i + 1)), i);
    // Only changes are kept. The steps are 4 up to capacity 8, 16 up to 60, then a quarter rounded
    // down: 76 + 19 = 95, 95 + 23 = 118. The 96th Add finds 95 slots full and causes the last
    // step.
    if (list.Capacity() != before) seen.push_back(list.Capacity());
  }
  EXPECT_EQ(seen, (std::vector<Integer>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
}

TEST(VdbSystemList, OutOfRangeRaisesListErrorWithTheValue) {
  TSystemList list;
  list.Add(P(1));
  list.Add(P(2));
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {"get -1", [&] { list.Get(-1); }, "List index out of bounds (-1)"},
      {"get count", [&] { list.Get(2); }, "List index out of bounds (2)"},
      {"put count", [&] { list.Put(2, nullptr); }, "List index out of bounds (2)"},
      {"insert count+1", [&] { list.Insert(3, nullptr); }, "List index out of bounds (3)"},
      {"delete count", [&] { list.Delete(2); }, "List index out of bounds (2)"},
      {"exchange", [&] { list.Exchange(0, 5); }, "List index out of bounds (5)"},
      {"move", [&] { list.Move(0, 2); }, "List index out of bounds (2)"},
      {"capacity over", [&] { list.SetCapacity(262141); }, "List capacity out of bounds (262141)"},
      {"capacity below count", [&] { list.SetCapacity(1); }, "List capacity out of bounds (1)"},
      {"count -1", [&] { list.SetCount(-1); }, "List count out of bounds (-1)"},
      {"count over", [&] { list.SetCount(262141); }, "List count out of bounds (262141)"},
  };
  // All cases share one list of two items, so a refused call that still altered it would show in
  // the comparison after the loop.
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": nothing raised";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), c.text) << c.what;
    }
  }
  EXPECT_EQ(Items(list), (std::vector<intptr_t>{1, 2}));  // unchanged by the refusals
}

TEST(VdbSystemList, EditingOperations) {
  TSystemList list;
  for (int i = 1; i <= 4; ++i) list.Add(P(i));
  list.Insert(0, P(9));
  list.Insert(list.Count(), P(8));
  EXPECT_EQ(Items(list), (std::vector<intptr_t>{9, 1, 2, 3, 4, 8}));
  // The target is the index after removal: 9 leaves slot 0, the rest shift down, and it lands in
  // slot 5, the last.
  list.Move(0, 5);
  EXPECT_EQ(Items(list), (std::vector<intptr_t>{1, 2, 3, 4, 8, 9}));
  list.Move(2, 2);
  list.Exchange(0, 5);
  EXPECT_EQ(Items(list), (std::vector<intptr_t>{9, 2, 3, 4, 8, 1}));
  EXPECT_EQ(list.Remove(P(4)), 3);
  EXPECT_EQ(list.Remove(P(4)), -1);
  EXPECT_EQ(list.IndexOf(P(8)), 3);
  // Five items remain, so slots 5 and 6 are added. Put fills slot 5, and Pack then drops only slot
  // 6.
  list.SetCount(7);  // new slots are null
  list.Put(5, P(5));
  list.Pack();
  EXPECT_EQ(Items(list), (std::vector<intptr_t>{9, 2, 3, 8, 1, 5}));
  EXPECT_EQ(list.First(), P(9));
  EXPECT_EQ(list.Last(), P(5));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(VdbSystemList, SortOrdersByTheCompareFunction) {
  auto compare = [](Pointer a, Pointer b) -> int {
    // Comparing as integers and returning only a sign avoids squeezing a pointer-wide difference
    // into an int.
    auto x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  };
  // Covers empty, single, repeated, already ordered, reversed and all-equal input.
  for (std::vector<intptr_t> input : {std::vector<intptr_t>{}, {5}, {3, 1, 2, 3, 1}, {1, 2, 3, 4, 5, 6},
                                      {9, 8, 7, 6, 5, 4, 3, 2, 1}, {4, 4, 4, 4}}) {
    TSystemList list;
    for (intptr_t v : input) list.Add(P(v));
    list.Sort(compare);
    std::vector<intptr_t> expected = input;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Items(list), expected);
  }
}

}  // namespace
}  // namespace vdb
