// The commit journal of a table: its writes held back and sealed before the
// files are touched (writejournal.h), and the journal a writer that died
// left behind, finished or undone before anyone reads the table.
//
// The data file's write mark (datafilecrash.cpp) keeps its meaning: it
// stands on disk from before the journal's first write reaches a file until
// the last one is there, so a process that has the table open already and
// meets it knows the files disagree. A writer with a journal to replay takes
// the write byte and finishes the commit instead of refusing the table.
#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/storage/datafile.h"
#include "engine/storage/datafileformat.h"
#include "engine/storage/indexformat.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {
std::function<void()> replayHook;
}  // namespace

void TDataFile::SetReplayHookForTesting(std::function<void()> hook) { replayHook = std::move(hook); }

AnsiString TDataFile::JournalFileName(const AnsiString& tableName) { return ExtractFileRoot(Trim(tableName)) + ".TXJ"; }

size_t TDataFile::CachedIndexPageBytes() const {
  size_t bytes = 0;
  if (index_->IsOpen())
    for (int slot = 0; slot < KeySlotCount; ++slot) bytes += index_->CachedPages(slot).size() * (IndexPageSize + 128);
  return bytes;
}

void TDataFile::SpillCachesIfOverBudget() {
  if (!TransactionLocked() || journalSpilling_ || !journal_.Active()) return;
  size_t bytes = cache_.size() * (sizeof(TRecord) + bufferSize_) + CachedIndexPageBytes();
  if (HasBlobFields() && blob_->IsOpen()) bytes += blob_->CachedBlocks().size() * (blob_->GetBlockSize() + 64);
  // A small transaction keeps its changes in the caches; a larger one
  // stops growing them early, before it touches much new memory, since its
  // commit writes everything to the spill file anyway.
  if (bytes < journalBudget_ / 16) return;
  // Nothing stays parked: every change is in the journal, and the caches
  // evict from here on.
  FlushRecordBuffers();
  if (index_->IsOpen()) index_->FlushPageBuffers();
  if (HasBlobFields() && blob_->IsOpen()) blob_->FlushBlockBuffers();
  journalSpilling_ = true;
  // Records and blocks kept so far are mostly written once and not read
  // again: their caches go back to their usual room (the current record
  // stays), and what they held goes to the index pages below.
  if (current_) cache_.MoveToFront(current_);
  AdjustRecordBuffers();
  if (HasBlobFields() && blob_->IsOpen()) blob_->AdjustBlockBuffers();
  // They may fill that room again.
  size_t others = std::max(cache_.size(), RecordCacheCapacity()) * (sizeof(TRecord) + bufferSize_);
  if (HasBlobFields() && blob_->IsOpen())
    others += std::max(blob_->CachedBlocks().size(), blob_->Capacity()) * (blob_->GetBlockSize() + 64);
  // Index pages are changed again and again all over the tree, records and
  // blocks mostly once along their file: from here the pages get fifteen
  // sixteenths of the budget, less the room of the other caches, and the
  // journal the rest (one spill file write's worth at the usual budget), so
  // that fewer pages go to the spill file and come back.
  if (index_->IsOpen()) {
    const size_t pageBytes = IndexPageSize + 128;
    const size_t room = journalBudget_ / 16 * 15;
    index_->WidenPageBuffers(room > others ? (room - others) / pageBytes : 0);
  }
  journal_.SetBudget(journalBudget_ / 16);
}

bool TDataFile::JournalWanted() const {
  return IsOpen() && !InMemory() && !ReadOnly() && !repairInProgress_ && !creating_ && !journal_.Active();
}

void TDataFile::BeginJournal() {
  // The spill file still holds a commit of ours that is not written whole.
  if (commitLeft_) FinishOwnLeftCommit();
  journal_.SetFileName(JournalFileName(FileName()));
  const bool blobOpen = HasBlobFields() && blob_->IsOpen();
  const Int64 sizes[TWriteJournal::FileCount] = {GetSize(), index_->IsOpen() ? index_->GetSize() : 0,
                                                 blobOpen ? blob_->GetSize() : 0};
  journal_.SetKeepOpen(Exclusive());
  journal_.SetBudget(journalBudget_ / 2);
  journalSpilling_ = false;
  journal_.Begin(sizes);
  journalWriteMarked_ = writeMarked_;
  SetJournal(&journal_, 0);
  if (index_->IsOpen()) index_->SetJournal(&journal_, 1);
  if (blobOpen) blob_->SetJournal(&journal_, 2);
}

void TDataFile::DiscardJournal() {
  if (!journal_.Active()) return;
  SetJournal(nullptr, 0);
  index_->SetJournal(nullptr, 0);
  blob_->SetJournal(nullptr, 0);
  journal_.End();
  journalSpilling_ = false;
  // The mark's write went to the journal too.
  writeMarked_ = journalWriteMarked_;
}

void TDataFile::CommitJournal() {
  if (!journal_.Active()) return;
  if (journal_.Empty()) {
    DiscardJournal();
    return;
  }
  // The data header as the commit leaves it, read through the journal.
  Byte header[DataHeaderSize] = {};
  Seek(0, 0);
  Read(header, DataHeaderSize, true);
  const Byte finalMark = header[HeaderChangedOffset];
  // A commit whose seal or first write fails has not begun: the files are
  // as they were. A transaction goes on with its changes (to commit again
  // or roll back); a single change's flush is dropped with the caches.
  auto notBegun = [&] {
    writeMarked_ = journalWriteMarked_;
    // An exclusive table's flush stays in the journal for the next one:
    // its caches may hold changes acknowledged before it.
    if (TransactionLocked() || Exclusive()) return;
    try {
      DiscardJournal();
    } catch (...) {
      // Clean-up after the failure being reported; a journal left behind is
      // finished or deleted by the next open.
    }
    try {
      DropChangesOfFailedCommit();
    } catch (...) {
      // The caches are empty: what is read next comes from the files.
    }
  };
  try {
    journal_.Seal(forceBufferFlush_);
  } catch (...) {
    notBegun();
    throw;
  }
  const bool blobOpen = HasBlobFields() && blob_->IsOpen();
  SetJournal(nullptr, 0);
  index_->SetJournal(nullptr, 0);
  blob_->SetJournal(nullptr, 0);
  bool headerWritten = false;
  try {
    // The header goes first, with the mark: the counter tells every other
    // process that the table changed, and the mark that the files disagree
    // until the end. With every write forced, the mark reaches the disk
    // before the writes it covers: the journal's name is not synced with its
    // directory, and should a power loss take the journal, the mark still
    // tells the next open that the files disagree.
    writeMarked_ = true;
    header[HeaderChangedOffset] = WriteInProgressMark;
    Seek(0, 0);
    Write(header, DataHeaderSize);
    headerWritten = true;
    if (forceBufferFlush_) SyncWrites();
    ReplayJournal(false, *index_, blobOpen ? blob_.get() : nullptr, nullptr, header);
    SyncAllWrites();
    PutWriteMark(finalMark);
    writeMarked_ = finalMark == WriteInProgressMark;
    if (forceBufferFlush_) SyncWrites();
  } catch (...) {
    // An exclusive table's single flush goes on from the sealed journal
    // like one whose later writes failed: nobody else writes the table, and
    // its caches may hold changes acknowledged before this flush.
    if (!headerWritten && (TransactionLocked() || !Exclusive())) {
      bool unsealed = true;
      try {
        journal_.Unseal();
      } catch (...) {
        unsealed = false;
      }
      if (unsealed) {
        SetJournal(&journal_, 0);
        if (index_->IsOpen()) index_->SetJournal(&journal_, 1);
        if (blobOpen) blob_->SetJournal(&journal_, 2);
        notBegun();
        throw;
      }
      // No mark tells others of the sealed journal: it goes, and the
      // change with it, before anyone writes the table on.
      try {
        journal_.Close(true);
      } catch (...) {
        // Clean-up after the failure being reported, which the caller hears of.
      }
      journalSpilling_ = false;
      writeMarked_ = journalWriteMarked_;
      try {
        DropChangesOfFailedCommit();
      } catch (...) {
        // Clean-up after the failure being reported, which the caller hears of.
      }
      throw;
    }
    // The sealed journal stays, and the caches hold what it leaves: the
    // next read or write of this table, or the next writer or open of
    // another, finishes it first (a disk that was full may have room then).
    journalSpilling_ = false;
    journal_.Abandon();
    LeaveCommit(true);
    throw;
  }
  journal_.End();
  journalSpilling_ = false;
}

// Drops what the caches hold beyond the files and reads the headers again,
// the cursor nearest to where it was: after a commit that failed before it
// wrote anything, and after a rollback.
void TDataFile::DropChangesOfFailedCommit() {
  std::vector<Byte> bookmark = GetBookmark();
  // BLOBs opened meanwhile refer to blocks that go away.
  FreeBlobs();
  ClearBuffers(true);
  RefreshRangeAndFilters();
  SetToBookmark(bookmark, true);
}

void TDataFile::LeaveCommit(bool left) {
  commitLeft_ = left;
  for (TFileHandler* file : {static_cast<TFileHandler*>(this), static_cast<TFileHandler*>(index_.get()),
                             static_cast<TFileHandler*>(blob_.get())}) {
    if (left) file->BeforeRead = [this] { FinishOwnLeftCommit(); };
    else file->BeforeRead = nullptr;
  }
}

void TDataFile::FinishOwnLeftCommit() {
  if (!commitLeft_ || finishingLeft_) return;
  {
    TRestore<bool> finishing(finishingLeft_, true);
    const bool replayed = FinishLeftCommit(DataWriteLockHeld());
    // Still there: a writer at work holds the write byte, and finishes it.
    if (!replayed && os::FileExists(JournalFileName(FileName()))) RaiseTable(erLockFailure);
  }
  // Another process may have finished it, and written on since: its
  // counters tell at the next lock.
  LeaveCommit(false);
}

int TDataFile::ReplayJournal(bool fromSpillFile, TFileHandler& index, TFileHandler* blob,
                             const std::function<TFileHandler*()>& openBlob, const Byte* writtenHeader) {
  auto fileFor = [&](int file) -> TFileHandler& {
    if (file == 0) return *this;
    if (file == 1) return index;
    if (!blob && openBlob) blob = openBlob();
    if (!blob) RaiseTable(erTableDamaged);
    return *blob;
  };
  std::vector<Byte> patched;
  auto write = [&](int file, Int64 offset, const Byte* bytes, size_t count) {
    TFileHandler& f = fileFor(file);
    // The header's copy of the mark keeps the mark until the end.
    if (file == 0 && offset <= HeaderChangedOffset && offset + static_cast<Int64>(count) > HeaderChangedOffset) {
      patched.assign(bytes, bytes + count);
      patched[static_cast<size_t>(HeaderChangedOffset - offset)] = WriteInProgressMark;
      bytes = patched.data();
    }
    if (writtenHeader && file == 0 && offset >= 0 && offset + static_cast<Int64>(count) <= DataHeaderSize &&
        std::memcmp(bytes, writtenHeader + offset, count) == 0)
      return;
    f.Seek(static_cast<Integer>(offset), 0);
    f.Write(bytes, static_cast<Integer>(count));
    if (replayHook) replayHook();
  };
  auto cut = [&](int file, Int64 size) {
    TFileHandler& f = fileFor(file);
    f.Seek(static_cast<Integer>(size), 0);
    f.Write(nullptr, 0);
  };
  if (!fromSpillFile) {
    // Writes of one file a few pages apart (index pages along the trees)
    // go as one, with the bytes between them, which the commit leaves as
    // they are, taken from the file's mapping where it has them.
    // A single change touches a few pages far apart: there a gap larger
    // than a page costs more to write again than a write request of its own.
    const bool smallCommit = !journal_.SpilledOverBudget() && journal_.MemoryBytes() < 256 * 1024;
    const Int64 GatherGap = smallCommit ? 4 * 1024 : 32 * 1024;
    constexpr size_t GatherLimit = 256 * 1024;
    int runFile = -1;
    Int64 runAt = 0;
    thread_local std::vector<Byte> run;
    // A commit that spilled touches its files all over: the bytes between
    // come from reads of the file ahead of the run, not from its mapping,
    // which would keep every page the commit passes resident.
    const bool readBetween = journal_.SpilledOverBudget();
    constexpr Int64 ReadAheadBytes = 64 * 1024;
    thread_local std::vector<Byte> ahead;
    int aheadFile = -1;
    Int64 aheadAt = 0;
    auto bytesBetween = [&](int file, Int64 from, Int64 count) -> const Byte* {
      TFileHandler& f = fileFor(file);
      if (!readBetween) return f.MappedBytes(static_cast<Integer>(from), static_cast<Integer>(count));
      if (aheadFile != file || from < aheadAt || from + count > aheadAt + static_cast<Int64>(ahead.size())) {
        aheadFile = -1;
        ahead.resize(static_cast<size_t>(std::max(count, ReadAheadBytes)));
        f.Seek(static_cast<Integer>(from), 0);
        std::function<bool()> mayReadMapped = std::move(f.MayReadMapped);
        f.MayReadMapped = nullptr;
        Integer got = 0;
        {
          TScopeExit giveBack([&] { f.MayReadMapped = std::move(mayReadMapped); });
          got = f.Read(ahead.data(), static_cast<Integer>(ahead.size()), true);
        }
        if (got < 0 || static_cast<Int64>(got) < count) return nullptr;
        aheadFile = file;
        aheadAt = from;
        ahead.resize(static_cast<size_t>(got));
      }
      return ahead.data() + (from - aheadAt);
    };
    auto flush = [&] {
      if (runFile < 0) return;
      const int file = runFile;
      runFile = -1;
      // What was read ahead may be written over now.
      aheadFile = -1;
      write(file, runAt, run.data(), run.size());
    };
    auto gather = [&](int file, Int64 offset, const Byte* bytes, size_t count) {
      if (runFile == file) {
        const Int64 end = runAt + static_cast<Int64>(run.size());
        const Int64 gap = offset - end;
        const Byte* between = nullptr;
        if (gap >= 0 && gap <= GatherGap && run.size() + static_cast<size_t>(gap) + count <= GatherLimit &&
            (gap == 0 || (between = bytesBetween(file, end, gap)))) {
          run.insert(run.end(), between, between + gap);
          run.insert(run.end(), bytes, bytes + count);
          return;
        }
      }
      flush();
      runFile = file;
      runAt = offset;
      run.assign(bytes, bytes + count);
    };
    auto cutAfterRun = [&](int file, Int64 size) {
      flush();
      cut(file, size);
    };
    try {
      journal_.Apply(gather, cutAfterRun);
      flush();
    } catch (...) {
      run.clear();
      throw;
    }
    if (run.capacity() > GatherLimit) std::vector<Byte>().swap(run);
    if (ahead.capacity() > static_cast<size_t>(ReadAheadBytes)) std::vector<Byte>().swap(ahead);
    return 1;
  }
  return TWriteJournal::Replay(journal_.FileName(), write, cut);
}

bool TDataFile::FinishLeftCommit(bool writeByteHeld) {
  if (InMemory() || ReadOnly()) return false;
  const AnsiString name = JournalFileName(FileName());
  if (!os::FileExists(name)) {
    if (commitLeft_ && !finishingLeft_) LeaveCommit(false);
    return false;
  }
  // Its own writes and reads do not ask for it again.
  const bool wasFinishing = finishingLeft_;
  TRestore<bool> finishing(finishingLeft_, true);
  // A writer at work holds the write byte while its journal is in use.
  bool tookByte = false;
  if (!writeByteHeld && !Exclusive()) {
    if (!LockRegion(DataWriteLockOffset, 1, true)) return false;
    tookByte = true;
  }
  bool replayed = false;
  try {
    if (os::FileExists(name)) {
      journal_.SetFileName(name);
      const AnsiString root = ExtractFileRoot(Trim(FileName()));
      TFileHandler index, blob;
      for (TFileHandler* f : {&index, &blob}) {
        f->SetExclusive(Exclusive());
        f->SetInMemory(false);
      }
      index.SetFileName(root + ".IDX");
      blob.SetFileName(root + ".BLB");
      // An unsealed journal is replayed not at all: the writer died before
      // its commit touched the files.
      int outcome = 0;
      try {
        index.OpenFile();
        const bool wasMarked = writeMarked_;
        writeMarked_ = true;
        try {
          outcome = ReplayJournal(true, index, nullptr, [&]() -> TFileHandler* {
            blob.OpenFile();
            return &blob;
          });
        } catch (...) {
          writeMarked_ = wasMarked;
          throw;
        }
        if (outcome != 1) writeMarked_ = wasMarked;
      } catch (...) {
        if (index.IsOpen()) index.CloseFile();
        if (blob.IsOpen()) blob.CloseFile();
        throw;
      }
      if (outcome == 1) {
        // Written through handles of their own.
        index_->MappedSizeMayHaveChanged();
        blob_->MappedSizeMayHaveChanged();
        index.Flush();
        if (blob.IsOpen()) blob.Flush();
        Flush();
        PutWriteMark(1);
        writeMarked_ = false;
        Flush();
        replayed = true;
      }
      index.CloseFile();
      if (blob.IsOpen()) blob.CloseFile();
      // Another process's own, in use: left alone.
      if (outcome >= 0) os::DeleteFile(name);
    }
  } catch (...) {
    if (tookByte) LockRegion(DataWriteLockOffset, 1, false);
    throw;
  }
  if (tookByte) LockRegion(DataWriteLockOffset, 1, false);
  // This table's own commit, finished here (or by another process).
  if (commitLeft_ && !wasFinishing && !os::FileExists(name)) LeaveCommit(false);
  return replayed;
}

void TDataFile::CloseJournal() {
  // The spill file stays on disk: CloseFile finishes and deletes it once
  // the index and BLOB files are closed (FinishLeftCommit). A journal
  // still held (a flush that found no room) goes with the table.
  try {
    DiscardJournal();
  } catch (...) {
    // Closing: a journal that cannot go now is finished or deleted by the next open.
  }
  journal_.Close(false);
}

void TDataFile::FinishCommitBeforeReading() {
  if (InMemory() || !WriteMarkOnDisk() || !os::FileExists(JournalFileName(FileName()))) return;
  // Finished under the write locks, which keep other readers out meanwhile.
  ReadUnlockDataFile();
  WriteLockDataFile();
  WriteUnlockDataFile();
  ReadLockDataFile();
}

void TDataFile::ReloadAfterFinishedCommit() {
  // The counters may already have moved when the writer died: everything
  // cached is read again.
  std::vector<Byte> bookmark = GetBookmark();
  // The replay wrote the index and BLOB files through handles of its own.
  MappedSizeMayHaveChanged();
  index_->MappedSizeMayHaveChanged();
  blob_->MappedSizeMayHaveChanged();
  if (index_->IsOpen()) {
    index_->ClearPageBuffers();
    index_->ReadHeader();
  }
  ReadHeader();
  ClearRecordBuffers();
  if (HasBlobFields() && blob_->IsOpen()) {
    blob_->ClearBlockBuffers();
    blob_->ReadHeader();
  }
  RefreshRangeAndFilters();
  SetToBookmark(bookmark, true);
}

}  // namespace vdb
