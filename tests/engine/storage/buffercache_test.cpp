// The hash table that finds cached buffers by key, against a map that
// holds the same keys: a run of random sets and erases over keys that crowd
// together (record numbers, file offsets of one size) must find exactly
// what the map finds after every step. The cache's order of use against a
// model of it. The pool the buffers are carved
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

// A buffer of the cache test below: its key is its number, and the count of
// live buffers shows that the cache destroys each one it lets go, once.
struct CachedItem {
  static int live;
  explicit CachedItem(int n) : id(n) { ++live; }
  ~CachedItem() { --live; }
  Cardinal CacheKey() const { return static_cast<Cardinal>(id); }
  bool Modified() const { return false; }
  int id;
  TBufferCache<CachedItem>::Entry cacheEntry_;
};
int CachedItem::live = 0;

// The cache's order, most recently used first, then the buffers on
// probation, with the parked buffers last, against a vector that moves the
// same numbers through a random run of adds, hits, reuses that park buffers
// on the way, drops, truncations, and buffers put on probation: forwards and
// backwards the cache lists what the model lists, and finds each by key.
TEST(BufferCache, KeepsTheOrderAModelKeepsThroughHitsParksProbationDropsAndTruncations) {
  CachedItem::live = 0;
  {
    TBufferCache<CachedItem> cache;
    std::vector<int> model;  // the order; the last `parked` are parked, the `probation` before them on probation
    size_t parked = 0, probation = 0;
    auto onProbation = [&](size_t i) { return i < model.size() - parked && i >= model.size() - parked - probation; };
    // Takes entry i out of the model, its region one shorter.
    auto takeOut = [&](size_t i) {
      if (i >= model.size() - parked) --parked;
      else if (onProbation(i)) --probation;
      const int id = model[i];
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
      return id;
    };
    std::mt19937 rng(11);
    int next = 1;
    auto at = [&](size_t i) { return cache.Find(static_cast<Cardinal>(model[i])); };
    auto moveToFront = [&](size_t i) { model.insert(model.begin(), takeOut(i)); };
    for (int step = 0; step < 5000; ++step) {
      const unsigned op = rng() % 12;
      if (model.empty() || op < 3) {
        cache.AddFront(TBufferCache<CachedItem>::Owned(new CachedItem(next)));
        model.insert(model.begin(), next++);
      } else if (op < 5) {
        size_t i = rng() % model.size();
        ASSERT_NE(at(i), nullptr);  // Find moves it to the front
        moveToFront(i);
      } else if (op < 7) {
        // Reusable: a multiple of `m`; kept changed (parked): odd.
        const int m = 2 + static_cast<int>(rng() % 5);
        CachedItem* taken = cache.TakeLeastRecent([&](const CachedItem& c) { return c.id % m == 0; },
                                                  [](const CachedItem& c) { return c.id % 2 == 1; });
        size_t i = model.size() - parked;
        int expected = 0;
        while (i > 0) {
          --i;
          if (model[i] % m == 0) {
            expected = model[i];
            moveToFront(i);
            break;
          }
          if (model[i] % 2 == 1) {
            const int id = takeOut(i);
            model.insert(model.end() - static_cast<std::ptrdiff_t>(parked), id);
            ++parked;
          }
        }
        ASSERT_EQ(taken ? taken->id : 0, expected) << "step " << step;
      } else if (op < 8) {
        size_t i = rng() % model.size();
        cache.Drop(cache.Peek(static_cast<Cardinal>(model[i])));
        takeOut(i);
      } else if (op < 9) {
        size_t keep = model.size() - std::min<size_t>(model.size(), rng() % 4);
        cache.Truncate(keep);
        while (model.size() > keep) takeOut(model.size() - 1);
      } else if (op < 10) {
        // Buffers standing behind those on probation would break the
        // region: it ends.
        cache.UnparkAll();
        if (parked > 0) probation = 0;
        parked = 0;
      } else if (op < 11) {
        size_t i = rng() % model.size();
        cache.ToProbation(cache.Peek(static_cast<Cardinal>(model[i])));
        const int id = takeOut(i);
        model.insert(model.end() - static_cast<std::ptrdiff_t>(parked + probation), id);
        ++probation;
      } else {
        cache.DemoteLeastKept();
        if (model.size() > parked + probation) ++probation;
      }
      ASSERT_EQ(cache.OnProbation(), probation) << "step " << step;
      const size_t unparked = model.size() - parked;
      ASSERT_EQ(cache.Least() ? cache.Least()->id : 0, unparked > 0 ? model[unparked - 1] : 0) << "step " << step;
      ASSERT_EQ(cache.LeastKept() ? cache.LeastKept()->id : 0, unparked > probation ? model[unparked - probation - 1] : 0)
          << "step " << step;
      for (size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(TBufferCache<CachedItem>::IsOnProbation(cache.Peek(static_cast<Cardinal>(model[i]))), onProbation(i))
            << "step " << step;
      std::vector<int> forwards, backwards;
      for (const auto& item : cache.Items()) forwards.push_back(item->id);
      for (auto it = cache.Items().rbegin(); it != cache.Items().rend(); ++it) backwards.insert(backwards.begin(), it->get()->id);
      ASSERT_EQ(forwards, model) << "step " << step;
      ASSERT_EQ(backwards, model) << "step " << step;
      ASSERT_EQ(cache.size(), model.size());
      ASSERT_EQ(CachedItem::live, static_cast<int>(model.size()));
    }
    for (int id : model) EXPECT_NE(cache.Peek(static_cast<Cardinal>(id)), nullptr);
  }
  EXPECT_EQ(CachedItem::live, 0) << "the cache destroys what it holds";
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

// Slabs go back as blocks that later slabs of any pool take, whatever size
// their pieces are, and so do other users of blocks that size: a block taken
// again must serve its new pieces whole, and no block may serve two users.
TEST(BufferPool, BlocksGivenBackServeOtherPoolsAndSizes) {
  std::vector<Piece> live;
  Byte mark = 0;
  auto take = [&](TBufferPool& pool, size_t size) {
    Piece p{static_cast<Byte*>(pool.Take(size)), size, ++mark};
    Fill(p);
    live.push_back(p);
  };
  {
    TBufferPool large;
    for (int i = 0; i < 40; ++i) take(large, 4000);  // a few slabs
    for (const Piece& p : live) TBufferPool::Give(p.at);
    live.clear();
  }
  void* block = TBufferPool::TakeBlock(TBufferPool::BlockBytes);
  std::memset(block, 0xA5, TBufferPool::BlockBytes);
  TBufferPool small, other;
  for (int i = 0; i < 2000; ++i) take(i % 2 ? small : other, i % 2 ? 24 : 700);
  EXPECT_EQ(small.Live() + other.Live(), 2000u);
  for (const Piece& p : live) ASSERT_TRUE(Intact(p));
  EXPECT_TRUE(std::all_of(static_cast<Byte*>(block), static_cast<Byte*>(block) + TBufferPool::BlockBytes,
                          [](Byte b) { return b == 0xA5; }));
  for (const Piece& p : live) TBufferPool::Give(p.at);
  TBufferPool::GiveBlock(block, TBufferPool::BlockBytes);
  // Blocks of other sizes go to the heap and back.
  void* odd = TBufferPool::TakeBlock(100);
  std::memset(odd, 1, 100);
  TBufferPool::GiveBlock(odd, 100);
  TBufferPool::GiveBlock(nullptr, TBufferPool::BlockBytes);
}

}  // namespace
}  // namespace vdb
