// Recovery of a table that a writer left part-way, as functions over the
// table: the checks of the data file's write mark (datafilecrash.cpp) when
// the table opens and when it is written next.
//
// Invariants:
//   - a table whose mark stands on disk is never used as if it were sound: it
//     is refused with erTableDamaged until a repair runs to its end, unless
//     it is in memory or being repaired;
//   - the mark is read again under the data file's write byte before a
//     shared table is refused, so that a writer still at work is waited for
//     (erLockFailure when it keeps the byte); an exclusive open needs no lock;
//   - a mark left by a writer that died after sealing its commit is not a
//     refusal: the commit is finished from its spill file under the write
//     byte, and the caches and the cursor read again;
//   - a refusal lets go of the write locks the write had taken.
//
// TDataFile calls them from its open and TTableLocks before a write.
#pragma once

#include "engine/storage/datafile.h"

namespace vdb {

// Right after the header is read at open: refuses the table when the mark
// of a writer that died stands.
void CheckWriteMarkAtOpen(TDataFile& table);

// Under the write byte, before the first change of a write: finishes the
// sealed commit of a writer that died, or refuses a table it left damaged.
void RefuseIfLeftDamaged(TDataFile& table);

}  // namespace vdb
