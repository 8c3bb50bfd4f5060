#include "engine/storage/indexpage.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/storage/indexfile.h"
#include "engine/storage/language.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"

namespace vdb {

using namespace le;

namespace {

// Offsets behind the key in an entry (RecordField and LowerField: TPage).
constexpr size_t DupField = 4;      // leaves of a compressed key
constexpr size_t TrailField = 6;

// Holds a page fetched from the cache and gives it back on every way out.
class PageRef {
 public:
  PageRef(TIndexFile* file, TPage* page) : file_(file), page_(page) {}
  PageRef(const PageRef&) = delete;
  PageRef& operator=(const PageRef&) = delete;
  ~PageRef() { if (page_) file_->PutPage(page_); }
  TPage* operator->() const { return page_; }
  TPage* get() const { return page_; }

 private:
  TIndexFile* file_;
  TPage* page_;
};

bool BitOn(const Byte* bitmap, Cardinal size, Cardinal record) {
  if (record == 0 || (record - 1) / 8 >= size) return false;
  return (bitmap[(record - 1) / 8] >> ((record - 1) % 8)) & 1;
}

}  // namespace

TPage::TPage(TIndexFile* owner) : owner_(owner), use_(owner ? owner->UseEpoch() : nullptr) {}

TPage* TPage::Create(TIndexFile* owner, TBufferPool& pool) {
  static_assert(alignof(TPage) <= alignof(std::max_align_t));
  return new (pool.Take(sizeof(TPage))) TPage(owner);
}

void TPage::Destroy(TPage* page) noexcept {
  page->~TPage();
  TBufferPool::Give(page);
}

void TPage::Corrupt() const { RaiseError(erPageBuffersCorrupt, owner_->FileName()); }

void TPage::Initialize() {
  sized_ = false;
  current_ = 1;
  parentOffset_ = 0;
  pageType_ = ptRoot;
  bytesUsed_ = 0;
  count_ = 0;
  // The entries' room stays: a page buffer taken for another page fills it
  // again at once.
  entries_.clear();
  left_ = right_ = 0;
  free_ = false;
  keyLength_ = owner_->CurrentKeyLength();
  keyNumber_ = owner_->CurrentKeyNumber();
  descending_ = owner_->CurrentKeyDescending();
  unique_ = owner_->CurrentKeyUnique();
  compression_ = owner_->CurrentKeyCompression();
  SizeEntries();
  changed_ = false;
}

void TPage::SetPageType(Byte type) {
  sized_ = false;
  if (pageType_ != type) {
    // The entry size follows the type: a page turns from leaf to inner page
    // or back only while it is empty (a damaged tree may ask otherwise).
    const size_t size = entrySize_;
    const Byte before = pageType_;
    pageType_ = type;
    SizeEntries();
    if (entrySize_ != size && count_ > 0) {
      pageType_ = before;
      SizeEntries();
      Corrupt();
    }
    changed_ = true;
  }
}
void TPage::SetLeftPageOffset(Cardinal offset) {
  if (left_ != offset) { left_ = offset; changed_ = true; }
}
void TPage::SetRightPageOffset(Cardinal offset) {
  if (right_ != offset) { right_ = offset; changed_ = true; }
}

void TPage::SetNumberOfKeyEntries(Word count) {
  if (count == count_) return;
  sized_ = false;
  entries_.resize(static_cast<size_t>(count) * EntrySize(), 0);
  if (count == 0) entries_.shrink_to_fit();
  count_ = count;
  changed_ = true;
}

int TPage::GetMaximumKeyEntries() const {
  if (HasLinks()) return InnerPageCapacity(keyLength_);
  if (compression_ != icNone) return 0;
  return LeafPageCapacity(keyLength_);
}

Word TPage::DupCount(Word n) const { return GetU16(Entry(n) + keyLength_ + DupField); }
Word TPage::TrailCount(Word n) const { return GetU16(Entry(n) + keyLength_ + TrailField); }


Cardinal TPage::KeysBefore(Cardinal n) const {
  if (n > count_ + 1u) n = count_ + 1u;
  if (n <= 1) return 0;
  if (IsLeaf()) return n - 1u;
  Cardinal total = 0;
  const size_t size = EntrySize();
  const Byte* lower = entries_.data() + keyLength_ + LowerField;
  for (Cardinal i = 1; i < n; ++i, lower += size) total += GetU32(lower);
  return total;
}

Cardinal TPage::GetTotalLowerKeyEntryCount() const { return KeysBefore(count_ + 1u); }

Cardinal TPage::GetPageKeyCount(bool cur) const {
  const Word pos = Pos(cur);
  return KeysBefore(pos > count_ ? count_ : pos);
}

const Byte* TPage::GetKeyEntryPtr(bool cur) const {
  Word pos = Pos(cur);
  if (count_ == 0 || pos == 0 || pos > count_) return nullptr;
  return Entry(pos);
}

void TPage::InsertKeyEntry(const Byte* key) {
  sized_ = false;
  if (count_ == 0xFFFF) Corrupt();
  Word at = std::min(current_, count_);
  size_t size = EntrySize();
  size_t needed = entries_.size() + size;
  if (entries_.capacity() < needed) {
    // Room for a full page and the entry that makes it split, where the page
    // has a fixed most; compressed leaves grow by doubling.
    const int most = GetMaximumKeyEntries();
    const size_t full = most > 0 ? (static_cast<size_t>(most) + 1) * size : 0;
    entries_.reserve(needed <= full ? full
                                    : std::max({needed, 2 * entries_.capacity(), static_cast<size_t>(IndexPageSize)}));
  }
  const size_t tail = entries_.size() - at * size;
  entries_.resize(needed);
  Byte* e = entries_.data() + at * size;
  std::memmove(e + size, e, tail);
  std::memcpy(e, key, keyLength_);
  std::memset(e + keyLength_, 0, size - keyLength_);
  ++count_;
  current_ = at + 1;
  changed_ = true;
}

void TPage::UpdateKeyEntry(const Byte* key) {
  sized_ = false;
  if (count_ == 0 || current_ == 0 || current_ > count_) return;
  std::memmove(Entry(current_), key, keyLength_);
  changed_ = true;
}

void TPage::DeleteKeyEntry() {
  sized_ = false;
  if (count_ == 0 || current_ == 0 || current_ > count_) return;
  size_t size = EntrySize();
  entries_.erase((current_ - 1) * size, size);
  --count_;
  if (count_ == 0) entries_.shrink_to_fit();
  if (current_ > count_) current_ = count_;
  changed_ = true;
}

// --- compressed leaves ------------------------------------------------------
//
// d: leading bytes shared with the entry before on the page (0 for the first;
// at most 255 under icFull). t: zero bytes at the end of the part of the key
// that is stored, not counting the 4-byte record ID that ends a non-unique
// secondary key, which is always stored whole. The zero scan counts in one
// byte: it looks at no more than the last (n mod 256) bytes of a part of n
// bytes. Entry sizes: icDuplicateByte L - d + 6, icTrailingByte L - t + 6,
// icFull L - d - t + 6.

void TPage::CalculateCompressedSize() {
  sized_ = false;
  if (!IsCompressedLeaf()) {
    bytesUsed_ = 0;
    return;
  }
  Cardinal total = 0;
  for (Word i = 1; i <= count_; ++i) total += SizeEntry(i);
  SetCompressedSize(total);
}

void TPage::SetCompressedSize(Cardinal total) {
  bytesUsed_ = static_cast<Word>(std::min<Cardinal>(total, 0xFFFF));
  sized_ = total < 0xFFFF;
  changed_ = true;
}

// Stores entry i's duplicate and trailing counts (against entry i - 1) and
// gives its compressed size.
Cardinal TPage::SizeEntry(Word i) {
  const int L = keyLength_;
  const bool suffix = keyNumber_ >= 1 && keyNumber_ <= MaxSecondaryKeys && !unique_ && L >= 4;
  Byte* e = Entry(i);
  int d = 0;
  if (i > 1 && compression_ != icTrailingByte) {
    d = GetDuplicateCount(Entry(i - 1), e, static_cast<Word>(L));
    if (compression_ == icFull && d > 255) d = 255;
  }
  int t = 0;
  if (compression_ != icDuplicateByte) {
    int from = compression_ == icFull ? d : 0;
    int end = L;  // the part scanned is [from, end)
    bool scan = true;
    if (suffix) {
      if (L - from >= 5) end = L - 4;
      else scan = false;
    }
    // The count is one byte wide: a part longer than 255 bytes is scanned
    // over its length mod 256.
    if (scan && end > from) t = GetTrailingCount(e + end - 1, static_cast<Byte>(end - from));
  }
  PutU16(e + L + DupField, static_cast<Word>(d));
  PutU16(e + L + TrailField, static_cast<Word>(t));
  return static_cast<Cardinal>(L - d - t + 6);
}

void TPage::Write(Byte* buffer) {
  buffer[0] = pageType_;
  PutU16(buffer + 1, free_ ? 0 : count_);
  PutU32(buffer + 3, left_);
  PutU32(buffer + 7, right_);
  PutU16(buffer + 11, 0);
  Byte* out = buffer + PageHeaderSize;
  Byte* const end = buffer + IndexPageSize;
  if (!free_) {
    const int L = keyLength_;
    if (IsCompressedLeaf()) {
      if (bytesUsed_ > PageDataSize) Corrupt();
      PutU16(buffer + 11, bytesUsed_);
      const bool suffix = keyNumber_ >= 1 && keyNumber_ <= MaxSecondaryKeys && !unique_ && L >= 4;
      for (Word i = 1; i <= count_; ++i) {
        const Byte* e = Entry(i);
        int d = DupCount(i), t = TrailCount(i);
        int size = L - d - t + 6;
        if (out + size > end) Corrupt();
        // The part of the key that is stored; t zero bytes are dropped from
        // its end, before the record ID of a non-unique key.
        bool split = suffix && t > 0;
        int plainEnd = split ? L - 4 - t : L - t;
        if (compression_ == icFull) {
          *out++ = static_cast<Byte>(d);
          *out++ = static_cast<Byte>(t);
        } else {
          PutU16(out, static_cast<Word>(compression_ == icDuplicateByte ? d : t));
          out += 2;
        }
        std::memcpy(out, e + d, static_cast<size_t>(plainEnd - d));
        out += plainEnd - d;
        if (split) {
          std::memcpy(out, e + L - 4, 4);
          out += 4;
        }
        PutU32(out, GetU32(e + L + RecordField));
        out += 4;
      }
    } else {
      // Key, record or child, keys below: the entries as they stand.
      const size_t bytes = static_cast<size_t>(count_) * EntrySize();
      if (bytes > static_cast<size_t>(PageDataSize)) Corrupt();
      if (bytes > 0) std::memcpy(out, entries_.data(), bytes);
      out += bytes;
    }
  }
  // The rest of the page is zeros.
  std::memset(out, 0, static_cast<size_t>(end - out));
  changed_ = false;
}

void TPage::Read(const Byte* buffer, bool headerOnly) {
  sized_ = false;
  Byte type = buffer[0];
  if (type > ptRootLeaf) Corrupt();
  pageType_ = type;
  SizeEntries();
  bytesUsed_ = GetU16(buffer + 11);
  left_ = GetU32(buffer + 3);
  right_ = GetU32(buffer + 7);
  current_ = 1;
  parentOffset_ = 0;
  free_ = false;
  entries_.clear();
  count_ = 0;
  if (headerOnly) {
    bytesUsed_ = 0;
    changed_ = false;
    return;
  }
  Word count = GetU16(buffer + 1);
  const int L = keyLength_;
  const Byte* in = buffer + PageHeaderSize;
  const Byte* const end = buffer + IndexPageSize;
  if (IsCompressedLeaf()) {
    if (bytesUsed_ > PageDataSize || count > PageDataSize / 6) Corrupt();
    const bool suffix = keyNumber_ >= 1 && keyNumber_ <= MaxSecondaryKeys && !unique_ && L >= 4;
    // Every byte of every entry is written below.
    entries_.resize(static_cast<size_t>(count) * EntrySize());
    count_ = count;
    Cardinal total = 0;
    for (Word i = 1; i <= count; ++i) {
      Byte* e = Entry(i);
      int d, t;
      if (compression_ == icFull) {
        if (end - in < 2) Corrupt();
        d = in[0];
        t = in[1];
        in += 2;
      } else {
        if (end - in < 2) Corrupt();
        Word v = GetU16(in);
        in += 2;
        d = compression_ == icDuplicateByte ? v : 0;
        t = compression_ == icTrailingByte ? v : 0;
      }
      bool split = suffix && t > 0;
      if ((i == 1 && d != 0) || d + t > (split ? L - 4 : L)) Corrupt();
      int plainEnd = split ? L - 4 - t : L - t;
      int stored = plainEnd - d + (split ? 4 : 0);
      if (end - in < stored + 4) Corrupt();
      if (d > 0) std::memcpy(e, Entry(i - 1), static_cast<size_t>(d));
      std::memcpy(e + d, in, static_cast<size_t>(plainEnd - d));
      in += plainEnd - d;
      // The t zero bytes the page does not store.
      if (t > 0) std::memset(e + plainEnd, 0, static_cast<size_t>(t));
      if (split) {
        std::memcpy(e + L - 4, in, 4);
        in += 4;
      }
      PutU32(e + L + RecordField, GetU32(in));
      in += 4;
      PutU16(e + L + DupField, static_cast<Word>(d));
      PutU16(e + L + TrailField, static_cast<Word>(t));
      total += static_cast<Cardinal>(L - d - t + 6);
    }
    if (total > PageDataSize) Corrupt();
    bytesUsed_ = static_cast<Word>(total);
  } else {
    int capacity = HasLinks() ? InnerPageCapacity(L) : LeafPageCapacity(L);
    if (count > capacity) Corrupt();
    // The entries as the page stores them, in one copy.
    const size_t bytes = static_cast<size_t>(count) * EntrySize();
    entries_.resize(bytes);
    count_ = count;
    if (bytes > 0) std::memcpy(entries_.data(), in, bytes);
    bytesUsed_ = 0;
  }
  changed_ = false;
}

TPageImage TPage::Image() const {
  TPageImage image;
  image.KeyLength = keyLength_;
  image.KeyNumber = keyNumber_;
  image.Descending = descending_;
  image.Unique = unique_;
  image.Compression = compression_;
  image.PageType = pageType_;
  image.BytesUsed = bytesUsed_;
  image.Left = left_;
  image.Right = right_;
  image.Count = count_;
  image.Entries = entries_;
  return image;
}

bool TPage::TakeImage(const TPageImage& image) {
  if (image.KeyLength != keyLength_ || image.KeyNumber != keyNumber_ || image.Descending != descending_ ||
      image.Unique != unique_ || image.Compression != compression_)
    return false;
  sized_ = false;
  pageType_ = image.PageType;
  bytesUsed_ = image.BytesUsed;
  left_ = image.Left;
  right_ = image.Right;
  current_ = 1;
  parentOffset_ = 0;
  free_ = false;
  entries_ = image.Entries;
  count_ = image.Count;
  SizeEntries();
  changed_ = false;
  return true;
}

// --- searches ----------------------------------------------------------------

int TPage::Compare(Word n, const Byte* key, Word length) const {
  // Keys of byte order are compared here, as Bisect compares them.
  if (owner_->KeysCompareAsBytes()) return CompareBytes(Entry(n), key, length, descending_);
  return owner_->CompareKeys(Entry(n), key, length, descending_, nullptr);
}

Word TPage::Bisect(const Byte* key, Word length, bool& found) const {
  found = false;
  int low = 1, high = count_;
  // Keys of byte order are compared here, without a call per entry.
  const bool bytes = owner_->KeysCompareAsBytes();
  while (high >= low) {
    int middle = (low + high) / 2;
    const int c = bytes ? CompareBytes(Entry(static_cast<Word>(middle)), key, length, descending_)
                        : Compare(static_cast<Word>(middle), key, length);
    if (c < 0) {
      low = middle + 1;
    } else if (c == 0) {
      found = true;
      return static_cast<Word>(middle);
    } else {
      high = middle - 1;
    }
  }
  return static_cast<Word>(high);
}

Word TPage::InsertScan(const Byte* key) {
  if (count_ == 0) Corrupt();
  // Keys that arrive in ascending order (auto-increment numbers, a sorted
  // result) go behind the last entry: one comparison instead of a search.
  const int last = owner_->KeysCompareAsBytes() ? CompareBytes(Entry(count_), key, keyLength_, descending_)
                                                 : Compare(count_, key, keyLength_);
  if (last < 0) return current_ = count_;
  bool found;
  current_ = Bisect(key, keyLength_, found);
  return current_;
}

Word TPage::DeleteScan(const Byte* key) {
  if (count_ == 0) Corrupt();
  // The search that found the key left each page of its path at the key's
  // position: where the entries around it say so, that position stands.
  if (current_ >= 1 && current_ <= count_) {
    const int here = current_ == 1 ? -1 : Compare(current_, key, keyLength_);
    if (here <= 0 && (current_ == count_ || Compare(static_cast<Word>(current_ + 1), key, keyLength_) > 0) &&
        (here < 0 || Compare(static_cast<Word>(current_ - 1), key, keyLength_) < 0))
      return current_;
  }
  bool found;
  current_ = std::max<Word>(1, Bisect(key, keyLength_, found));
  return current_;
}

bool TPage::SearchScan(const Byte* key) {
  if (count_ == 0) Corrupt();
  bool found;
  current_ = std::max<Word>(1, Bisect(key, keyLength_, found));
  return found && IsLeaf();
}

bool TPage::ExactFindScan(const Byte* key, Word length) {
  if (count_ == 0) Corrupt();
  bool found;
  work_ = std::max<Word>(1, Bisect(key, std::min(length, keyLength_), found));
  return found && IsLeaf();
}

bool TPage::FindScan(const Byte* key, Cardinal& count, bool nearest) {
  if (count_ == 0) Corrupt();
  bool found;
  Word pos = Bisect(key, keyLength_, found);
  if (!found && IsLeaf() && nearest) pos = pos < count_ ? pos + 1 : pos;
  work_ = std::max<Word>(1, pos);
  count += GetPageKeyCount(false);
  return found;
}

void TPage::FirstRangeScan(Cardinal& count, const Byte* beginKey) {
  if (count_ == 0) Corrupt();
  bool found;
  Word pos = Bisect(beginKey, keyLength_, found);
  if (!found && IsLeaf()) pos = pos < count_ ? pos + 1 : pos;
  work_ = std::max<Word>(1, pos);
  count += GetPageKeyCount(false);
}

void TPage::LastRangeScan(Cardinal& count, const Byte* endKey) {
  if (count_ == 0) Corrupt();
  bool found;
  work_ = std::max<Word>(1, Bisect(endKey, keyLength_, found));
  count += GetPageKeyCount(false);
}

bool TPage::FindRangeScan(const Byte* key, const Byte* endKey, bool nearest, Cardinal& count) {
  if (count_ == 0) Corrupt();
  bool found = false;
  Word pos = 1;
  if (HasLinks()) {
    while (pos < count_ && Compare(pos + 1, key, keyLength_) < 0 &&
           Compare(pos + 1, endKey, keyLength_) <= 0)
      ++pos;
  } else {
    for (;;) {
      int c = Compare(pos, key, keyLength_);
      if (c == 0) {
        found = true;
        break;
      }
      bool aboveEnd = Compare(pos, endKey, keyLength_) > 0;
      if (c > 0 || aboveEnd) {
        if ((aboveEnd || !nearest) && pos > 1) --pos;
        break;
      }
      if (pos == count_) break;
      ++pos;
    }
  }
  work_ = pos;
  count += GetPageKeyCount(false);
  return found;
}

void TPage::FirstScan(Cardinal& count) {
  if (count_ == 0) Corrupt();
  work_ = 1;
  count = 1;
}

void TPage::LastScan(Cardinal& count) {
  if (count_ == 0) Corrupt();
  work_ = count_;
  count += GetPageKeyCount(false);
}

Cardinal TPage::CountSequentialRecords(Cardinal limit, int direction) const {
  if (count_ == 0) Corrupt();
  Word pos = std::clamp<Word>(current_, 1, count_);
  Cardinal n = 1;
  while (n < limit) {
    Word next = direction == 1 ? pos + 1 : pos - 1;
    if (next < 1 || next > count_) break;
    Cardinal expected = direction == 1 ? RecordAt(pos) + 1 : RecordAt(pos) - 1;
    if (RecordAt(next) != expected) break;
    pos = next;
    ++n;
  }
  return n;
}

void TPage::FollowingRecords(Cardinal limit, int direction, std::vector<Cardinal>& records) const {
  if (count_ == 0) Corrupt();
  Word pos = std::clamp<Word>(current_, 1, count_);
  for (Cardinal n = 0; n < limit; ++n) {
    pos = direction == 1 ? pos + 1 : pos - 1;
    if (pos < 1 || pos > count_) break;
    records.push_back(RecordAt(pos));
  }
}

bool TPage::FilterScanForward(Integer& count, const Byte* bitmap, Cardinal bitmapSize) {
  if (work_ == 0) work_ = 1;
  while (work_ <= count_) {
    if (BitOn(bitmap, bitmapSize, RecordAt(work_))) return true;
    ++work_;
    ++count;
  }
  return false;
}

bool TPage::FilterScanBackward(Integer& count, const Byte* bitmap, Cardinal bitmapSize) {
  if (work_ > count_) work_ = count_;
  while (work_ >= 1) {
    if (BitOn(bitmap, bitmapSize, RecordAt(work_))) return true;
    --work_;
    --count;
  }
  return false;
}

bool TPage::FilterSetIndexedBits(const Byte* endKey, Byte* bitmap, Cardinal bitmapSize) {
  return VisitEntriesUpTo(endKey,
                          [bitmap, bitmapSize](Cardinal record) { MarkRecordBit(bitmap, bitmapSize, record); });
}

// --- insertion -----------------------------------------------------------------

bool TPage::Overflows() const {
  if (IsCompressedLeaf()) return bytesUsed_ > PageDataSize;
  return count_ > GetMaximumKeyEntries();
}

bool TPage::Underflows() const { return count_ < GetMaximumKeyEntries() / 2; }

void TPage::InsertIndexKey(const Byte* key, Cardinal recordOrChild, Cardinal keysBelow) {
  // The key may lie in an entry of this page, which the insert moves.
  std::array<Byte, MaxKeyLength> copy;
  std::memcpy(copy.data(), key, keyLength_);
  const bool sized = sized_;
  InsertKeyEntry(copy.data());
  PutU32(Entry(current_) + keyLength_ + RecordField, recordOrChild);
  if (HasLinks()) PutU32(Entry(current_) + keyLength_ + LowerField, keysBelow);
  // A key added after the last of a sized page (appends in key order) needs
  // only its own counts: no other entry has a new neighbour before it.
  if (sized && current_ == count_ && count_ > 1 && IsCompressedLeaf()) {
    const Cardinal total = static_cast<Cardinal>(bytesUsed_) + SizeEntry(count_);
    bytesUsed_ = static_cast<Word>(std::min<Cardinal>(total, 0xFFFF));
    sized_ = total < 0xFFFF;
    changed_ = true;
  } else {
    CalculateCompressedSize();
  }
  UpdateUpperIndexKeys(copy.data());
  SplitIfOverfull();
}

// While the changed entry is the first of its page, the parent's entry for
// the page takes its key: inner entries always carry their child's first key.
void TPage::UpdateUpperIndexKeys(const Byte* key) {
  if (current_ != 1 || parentOffset_ == 0) return;
  std::array<Byte, MaxKeyLength> copy;
  std::memcpy(copy.data(), key, keyLength_);
  Cardinal parentOffset = parentOffset_;
  while (parentOffset != 0) {
    PageRef parent(owner_, owner_->FetchPage(parentOffset));
    if (parent->current_ == 0) parent->current_ = 1;
    parent->UpdateKeyEntry(copy.data());
    if (parent->current_ != 1) break;
    parentOffset = parent->parentOffset_;
  }
}

void TPage::SplitIfOverfull() {
  if (!Overflows()) return;
  bool wasRoot = IsRoot();
  TPage* raw = nullptr;
  owner_->GetNextFreePage(raw);
  PageRef page(owner_, raw);
  SplitIntoPage(page.get());
  if (wasRoot) {
    TPage* rawRoot = nullptr;
    owner_->GetNextFreePage(rawRoot);
    PageRef root(owner_, rawRoot);
    root->SetPageType(ptRoot);
    root->current_ = 0;
    root->InsertKeyEntry(Entry(1));
    PutU32(root->Entry(1) + keyLength_ + RecordField, pageOffset_);
    PutU32(root->Entry(1) + keyLength_ + LowerField, GetTotalLowerKeyEntryCount());
    root->InsertKeyEntry(page->Entry(1));
    PutU32(root->Entry(2) + keyLength_ + RecordField, page->pageOffset_);
    PutU32(root->Entry(2) + keyLength_ + LowerField, page->GetTotalLowerKeyEntryCount());
    owner_->SetRootPtr(root->pageOffset_);
    parentOffset_ = root->pageOffset_;
    page->parentOffset_ = root->pageOffset_;
    return;
  }
  if (parentOffset_ == 0) Corrupt();
  PageRef parent(owner_, owner_->FetchPage(parentOffset_));
  if (parent->current_ == 0) parent->current_ = 1;
  if (parent->RecordAt(parent->current_) != pageOffset_) Corrupt();
  parent->SetLowerKeyEntryCount(GetTotalLowerKeyEntryCount());
  std::vector<Byte> first(page->Entry(1), page->Entry(1) + keyLength_);
  parent->InsertIndexKey(first.data(), page->pageOffset_, page->GetTotalLowerKeyEntryCount());
}

// Moves n entries starting at entry `first` of `from` into `to`, placed
// before its entry at+1.
void TPage::MoveEntries(TPage* from, Word first, Word n, TPage* to, Word at) {
  if (n == 0) return;
  // Leaves and inner pages size their entries apart: only a damaged tree
  // moves entries between them.
  if (from->entrySize_ != to->entrySize_) Corrupt();
  from->sized_ = to->sized_ = false;
  size_t size = EntrySize();
  // Room for what comes in, not the vector's doubling, and a page emptied
  // by a merge gives its room back: a transaction keeps every page it
  // changed.
  const size_t needed = to->entries_.size() + static_cast<size_t>(n) * size;
  if (needed > to->entries_.capacity()) to->entries_.reserve(needed);
  const size_t bytes = static_cast<size_t>(n) * size;
  const size_t tail = to->entries_.size() - at * size;
  to->entries_.resize(needed);
  Byte* into = to->entries_.data() + at * size;
  std::memmove(into + bytes, into, tail);
  std::memcpy(into, from->entries_.data() + (first - 1) * size, bytes);
  from->entries_.erase((first - 1) * size, bytes);
  from->entries_.shrink_to_fit();
  from->count_ = static_cast<Word>(from->count_ - n);
  to->count_ = static_cast<Word>(to->count_ + n);
  if (from->current_ > from->count_) from->current_ = from->count_;
  from->changed_ = to->changed_ = true;
}

void TPage::SplitIntoPage(TPage* page) {
  Word moved = count_ / 2;
  Byte type = HasLinks() ? ptInner : ptLeaf;
  page->SetPageType(type);
  MoveEntries(this, static_cast<Word>(count_ - moved + 1), moved, page, 0);
  SetPageType(type);
  page->SetLeftPageOffset(pageOffset_);
  page->SetRightPageOffset(right_);
  if (right_ != 0) {
    PageRef right(owner_, owner_->FetchPage(right_));
    right->SetLeftPageOffset(page->pageOffset_);
  }
  SetRightPageOffset(page->pageOffset_);
  page->parentOffset_ = parentOffset_;
  changed_ = page->changed_ = true;
  if (IsCompressedLeaf()) {
    CalculateCompressedSize();
    page->CalculateCompressedSize();
    if (bytesUsed_ > PageDataSize) {
      while (bytesUsed_ > PageDataSize && count_ > 1) {
        MoveEntries(this, count_, 1, page, 0);
        CalculateCompressedSize();
        page->CalculateCompressedSize();
      }
      if (page->bytesUsed_ > PageDataSize) Corrupt();
    } else {
      while (page->bytesUsed_ > PageDataSize && page->count_ > 1) {
        MoveEntries(page, 1, 1, this, count_);
        CalculateCompressedSize();
        page->CalculateCompressedSize();
      }
      if (bytesUsed_ > PageDataSize) Corrupt();
    }
  }
}

// --- deletion --------------------------------------------------------------------

void TPage::DeleteIndexKey() {
  DeleteKeyEntry();
  CalculateCompressedSize();
  if (count_ > 0 && current_ == 1) UpdateUpperIndexKeys(Entry(1));
  if (IsCompressedLeaf()) {
    if (count_ > 0) {
      // Dropping an entry can lengthen the next one (it shares less with its
      // new predecessor), so a full page may not fit any more.
      SplitIfOverfull();
      return;
    }
    if (parentOffset_ != 0) {
      Cardinal parentOffset = parentOffset_;
      RemoveFromLevel();
      PageRef parent(owner_, owner_->FetchPage(parentOffset));
      if (parent->current_ == 0 || parent->RecordAt(parent->current_) != pageOffset_) Corrupt();
      parent->DeleteIndexKey();
    } else if (pageType_ == ptRootLeaf) {
      left_ = right_ = 0;
      owner_->SetRootPtr(0);
      owner_->SetNextFreePage(this);
    }
    return;
  }
  HandleUnderflow();
}

// Takes the page out of its level and puts it on the key's free chain.
void TPage::RemoveFromLevel() {
  if (left_ != 0) {
    PageRef left(owner_, owner_->FetchPage(left_));
    left->SetRightPageOffset(right_);
  }
  if (right_ != 0) {
    PageRef right(owner_, owner_->FetchPage(right_));
    right->SetLeftPageOffset(left_);
  }
  SetNumberOfKeyEntries(0);
  left_ = right_ = 0;
  parentOffset_ = 0;
  owner_->SetNextFreePage(this);
}

void TPage::HandleUnderflow() {
  if (IsRoot()) {
    if (pageType_ == ptRoot && count_ == 1) {
      // A root with links down to one entry gives way to its only child.
      Cardinal child = RecordAt(1);
      PageRef page(owner_, owner_->FetchPage(child));
      page->SetPageType(page->HasLinks() ? ptRoot : ptRootLeaf);
      page->parentOffset_ = 0;
      page->SetLeftPageOffset(0);
      page->SetRightPageOffset(0);
      owner_->SetRootPtr(child);
      SetNumberOfKeyEntries(0);
      left_ = right_ = 0;
      owner_->SetNextFreePage(this);
      // Pages of long keys may hold a single link; such a child, now the
      // root, gives way to its own child in turn.
      if (page->pageType_ == ptRoot && page->count_ == 1) page->HandleUnderflow();
    } else if (count_ == 0) {
      left_ = right_ = 0;
      owner_->SetRootPtr(0);
      owner_->SetNextFreePage(this);
    }
    return;
  }
  if (!Underflows()) return;
  if (parentOffset_ == 0) Corrupt();
  PageRef parent(owner_, owner_->FetchPage(parentOffset_));
  Word p = parent->current_;
  if (p == 0 || parent->RecordAt(p) != pageOffset_) Corrupt();
  const int capacity = GetMaximumKeyEntries();

  if (parent->count_ == 1) {
    // The only child of its parent: a sibling would hang under another
    // parent, whose subtree counts would go wrong. An underfull page stays;
    // an empty one leaves the tree and takes its parent entry with it.
    if (count_ == 0) {
      RemoveFromLevel();
      parent->DeleteIndexKey();
    }
    return;
  }

  if (p > 1) {
    if (left_ == 0 || parent->RecordAt(p - 1) != left_) Corrupt();
    PageRef left(owner_, owner_->FetchPage(left_));
    if (left->count_ + count_ < capacity) {
      // Merge into the left page.
      MoveEntries(this, 1, count_, left.get(), left->count_);
      left->SetRightPageOffset(right_);
      if (right_ != 0) {
        PageRef right(owner_, owner_->FetchPage(right_));
        right->SetLeftPageOffset(left->pageOffset_);
      }
      parent->current_ = p - 1;
      parent->SetLowerKeyEntryCount(left->GetTotalLowerKeyEntryCount());
      left_ = right_ = 0;
      parentOffset_ = 0;
      owner_->SetNextFreePage(this);
      parent->current_ = p;
      parent->DeleteIndexKey();
    } else {
      // Balance: the left page keeps the first t - t div 2 entries.
      int t = left->count_ + count_;
      int keepLeft = t - t / 2;
      if (left->count_ > keepLeft)
        MoveEntries(left.get(), static_cast<Word>(keepLeft + 1), static_cast<Word>(left->count_ - keepLeft), this, 0);
      parent->current_ = p;
      parent->UpdateKeyEntry(Entry(1));
      parent->SetLowerKeyEntryCount(GetTotalLowerKeyEntryCount());
      parent->current_ = p - 1;
      parent->SetLowerKeyEntryCount(left->GetTotalLowerKeyEntryCount());
      parent->current_ = p;
    }
    return;
  }

  // First of several entries: work with the right sibling.
  if (right_ == 0 || parent->RecordAt(2) != right_) Corrupt();
  PageRef right(owner_, owner_->FetchPage(right_));
  if (right->count_ + count_ < capacity) {
    // Merge into the right page.
    MoveEntries(this, 1, count_, right.get(), 0);
    right->SetLeftPageOffset(left_);
    if (left_ != 0) {
      PageRef left(owner_, owner_->FetchPage(left_));
      left->SetRightPageOffset(right->pageOffset_);
    }
    parent->current_ = 2;
    parent->UpdateKeyEntry(right->Entry(1));
    parent->SetLowerKeyEntryCount(right->GetTotalLowerKeyEntryCount());
    left_ = right_ = 0;
    parentOffset_ = 0;
    owner_->SetNextFreePage(this);
    parent->current_ = 1;
    parent->DeleteIndexKey();
  } else {
    // Balance: this page takes the first t div 2 entries.
    int t = right->count_ + count_;
    int keepHere = t / 2;
    if (count_ < keepHere) MoveEntries(right.get(), 1, static_cast<Word>(keepHere - count_), this, count_);
    parent->current_ = 1;
    parent->SetLowerKeyEntryCount(GetTotalLowerKeyEntryCount());
    // This page may have been empty: its first key can have changed.
    std::vector<Byte> first(Entry(1), Entry(1) + keyLength_);
    parent->UpdateKeyEntry(first.data());
    parent->UpdateUpperIndexKeys(first.data());
    parent->current_ = 2;
    parent->UpdateKeyEntry(right->Entry(1));
    parent->SetLowerKeyEntryCount(right->GetTotalLowerKeyEntryCount());
    parent->current_ = 1;
  }
}

}  // namespace vdb
