// Tables left half-written by a process that died while writing.
//
// The table files have no journal: a change reaches the data, index and BLOB
// files as several writes, and a process killed between them leaves files
// that disagree. So that such a table is never used as if it were sound, the
// writer marks the data file's header first: byte 113, which readers ignore
// and which otherwise holds the header-changed flag (0 or 1) as written, takes
// WriteInProgressMark before the first write of any of the three files. The
// mark goes away (the byte becomes 1 again) when a flush has written
// everything the caches held, and every data header written meanwhile carries
// it. A shared table is written only under the data file's write byte, which
// the writer holds until the mark is gone; the mark of a writer that died
// stays.
//
// The next open sees the mark. A shared open takes the write byte first, so
// that a writer still at work is waited for, and reads the byte again; an
// exclusive open needs no lock, nobody else has the files. A table whose
// mark stands is refused with erTableDamaged until RepairDataFile rebuilds it
// from its records. A process that has the table open already meets the mark
// when it takes the write byte for its next change, and is refused the same
// way. Files written by other programs, which never set the mark, read as
// before. Those checks are functions over the table (tablerecovery.h); the
// mark's own byte is read and written by TWriteMark (writemark.h), and when
// it is set and taken away is decided here with the writes it covers.
#include "engine/storage/datafile.h"
#include "engine/storage/vdberrors.h"

namespace vdb {

void TDataFile::NoteFileWrite() {
  if (transaction_.CommitLeft()) transaction_.FinishOwnLeftCommit();
  if (writeMark_.Stands() || InMemory() || ReadOnly() || !IsOpen()) return;
  // Set first: the mark's own write comes through here too.
  writeMark_.SetStands(true);
  try {
    writeMark_.Put(WriteInProgressMark);
    // Forced to the disk, the mark gets there before what it covers.
    if (forceBufferFlush_) SyncWrites();
  } catch (...) {
    writeMark_.SetStands(false);
    throw;
  }
}

void TDataFile::ClearWriteMarkIfClean() {
  if (!writeMark_.Stands() || keepWriteMark_ || !IsOpen()) return;
  if (header_.HeaderChanged) return;
  if (cache_.AnyListed([](const TRecord& r) { return r.Modified() && r.RecordNumber() > 0; })) return;
  if (index_->IsOpen()) {
    if (index_->HeaderChanged()) return;
    for (int slot = 0; slot < KeySlotCount; ++slot)
      for (const auto& page : index_->CachedPages(slot))
        if (page->Changed() && page->PageOffset() != 0) return;
  }
  if (HasBlobFields() && blob_->IsOpen()) {
    if (blob_->HeaderChanged()) return;
    if (blob_->HasModifiedBlocks()) return;
  }
  // Forced to the disk, everything the mark covered gets there before it goes.
  SyncAllWrites();
  writeMark_.Put(1);
  writeMark_.SetStands(false);
}

}  // namespace vdb
