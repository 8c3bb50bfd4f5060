// One index page in memory.
//
// A TPage lives in a slot of its key's page cache (TIndexFile) and is reused
// for other offsets. It keeps its entries uncompressed, one fixed-size entry
// after another:
//
//   key (key length bytes) | u32 record number or child offset |
//   u32 keys below (inner pages) or u16 duplicate count and u16 trailing
//   count (leaves of a compressed key); nothing more on other leaves
//
// and converts them to and from the packed on-disk layout (indexformat.h),
// which pages without compression share with them.
// Two cursors run over the entries, 1-based, 0 = before the first: the current
// position is the index file's record position, the work position is used by
// searches so that a failed search leaves the current record alone.
//
// The B-tree invariants every operation keeps: the entries of a page are in
// key order; every inner entry carries the first key of its child and the
// number of leaf entries in the child's subtree; all leaves are on one level
// and linked left and right along it, as are the pages of every inner level.
//
// A TPage and its index file are used by one thread at a time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/storage/buffercache.h"
#include "engine/storage/indexformat.h"
#include "engine/storage/lebytes.h"
#include "platform/rtl/types.h"

namespace vdb {

class TBufferPool;
class TIndexFile;

// A page's uncompressed entries: a byte buffer whose resize leaves the bytes
// it adds as they are (the page's decoding writes them all), and which moves
// its bytes with memcpy. Growing past the room takes twice the bytes in use,
// or what is asked when that is more.
class TPageEntries {
 public:
  TPageEntries() = default;
  TPageEntries(const TPageEntries& other) { *this = other; }
  TPageEntries& operator=(const TPageEntries& other) {
    if (this != &other) {
      size_ = 0;
      reserve(other.size_);
      size_ = other.size_;
      if (size_ > 0) std::memcpy(data_.get(), other.data_.get(), size_);
    }
    return *this;
  }
  TPageEntries(TPageEntries&&) noexcept = default;
  TPageEntries& operator=(TPageEntries&&) noexcept = default;

  size_t size() const { return size_; }
  size_t capacity() const { return room_; }
  bool empty() const { return size_ == 0; }
  Byte* data() { return data_.get(); }
  const Byte* data() const { return data_.get(); }
  void clear() { size_ = 0; }
  void reserve(size_t room) {
    if (room > room_) Reallocate(room);
  }
  // New bytes are not set.
  void resize(size_t size) {
    if (size > room_) Reallocate(std::max(size, 2 * size_));
    size_ = size;
  }
  void resize(size_t size, Byte fill) {
    const size_t before = size_;
    resize(size);
    if (size > before) std::memset(data_.get() + before, fill, size - before);
  }
  // Takes out `count` bytes at `at`, those after them moving up.
  void erase(size_t at, size_t count) {
    std::memmove(data_.get() + at, data_.get() + at + count, size_ - at - count);
    size_ -= count;
  }
  // No room kept when empty.
  void shrink_to_fit() {
    if (size_ == 0) {
      data_.reset();
      room_ = 0;
    }
  }

 private:
  void Reallocate(size_t room) {
    std::unique_ptr<Byte[]> bytes(new Byte[room]);
    if (size_ > 0) std::memcpy(bytes.get(), data_.get(), size_);
    data_ = std::move(bytes);
    room_ = room;
  }

  std::unique_ptr<Byte[]> data_;
  size_t size_ = 0;
  size_t room_ = 0;
};

// A page as decoding leaves it, with the key it belongs to: another table
// open on the same unchanged index takes it instead of decoding the page's
// bytes again.
struct TPageImage {
  Word KeyLength = 0;
  Byte KeyNumber = 0;
  bool Descending = false;
  bool Unique = false;
  Byte Compression = 0;
  Byte PageType = 0;
  Word BytesUsed = 0;
  Cardinal Left = 0;
  Cardinal Right = 0;
  Word Count = 0;
  TPageEntries Entries;
};

class TPage {
 public:
  explicit TPage(TIndexFile* owner);
  // A page of `owner` carved from `pool`, which outlives it; Destroy ends
  // it and gives its room back.
  static TPage* Create(TIndexFile* owner, TBufferPool& pool);
  static void Destroy(TPage* page) noexcept;

  TIndexFile* Owner() const { return owner_; }

  // Current position, parent 0, empty root page with no links, key
  // properties from the owner's current key, unchanged. The work position
  // keeps its value.
  void Initialize();

  // The page as Read just left it, and the same taken from an image (as
  // Read would leave it): false, and nothing taken, when the image belongs
  // to another key.
  TPageImage Image() const;
  bool TakeImage(const TPageImage& image);

  // --- state -------------------------------------------------------------
  bool Changed() const { return changed_; }
  void SetChanged() { changed_ = true; }
  unsigned UseCount() const { return use_.Get(); }
  // Above MaxUseCount holders: erPageBuffersCorrupt.
  static constexpr Word MaxUseCount = 64;
  void IncUseCount() {
    if (!use_.Inc(MaxUseCount)) Corrupt();
  }
  void DecUseCount() { use_.Dec(); }
  void ClearUseCount() { use_.Clear(); }
  // When the cache last handed the page out (its owner's count of uses).
  std::uint64_t LastUse() const { return lastUse_; }
  void SetLastUse(std::uint64_t tick) { lastUse_ = tick; }
  Cardinal PageOffset() const { return pageOffset_; }
  void SetPageOffset(Cardinal offset) {
    Cardinal before = pageOffset_;
    pageOffset_ = offset;
    TBufferCache<TPage>::KeyChanged(this, before);
  }
  Cardinal CacheKey() const { return pageOffset_; }
  Cardinal ParentOffset() const { return parentOffset_; }
  void SetParentOffset(Cardinal offset) { parentOffset_ = offset; }
  Byte PageType() const { return pageType_; }
  void SetPageType(Byte type);
  Cardinal LeftPageOffset() const { return left_; }
  void SetLeftPageOffset(Cardinal offset);
  Cardinal RightPageOffset() const { return right_; }
  void SetRightPageOffset(Cardinal offset);
  bool IsFree() const { return free_; }
  void SetFree(bool free) { free_ = free; changed_ = true; }
  bool HasLinks() const { return pageType_ == ptRoot || pageType_ == ptInner; }
  bool IsLeaf() const { return !HasLinks(); }
  bool IsRoot() const { return pageType_ == ptRoot || pageType_ == ptRootLeaf; }
  bool IsCompressedLeaf() const { return IsLeaf() && compression_ != icNone; }
  Word KeyLength() const { return keyLength_; }
  Byte KeyNumber() const { return keyNumber_; }

  Word NumberOfKeyEntries() const { return count_; }
  void SetNumberOfKeyEntries(Word count);  // new entries are zero
  Word BytesUsed() const { return bytesUsed_; }
  int GetMaximumKeyEntries() const;      // 0 for compressed leaves

  Word CurrentPosition() const { return current_; }
  void SetCurrentPosition(Word pos) { current_ = pos; }
  Word WorkPosition() const { return work_; }
  void SetWorkPosition(Word pos) { work_ = pos; }
  void SynchKeyCounter() { current_ = work_; }
  void SynchWorkKeyCounter() { work_ = current_; }

  // --- entries (cur: the current position, else the work position) -------
  Cardinal GetRecordNumber() const { return RecordAt(current_); }
  Cardinal GetWorkRecordNumber() const { return RecordAt(work_); }
  void SetRecordNumber(Cardinal value) {
    if (count_ == 0 || current_ == 0 || current_ > count_) return;
    le::PutU32(Entry(current_) + keyLength_ + RecordField, value);
    changed_ = true;
  }
  Cardinal GetLowerKeyEntryCount() const { return LowerAt(current_); }
  Cardinal GetWorkLowerKeyEntryCount() const { return LowerAt(work_); }
  void SetLowerKeyEntryCount(Cardinal value) {
    if (IsLeaf() || count_ == 0 || current_ == 0 || current_ > count_) return;
    le::PutU32(Entry(current_) + keyLength_ + LowerField, value);
    changed_ = true;
  }
  Cardinal GetTotalLowerKeyEntryCount() const;
  // The keys in the subtrees of the entries before entry n (n - 1 on a
  // leaf); n past the last entry counts them all.
  Cardinal KeysBefore(Cardinal n) const;
  Cardinal GetPageKeyCount(bool cur) const;
  const Byte* GetKeyEntryPtr(bool cur) const;
  void FirstKeyEntry(bool cur) { Pos(cur) = 1; }
  void LastKeyEntry(bool cur) { Pos(cur) = count_; }
  void NextKeyEntry(bool cur) { ++Pos(cur); }
  void PriorKeyEntry(bool cur) { if (Pos(cur) > 0) --Pos(cur); }

  // Entry n (1-based), for callers that walk a page.
  const Byte* KeyAt(Word n) const { return Entry(n); }
  Cardinal RecordAt(Word n) const {
    if (count_ == 0 || n == 0 || n > count_) return 0;
    return le::GetU32(Entry(n) + keyLength_ + RecordField);
  }
  Cardinal LowerAt(Word n) const {
    if (IsLeaf()) return 1;
    if (count_ == 0 || n == 0 || n > count_) return 0;
    return le::GetU32(Entry(n) + keyLength_ + LowerField);
  }

  void InsertKeyEntry(const Byte* key);  // after the current position
  void UpdateKeyEntry(const Byte* key);  // at the current position
  void DeleteKeyEntry();                 // at the current position

  // --- disk image --------------------------------------------------------
  // Packs the page into a 4096-byte buffer (scrambling is the caller's).
  void Write(Byte* buffer);
  // Unpacks a 4096-byte buffer. A page that cannot be sound (type, count,
  // sizes, compression counts out of bounds) raises erPageBuffersCorrupt.
  void Read(const Byte* buffer, bool headerOnly);
  void CalculateCompressedSize();
  // As CalculateCompressedSize, where the caller has just sized every entry
  // in order with SizeEntry and `total` is the sum of those sizes.
  void SetCompressedSize(Cardinal total);
  Cardinal SizeEntry(Word i);

  // --- searches ----------------------------------------------------------
  Word InsertScan(const Byte* key);
  Word DeleteScan(const Byte* key);
  bool SearchScan(const Byte* key);
  bool ExactFindScan(const Byte* key, Word length);
  bool FindScan(const Byte* key, Cardinal& count, bool nearest);
  void FirstRangeScan(Cardinal& count, const Byte* beginKey);
  void BeginRangeScan(Cardinal& count, const Byte* beginKey) { FirstRangeScan(count, beginKey); }
  void LastRangeScan(Cardinal& count, const Byte* endKey);
  void EndRangeScan(Cardinal& count, const Byte* endKey) { LastRangeScan(count, endKey); }
  bool FindRangeScan(const Byte* key, const Byte* endKey, bool nearest, Cardinal& count);
  void FirstScan(Cardinal& count);
  void LastScan(Cardinal& count);
  Cardinal CountSequentialRecords(Cardinal limit, int direction) const;
  // The record numbers of up to `limit` entries that follow the current
  // one in the direction (1 forward), within this page.
  void FollowingRecords(Cardinal limit, int direction, std::vector<Cardinal>& records) const;
  // Record bitmaps: record n at bit (n - 1) mod 8 of byte (n - 1) div 8.
  bool FilterScanForward(Integer& count, const Byte* bitmap, Cardinal bitmapSize);
  bool FilterScanBackward(Integer& count, const Byte* bitmap, Cardinal bitmapSize);
  // Marks the records of the entries from the work position (the first
  // entry when 0) on while their keys are not above endKey; false when an
  // entry above it ended the marking, its place left in the work position.
  bool FilterSetIndexedBits(const Byte* endKey, Byte* bitmap, Cardinal bitmapSize);
  // Marks record n; record 0 and records beyond the bitmap mark nothing.
  static void MarkRecordBit(Byte* bitmap, Cardinal bitmapSize, Cardinal record) {
    if (record > 0 && (record - 1) / 8 < bitmapSize)
      bitmap[(record - 1) / 8] |= static_cast<Byte>(1u << ((record - 1) % 8));
  }
  // Hands visit the record number of each entry from the work position (the
  // first entry when 0) on while their keys are not above endKey; false when
  // an entry above it ended the visits, its place left in the work position.
  template <typename Visit>
  bool VisitEntriesUpTo(const Byte* endKey, Visit&& visit);

  // --- tree operations ---------------------------------------------------
  // Inserts after the current position (set by InsertScan) and splits up the
  // tree as needed.
  void InsertIndexKey(const Byte* key, Cardinal recordOrChild, Cardinal keysBelow);
  // Deletes the entry at the current position and rebalances up the tree.
  void DeleteIndexKey();

 private:
  Byte* Entry(Word n) { return entries_.data() + static_cast<size_t>(n - 1) * EntrySize(); }
  const Byte* Entry(Word n) const { return entries_.data() + static_cast<size_t>(n - 1) * EntrySize(); }
  size_t EntrySize() const { return entrySize_; }
  // Offsets behind the key in an entry: the record number (a leaf) or the
  // child page, and the count of keys below the child (inner pages).
  static constexpr size_t RecordField = 0;
  static constexpr size_t LowerField = 4;
  // The entry size of the page's type and key.
  void SizeEntries() {
    entrySize_ = static_cast<size_t>(keyLength_) + (HasLinks() || compression_ != icNone ? 8 : 4);
  }
  Word& Pos(bool cur) { return cur ? current_ : work_; }
  Word Pos(bool cur) const { return cur ? current_ : work_; }
  Word DupCount(Word n) const;
  Word TrailCount(Word n) const;
  int Compare(Word n, const Byte* key, Word length) const;
  // Bisection: the last entry not above the key (0 when all are above);
  // sets found on an equal entry.
  Word Bisect(const Byte* key, Word length, bool& found) const;
  bool Overflows() const;
  bool Underflows() const;
  void UpdateUpperIndexKeys(const Byte* key);
  void SplitIfOverfull();
  void SplitIntoPage(TPage* page);
  void HandleUnderflow();
  void RemoveFromLevel();
  void MoveEntries(TPage* from, Word first, Word n, TPage* to, Word at);
  [[noreturn]] void Corrupt() const;

  friend class TBufferCache<TPage>;

  TIndexFile* owner_;
  bool changed_ = false;
  TUseCount use_;
  std::uint64_t lastUse_ = 0;
  TBufferCache<TPage>::Entry cacheEntry_;
  Cardinal pageOffset_ = 0;
  Cardinal parentOffset_ = 0;
  Word bytesUsed_ = 0;
  // bytesUsed_ and every entry's counts are as CalculateCompressedSize
  // leaves them; any other change to the entries clears it.
  bool sized_ = false;
  Word count_ = 0;
  Word current_ = 0;
  Word work_ = 0;
  Word keyLength_ = 0;
  Byte keyNumber_ = 0;
  bool descending_ = false;
  bool unique_ = false;
  Byte compression_ = icNone;
  Byte pageType_ = ptRoot;
  size_t entrySize_ = 8;
  Cardinal left_ = 0;
  Cardinal right_ = 0;
  bool free_ = false;
  TPageEntries entries_;
};

template <typename Visit>
bool TPage::VisitEntriesUpTo(const Byte* endKey, Visit&& visit) {
  if (work_ == 0) work_ = 1;
  for (; work_ <= count_; ++work_) {
    if (Compare(work_, endKey, keyLength_) > 0) return false;
    visit(RecordAt(work_));
  }
  return true;
}

}  // namespace vdb
