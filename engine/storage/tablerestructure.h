// Restructure of a table's files, as functions over the table.
//
// RestructureTableFiles gives a closed, exclusive, writable table a new
// structure (the arguments as CreateTableFiles takes them; a field that
// stays carries its old field number, which pairs it with its old self).
// Invariants:
//   - a change of names, descriptions, the password or the user versions
//     only is written into the table's own header and definitions;
//   - a change of keys alone rebuilds the index in place, as one commit,
//     with the old index file kept as ".IBK"; records keep their numbers
//     and IDs;
//   - any other change copies the records into a new table of the new
//     structure, which replaces the table only when the copy ran to its
//     end; the old files remain as ".DBK", ".IBK" and ".BBK" unless
//     deleteOldFiles;
//   - a restructure that stops or fails leaves the table's files as they
//     were; what is lost goes to the data-lost callback, which may stop it,
//     and progress to the restructure-progress callback.
//
// The TDataFile members of the same names without "Table" forward here.
#pragma once

#include <vector>

#include "engine/storage/datafile.h"

namespace vdb {

void RestructureTableFiles(TDataFile& table, Word languageID, Word sortID, Word userMajorVersion, Word userMinorVersion,
                           bool encrypted, const AnsiString& password, const AnsiString& description,
                           Word blobBlockSize, std::vector<TFieldDefinition> fields, std::vector<TKeyDefinition> keys,
                           bool primaryKeyOptional, bool deleteOldFiles);

// Whether a field or a key differs in anything but its name and description
// (texts compared ignoring case).
bool FieldDefinitionChanged(const TFieldDefinition& oldField, const TFieldDefinition& newField);
bool KeyDefinitionChanged(const TKeyDefinition& oldKey, const std::vector<TFieldDefinition>& oldFields,
                          const TKeyDefinition& newKey, const std::vector<TFieldDefinition>& newFields);

// Field numbers paired the old and the new fields during a copy; afterwards
// each field's number is its position, in the keys as well.
void ResyncTableFieldNumbers(TDataFile& table);

// Takes out of the table a record that a key rebuild found to break a new
// unique key (failedKey): its BLOBs are freed, its key leaves every tree
// that holds it (none of failedKey and of the keys whose bit is set in
// missingKeys, bit k for key k), its system-key entry turns deleted and its
// slot goes on the free-record chain.
void RemoveDuplicateTableRecord(TDataFile& table, TRecord* record, Byte failedKey, Cardinal missingKeys = 0);

}  // namespace vdb
