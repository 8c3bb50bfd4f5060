// The open index file (".IDX") of one table: its header, the choice of the
// current key, key comparison, the per-key page cache with the keys'
// free-page chains, the cross-process index locks, the descents that add and
// remove keys, and the key definitions in the header's slots.
//
// The page cache keeps one list of pages per key slot, most recently used
// first, 31 pages each. A page is written only when it is evicted or flushed;
// a flush writes neighbouring pages with one write. While a transaction holds
// the table's write lock the cache grows instead of writing; once it spills,
// the keys share one room. There a page read again soon after its last use
// (sooner than the least recently used page kept was last used) is kept;
// any other page read stands on probation, behind the kept ones, and the
// least recently used page on probation goes first. A search that returns
// to its pages in a cycle longer than the room (random keys visited in the
// same order again) then keeps most of them, where plain recency would keep
// none, and pages a search walks past do not push out those it returns to.
//
// Readers hold one random byte of the 65535-byte region from 0x7FFF0000; a
// writer locks the whole region, so it excludes every reader and writer.
//
// Used by one thread at a time, like the data file that owns it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/bufferpool.h"
#include "engine/storage/datafileformat.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/filelocks.h"
#include "engine/storage/indexformat.h"
#include "engine/storage/indexpage.h"
#include "platform/rtl/types.h"

namespace vdb {

// What the index file needs of the data file that owns it.
class TIndexFileOwner {
 public:
  virtual ~TIndexFileOwner() = default;
  // The data file's name, the context of errors about the table as a whole.
  virtual AnsiString DataFileName() const = 0;
  // Takes the data file's read lock with change detection; true when another
  // process changed the table's files since they were last read (the caches
  // are then dropped and the running operation starts again).
  virtual bool ReadLockDataFile() = 0;
  virtual bool StrictChangeDetection() const = 0;
  // A transaction holds the table's write lock.
  virtual bool TransactionWriteLocked() const = 0;
  virtual bool Encrypted() const = 0;
  // The table scrambling routine over a 4096-byte block (or the first
  // `length` bytes of one), and its inverse.
  virtual void ScrambleBlock(Byte* block, int length) = 0;
  virtual void UnscrambleBlock(Byte* block, int length) = 0;
  // The table's locale; 0 compares key bytes.
  virtual Word LanguageID() const = 0;
  // The locale's string comparison of two texts of at most the given lengths
  // (they may end earlier with a zero byte): -1, 0 or 1.
  virtual int CompareLocaleText(const Byte* a, int aLength, const Byte* b, int bLength) const = 0;
  // The stored (physical) field with this field number, or none.
  virtual const TFieldDefinition* FindPhysicalField(Word fieldNumber) const = 0;
  virtual void DoRepairLog(const AnsiString& line) = 0;
  // The table is being repaired: its index may open with damage that the
  // repair mends (see TIndexFile::OpenFile).
  virtual bool RepairInProgress() const { return false; }
  // Asked once the index file is open, before its header is read: the
  // header an earlier open of the unchanged file found, when the owner
  // kept one (then it is not read again).
  virtual bool TakeKeptIndexHeader(TIndexHeader&) { return false; }
  // The index file's change counter as stored (four bytes), where the owner
  // can give it without a read of the file; else false.
  virtual bool ReadIndexCounter(Byte*) { return false; }
  // Decoded pages kept for other opens of the unchanged file: the one at
  // `offset` when one is kept and may serve now, else null; whether a page
  // decoded now is to be kept, and keeping it.
  virtual std::shared_ptr<const TPageImage> KeptPageImage(Cardinal) { return nullptr; }
  virtual bool KeepsPageImages() { return false; }
  virtual void KeepPageImage(Cardinal, std::shared_ptr<const TPageImage>) {}

  // --- what navigation in physical record order asks of the table --------------
  // Record slots in use (the header's next physical record number - 1).
  virtual Cardinal PhysicalRecordsUsed() { return 0; }
  // Whether record n holds a live (not deleted) record; asked only while no
  // filter bitmap is in effect.
  virtual bool PhysicalRecordLive(Cardinal) { return true; }

  // Bytes [offset, offset + count) of the index file as an earlier open of
  // the unchanged file read them, where the table may serve them now (see
  // TSharedReads); -1 when it may not or has not got them all.
  virtual Integer ReadKeptIndexBytes(Int64, Integer, Byte*) { return -1; }
};

class TIndexFile : public TFileHandler {
  VELMORA_CLASS(TIndexFile, TFileHandler)
 public:
  explicit TIndexFile(TIndexFileOwner* owner);
  ~TIndexFile() override;
  TIndexFile(const TIndexFile&) = delete;
  TIndexFile& operator=(const TIndexFile&) = delete;

  // --- file and header -----------------------------------------------------
  // Trimmed, with the extension ".IDX" in place of any other.
  AnsiString ProperFileName(const AnsiString& name) override;

  // Creates the file with a new, empty header (written by the next
  // WriteHeader).
  void CreateFile() override;
  // Reads and checks the header: a version other than 3 is erWrongVersion,
  // a header whose counts, lengths or page offsets cannot be used safely is
  // erPageBuffersCorrupt. While the table is being repaired, a header whose
  // damage the repair mends opens with every tree and free chain dropped, so
  // that no page is read through a damaged slot. A header the owner kept
  // from an earlier open of the unchanged file is taken as it is. Selects
  // key 0.
  void OpenFile() override;
  void CloseFile() override;
  void ReadHeader();
  void WriteHeader(bool force);
  bool CheckForChanges();
  void ClearHeader();

  const TIndexHeader& Header() const { return header_; }
  bool HeaderChanged() const { return header_.HeaderChanged != 0; }
  Cardinal GetHeaderRecordCount() const { return header_.RecordCount; }
  void SetHeaderRecordCount(Cardinal count);
  void IncHeaderRecordCount() { SetHeaderRecordCount(header_.RecordCount + 1); }
  void DecHeaderRecordCount() { SetHeaderRecordCount(header_.RecordCount - 1); }
  Cardinal GetFileSize() const { return header_.FileSize; }
  void SetFileSize(Cardinal size);
  Cardinal GetRootPtr() const;
  void SetRootPtr(Cardinal offset);
  // Head of the current key's free chain, or the file size when it is empty.
  Cardinal GetNextFreePagePtr() const;
  void SetNextFreePagePtr(Cardinal offset);
  bool GetNoPrimaryKey() const { return header_.NoPrimaryKey != 0; }
  void SetNoPrimaryKey(bool none);
  Byte GetKeyCount() const { return header_.SecondaryKeyCount; }
  void SetKeyCount(Byte count);

  // --- current key ---------------------------------------------------------
  Byte KeyIndex() const { return keyNumber_; }
  // The name of the key in use; blank in physical order, and after the
  // primary key was chosen by a blank name.
  AnsiString KeyName() const {
    if (keyNumber_ == PhysicalOrderKey || keyNameBlank_) return {};
    return AnsiString(Slot(keyNumber_).Name.view());
  }
  void SetKeyIndex(Byte number);
  void SetKeyName(const AnsiString& name);
  void UpdateInternalKeyInformation();
  bool IsPhysicalOrder() const { return keyNumber_ == PhysicalOrderKey || (keyNumber_ == 0 && GetNoPrimaryKey()); }
  Word CurrentKeyLength() const { return keyLength_; }
  Byte CurrentKeyNumber() const { return keyNumber_; }
  bool CurrentKeyDescending() const { return keyDescending_; }
  bool CurrentKeyUnique() const { return keyUnique_; }
  Byte CurrentKeyCompression() const { return keyCompression_; }
  Byte GetKeyFieldCount(Byte number) const;
  bool GetKeyUnique(Byte number) const;
  bool GetKeyDescending(Byte number) const;
  bool GetKeyFieldDescending(int n) const;  // n-th field of the current key, from 1
  std::array<Word, MaxKeyFields> GetKeyFields() const;
  void GetKeyDefinition(Byte number, TKeyDefinition& definition) const;
  // The definition itself, valid until the header is read or changed again.
  const TKeyDefinition& KeyDefinition(Byte number) const { return Slot(number); }

  // -1, 0 or 1: key1 against key2 over length bytes, under the given key's
  // definition (the current key's when none).
  int CompareKeys(const Byte* key1, const Byte* key2, Word length, bool descending,
                  const TKeyDefinition* definition) const;
  // Whether the current key compares byte by byte (unsigned), with no text
  // through the locale: the system key, and every key of a table without a
  // language.
  bool KeysCompareAsBytes() const { return keyNumber_ == SystemKeyNumber || owner_->LanguageID() == 0; }

  // --- page cache ------------------------------------------------------------
  // False (and no page) for offset 0, or when another process changed the
  // table (start again from the root). The offset equal to the file size
  // appends a new page.
  bool GetPage(Cardinal offset, bool headerOnly, TPage*& page);
  // GetPage for a page the caller already holds the table for: any failure is
  // erPageBuffersCorrupt.
  TPage* FetchPage(Cardinal offset);
  void PutPage(TPage* page);
  void GetNextFreePage(TPage*& page);
  void SetNextFreePage(TPage* page);
  bool GetRootPage(bool current, TPage*& page, bool& restart);
  bool GotoRightPage(bool current, TPage*& page, bool& restart);
  bool GotoLeftPage(bool current, TPage*& page, bool& restart);
  bool FlushPageBuffers();
  // FlushPageBuffers and then AdjustPageBuffers, letting go of each page
  // beyond a key's usual room as soon as it is written, so that the pages'
  // bytes are never held twice for long: before each run of pages goes,
  // `beforeRun` is told the bytes the cache still holds (a commit's journal
  // may take what the cache gives up).
  void FlushAndAdjustPageBuffers(const std::function<void(size_t cachedBytes)>& beforeRun);
  // What the cache's pages take, as the transaction's budget counts them.
  size_t CachedPageBytes() const;
  void FlushLastPageBuffer(TPage* page);
  TPage* ClearLastPage();
  void FreePageBuffers();
  void ClearPageBuffers();
  void ReleasePageBuffers();
  void AdjustPageBuffers();
  // Room for `pages` pages in all, shared by the keys: each keeps its usual
  // room, and above it a page for one key takes the least recently used
  // page of any key (a transaction that spills keeps its index pages here
  // rather than in its journal, most of them for the key whose changes
  // scatter); the next AdjustPageBuffers gives the usual room back.
  void WidenPageBuffers(size_t pages);
  // Pages cached for a slot, most recently used first (for checks).
  const TBufferCache<TPage>::List& CachedPages(int slot) const { return cache_.Items(static_cast<size_t>(slot)); }
  // Pages read from the file (or taken as another open decoded them) since
  // the file was made: a measure of work for checks.
  std::uint64_t PagesRead() const { return pagesRead_; }
  // Advanced to release every page's use count at once.
  const Cardinal* UseEpoch() const { return &useEpoch_; }

  // --- locks ---------------------------------------------------------------
  bool ReadLock() { return locks_.ReadLock(); }
  bool ReadUnLock() { return locks_.ReadUnLock(); }
  bool WriteLock() { return locks_.WriteLock(); }
  bool WriteUnLock() { return locks_.WriteUnLock(); }
  bool ReadLocked() const { return locks_.ReadLocked(); }
  bool WriteLocked() const { return locks_.WriteLocked(); }
  // Retries of a lock that another holder has, 3 ms apart.
  void SetLockRetries(int retries) { locks_.SetRetries(retries); }

  // --- key maintenance in the current key's tree -----------------------------
  void AddIndexKey(const Byte* key, Cardinal recordNumber);
  void RemoveIndexKey(const Byte* key);
  // Fills the current key's tree, which is empty, with count keys in
  // ascending order (key i at keyAt(i), each CurrentKeyLength() long, valid
  // until the build ends) and their record numbers (null: key i belongs to
  // record i + 1): the leaves are filled
  // left to right, then each level above from the first keys of the pages
  // below, up to one root.
  void BuildTreeFromSortedKeys(const std::function<const Byte*(size_t)>& keyAt, const Cardinal* records,
                               size_t count);
  bool SearchIndexKeys(const Byte* key);
  void CheckForKeyViolation(const Byte* key);
  // The index context of errors about the current key.
  AnsiString IndexContextName() const;

  // --- key ranges of the current key's tree -----------------------------------
  // Descends from the root to the leaf entry a range scan picks for key
  // (begin: the first entry not below it; else the last entry not above it),
  // adding the keys before that entry to count. The leaf comes back held,
  // with the entry at its work position. False with restart set when a page
  // was not delivered; false alone for an empty tree.
  bool DescendToRangeKey(const Byte* key, bool begin, TPage*& page, Cardinal& count, bool& restart);
  // Hands visit the record number of every entry from the first key not
  // below start to the last key not above end, in key order: one descent,
  // then the leaves rightwards. Nothing when start lies above end. False when
  // a page was not delivered (another process changed the table): the walk
  // stopped part way and the caller starts it again.
  template <typename Visit>
  bool WalkKeyRange(const Byte* start, const Byte* end, Visit&& visit);

  // --- key definitions -------------------------------------------------------
  void SetKeyDefinition(Byte number, const TKeyDefinition& definition);
  void UpdateKeyDefinition(Byte number, const TKeyDefinition& definition);
  void ClearKeyDefinition(TKeyDefinition& definition);
  void AddPrimaryKey(const TKeyDefinition& definition);
  void AddSecondaryKey(const TKeyDefinition& definition);
  void DeletePrimarySecondaryKey(bool removeSlot);
  void DeleteNextIndexPage(Cardinal offset);
  void RepairHeader();

 private:
  void ReadCheckedHeader();
  TBufferCache<TPage>& CurrentList() {
    const size_t slot = static_cast<size_t>(CacheSlot());
    TBufferCache<TPage>* made = cache_.Made(slot);
    return made ? *made : cache_[slot];
  }
  int CacheSlot() const { return keyNumber_ < KeySlotCount ? keyNumber_ : 0; }
  // GetPage of a page not cached: read, or appended at the file's end.
  [[gnu::noinline]] bool GetUncachedPage(Cardinal offset, bool headerOnly, TPage*& page);
  TPage* TakeSlot();
  // TakeSlot while the keys share their room (WidenPageBuffers).
  TPage* TakeSharedSlot();
  bool SharingRoom() const { return sharedRoom_ > 0 && !owner_->TransactionWriteLocked(); }
  size_t CachedPageCount() const;
  size_t PagesOnProbation() const;
  // While sharing: pages on probation below which the least recently used
  // kept page goes there.
  size_t ProbationFloor() const { return std::max<size_t>(32, sharedRoom_ / 8); }
  // The last use of the least recently used kept page, of any key (0 when
  // none is kept), and its slot (-1 then).
  std::uint64_t LeastKeptUse(int* slot = nullptr) const;
  void DemoteLeastKept();
  // While sharing: a page of the current key just handed out, found on
  // probation or read (or appended), stays kept or goes on probation;
  // `previousUse` is when it was used before (0: not known).
  void PlaceSharedPage(TPage* page, std::uint64_t previousUse);
  // The last use of the page at `offset` when it went while sharing,
  // forgotten once asked (0: none known).
  std::uint64_t TakeEvictedUse(Cardinal offset);
  void NoteEvicted(const TPage* page);
  // A new page at the front of the current key's cache.
  TPage* AddPage();
  // A cached page taken for another offset: no longer the current page,
  // unused and empty.
  TPage* ReusePage(TPage* page);
  // Gives the page back and gets the one at offset in its place; false (and
  // no page) when that one was not delivered.
  bool SwapPage(TPage*& page, Cardinal offset);
  // A leaf of the current key read ahead for a walk: the cached page at the
  // offset, else the page read into a buffer no one uses and nothing waits
  // to write; null when there is none to be had.
  TPage* ReadAheadPage(Cardinal offset, bool read, bool& wasRead);
  void ReadPageBuffer(TPage* page, Cardinal offset, bool headerOnly);
  void WritePages(const std::vector<TPage*>& pages);
  void MarkHeaderChanged() { header_.HeaderChanged = 1; }
  void RequireExclusive() const;
  void CheckKeyFields(const TKeyDefinition& definition, const AnsiString& indexContext) const;
  // The leaf a walk from start to end begins on, held, with its work
  // position on the first key not below start (past the last entry when
  // every key of the leaf is below it). False with restart set when a page
  // was not delivered; false alone when there is nothing to walk.
  bool BeginKeyWalk(const Byte* start, const Byte* end, TPage*& page, bool& restart);
  TKeyDefinition& Slot(Byte number) { return header_.Keys[number < KeySlotCount ? number : 0]; }
  const TKeyDefinition& Slot(Byte number) const { return header_.Keys[number < KeySlotCount ? number : 0]; }

  int ReadAt(Cardinal offset, Byte* buffer, int length);
  void WriteAt(Cardinal offset, const Byte* buffer, int length);

  TIndexFileOwner* owner_;
  TIndexHeader header_;

  TReaderWriterLocks locks_{*this};

  // The cached pages of each key slot. A slot's cache is made when a page
  // of its key is first cached: most opens walk one or two keys of 32.
  class TSlotCaches {
   public:
    // Made when missing.
    TBufferCache<TPage>& operator[](size_t slot) {
      auto& cache = slots_[slot];
      if (!cache) {
        cache = std::make_unique<TBufferCache<TPage>>();
        made_ |= std::uint64_t{1} << slot;
      }
      return *cache;
    }
    // Each slot's cache made so far, with the slot.
    template <class Each>
    void ForEachMade(Each each) const {
      for (std::uint64_t left = made_; left != 0; left &= left - 1) {
        const size_t slot = static_cast<size_t>(std::countr_zero(left));
        each(slot, *slots_[slot]);
      }
    }
    // Null while no page of the slot has been cached.
    TBufferCache<TPage>* Made(size_t slot) const { return slots_[slot].get(); }
    size_t Pages(size_t slot) const { return slots_[slot] ? slots_[slot]->size() : 0; }
    const TBufferCache<TPage>::List& Items(size_t slot) const {
      static const TBufferCache<TPage>::List none;
      return slots_[slot] ? slots_[slot]->Items() : none;
    }
    template <class Each>
    void ForEach(Each each) {
      for (auto& cache : slots_)
        if (cache) each(*cache);
    }
    static constexpr size_t size() { return KeySlotCount; }

   private:
    std::array<std::unique_ptr<TBufferCache<TPage>>, KeySlotCount> slots_;
    std::uint64_t made_ = 0;  // bit n: slot n's cache is made
    static_assert(KeySlotCount <= 64);
  };
  // The room of the cached pages (before the caches, which give it back).
  TBufferPool pagePool_;
  TSlotCaches cache_;
  Cardinal useEpoch_ = 0;
  std::array<size_t, KeySlotCount> capacity_{};
  // While nonzero, the room of all keys' pages together (WidenPageBuffers).
  size_t sharedRoom_ = 0;
  // While sharing: the last use of each page that went (0: none, or too
  // late a use to be held in 32 bits), by its place in the file.
  std::vector<std::uint32_t> evictedUse_;
  std::uint64_t useTick_ = 0;
  std::uint64_t pagesRead_ = 0;
  TPage* currentPage_ = nullptr;
  // Changes of each key slot's tree (and drops of the cached pages, which
  // count for every slot): a path or place kept for one key stays good while
  // its slot's count stands, whatever the other keys' trees did meanwhile.
  std::array<Cardinal, KeySlotCount> slotChanges_{};
  void NoteTreeChange() {
    ++treeChanges_;
    ++slotChanges_[static_cast<size_t>(CacheSlot())];
  }
  void NoteAllTreesChanged() {
    ++treeChanges_;
    for (Cardinal& c : slotChanges_) ++c;
  }
  Cardinal SlotChanges() const { return slotChanges_[static_cast<size_t>(CacheSlot())]; }

  // The pages and entries of the last full-length key search of a tree
  // (Find): removing the key found there, while that tree is as it was,
  // takes this path instead of descending again.
  struct TKeptPath {
    Byte key = 0;
    Cardinal changes = 0;
    Cardinal root = 0;
    int depth = 0;  // 0: none kept
    std::array<Cardinal, 16> offsets{};
    std::array<Word, 16> entries{};  // the entry taken on each page
  };
  TKeptPath keptPath_;
  // Where the entry that RemoveIndexKey took off the position's leaf was,
  // with the keys before that leaf: finding that key again (the next entry,
  // which moved into its slot) starts there while the tree stands.
  struct TRemovedPlace {
    Byte key = 0;
    Cardinal changes = 0;
    Cardinal offset = 0;  // 0: none kept
    Word slot = 0;
    Cardinal before = 0;
    std::array<Byte, MaxKeyLength> bytes{};
  };
  TRemovedPlace removedPlace_;
  // RemoveIndexKey along keptPath_; false (nothing changed) when it does
  // not lead to the key.
  bool RemoveAlongKeptPath(const Byte* key);

  Byte keyNumber_ = 0;
  // The primary key was chosen by a blank name: KeyName is blank.
  bool keyNameBlank_ = false;
  Word keyLength_ = 0;
  Byte keyFieldCount_ = 0;
  Byte keyCompression_ = icNone;
  bool keyDescending_ = false;
  bool keyUnique_ = false;
  bool keyCaseInsensitive_ = false;

  // === Position, navigation, ranges and filters (indexnav.cpp) ================
  //
  // The position is one entry of the current key's tree, or a record number in
  // physical order (key 255, or key 0 of a table without a primary key). It is
  // kept as the entry's key bytes and record number: the page it was found on
  // serves only as a hint, so that a page dropped from the cache, or a tree
  // changed since, costs one descent and never a wrong answer.
  //
  // Sequence numbers: without filters, a tree position's number is its place
  // in key order counted from the range's first key; with filters, and in
  // physical order, it is the place among the visible records. Either way a
  // number read positions on the same record again (GotoSequenceNumber).
 public:
  Cardinal GetRecordCount();
  Cardinal GetRecordNumber();
  Cardinal GetSequenceNumber();
  // The current entry's key bytes (current key length), or none.
  const Byte* GetKeyEntryPtr();
  void ResetPosition();
  bool GetBOF() const { return bof_; }
  bool GetEOF() const { return eof_; }
  void SetBOF(bool on) { bof_ = on; }
  void SetEOF(bool on) { eof_ = on; }
  bool HasPosition() const { return hasPosition_ && positionKey_ == keyNumber_; }
  // After another process's commit has been brought in: `stoodOn` is the
  // key and `record` the record number of the entry the cursor stood on
  // before (`wasAhead`: PositionAhead() then), and the position is where
  // finding that key again (nearest) led. When that is an entry of another
  // key and another record (the one stood on left the tree or moved), the
  // cursor has not given it yet: the next step forward stops on it instead
  // of passing it. The same key, or the same record under a new key, was
  // given already. In record order the same holds for a later record than
  // the one stood on. Any other move, and giving the current record
  // (PositionGiven), ends this.
  void NoteRefoundAfterChange(const Byte* stoodOn, Cardinal record, bool wasAhead);
  void PositionGiven() { positionAhead_ = false; }
  // Counts every change of a tree and every drop of the cached pages.
  Cardinal TreeChanges() const { return treeChanges_; }
  bool PositionAhead() const { return positionAhead_; }
  // Leaf entries stepped over by navigation since the file was made (a
  // measure of work for checks, not a position).
  std::uint64_t EntriesStepped() const { return entriesStepped_; }

  void GotoFirstRecord();
  void GotoLastRecord();
  void SkipIndexKeys(Integer count);
  void GotoSequenceNumber(Integer n);
  // Physical order only: the live record at or after recordNumber, failing
  // that the last one before it.
  void GotoRecordNumber(Cardinal recordNumber);
  // Tree keys only; key is a full-length key. True when an equal, visible key
  // is stored; it becomes current. Otherwise with nearest the first visible
  // key above it becomes current (past the end: the last one, with EOF), and
  // without nearest the position stays.
  bool Find(const Byte* key, bool nearest, bool keepBofEof);
  // Tree keys only: the first visible key whose first length bytes equal the
  // key's becomes current.
  bool ExactFind(const Byte* key, Word length);
  Integer GetNumReadAheadRecords(Integer limit, Byte direction);
  // The records of up to `limit` keys that follow the position in the
  // direction, in index order; none in physical order. They come from the
  // position's leaf page and then from the leaves beyond it as far as they
  // are cached; with readPages, leaves that are not cached are read on the
  // way, as many as half the key's page cache (the caller holds the read
  // lock, so that they are as current as the pages already cached).
  void GetFollowingRecords(Integer limit, Byte direction, std::vector<Cardinal>& records, bool readPages = false);

  // Ranges of the current key. A null key leaves that side unbounded.
  void SetBeginRange(const Byte* key);
  void SetEndRange(const Byte* key);
  void ActivateRange();
  void CancelRange();
  void UpdateRange();
  bool RangeInEffect() const { return rangeInEffect_; }
  const Byte* BeginRangeKey() const { return beginKey_.data(); }
  const Byte* EndRangeKey() const { return endKey_.data(); }
  bool BeginRangeUnbounded() const { return beginUnbounded_; }
  bool EndRangeUnbounded() const { return endUnbounded_; }
  Cardinal RangeFirstSequence() const { return rangeFirst_; }
  Cardinal RangeLastSequence() const { return rangeLast_; }

  void UpdateIndexKey(const Byte* oldKey, const Byte* newKey, Cardinal recordNumber);

  // Record filters: filled by the table's filters. While FiltersInEffect,
  // navigation visits only records whose bit is on in FilterBitmap (record n
  // at bit (n - 1) mod 8 of byte (n - 1) div 8), which already leaves out
  // records outside the range and deleted ones; FilteredRecordCount is the
  // number of bits on. DeletedBitmap has the bits of the live records.
  bool FiltersInEffect = false;
  std::vector<Byte> FilterBitmap;
  std::vector<Byte> DeletedBitmap;
  Cardinal FilteredRecordCount = 0;
  // Raised while the filter bitmaps are rebuilt; the range is not recomputed
  // meanwhile.
  bool RebuildingFilters = false;
  // Raised while UpdateRange recomputes the range.
  bool UpdatingRange() const { return updatingRange_; }

 private:
  struct Walker;
  enum class Aim { First, Last, LowerBound, UpperLast, Ordinal };
  void ResetNavigation();
  int CompareFull(const Byte* a, const Byte* b) const;
  bool WithinRange(const Byte* key) const;
  bool EntryVisible(const TPage* page, Word pos) const;
  bool Descend(Aim aim, const Byte* key, Word length, Cardinal ordinal, Walker& w);
  // The walker on the removed place (see removedPlace_) when `key` is its
  // key and the tree has not changed since.
  bool ResumeAtRemovedPlace(const Byte* key, Walker& w);
  bool StepEntry(Walker& w, bool forward, bool& restart);
  bool StepVisible(Walker& w, bool forward, bool& restart);
  bool Normalize(Walker& w, bool& restart);
  bool CurrentWalker(Walker& w, bool& restart);
  void Commit(const Walker& w, Cardinal sequence);
  bool TreeFirst(bool& restart) { return TreeEnd(true, restart); }
  bool TreeLast(bool& restart) { return TreeEnd(false, restart); }
  // Puts the position on the first (or last) visible entry of the range.
  bool TreeEnd(bool first, bool& restart);
  Cardinal VisibleOrdinal();
  Cardinal TreeKeyCount();
  void RefreshRangeIfStale();
  bool PhysicalVisible(Cardinal n);
  Cardinal NextVisible(Cardinal after);
  Cardinal PriorVisible(Cardinal before);
  void CommitPhysical(Cardinal recordNumber, Cardinal sequence);
  Cardinal KeptSequence(const Byte* key, Cardinal recordNumber) const;
  void ReturnToEnd(bool forward);
  void RefreshPosition();
  Cardinal PhysicalRecordsLimit();

  bool bof_ = true;
  bool eof_ = true;
  bool hasPosition_ = false;
  Byte positionKey_ = 0;
  std::vector<Byte> positionEntry_;   // key bytes of the current entry
  Cardinal positionRecord_ = 0;       // its record number (physical order: the position)
  Cardinal positionOffset_ = 0;       // the page it was found on
  Word positionSlot_ = 0;             // and its place there
  Cardinal positionChanges_ = 0;      // treeChanges_ when it was found
  bool positionAhead_ = false;        // see NoteRefoundAfterChange
  Cardinal positionOrdinal_ = 0;      // its place in the whole tree, from 1
  Cardinal sequence_ = 0;             // place among visible records; 0: not known yet
  bool sequenceFiltered_ = false;     // FiltersInEffect when sequence_ was counted
  Cardinal treeChanges_ = 0;          // bumped by every change of a tree
  std::uint64_t entriesStepped_ = 0;
  bool rangeInEffect_ = false;
  bool beginUnbounded_ = true;
  bool endUnbounded_ = true;
  std::array<Byte, MaxKeyLength> beginKey_{};
  std::array<Byte, MaxKeyLength> endKey_{};  // all 0xFF from the start
  Cardinal rangeFirst_ = 1;
  Cardinal rangeLast_ = 0;
  Cardinal rangeChanges_ = 0;         // treeChanges_ when the range was computed
  bool updatingRange_ = false;
};

template <typename Visit>
bool TIndexFile::WalkKeyRange(const Byte* start, const Byte* end, Visit&& visit) {
  TPage* page = nullptr;
  bool restart = false;
  if (!BeginKeyWalk(start, end, page, restart)) return !restart;
  while (page->VisitEntriesUpTo(end, visit)) {
    if (!GotoRightPage(false, page, restart)) {
      if (restart) return false;
      break;
    }
  }
  PutPage(page);
  return true;
}

}  // namespace vdb
