// The B-tree of one key driven against a plain sorted model: random inserts
// and deletes with the whole tree checked after every step (order, links
// both ways, inner keys and counts, fill, sequence numbers, finds, and every
// page of the file in the tree or on exactly one free chain), and walked
// now and then with the index file's own cursor, forward, backward and by
// sequence number.
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "tests/engine/storage/idx_fixture.h"

namespace idxtest {
namespace {

using Key = std::vector<Byte>;

struct TreeConfig {
  Word keyLength;
  Byte compression;
  bool unique;      // primary key; otherwise a non-unique secondary key
  int maxKeys;      // the tree grows to about this many keys, then empties
  int minDepth;     // levels the tree must reach on the way
};

std::string Describe(const TreeConfig& c) {
  return "length " + std::to_string(c.keyLength) + " compression " + std::to_string(c.compression) +
         (c.unique ? " primary" : " non-unique");
}

class TreeHarness {
 public:
  explicit TreeHarness(const TreeConfig& config)
      : config_(config), owned_(NewMemoryIndex(table_)), file_(*owned_) {
    table_.AddField(1, etBytes, 250);
    if (config.unique) {
      file_.AddPrimaryKey(KeyDef("", config.keyLength, config.compression, true));
      file_.SetKeyIndex(0);
    } else {
      file_.AddSecondaryKey(KeyDef("ByValue", config.keyLength, config.compression, false));
      file_.SetKeyIndex(1);
    }
  }

  TIndexFile& file() { return file_; }
  std::map<Key, Cardinal>& model() { return model_; }
  int maxDepth = 0;

  // Keys with long shared prefixes and zero tails, so that every compression
  // has something to drop; non-unique keys end in a record ID.
  Key NewKey(std::mt19937& rng) {
    int fieldBytes = config_.unique ? config_.keyLength : config_.keyLength - 4;
    for (;;) {
      Key key(static_cast<size_t>(config_.keyLength), 0);
      int prefix = static_cast<int>(rng() % static_cast<unsigned>(fieldBytes + 1));
      if (rng() % 3 == 0) prefix = std::min(fieldBytes, 300);
      Byte variant = static_cast<Byte>(rng() % 3);
      for (int i = 0; i < prefix; ++i) key[static_cast<size_t>(i)] = static_cast<Byte>((i * 7 + 1 + variant) & 0xFF);
      for (int i = prefix; i < std::min(fieldBytes, prefix + 2); ++i)
        key[static_cast<size_t>(i)] = static_cast<Byte>(rng() % 4 == 0 ? 0 : rng());
      if (!config_.unique) {
        Cardinal id = ++lastId_;
        for (int i = 0; i < 4; ++i) key[static_cast<size_t>(fieldBytes + i)] = static_cast<Byte>(id >> (24 - 8 * i));
      }
      if (!model_.count(key)) return key;
    }
  }

  void Insert(const Key& key, Cardinal record) {
    file_.CheckForKeyViolation(key.data());
    file_.AddIndexKey(key.data(), record);
    file_.IncHeaderRecordCount();
    model_[key] = record;
  }
  void Remove(const Key& key) {
    file_.RemoveIndexKey(key.data());
    file_.DecHeaderRecordCount();
    model_.erase(key);
  }

  bool CursorOn(const std::map<Key, Cardinal>::const_iterator& it) {
    const Byte* key = file_.GetKeyEntryPtr();
    return key && std::memcmp(key, it->first.data(), config_.keyLength) == 0 &&
           file_.GetRecordNumber() == it->second;
  }

  // The cursor of the index file visits the model's keys in order both ways,
  // numbering them 1.. as it goes, and a sequence number leads back to its key.
  void WalkWithTheCursor(std::mt19937& rng) {
    ASSERT_EQ(file_.GetRecordCount(), model_.size());
    file_.GotoFirstRecord();
    if (model_.empty()) {
      EXPECT_TRUE(file_.GetBOF() && file_.GetEOF());
      return;
    }
    Cardinal seq = 0;
    for (auto it = model_.cbegin(); it != model_.cend(); ++it) {
      ++seq;
      ASSERT_FALSE(file_.GetEOF()) << "forward walk ended early at " << seq;
      ASSERT_TRUE(CursorOn(it)) << "forward walk at " << seq;
      ASSERT_EQ(file_.GetSequenceNumber(), seq);
      file_.SkipIndexKeys(1);
    }
    EXPECT_TRUE(file_.GetEOF());
    file_.GotoLastRecord();
    for (auto it = model_.cend(); it != model_.cbegin();) {
      --it;
      ASSERT_FALSE(file_.GetBOF()) << "backward walk ended early at " << seq;
      ASSERT_TRUE(CursorOn(it)) << "backward walk at " << seq;
      ASSERT_EQ(file_.GetSequenceNumber(), seq);
      --seq;
      file_.SkipIndexKeys(-1);
    }
    EXPECT_TRUE(file_.GetBOF());
    for (int i = 0; i < 5; ++i) {
      size_t index = rng() % model_.size();
      file_.GotoSequenceNumber(static_cast<Integer>(index + 1));
      ASSERT_TRUE(CursorOn(std::next(model_.cbegin(), static_cast<std::ptrdiff_t>(index)))) << "sequence " << index + 1;
      ASSERT_EQ(file_.GetSequenceNumber(), index + 1);
    }
  }

  struct Visit {
    std::vector<std::vector<Cardinal>> levels;  // page offsets per depth, left to right
    // Leaf entries are matched against the model as they are met.
    std::map<Key, Cardinal>::const_iterator next, end;
    bool leavesMatch = true;
    std::set<Cardinal> pages;
    int leafDepth = -1;
  };

  // Number of keys below the page; checks every inner entry against its child.
  Cardinal CheckSubtree(Cardinal offset, int depth, bool isRoot, Visit& v) {
    SCOPED_TRACE("page " + std::to_string(offset));
    EXPECT_TRUE(v.pages.insert(offset).second) << "page reached twice";
    if (static_cast<int>(v.levels.size()) <= depth) v.levels.resize(static_cast<size_t>(depth + 1));
    v.levels[static_cast<size_t>(depth)].push_back(offset);
    TPage* page = file_.FetchPage(offset);
    const Word n = page->NumberOfKeyEntries();
    const Word L = config_.keyLength;
    EXPECT_GE(n, 1) << "empty page in the tree";
    // Fill: no page over its size; pages with a fixed capacity hold at least
    // half of it (compressed leaves are never rebalanced); a root with links
    // keeps at least two entries.
    if (page->IsCompressedLeaf()) {
      EXPECT_LE(page->BytesUsed(), PageDataSize);
    } else {
      EXPECT_LE(n, page->GetMaximumKeyEntries());
      if (!isRoot) {
        EXPECT_GE(n, page->GetMaximumKeyEntries() / 2) << "underfull page";
      }
    }
    if (isRoot && page->HasLinks()) {
      EXPECT_GE(n, 2) << "a root with a single link";
    }
    Byte expectedType = isRoot ? (page->HasLinks() ? ptRoot : ptRootLeaf) : (page->HasLinks() ? ptInner : ptLeaf);
    EXPECT_EQ(page->PageType(), expectedType);
    for (Word i = 2; i <= n; ++i)
      EXPECT_LT(std::memcmp(page->KeyAt(i - 1), page->KeyAt(i), L), 0) << "entries out of order at " << i;
    if (!page->HasLinks()) {
      for (Word i = 1; i <= n; ++i) {
        if (v.next == v.end || std::memcmp(page->KeyAt(i), v.next->first.data(), L) != 0 ||
            page->RecordAt(i) != v.next->second) {
          v.leavesMatch = false;
          break;
        }
        ++v.next;
      }
      file_.PutPage(page);
      if (v.leafDepth < 0) v.leafDepth = depth;
      EXPECT_EQ(v.leafDepth, depth) << "leaves on different levels";
      return n;
    }
    std::vector<std::pair<Key, Cardinal>> entries;
    std::vector<Cardinal> lowers;
    for (Word i = 1; i <= n; ++i) {
      entries.emplace_back(Key(page->KeyAt(i), page->KeyAt(i) + L), page->RecordAt(i));
      lowers.push_back(page->LowerAt(i));
    }
    file_.PutPage(page);
    Cardinal total = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      TPage* child = file_.FetchPage(entries[i].second);
      Key first(child->KeyAt(1), child->KeyAt(1) + (child->NumberOfKeyEntries() ? L : 0));
      file_.PutPage(child);
      EXPECT_EQ(first, entries[i].first) << "inner entry does not carry its child's first key";
      Cardinal below = CheckSubtree(entries[i].second, depth + 1, false, v);
      EXPECT_EQ(below, lowers[i]) << "keys-below count differs from the subtree";
      total += below;
    }
    return total;
  }

  void CheckLinks(const std::vector<Cardinal>& level) {
    for (size_t i = 0; i < level.size(); ++i) {
      TPage* page = file_.FetchPage(level[i]);
      Cardinal left = page->LeftPageOffset(), right = page->RightPageOffset();
      file_.PutPage(page);
      EXPECT_EQ(left, i == 0 ? 0 : level[i - 1]) << "left link of page " << level[i];
      EXPECT_EQ(right, i + 1 == level.size() ? 0 : level[i + 1]) << "right link of page " << level[i];
    }
  }

  std::vector<Cardinal> FreeChain(Byte slot) {
    std::vector<Cardinal> chain;
    Cardinal offset = file_.Header().Keys[slot].FreePageHead;
    while (offset != 0 && chain.size() < 100000) {
      chain.push_back(offset);
      TPage* page = file_.FetchPage(offset);
      offset = page->RightPageOffset();
      file_.PutPage(page);
    }
    return chain;
  }

  // Sequence number of a stored key: 1 + the keys before it, from the counts
  // along one descent.
  Cardinal SequenceNumber(const Key& key) {
    Cardinal seq = 0;
    Cardinal offset = file_.GetRootPtr();
    for (;;) {
      TPage* page = file_.FetchPage(offset);
      bool found = page->SearchScan(key.data());
      seq += page->GetPageKeyCount(true);
      bool leaf = page->IsLeaf();
      offset = page->GetRecordNumber();
      file_.PutPage(page);
      if (leaf) return found ? seq + 1 : 0;
    }
  }

  void CheckAll(std::mt19937& rng) {
    Visit v;
    v.next = model_.begin();
    v.end = model_.end();
    Cardinal root = file_.GetRootPtr();
    if (model_.empty()) {
      EXPECT_EQ(root, 0u) << "an empty tree keeps a root";
    } else {
      ASSERT_NE(root, 0u);
      Cardinal total = CheckSubtree(root, 0, true, v);
      maxDepth = std::max(maxDepth, static_cast<int>(v.levels.size()));
      EXPECT_EQ(total, model_.size());
      for (auto& level : v.levels) CheckLinks(level);
    }
    // Leaves read left to right and right to left give the model.
    ASSERT_TRUE(v.leavesMatch && v.next == v.end) << "the leaves read forward differ from the model";
    if (!v.levels.empty()) {
      auto back = model_.rbegin();
      bool match = true;
      Cardinal offset = v.levels.back().back();
      while (offset != 0 && match) {
        TPage* page = file_.FetchPage(offset);
        for (Word i = page->NumberOfKeyEntries(); i >= 1 && match; --i, ++back)
          match = back != model_.rend() && page->RecordAt(i) == back->second &&
                  std::memcmp(page->KeyAt(i), back->first.data(), config_.keyLength) == 0;
        offset = page->LeftPageOffset();
        file_.PutPage(page);
      }
      EXPECT_TRUE(match && back == model_.rend()) << "the leaves read backward differ from the model";
    }
    // Every page of the file is in the tree or on exactly one free chain.
    std::set<Cardinal> all = v.pages;
    for (Byte slot = 0; slot < KeySlotCount; ++slot)
      for (Cardinal offset : FreeChain(slot)) EXPECT_TRUE(all.insert(offset).second) << "page " << offset << " shared";
    std::set<Cardinal> file;
    for (Cardinal offset = IndexHeaderSize; offset < file_.GetFileSize(); offset += IndexPageSize) file.insert(offset);
    EXPECT_EQ(all, file) << "pages lost";
    // Sequence numbers and finds.
    if (!model_.empty()) {
      for (int i = 0; i < 3; ++i) {
        size_t index = rng() % model_.size();
        auto it = std::next(model_.begin(), static_cast<std::ptrdiff_t>(index));
        EXPECT_EQ(SequenceNumber(it->first), index + 1);
        EXPECT_TRUE(file_.SearchIndexKeys(it->first.data()));
      }
    }
  }

 private:
  TreeConfig config_;
  FakeTable table_;
  std::unique_ptr<TIndexFile> owned_;
  TIndexFile& file_;
  std::map<Key, Cardinal> model_;
  Cardinal lastId_ = 0;
};

class IdxBTreeModel : public EngineTest, public ::testing::WithParamInterface<TreeConfig> {};

TEST_P(IdxBTreeModel, RandomInsertsAndDeletesKeepEveryInvariant) {
  const TreeConfig config = GetParam();
  TreeHarness h(config);
  std::mt19937 rng(config.keyLength * 31u + config.compression * 7u + (config.unique ? 1u : 0u));
  Cardinal nextRecord = 1;
  int step = 0;
  // Grow to the target, shrink halfway, grow again, then empty the tree.
  auto runTo = [&](size_t target, bool growing) {
    while (growing ? h.model().size() < target : h.model().size() > target) {
      SCOPED_TRACE(Describe(config) + ", step " + std::to_string(step));
      bool insert = growing ? rng() % 4 != 0 : rng() % 4 == 0;
      if (insert || h.model().empty()) {
        Key key = h.NewKey(rng);
        h.Insert(key, nextRecord++);
      } else {
        auto it = std::next(h.model().begin(), static_cast<std::ptrdiff_t>(rng() % h.model().size()));
        Key key = it->first;
        h.Remove(key);
      }
      if (++step % 37 == 0) {
        // Everything to the file and out of the cache: the next checks read
        // every page back through the page codec.
        h.file().FlushPageBuffers();
        h.file().ClearPageBuffers();
      }
      h.CheckAll(rng);
      if (step % 29 == 0) h.WalkWithTheCursor(rng);
      if (::testing::Test::HasFailure()) return;
    }
    h.WalkWithTheCursor(rng);
  };
  runTo(static_cast<size_t>(config.maxKeys), true);
  runTo(static_cast<size_t>(config.maxKeys / 2), false);
  runTo(static_cast<size_t>(config.maxKeys), true);
  runTo(0, false);
  if (::testing::Test::HasFailure()) return;
  // The shapes are chosen so that splits and merges happen on inner levels too.
  EXPECT_GE(h.maxDepth, config.minDepth);
  // A stored key is refused again by a unique key; an absent one cannot be removed.
  Key key = h.NewKey(rng);
  h.Insert(key, 1);
  if (config.unique) {
    EXPECT_EQ(EngineErrorOf([&] { h.file().CheckForKeyViolation(key.data()); }), erKeyViolation);
  }
  h.Remove(key);
  EXPECT_EQ(EngineErrorOf([&] { h.file().RemoveIndexKey(key.data()); }), erKeyNotFound);
}

INSTANTIATE_TEST_SUITE_P(
    KeyShapes, IdxBTreeModel,
    ::testing::Values(TreeConfig{9, icNone, true, 700, 2}, TreeConfig{9, icDuplicateByte, false, 900, 2},
                      TreeConfig{9, icTrailingByte, true, 900, 2}, TreeConfig{9, icFull, false, 900, 2},
                      TreeConfig{260, icNone, false, 250, 3}, TreeConfig{260, icDuplicateByte, true, 900, 3},
                      TreeConfig{260, icTrailingByte, false, 250, 3}, TreeConfig{260, icFull, false, 600, 2},
                      TreeConfig{1040, icNone, true, 60, 3}, TreeConfig{1040, icNone, false, 60, 3},
                      TreeConfig{1040, icDuplicateByte, false, 60, 3}, TreeConfig{1040, icFull, false, 80, 3}),
    [](const ::testing::TestParamInfo<TreeConfig>& info) {
      const TreeConfig& c = info.param;
      return "Length" + std::to_string(c.keyLength) + "Compression" + std::to_string(c.compression) +
             (c.unique ? "Primary" : "NonUnique");
    });

}  // namespace
}  // namespace idxtest
