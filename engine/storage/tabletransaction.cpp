// The transaction of one table over its commit journal (tabletransaction.h).
//
// The data file's write mark (datafilecrash.cpp) keeps its meaning: it
// stands on disk from before the journal's first write reaches a file until
// the last one is there, so a process that has the table open already and
// meets it knows the files disagree. A writer with a journal to replay takes
// the write byte and finishes the commit instead of refusing the table.
#include "engine/storage/tabletransaction.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/storage/datafile.h"
#include "engine/storage/datafileformat.h"
#include "engine/storage/datafileinternals.h"
#include "engine/storage/indexformat.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {
std::function<void()> replayHook;
}  // namespace

void TTableTransaction::SetReplayHook(std::function<void()> hook) { replayHook = std::move(hook); }

// --- the transaction -------------------------------------------------------------------

void TTableTransaction::Start() {
  if (table_.ReadOnly() || active_) return;
  active_ = true;
  changed_ = false;
}

void TTableTransaction::Lock() {
  if (table_.ReadOnly()) return;
  table_.ReleaseBuffers();
  if (table_.Exclusive()) {
    // The state before the transaction goes to disk: rollback returns to it.
    table_.FlushBuffers(false, true, true);
    table_.FlushOSBuffers();
  }
  table_.UseCurrentRecord();
  table_.TransactionWriteLockDataFile();
  // What the caches let go of waits in the journal until the commit.
  if (JournalWanted()) BeginJournal();
}

void TTableTransaction::Commit() {
  if (table_.ReadOnly() || !active_) return;
  active_ = false;
  try {
    if (changed_) {
      table_.ReleaseBuffers();
      // Records appended past the end are locked before anyone can see them.
      if (table_.Locks().TailDeferred() && table_.Locks().LocksActive()) table_.Locks().TakeDeferredRecordLocks();
      // No reader of another process sees part of the changes.
      table_.Locks().LockForCommit();
      try {
        table_.FlushBuffers(true, true, true);
        CommitJournal();
        table_.FlushOSBuffers();
      } catch (...) {
        try {
          table_.WriteUnlockDataFile();
        } catch (...) {
          // The commit's failure is the one raised; the lock counts as released either way.
        }
        throw;
      }
      table_.WriteUnlockDataFile();
      table_.UseCurrentRecord();
    }
  } catch (...) {
    if (journal_.Active() && table_.TransactionLocked()) {
      // The commit did not begin (its seal or first write failed, or a lock
      // was refused): the transaction goes on, to commit again or roll back.
      active_ = true;
      throw;
    }
    changed_ = false;
    try {
      Unlock();
    } catch (...) {
      // The commit's failure is the one raised; the transaction has ended either way.
    }
    throw;
  }
  changed_ = false;
  Unlock();
}

void TTableTransaction::Rollback() {
  if (table_.ReadOnly() || !active_) return;
  active_ = false;
  try {
    // Nothing of it reached the files.
    DiscardJournal();
    if (changed_) TDataFileInternals::DropChangesOfFailedCommit(table_);
  } catch (...) {
    changed_ = false;
    try {
      Unlock();
    } catch (...) {
      // The rollback's failure is the one raised; the transaction has ended either way.
    }
    throw;
  }
  Unlock();
  changed_ = false;
}

void TTableTransaction::Unlock() {
  DiscardJournal();
  table_.TransactionWriteUnlockDataFile();
}


// --- the commit journal ---------------------------------------------------------------

bool TTableTransaction::JournalWanted() const {
  return table_.IsOpen() && !table_.InMemory() && !table_.ReadOnly() && !table_.RepairInProgress() &&
         !TDataFileInternals::Creating(table_) && !journal_.Active();
}

void TTableTransaction::BeginJournal() {
  // The spill file still holds a commit of ours that is not written whole.
  if (commitLeft_) FinishOwnLeftCommit();
  journal_.SetFileName(TDataFile::JournalFileName(table_.FileName()));
  const bool blobOpen = table_.HasBlobFields() && table_.BlobFile().IsOpen();
  const Int64 sizes[TWriteJournal::FileCount] = {
      table_.GetSize(), table_.IndexFile().IsOpen() ? table_.IndexFile().GetSize() : 0,
      blobOpen ? table_.BlobFile().GetSize() : 0};
  journal_.SetKeepOpen(table_.Exclusive());
  journal_.SetBudget(budget_ / 2);
  spilling_ = false;
  journal_.Begin(sizes);
  journalWriteMarked_ = TDataFileInternals::WriteMarked(table_);
  table_.SetJournal(&journal_, 0);
  if (table_.IndexFile().IsOpen()) table_.IndexFile().SetJournal(&journal_, 1);
  if (blobOpen) table_.BlobFile().SetJournal(&journal_, 2);
}

void TTableTransaction::DiscardJournal() {
  if (!journal_.Active()) return;
  table_.SetJournal(nullptr, 0);
  table_.IndexFile().SetJournal(nullptr, 0);
  table_.BlobFile().SetJournal(nullptr, 0);
  journal_.End();
  spilling_ = false;
  // The mark's write went to the journal too.
  TDataFileInternals::WriteMarked(table_) = journalWriteMarked_;
}

void TTableTransaction::CommitJournal() {
  if (!journal_.Active()) return;
  if (journal_.Empty()) {
    DiscardJournal();
    return;
  }
  // The data header as the commit leaves it, read through the journal.
  Byte header[DataHeaderSize] = {};
  table_.Seek(0, 0);
  table_.Read(header, DataHeaderSize, true);
  const Byte finalMark = header[HeaderChangedOffset];
  // A commit whose seal or first write fails has not begun: the files are
  // as they were. A transaction goes on with its changes (to commit again
  // or roll back); a single change's flush is dropped with the caches.
  auto notBegun = [&] {
    TDataFileInternals::WriteMarked(table_) = journalWriteMarked_;
    // An exclusive table's flush stays in the journal for the next one:
    // its caches may hold changes acknowledged before it.
    if (table_.TransactionLocked() || table_.Exclusive()) return;
    try {
      DiscardJournal();
    } catch (...) {
      // Clean-up after the failure being reported; a journal left behind is
      // finished or deleted by the next open.
    }
    try {
      TDataFileInternals::DropChangesOfFailedCommit(table_);
    } catch (...) {
      // The caches are empty: what is read next comes from the files.
    }
  };
  try {
    journal_.Seal(table_.ForceBufferFlush());
  } catch (...) {
    notBegun();
    throw;
  }
  const bool blobOpen = table_.HasBlobFields() && table_.BlobFile().IsOpen();
  table_.SetJournal(nullptr, 0);
  table_.IndexFile().SetJournal(nullptr, 0);
  table_.BlobFile().SetJournal(nullptr, 0);
  bool headerWritten = false;
  try {
    // The header goes first, with the mark: the counter tells every other
    // process that the table changed, and the mark that the files disagree
    // until the end. With every write forced, the mark reaches the disk
    // before the writes it covers: the journal's name is not synced with its
    // directory, and should a power loss take the journal, the mark still
    // tells the next open that the files disagree.
    TDataFileInternals::WriteMarked(table_) = true;
    header[HeaderChangedOffset] = WriteInProgressMark;
    table_.Seek(0, 0);
    table_.Write(header, DataHeaderSize);
    headerWritten = true;
    if (table_.ForceBufferFlush()) table_.SyncWrites();
    ReplayJournal(false, table_.IndexFile(), blobOpen ? &table_.BlobFile() : nullptr, nullptr, header);
    table_.SyncAllWrites();
    TDataFileInternals::PutWriteMark(table_, finalMark);
    TDataFileInternals::WriteMarked(table_) = finalMark == WriteInProgressMark;
    if (table_.ForceBufferFlush()) table_.SyncWrites();
  } catch (...) {
    // An exclusive table's single flush goes on from the sealed journal
    // like one whose later writes failed: nobody else writes the table, and
    // its caches may hold changes acknowledged before this flush.
    if (!headerWritten && (table_.TransactionLocked() || !table_.Exclusive())) {
      bool unsealed = true;
      try {
        journal_.Unseal();
      } catch (...) {
        unsealed = false;
      }
      if (unsealed) {
        table_.SetJournal(&journal_, 0);
        if (table_.IndexFile().IsOpen()) table_.IndexFile().SetJournal(&journal_, 1);
        if (blobOpen) table_.BlobFile().SetJournal(&journal_, 2);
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
      spilling_ = false;
      TDataFileInternals::WriteMarked(table_) = journalWriteMarked_;
      try {
        TDataFileInternals::DropChangesOfFailedCommit(table_);
      } catch (...) {
        // Clean-up after the failure being reported, which the caller hears of.
      }
      throw;
    }
    // The sealed journal stays, and the caches hold what it leaves: the
    // next read or write of this table, or the next writer or open of
    // another, finishes it first (a disk that was full may have room then).
    spilling_ = false;
    journal_.Abandon();
    LeaveCommit(true);
    throw;
  }
  journal_.End();
  spilling_ = false;
}

void TTableTransaction::LeaveCommit(bool left) {
  commitLeft_ = left;
  for (TFileHandler* file : {static_cast<TFileHandler*>(&table_), static_cast<TFileHandler*>(&table_.IndexFile()),
                             static_cast<TFileHandler*>(&table_.BlobFile())}) {
    if (left) file->BeforeRead = [this] { FinishOwnLeftCommit(); };
    else file->BeforeRead = nullptr;
  }
}

void TTableTransaction::FinishOwnLeftCommit() {
  if (!commitLeft_ || finishingLeft_) return;
  {
    TRestore<bool> finishing(finishingLeft_, true);
    const bool replayed = FinishLeftCommit(table_.DataWriteLockHeld());
    // Still there: a writer at work holds the write byte, and finishes it.
    if (!replayed && os::FileExists(TDataFile::JournalFileName(table_.FileName()))) table_.RaiseTable(erLockFailure);
  }
  // Another process may have finished it, and written on since: its
  // counters tell at the next lock.
  LeaveCommit(false);
}

int TTableTransaction::ReplayJournal(bool fromSpillFile, TFileHandler& index, TFileHandler* blob,
                             const std::function<TFileHandler*()>& openBlob, const Byte* writtenHeader) {
  auto fileFor = [&](int file) -> TFileHandler& {
    if (file == 0) return table_;
    if (file == 1) return index;
    if (!blob && openBlob) blob = openBlob();
    if (!blob) table_.RaiseTable(erTableDamaged);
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
    // A run is a list of pieces written with one request, none of them
    // copied together: the journal's bytes (which stay put until the
    // journal reads the next of its spilled bytes, before which the run
    // goes), the file's mapping, and the file's bytes read ahead, each
    // read into a buffer of its own that stays until the run goes.
    int runFile = -1;
    Int64 runAt = 0;
    size_t runBytes = 0;
    thread_local std::vector<os::File::Piece> run;
    run.clear();
    // A spilled commit touches its files all over: the bytes between come
    // from reads of the file ahead of the run, not from its mapping, which
    // would keep every page the commit passes resident; of a file no larger
    // than the transaction's budget that is no more than the budget.
    const bool spilled = journal_.SpilledOverBudget();
    constexpr Int64 ReadAheadBytes = 64 * 1024;
    // The buffers read ahead for the run, the last of them current.
    thread_local std::vector<std::vector<Byte>> aheads;
    size_t aheadsInRun = 0;
    int aheadFile = -1;
    Int64 aheadAt = 0;
    auto bytesBetween = [&](int file, Int64 from, Int64 count) -> const Byte* {
      TFileHandler& f = fileFor(file);
      if (!spilled || journal_.Size(file) <= static_cast<Int64>(budget_)) {
        const Byte* mapped = f.MappedBytes(static_cast<Integer>(from), static_cast<Integer>(count));
        // Unmapped, a spilled commit's file is read ahead after all.
        if (mapped || !spilled) return mapped;
      }
      if (aheadFile != file || from < aheadAt || from + count > aheadAt + static_cast<Int64>(aheads[aheadsInRun - 1].size())) {
        aheadFile = -1;
        if (aheadsInRun == aheads.size()) aheads.emplace_back();
        std::vector<Byte>& ahead = aheads[aheadsInRun++];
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
      return aheads[aheadsInRun - 1].data() + (from - aheadAt);
    };
    auto flush = [&] {
      if (runFile < 0) return;
      const int file = runFile;
      runFile = -1;
      // What was read ahead may be written over now.
      aheadFile = -1;
      if (file == 0 && runAt < DataHeaderSize) {
        // The data header's run is checked and marked as a whole.
        const std::vector<Byte> whole = JoinPieces(run.data(), run.size());
        write(file, runAt, whole.data(), whole.size());
      } else {
        TFileHandler& f = fileFor(file);
        f.Seek(static_cast<Integer>(runAt), 0);
        f.WritePieces(run.data(), run.size());
        if (replayHook) replayHook();
      }
      run.clear();
      aheadsInRun = 0;
    };
    auto gather = [&](int file, Int64 offset, const Byte* bytes, size_t count) {
      if (runFile == file) {
        const Int64 end = runAt + static_cast<Int64>(runBytes);
        const Int64 gap = offset - end;
        const Byte* between = nullptr;
        if (gap >= 0 && gap <= GatherGap && runBytes + static_cast<size_t>(gap) + count <= GatherLimit &&
            (gap == 0 || (between = bytesBetween(file, end, gap)))) {
          if (gap > 0) run.push_back({between, static_cast<size_t>(gap)});
          run.push_back({bytes, count});
          runBytes += static_cast<size_t>(gap) + count;
          return;
        }
      }
      flush();
      runFile = file;
      runAt = offset;
      run.push_back({bytes, count});
      runBytes = count;
    };
    auto cutAfterRun = [&](int file, Int64 size) {
      flush();
      cut(file, size);
    };
    try {
      journal_.Apply(gather, cutAfterRun, flush);
      flush();
    } catch (...) {
      run.clear();
      throw;
    }
    // A run's reads ahead are kept for the next commit, but not a larger one.
    for (std::vector<Byte>& ahead : aheads)
      if (ahead.capacity() > static_cast<size_t>(ReadAheadBytes)) std::vector<Byte>().swap(ahead);
    return 1;
  }
  return TWriteJournal::Replay(journal_.FileName(), write, cut);
}

bool TTableTransaction::FinishLeftCommit(bool writeByteHeld) {
  if (table_.InMemory() || table_.ReadOnly()) return false;
  const AnsiString name = TDataFile::JournalFileName(table_.FileName());
  if (!os::FileExists(name)) {
    if (commitLeft_ && !finishingLeft_) LeaveCommit(false);
    return false;
  }
  // Its own writes and reads do not ask for it again.
  const bool wasFinishing = finishingLeft_;
  TRestore<bool> finishing(finishingLeft_, true);
  // A writer at work holds the write byte while its journal is in use.
  bool tookByte = false;
  if (!writeByteHeld && !table_.Exclusive()) {
    if (!table_.LockRegion(DataWriteLockOffset, 1, true)) return false;
    tookByte = true;
  }
  TCleanup giveByte([this, tookByte] {
    if (tookByte) table_.LockRegion(DataWriteLockOffset, 1, false);
  });
  bool replayed = false;
  if (os::FileExists(name)) {
    journal_.SetFileName(name);
    const AnsiString root = ExtractFileRoot(Trim(table_.FileName()));
    TFileHandler index, blob;
    for (TFileHandler* f : {&index, &blob}) {
      f->SetExclusive(table_.Exclusive());
      f->SetInMemory(false);
    }
    index.SetFileName(root + ".IDX");
    blob.SetFileName(root + ".BLB");
    // An unsealed journal is replayed not at all: the writer died before
    // its commit touched the files.
    int outcome = 0;
    try {
      index.OpenFile();
      const bool wasMarked = TDataFileInternals::WriteMarked(table_);
      TDataFileInternals::WriteMarked(table_) = true;
      try {
        outcome = ReplayJournal(true, index, nullptr, [&]() -> TFileHandler* {
          blob.OpenFile();
          return &blob;
        });
      } catch (...) {
        TDataFileInternals::WriteMarked(table_) = wasMarked;
        throw;
      }
      if (outcome != 1) TDataFileInternals::WriteMarked(table_) = wasMarked;
    } catch (...) {
      if (index.IsOpen()) index.CloseFile();
      if (blob.IsOpen()) blob.CloseFile();
      throw;
    }
    if (outcome == 1) {
      // Written through handles of their own.
      table_.IndexFile().MappedSizeMayHaveChanged();
      table_.BlobFile().MappedSizeMayHaveChanged();
      index.Flush();
      if (blob.IsOpen()) blob.Flush();
      table_.Flush();
      TDataFileInternals::PutWriteMark(table_, 1);
      TDataFileInternals::WriteMarked(table_) = false;
      table_.Flush();
      replayed = true;
    }
    index.CloseFile();
    if (blob.IsOpen()) blob.CloseFile();
    // Another process's own, in use: left alone.
    if (outcome >= 0) os::DeleteFile(name);
  }
  giveByte.Close();
  // This table's own commit, finished here (or by another process).
  if (commitLeft_ && !wasFinishing && !os::FileExists(name)) LeaveCommit(false);
  return replayed;
}

void TTableTransaction::CloseJournal() {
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

void TTableTransaction::FinishCommitBeforeReading() {
  if (table_.InMemory() || !table_.WriteMarkOnDisk() ||
      !os::FileExists(TDataFile::JournalFileName(table_.FileName())))
    return;
  // Finished under the write locks, which keep other readers out meanwhile.
  table_.ReadUnlockDataFile();
  table_.WriteLockDataFile();
  table_.WriteUnlockDataFile();
  table_.ReadLockDataFile();
}

}  // namespace vdb
