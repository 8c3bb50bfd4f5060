// The table's position along the current key or in physical record order,
// its sequence numbers, ranges, key searches and the change of one key entry.
//
// A tree position is reached by a descent from the root that sums the
// keys-below counts of the entries left of the path, so a key's place in key
// order costs one descent. From there the position moves along the leaf level
// through the pages' sibling links. Only filtered navigation steps entry by
// entry, testing each entry's record bit in the filter bitmap.
//
// When a page cannot be had because another process changed the table (the
// caches are then dropped), the operation starts again from the root.
#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/storage/indexfile.h"
#include "engine/storage/language.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "platform/rtl/scope.h"

namespace vdb {

namespace {

// Descents deeper than this can only come from a damaged file.
constexpr int MaxTreeDepth = 64;
// Restarts of one operation before the index is taken as damaged.
constexpr int MaxRestarts = 1000;
// A walk's read ahead looks at most this many leaves beyond the position's.
constexpr int MaxFollowingPages = 30;

bool BitmapBit(const std::vector<Byte>& bitmap, Cardinal record) {
  if (record == 0) return false;
  size_t byte = (record - 1) / 8;
  return byte < bitmap.size() && ((bitmap[byte] >> ((record - 1) % 8)) & 1) != 0;
}

}  // namespace

// A leaf entry being looked at, with the page held.
struct TIndexFile::Walker {
  explicit Walker(TIndexFile* f) : file(f) {}
  ~Walker() { Release(); }
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  void Release() {
    if (page) file->PutPage(page);
    page = nullptr;
  }
  int Count() const { return page ? page->NumberOfKeyEntries() : 0; }
  bool AtEntry() const { return page && pos >= 1 && pos <= Count(); }
  // The entry's place in key order over the whole tree, from 1.
  Cardinal Ordinal() const { return before + static_cast<Cardinal>(pos); }
  const Byte* Key() const { return page->KeyAt(static_cast<Word>(pos)); }
  Cardinal Record() const { return page->RecordAt(static_cast<Word>(pos)); }

  TIndexFile* file;
  TPage* page = nullptr;
  int pos = 0;           // 1-based; 0 and count + 1 lie just outside the page
  Cardinal before = 0;   // keys of the tree before the page's first entry
};

// --- comparisons and visibility ------------------------------------------------

int TIndexFile::CompareFull(const Byte* a, const Byte* b) const {
  return CompareKeys(a, b, keyLength_, keyDescending_, nullptr);
}

bool TIndexFile::WithinRange(const Byte* key) const {
  if (!beginUnbounded_ && CompareFull(key, beginKey_.data()) < 0) return false;
  if (!endUnbounded_ && CompareFull(key, endKey_.data()) > 0) return false;
  return true;
}

// While filters are in effect the filter bitmap alone decides (it already
// leaves out what lies outside the range); otherwise the range bounds do.
bool TIndexFile::EntryVisible(const TPage* page, Word pos) const {
  if (FiltersInEffect) return BitmapBit(FilterBitmap, page->RecordAt(pos));
  if (!rangeInEffect_) return true;
  return WithinRange(page->KeyAt(pos));
}

// --- descents and steps -----------------------------------------------------------

// Descends from the root to a leaf. First and Last aim at the tree's ends,
// LowerBound at the first key whose first `length` bytes are not below `key`,
// UpperLast at the last key not above `key`, Ordinal at the `ordinal`-th key.
// The leaf's position may end just outside the leaf (Normalize moves it to
// the sibling). False when the operation must start again; an empty tree
// gives true and no page.
bool TIndexFile::Descend(Aim aim, const Byte* key, Word length, Cardinal ordinal, Walker& w) {
  w.Release();
  w.pos = 0;
  w.before = 0;
  bool restart = false;
  TPage* page = nullptr;
  if (!GetRootPage(false, page, restart)) return !restart;
  w.page = page;
  length = std::min(length, keyLength_);
  // A full-length key search keeps its path for the removal of that key.
  const bool keepPath = aim == Aim::LowerBound && length == keyLength_;
  keptPath_.depth = 0;
  // The sign of an entry against the key; keys of byte order are compared
  // here, without a call per entry.
  const bool bytes = KeysCompareAsBytes();
  auto compare = [&](const Byte* entry) {
    return bytes ? CompareBytes(entry, key, length, keyDescending_)
                 : CompareKeys(entry, key, length, keyDescending_, nullptr);
  };
  auto lower = [&](const TPage* p) {
    int low = 1, high = p->NumberOfKeyEntries() + 1;
    while (low < high) {
      int middle = (low + high) / 2;
      if (compare(p->KeyAt(static_cast<Word>(middle))) < 0) low = middle + 1;
      else high = middle;
    }
    return low;
  };
  auto upper = [&](const TPage* p) {
    int low = 1, high = p->NumberOfKeyEntries() + 1;
    while (low < high) {
      int middle = (low + high) / 2;
      if (compare(p->KeyAt(static_cast<Word>(middle))) <= 0) low = middle + 1;
      else high = middle;
    }
    return low;
  };
  for (int depth = 0;; ++depth) {
    const int n = page->NumberOfKeyEntries();
    if (n == 0) {
      // Only an emptied root leaf may have no entries.
      if (page->IsLeaf() && page->IsRoot()) {
        w.Release();
        return true;
      }
      RaiseError(erPageBuffersCorrupt, FileName());
    }
    if (depth > MaxTreeDepth) RaiseError(erPageBuffersCorrupt, FileName());
    const bool leaf = page->IsLeaf();
    int choice = 1;
    switch (aim) {
      case Aim::First: choice = 1; break;
      case Aim::Last: choice = n; break;
      case Aim::LowerBound: {
        int u = lower(page);
        if (leaf) choice = u;
        else if (u <= n && length == keyLength_ && compare(page->KeyAt(static_cast<Word>(u))) == 0)
          choice = u;
        else choice = std::max(1, u - 1);
        break;
      }
      case Aim::UpperLast: {
        int u = upper(page);
        choice = leaf ? u - 1 : std::max(1, u - 1);
        break;
      }
      case Aim::Ordinal: {
        if (leaf) {
          Int64 want = static_cast<Int64>(ordinal) - w.before;
          choice = static_cast<int>(std::clamp<Int64>(want, 1, n));
        } else {
          choice = n;
          Cardinal running = w.before;
          for (int i = 1; i <= n; ++i) {
            if (running + page->LowerAt(static_cast<Word>(i)) >= ordinal || i == n) {
              choice = i;
              break;
            }
            running += page->LowerAt(static_cast<Word>(i));
          }
        }
        break;
      }
    }
    if (keepPath && depth < static_cast<int>(keptPath_.offsets.size())) {
      keptPath_.offsets[static_cast<size_t>(depth)] = page->PageOffset();
      keptPath_.entries[static_cast<size_t>(depth)] = static_cast<Word>(choice);
      if (leaf && choice <= n) {
        keptPath_.key = keyNumber_;
        keptPath_.changes = SlotChanges();
        keptPath_.root = GetRootPtr();
        keptPath_.depth = depth + 1;
      }
    }
    if (leaf) {
      w.pos = choice;
      return true;
    }
    w.before += page->KeysBefore(static_cast<Cardinal>(choice));
    Cardinal child = page->RecordAt(static_cast<Word>(choice));
    if (child == 0) RaiseError(erPageBuffersCorrupt, FileName());
    TPage* next = nullptr;
    if (!GetPage(child, false, next)) {
      w.Release();
      return false;
    }
    next->SetParentOffset(page->PageOffset());
    PutPage(page);
    page = next;
    w.page = page;
  }
}

bool TIndexFile::ResumeAtRemovedPlace(const Byte* key, Walker& w) {
  TRemovedPlace& place = removedPlace_;
  if (place.offset == 0) return false;
  const Cardinal offset = place.offset;
  place.offset = 0;
  if (place.key != keyNumber_ || place.changes != SlotChanges() ||
      std::memcmp(place.bytes.data(), key, keyLength_) != 0)
    return false;
  w.Release();
  TPage* page = nullptr;
  if (!GetPage(offset, false, page)) return false;
  w.page = page;
  w.pos = place.slot;
  w.before = place.before;
  // The entries around the slot still bracket the key: the first entry not
  // below it is there.
  const int n = page->NumberOfKeyEntries();
  if (page->IsLeaf() && n > 0 && w.pos >= 1 && w.pos <= n + 1 &&
      (w.pos == 1 || CompareFull(page->KeyAt(static_cast<Word>(w.pos - 1)), key) < 0) &&
      (w.pos > n || CompareFull(page->KeyAt(static_cast<Word>(w.pos)), key) >= 0))
    return true;
  w.Release();
  w.pos = 0;
  w.before = 0;
  return false;
}

// Moves a position that ended just outside its leaf onto the neighbouring
// leaf's entry. False when there is none (or on a restart).
bool TIndexFile::Normalize(Walker& w, bool& restart) {
  restart = false;
  if (!w.page) return false;
  if (w.pos > w.Count()) {
    Cardinal passed = static_cast<Cardinal>(w.Count());
    if (w.page->RightPageOffset() == 0) return false;
    if (!GotoRightPage(false, w.page, restart)) return false;
    if (w.Count() == 0) RaiseError(erPageBuffersCorrupt, FileName());
    w.before += passed;
    w.pos = 1;
  } else if (w.pos < 1) {
    if (w.page->LeftPageOffset() == 0) return false;
    if (!GotoLeftPage(false, w.page, restart)) return false;
    if (w.Count() == 0) RaiseError(erPageBuffersCorrupt, FileName());
    w.before -= static_cast<Cardinal>(w.Count());
    w.pos = w.Count();
  }
  return true;
}

// One entry forward or back along the leaf level.
bool TIndexFile::StepEntry(Walker& w, bool forward, bool& restart) {
  restart = false;
  ++entriesStepped_;
  if (forward) {
    if (w.pos < w.Count()) {
      ++w.pos;
      return true;
    }
    w.pos = w.Count() + 1;
  } else {
    if (w.pos > 1) {
      --w.pos;
      return true;
    }
    w.pos = 0;
  }
  if (Normalize(w, restart)) return true;
  // Back onto the page's end entry: the walker stays on an entry.
  if (w.page) w.pos = forward ? w.Count() : 1;
  return false;
}

// To the next visible entry in the direction; false (the walker somewhere
// on the way) when there is none before the end of the level or the range.
bool TIndexFile::StepVisible(Walker& w, bool forward, bool& restart) {
  for (;;) {
    if (!StepEntry(w, forward, restart)) return false;
    if (FiltersInEffect) {
      if (BitmapBit(FilterBitmap, w.Record())) return true;
      continue;
    }
    if (rangeInEffect_) {
      if (forward && !endUnbounded_ && CompareFull(w.Key(), endKey_.data()) > 0) return false;
      if (!forward && !beginUnbounded_ && CompareFull(w.Key(), beginKey_.data()) < 0) return false;
    }
    return true;
  }
}

// --- the position ---------------------------------------------------------------------

void TIndexFile::ResetNavigation() {
  ResetPosition();
  rangeInEffect_ = false;
  beginUnbounded_ = endUnbounded_ = true;
  std::fill(beginKey_.begin(), beginKey_.end(), Byte{0x00});
  std::fill(endKey_.begin(), endKey_.end(), Byte{0xFF});
  rangeFirst_ = 1;
  rangeLast_ = header_.RecordCount;
  FiltersInEffect = false;
  FilterBitmap.clear();
  DeletedBitmap.clear();
  FilteredRecordCount = 0;
  RebuildingFilters = false;
  updatingRange_ = false;
}

void TIndexFile::ResetPosition() {
  currentPage_ = nullptr;
  hasPosition_ = false;
  positionEntry_.clear();
  positionRecord_ = 0;
  positionOffset_ = 0;
  positionSlot_ = 0;
  sequence_ = 0;
  positionAhead_ = false;
  bof_ = eof_ = true;
}

void TIndexFile::Commit(const Walker& w, Cardinal sequence) {
  currentPage_ = w.page;
  hasPosition_ = true;
  positionKey_ = keyNumber_;
  positionEntry_.assign(w.Key(), w.Key() + keyLength_);
  positionRecord_ = w.Record();
  positionOffset_ = w.page->PageOffset();
  positionSlot_ = static_cast<Word>(w.pos);
  positionChanges_ = treeChanges_;
  positionOrdinal_ = w.Ordinal();
  sequence_ = sequence;
  sequenceFiltered_ = FiltersInEffect;
  positionAhead_ = false;
  bof_ = eof_ = false;
}

// The place among the visible records that an entry found again keeps: the
// position's own when the entry is the position's (the same record with the
// same key, still visible), since a change of that record alone moves no
// other record before it; else 0, to be counted when asked for. Changes by
// others drop the place when the header is read again.
Cardinal TIndexFile::KeptSequence(const Byte* key, Cardinal recordNumber) const {
  if (!hasPosition_ || positionKey_ != keyNumber_ || sequence_ == 0 || sequenceFiltered_ != FiltersInEffect ||
      recordNumber != positionRecord_)
    return 0;
  if (key && (positionEntry_.size() < keyLength_ || std::memcmp(key, positionEntry_.data(), keyLength_) != 0))
    return 0;
  return sequence_;
}

void TIndexFile::CommitPhysical(Cardinal recordNumber, Cardinal sequence) {
  currentPage_ = nullptr;
  hasPosition_ = true;
  positionKey_ = keyNumber_;
  positionEntry_.clear();
  positionRecord_ = recordNumber;
  positionOrdinal_ = 0;
  sequence_ = sequence;
  sequenceFiltered_ = FiltersInEffect;
  positionAhead_ = false;
  bof_ = eof_ = false;
}

// The walker on the current entry: the page it was found on when the tree
// has not changed since, else the first entry not below its key (the next one
// when it was removed, the last when none follows). The stored position
// follows; BOF and EOF stay.
bool TIndexFile::CurrentWalker(Walker& w, bool& restart) {
  restart = false;
  w.Release();
  if (!HasPosition() || IsPhysicalOrder()) return false;
  if (positionChanges_ == treeChanges_ && positionOffset_ != 0) {
    TPage* page = nullptr;
    if (!GetPage(positionOffset_, false, page)) {
      restart = true;
      return false;
    }
    w.page = page;
    w.pos = positionSlot_;
    if (w.AtEntry() && page->IsLeaf() && w.Record() == positionRecord_ &&
        std::memcmp(w.Key(), positionEntry_.data(), keyLength_) == 0 && positionOrdinal_ >= positionSlot_) {
      w.before = positionOrdinal_ - positionSlot_;
      return true;
    }
    w.Release();
  }
  if (!Descend(Aim::LowerBound, positionEntry_.data(), keyLength_, 0, w)) {
    restart = true;
    return false;
  }
  if (!w.page) {
    ResetPosition();
    return false;
  }
  if (!Normalize(w, restart)) {
    if (restart) return false;
    if (!Descend(Aim::Last, nullptr, 0, 0, w)) {
      restart = true;
      return false;
    }
    if (!w.page) {
      ResetPosition();
      return false;
    }
  }
  const bool same = std::memcmp(w.Key(), positionEntry_.data(), keyLength_) == 0;
  const bool keepBof = bof_, keepEof = eof_, keepAhead = positionAhead_;
  const bool keepFiltered = sequenceFiltered_;
  Commit(w, same ? sequence_ : 0);
  if (same) sequenceFiltered_ = keepFiltered;
  bof_ = keepBof;
  eof_ = keepEof;
  positionAhead_ = keepAhead;
  return true;
}

void TIndexFile::NoteRefoundAfterChange(const Byte* stoodOn, Cardinal record, bool wasAhead) {
  if (!stoodOn || record == 0 || !HasPosition() || bof_ || eof_) return;
  // In record order the position is the record stood on or the first live
  // one after it; failing those, the last one before it, given already.
  if (IsPhysicalOrder())
    positionAhead_ = positionRecord_ > record || (wasAhead && positionRecord_ == record);
  else
    positionAhead_ = wasAhead || (positionRecord_ != record && CompareFull(positionEntry_.data(), stoodOn) != 0);
}

// Brings the stored position up to date after a change of the tree.
void TIndexFile::RefreshPosition() {
  if (!HasPosition() || IsPhysicalOrder() || positionChanges_ == treeChanges_) return;
  for (int attempt = 0;; ++attempt) {
    Walker w(this);
    bool restart = false;
    CurrentWalker(w, restart);
    if (!restart) return;
    if (attempt > MaxRestarts) RaiseError(erPageBuffersCorrupt, FileName());
  }
}

Cardinal TIndexFile::GetRecordCount() {
  if (FiltersInEffect) return FilteredRecordCount;
  if (IsPhysicalOrder() || !rangeInEffect_) return header_.RecordCount;
  RefreshRangeIfStale();
  if (rangeFirst_ < 1 || rangeLast_ < rangeFirst_) return 0;
  return rangeLast_ - rangeFirst_ + 1;
}

Cardinal TIndexFile::GetRecordNumber() {
  RefreshPosition();
  return HasPosition() ? positionRecord_ : 0;
}

Cardinal TIndexFile::GetSequenceNumber() {
  RefreshPosition();
  if (!HasPosition()) return 0;
  if (IsPhysicalOrder() || FiltersInEffect) {
    if (sequence_ == 0 || sequenceFiltered_ != FiltersInEffect) {
      sequence_ = VisibleOrdinal();
      sequenceFiltered_ = FiltersInEffect;
    }
    return sequence_;
  }
  Cardinal first = 1;
  if (rangeInEffect_) {
    RefreshRangeIfStale();
    first = rangeFirst_;
  }
  if (first < 1 || positionOrdinal_ < first) return 0;
  return positionOrdinal_ - first + 1;
}

const Byte* TIndexFile::GetKeyEntryPtr() {
  RefreshPosition();
  if (!hasPosition_ || positionKey_ != keyNumber_ || IsPhysicalOrder() || positionEntry_.empty()) return nullptr;
  return positionEntry_.data();
}

// The current record's place among the visible records, counted from the
// start.
Cardinal TIndexFile::VisibleOrdinal() {
  if (!HasPosition()) return 0;
  if (IsPhysicalOrder()) {
    const Cardinal last = std::min(positionRecord_, PhysicalRecordsLimit());
    Cardinal count = 0;
    if (FiltersInEffect) {
      Cardinal whole = last / 8;
      for (Cardinal i = 0; i < whole && i < FilterBitmap.size(); ++i) count += static_cast<Cardinal>(std::popcount(FilterBitmap[i]));
      for (Cardinal r = whole * 8 + 1; r <= last; ++r) count += BitmapBit(FilterBitmap, r) ? 1 : 0;
    } else {
      for (Cardinal r = 1; r <= last; ++r) count += owner_->PhysicalRecordLive(r) ? 1 : 0;
    }
    return count;
  }
  for (int attempt = 0;; ++attempt) {
    Walker w(this);
    bool restart = false;
    if (Descend(Aim::First, nullptr, 0, 0, w)) {
      if (!w.page) return 0;
      Cardinal count = 0;
      for (;;) {
        if (EntryVisible(w.page, static_cast<Word>(w.pos))) ++count;
        if (std::memcmp(w.Key(), positionEntry_.data(), keyLength_) == 0) return count;
        if (!StepEntry(w, true, restart)) break;
      }
      if (!restart) return count;
    }
    if (attempt > MaxRestarts) RaiseError(erPageBuffersCorrupt, FileName());
  }
}

// --- physical order ----------------------------------------------------------------------

Cardinal TIndexFile::PhysicalRecordsLimit() { return owner_->PhysicalRecordsUsed(); }

bool TIndexFile::PhysicalVisible(Cardinal n) {
  if (n == 0 || n > PhysicalRecordsLimit()) return false;
  if (FiltersInEffect) return BitmapBit(FilterBitmap, n);
  return owner_->PhysicalRecordLive(n);
}

Cardinal TIndexFile::NextVisible(Cardinal after) {
  const Cardinal limit = PhysicalRecordsLimit();
  if (FiltersInEffect) {
    Integer n = static_cast<Integer>(after);
    return GetNextRecordBitTurnedOn(FilterBitmap.data(), static_cast<Integer>(FilterBitmap.size()),
                                    static_cast<Integer>(limit), n)
               ? static_cast<Cardinal>(n)
               : 0;
  }
  for (Cardinal n = after + 1; n <= limit; ++n)
    if (PhysicalVisible(n)) return n;
  return 0;
}

Cardinal TIndexFile::PriorVisible(Cardinal before) {
  Cardinal n = std::min<Cardinal>(before == 0 ? 0 : before - 1, PhysicalRecordsLimit());
  while (n >= 1) {
    if (FiltersInEffect && n % 8 == 0) {
      size_t byte = (n - 1) / 8;
      while (byte > 0 && (byte >= FilterBitmap.size() || FilterBitmap[byte] == 0)) --byte;
      if (byte == 0 && (FilterBitmap.empty() || FilterBitmap[0] == 0)) return 0;
      n = std::min<Cardinal>(n, static_cast<Cardinal>(byte * 8 + 8));
    }
    if (PhysicalVisible(n)) return n;
    --n;
  }
  return 0;
}

// --- navigation -------------------------------------------------------------------------------

bool TIndexFile::TreeEnd(bool first, bool& restart) {
  Walker w(this);
  // From the begin key (end key) when the range has one.
  const bool fromKey = rangeInEffect_ && !(first ? beginUnbounded_ : endUnbounded_);
  const Aim aim = first ? (fromKey ? Aim::LowerBound : Aim::First) : (fromKey ? Aim::UpperLast : Aim::Last);
  if (!Descend(aim, first ? beginKey_.data() : endKey_.data(), keyLength_, 0, w)) {
    restart = true;
    return false;
  }
  if (!w.page || !Normalize(w, restart)) {
    if (!restart) ResetPosition();
    return false;
  }
  while (!EntryVisible(w.page, static_cast<Word>(w.pos))) {
    // Without filters the first entry from the key is the range's end or
    // there is none.
    if (!FiltersInEffect || !StepEntry(w, first, restart)) {
      if (!restart) ResetPosition();
      return false;
    }
  }
  Commit(w, first ? 1 : (FiltersInEffect ? FilteredRecordCount : 0));
  return true;
}

void TIndexFile::GotoFirstRecord() {
  if (IsPhysicalOrder()) {
    Cardinal n = NextVisible(0);
    if (n == 0) ResetPosition();
    else CommitPhysical(n, 1);
    return;
  }
  for (int attempt = 0;; ++attempt) {
    bool restart = false;
    TreeFirst(restart);
    if (!restart) return;
    if (attempt > MaxRestarts) RaiseError(erPageBuffersCorrupt, FileName());
  }
}

void TIndexFile::GotoLastRecord() {
  if (IsPhysicalOrder()) {
    Cardinal n = PriorVisible(PhysicalRecordsLimit() + 1);
    if (n == 0) ResetPosition();
    else CommitPhysical(n, FiltersInEffect ? FilteredRecordCount : 0);
    return;
  }
  for (int attempt = 0;; ++attempt) {
    bool restart = false;
    TreeLast(restart);
    if (!restart) return;
    if (attempt > MaxRestarts) RaiseError(erPageBuffersCorrupt, FileName());
  }
}

// Past the end (start) of what is visible: the last (first) visible record
// stays current with EOF (BOF) on, or nothing is when none is left.
void TIndexFile::ReturnToEnd(bool forward) {
  if (forward) {
    GotoLastRecord();
    if (HasPosition()) eof_ = true;
  } else {
    GotoFirstRecord();
    if (HasPosition()) bof_ = true;
  }
}

void TIndexFile::SkipIndexKeys(Integer count) {
  if (count == 0 || !HasPosition()) return;
  const bool forward = count > 0;
  Cardinal steps = forward ? static_cast<Cardinal>(count) : static_cast<Cardinal>(-static_cast<Int64>(count));
  if (IsPhysicalOrder()) {
    Cardinal n = positionRecord_;
    Cardinal sequence = sequenceFiltered_ == FiltersInEffect && PhysicalVisible(n) ? sequence_ : 0;
    // A record that took the place of the one the cursor stood on is the
    // first step forward.
    for (Cardinal i = forward && positionAhead_ ? 1 : 0; i < steps; ++i) {
      Cardinal m = forward ? NextVisible(n) : PriorVisible(n);
      if (m == 0) {
        ReturnToEnd(forward);
        return;
      }
      n = m;
      if (sequence != 0) sequence = forward ? sequence + 1 : sequence - 1;
    }
    CommitPhysical(n, sequence);
    return;
  }
  for (int attempt = 0;; ++attempt) {
    Walker w(this);
    bool restart = false;
    if (CurrentWalker(w, restart)) {
      Cardinal sequence = FiltersInEffect && sequenceFiltered_ && EntryVisible(w.page, static_cast<Word>(w.pos)) ? sequence_ : 0;
      bool ended = false;
      // An entry that took the place of the one the cursor stood on is the
      // first step forward.
      for (Cardinal i = forward && positionAhead_ ? 1 : 0; i < steps; ++i) {
        if (!StepVisible(w, forward, restart)) {
          ended = !restart;
          break;
        }
        if (sequence != 0) sequence = forward ? sequence + 1 : sequence - 1;
      }
      if (!restart) {
        if (ended) {
          w.Release();
          ReturnToEnd(forward);
        } else {
          Commit(w, sequence);
        }
        return;
      }
    } else if (!restart) {
      return;
    }
    if (attempt > MaxRestarts) RaiseError(erPageBuffersCorrupt, FileName());
  }
}

void TIndexFile::GotoSequenceNumber(Integer n) {
  if (n < 1) {
    GotoFirstRecord();
    if (HasPosition()) bof_ = true;
    return;
  }
  const Cardinal target = static_cast<Cardinal>(n);
  if (!IsPhysicalOrder() && target > GetRecordCount()) {
    GotoLastRecord();
    if (HasPosition()) eof_ = true;
    return;
  }
  if (IsPhysicalOrder()) {
    // The n-th visible record, the number GetSequenceNumber gives it.
    Cardinal record = 0;
    for (Cardinal i = 0; i < target; ++i) {
      record = NextVisible(record);
      if (record == 0) {
        ReturnToEnd(true);
        return;
      }
    }
    CommitPhysical(record, target);
    return;
  }
  for (int attempt = 0;; ++attempt) {
    bool restart = false;
    Walker w(this);
    if (!FiltersInEffect) {
      Cardinal first = 1;
      if (rangeInEffect_) {
        RefreshRangeIfStale();
        first = rangeFirst_;
      }
      if (Descend(Aim::Ordinal, nullptr, 0, first + target - 1, w)) {
        if (!w.page) {
          ResetPosition();
          return;
        }
        if (Normalize(w, restart)) {
          Commit(w, 0);
          return;
        }
        if (!restart) {
          ReturnToEnd(true);
          return;
        }
      }
    } else {
      if (TreeFirst(restart)) {
        w.Release();
        if (CurrentWalker(w, restart)) {
          bool ended = false;
          for (Cardinal i = 1; i < target; ++i) {
            if (!StepVisible(w, true, restart)) {
              ended = !restart;
              break;
            }
          }
          if (!restart) {
            if (ended) {
              w.Release();
              ReturnToEnd(true);
            } else {
              Commit(w, target);
            }
            return;
          }
        }
      }
      if (!restart) return;
    }
    if (attempt > MaxRestarts) RaiseError(erPageBuffersCorrupt, FileName());
  }
}

void TIndexFile::GotoRecordNumber(Cardinal recordNumber) {
  if (!IsPhysicalOrder()) return;
  bof_ = eof_ = false;
  if (recordNumber == 0) recordNumber = 1;
  Cardinal n = PhysicalVisible(recordNumber) ? recordNumber : NextVisible(recordNumber);
  if (n == 0) n = PriorVisible(recordNumber);
  if (n == 0) {
    ResetPosition();
    return;
  }
  CommitPhysical(n, KeptSequence(nullptr, n));
}

bool TIndexFile::Find(const Byte* key, bool nearest, bool keepBofEof) {
  if (!key || IsPhysicalOrder()) return false;
  const bool wasBof = bof_, wasEof = eof_;
  bool found = false;
  for (int attempt = 0;; ++attempt) {
    bool restart = false;
    Walker w(this);
    // Without filters nothing below the begin key is visible: start there.
    const Byte* from = key;
    bool belowBegin = !FiltersInEffect && rangeInEffect_ && !beginUnbounded_ && CompareFull(key, beginKey_.data()) < 0;
    if (belowBegin) from = beginKey_.data();
    if (ResumeAtRemovedPlace(from, w) || Descend(Aim::LowerBound, from, keyLength_, 0, w)) {
      if (!w.page) {
        ResetPosition();
        return false;
      }
      bool atEntry = Normalize(w, restart);
      if (!restart) {
        found = atEntry && !belowBegin && CompareFull(w.Key(), key) == 0 &&
                EntryVisible(w.page, static_cast<Word>(w.pos));
        if (found) {
          Commit(w, KeptSequence(w.Key(), w.Record()));
          break;
        }
        if (!nearest) return false;
        bool positioned = false;
        if (atEntry) {
          if (EntryVisible(w.page, static_cast<Word>(w.pos))) positioned = true;
          else if (FiltersInEffect) positioned = StepVisible(w, true, restart);
        }
        if (!restart) {
          if (positioned) {
            Commit(w, 0);
          } else {
            w.Release();
            ReturnToEnd(true);
          }
          break;
        }
      }
    }
    if (attempt > MaxRestarts) RaiseError(erPageBuffersCorrupt, FileName());
  }
  if (keepBofEof) {
    // Before the first or after the last record the cursor stays there.
    if (wasBof) {
      GotoFirstRecord();
      if (HasPosition()) bof_ = true;
    } else if (wasEof) {
      GotoLastRecord();
      if (HasPosition()) eof_ = true;
    }
  }
  return found;
}

bool TIndexFile::ExactFind(const Byte* key, Word length) {
  if (!key || IsPhysicalOrder()) return false;
  length = std::min(length, keyLength_);
  for (int attempt = 0;; ++attempt) {
    bool restart = false;
    Walker w(this);
    if (Descend(Aim::LowerBound, key, length, 0, w)) {
      if (!w.page) return false;
      bool atEntry = Normalize(w, restart);
      if (!restart) {
        if (!atEntry) return false;
        for (;;) {
          if (CompareKeys(w.Key(), key, length, keyDescending_, nullptr) != 0) return false;
          if (EntryVisible(w.page, static_cast<Word>(w.pos))) {
            Commit(w, 0);
            return true;
          }
          if (!StepEntry(w, true, restart)) break;
        }
        if (!restart) return false;
      }
    }
    if (attempt > MaxRestarts) RaiseError(erPageBuffersCorrupt, FileName());
  }
}

Integer TIndexFile::GetNumReadAheadRecords(Integer limit, Byte direction) {
  if (limit < 1) return 1;
  if (IsPhysicalOrder()) {
    if (!HasPosition()) return 1;
    Integer n = 1;
    Cardinal record = positionRecord_;
    const Cardinal last = PhysicalRecordsLimit();
    while (n < limit) {
      record = direction == 1 ? record + 1 : record - 1;
      if (record < 1 || record > last || !PhysicalVisible(record)) break;
      ++n;
    }
    return n;
  }
  for (int attempt = 0;; ++attempt) {
    Walker w(this);
    bool restart = false;
    if (CurrentWalker(w, restart)) {
      w.page->SetCurrentPosition(static_cast<Word>(w.pos));
      return static_cast<Integer>(w.page->CountSequentialRecords(static_cast<Cardinal>(limit), direction));
    }
    if (!restart) return 1;
    if (attempt > MaxRestarts) RaiseError(erPageBuffersCorrupt, FileName());
  }
}

void TIndexFile::GetFollowingRecords(Integer limit, Byte direction, std::vector<Cardinal>& records, bool readPages) {
  records.clear();
  // Leaves read here take at most half the key's page cache.
  int toRead = readPages ? static_cast<int>(capacity_[static_cast<size_t>(CacheSlot())] / 2) : 0;
  if (limit < 1) return;
  if (IsPhysicalOrder()) {
    // In record number order only a filter leaves records out between the
    // steps: the ones it lets through next are those the walk lands on.
    // Without one the reads take the neighbours anyway.
    if (!FiltersInEffect || !HasPosition()) return;
    const bool forward = direction == 1;
    for (Cardinal n = positionRecord_; records.size() < static_cast<size_t>(limit);) {
      n = forward ? NextVisible(n) : PriorVisible(n);
      if (n == 0) break;
      records.push_back(n);
    }
    return;
  }
  for (int attempt = 0;; ++attempt) {
    Walker w(this);
    bool restart = false;
    if (CurrentWalker(w, restart)) {
      const bool forward = direction == 1;
      // Under a filter only the records it lets through are walked to: the
      // others would take the places of ones the walk will need.
      auto take = [&](Cardinal record) {
        if (!FiltersInEffect || BitmapBit(FilterBitmap, record)) records.push_back(record);
      };
      if (FiltersInEffect) {
        const int count = w.Count();
        for (int p = w.pos + (forward ? 1 : -1); p >= 1 && p <= count && records.size() < static_cast<size_t>(limit);
             p += forward ? 1 : -1)
          take(w.page->RecordAt(static_cast<Word>(p)));
      } else {
        w.page->SetCurrentPosition(static_cast<Word>(w.pos));
        w.page->FollowingRecords(static_cast<Cardinal>(limit), direction, records);
      }
      // On along the leaf level. The position's page stays held, so that
      // the pages read here never take its buffer.
      Cardinal next = forward ? w.page->RightPageOffset() : w.page->LeftPageOffset();
      for (int pages = 0; records.size() < static_cast<size_t>(limit) && next != 0 && pages < MaxFollowingPages;
           ++pages) {
        bool wasRead = false;
        TPage* page = ReadAheadPage(next, toRead > 0, wasRead);
        if (!page || page->PageOffset() != next || !page->IsLeaf() || page->NumberOfKeyEntries() == 0) break;
        if (wasRead) --toRead;
        const int count = page->NumberOfKeyEntries();
        for (int i = 0; i < count && records.size() < static_cast<size_t>(limit); ++i)
          take(page->RecordAt(static_cast<Word>(forward ? i + 1 : count - i)));
        next = forward ? page->RightPageOffset() : page->LeftPageOffset();
      }
      return;
    }
    if (!restart) return;
    if (attempt > MaxRestarts) RaiseError(erPageBuffersCorrupt, FileName());
  }
}

// --- ranges -----------------------------------------------------------------------------------

void TIndexFile::SetBeginRange(const Byte* key) {
  if (IsPhysicalOrder()) return;
  beginUnbounded_ = key == nullptr;
  // The lowest key in this key's order stands for a missing begin.
  std::fill(beginKey_.begin(), beginKey_.end(), Byte{key || !keyDescending_ ? Byte{0x00} : Byte{0xFF}});
  if (key) std::memcpy(beginKey_.data(), key, keyLength_);
  rangeChanges_ = treeChanges_ - 1;
}

void TIndexFile::SetEndRange(const Byte* key) {
  if (IsPhysicalOrder()) return;
  endUnbounded_ = key == nullptr;
  std::fill(endKey_.begin(), endKey_.end(), Byte{key ? Byte{0x00} : keyDescending_ ? Byte{0x00} : Byte{0xFF}});
  if (key) std::memcpy(endKey_.data(), key, keyLength_);
  rangeChanges_ = treeChanges_ - 1;
}

void TIndexFile::ActivateRange() {
  if (IsPhysicalOrder()) return;
  rangeInEffect_ = true;
  rangeChanges_ = treeChanges_ - 1;
}

void TIndexFile::CancelRange() {
  if (IsPhysicalOrder()) return;
  std::fill(beginKey_.begin(), beginKey_.end(), Byte{0x00});
  std::fill(endKey_.begin(), endKey_.end(), Byte{0xFF});
  beginUnbounded_ = endUnbounded_ = true;
  rangeFirst_ = 1;
  rangeLast_ = header_.RecordCount;
  rangeInEffect_ = false;
}

void TIndexFile::RefreshRangeIfStale() {
  if (rangeInEffect_ && rangeChanges_ != treeChanges_) UpdateRange();
}

Cardinal TIndexFile::TreeKeyCount() {
  for (int attempt = 0;; ++attempt) {
    Walker w(this);
    if (Descend(Aim::Last, nullptr, 0, 0, w)) return w.page ? w.Ordinal() : 0;
    if (attempt > MaxRestarts) RaiseError(erPageBuffersCorrupt, FileName());
  }
}

void TIndexFile::UpdateRange() {
  if (updatingRange_ || RebuildingFilters) return;
  updatingRange_ = true;
  TScopeExit lower([&] { updatingRange_ = false; });
  rangeChanges_ = treeChanges_;
  if (!rangeInEffect_ || IsPhysicalOrder()) {
    rangeFirst_ = 1;
    rangeLast_ = header_.RecordCount;
    return;
  }
  if (!beginUnbounded_ && !endUnbounded_ && CompareFull(beginKey_.data(), endKey_.data()) > 0) {
    rangeFirst_ = rangeLast_ = 0;
    return;
  }
  for (int attempt = 0;; ++attempt) {
    bool restart = false;
    Walker w(this);
    Cardinal first = 1, last = 0;
    bool done = false;
    if (beginUnbounded_) {
      done = true;
    } else if (Descend(Aim::LowerBound, beginKey_.data(), keyLength_, 0, w)) {
      if (!w.page) {
        first = 0;
        done = true;
      } else if (Normalize(w, restart)) {
        first = w.Ordinal();
        done = true;
      } else if (!restart) {
        first = 0;
        done = true;
      }
    }
    if (done) {
      done = false;
      w.Release();
      if (endUnbounded_) {
        last = TreeKeyCount();
        done = true;
      } else if (Descend(Aim::UpperLast, endKey_.data(), keyLength_, 0, w)) {
        // The keys not above the end key.
        last = w.page ? w.Ordinal() : 0;
        done = true;
      }
    }
    if (done) {
      if (last == 0) first = 0;
      rangeFirst_ = first;
      rangeLast_ = last;
      return;
    }
    if (attempt > MaxRestarts) RaiseError(erPageBuffersCorrupt, FileName());
  }
}

// --- key maintenance ----------------------------------------------------------------------------

void TIndexFile::UpdateIndexKey(const Byte* oldKey, const Byte* newKey, Cardinal recordNumber) {
  if (!SearchIndexKeys(oldKey)) RaiseError(erKeyNotFound, FileName(), {}, IndexContextName());
  RemoveIndexKey(oldKey);
  AddIndexKey(newKey, recordNumber);
}

}  // namespace vdb
