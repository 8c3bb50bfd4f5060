// TWriteJournal: the writes of one commit (a transaction's, or one flush's),
// held back from the table's files until all of them are known.
//
// While a table's files point at a journal, their writes land here instead
// of in the files, and their reads and sizes see them: the table reads its
// own changes back as if they were written. What the journal holds beyond
// its memory budget goes to its spill file beside the table ("name.TXJ"),
// which only the process that writes it ever reads while it is in use. In
// a large spill file, a range written again inside one of its records (an
// index page a large transaction changes over and over) goes over that
// record's bytes the next time it spills, so that the file grows with the
// bytes changed, not with the writes; the seal sums such a file again from
// the first byte written over.
//
// The commit seals the journal (what memory still holds goes to the spill
// file, then a seal with the length and checksum of everything before it),
// and only then are the table's files written. Afterwards the spill file's
// first bytes are cleared, and it stays open for the next commit (on a
// table others write, set aside: closed to them); the table deletes it when
// it closes. A process killed before the seal leaves the files untouched and
// a spill file without seal, which the next open deletes; one killed after
// the seal leaves a spill file that the next open replays to the end. Either
// way the table holds every change of the commit or none.
//
// Spill file: 16 bytes "VLMTXJ02" and 8 reserved; then records, each
// u8 kind (1 write, 2 cut), u8 file (0 data, 1 index, 2 BLOB), 2 reserved,
// u64 offset, u32 length, then that many bytes for a write; then the seal:
// kind 0xFF, 3 reserved, u64 the bytes before the seal, u32 0, u64 the
// checksum of those bytes, summed piece by piece (the file header, each
// record's header, each record's bytes; Mix in writejournal.cpp). All
// little-endian. A spill file "VLMTXJ01" of the earlier form, whose sum
// takes every piece in one lane, is replayed too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "platform/os/files.h"
#include "platform/rtl/types.h"

namespace vdb {

// Memory for a journal's held writes, from blocks of fixed sizes that the
// thread keeps for the next commit (up to JournalBlockBytesKept bytes):
// one commit's writes are many small pieces, which malloc would take from
// fresh memory and give back to the system each time.
void* TakeJournalBlock(size_t bytes);
void GiveJournalBlock(void* block, size_t bytes);
// What a request of `bytes` takes.
size_t JournalBlockSize(size_t bytes);
constexpr size_t JournalBlockBytesKept = 4u * 1024u * 1024u;

// Nodes of one journal's extent lists, carved side by side from such
// blocks: a commit makes a node for every write it holds, and nodes that
// lie together in memory are walked and looked up with few cache misses.
// The blocks go back to the thread all at once when the journal ends.
class TNodeSlab {
 public:
  TNodeSlab() = default;
  TNodeSlab(const TNodeSlab&) = delete;
  TNodeSlab& operator=(const TNodeSlab&) = delete;
  ~TNodeSlab() { Release(); }
  void* Take(size_t bytes);
  void Give(void* node, size_t bytes);
  // Gives the blocks back; no node of them is in use any more.
  void Release();

 private:
  static constexpr size_t BlockBytes = 16 * 1024;
  struct TFree {
    TFree* next;
  };
  TFree* free_ = nullptr;
  Byte* next_ = nullptr;
  size_t left_ = 0;
  // The size of a node: the first one asked for; others are blocks of
  // their own.
  size_t nodeBytes_ = 0;
  std::vector<void*> blocks_;
};

template <class T>
struct TSlabAllocator {
  using value_type = T;
  explicit TSlabAllocator(TNodeSlab* slab) : slab(slab) {}
  template <class U>
  TSlabAllocator(const TSlabAllocator<U>& other) : slab(other.slab) {}
  T* allocate(size_t n) { return static_cast<T*>(slab->Take(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { slab->Give(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const TSlabAllocator<U>& other) const {
    return slab == other.slab;
  }
  TNodeSlab* slab;
};

// Bytes held in such a block; its capacity is the block's whole size.
class TJournalBytes {
 public:
  TJournalBytes() = default;
  TJournalBytes(const TJournalBytes& other) { assign(other.data(), other.data() + other.size()); }
  TJournalBytes(TJournalBytes&& other) noexcept { swap(other); }
  TJournalBytes& operator=(const TJournalBytes& other) {
    if (this != &other) assign(other.data(), other.data() + other.size());
    return *this;
  }
  TJournalBytes& operator=(TJournalBytes&& other) noexcept {
    TJournalBytes(std::move(other)).swap(*this);
    return *this;
  }
  ~TJournalBytes() {
    if (bytes_) GiveJournalBlock(bytes_, capacity_);
  }
  void swap(TJournalBytes& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  Byte* data() { return bytes_; }
  const Byte* data() const { return bytes_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  // Room for at least `bytes` in all, what is held kept.
  void reserve(size_t bytes);
  void assign(const Byte* first, const Byte* last) {
    size_ = 0;
    append(first, last);
  }
  void append(const Byte* first, const Byte* last);

 private:
  Byte* bytes_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

class TWriteJournal {
 public:
  static constexpr int FileCount = 3;
  static constexpr size_t DefaultBudget = 16u * 1024u * 1024u;

  TWriteJournal() = default;
  ~TWriteJournal();
  TWriteJournal(const TWriteJournal&) = delete;
  TWriteJournal& operator=(const TWriteJournal&) = delete;

  // The spill file's name; set while inactive.
  void SetFileName(const AnsiString& name) {
    if (name != fileName_) spill_.Close();
    fileName_ = name;
  }
  const AnsiString& FileName() const { return fileName_; }
  // Bytes of writes held in memory before they go to the spill file.
  void SetBudget(size_t bytes) { budget_ = bytes; }
  size_t Budget() const { return budget_; }

  using TWriteFunction = std::function<void(int file, Int64 offset, const Byte* bytes, size_t count)>;
  using TCutFunction = std::function<void(int file, Int64 size)>;

  bool Active() const { return active_; }
  // Starts holding writes; sizes are the files' sizes on disk.
  void Begin(const Int64 sizes[FileCount]);
  void Put(int file, Int64 offset, const void* bytes, Int64 count);
  // Cuts (or zero-extends) the file at offset.
  void Cut(int file, Int64 offset);
  // The file's size as its writes leave it.
  Int64 Size(int file) const { return files_[file].size; }
  // Bytes of the file on disk that still count (below its lowest cut).
  Int64 DiskValid(int file) const { return files_[file].diskValid; }
  // Lays the held writes over `count` bytes at offset, read from disk.
  void Overlay(int file, Int64 offset, Byte* buffer, Int64 count);
  // Whether the held writes cover [offset, offset + count) whole: a read
  // there needs nothing from the disk.
  bool Covers(int file, Int64 offset, Int64 count) const;
  // Whether any held write meets [offset, offset + count).
  bool Meets(int file, Int64 offset, Int64 count) const;
  bool Empty() const { return !written_; }
  // Writes what memory holds and the seal; with sync, to the disk.
  void Seal(bool sync);
  // The final bytes of each file, in file and offset order: a cut to the
  // lowest cut first and to the final size last where the file was cut.
  // The bytes given to write stay where they are until beforeReuse is
  // called: spilled bytes are read back into one buffer, and beforeReuse is
  // called before that buffer is used again and before Apply returns.
  void Apply(const TWriteFunction& write, const TCutFunction& cut, const std::function<void()>& beforeReuse = nullptr);
  // Forgets everything; the spill file stays open, its contents void.
  void End();
  // Forgets everything but leaves a sealed spill file for the next open.
  void Abandon();
  // Ends, closes the spill file and, with deleteFile, deletes it when this
  // journal used it (the table closes).
  void Close(bool deleteFile);
  // Whether the spill file stays open between commits (no other process
  // writes the table); otherwise it is set aside, closed to the others.
  void SetKeepOpen(bool on) { keepOpen_ = on; }

  size_t MemoryBytes() const { return memoryBytes_; }
  Int64 SpilledBytes() const { return spillEnd_; }
  // Bytes written to spill files since this journal was made, records
  // written over in place and the seals included: a measure of work.
  std::uint64_t SpillBytesWritten() const { return spillBytesWritten_; }
  // Whether writes went to the spill file before the seal (the budget was
  // exceeded): the seal's own copy of what memory holds does not count.
  bool SpilledOverBudget() const { return spilledOverBudget_; }

  // A sealed spill file, replayed in order: write(file, offset, bytes,
  // count) and cut(file, size). False, with nothing replayed, when the file
  // is missing, unsealed or damaged.
  // 1 when replayed; 0 (nothing replayed) when it is unsealed or damaged;
  // -1 when it is missing or in use by a process that lives.
  static int Replay(const AnsiString& name, const TWriteFunction& write, const TCutFunction& cut);

  // Tests only: while set, a write of a spill file for which it answers true
  // fails as on a full disk, before anything of it is written.
  static void SetWriteFailureForTesting(std::function<bool(Int64 offset, size_t count)> failure);
  // Tests only: how long a spill file grows before writes go over their
  // homes (below); 0 sets it back.
  static void SetHomesFromForTesting(Int64 bytes) { homesFrom_ = bytes > 0 ? bytes : HomesFromBytes; }
  // Undoes the last Seal, whose commit did not begin: the journal holds its
  // writes as before it, and the spill file no longer ends in a seal.
  void Unseal();

 private:
  struct TExtent {
    Int64 length = 0;
    TJournalBytes bytes;  // empty once spilled
    Int64 spillAt = -1;       // where the bytes are in the spill file
    // For bytes memory holds: where a record of the spill file holds an
    // earlier copy of this very range (no later record meets it), which the
    // next spill writes over in place instead of adding a record; -1 when
    // none does.
    Int64 home = -1;
  };
  using TExtentMap = std::map<Int64, TExtent, std::less<Int64>, TSlabAllocator<std::pair<const Int64, TExtent>>>;
  struct TFileState {
    explicit TFileState(TNodeSlab* slab) : extents(TSlabAllocator<std::pair<const Int64, TExtent>>(slab)) {}
    Int64 size = 0;
    Int64 diskValid = 0;
    bool cut = false;
    TExtentMap extents;  // disjoint, by offset
    // A bit for every TouchedBytes of the file: set once an extent meets
    // them. A read of a page that no extent ever met (the record about to
    // be deleted) needs no lookup among the extents.
    std::vector<std::uint64_t> touched;
  };
  static constexpr int TouchedShift = 12;
  static void Touch(TFileState& f, Int64 from, Int64 to);
  static bool Untouched(const TFileState& f, Int64 from, Int64 to);

  // Removes [from, to) from the extents, splitting where needed; `first`
  // is the first extent that may meet it (Before the first that starts
  // after `from`). Returns the first extent that starts at or after `to`:
  // where one starting in [from, to) goes.
  TExtentMap::iterator Clear(TFileState& f, Int64 from, Int64 to, TExtentMap::iterator first);
  // The extent before `it` where there is one, else `it`.
  static TExtentMap::iterator Before(TFileState& f, TExtentMap::iterator it) {
    return it == f.extents.begin() ? it : std::prev(it);
  }
  void OpenSpill();
  void Append(const void* bytes, size_t count);
  void AppendRecord(Byte kind, int file, Int64 offset, const Byte* bytes, Cardinal length);
  // Writes the extents memory holds to the spill file; unless keep, frees
  // them.
  void SpillMemory(bool keep);
  // Writes the extents memory holds that have a home over their homes, in
  // order, neighbours in one write.
  void WriteHomes();
  void SpillOverBudget();
  // The checksum of the spill file as it now stands, read back from the
  // last checkpoint before the first byte written over in place.
  void RecomputeChecksum();
  void SealSpillFile(bool sync);
  void WritePending();
  void Reset();
  static constexpr size_t PendingBytes = 256 * 1024;
  // Pieces of at least this many bytes are written as they are.
  static constexpr size_t DirectBytes = 16 * 1024;
  // The most an extent of memory grows to by writes that continue it.
  static constexpr Int64 RunBytes = 256 * 1024;
  static constexpr Int64 LargeSpillBytes = 4 * 1024 * 1024;
  // The commit reads spilled extents back in pieces of at most this many
  // bytes, skipping at most ApplyGapBytes between two of a piece.
  static constexpr Int64 ApplyReadBytes = 256 * 1024;
  static constexpr Int64 ApplyGapBytes = 16 * 1024;
  [[noreturn]] void Fail() const;
  bool WriteSpill(Int64 at, const void* bytes, size_t count);
  bool WriteSpill(Int64 at, const os::File::Piece* pieces, size_t count, size_t total);
  // A spill's gathered write: its pieces, and its records' headers.
  static constexpr size_t SpillRecordsPerWrite = 500;
  std::vector<os::File::Piece> spillPieces_;
  std::vector<Byte> spillHeads_;
  // The extents a spill writes over their homes.
  struct THomeWrite {
    Int64 home;
    int file;
    Int64 offset;
    TExtent* extent;
  };
  std::vector<THomeWrite> spillHomes_;
  // Joins the spilled extent at `offset` with its neighbours where they
  // follow one another in the spill file too (a page written over its home
  // in the middle of a run goes back into the run's extent).
  void JoinSpilledNeighbours(TFileState& f, Int64 offset);
  // Writes over homes leave the running checksum behind: the lowest byte
  // of the spill file written over in place (none: the largest Int64),
  // and checkpoints of the checksum at record boundaries it was right at
  // (offset, checksum of the bytes before it), from which the seal sums
  // the file again.
  Int64 rewrittenFrom_ = NoRewrite;
  // Bytes of the spill file that no extent refers to any more (homes
  // waiting for their write not counted). Writing over homes costs the
  // seal a second pass over the file, and adding a page to the file costs
  // about what writing over one does until the file takes a good part of
  // the system's page cache: a spill adds what it holds to the end of the
  // file as new records until the file is HomesFromBytes long and as much
  // of it is left behind as is still used, and writes over homes from then
  // on (where a transaction writes its pages over and over, the file then
  // grows with the bytes changed; a smaller one stays as it was).
  Int64 deadBytes_ = 0;
  static constexpr Int64 HomesFromBytes = 256 * 1024 * 1024;
  static Int64 homesFrom_;
  bool WriteOverHomes() const { return spillEnd_ >= homesFrom_ && 2 * deadBytes_ >= spillEnd_; }
  static constexpr Int64 NoRewrite = std::numeric_limits<Int64>::max();
  std::vector<std::pair<Int64, std::uint64_t>> checkpoints_;
  // What the spill file held before the last Seal.
  struct TSealMark {
    Int64 spillEnd = 0;
    std::uint64_t checksum = 0;
    TJournalBytes pending;
  };
  TSealMark beforeSeal_;
  // Memory held when a spill failed: the next spill waits until twice as
  // much is held.
  size_t spillRetryBytes_ = 0;

  AnsiString fileName_;
  size_t budget_ = DefaultBudget;
  bool active_ = false;
  bool written_ = false;
  TNodeSlab slab_;
  TFileState files_[FileCount] = {TFileState(&slab_), TFileState(&slab_), TFileState(&slab_)};
  // The extent Covers found first for a read, which the Overlay of the same
  // read starts from; forgotten whenever an extent comes or goes.
  struct TLookup {
    int file = -1;
    Int64 offset = 0;
    TExtentMap::const_iterator first;
  };
  mutable TLookup lookup_;
  // A range that Meets found no extent in, and the first extent after it:
  // a write within it (the span of a page that differs from the file)
  // starts from there.
  struct TFreeRange {
    int file = -1;
    Int64 from = 0;
    Int64 to = 0;
    TExtentMap::const_iterator next;
  };
  mutable TFreeRange freeRange_;
  void ForgetLookup() {
    lookup_.file = -1;
    freeRange_.file = -1;
  }
  // The first extent that may meet [offset, ...).
  TExtentMap::const_iterator FirstMeeting(int file, Int64 offset) const;
  size_t memoryBytes_ = 0;
  // (file, offset) of the extents made in memory since the last spill; some
  // may be gone or spilled since.
  std::vector<std::pair<int, Int64>> inMemory_;
  os::File spill_;
  bool spillCreated_ = false;
  bool keepOpen_ = false;
  Int64 spillSize_ = 0;
  TJournalBytes pending_;
  Int64 spillEnd_ = 0;
  bool spilledOverBudget_ = false;
  std::uint64_t checksum_ = 0;
  std::uint64_t spillBytesWritten_ = 0;
};

}  // namespace vdb
