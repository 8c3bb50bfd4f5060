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

void TTableTransaction::SetReplayHook(std::function<void()> hook) { replayHook = std::move(hook); }

AnsiString TTableTransaction::JournalFileName(const AnsiString& tableName) {
  return ExtractFileRoot(Trim(tableName)) + ".TXJ";
}

// --- the transaction -------------------------------------------------------------------

void TTableTransaction::Start() {
  if (table_.Data().ReadOnly() || active_) return;
  active_ = true;
  changed_ = false;
}

void TTableTransaction::Lock() {
  if (table_.Data().ReadOnly()) return;
  caches_.ReleaseCachedRecords();
  if (table_.Data().Exclusive()) {
    // The state before the transaction goes to disk: rollback returns to it.
    caches_.FlushCaches(false, true, true);
    caches_.FlushToSystem();
  }
  caches_.KeepCurrentRecord();
  locks_.TransactionWriteLockDataFile();
  // What the caches let go of waits in the journal until the commit.
  if (JournalWanted()) BeginJournal();
}

// The transaction ends with its commit or rollback, also when that fails:
// its failure is the one raised then.
void TTableTransaction::Commit() {
  if (table_.Data().ReadOnly() || !active_) return;
  active_ = false;
  TCleanup end([this] {
    changed_ = false;
    Unlock();
  });
  try {
    if (changed_) {
      caches_.ReleaseCachedRecords();
      // Records appended past the end are locked before anyone can see them.
      if (locks_.TailDeferred() && locks_.LocksActive()) locks_.TakeDeferredRecordLocks();
      // No reader of another process sees part of the changes.
      locks_.LockForCommit();
      TCleanup unlock([this] { locks_.WriteUnlockDataFile(); });
      caches_.FlushCaches(true, true, true);
      CommitJournal();
      caches_.FlushToSystem();
      unlock.Close();
      caches_.KeepCurrentRecord();
    }
  } catch (...) {
    if (journal_.Active() && locks_.TransactionLocked()) {
      // The commit did not begin (its seal or first write failed, or a lock
      // was refused): the transaction goes on, to commit again or roll back.
      active_ = true;
      end.Dismiss();
    }
    throw;
  }
  end.Close();
}

void TTableTransaction::Rollback() {
  if (table_.Data().ReadOnly() || !active_) return;
  active_ = false;
  TCleanup end([this] {
    changed_ = false;
    Unlock();
  });
  // Nothing of it reached the files.
  DiscardJournal();
  if (changed_) caches_.DropCachedChanges();
  end.Close();
}

void TTableTransaction::Unlock() {
  DiscardJournal();
  caches_.EndTransactionLock();
}


// --- the commit journal ---------------------------------------------------------------

bool TTableTransaction::JournalWanted() const {
  return table_.Data().IsOpen() && !table_.Data().InMemory() && !table_.Data().ReadOnly() &&
         caches_.JournalAllowed() && !journal_.Active();
}

void TTableTransaction::BeginJournal() {
  // The spill file still holds a commit of ours that is not written whole.
  if (commitLeft_) FinishOwnLeftCommit();
  journal_.SetFileName(JournalFileName(table_.Data().FileName()));
  const bool blobOpen = table_.BlobFileOpen();
  const Int64 sizes[TWriteJournal::FileCount] = {
      table_.Data().GetSize(), table_.Index().IsOpen() ? table_.Index().GetSize() : 0,
      blobOpen ? table_.Blob().GetSize() : 0};
  journal_.SetKeepOpen(table_.Data().Exclusive());
  journal_.SetBudget(budget_ / 2);
  spilling_ = false;
  journal_.Begin(sizes);
  journalWriteMarked_ = mark_.Stands();
  table_.Data().SetJournal(&journal_, 0);
  if (table_.Index().IsOpen()) table_.Index().SetJournal(&journal_, 1);
  if (blobOpen) table_.Blob().SetJournal(&journal_, 2);
}

void TTableTransaction::DiscardJournal() {
  if (!journal_.Active()) return;
  table_.Data().SetJournal(nullptr, 0);
  table_.Index().SetJournal(nullptr, 0);
  table_.Blob().SetJournal(nullptr, 0);
  journal_.End();
  spilling_ = false;
  // The mark's write went to the journal too.
  mark_.SetStands(journalWriteMarked_);
}

void TTableTransaction::CommitJournal() {
  if (!journal_.Active()) return;
  if (journal_.Empty()) {
    DiscardJournal();
    return;
  }
  // The data header as the commit leaves it, read through the journal.
  Byte header[DataHeaderSize] = {};
  table_.Data().Seek(0, 0);
  table_.Data().Read(header, DataHeaderSize, true);
  const Byte finalMark = header[HeaderChangedOffset];
  // A commit whose seal or first write fails has not begun: the files are
  // as they were. A transaction goes on with its changes (to commit again
  // or roll back); a single change's flush is dropped with the caches.
  auto notBegun = [&] {
    mark_.SetStands(journalWriteMarked_);
    // An exclusive table's flush stays in the journal for the next one:
    // its caches may hold changes acknowledged before it.
    if (locks_.TransactionLocked() || table_.Data().Exclusive()) return;
    try {
      DiscardJournal();
    } catch (...) {
      // Clean-up after the failure being reported; a journal left behind is
      // finished or deleted by the next open.
    }
    try {
      caches_.DropCachedChanges();
    } catch (...) {
      // The caches are empty: what is read next comes from the files.
    }
  };
  try {
    journal_.Seal(caches_.ForcesWrites());
  } catch (...) {
    notBegun();
    throw;
  }
  const bool blobOpen = table_.BlobFileOpen();
  table_.Data().SetJournal(nullptr, 0);
  table_.Index().SetJournal(nullptr, 0);
  table_.Blob().SetJournal(nullptr, 0);
  bool headerWritten = false;
  try {
    // The header goes first, with the mark: the counter tells every other
    // process that the table changed, and the mark that the files disagree
    // until the end. With every write forced, the mark reaches the disk
    // before the writes it covers: the journal's name is not synced with its
    // directory, and should a power loss take the journal, the mark still
    // tells the next open that the files disagree.
    mark_.SetStands(true);
    header[HeaderChangedOffset] = WriteInProgressMark;
    table_.Data().Seek(0, 0);
    table_.Data().Write(header, DataHeaderSize);
    headerWritten = true;
    if (caches_.ForcesWrites()) table_.Data().SyncWrites();
    ReplayJournal(false, table_.Index(), blobOpen ? &table_.Blob() : nullptr, nullptr, header);
    caches_.SyncCachedWrites();
    mark_.Put(finalMark);
    mark_.SetStands(finalMark == WriteInProgressMark);
    if (caches_.ForcesWrites()) table_.Data().SyncWrites();
  } catch (...) {
    // An exclusive table's single flush goes on from the sealed journal
    // like one whose later writes failed: nobody else writes the table, and
    // its caches may hold changes acknowledged before this flush.
    if (!headerWritten && (locks_.TransactionLocked() || !table_.Data().Exclusive())) {
      bool unsealed = true;
      try {
        journal_.Unseal();
      } catch (...) {
        unsealed = false;
      }
      if (unsealed) {
        table_.Data().SetJournal(&journal_, 0);
        if (table_.Index().IsOpen()) table_.Index().SetJournal(&journal_, 1);
        if (blobOpen) table_.Blob().SetJournal(&journal_, 2);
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
      mark_.SetStands(journalWriteMarked_);
      try {
        caches_.DropCachedChanges();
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
  for (TFileHandler* file : {static_cast<TFileHandler*>(&table_.Data()), static_cast<TFileHandler*>(&table_.Index()),
                             static_cast<TFileHandler*>(&table_.Blob())}) {
    if (left) file->BeforeRead = [this] { FinishOwnLeftCommit(); };
    else file->BeforeRead = nullptr;
  }
}

void TTableTransaction::FinishOwnLeftCommit() {
  if (!commitLeft_ || finishingLeft_) return;
  {
    TRestore<bool> finishing(finishingLeft_, true);
    const bool replayed = FinishLeftCommit(locks_.DataWriteLockHeld());
    // Still there: a writer at work holds the write byte, and finishes it.
    if (!replayed && os::FileExists(JournalFileName(table_.Data().FileName()))) table_.Raise(erLockFailure);
  }
  // Another process may have finished it, and written on since: its
  // counters tell at the next lock.
  LeaveCommit(false);
}

int TTableTransaction::ReplayJournal(bool fromSpillFile, TFileHandler& index, TFileHandler* blob,
                             const std::function<TFileHandler*()>& openBlob, const Byte* writtenHeader) {
  auto fileFor = [&](int file) -> TFileHandler& {
    if (file == 0) return table_.Data();
    if (file == 1) return index;
    if (!blob && openBlob) blob = openBlob();
    if (!blob) table_.Raise(erTableDamaged);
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
  if (table_.Data().InMemory() || table_.Data().ReadOnly()) return false;
  const AnsiString name = JournalFileName(table_.Data().FileName());
  if (!os::FileExists(name)) {
    if (commitLeft_ && !finishingLeft_) LeaveCommit(false);
    return false;
  }
  // Its own writes and reads do not ask for it again.
  const bool wasFinishing = finishingLeft_;
  TRestore<bool> finishing(finishingLeft_, true);
  // A writer at work holds the write byte while its journal is in use.
  bool tookByte = false;
  if (!writeByteHeld && !table_.Data().Exclusive()) {
    if (!table_.Data().LockRegion(DataWriteLockOffset, 1, true)) return false;
    tookByte = true;
  }
  TCleanup giveByte([this, tookByte] {
    if (tookByte) table_.Data().LockRegion(DataWriteLockOffset, 1, false);
  });
  bool replayed = false;
  if (os::FileExists(name)) {
    journal_.SetFileName(name);
    const AnsiString root = ExtractFileRoot(Trim(table_.Data().FileName()));
    TFileHandler index, blob;
    for (TFileHandler* f : {&index, &blob}) {
      f->SetExclusive(table_.Data().Exclusive());
      f->SetInMemory(false);
    }
    index.SetFileName(root + ".IDX");
    blob.SetFileName(root + ".BLB");
    // An unsealed journal is replayed not at all: the writer died before
    // its commit touched the files.
    int outcome = 0;
    try {
      index.OpenFile();
      const bool wasMarked = mark_.Stands();
      mark_.SetStands(true);
      try {
        outcome = ReplayJournal(true, index, nullptr, [&]() -> TFileHandler* {
          blob.OpenFile();
          return &blob;
        });
      } catch (...) {
        mark_.SetStands(wasMarked);
        throw;
      }
      if (outcome != 1) mark_.SetStands(wasMarked);
    } catch (...) {
      if (index.IsOpen()) index.CloseFile();
      if (blob.IsOpen()) blob.CloseFile();
      throw;
    }
    if (outcome == 1) {
      // Written through handles of their own.
      table_.Index().MappedSizeMayHaveChanged();
      table_.Blob().MappedSizeMayHaveChanged();
      index.Flush();
      if (blob.IsOpen()) blob.Flush();
      table_.Data().Flush();
      mark_.Put(1);
      mark_.SetStands(false);
      table_.Data().Flush();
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
  if (table_.Data().InMemory() || !mark_.OnDisk() ||
      !os::FileExists(JournalFileName(table_.Data().FileName())))
    return;
  // Finished under the write locks, which keep other readers out meanwhile.
  locks_.ReadUnlockDataFile();
  locks_.WriteLockDataFile();
  locks_.WriteUnlockDataFile();
  locks_.ReadLockDataFile();
}

}  // namespace vdb
