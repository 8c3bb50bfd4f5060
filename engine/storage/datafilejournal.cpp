// The commit journal of a table: its writes held back and sealed before the
// files are touched (writejournal.h), and the journal a writer that died
// left behind, finished or undone before anyone reads the table.
//
// The data file's write mark (datafilecrash.cpp) keeps its meaning: it
// stands on disk from before the journal's first write reaches a file until
// the last one is there, so a process that has the table open already and
// meets it knows the files disagree. A writer with a journal to replay takes
// the write byte and finishes the commit instead of refusing the table.
#include <cstring>

#include "engine/storage/datafile.h"
#include "engine/storage/datafileformat.h"
#include "engine/storage/indexformat.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {
std::function<void()> replayHook;
// A commit's writes at most ReplayGapBytes apart go with one request of at
// most ReplayRunBytes, what lies between read ReplayAheadBytes at a time.
constexpr Int64 ReplayGapBytes = 4096;
constexpr Int64 ReplayRunBytes = 256 * 1024;
constexpr Int64 ReplayAheadBytes = 64 * 1024;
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
  if (!transactionLocked_ || journalSpilling_ || !journal_.Active()) return;
  size_t bytes = cache_.size() * (sizeof(TRecord) + bufferSize_) + CachedIndexPageBytes();
  if (HasBlobFields() && blob_->IsOpen()) bytes += blob_->CachedBlocks().size() * (blob_->GetBlockSize() + 64);
  if (bytes < journalBudget_ / 2) return;
  // Nothing stays parked: every change is in the journal, and the caches
  // evict from here on.
  FlushRecordBuffers();
  if (index_->IsOpen()) index_->FlushPageBuffers();
  if (HasBlobFields() && blob_->IsOpen()) blob_->FlushBlockBuffers();
  journalSpilling_ = true;
  // Index pages are changed again and again all over the tree, records and
  // blocks mostly once along their file: from here the pages get three
  // quarters of the budget, less what the other caches hold, and the journal
  // one quarter, so that fewer pages go to the spill file and come back.
  if (index_->IsOpen()) {
    const size_t pageBytes = IndexPageSize + 128;
    const size_t others = bytes - CachedIndexPageBytes();
    const size_t room = journalBudget_ / 4 * 3;
    index_->WidenPageBuffers(room > others ? (room - others) / pageBytes : 0);
  }
  journal_.SetBudget(journalBudget_ / 4);
}

bool TDataFile::JournalWanted() const {
  return IsOpen() && !InMemory() && !ReadOnly() && !repairInProgress_ && !journal_.Active();
}

void TDataFile::BeginJournal() {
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
  journal_.Seal(forceBufferFlush_);
  SetJournal(nullptr, 0);
  index_->SetJournal(nullptr, 0);
  blob_->SetJournal(nullptr, 0);
  try {
    // The header goes first, with the mark: the counter tells every other
    // process that the table changed, and the mark that the files disagree
    // until the end.
    writeMarked_ = true;
    header[HeaderChangedOffset] = WriteInProgressMark;
    Seek(0, 0);
    Write(header, DataHeaderSize);
    if (forceBufferFlush_) SyncWrites();
    ReplayJournal(false, *index_, HasBlobFields() && blob_->IsOpen() ? blob_.get() : nullptr, nullptr);
    SyncAllWrites();
    PutWriteMark(finalMark);
    writeMarked_ = finalMark == WriteInProgressMark;
    if (forceBufferFlush_) SyncWrites();
  } catch (...) {
    // The sealed journal stays: the next writer or open finishes it.
    journal_.Abandon();
    journalSpilling_ = false;
    throw;
  }
  journal_.End();
  journalSpilling_ = false;
}

int TDataFile::ReplayJournal(bool fromSpillFile, TFileHandler& index, TFileHandler* blob,
                             const std::function<TFileHandler*()>& openBlob) {
  auto fileFor = [&](int file) -> TFileHandler& {
    if (file == 0) return *this;
    if (file == 1) return index;
    if (!blob && openBlob) blob = openBlob();
    if (!blob) RaiseTable(erTableDamaged);
    return *blob;
  };
  // Writes a few bytes apart (every tenth record deleted, its BLOB block
  // freed) go together with what lies between them, as the file holds it
  // now: one request instead of one each. What lies between is either
  // written by none of the writes (and stays as it is) or by one of them,
  // before (and read back as written) or after (and written over again).
  // The bytes between come from one read of the file ahead of the run,
  // taken again once the run is written.
  struct TRun {
    int file = -1;
    Int64 start = 0;
    std::vector<Byte> bytes;
    Int64 aheadStart = 0;
    std::vector<Byte> ahead;
  } run;
  auto flushRun = [&] {
    if (run.file >= 0 && !run.bytes.empty()) {
      TFileHandler& f = fileFor(run.file);
      f.Seek(static_cast<Integer>(run.start), 0);
      f.Write(run.bytes.data(), static_cast<Integer>(run.bytes.size()));
    }
    run.file = -1;
    run.bytes.clear();
    run.ahead.clear();
  };
  // Appends the file's bytes [from, to) to the run; false when the file
  // does not reach that far.
  auto fillFromFile = [&](Int64 from, Int64 to) {
    const Int64 aheadEnd = run.aheadStart + static_cast<Int64>(run.ahead.size());
    if (from < run.aheadStart || to > aheadEnd) {
      TFileHandler& f = fileFor(run.file);
      run.ahead.resize(static_cast<size_t>(std::max<Int64>(to - from, ReplayAheadBytes)));
      f.Seek(static_cast<Integer>(from), 0);
      // Read, not mapped: a mapping would keep the whole file's pages
      // resident for a commit that touches it all over.
      std::function<bool()> mayReadMapped = std::move(f.MayReadMapped);
      f.MayReadMapped = nullptr;
      Integer got = 0;
      try {
        got = f.Read(run.ahead.data(), static_cast<Integer>(run.ahead.size()), true);
      } catch (...) {
        f.MayReadMapped = std::move(mayReadMapped);
        throw;
      }
      f.MayReadMapped = std::move(mayReadMapped);
      run.ahead.resize(static_cast<size_t>(std::max<Integer>(got, 0)));
      run.aheadStart = from;
      if (from + static_cast<Int64>(run.ahead.size()) < to) return false;
    }
    const Byte* p = run.ahead.data() + (from - run.aheadStart);
    run.bytes.insert(run.bytes.end(), p, p + (to - from));
    return true;
  };
  auto write = [&](int file, Int64 offset, const Byte* bytes, size_t count) {
    const Int64 runEnd = run.start + static_cast<Int64>(run.bytes.size());
    bool joined = false;
    if (run.file == file && offset >= runEnd && offset - runEnd <= ReplayGapBytes &&
        offset + static_cast<Int64>(count) - run.start <= ReplayRunBytes) {
      joined = offset == runEnd || fillFromFile(runEnd, offset);
    }
    if (!joined) {
      flushRun();
      run.file = file;
      run.start = offset;
    }
    const size_t at = run.bytes.size();
    run.bytes.insert(run.bytes.end(), bytes, bytes + count);
    // The header's copy of the mark keeps the mark until the end.
    if (file == 0 && offset <= HeaderChangedOffset && offset + static_cast<Int64>(count) > HeaderChangedOffset)
      run.bytes[at + static_cast<size_t>(HeaderChangedOffset - offset)] = WriteInProgressMark;
    if (run.bytes.size() >= static_cast<size_t>(ReplayRunBytes)) flushRun();
    if (replayHook) replayHook();
  };
  auto cut = [&](int file, Int64 size) {
    flushRun();
    TFileHandler& f = fileFor(file);
    f.Seek(static_cast<Integer>(size), 0);
    f.Write(nullptr, 0);
  };
  if (!fromSpillFile) {
    journal_.Apply(write, cut);
    flushRun();
    return 1;
  }
  const int outcome = TWriteJournal::Replay(journal_.FileName(), write, cut);
  flushRun();
  return outcome;
}

bool TDataFile::FinishLeftCommit(bool writeByteHeld) {
  if (InMemory() || ReadOnly()) return false;
  const AnsiString name = JournalFileName(FileName());
  if (!os::FileExists(name)) return false;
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
  return replayed;
}

void TDataFile::CloseJournal() {
  // The spill file stays on disk: CloseFile finishes and deletes it once
  // the index and BLOB files are closed (FinishLeftCommit).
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
