/*
 * Stores BLOBs as chains of fixed-size blocks in one file, behind a header that holds a change
 * counter, the head of a chain of free blocks and the file size. Opening a BLOB copies its chain
 * into memory, where the handle calls work on it. FlushBlobBuffers turns changed BLOBs back into
 * cached blocks, and FlushBlockBuffers and WriteHeader then carry the blocks and the header to the
 * file. A block got from GetBlock, FetchBlock or GetNextFreeBlock is held by a use count until
 * PutBlock. Repair runs as RepairHeader, then RepairBlobBlocks for the BLOBs, then
 * RepairFreeChain, which share the repair lists.
 */
#include "engine/storage/blobfile.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "engine/storage/datafileformat.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "engine/storage/vdbmemory.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

// About 256 KB of blocks, never more than 4096 of them; one read ahead covers
// at most 64 KB.
constexpr Cardinal BlockCacheBytes = 262140;
// This cap takes effect for very small blocks alone; with 512-byte blocks the byte limit already
// gives 262140 / 512 = 511.
constexpr Cardinal MaxCachedBlocks = 4096;
constexpr Cardinal ReadAheadBytes = 65535;
// Blocks added to the capacity at a time when a write transaction may not flush its changed blocks
// to make room.
constexpr size_t TransactionGrowth = 256;
// Block reads up to this many bytes use a buffer the file keeps.
constexpr size_t KeptReadBufferBytes = 65536;
// The open mode in which a first block of another record reads as an empty
// BLOB instead of a corrupt one.
constexpr Byte OpenModeTolerant = 1;

// LogRepair puts the record number straight after these texts, so they must end ready for it.
const char* const MsgInvalidOffset = "Invalid BLOB offset into BLOB file for physical record # ";
const char* const MsgBlockSize = "Invalid block size in BLOB file for physical record # ";
const char* const MsgInvalidPointer = "Invalid intra-block pointer in BLOB file for physical record # ";
const char* const MsgRecursivePointer = "Recursive intra-block pointer in BLOB file for physical record # ";
const char* const MsgSizeMismatch = "BLOB size mismatch in BLOB file for physical record # ";

}  // namespace

// --- TBlock ------------------------------------------------------------------------

TBlock::TBlock(TBlobFile* owner, Byte* bytes, Cardinal size)
    : owner_(owner), stored_(bytes), data_(bytes + BlockHeaderSize), dataSize_(size - BlockHeaderSize),
      use_(&owner->useEpoch_) {}

// The buffer is sized by the block size in force now, so the cache has to be emptied when that
// size changes, as SetBlockSize does.
TBufferCache<TBlock>::Owned TBlock::Create(TBlobFile* owner) {
  return TBufferCache<TBlock>::Owned(owner->blockPool_.Place<TBlock>(owner, owner->GetBlockSize()));
}

void TBlock::Destroy(TBlock* block) noexcept { TBufferPool::Destroy(block); }

// Leaves the modified mark, the offset and the use count as they are; callers that need those
// changed do it themselves.
void TBlock::Initialize() {
  std::memset(stored_, 0, BlockHeaderSize + dataSize_);
  used_ = 0;
  recordNumber_ = blobLength_ = prev_ = next_ = 0;
  inBatch_ = false;
}

void TBlock::Read(Byte* from) {
  std::memcpy(stored_, from, BlockHeaderSize + dataSize_);
  ReadInPlace();
}

// Expects the raw file bytes already in stored_. Header and data are unscrambled as two separate
// runs, matching the way Write scrambles them. The header fields are then lifted into members,
// which are the working copy until StoredBytes puts them back.
void TBlock::ReadInPlace() {
  if (owner_->owner_->Encrypted()) {
    ScrambleRun(stored_, BlockHeaderSize, ContentScramblePair);
    ScrambleRun(data_, dataSize_, ContentScramblePair);
  }
  prev_ = le::GetU32(stored_);
  next_ = le::GetU32(stored_ + 4);
  used_ = le::GetU16(stored_ + 8);
  recordNumber_ = le::GetU32(stored_ + 10);
  blobLength_ = le::GetU32(stored_ + 14);
  modified_ = false;
}

// Brings the header bytes up to date from the members and clears the modified mark, so a caller
// must really write the bytes it gets. The pointer leads into the block itself, not to a copy.
const Byte* TBlock::StoredBytes() {
  le::PutU32(stored_, prev_);
  le::PutU32(stored_ + 4, next_);
  le::PutU16(stored_ + 8, used_);
  le::PutU32(stored_ + 10, recordNumber_);
  le::PutU32(stored_ + 14, blobLength_);
  modified_ = false;
  return stored_;
}

// Scrambling is done on the copy in dest, so the cached block stays readable after it is written.
void TBlock::Write(Byte* dest) {
  std::memcpy(dest, StoredBytes(), BlockHeaderSize + dataSize_);
  if (owner_->owner_->Encrypted()) {
    ScrambleRun(dest, BlockHeaderSize, ContentScramblePair);
    ScrambleRun(dest + BlockHeaderSize, dataSize_, ContentScramblePair);
  }
}

// Every access stays inside the data area, whatever a damaged block claims
// to hold.
Word TBlock::GetBlockData(Word offset, Word count, Byte* dest) const {
  size_t size = dataSize_;
  if (count > size || static_cast<size_t>(offset) + count > size) owner_->RaiseBlob(erInvalidBlobLength);
  size_t inUse = std::min<size_t>(used_, size);
  size_t n = inUse > offset ? std::min<size_t>(count, inUse - offset) : 0;
  if (n > 0 && dest) std::memcpy(dest, data_ + offset, n);
  return static_cast<Word>(n);
}

// The block's length becomes offset + count, so a write that ends before the old end also shortens
// the block.
void TBlock::PutBlockData(Word offset, Word count, const Byte* data) {
  size_t size = dataSize_;
  if (count > size || static_cast<size_t>(offset) + count > size) owner_->RaiseBlob(erInvalidBlobLength);
  used_ = static_cast<Word>(offset + count);
  if (count > 0) std::memcpy(data_ + offset, data, count);
  SetModified();
}

// The bytes past the new length are cleared, so old BLOB content does not stay in the unused part
// of the block.
void TBlock::TruncateBlockData(Word length) {
  if (length > dataSize_) owner_->RaiseBlob(erInvalidBlobLength);
  used_ = length;
  std::memset(data_ + length, 0, dataSize_ - length);
  SetModified();
}

// Like the setters below, marks the block changed only when the value differs, which spares a
// needless write to the file.
void TBlock::SetBlockLength(Word n) {
  if (used_ != n) { used_ = n; SetModified(); }
}
void TBlock::SetBlobLength(Cardinal n) {
  if (blobLength_ != n) { blobLength_ = n; SetModified(); }
}
void TBlock::SetRecordNumber(Cardinal n) {
  if (recordNumber_ != n) { recordNumber_ = n; SetModified(); }
}
void TBlock::SetPrevBlockOffset(Cardinal n) {
  if (prev_ != n) { prev_ = n; SetModified(); }
}
void TBlock::SetNextBlockOffset(Cardinal n) {
  if (next_ != n) { next_ = n; SetModified(); }
}

void TBlock::IncUseCount() {
  if (!use_.Inc(64)) owner_->RaiseBlob(erBlockBuffersCorrupt);
}

// --- TBlobFile: file and header ---------------------------------------------------------

TBlobFile::TBlobFile(TBlobFileOwner* owner) : owner_(owner) { AdjustBlockBuffers(); }

TBlobFile::~TBlobFile() {
  try {
    CloseFile();
  } catch (...) {
    // A destructor must not raise.
  }
}

void TBlobFile::RaiseBlob(Word code) const { RaiseError(code, FileName()); }

AnsiString TBlobFile::ProperFileName(const AnsiString& name) { return FileNameWithExtension(name, ".BLB"); }

// Has no effect on an open file, whose blocks already have their size. The size is kept to 16
// bits, so 65536 becomes 0 and then 512, and at least one data byte must remain beside the header
// because the data size is used as a divisor.
void TBlobFile::SetBlockSize(Cardinal size) {
  if (IsOpen()) return;
  size &= 0xFFFF;
  blockSize_ = size == 0 ? 512 : std::max<Cardinal>(size, BlockHeaderSize + 1);
  cache_.clear();
  AdjustBlockBuffers();
}

// The header fields are set in memory here; headerChanged_ makes the next WriteHeader store them.
void TBlobFile::CreateFile() {
  TFileHandler::CreateFile();
  changeCounter_ = 0;
  reserved4_.fill(0);
  version_ = BlobFileVersion;
  freeHead_ = 0;
  fileSize_ = BlobHeaderSize;
  reservedTail_.fill(0);
  headerChanged_ = true;
  locks_.Forget();
  open_.clear();
  cache_.clear();
  AdjustBlockBuffers();
  Hits = MissReads = DiskReads = 0;
}

void TBlobFile::OpenFile() {
  TFileHandler::OpenFile();
  locks_.Forget();
  try {
    ReadHeader();
    if (version_ != BlobFileVersion) RaiseBlob(erWrongVersion);
  } catch (...) {
    // The file is closed again on a failed header read or a wrong version, so a failed open does
    // not leave it open.
    TFileHandler::CloseFile();
    throw;
  }
  cache_.clear();
  AdjustBlockBuffers();
  Hits = MissReads = DiskReads = 0;
}

// Calls neither FlushBlockBuffers nor WriteHeader: changed blocks, header changes and open BLOBs
// are dropped here, so whatever is to be kept must be flushed before.
void TBlobFile::CloseFile() {
  open_.clear();
  cache_.clear();
  AdjustBlockBuffers();
  Hits = MissReads = DiskReads = 0;
  locks_.Forget();
  TFileHandler::CloseFile();
}

// Layout: counter at 0, four reserved bytes at 4, version at 8, free chain head at 9, file size at
// 13, a flag at 17 and the reserved tail from 18. The flag is written by WriteHeader but not read
// back.
void TBlobFile::ReadHeader() {
  Byte buffer[BlobHeaderSize];
  Seek(0, 0);
  Read(buffer, BlobHeaderSize, false);
  if (owner_->Encrypted()) ScrambleRun(buffer, BlobHeaderSize, ContentScramblePair);
  changeCounter_ = le::GetU32(buffer);
  std::memcpy(reserved4_.data(), buffer + 4, 4);
  version_ = buffer[8];
  freeHead_ = le::GetU32(buffer + 9);
  fileSize_ = le::GetU32(buffer + 13);
  std::memcpy(reservedTail_.data(), buffer + 18, reservedTail_.size());
  headerChanged_ = false;
}

void TBlobFile::WriteHeader(bool force) {
  if (!force && !headerChanged_) return;
  // The counter moves with every header write, forced ones included; CheckForChanges in another
  // process compares it to notice the write.
  ++changeCounter_;
  Byte buffer[BlobHeaderSize] = {};
  le::PutU32(buffer, changeCounter_);
  std::memcpy(buffer + 4, reserved4_.data(), 4);
  buffer[8] = version_;
  le::PutU32(buffer + 9, freeHead_);
  le::PutU32(buffer + 13, fileSize_);
  buffer[17] = headerChanged_ ? 1 : 0;
  std::memcpy(buffer + 18, reservedTail_.data(), reservedTail_.size());
  if (owner_->Encrypted()) ScrambleRun(buffer, BlobHeaderSize, ContentScramblePair);
  Seek(0, 0);
  Write(buffer, BlobHeaderSize);
  headerChanged_ = false;
}

void TBlobFile::ClearHeader() {
  // Cached blocks lie in the part cut away; none of them may be written again.
  ClearBlockBuffers();
  // A write of zero bytes cuts the file at the current position, leaving just the header.
  Seek(BlobHeaderSize, 0);
  Write(nullptr, 0);
  version_ = BlobFileVersion;
  fileSize_ = BlobHeaderSize;
  freeHead_ = 0;
  headerChanged_ = true;
}

// Reads the counter alone and goes on to the whole header when it differs. Unscrambling four bytes
// by themselves works because they are the start of the run the header was scrambled in. Cached
// blocks are not touched, so a caller that gets true has to deal with them.
bool TBlobFile::CheckForChanges() {
  Byte counter[4];
  Seek(0, 0);
  Read(counter, 4, false);
  if (owner_->Encrypted()) ScrambleRun(counter, 4, ContentScramblePair);
  if (le::GetU32(counter) == changeCounter_) return false;
  ReadHeader();
  return true;
}

void TBlobFile::SetFileSize(Cardinal size) {
  if (fileSize_ != size) { fileSize_ = size; headerChanged_ = true; }
}

void TBlobFile::SetNextFreeBlockPtr(Cardinal offset) {
  if (freeHead_ != offset) { freeHead_ = offset; headerChanged_ = true; }
}

// --- block cache ---------------------------------------------------------------------------

bool TBlobFile::ValidBlockOffset(Cardinal offset) const {
  // Checks alignment but not the upper end: the offset equal to the file size passes, since
  // GetBlock uses it to append. Callers following a stored link compare it with the file size
  // themselves.
  return offset >= static_cast<Cardinal>(BlobHeaderSize) && (offset - BlobHeaderSize) % blockSize_ == 0;
}

// Rounds up to whole blocks by their data size: with 494 data bytes per block, 1000 bytes give
// (1000 + 493) / 494 = 3.
Integer TBlobFile::CalculateReadAheadBlocks(Integer bytes) const {
  if (bytes <= 0) return 0;
  Int64 size = GetBlockBufferSize();
  return static_cast<Integer>((bytes + size - 1) / size);
}

// With 512-byte blocks the cache holds 511 blocks and a read ahead covers 65535 / 512 = 127.
// Calling this also takes back any capacity a transaction added.
void TBlobFile::AdjustBlockBuffers() {
  capacity_ = std::min(BlockCacheBytes / blockSize_, MaxCachedBlocks);
  readAheadLimit_ = static_cast<Integer>(ReadAheadBytes / blockSize_);
  if (cache_.size() > capacity_) cache_.Truncate(capacity_);
}

// Passing forRead skips the clearing of a recycled buffer, which is sound only if the caller fills
// all of it or resets it on failure, as ReadOneBlock does.
TBlock* TBlobFile::TakeBuffer(bool forRead, Cardinal offset) {
  if (cache_.size() >= capacity_) return ClearLastBlock(forRead, offset);
  TBlock* b = cache_.AddFront(TBlock::Create(this));
  b->SetOffset(offset);
  return b;
}

// Recycles the least recently used block that is unchanged, not in use and outside a running batch
// read. Failing that, it flushes and searches again; in a write-locked transaction it enlarges the
// cache instead.
TBlock* TBlobFile::ClearLastBlock(bool forRead, Cardinal offset) {
  // Changed blocks wait for the next flush (or for the end of a transaction
  // that keeps its changes cached): parked, they are not looked at again by
  // the next search.
  auto findFree = [&]() {
    return cache_.TakeLeastRecent(
        [](const TBlock& b) { return !b.Modified() && b.UseCount() == 0 && !b.InBatch(); },
        [](const TBlock& b) { return b.Modified(); });
  };
  TBlock* b = findFree();
  // Flushing turns changed blocks into unchanged ones that can be recycled. While a transaction
  // holds the write lock this is left out, because its changes must not reach the file early.
  if (!b && !owner_->TransactionWriteLocked() && FlushBlockBuffers()) b = findFree();
  if (b) {
    b->ClearUseCount();
    b->SetOffset(offset);
    if (!forRead) b->Initialize();
    return b;
  }
  if (owner_->TransactionWriteLocked()) {
    capacity_ += TransactionGrowth;
    TBlock* grown = cache_.AddFront(TBlock::Create(this));
    grown->SetOffset(offset);
    return grown;
  }
  // Reached when even a flush frees nothing, for example because all blocks are in use.
  RaiseBlob(erBlockBuffersCorrupt);
}

// Hands out the block with its use count raised; the caller must give it back with PutBlock. False
// means either offset 0 or that the table changed under the caller, who then has to start over.
// Bad offsets and failed reads raise.
bool TBlobFile::GetBlock(Cardinal offset, bool readAhead, Integer count, TBlock*& block) {
  block = nullptr;
  if (offset == 0) return false;
  if (!ValidBlockOffset(offset)) RaiseBlob(erInvalidBlobOffset);
  // An offset exactly at the end of the file appends a block. The sum is taken in 64 bits so that
  // it cannot wrap before it is compared with the limit.
  if (offset == fileSize_) {
    if (static_cast<Int64>(fileSize_) + blockSize_ > MaxBlobFileSize) RaiseError(erTableFull, owner_->DataFileName());
    TBlock* b = TakeBuffer();
    b->IncUseCount();
    b->SetOffset(offset);
    // A new block must reach the file even if nothing is put into it, or the
    // file would end before the size the header gives.
    b->SetModified();
    ++Hits;
    SetFileSize(fileSize_ + blockSize_);
    block = b;
    return true;
  }
  if (TBlock* b = cache_.Find(offset)) {
    b->IncUseCount();
    ++Hits;
    block = b;
    return true;
  }
  // A cached block was served above without this step. Before the file is read, the data file is
  // read locked; if that reports a change, the offset the caller holds may be out of date, so
  // nothing is read.
  if (!owner_->StrictChangeDetection() && owner_->ReadLockDataFile()) return false;
  if (offset > fileSize_) RaiseBlob(erInvalidBlobOffset);
  Integer n = 1;
  if (readAhead) {
    // Whole blocks from this one to the end of the file, so that the read ahead does not ask for
    // blocks past the end.
    Int64 left = (static_cast<Int64>(fileSize_) - offset) / blockSize_;
    n = static_cast<Integer>(std::min<Int64>({static_cast<Int64>(readAheadLimit_), static_cast<Int64>(count), left}));
  }
  // The block asked for is always read, whatever the count says.
  TBlock* b = ReadBlockBuffers(offset, std::max(n, 1));
  if (!b) RaiseBlob(erBlockBuffersCorrupt);
  b->IncUseCount();
  block = b;
  return true;
}

// For callers in the middle of changing a chain, who cannot start over: a false result from
// GetBlock becomes an error here.
TBlock* TBlobFile::FetchBlock(Cardinal offset, bool readAhead, Integer count) {
  TBlock* b = nullptr;
  if (!GetBlock(offset, readAhead, count, b) || !b) RaiseBlob(erBlockBuffersCorrupt);
  return b;
}

// Reads count neighbouring blocks with one file read and returns the first, or null if even that
// did not arrive whole. The others are left in the cache for the GetBlock calls that follow.
TBlock* TBlobFile::ReadBlockBuffers(Cardinal offset, Integer count) {
  if (count < 1) count = 1;
  ++MissReads;
  if (count == 1 && !cache_.Peek(offset)) return ReadOneBlock(offset);
  Int64 last = static_cast<Int64>(offset) + static_cast<Int64>(count - 1) * blockSize_;
  std::vector<TBlock*>& batch = batch_;
  batch.clear();
  for (Int64 at = offset; at <= last; at += blockSize_) {
    if (TBlock* b = cache_.Peek(static_cast<Cardinal>(at))) {
      // The mark keeps blocks of this window that are already cached from being recycled when
      // TakeBuffer looks for room for the rest.
      b->SetInBatch(true);
      batch.push_back(b);
    }
  }
  auto clearBatch = [&batch] {
    for (TBlock* b : batch) b->SetInBatch(false);
  };
  // The bytes land in a buffer kept between reads (nothing needs it
  // cleared first: only what arrived is used); a longer read has its own.
  const size_t wanted = static_cast<size_t>(count) * blockSize_;
  std::unique_ptr<Byte[]> longer;
  Byte* bytes = ReadLandingBuffer(wanted, readBuffer_, KeptReadBufferBytes, longer);
  TBlock* result = nullptr;
  // Also runs when the read or TakeBuffer raises; a mark left behind would keep the block from
  // being recycled or flushed.
  TScopeExit batchCleared(clearBatch);
  Seek(static_cast<Integer>(offset), 0);
  // A window reaching past the file's end is read short where blocks
  // appended since the last write may be cached only.
  Integer got = Read(bytes, static_cast<Integer>(wanted), Exclusive() || owner_->TransactionLockHeld());
  ++DiskReads;
  // A block that arrived in part is ignored: 1300 bytes read with 512-byte blocks count as 2.
  Integer present = got / static_cast<Integer>(blockSize_);
  // Goes from last to first so that the requested block is placed last. In a small cache, a later
  // TakeBuffer in this loop could otherwise recycle it before it is returned.
  for (Integer i = present - 1; i >= 0; --i) {
    Cardinal at = offset + static_cast<Cardinal>(i) * blockSize_;
    Byte* from = bytes + static_cast<size_t>(i) * blockSize_;
    auto cached = std::find_if(batch.begin(), batch.end(), [at](TBlock* b) { return b->Offset() == at; });
    TBlock* b;
    if (cached != batch.end()) {
      b = *cached;
      // A block in use or changed keeps its cached contents, which may be newer than the bytes
      // just read.
      if (b->UseCount() == 0 && !b->Modified()) b->Read(from);
      b->SetInBatch(false);
    } else {
      b = TakeBuffer();
      b->SetOffset(at);
      b->Read(from);
    }
    if (i == 0) result = b;
  }
  return result;
}

// Reads straight into the block's own buffer, without the landing buffer and copy of a longer
// read.
TBlock* TBlobFile::ReadOneBlock(Cardinal offset) {
  // Taking the buffer may write changed blocks first; the read comes after.
  TBlock* b = TakeBuffer(true, offset);
  // Until the bytes are in, the buffer holds no block.
  TScopeExit giveBack([b] {
    b->SetOffset(0);
    b->Initialize();
  });
  Seek(static_cast<Integer>(offset), 0);
  const Integer got =
      Read(b->StoredBuffer(), static_cast<Integer>(blockSize_), Exclusive() || owner_->TransactionLockHeld());
  ++DiskReads;
  // A short read leaves giveBack in force: the buffer is detached and cleared, and GetBlock turns
  // the null into an error.
  if (got < static_cast<Integer>(blockSize_)) return nullptr;
  b->ReadInPlace();
  giveBack.Dismiss();
  return b;
}

// Expects the blocks sorted by offset and joins neighbours into one write. With 512-byte blocks,
// offsets 0, 512 and 2048 past the header become one write of 1024 bytes and one of 512.
void TBlobFile::WriteBlocks(const std::vector<TBlock*>& blocks) {
  size_t i = 0;
  // Long runs go in pieces (see WriteStagingBytes); each block writes all of
  // its bytes, header and data: straight from the block where they are its
  // stored bytes (not scrambled) and the file takes them apart (or the
  // block goes alone), else through one buffer.
  const size_t most = std::max<size_t>(WriteStagingBytes / blockSize_, 1);
  std::vector<os::File::Piece>& pieces = writePieces_;
  while (i < blocks.size()) {
    size_t j = i + 1;
    while (j < blocks.size() && j - i < most && blocks[j]->Offset() == blocks[j - 1]->Offset() + blockSize_) ++j;
    const size_t bytes = (j - i) * blockSize_;
    Seek(static_cast<Integer>(blocks[i]->Offset()), 0);
    // Pieces point into the blocks themselves, so this way is closed to scrambled files, whose
    // stored form exists only in the staging copy.
    if (!owner_->Encrypted() && (j - i == 1 || WritesPiecesApart())) {
      pieces.clear();
      for (size_t k = i; k < j; ++k) pieces.push_back({blocks[k]->StoredBytes(), blockSize_});
      WritePieces(pieces.data(), pieces.size());
    } else {
      Byte* staging = StagingBuffer(bytes);
      for (size_t k = i; k < j; ++k) blocks[k]->Write(staging + (k - i) * blockSize_);
      Write(staging, static_cast<Integer>(bytes));
    }
    i = j;
  }
}

// Returns whether anything was written, which tells ClearLastBlock if a second search is
// worthwhile. The header is not written here.
bool TBlobFile::FlushBlockBuffers() {
  // Changed blocks still in use stay changed, and listed.
  std::vector<TBlock*> dirty = cache_.TakeChanged([](const TBlock& b) {
    return b.Modified() && (b.UseCount() != 0 || b.InBatch() || b.Offset() == 0);
  });
  // Blocks set aside as changed may be clean now, so the next search has to look at them again.
  cache_.UnparkAll();
  if (dirty.empty()) return false;
  // WriteBlocks finds runs only between neighbours in the list, so the order decides how many
  // writes are needed.
  std::sort(dirty.begin(), dirty.end(), [](TBlock* a, TBlock* b) { return a->Offset() < b->Offset(); });
  TBufferCache<TBlock>::WriteTaken(dirty, [this](const std::vector<TBlock*>& blocks) { WriteBlocks(blocks); });
  return true;
}

// Gives up the buffers themselves and any capacity added by a transaction, whereas
// ClearBlockBuffers keeps the buffers and empties them. Unwritten changes are lost in both.
void TBlobFile::FreeBlockBuffers() {
  cache_.clear();
  AdjustBlockBuffers();
}

void TBlobFile::ClearBlockBuffers() {
  for (auto& b : cache_.Items()) {
    b->ClearUseCount();
    b->SetOffset(0);
    b->Initialize();
    b->ClearModified();
  }
  // With the keys forgotten, a lookup no longer finds these buffers under their old offsets; with
  // the changes forgotten, a flush does not write them.
  cache_.ForgetKeys();
  cache_.ForgetChanges();
  cache_.UnparkAll();
}

// The use counts are tied to useEpoch_ when the blocks are built, so one step here reaches them
// all without a walk through the cache.
void TBlobFile::ReleaseBlockBuffers() { ++useEpoch_; }

// --- free chain --------------------------------------------------------------------------------

void TBlobFile::GetNextFreeBlock(TBlock*& block) {
  bool fromChain = freeHead_ != 0;
  // Without a free chain the block is fetched at the file size, which makes GetBlock append one.
  block = FetchBlock(fromChain ? freeHead_ : fileSize_, false, 1);
  if (fromChain) {
    Cardinal next = block->NextBlockOffset();
    // The link becomes the new chain head, so it is checked before it goes into the header. A
    // damaged link raises with the head still unchanged.
    if (next != 0 && (!ValidBlockOffset(next) || next >= fileSize_)) {
      PutBlock(block);
      block = nullptr;
      RaiseBlob(erInvalidBlobOffset);
    }
    SetNextFreeBlockPtr(next);
  }
  // Must come after the link is read, since it clears it. The caller gets an empty block that is
  // in use and marked changed.
  block->Initialize();
  block->SetModified();
}

// Puts the block at the head of the free chain: with A as head, freeing B gives B, then A, and B
// is the next one handed out. The old link of the block is overwritten, so callers must have read
// it before.
void TBlobFile::SetNextFreeBlock(TBlock* block) {
  // A block freed during the repair pass no longer counts as held by a BLOB when RepairFreeChain
  // checks the old free chain.
  if (owner_->RepairInProgress()) repairInUse_.erase(block->Offset());
  block->SetNextBlockOffset(freeHead_);
  SetNextFreeBlockPtr(block->Offset());
}

// Frees the whole chain and sets the caller's reference to 0. During repair, a reference into
// another record's chain is simply dropped; otherwise it raises.
void TBlobFile::FreeBlobBlocks(Cardinal& firstBlock, Cardinal recordNumber) {
  if (firstBlock == 0) return;
  TBlock* block = FetchBlock(firstBlock, false, 1);
  // Only a chain that belongs to the record is freed: a reference into
  // another record's BLOB must not take that BLOB's blocks.
  if (block->RecordNumber() != recordNumber) {
    PutBlock(block);
    if (!owner_->RepairInProgress()) RaiseBlob(erInvalidBlobOffset);
    firstBlock = 0;
    return;
  }
  FreeNextBlocks(block, recordNumber, CalculateReadAheadBlocks(static_cast<Integer>(std::min<Cardinal>(block->BlobLength(), 0x7FFFFFFF))));
  firstBlock = 0;
}

// Takes over the caller's use of block and gives it back. A link that loops, leaves the file or
// leads to another record's block raises, or during repair is logged and ends the walk after the
// current block is freed. The count only steers the read ahead.
void TBlobFile::FreeNextBlocks(TBlock* block, Cardinal recordNumber, Integer count) {
  // The blocks walked so far: listed in a vector the file keeps while the
  // chain is short, in a set beyond that.
  constexpr size_t ListedWalk = 64;
  std::vector<Cardinal>& listed = walked_;
  listed.clear();
  std::set<Cardinal> many;
  auto walked = [&](Cardinal at) {
    return listed.size() < ListedWalk ? std::find(listed.begin(), listed.end(), at) != listed.end()
                                      : many.contains(at);
  };
  while (block) {
    if (listed.size() < ListedWalk) {
      listed.push_back(block->Offset());
      // From the 64th block on, the check looks at the set alone, so the blocks listed so far have
      // to be copied into it.
      if (listed.size() == ListedWalk) many.insert(listed.begin(), listed.end());
    } else {
      many.insert(block->Offset());
    }
    Cardinal next = block->NextBlockOffset();
    --count;
    TBlock* nextBlock = nullptr;
    const char* broken = nullptr;
    if (next != 0) {
      if (walked(next)) {
        broken = MsgRecursivePointer;
      } else if (!ValidBlockOffset(next) || next >= fileSize_) {
        broken = MsgInvalidPointer;
      } else {
        // The next block is fetched before the current one is freed, because freeing overwrites
        // the link between them.
        nextBlock = FetchBlock(next, true, std::max(count, 1));
        if (nextBlock->RecordNumber() != recordNumber || nextBlock->UseCount() > 1) {
          broken = nextBlock->UseCount() > 1 ? MsgRecursivePointer : MsgInvalidPointer;
          PutBlock(nextBlock);
          nextBlock = nullptr;
        }
      }
    }
    if (broken) {
      if (!owner_->RepairInProgress()) {
        PutBlock(block);
        RaiseBlob(erInvalidBlobOffset);
      }
      LogRepair(broken, recordNumber);
      block->SetNextBlockOffset(0);
    }
    SetNextFreeBlock(block);
    PutBlock(block);
    block = nextBlock;
  }
}

void TBlobFile::LogRepair(const char* text, Cardinal recordNumber) {
  owner_->DoRepairLog(AnsiString(text) + std::to_string(recordNumber) + ", error fixed");
}

// --- open BLOBs ----------------------------------------------------------------------------------

TBlobBuffer::TBlobBuffer(TBlobFile* owner, Word fieldNumber, Cardinal firstBlock, Byte mode, Cardinal recordNumber)
    : owner_(owner), recordNumber_(recordNumber), fieldNumber_(fieldNumber), firstBlock_(firstBlock), mode_(mode) {}

// Returns the block still in use, or null in tolerant mode when it belongs to another record.
TBlock* TBlobBuffer::FirstChecked() {
  TBlock* first = owner_->FetchBlock(firstBlock_, false, 1);
  if (first->RecordNumber() != recordNumber_) {
    owner_->PutBlock(first);
    if (mode_ == OpenModeTolerant) return nullptr;
    owner_->RaiseBlob(erBlockBuffersCorrupt);
  }
  return first;
}

// Sets up a zero-filled buffer of the stored length without reading the content; Read does that.
void TBlobBuffer::Open() {
  bytes_.clear();
  if (firstBlock_ != 0) {
    TBlock* first = FirstChecked();
    if (first) {
      Cardinal length = first->BlobLength();
      owner_->PutBlock(first);
      // A BLOB cannot be longer than its file, so a damaged length is refused before memory is
      // taken for it.
      if (length > owner_->GetFileSize()) owner_->RaiseBlob(erEndOfBlob);
      bytes_.assign(length, 0);
    }
  }
  modified_ = false;
}

// Follows the chain from the first block, whose header gives the total length. With 494 data bytes
// per block, 1000 bytes arrive as 494, 494 and 12. Returns false only in tolerant mode, when the
// first block is another record's; with copyBytes false the chain is checked and the buffer stays
// empty.
bool TBlobBuffer::Read(bool copyBytes) {
  Cardinal dataSize = owner_->GetBlockBufferSize();
  bool own = true;
  for (;;) {
    bytes_.clear();
    TBlock* block = nullptr;
    if (!owner_->GetBlock(firstBlock_, false, 1, block)) {
      // False from GetBlock has two meanings: offset 0 is an empty BLOB and ends the read,
      // anything else means trying again.
      if (firstBlock_ == 0) break;
      continue;  // another process changed the table: read it again
    }
    if (block->RecordNumber() != recordNumber_) {
      owner_->PutBlock(block);
      if (mode_ == OpenModeTolerant) {
        own = false;
        break;
      }
      owner_->RaiseBlob(erBlockBuffersCorrupt);
    }
    Cardinal size = block->BlobLength();
    // A length that no chain in this file could hold is a broken chain, not
    // an amount of memory to ask for.
    if (size > owner_->GetFileSize()) {
      owner_->PutBlock(block);
      owner_->RaiseBlob(erEndOfBlob);
    }
    if (copyBytes) bytes_.assign(size, 0);
    Cardinal copied = 0;
    bool restart = false;
    // Another turn follows only after a full, non-empty portion, so the loop ends once size bytes
    // are counted, even if the links form a ring.
    for (;;) {
      Word want = static_cast<Word>(std::min(dataSize, size - copied));
      Word got = block->GetBlockData(0, want, copyBytes ? bytes_.data() + copied : nullptr);
      copied += got;
      Cardinal next = block->NextBlockOffset();
      if (got < want || copied >= size || next == 0) break;
      TBlock* nextBlock = nullptr;
      bool ok = false;
      try {
        ok = owner_->GetBlock(next, true, owner_->CalculateReadAheadBlocks(static_cast<Integer>(size - copied)), nextBlock);
      } catch (const EVDBEngineError&) {
        break;  // a chain that cannot be followed ends the copy here
      }
      if (!ok) {
        restart = true;
        break;
      }
      // The current block is still held, so a count above one shows a link back to it or to a
      // block held elsewhere.
      if (nextBlock->UseCount() > 1) {
        owner_->PutBlock(nextBlock);
        owner_->PutBlock(block);
        owner_->RaiseBlob(erBlockBuffersCorrupt);
      }
      owner_->PutBlock(block);
      block = nextBlock;
    }
    owner_->PutBlock(block);
    if (restart) continue;
    // What was copied stays in the buffer, cut to its real length, when the chain ends early.
    if (copied < size) {
      if (copyBytes) bytes_.resize(copied);
      owner_->RaiseBlob(erEndOfBlob);
    }
    break;
  }
  modified_ = false;
  return own;
}

// Writes the buffer over the old chain, reusing its blocks in order, then takes free or appended
// blocks, and frees what is left over. An empty buffer is not handled here: FlushBlobBuffers calls
// Remove for that.
void TBlobBuffer::Write() {
  Cardinal size = Size();
  if (size == 0) return;
  Cardinal dataSize = owner_->GetBlockBufferSize();
  std::set<Cardinal> used;
  TBlock* block = nullptr;
  Cardinal oldLength = 0;
  if (firstBlock_ != 0) {
    block = owner_->FetchBlock(firstBlock_, false, 1);
    if (block->RecordNumber() != recordNumber_) {
      owner_->PutBlock(block);
      owner_->RaiseBlob(erBlockBuffersCorrupt);
    }
    oldLength = block->BlobLength();
  } else {
    owner_->GetNextFreeBlock(block);
    firstBlock_ = block->Offset();
    block->SetRecordNumber(recordNumber_);
  }
  used.insert(block->Offset());
  block->SetPrevBlockOffset(0);
  // Only the first block carries the total length; the blocks after it are given 0.
  block->SetBlobLength(size);
  Cardinal written = 0;
  Cardinal oldLeft = oldLength;
  for (;;) {
    Word n = static_cast<Word>(std::min(dataSize, size - written));
    block->PutBlockData(0, n, bytes_.data() + written);
    written += n;
    // Tracks how much of the old chain is still ahead, used just to size the read ahead.
    oldLeft = oldLeft > dataSize ? oldLeft - dataSize : 0;
    if (written >= size) break;
    // The old chain goes on: reuse its next block when it is this record's
    // and not one already written in this pass.
    Cardinal oldNext = block->NextBlockOffset();
    TBlock* nextBlock = nullptr;
    if (oldNext != 0 && !used.count(oldNext) && owner_->ValidBlockOffset(oldNext) && oldNext < owner_->GetFileSize()) {
      nextBlock = owner_->FetchBlock(oldNext, true, std::max(owner_->CalculateReadAheadBlocks(static_cast<Integer>(oldLeft)), 1));
      if (nextBlock->RecordNumber() != recordNumber_ || nextBlock->UseCount() > 1) {
        owner_->PutBlock(nextBlock);
        nextBlock = nullptr;
      }
    }
    if (!nextBlock) {
      // Cuts the link to the rejected old block first, so the chain does not lead there if getting
      // a free block raises.
      block->SetNextBlockOffset(0);
      owner_->GetNextFreeBlock(nextBlock);
    }
    used.insert(nextBlock->Offset());
    block->SetNextBlockOffset(nextBlock->Offset());
    nextBlock->SetPrevBlockOffset(block->Offset());
    nextBlock->SetRecordNumber(recordNumber_);
    nextBlock->SetBlobLength(0);
    owner_->PutBlock(block);
    block = nextBlock;
  }
  // What is left of a longer old chain goes to the free chain.
  Cardinal rest = block->NextBlockOffset();
  block->SetNextBlockOffset(0);
  owner_->PutBlock(block);
  if (rest != 0 && !used.count(rest) && owner_->ValidBlockOffset(rest) && rest < owner_->GetFileSize()) {
    // Shrinking from 1000 to 300 bytes with 494 data bytes per block keeps the first block and
    // leaves 1000 - 494 = 506 old bytes, so two blocks are read ahead and freed.
    TBlock* restBlock = owner_->FetchBlock(rest, true, std::max(owner_->CalculateReadAheadBlocks(static_cast<Integer>(oldLeft)), 1));
    // FreeNextBlocks takes over the use of restBlock, which is why PutBlock is called only when
    // the block is not freed.
    if (restBlock->RecordNumber() == recordNumber_ && restBlock->UseCount() == 1)
      owner_->FreeNextBlocks(restBlock, recordNumber_, owner_->CalculateReadAheadBlocks(static_cast<Integer>(oldLeft)));
    else
      owner_->PutBlock(restBlock);
  }
  if (written < size) owner_->RaiseBlob(erEndOfBlob);
  modified_ = false;
}

// FreeBlobBlocks sets firstBlock_ to 0 through the reference, so a later Write starts a new chain.
void TBlobBuffer::Remove() {
  if (firstBlock_ != 0) owner_->FreeBlobBlocks(firstBlock_, recordNumber_);
  modified_ = false;
}

// Growth is filled with zeros. Setting the present size does not count as a change.
void TBlobBuffer::SetSize(Cardinal n) {
  if (n == Size()) return;
  modified_ = true;
  bytes_.resize(n, 0);
}

// Walks the chain without keeping its bytes. False means the first block is another record's, a
// broken chain raises, and a first block of 0 counts as good.
bool TBlobFile::FollowBlobChain(Cardinal firstBlock, Cardinal recordNumber) {
  TBlobBuffer chain(this, 0, firstBlock, OpenModeTolerant, recordNumber);
  return chain.Read(false);
}

TBlobBuffer* TBlobFile::Lookup(Integer handle) const {
  for (auto& entry : open_)
    if (entry.first == handle) return entry.second.get();
  return nullptr;
}

bool TBlobFile::ValidBlobBufferHandle(Integer handle) const { return Lookup(handle) != nullptr; }

// On entry handle carries the field number, which UpdateBlobOffsets later uses; on success it is
// replaced by the new handle. Handles come from a running counter, so they do not depend on the
// position in open_.
Word TBlobFile::OpenBlobBuffer(Cardinal firstBlock, Integer& handle, Byte mode, Cardinal recordNumber) {
  if (open_.size() >= MaxOpenBlobs) return erTooManyBlobs;
  auto buffer = std::make_unique<TBlobBuffer>(this, static_cast<Word>(handle), firstBlock, mode, recordNumber);
  if (firstBlock != 0) buffer->Read();  // a failure opens nothing
  Integer id = ++lastHandle_;
  open_.emplace_back(id, std::move(buffer));
  handle = id;
  return 0;
}

// Returns the offset of the first block in handle, for the caller to keep. Changes not yet written
// by FlushBlobBuffers go with the buffer.
Word TBlobFile::FreeBlobBuffer(Integer& handle) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->first != handle) continue;
    handle = static_cast<Integer>(it->second->FirstBlock());
    open_.erase(it);
    return 0;
  }
  return erInvalidBlobHandle;
}

// A read past the end returns what there is together with erEndOfBlob: with 100 bytes, offset 90
// and length 20 give a count of 10.
Word TBlobFile::GetBlobBuffer(Integer handle, Integer offset, Byte* dest, Integer length, Integer& count) {
  count = 0;
  TBlobBuffer* b = Lookup(handle);
  if (!b) return erInvalidBlobHandle;
  if (offset < 0 || length < 0) return erInvalidBlobLength;
  Int64 size = b->Size();
  Word result = 0;
  if (size >= static_cast<Int64>(offset) + length) {
    count = length;
  } else {
    count = offset < size ? static_cast<Integer>(size - offset) : 0;
    result = erEndOfBlob;
  }
  if (count > 0) std::memcpy(dest, b->GetBuffer() + offset, static_cast<size_t>(count));
  return result;
}

// Writing past the end grows the BLOB, and the gap reads as zeros: with 10 bytes, offset 20 and
// length 5 give a size of 25 with bytes 10 to 19 zero. The change stays in memory until
// FlushBlobBuffers.
Word TBlobFile::PutBlobBuffer(Integer handle, Integer offset, const Byte* data, Integer length) {
  TBlobBuffer* b = Lookup(handle);
  if (!b) return erInvalidBlobHandle;
  if (offset < 0 || length < 0) return erInvalidBlobLength;
  Int64 end = static_cast<Int64>(offset) + length;
  if (end > MaxBlobFileSize) return erInvalidBlobLength;
  if (end > b->Size()) b->SetSize(static_cast<Cardinal>(end));
  if (length > 0) {
    std::memcpy(b->GetBuffer() + offset, data, static_cast<size_t>(length));
    // Bytes written over the old ones change the BLOB as much as growing it.
    b->SetModified();
  }
  return 0;
}

// Also lengthens: a length above the present size adds zeros.
Word TBlobFile::TruncateBlobBuffer(Integer handle, Integer length) {
  TBlobBuffer* b = Lookup(handle);
  if (!b) return erInvalidBlobHandle;
  if (length < 0 || static_cast<Cardinal>(length) > MaxBlobFileSize) return erInvalidBlobLength;
  b->SetSize(static_cast<Cardinal>(length));
  return 0;
}

Word TBlobFile::GetBlobBufferSize(Integer handle, Integer& size) {
  TBlobBuffer* b = Lookup(handle);
  if (!b) return erInvalidBlobHandle;
  size = static_cast<Integer>(b->Size());
  return 0;
}

// Has to run after FlushBlobBuffers, because writing a new BLOB or removing one changes its first
// block, and the record must hold the offset that results.
void TBlobFile::UpdateBlobOffsets(bool flag, Byte* recordBuffer) {
  for (auto& entry : open_) owner_->PutBlobField(entry.second->FieldNumber(), flag, recordBuffer, entry.second->FirstBlock());
}

// Changes the open buffers, not stored blocks. It has to come before the flush for a new record,
// since Write stamps this number on the blocks and refuses an existing chain that carries another.
void TBlobFile::UpdateBlobRecordNumbers(Cardinal recordNumber) {
  for (auto& entry : open_) entry.second->SetRecordNumber(recordNumber);
}

void TBlobFile::FlushBlobBuffers() {
  // All changed BLOBs belong to the record being written; anything else is
  // refused before a block is touched.
  const TBlobBuffer* firstChanged = nullptr;
  for (auto& entry : open_) {
    if (!entry.second->Modified()) continue;
    if (firstChanged && firstChanged->RecordNumber() != entry.second->RecordNumber()) RaiseBlob(erBlockBuffersCorrupt);
    firstChanged = entry.second.get();
  }
  for (auto& entry : open_) {
    TBlobBuffer& b = *entry.second;
    if (!b.Modified()) continue;
    if (b.Size() > 0) b.Write();
    else b.Remove();
  }
}

// BLOBs with content become empty and changed, so the next FlushBlobBuffers frees their blocks.
void TBlobFile::ResetBlobBuffers() {
  for (auto& entry : open_) entry.second->SetSize(0);
}

void TBlobFile::FreeBlobBuffers() { open_.clear(); }

// --- repair --------------------------------------------------------------------------------------

void TBlobFile::RepairHeader() {
  Int64 actual = GetSize();
  if (actual > BlobHeaderSize && (actual - BlobHeaderSize) % blockSize_ != 0) {
    owner_->DoRepairLog("BLOB blocks not aligned on even block size boundaries, error fixed");
    // Cuts off the incomplete block at the end: 1300 bytes past the header with 512-byte blocks
    // leave 1024.
    actual = BlobHeaderSize + (actual - BlobHeaderSize) / blockSize_ * blockSize_;
    Seek(static_cast<Integer>(actual), 0);
    Write(nullptr, 0);
  }
  version_ = BlobFileVersion;
  fileSize_ = static_cast<Cardinal>(std::max<Int64>(actual, BlobHeaderSize));
  // The chain the header starts, followed while it stays inside the file
  // and meets no block twice.
  repairFreeChain_.clear();
  repairInUse_.clear();
  repairFreeChainWhole_ = true;
  std::unordered_set<Cardinal> met;
  for (Cardinal at = freeHead_; at != 0;) {
    // The test against the file size matters beyond damage: fetching a block exactly at the end
    // would append a new one.
    if (!ValidBlockOffset(at) || at >= fileSize_ || !met.insert(at).second) {
      repairFreeChainWhole_ = false;
      break;
    }
    TBlock* block = nullptr;
    try {
      block = FetchBlock(at, false, 1);
    } catch (const EVDBEngineError&) {
      repairFreeChainWhole_ = false;
      break;
    }
    repairFreeChain_.push_back(at);
    at = block->NextBlockOffset();
    PutBlock(block);
  }
  // The pass starts with an empty free chain, so blocks it frees are collected apart from the old
  // ones, whose offsets stay in repairFreeChain_ until RepairFreeChain decides about them.
  freeHead_ = 0;
  headerChanged_ = true;
}

// Joins the old free chain to the blocks the pass freed, provided that it was followed to its end
// and shares no block with a BLOB or the freed blocks. Otherwise the old chain is left out
// entirely. The lists are emptied in either case.
void TBlobFile::RepairFreeChain() {
  TScopeExit forget([this] {
    repairFreeChain_.clear();
    repairInUse_.clear();
    repairFreeChainWhole_ = false;
  });
  if (!repairFreeChainWhole_ || repairFreeChain_.empty()) return;
  // The blocks the pass freed, and the last of them, which the kept chain
  // follows.
  std::unordered_set<Cardinal> freed;
  Cardinal tail = 0;
  // Stops at 0 or at a block met twice; tail is then the last block reached.
  for (Cardinal at = freeHead_; at != 0 && freed.insert(at).second;) {
    tail = at;
    TBlock* block = FetchBlock(at, false, 1);
    at = block->NextBlockOffset();
    PutBlock(block);
  }
  // One shared block is enough to drop the old chain, because a block both free and in use would
  // later be handed out and overwritten.
  for (Cardinal at : repairFreeChain_)
    if (repairInUse_.contains(at) || freed.contains(at)) return;
  if (tail == 0) {
    SetNextFreeBlockPtr(repairFreeChain_.front());
    return;
  }
  // With F2, F1 freed by the pass and K1, K2 kept, the result is F2, F1, K1, K2; the links inside
  // the kept chain need no change.
  TBlock* last = FetchBlock(tail, false, 1);
  last->SetNextBlockOffset(repairFreeChain_.front());
  PutBlock(last);
}

// Whether a block that follows in a chain can hold the next `left` bytes of
// its BLOB: all the data bytes it has room for, or, as the last block, no
// more than are left.
bool TBlobFile::FitsRestOfBlob(const TBlock& block, Cardinal left) const {
  const Cardinal used = block.BlockLength();
  // With 494 data bytes per block and 506 left, a block that has a successor must hold exactly
  // 494. A last block may hold less than is left; RepairBlobBlocks then corrects the total length.
  if (block.NextBlockOffset() != 0) return used == std::min(GetBlockBufferSize(), left);
  return used <= left;
}

// Checks each link and length, ends the chain at the first fault, rebuilds the backward links and
// makes the total length match what was found. An unusable first block sets firstBlock to 0, as
// does a BLOB of length 0, whose blocks are freed.
void TBlobFile::RepairBlobBlocks(Cardinal& firstBlock, Cardinal recordNumber) {
  if (firstBlock == 0) return;
  if (!ValidBlockOffset(firstBlock) || firstBlock >= fileSize_) {
    LogRepair(MsgInvalidOffset, recordNumber);
    firstBlock = 0;
    return;
  }
  TBlock* first = FetchBlock(firstBlock, false, 1);
  if (first->RecordNumber() != recordNumber) {
    PutBlock(first);
    LogRepair(MsgInvalidOffset, recordNumber);
    firstBlock = 0;
    return;
  }
  first->SetPrevBlockOffset(0);
  Cardinal length = first->BlobLength();
  if (length < 1) {
    FreeNextBlocks(first, recordNumber, 1);
    firstBlock = 0;
    return;
  }
  Cardinal dataSize = GetBlockBufferSize();
  std::set<Cardinal> walked{firstBlock};
  TBlock* block = first;
  first->IncUseCount();  // kept for the length fix at the end
  Cardinal found = 0;
  while (block->NextBlockOffset() != 0) {
    // What this block must hold, having a successor: a full block, or the remainder if that is
    // smaller.
    Cardinal expected = length > found ? std::min(dataSize, length - found) : 0;
    Cardinal next = block->NextBlockOffset();
    const char* broken = nullptr;
    TBlock* nextBlock = nullptr;
    if (block->BlockLength() != expected) {
      broken = MsgBlockSize;
    } else if (next >= 0x80000000u || !ValidBlockOffset(next) || next >= fileSize_) {
      broken = MsgInvalidPointer;
    } else if (walked.count(next)) {
      broken = MsgRecursivePointer;
    } else {
      // The subtraction cannot wrap: the length check above has shown that the block holds no more
      // than length - found.
      Integer left = static_cast<Integer>(std::min<Cardinal>(length - found - block->BlockLength(), 0x7FFFFFFF));
      nextBlock = FetchBlock(next, true, std::max(CalculateReadAheadBlocks(left), 1));
      if (nextBlock->RecordNumber() != recordNumber) {
        PutBlock(nextBlock);
        nextBlock = nullptr;
        broken = MsgInvalidPointer;
      } else if (!FitsRestOfBlob(*nextBlock, static_cast<Cardinal>(left))) {
        // A block left over from the record's earlier BLOB, one that a write
        // stopped part way never reached: its bytes are not this BLOB's, so
        // the chain ends before it rather than taking them in.
        PutBlock(nextBlock);
        nextBlock = nullptr;
        broken = MsgBlockSize;
      }
    }
    if (broken) {
      LogRepair(broken, recordNumber);
      block->SetNextBlockOffset(0);
      break;
    }
    nextBlock->SetPrevBlockOffset(block->Offset());
    found += block->BlockLength();
    walked.insert(next);
    PutBlock(block);
    block = nextBlock;
  }
  // A damaged length in the last block counts for no more than the block has room for.
  found += std::min<Cardinal>(block->BlockLength(), dataSize);
  PutBlock(block);
  // Tells RepairFreeChain which blocks this BLOB holds, so that none of them is taken back into
  // the free chain.
  repairInUse_.insert(walked.begin(), walked.end());
  // If the third block of a 1000-byte BLOB is cut off, two full blocks of 494 remain and the
  // length becomes 988.
  if (found != first->BlobLength()) {
    first->SetBlobLength(found);
    LogRepair(MsgSizeMismatch, recordNumber);
  }
  PutBlock(first);
}

}  // namespace vdb
