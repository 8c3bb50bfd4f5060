// Repair of a table's files, as a function over the table.
//
// RepairTableFiles checks a closed table's three files against each other
// and rebuilds what can be derived from the records: header counts, field
// offsets, record IDs, BLOB chains, the free-record chain and every index
// key. Invariants:
//   - the table is closed before and after, Exclusive, and writable unless
//     verifyOnly; an in-memory table is left alone;
//   - verifyOnly changes no byte of the files: it runs on an in-memory copy
//     and reports each finding as "error not fixed";
//   - a repair that finds nothing to mend leaves the files as they were, to
//     the byte, and one that fails part-way leaves the write mark standing,
//     so that the table is refused until a repair runs to its end;
//   - each finding is one line to the repair-log callback, the record pass
//     reports its progress to the repair-progress callback.
//
// TDataFile::RepairDataFile forwards here.
#pragma once

#include "engine/storage/datafile.h"

namespace vdb {

void RepairTableFiles(TDataFile& table, bool verifyOnly);

// Run by the open of a table under repair right after its field definitions
// are read: the header's sizes and counts that an ordinary open refuses are
// derived again from the definitions and the file's length.
void RepairHeaderAtOpen(TDataFile& table);

}  // namespace vdb
