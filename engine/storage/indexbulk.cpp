// A key's tree built in one pass from keys already in order, for a table
// filled in bulk: each page is written once, full, where inserting key by key
// would descend the tree for every key and split pages half-empty.
#include <algorithm>
#include <vector>

#include "engine/storage/indexfile.h"
#include "engine/storage/indexpage.h"
#include "engine/storage/vdberrors.h"

namespace vdb {

namespace {

// A page of the level being built, as its parent's entry names it.
struct TChildPage {
  const Byte* firstKey;
  Cardinal offset;
  Cardinal keysBelow;
};

}  // namespace

void TIndexFile::BuildTreeFromSortedKeys(const std::function<const Byte*(size_t)>& keyAt, const Cardinal* records,
                                         size_t count) {
  if (GetRootPtr() != 0) RaiseError(erPageBuffersCorrupt, FileName());
  NoteTreeChange();
  if (count == 0) return;
  std::vector<TChildPage> level;
  TPage* previous = nullptr;
  // The stored size of the last compressed leaf's entries, which a root leaf
  // keeps when its type changes.
  Cardinal lastLeafUsed = 0;
  // Takes a new page of the level, linked after the one before it.
  auto startPage = [&](Byte type) {
    TPage* page = nullptr;
    GetNextFreePage(page);
    page->SetPageType(type);
    if (previous) {
      page->SetLeftPageOffset(previous->PageOffset());
      previous->SetRightPageOffset(page->PageOffset());
      PutPage(previous);
    }
    previous = page;
    return page;
  };
  auto recordOf = [records](size_t i) { return records ? records[i] : static_cast<Cardinal>(i + 1); };
  auto append = [](TPage* page, const Byte* key) {
    page->SetCurrentPosition(page->NumberOfKeyEntries());
    page->InsertKeyEntry(key);
  };
  try {
    // The leaves. A compressed leaf takes keys while their stored sizes fit
    // its data area; any other page is filled to the same count as its
    // neighbours, so that none is left less than half full.
    TPage* page = startPage(ptLeaf);
    const bool compressed = page->IsCompressedLeaf();
    if (compressed) {
      Cardinal used = 0;
      for (size_t i = 0; i < count; ++i) {
        const Byte* key = keyAt(i);
        append(page, key);
        Cardinal size = page->SizeEntry(page->NumberOfKeyEntries());
        if (used + size > static_cast<Cardinal>(PageDataSize) && page->NumberOfKeyEntries() > 1) {
          page->DeleteKeyEntry();
          // The entries left were each sized as they came, in order.
          page->SetCompressedSize(used);
          level.push_back({nullptr, page->PageOffset(), page->NumberOfKeyEntries()});
          page = startPage(ptLeaf);
          append(page, key);
          size = page->SizeEntry(1);
          used = 0;
        }
        used += size;
        page->SetRecordNumber(recordOf(i));
      }
      page->SetCompressedSize(used);
      lastLeafUsed = used;
      level.push_back({nullptr, page->PageOffset(), page->NumberOfKeyEntries()});
      // Each page's first key, for the level above.
      size_t first = 0;
      for (TChildPage& child : level) {
        child.firstKey = keyAt(first);
        first += child.keysBelow;
      }
    } else {
      const size_t most = static_cast<size_t>(std::max(page->GetMaximumKeyEntries(), 1));
      const size_t pages = (count + most - 1) / most;
      size_t next = 0;
      for (size_t p = 0; p < pages; ++p) {
        if (p > 0) page = startPage(ptLeaf);
        const size_t end = count * (p + 1) / pages;
        level.push_back({keyAt(next), page->PageOffset(), static_cast<Cardinal>(end - next)});
        for (; next < end; ++next) {
          append(page, keyAt(next));
          page->SetRecordNumber(recordOf(next));
        }
      }
    }
    // The levels above, until one page holds them all.
    while (level.size() > 1) {
      PutPage(previous);
      previous = nullptr;
      std::vector<TChildPage> children;
      children.swap(level);
      page = startPage(ptInner);
      const size_t most = static_cast<size_t>(std::max(page->GetMaximumKeyEntries(), 2));
      const size_t pages = (children.size() + most - 1) / most;
      size_t next = 0;
      for (size_t p = 0; p < pages; ++p) {
        if (p > 0) page = startPage(ptInner);
        const size_t end = children.size() * (p + 1) / pages;
        Cardinal below = 0;
        for (size_t c = next; c < end; ++c) below += children[c].keysBelow;
        level.push_back({children[next].firstKey, page->PageOffset(), below});
        for (; next < end; ++next) {
          append(page, children[next].firstKey);
          page->SetRecordNumber(children[next].offset);
          page->SetLowerKeyEntryCount(children[next].keysBelow);
        }
      }
    }
    // The last page made is the root. A leaf's entries are sized already:
    // the type changes none of their sizes, only forgets their sum.
    previous->SetPageType(previous->IsLeaf() ? ptRootLeaf : ptRoot);
    if (previous->IsCompressedLeaf()) previous->SetCompressedSize(lastLeafUsed);
    SetRootPtr(previous->PageOffset());
    PutPage(previous);
    previous = nullptr;
  } catch (...) {
    PutPage(previous);
    throw;
  }
}

}  // namespace vdb
