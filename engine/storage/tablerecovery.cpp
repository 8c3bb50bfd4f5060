// Recovery of a table that a writer left part-way (tablerecovery.h).
#include "engine/storage/tablerecovery.h"

#include "engine/storage/datafileinternals.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/scope.h"

namespace vdb {

void CheckWriteMarkAtOpen(TDataFile& table) {
  TDataFileInternals::WriteMark(table).SetStands(false);
  // The header was read just before: its byte serves as the first look.
  if (table.InMemory() || table.RepairInProgress() || TDataFileInternals::WriteMarkRead(table) != WriteInProgressMark)
    return;
  if (!table.Exclusive()) {
    // A writer at work holds the write byte while its mark stands.
    if (!table.WriteLock()) table.RaiseTable(erLockFailure);
    TCleanup unlock([&table] { table.WriteUnlock(); });
    const bool marked = table.WriteMarkOnDisk();
    if (!marked) table.ReadHeader();
    unlock.Close();
    if (!marked) return;
  }
  table.RaiseTable(erTableDamaged);
}

void RefuseIfLeftDamaged(TDataFile& table) {
  if (table.InMemory() || TDataFileInternals::WriteMark(table).Stands() || table.RepairInProgress() ||
      !table.WriteMarkOnDisk())
    return;
  // A writer that died after sealing its commit: finished under the write
  // byte this lock holds, and read again.
  if (table.Transaction().FinishLeftCommit(true) && !table.WriteMarkOnDisk()) {
    TDataFileInternals::ReloadAfterFinishedCommit(table);
    return;
  }
  if (table.TransactionLocked() && !table.WriteLocked()) {
    table.Locks().ForgetTransactionLock();
    table.WriteUnlock();
  } else {
    table.WriteUnlockDataFile();
  }
  table.RaiseTable(erTableDamaged);
}

}  // namespace vdb
