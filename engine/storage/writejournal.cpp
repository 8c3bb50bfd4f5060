#include "engine/storage/writejournal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "engine/storage/lebytes.h"
#include "engine/storage/vdberrors.h"

namespace vdb {

namespace {

// The form this journal writes; a spill file of the first form, which summed
// in one lane (MixOneLane), is still replayed.
constexpr char Magic[8] = {'V', 'L', 'M', 'T', 'X', 'J', '0', '2'};
constexpr char FirstFormMagic[8] = {'V', 'L', 'M', 'T', 'X', 'J', '0', '1'};
constexpr size_t FileHeaderSize = 16;
constexpr size_t RecordHeaderBytes = 16;
constexpr size_t SealSize = 24;
constexpr Byte KindWrite = 1;
constexpr Byte KindCut = 2;
constexpr Byte KindSeal = 0xFF;

constexpr std::uint64_t Prime = 0x100000001B3ull;

inline std::uint64_t MixWord(std::uint64_t h, const Byte* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  h = (h ^ w) * Prime;
  return h ^ (h >> 29);
}

// Eight bytes at a time: the journal of a large commit is checked whole
// before it is replayed, so this must keep up with the disk.
std::uint64_t MixOneLane(std::uint64_t h, const Byte* p, size_t n) {
  while (n >= 8) {
    h = MixWord(h, p);
    p += 8;
    n -= 8;
  }
  while (n-- > 0) h = (h ^ *p++) * Prime;
  return h;
}

// Every commit sums each byte it writes, and one lane's multiplications
// wait for each other: a piece of 64 bytes or more is summed in four lanes
// of eight bytes side by side, which the processor works on at once, and
// the lanes are then summed into one.
std::uint64_t Mix(std::uint64_t h, const Byte* p, size_t n) {
  if (n < 64) return MixOneLane(h, p, n);
  std::uint64_t a = h, b = h ^ 0x9E3779B97F4A7C15ull, c = h ^ 0xC2B2AE3D27D4EB4Full, d = h ^ 0x165667B19E3779F9ull;
  while (n >= 32) {
    a = MixWord(a, p);
    b = MixWord(b, p + 8);
    c = MixWord(c, p + 16);
    d = MixWord(d, p + 24);
    p += 32;
    n -= 32;
  }
  Byte lanes[24];
  std::memcpy(lanes, &b, 8);
  std::memcpy(lanes + 8, &c, 8);
  std::memcpy(lanes + 16, &d, 8);
  return MixOneLane(MixOneLane(a, lanes, sizeof lanes), p, n);
}

constexpr std::uint64_t ChecksumSeed = 0xCBF29CE484222325ull;

std::function<bool(Int64, size_t)>& SpillWriteFailure() {
  static std::function<bool(Int64, size_t)> failure;
  return failure;
}

// Block sizes: 64 bytes, then each power of two from 128 with one and a half
// times the one before it between (so that a piece takes at most a third
// more than it asks for), up to a run's 256 KB; larger ones come and go.
constexpr size_t SmallestBlock = 64;
constexpr size_t LargestPooledBlock = 256 * 1024;
constexpr size_t BlockClasses = 25;

size_t BlockClass(size_t bytes) {
  if (bytes <= SmallestBlock) return 0;
  const int k = std::bit_width(bytes - 1);  // 2^k >= bytes, k >= 7
  return 2 * static_cast<size_t>(k - 7) + (bytes <= (size_t{3} << (k - 2)) ? 1 : 2);
}

size_t BlockClassSize(size_t c) {
  if (c == 0) return SmallestBlock;
  const size_t j = (c - 1) / 2;
  return c % 2 == 1 ? size_t{3} << (j + 5) : size_t{1} << (j + 7);
}

struct TBlockPool {
  std::array<std::vector<void*>, BlockClasses> free;
  size_t kept = 0;
  ~TBlockPool();
};
// Set when the thread's pool is gone (the thread ends): blocks given back
// later go straight to the system.
thread_local bool blockPoolGone = false;
thread_local TBlockPool blockPool;

TBlockPool::~TBlockPool() {
  for (auto& list : free)
    for (void* p : list) ::operator delete(p);
  blockPoolGone = true;
}

}  // namespace

size_t JournalBlockSize(size_t bytes) {
  return bytes > LargestPooledBlock ? bytes : BlockClassSize(BlockClass(bytes));
}

// Under the address sanitizer every block comes and goes, so that a use
// after it was given back is caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool PoolBlocks = false;
#else
constexpr bool PoolBlocks = true;
#endif

void* TakeJournalBlock(size_t bytes) {
  if (!PoolBlocks || bytes > LargestPooledBlock || blockPoolGone) return ::operator new(bytes);
  const size_t c = BlockClass(bytes);
  auto& list = blockPool.free[c];
  if (list.empty()) return ::operator new(BlockClassSize(c));
  void* p = list.back();
  list.pop_back();
  blockPool.kept -= BlockClassSize(c);
  return p;
}

void GiveJournalBlock(void* block, size_t bytes) {
  if (!PoolBlocks || bytes > LargestPooledBlock || blockPoolGone) {
    ::operator delete(block);
    return;
  }
  const size_t c = BlockClass(bytes);
  const size_t size = BlockClassSize(c);
  if (blockPool.kept + size > JournalBlockBytesKept) {
    ::operator delete(block);
    return;
  }
  blockPool.free[c].push_back(block);
  blockPool.kept += size;
}

void* TNodeSlab::Take(size_t bytes) {
  if (nodeBytes_ == 0) nodeBytes_ = (bytes + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);
  if (!PoolBlocks || bytes > nodeBytes_) return TakeJournalBlock(bytes);
  if (free_) {
    TFree* node = free_;
    free_ = node->next;
    return node;
  }
  if (left_ < nodeBytes_) {
    blocks_.reserve(blocks_.size() + 1);
    next_ = static_cast<Byte*>(TakeJournalBlock(BlockBytes));
    blocks_.push_back(next_);
    left_ = BlockBytes;
  }
  void* node = next_;
  next_ += nodeBytes_;
  left_ -= nodeBytes_;
  return node;
}

void TNodeSlab::Give(void* node, size_t bytes) {
  if (!PoolBlocks || bytes > nodeBytes_) {
    GiveJournalBlock(node, bytes);
    return;
  }
  free_ = ::new (node) TFree{free_};
}

void TNodeSlab::Release() {
  for (void* block : blocks_) GiveJournalBlock(block, BlockBytes);
  blocks_.clear();
  free_ = nullptr;
  next_ = nullptr;
  left_ = 0;
}

void TJournalBytes::reserve(size_t bytes) {
  if (bytes <= capacity_) return;
  const size_t room = JournalBlockSize(bytes);
  Byte* grown = static_cast<Byte*>(TakeJournalBlock(room));
  if (size_ > 0) std::memcpy(grown, bytes_, size_);
  if (bytes_) GiveJournalBlock(bytes_, capacity_);
  bytes_ = grown;
  capacity_ = room;
}

void TJournalBytes::append(const Byte* first, const Byte* last) {
  const size_t count = static_cast<size_t>(last - first);
  if (count == 0) return;
  if (size_ + count > capacity_) reserve(std::max(size_ + count, 2 * capacity_));
  std::memcpy(bytes_ + size_, first, count);
  size_ += count;
}

Int64 TWriteJournal::homesFrom_ = TWriteJournal::HomesFromBytes;

void TWriteJournal::SetWriteFailureForTesting(std::function<bool(Int64 offset, size_t count)> failure) {
  SpillWriteFailure() = std::move(failure);
}

bool TWriteJournal::WriteSpill(Int64 at, const void* bytes, size_t count) {
  const os::File::Piece whole{bytes, count};
  return WriteSpill(at, &whole, 1, count);
}

bool TWriteJournal::WriteSpill(Int64 at, const os::File::Piece* pieces, size_t count, size_t total) {
  // The file may reach this far now, whether or not the write went whole:
  // the seal, which must end the file, cuts what lies beyond it (a spill
  // that failed part way leaves records that the seal may come before).
  spillSize_ = std::max(spillSize_, at + static_cast<Int64>(total));
  if (SpillWriteFailure() && SpillWriteFailure()(at, total)) {
    os::SetLastError(os::ERROR_DISK_FULL);
    return false;
  }
  if (!spill_.WriteGatherAt(at, pieces, count)) return false;
  spillBytesWritten_ += total;
  return true;
}

TWriteJournal::~TWriteJournal() {
  try {
    Close(false);
  } catch (...) {
    // A destructor must not raise; an owner that needs the result closes first.
  }
}

void TWriteJournal::Fail() const { RaiseError(erWriteError, fileName_); }

void TWriteJournal::Begin(const Int64 sizes[FileCount]) {
  End();
  for (int i = 0; i < FileCount; ++i) {
    files_[i].size = sizes[i];
    files_[i].diskValid = sizes[i];
    files_[i].cut = false;
  }
  active_ = true;
}

void TWriteJournal::Touch(TFileState& f, Int64 from, Int64 to) {
  const size_t first = static_cast<size_t>(from >> TouchedShift);
  const size_t last = static_cast<size_t>((to - 1) >> TouchedShift);
  if (last / 64 >= f.touched.size()) f.touched.resize(last / 64 + 1);
  for (size_t bit = first; bit <= last; ++bit) f.touched[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

bool TWriteJournal::Untouched(const TFileState& f, Int64 from, Int64 to) {
  if (to <= from) return true;
  const size_t first = static_cast<size_t>(from >> TouchedShift);
  const size_t last = static_cast<size_t>((to - 1) >> TouchedShift);
  for (size_t bit = first; bit <= last && bit / 64 < f.touched.size(); ++bit)
    if (f.touched[bit / 64] & (std::uint64_t{1} << (bit % 64))) return false;
  return true;
}

void TWriteJournal::Reset() {
  ForgetLookup();
  for (TFileState& f : files_) {
    f.extents.clear();
    f.touched.clear();
  }
  slab_.Release();
  inMemory_.clear();
  memoryBytes_ = 0;
  written_ = false;
  active_ = false;
  pending_.clear();
  spillEnd_ = 0;
  spilledOverBudget_ = false;
  checksum_ = ChecksumSeed;
  spillRetryBytes_ = 0;
  rewrittenFrom_ = NoRewrite;
  checkpoints_.clear();
  deadBytes_ = 0;
}

void TWriteJournal::End() {
  // The spill file's contents are void; it stays for the next commit.
  if (spill_.IsOpen()) {
    bool ok = true;
    if (std::max(spillSize_, spillEnd_) > LargeSpillBytes) {
      // A large transaction's blocks go back to the disk now rather than
      // with the table's close.
      ok = spill_.Truncate(0);
      spillSize_ = 0;
    } else if (spillEnd_ > 0) {
      const Byte none[sizeof Magic] = {};
      ok = spill_.WriteAt(0, none, sizeof none);
    }
    // Set aside on a table others write: to them it is closed, and the next
    // commit takes it back unless another process removed or replaced it.
    if (!keepOpen_) spill_.SetAside();
    if (!ok) {
      Reset();
      Fail();
    }
  }
  Reset();
}

void TWriteJournal::Abandon() {
  // Sealed: left as it is for the next open.
  spill_.Close();
  Reset();
}

void TWriteJournal::Close(bool deleteFile) {
  Reset();
  spill_.Close();
  if (deleteFile && spillCreated_) os::DeleteFile(fileName_);
  spillCreated_ = false;
}

TWriteJournal::TExtentMap::const_iterator TWriteJournal::FirstMeeting(int file, Int64 offset) const {
  if (lookup_.file == file && lookup_.offset == offset) return lookup_.first;
  const TFileState& f = files_[file];
  auto it = f.extents.upper_bound(offset);
  if (it != f.extents.begin()) --it;
  lookup_.file = file;
  lookup_.offset = offset;
  lookup_.first = it;
  return it;
}

TWriteJournal::TExtentMap::iterator TWriteJournal::Clear(TFileState& f, Int64 from, Int64 to,
                                                         TExtentMap::iterator first) {
  ForgetLookup();
  auto it = first;
  while (it != f.extents.end() && it->first < to) {
    const Int64 start = it->first;
    const Int64 end = start + it->second.length;
    if (end <= from) {
      ++it;
      continue;
    }
    TExtent old = std::move(it->second);
    it = f.extents.erase(it);
    const bool inMemory = old.spillAt < 0;
    if (inMemory) memoryBytes_ -= old.bytes.capacity();
    // Bytes of the spill file no extent refers to any more.
    if (!inMemory || old.home >= 0) deadBytes_ += std::min(end, to) - std::max(start, from);
    auto keep = [&](Int64 keepFrom, Int64 keepTo) {
      TExtent part;
      part.length = keepTo - keepFrom;
      if (inMemory) {
        part.bytes.assign(old.bytes.data() + (keepFrom - start), old.bytes.data() + (keepTo - start));
        if (old.home >= 0) part.home = old.home + (keepFrom - start);
        memoryBytes_ += part.bytes.capacity();
        inMemory_.push_back({static_cast<int>(&f - files_), keepFrom});
      } else {
        part.spillAt = old.spillAt + (keepFrom - start);
      }
      // The erased extent's place, before `it`.
      return f.extents.emplace_hint(it, keepFrom, std::move(part));
    };
    if (start < from) keep(start, from);
    if (end > to) return keep(to, end);
  }
  return it;
}

void TWriteJournal::Put(int file, Int64 offset, const void* bytes, Int64 count) {
  if (count <= 0) return;
  TFileState& f = files_[file];
  const Int64 end = offset + count;
  const Byte* p = static_cast<const Byte*>(bytes);
  written_ = true;
  Touch(f, offset, end);
  // A write that starts in (or right after) an extent memory holds goes
  // into it: rewritten headers, records and pages change their bytes in
  // place, and runs of appended records and blocks stay one extent.
  // Within a range no extent meets, the first one after the write is the
  // first after that range.
  auto it = freeRange_.file == file && freeRange_.from <= offset && end <= freeRange_.to
                ? f.extents.erase(freeRange_.next, freeRange_.next)
                : f.extents.upper_bound(offset);
  // A write inside one extent of the spill file (a page written again)
  // gets that extent's place there as its home.
  Int64 home = -1;
  if (it != f.extents.begin()) {
    auto before = std::prev(it);
    TExtent& e = before->second;
    const Int64 start = before->first;
    const Int64 stop = start + e.length;
    // One with a home keeps to it.
    if (e.spillAt < 0 && offset <= stop && (end <= stop || (e.home < 0 && stop - start < RunBytes))) {
      const Int64 inside = std::min(end, stop) - offset;
      if (inside > 0) std::memcpy(e.bytes.data() + (offset - start), p, static_cast<size_t>(inside));
      if (end <= stop) return;
      // Those after `before` start at or after its end.
      Clear(f, stop, end, it);
      // The budget counts what memory holds, growth room included; a run
      // grows in steps up to RunBytes, and past it the next extent starts.
      const size_t capacity = e.bytes.capacity();
      const size_t wanted = static_cast<size_t>(end - start);
      if (wanted > capacity) e.bytes.reserve(std::max(wanted, std::min(2 * capacity, static_cast<size_t>(RunBytes))));
      e.bytes.append(p + inside, p + count);
      e.length = static_cast<Int64>(e.bytes.size());
      memoryBytes_ += e.bytes.capacity() - capacity;
      f.size = std::max(f.size, end);
      SpillOverBudget();
      return;
    }
    const Int64 slot = e.spillAt >= 0 ? e.spillAt : e.home;
    if (slot >= 0 && start <= offset && end <= stop) home = slot + (offset - start);
  }
  it = Clear(f, offset, end, Before(f, it));
  // Those bytes of the spill file wait for the write.
  if (home >= 0) deadBytes_ -= count;
  TExtent e;
  e.length = count;
  e.home = home;
  e.bytes.assign(p, p + count);
  memoryBytes_ += e.bytes.capacity();
  f.extents.emplace_hint(it, offset, std::move(e));
  inMemory_.push_back({file, offset});
  f.size = std::max(f.size, end);
  SpillOverBudget();
}

void TWriteJournal::Cut(int file, Int64 offset) {
  TFileState& f = files_[file];
  Clear(f, offset, std::max(offset, f.size), Before(f, f.extents.upper_bound(offset)));
  f.size = offset;
  f.diskValid = std::min(f.diskValid, offset);
  f.cut = true;
  // In its place among the writes: replay cuts what was written before it.
  AppendRecord(KindCut, file, offset, nullptr, 0);
  written_ = true;
}

void TWriteJournal::Overlay(int file, Int64 offset, Byte* buffer, Int64 count) {
  const TFileState& f = files_[file];
  const Int64 end = offset + count;
  if (Untouched(f, offset, end)) return;
  for (auto it = FirstMeeting(file, offset); it != f.extents.end() && it->first < end; ++it) {
    const Int64 from = std::max(offset, it->first);
    const Int64 to = std::min(end, it->first + it->second.length);
    if (from >= to) continue;
    Byte* dest = buffer + (from - offset);
    if (it->second.spillAt < 0) {
      std::memcpy(dest, it->second.bytes.data() + (from - it->first), static_cast<size_t>(to - from));
    } else {
      size_t got = 0;
      auto& spill = const_cast<os::File&>(spill_);
      if (!spill.ReadAt(it->second.spillAt + (from - it->first), dest, static_cast<size_t>(to - from), &got) ||
          got != static_cast<size_t>(to - from))
        RaiseError(erReadError, fileName_);
    }
  }
}

bool TWriteJournal::Covers(int file, Int64 offset, Int64 count) const {
  const TFileState& f = files_[file];
  const Int64 end = offset + count;
  if (Untouched(f, offset, end)) return count <= 0;
  auto it = FirstMeeting(file, offset);
  if (it == f.extents.end() || it->first > offset) return count <= 0;
  Int64 reached = offset;
  for (; it != f.extents.end() && reached < end; ++it) {
    if (it->first > reached) return false;
    reached = std::max(reached, it->first + it->second.length);
  }
  return reached >= end;
}

bool TWriteJournal::Meets(int file, Int64 offset, Int64 count) const {
  const TFileState& f = files_[file];
  if (Untouched(f, offset, offset + count)) return false;
  auto it = f.extents.lower_bound(offset + count);
  if (it != f.extents.begin()) {
    auto before = std::prev(it);
    if (before->first + before->second.length > offset) return true;
  }
  freeRange_ = {file, offset, offset + count, it};
  return false;
}

void TWriteJournal::OpenSpill() {
  if (spillEnd_ > 0) return;
  if (!spill_.IsOpen()) {
    // Left by an earlier commit of this or another process: written over,
    // and cut at the seal where it is longer. Another process's commit may
    // have written the one set aside since, so its size is asked again.
    // Every user of the spill file holds the table's write byte (or has the
    // table exclusive): the one set aside comes back without share markers,
    // unless another process removed it meanwhile.
    spillSize_ = -1;
    if (!spill_.TakeBackUnmarked(&spillSize_)) {
      if (!spill_.Open(fileName_, os::GENERIC_READ | os::GENERIC_WRITE, 0, os::OPEN_ALWAYS)) Fail();
      spillSize_ = spill_.Size();
    }
    spillCreated_ = true;
    if (spillSize_ < 0) Fail();
  }
  // Gathered pieces go in one write of at most PendingBytes: its room is
  // taken once, not grown step by step.
  pending_.reserve(PendingBytes);
  Byte header[FileHeaderSize] = {};
  std::memcpy(header, Magic, sizeof Magic);
  checksum_ = ChecksumSeed;
  Append(header, sizeof header);
  checkpoints_.push_back({spillEnd_, checksum_});
}

void TWriteJournal::Append(const void* bytes, size_t count) {
  const Byte* p = static_cast<const Byte*>(bytes);
  checksum_ = Mix(checksum_, p, count);
  // Small pieces gather into one write; a large one (a run of pages) goes
  // from where it is, after what is gathered, rather than copied first.
  if (count >= DirectBytes || pending_.size() + count > PendingBytes) WritePending();
  if (count >= DirectBytes) {
    if (!WriteSpill(spillEnd_, p, count)) Fail();
  } else {
    pending_.append(p, p + count);
  }
  spillEnd_ += static_cast<Int64>(count);
}

void TWriteJournal::WritePending() {
  if (pending_.empty()) return;
  const Int64 at = spillEnd_ - static_cast<Int64>(pending_.size());
  if (!WriteSpill(at, pending_.data(), pending_.size())) Fail();
  pending_.clear();
}

namespace {

void PutRecordHead(Byte* head, Byte kind, int file, Int64 offset, Cardinal length) {
  std::memset(head, 0, RecordHeaderBytes);
  head[0] = kind;
  head[1] = static_cast<Byte>(file);
  le::PutU32(head + 4, static_cast<Cardinal>(static_cast<std::uint64_t>(offset)));
  le::PutU32(head + 8, static_cast<Cardinal>(static_cast<std::uint64_t>(offset) >> 32));
  le::PutU32(head + 12, length);
}

}  // namespace

void TWriteJournal::AppendRecord(Byte kind, int file, Int64 offset, const Byte* bytes, Cardinal length) {
  OpenSpill();
  Byte head[RecordHeaderBytes];
  PutRecordHead(head, kind, file, offset, length);
  Append(head, sizeof head);
  if (length > 0) Append(bytes, length);
}

void TWriteJournal::SpillMemory(bool keep) {
  // The extents memory holds, in file and offset order; the list names each
  // extent made in memory since the last spill, also those split or
  // replaced since, which are not found again or found spilled. Where they
  // are a good part of all, the files' extents are walked in order instead
  // (a commit's seal: most of them were made since the last spill).
  size_t extents = 0;
  for (const TFileState& f : files_) extents += f.extents.size();
  const bool walk = inMemory_.size() * 4 >= extents;
  if (!walk) {
    std::sort(inMemory_.begin(), inMemory_.end());
    inMemory_.erase(std::unique(inMemory_.begin(), inMemory_.end()), inMemory_.end());
  }
  // Their bytes go only once all of them are in the spill file: a write
  // that fails (a full disk) leaves the journal as it was.
  const Int64 endBefore = spillEnd_;
  const std::uint64_t checksumBefore = checksum_;
  const TJournalBytes pendingBefore = keep ? TJournalBytes() : pending_;
  std::vector<TExtent*> spilled;
  spillHomes_.clear();
  const bool overHomes = WriteOverHomes();
  // The records go with one gathered write for each PendingBytes or so,
  // their bytes from where the extents hold them (each record's header in
  // a room of its own), after what was pending: nothing is copied first.
  std::vector<os::File::Piece>& pieces = spillPieces_;
  std::vector<Byte>& heads = spillHeads_;
  pieces.clear();
  heads.resize(SpillRecordsPerWrite * RecordHeaderBytes);
  size_t records = 0, batch = 0;
  Int64 batchAt = -1;
  auto writeBatch = [&] {
    if (pieces.empty()) return;
    if (!WriteSpill(batchAt, pieces.data(), pieces.size(), batch)) Fail();
    // What was pending led the write.
    pending_.clear();
    pieces.clear();
    records = batch = 0;
    batchAt = spillEnd_;
    checkpoints_.push_back({spillEnd_, checksum_});
  };
  try {
    auto spill = [&](int file, Int64 offset, TExtent& e) {
      if (e.home >= 0 && overHomes) {
        spillHomes_.push_back({e.home, file, offset, &e});
        return;
      }
      if (e.home >= 0 && !keep) {
        // Its home is left behind.
        deadBytes_ += e.length;
        e.home = -1;
      }
      if (batchAt < 0) {
        OpenSpill();
        batchAt = spillEnd_ - static_cast<Int64>(pending_.size());
        if (!pending_.empty()) pieces.push_back({pending_.data(), pending_.size()});
        batch = pending_.size();
      }
      Byte* head = heads.data() + records * RecordHeaderBytes;
      PutRecordHead(head, KindWrite, file, offset, static_cast<Cardinal>(e.length));
      checksum_ = Mix(Mix(checksum_, head, RecordHeaderBytes), e.bytes.data(), static_cast<size_t>(e.length));
      pieces.push_back({head, RecordHeaderBytes});
      pieces.push_back({e.bytes.data(), static_cast<size_t>(e.length)});
      ++records;
      batch += RecordHeaderBytes + static_cast<size_t>(e.length);
      spillEnd_ += static_cast<Int64>(RecordHeaderBytes) + e.length;
      if (batch >= PendingBytes || records == SpillRecordsPerWrite) writeBatch();
      if (keep) return;
      e.spillAt = spillEnd_ - e.length;
      spilled.push_back(&e);
    };
    if (walk) {
      for (int file = 0; file < FileCount; ++file)
        for (auto& [offset, e] : files_[file].extents)
          if (e.spillAt < 0) spill(file, offset, e);
    } else {
      for (const auto& [file, offset] : inMemory_) {
        auto it = files_[file].extents.find(offset);
        if (it != files_[file].extents.end() && it->second.spillAt < 0) spill(file, offset, it->second);
      }
    }
    writeBatch();
    WriteHomes();
  } catch (...) {
    pieces.clear();
    if (!keep) {
      for (TExtent* e : spilled) e->spillAt = -1;
      spillEnd_ = endBefore;
      checksum_ = checksumBefore;
      pending_ = pendingBefore;
      while (!checkpoints_.empty() && checkpoints_.back().first > spillEnd_) checkpoints_.pop_back();
    }
    throw;
  }
  if (!keep) {
    for (const THomeWrite& h : spillHomes_) {
      h.extent->spillAt = h.home;
      spilled.push_back(h.extent);
    }
    for (TExtent* e : spilled) TJournalBytes().swap(e->bytes);
    for (const THomeWrite& h : spillHomes_) JoinSpilledNeighbours(files_[h.file], h.offset);
    spillHomes_.clear();
    spilledOverBudget_ = true;
    inMemory_.clear();
    memoryBytes_ = 0;
  }
}

void TWriteJournal::JoinSpilledNeighbours(TFileState& f, Int64 offset) {
  auto it = f.extents.find(offset);
  if (it == f.extents.end() || it->second.spillAt < 0) return;
  ForgetLookup();
  auto joins = [](const auto& a, const auto& b) {
    return a->second.spillAt >= 0 && b->second.spillAt >= 0 && a->first + a->second.length == b->first &&
           a->second.spillAt + a->second.length == b->second.spillAt;
  };
  if (it != f.extents.begin() && joins(std::prev(it), it)) {
    auto before = std::prev(it);
    before->second.length += it->second.length;
    f.extents.erase(it);
    it = before;
  }
  auto next = std::next(it);
  if (next != f.extents.end() && joins(it, next)) {
    it->second.length += next->second.length;
    f.extents.erase(next);
  }
}

void TWriteJournal::WriteHomes() {
  std::sort(spillHomes_.begin(), spillHomes_.end(),
            [](const THomeWrite& a, const THomeWrite& b) { return a.home < b.home; });
  std::vector<os::File::Piece>& pieces = spillPieces_;
  for (size_t k = 0; k < spillHomes_.size();) {
    const Int64 at = spillHomes_[k].home;
    Int64 reach = at;
    pieces.clear();
    for (; k < spillHomes_.size() && spillHomes_[k].home == reach && pieces.size() < SpillRecordsPerWrite; ++k) {
      const TExtent& e = *spillHomes_[k].extent;
      pieces.push_back({e.bytes.data(), static_cast<size_t>(e.length)});
      reach += e.length;
    }
    // Whether or not the write goes through whole, the checksum no longer
    // follows the file from here.
    rewrittenFrom_ = std::min(rewrittenFrom_, at);
    if (!WriteSpill(at, pieces.data(), pieces.size(), static_cast<size_t>(reach - at))) Fail();
  }
  pieces.clear();
}

void TWriteJournal::RecomputeChecksum() {
  // The last checkpoint at or before the first byte written over; the
  // header's is the first of them.
  auto from = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), rewrittenFrom_,
                               [](Int64 at, const auto& c) { return at < c.first; });
  if (from == checkpoints_.begin()) Fail();
  --from;
  Int64 at = from->first;
  std::uint64_t sum = from->second;
  // The records from there, read in pieces of ApplyReadBytes or a record's
  // bytes when longer, each summed as the replay sums it.
  TJournalBytes buffer;
  Int64 bufferFrom = 0, bufferTo = 0;
  auto bytesAt = [&](Int64 offset, size_t count) -> const Byte* {
    if (offset < bufferFrom || offset + static_cast<Int64>(count) > bufferTo) {
      const size_t want = static_cast<size_t>(
          std::min<Int64>(spillEnd_ - offset, std::max<Int64>(static_cast<Int64>(count), ApplyReadBytes)));
      buffer.reserve(want);
      size_t got = 0;
      if (want < count || !spill_.ReadAt(offset, buffer.data(), want, &got) || got != want)
        RaiseError(erReadError, fileName_);
      bufferFrom = offset;
      bufferTo = offset + static_cast<Int64>(want);
    }
    return buffer.data() + (offset - bufferFrom);
  };
  while (at < spillEnd_) {
    const Byte* head = bytesAt(at, RecordHeaderBytes);
    const Cardinal length = le::GetU32(head + 12);
    sum = Mix(sum, head, RecordHeaderBytes);
    at += RecordHeaderBytes;
    if (length > 0) sum = Mix(sum, bytesAt(at, length), length);
    at += length;
  }
  checksum_ = sum;
}

void TWriteJournal::SpillOverBudget() {
  if (memoryBytes_ <= budget_ || memoryBytes_ < spillRetryBytes_) return;
  try {
    SpillMemory(false);
    spillRetryBytes_ = 0;
  } catch (const EVDBEngineError&) {
    // No room for the spill file: the writes stay in memory, and the
    // commit's seal, which writes them all, reports the failure.
    spillRetryBytes_ = memoryBytes_ * 2;
  }
}

void TWriteJournal::Seal(bool sync) {
  beforeSeal_ = {spillEnd_, checksum_, pending_};
  try {
    SealSpillFile(sync);
  } catch (...) {
    // A seal that did not reach the disk whole is no seal.
    try {
      Unseal();
    } catch (...) {
      // Clean-up after the seal's failure, which is the one the caller hears of.
    }
    throw;
  }
}

void TWriteJournal::Unseal() {
  spillEnd_ = beforeSeal_.spillEnd;
  checksum_ = beforeSeal_.checksum;
  pending_ = beforeSeal_.pending;
  while (!checkpoints_.empty() && checkpoints_.back().first > spillEnd_) checkpoints_.pop_back();
  // Cutting needs no room on the disk.
  if (spill_.IsOpen()) {
    const Int64 written = spillEnd_ - static_cast<Int64>(pending_.size());
    if (!spill_.Truncate(written)) Fail();
    spillSize_ = written;
  }
}

void TWriteJournal::SealSpillFile(bool sync) {
  // What memory holds stays there too: the commit writes it from memory.
  SpillMemory(true);
  OpenSpill();
  if (rewrittenFrom_ < spillEnd_) {
    WritePending();
    RecomputeChecksum();
  }
  Byte seal[SealSize] = {};
  seal[0] = KindSeal;
  const std::uint64_t before = static_cast<std::uint64_t>(spillEnd_);
  const std::uint64_t sum = checksum_;
  le::PutU32(seal + 4, static_cast<Cardinal>(before));
  le::PutU32(seal + 8, static_cast<Cardinal>(before >> 32));
  le::PutU32(seal + 16, static_cast<Cardinal>(sum));
  le::PutU32(seal + 20, static_cast<Cardinal>(sum >> 32));
  Append(seal, sizeof seal);
  WritePending();
  // The seal is found at the end of the file.
  if (spillSize_ > spillEnd_ && !spill_.Truncate(spillEnd_)) Fail();
  spillSize_ = spillEnd_;
  if (sync && !spill_.Flush()) Fail();
}

void TWriteJournal::Apply(const TWriteFunction& write, const TCutFunction& cut,
                          const std::function<void()>& beforeReuse) {
  // Read into whole: its bytes need no clearing first.
  TJournalBytes bytes;
  struct TSpilled {
    Int64 spillAt;
    Int64 offset;
    Int64 length;
  };
  std::vector<TSpilled> spilled;
  for (int i = 0; i < FileCount; ++i) {
    TFileState& f = files_[i];
    if (f.cut) cut(i, f.diskValid);
    // What memory holds goes in file order; what was spilled in the order
    // it lies in the spill file, where each spill put its extents side by
    // side: neighbours there come back with one read, not one read each
    // (the extents are disjoint, so the order of their writes is free).
    spilled.clear();
    for (auto& [offset, e] : f.extents) {
      if (e.spillAt < 0) write(i, offset, e.bytes.data(), e.bytes.size());
      else spilled.push_back({e.spillAt, offset, e.length});
    }
    std::sort(spilled.begin(), spilled.end(), [](const TSpilled& a, const TSpilled& b) { return a.spillAt < b.spillAt; });
    for (size_t k = 0; k < spilled.size();) {
      const Int64 from = spilled[k].spillAt;
      Int64 to = from + spilled[k].length;
      size_t j = k + 1;
      while (j < spilled.size() && spilled[j].spillAt - to <= ApplyGapBytes &&
             spilled[j].spillAt + spilled[j].length - from <= ApplyReadBytes) {
        to = std::max(to, spilled[j].spillAt + spilled[j].length);
        ++j;
      }
      const size_t count = static_cast<size_t>(to - from);
      if (bytes.data() && beforeReuse) beforeReuse();
      bytes.reserve(count);
      size_t got = 0;
      if (!spill_.ReadAt(from, bytes.data(), count, &got) || got != count) RaiseError(erReadError, fileName_);
      for (; k < j; ++k)
        write(i, spilled[k].offset, bytes.data() + (spilled[k].spillAt - from), static_cast<size_t>(spilled[k].length));
    }
    if (f.cut) cut(i, f.size);
  }
  // The last bytes read back go with the buffer.
  if (bytes.data() && beforeReuse) beforeReuse();
}

int TWriteJournal::Replay(const AnsiString& name, const TWriteFunction& write, const TCutFunction& cut) {
  os::File in;
  // Open in another process (or handle) of ours: that one's own.
  if (!in.Open(name, os::GENERIC_READ, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE)) return -1;
  const Int64 size = in.Size();
  if (size < static_cast<Int64>(FileHeaderSize + SealSize)) return 0;
  Byte seal[SealSize];
  size_t got = 0;
  if (!in.ReadAt(size - static_cast<Int64>(SealSize), seal, SealSize, &got) || got != SealSize) return 0;
  const std::uint64_t before = le::GetU32(seal + 4) | static_cast<std::uint64_t>(le::GetU32(seal + 8)) << 32;
  const std::uint64_t sum = le::GetU32(seal + 16) | static_cast<std::uint64_t>(le::GetU32(seal + 20)) << 32;
  if (seal[0] != KindSeal || before != static_cast<std::uint64_t>(size) - SealSize) return 0;

  // Walks the records; with apply false only checks their framing.
  std::vector<Byte> chunk;
  auto walk = [&](bool apply, std::uint64_t& checksum) -> bool {
    checksum = ChecksumSeed;
    Byte header[FileHeaderSize];
    if (!in.ReadAt(0, header, FileHeaderSize, &got) || got != FileHeaderSize) return false;
    std::uint64_t (*mix)(std::uint64_t, const Byte*, size_t) = Mix;
    if (std::memcmp(header, FirstFormMagic, sizeof FirstFormMagic) == 0) mix = MixOneLane;
    else if (std::memcmp(header, Magic, sizeof Magic) != 0) return false;
    checksum = mix(checksum, header, FileHeaderSize);
    Int64 at = FileHeaderSize;
    const Int64 end = static_cast<Int64>(before);
    while (at < end) {
      Byte head[RecordHeaderBytes];
      if (end - at < static_cast<Int64>(RecordHeaderBytes)) return false;
      if (!in.ReadAt(at, head, RecordHeaderBytes, &got) || got != RecordHeaderBytes) return false;
      checksum = mix(checksum, head, RecordHeaderBytes);
      at += RecordHeaderBytes;
      const int file = head[1];
      const Int64 offset = static_cast<Int64>(le::GetU32(head + 4) | static_cast<std::uint64_t>(le::GetU32(head + 8)) << 32);
      const Cardinal length = le::GetU32(head + 12);
      if (file >= FileCount || offset < 0) return false;
      if (head[0] == KindCut) {
        if (length != 0) return false;
        if (apply) cut(file, offset);
        continue;
      }
      if (head[0] != KindWrite || end - at < static_cast<Int64>(length)) return false;
      chunk.resize(length);
      if (length > 0 && (!in.ReadAt(at, chunk.data(), length, &got) || got != length)) return false;
      checksum = mix(checksum, chunk.data(), length);
      if (apply) write(file, offset, chunk.data(), length);
      at += length;
    }
    return true;
  };
  std::uint64_t checked = 0;
  if (!walk(false, checked) || checked != sum) return 0;
  return walk(true, checked) ? 1 : 0;
}

}  // namespace vdb
