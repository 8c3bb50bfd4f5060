// Adding and removing an index key on an open table, as functions over the
// table (tablekeys.cpp): the index file defines or clears the key slot, and
// these fill a new key with the keys of every live record.
//
// Invariants:
//   - the table is open exclusively and writable (erFileInUse,
//     erNeedExclusive, erAccessDenied otherwise), and each build runs under
//     its write lock with the key that was current selected again at the end;
//   - a record whose key violates a new unique key refuses the key with
//     erKeyViolation, leaving the table as it was; a record that cannot be
//     read is left out;
//   - a new primary key brings the system key and the free-record chain
//     with it, and removing the primary key empties the system key;
//   - the key passed in receives its key length and field count;
//     afterwards, unless no new record IDs are handed out (a restructure),
//     the new key is selected at the beginning, and after a removal the
//     primary key is.
//
// TDataFile::AddPrimaryKey, AddSecondaryKey, DeletePrimarySecondaryKey and
// DeletePrimarySecondaryKeyByIndex forward here.
#pragma once

#include "engine/storage/datafile.h"

namespace vdb {

void AddTablePrimaryKey(TDataFile& table, TKeyDefinition& key);
void AddTableSecondaryKey(TDataFile& table, TKeyDefinition& key);
// Removes the key of that name (the primary key for a blank name); with
// removeSlot the later secondary keys move up one slot.
void DeleteTableKey(TDataFile& table, const AnsiString& name, bool removeSlot);
void DeleteTableKeyByIndex(TDataFile& table, Byte keyNo, bool removeSlot);
// The system key built anew: one entry per record slot, live or deleted,
// and the free-record chain through the deleted slots.
void BuildTableSystemKey(TDataFile& table);

}  // namespace vdb
