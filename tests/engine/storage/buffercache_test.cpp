// The hash table that finds cached buffers by key, against a map that
// holds the same keys: a run of random sets and erases over keys that crowd
// together (record numbers, file offsets of one size) must find exactly
// what the map finds after every step. The pool the buffers are carved
// from: pieces that never overlap, through slabs filled, emptied and reused,
// and a change of size while pieces of the old one are still out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine/storage/buffercache.h"
#include "engine/storage/bufferpool.h"

namespace vdb {
namespace {

struct Item {
  int id;
};

struct KeyRun {
  const char* name;
  Cardinal step;  // keys are multiples of this
  Cardinal spread;  // and below spread * step
};

TEST(KeyTable, FindsWhatAMapFindsThroughSetsAndErases) {
  const KeyRun runs[] = {{"record numbers", 1, 300}, {"index pages", 4096, 300}, {"BLOB blocks", 128, 3000}};
  for (const KeyRun& run : runs) {
    SCOPED_TRACE(run.name);
    std::vector<Item> items(64);
    for (int i = 0; i < 64; ++i) items[static_cast<size_t>(i)].id = i;
    TKeyTable<Item> table;
    std::map<Cardinal, Item*> model;
    std::mt19937 rng(7);
    for (int step = 0; step < 20000; ++step) {
      Cardinal key = (1 + rng() % run.spread) * run.step;
      Item* item = &items[rng() % items.size()];
      switch (rng() % 4) {
        case 0:
        case 1:
          table.Set(key, item);
          model[key] = item;
          break;
        case 2: {
          // Erased only when the key is this item's.
          table.Erase(key, item);
          auto hit = model.find(key);
          if (hit != model.end() && hit->second == item) model.erase(hit);
          break;
        }
        default:
          table.Erase(key);
          model.erase(key);
          break;
      }
      if (step % 5000 == 4999) table.Fit();
      Cardinal probe = (1 + rng() % run.spread) * run.step;
      auto hit = model.find(probe);
      ASSERT_EQ(table.Find(probe), hit == model.end() ? nullptr : hit->second) << "step " << step;
    }
    for (Cardinal k = 1; k <= run.spread; ++k) {
      auto hit = model.find(k * run.step);
      ASSERT_EQ(table.Find(k * run.step), hit == model.end() ? nullptr : hit->second);
    }
    EXPECT_EQ(table.Find(0), nullptr);
    table.Clear();
    EXPECT_EQ(table.Find(run.step), nullptr);
  }
}

struct Piece {
  Byte* at;
  size_t size;
  Byte mark;
};

void Fill(Piece& p) { std::memset(p.at, p.mark, p.size); }
bool Intact(const Piece& p) {
  return std::all_of(p.at, p.at + p.size, [&](Byte b) { return b == p.mark; });
}

TEST(BufferPool, PiecesKeepTheirBytesThroughSlabsFilledEmptiedAndReused) {
  TBufferPool pool;
  std::vector<Piece> live;
  std::mt19937 rng(3);
  Byte mark = 0;
  auto take = [&](size_t size) {
    Piece p{static_cast<Byte*>(pool.Take(size)), size, ++mark};
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p.at) % alignof(std::max_align_t), 0u);
    Fill(p);
    live.push_back(p);
  };
  auto giveSome = [&](size_t keep) {
    std::shuffle(live.begin(), live.end(), rng);
    while (live.size() > keep) {
      TBufferPool::Give(live.back().at);
      live.pop_back();
    }
  };
  // Several slabs of one size, half given back in no order, taken again.
  for (int i = 0; i < 3000; ++i) take(200);
  giveSome(1500);
  for (int i = 0; i < 1500; ++i) take(200);
  EXPECT_EQ(pool.Live(), 3000u);
  for (const Piece& p : live) ASSERT_TRUE(Intact(p));
  // Another size while the old one is out: its pieces stand on their own.
  for (int i = 0; i < 50; ++i) take(90);
  EXPECT_EQ(pool.Live(), 3000u);
  for (const Piece& p : live) ASSERT_TRUE(Intact(p));
  giveSome(0);
  EXPECT_EQ(pool.Live(), 0u);
  // Once everything is back, the new size is carved.
  for (int i = 0; i < 700; ++i) take(90);
  EXPECT_EQ(pool.Live(), 700u);
  for (const Piece& p : live) ASSERT_TRUE(Intact(p));
  giveSome(0);
  TBufferPool::Give(nullptr);
}

}  // namespace
}  // namespace vdb
