// The clone of a table: a second cursor on its files.
//
// CloneTable opens a new TDataFile on the open table's files, not
// exclusive, with the table's field layout, index, range, filters (their
// expressions and callbacks added again, active where active in the table)
// and position. Invariants:
//   - the clone shares nothing with its original but the files, and sees
//     the original's writes through change detection, as any other cursor;
//   - a table open exclusively has no clone (erAccessDenied), nor one with a
//     filter given as a token tree (erInvalidFilter), nor a closed one
//     (erFileInUse);
//   - under strict change detection the clone is made under the original's
//     read lock.
#pragma once

#include <memory>

#include "engine/storage/datafile.h"

namespace vdb {

std::unique_ptr<TDataFile> CloneTable(TDataFile& table);

}  // namespace vdb
