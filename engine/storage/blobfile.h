// The BLOB file (".BLB") of a table with BLOB fields: its header, the block
// cache, the chain of free blocks, the BLOBs open for a record, the
// cross-process BLOB locks and the repair of broken chains.
//
// Layout (little-endian): a 512-byte header at offset 0, then blocks of the
// table's block size B at 512, 512 + B, 512 + 2B ... A block is named by its
// byte offset; 0 is none.
//
//   header  0 u32 change counter      8 u8 version (3)
//           9 u32 free-chain head    13 u32 file size (where the next new
//          17 u8  header-changed            block goes; 512 when empty)
//   block   0 u32 previous block      4 u32 next block (next free block in
//           8 u16 data bytes in use          the free chain)
//          10 u32 owning record      14 u32 BLOB length (first block only)
//          18 ... B - 18 data bytes
//
// A BLOB of length L is a chain of ceil(L / (B - 18)) blocks, each full but
// the last; the record's field holds the first block's offset (0 for an empty
// BLOB). An encrypted table keeps the header scrambled as one 512-byte run and
// each block's header and data area scrambled separately.
//
// Locks: readers hold one random byte below 0x7FFFFFFF, a writer the 65535
// bytes from 0x7FFF0000 that cover them all.
//
// Open BLOBs are held whole in memory (TBlobBuffer) and reach the file only
// when the record is written (FlushBlobBuffers). Their operations return
// error codes instead of raising them.
//
// Used by one thread at a time, like the data file that owns it.
#pragma once

#include <array>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/storage/buffercache.h"
#include "engine/storage/bufferpool.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/filelocks.h"
#include "platform/rtl/types.h"

namespace vdb {

constexpr int BlobHeaderSize = 512;
constexpr int BlockHeaderSize = 18;
constexpr Byte BlobFileVersion = 3;
constexpr int MaxOpenBlobs = 64;
constexpr Cardinal MaxBlobFileSize = 2000000000u;

// What the BLOB file needs of the table that owns it.
class TBlobFileOwner {
 public:
  virtual ~TBlobFileOwner() = default;
  // The data file's name, the context of erTableFull.
  virtual AnsiString DataFileName() const = 0;
  // The table's read lock with change detection; true when another process
  // changed the table (the caches were dropped: start again).
  virtual bool ReadLockDataFile() = 0;
  virtual bool StrictChangeDetection() const = 0;
  // The table's changes stay cached until its transaction ends: the cache
  // grows rather than write them.
  virtual bool TransactionWriteLocked() const = 0;
  // A transaction holds the table's write lock, whether its caches still
  // keep its changes or let them go to its journal: no other process writes
  // the file, and blocks the transaction appended may be in the cache only,
  // so the file may end before the size the header gives.
  virtual bool TransactionLockHeld() const = 0;
  virtual bool Encrypted() const = 0;
  virtual bool RepairInProgress() const = 0;
  virtual void DoRepairLog(const AnsiString& line) = 0;
  // Stores a BLOB's first block offset into its field of a record buffer.
  virtual void PutBlobField(Word fieldNumber, bool flag, Byte* recordBuffer, Cardinal firstBlock) = 0;
};

class TBlobFile;

// One cached block.
class TBlock {
 public:
  // A zeroed block buffer of the file's block size (its header's bytes, then
  // its data area), carved from the file's pool; Destroy gives it back.
  static TBufferCache<TBlock>::Owned Create(TBlobFile* owner);
  static void Destroy(TBlock* block) noexcept;
  TBlock(const TBlock&) = delete;
  TBlock& operator=(const TBlock&) = delete;

  void Initialize();
  // From the stored bytes.
  void Read(Byte* from);
  // The same for stored bytes read straight into StoredBuffer().
  void ReadInPlace();
  Byte* StoredBuffer() { return stored_; }
  // To the stored bytes (scrambled when encrypted); clears modified.
  void Write(Byte* dest);
  // The stored bytes of a block that is not scrambled, in place (its
  // header brought up to date); clears modified.
  const Byte* StoredBytes();

  // Bytes of the data area from `offset`: at most `count` and at most the
  // bytes in use behind `offset`. Returns how many were copied (counted
  // only, when `dest` is null).
  Word GetBlockData(Word offset, Word count, Byte* dest) const;
  void PutBlockData(Word offset, Word count, const Byte* data);
  void TruncateBlockData(Word length);

  Word BlockLength() const { return used_; }
  Cardinal BlobLength() const { return blobLength_; }
  Cardinal RecordNumber() const { return recordNumber_; }
  Cardinal PrevBlockOffset() const { return prev_; }
  Cardinal NextBlockOffset() const { return next_; }
  void SetBlockLength(Word n);
  void SetBlobLength(Cardinal n);
  void SetRecordNumber(Cardinal n);
  void SetPrevBlockOffset(Cardinal n);
  void SetNextBlockOffset(Cardinal n);

  Cardinal Offset() const { return offset_; }
  void SetOffset(Cardinal offset) {
    Cardinal before = offset_;
    offset_ = offset;
    TBufferCache<TBlock>::KeyChanged(this, before);
  }
  Cardinal CacheKey() const { return offset_; }
  bool Modified() const { return modified_; }
  void SetModified() {
    modified_ = true;
    TBufferCache<TBlock>::Changed(this);
  }
  void ClearModified() { modified_ = false; }
  Word UseCount() const { return use_.Get(); }
  void IncUseCount();
  void DecUseCount() { use_.Dec(); }
  void ClearUseCount() { use_.Clear(); }
  bool InBatch() const { return inBatch_; }
  void SetInBatch(bool b) { inBatch_ = b; }
  const Byte* Data() const { return data_; }

 private:
  friend class TBufferCache<TBlock>;
  friend class TBufferPool;

  TBlock(TBlobFile* owner, Byte* data, Cardinal size);

  TBlobFile* owner_;
  bool modified_ = false;
  Cardinal offset_ = 0;
  Byte* stored_;  // the block's bytes, behind the object in its piece
  Byte* data_;    // dataSize_ bytes, behind the header's
  Cardinal dataSize_;
  Word used_ = 0;
  Cardinal recordNumber_ = 0;
  Cardinal blobLength_ = 0;
  Cardinal prev_ = 0;
  Cardinal next_ = 0;
  TUseCount use_;
  TBufferCache<TBlock>::Entry cacheEntry_;
  bool inBatch_ = false;
};

// One BLOB open for a record, whole in memory.
class TBlobBuffer {
 public:
  TBlobBuffer(TBlobFile* owner, Word fieldNumber, Cardinal firstBlock, Byte mode, Cardinal recordNumber);

  // Size only (the first block's BLOB length).
  void Open();
  // The whole chain, or with `copyBytes` false only followed (its blocks
  // cached, its faults raised) while the buffer stays empty. False when the
  // first block is another record's and the mode takes that as empty.
  bool Read(bool copyBytes = true);
  void Write();
  void Remove();
  void SetSize(Cardinal n);
  Byte* GetBuffer() { return bytes_.data(); }

  Cardinal Size() const { return static_cast<Cardinal>(bytes_.size()); }
  bool Modified() const { return modified_; }
  void SetModified() { modified_ = true; }
  Cardinal RecordNumber() const { return recordNumber_; }
  void SetRecordNumber(Cardinal n) { recordNumber_ = n; }
  Word FieldNumber() const { return fieldNumber_; }
  Cardinal FirstBlock() const { return firstBlock_; }
  Byte Mode() const { return mode_; }

 private:
  // The first block of the chain, checked to belong to this record; null
  // when it belongs to another record and the mode takes that as empty.
  TBlock* FirstChecked();

  TBlobFile* owner_;
  bool modified_ = false;
  Cardinal recordNumber_;
  Word fieldNumber_;
  Cardinal firstBlock_;
  std::vector<Byte> bytes_;
  Byte mode_;
};

class TBlobFile : public TFileHandler {
  VELMORA_CLASS(TBlobFile, TFileHandler)
 public:
  explicit TBlobFile(TBlobFileOwner* owner);
  ~TBlobFile() override;
  TBlobFile(const TBlobFile&) = delete;
  TBlobFile& operator=(const TBlobFile&) = delete;

  // --- file and header -----------------------------------------------------
  // Trimmed, with the extension ".BLB".
  AnsiString ProperFileName(const AnsiString& name) override;
  void CreateFile() override;
  void OpenFile() override;
  void CloseFile() override;
  void ReadHeader();
  void WriteHeader(bool force);
  void ClearHeader();
  bool CheckForChanges();

  // The table's block size (a stored 0 means 512); set before opening.
  void SetBlockSize(Cardinal size);
  Cardinal GetBlockSize() const { return blockSize_; }
  Cardinal GetBlockBufferSize() const { return blockSize_ - BlockHeaderSize; }
  Cardinal GetFileSize() const { return fileSize_; }
  void SetFileSize(Cardinal size);
  Cardinal GetNextFreeBlockPtr() const { return freeHead_; }
  void SetNextFreeBlockPtr(Cardinal offset);
  Cardinal ChangeCounter() const { return changeCounter_; }
  bool HeaderChanged() const { return headerChanged_; }

  // --- block cache -----------------------------------------------------------
  // False (no block) for offset 0, or when another process changed the table
  // (start again). The offset equal to the file size appends a new block.
  bool GetBlock(Cardinal offset, bool readAhead, Integer count, TBlock*& block);
  void PutBlock(TBlock* block) { if (block) block->DecUseCount(); }
  TBlock* ReadBlockBuffers(Cardinal offset, Integer count);
  bool FlushBlockBuffers();
  // A buffer given up by the least recently used block that is neither
  // changed nor in use, cached at `offset` (0: none yet); forRead as for
  // TakeBuffer.
  TBlock* ClearLastBlock(bool forRead = false, Cardinal offset = 0);
  void FreeBlockBuffers();
  void ClearBlockBuffers();
  void ReleaseBlockBuffers();
  void AdjustBlockBuffers();
  Integer CalculateReadAheadBlocks(Integer bytes) const;
  size_t Capacity() const { return capacity_; }
  Integer ReadAheadLimit() const { return readAheadLimit_; }
  // Blocks cached, most recently used first (for checks).
  const TBufferCache<TBlock>::List& CachedBlocks() const { return cache_.Items(); }
  bool HasModifiedBlocks() const {
    return cache_.AnyListed([](const TBlock& b) { return b.Modified(); });
  }

  // --- free chain ------------------------------------------------------------
  void GetNextFreeBlock(TBlock*& block);
  void SetNextFreeBlock(TBlock* block);
  void FreeBlobBlocks(Cardinal& firstBlock, Cardinal recordNumber);
  // Follows a BLOB's chain as opening it tolerantly would, raising what
  // that would raise, without holding its bytes: false when the first block
  // belongs to another record, so that the record has nothing there to free.
  bool FollowBlobChain(Cardinal firstBlock, Cardinal recordNumber);
  void FreeNextBlocks(TBlock* block, Cardinal recordNumber, Integer count);

  // --- open BLOBs (error codes are returned) -----------------------------------
  // On entry `handle` holds the field number, on return the handle.
  Word OpenBlobBuffer(Cardinal firstBlock, Integer& handle, Byte mode, Cardinal recordNumber);
  // `handle` becomes the BLOB's first block offset.
  Word FreeBlobBuffer(Integer& handle);
  Word GetBlobBuffer(Integer handle, Integer offset, Byte* dest, Integer length, Integer& count);
  Word PutBlobBuffer(Integer handle, Integer offset, const Byte* data, Integer length);
  Word TruncateBlobBuffer(Integer handle, Integer length);
  Word GetBlobBufferSize(Integer handle, Integer& size);
  bool ValidBlobBufferHandle(Integer handle) const;
  void UpdateBlobOffsets(bool flag, Byte* recordBuffer);
  void UpdateBlobRecordNumbers(Cardinal recordNumber);
  void FlushBlobBuffers();
  void ResetBlobBuffers();
  void FreeBlobBuffers();
  Integer OpenBlobCount() const { return static_cast<Integer>(open_.size()); }

  // --- locks -----------------------------------------------------------------
  bool ReadLock() { return locks_.ReadLock(); }
  bool ReadUnLock() { return locks_.ReadUnLock(); }
  bool WriteLock() { return locks_.WriteLock(); }
  bool WriteUnLock() { return locks_.WriteUnLock(); }
  bool ReadLocked() const { return locks_.ReadLocked(); }
  bool WriteLocked() const { return locks_.WriteLocked(); }
  void SetLockRetries(int retries) { locks_.SetRetries(retries); }

  // --- repair ----------------------------------------------------------------
  // Starts the free chain afresh for the blocks the record pass frees; the
  // chain the header had is walked first and kept aside.
  void RepairHeader();
  void RepairBlobBlocks(Cardinal& firstBlock, Cardinal recordNumber);
  // After the record pass: the chain kept aside goes on behind the blocks
  // the pass freed when it is sound (every block on it once, inside the
  // file, in no BLOB and not freed again by the pass); otherwise its blocks
  // are left out, as nothing can tell which of them are free.
  void RepairFreeChain();

  TBlobFileOwner* BlobOwner() const { return owner_; }
  // A block that the caller needs: any failure to get it is
  // erBlockBuffersCorrupt.
  TBlock* FetchBlock(Cardinal offset, bool readAhead, Integer count);

 private:
  bool FitsRestOfBlob(const TBlock& block, Cardinal left) const;
  friend class TBlock;
  friend class TBlobBuffer;

  // forRead: the block's bytes are read next (TBlock::Read) and need no
  // clearing first. The buffer comes cached at `offset` (0: none yet).
  TBlock* TakeBuffer(bool forRead = false, Cardinal offset = 0);
  // A block that is not cached, read alone; null when the file ends before it.
  TBlock* ReadOneBlock(Cardinal offset);
  void WriteBlocks(const std::vector<TBlock*>& blocks);
  [[noreturn]] void RaiseBlob(Word code) const;
  bool ValidBlockOffset(Cardinal offset) const;
  TBlobBuffer* Lookup(Integer handle) const;
  void LogRepair(const char* text, Cardinal recordNumber);

  TBlobFileOwner* owner_;
  Cardinal blockSize_ = 512;
  // The header.
  Cardinal changeCounter_ = 0;
  std::array<Byte, 4> reserved4_{};
  Byte version_ = BlobFileVersion;
  Cardinal freeHead_ = 0;
  Cardinal fileSize_ = BlobHeaderSize;
  bool headerChanged_ = false;
  std::array<Byte, 494> reservedTail_{};

  TReaderWriterLocks locks_{*this};

  // Open BLOBs in the order opened, each with its handle (a number never
  // handed out twice while the file object lives).
  std::vector<std::pair<Integer, std::unique_ptr<TBlobBuffer>>> open_;
  Integer lastHandle_ = 0;
  // Before the cache, which gives its buffers back to it.
  TBufferPool blockPool_;
  TBufferCache<TBlock> cache_;
  // Advanced to release every block's use count at once.
  Cardinal useEpoch_ = 0;
  size_t capacity_ = 0;
  Integer readAheadLimit_ = 0;
  // ReadBlockBuffers' batch and the buffer its reads land in; the blocks
  // FreeNextBlocks walked.
  std::vector<TBlock*> batch_;
  std::unique_ptr<Byte[]> readBuffer_;
  std::vector<Cardinal> walked_;
  // WriteBlocks' pieces of a run written from the blocks' own bytes.
  std::vector<os::File::Piece> writePieces_;
  // While a repair runs: the free chain the header had, in its order, and
  // whether it could be followed to its end; the blocks of the BLOBs the
  // record pass kept.
  std::vector<Cardinal> repairFreeChain_;
  bool repairFreeChainWhole_ = false;
  std::unordered_set<Cardinal> repairInUse_;

 public:
  // Counted only.
  Cardinal Hits = 0;
  Cardinal MissReads = 0;
  Cardinal DiskReads = 0;
};

}  // namespace vdb
