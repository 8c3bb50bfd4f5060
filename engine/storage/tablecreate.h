// Creating a table's files and keeping them as one unit (rename, copy,
// empty), as functions over the table.
//
// Invariants:
//   - the checks (VerifyTable*) are the rules every stored field and key
//     definition obeys; they complete the caller's definitions (names
//     trimmed, storage sizes, offsets, key lengths), so that the vectors
//     hold the final definitions afterwards;
//   - CreateTableFiles takes a closed, Exclusive, writable table: keys[0] is
//     the primary key (no fields: none, when primaryKeyOptional), keys[1..]
//     the secondary keys. Afterwards the table is closed again, or with
//     leaveOpen open as OpenFile leaves it; a failure leaves no file behind;
//   - a rename that fails part-way renames back what it renamed;
//   - a copy is made under the table's read lock, and nothing is copied
//     while the table is closed or inside a transaction;
//   - emptying needs the open table exclusive and writable.
//
// The TDataFile members CreateDataFile, VerifyStructureInformation,
// VerifyFieldInformation, VerifyIndexInformation, RenameDataFile,
// CopyDataFile and EmptyDataFile forward here.
#pragma once

#include <vector>

#include "engine/storage/datafile.h"

namespace vdb {

void CreateTableFiles(TDataFile& table, Word languageID, Word sortID, Word userMajorVersion, Word userMinorVersion,
                      bool encrypted, const AnsiString& password, const AnsiString& description, Word blobBlockSize,
                      std::vector<TFieldDefinition>& fields, std::vector<TKeyDefinition>& keys, bool primaryKeyOptional,
                      bool leaveOpen = false);
void VerifyTableStructure(TDataFile& table, Word languageID, Word sortID, bool encrypted, const AnsiString& password,
                          Word blobBlockSize, std::vector<TFieldDefinition>& fields, std::vector<TKeyDefinition>& keys,
                          bool primaryKeyOptional);
void VerifyTableFields(TDataFile& table, Word languageID, Word sortID, bool assignOffsets,
                       std::vector<TFieldDefinition>& fields);
void VerifyTableKeys(TDataFile& table, Word languageID, Word sortID, const std::vector<TFieldDefinition>& fields,
                     std::vector<TKeyDefinition>& keys, bool primaryKeyOptional);
// The closed table's files under a new name.
void RenameTableFiles(TDataFile& table, const AnsiString& newName);
// The open table's files copied under another name; an in-memory table's
// copy is in memory too unless toDisk.
void CopyTableFiles(TDataFile& table, const AnsiString& newName, bool toDisk = false);
// Removes every record of the open, exclusive table.
void EmptyTableFiles(TDataFile& table);

}  // namespace vdb
