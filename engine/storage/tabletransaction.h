// The transaction of one open table over its commit journal
// (tabletransaction.cpp): starting, committing and rolling back, the
// journal's begin, seal and replay into the files, and the finish of a
// commit that a failed write or a writer that died left part-way. TDataFile
// owns one TTableTransaction and forwards its transaction members to it.
//
// A transaction keeps every change in the caches: the first change takes the
// transaction write lock (no other process writes the table until the end),
// and the changes skip their flush while it is held. Commit writes everything
// with forced headers, so that other processes see the change counters move;
// rollback drops the caches and reads the headers again, which leaves the
// table as it is on disk: as before the transaction.
//
// Invariants:
//   - the journal is active only while the table is open, on disk and
//     writable, and not being created or repaired; while it is, the three
//     files write into it (slots 0 data, 1 index, 2 BLOB) and nothing
//     reaches a file before the journal is sealed in "name.TXJ";
//   - the data file's write mark stands on disk from the first write of a
//     sealed journal into the files until the last; the mark as it stood
//     when the journal began comes back when the journal goes unapplied;
//   - a commit whose seal or first write failed has not begun: a transaction
//     goes on (to commit again or roll back), and a single flush drops its
//     changes, or on an exclusive table keeps them for the next flush;
//   - a commit sealed but not written whole is left (CommitLeft): the next
//     read or write of any of the three files finishes it from the spill
//     file first;
//   - while the transaction spills (Spilling), its caches evict into the
//     journal, which then holds a sixteenth of the budget in memory.
// The transaction sees the table through its context (tablecontext.h), its
// locks (tablelocks.h) and its write mark (writemark.h); what depends on the
// record cache (spilling the caches over the budget, dropping the changes of
// a failed commit, reloading after a finished one) stays with TDataFile,
// which the transaction drives through TTableCaches.
#pragma once

#include <cstddef>
#include <functional>

#include "engine/storage/tablecontext.h"
#include "engine/storage/tablelocks.h"
#include "engine/storage/writejournal.h"
#include "engine/storage/writemark.h"
#include "platform/rtl/types.h"

namespace vdb {

// The caches of the table a transaction drives, which implements it.
class TTableCaches {
 public:
  // Gives back the use counts the record buffers hold.
  virtual void ReleaseCachedRecords() = 0;
  // Writes what the caches hold changed: into the journal while one is
  // active, with the headers as asked.
  virtual void FlushCaches(bool adjust, bool forceDataHeader, bool forceIndexHeader) = 0;
  // What the three files were given, to the system; with the table's
  // forced flushes, to the disk (SyncCachedWrites).
  virtual void FlushToSystem() = 0;
  virtual void SyncCachedWrites() = 0;
  // Keeps the current record cached over the commit or the lock.
  virtual void KeepCurrentRecord() = 0;
  // Drops what the caches hold beyond the files (a failed commit, a
  // rollback) and returns to the current bookmark.
  virtual void DropCachedChanges() = 0;
  // False while the table is being created or repaired: its writes go to
  // the files directly.
  virtual bool JournalAllowed() const = 0;
  // Every write is forced to the disk (the table's ForceBufferFlush).
  virtual bool ForcesWrites() const = 0;
  // Lets go of the transaction's write byte, the cursor's place put off by
  // a delete found first.
  virtual void EndTransactionLock() = 0;

 protected:
  ~TTableCaches() = default;
};

class TTableTransaction {
 public:
  TTableTransaction(const TTableContext& table, TTableLocks& locks, TWriteMark& mark, TTableCaches& caches)
      : table_(table), locks_(locks), mark_(mark), caches_(caches) {}
  // The spill file of the table `tableName`: "name.TXJ".
  static AnsiString JournalFileName(const AnsiString& tableName);
  TTableTransaction(const TTableTransaction&) = delete;
  TTableTransaction& operator=(const TTableTransaction&) = delete;

  // --- the transaction ---------------------------------------------------------------
  void Start();
  // Taken by the first change inside a transaction.
  void Lock();
  void Commit();
  void Rollback();
  void Unlock();
  bool Active() const { return active_; }
  bool Changed() const { return changed_; }
  void NoteChanged() { changed_ = true; }
  void SetFlags(bool active, bool changed) {
    active_ = active;
    changed_ = changed;
  }

  // --- the commit journal ------------------------------------------------------------
  bool JournalWanted() const;
  void BeginJournal();
  void DiscardJournal();
  void CommitJournal();
  // Replays a sealed journal left by a writer that died (the files under
  // the write byte), deletes one left unsealed; true when it replayed.
  bool FinishLeftCommit(bool writeByteHeld);
  void FinishCommitBeforeReading();
  void CloseJournal();
  // A commit of this table sealed, but not written whole: its spill file
  // is finished before anything else reads or writes the files.
  bool CommitLeft() const { return commitLeft_; }
  void LeaveCommit(bool left);
  void FinishOwnLeftCommit();

  TWriteJournal& Journal() { return journal_; }
  const TWriteJournal& Journal() const { return journal_; }
  size_t Budget() const { return budget_; }
  void SetBudget(size_t bytes) {
    budget_ = bytes;
    journal_.SetBudget(bytes / 2);
  }
  bool Spilling() const { return spilling_; }
  void SetSpilling(bool on) { spilling_ = on; }

  // Called after each write a commit's replay makes; empty means none.
  static void SetReplayHook(std::function<void()> hook);

 private:
  // Writes the journal into the files: the one held (fromSpillFile false) or
  // the sealed spill file a writer left; Replay's outcome.
  // With writtenHeader, a write within the data header that would put
  // exactly those bytes (written already) is left out.
  int ReplayJournal(bool fromSpillFile, TFileHandler& index, TFileHandler* blob,
                    const std::function<TFileHandler*()>& openBlob, const Byte* writtenHeader = nullptr);

  const TTableContext& table_;
  TTableLocks& locks_;
  TWriteMark& mark_;
  TTableCaches& caches_;
  bool active_ = false;
  bool changed_ = false;
  TWriteJournal journal_;
  size_t budget_ = 0;
  bool spilling_ = false;
  // The write mark as it stood when the journal began.
  bool journalWriteMarked_ = false;
  bool commitLeft_ = false;
  bool finishingLeft_ = false;
};

}  // namespace vdb
