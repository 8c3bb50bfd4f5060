// The parts of a TDataFile that the units working over a table from outside
// it (tablecreate, tablerepair, tablerestructure, tableclone, tablekeys) and
// its recovery (tablerecovery) reach beyond its public members: one door, so that what
// they may touch is listed here and nowhere else. Only those units include
// this header.
#pragma once

#include <vector>

#include "engine/storage/datafile.h"

namespace vdb {

class TDataFileInternals {
 public:
  // The stored record size, laid anew by a repair from the definitions.
  static Word& RecordSize(TDataFile& table) { return table.recordSize_; }
  // The stored field definitions, mended in place by a repair.
  static std::vector<TFieldDefinition>& Fields(TDataFile& table) { return table.layout_.StoredFieldsToChange(); }
  // The table is the in-memory copy a verify-only repair works on.
  static bool& RepairingCopy(TDataFile& table) { return table.repairingCopy_; }
  // A failed repair keeps the write mark on the table's close.
  static bool& KeepWriteMark(TDataFile& table) { return table.keepWriteMark_; }
  // Table creation at work: its flushes write the new files directly.
  static bool& Creating(TDataFile& table) { return table.creating_; }
  // Creation lays a new table's state out from the definitions it checked.
  static bool& Temporary(TDataFile& table) { return table.temporary_; }
  static TFieldFlags& Flags(TDataFile& table) { return table.layout_.flags_; }
  static void ResetOpenState(TDataFile& table) { table.ResetOpenState(); }
  static void SetUpFromHeader(TDataFile& table) { table.SetUpFromHeader(); }
  static void ClearRecordCache(TDataFile& table) { table.cache_.clear(); }
  // A clone takes its original's logical layout and makes its filters
  // again from what they were made of.
  static const std::vector<TFieldDefinition>& LogicalFields(const TDataFile& table) {
    return table.layout_.LogicalFields();
  }
  using TFilterRecipe = TDataFile::TFilterRecipe;
  static const std::vector<TFilterRecipe>& FilterRecipes(const TDataFile& table) { return table.filterRecipes_; }
  // The commit journal around a key rebuild, which reaches the files as one
  // commit.
  static bool JournalWanted(const TDataFile& table) { return table.transaction_.JournalWanted(); }
  static void BeginJournal(TDataFile& table) { table.transaction_.BeginJournal(); }
  static void CommitJournal(TDataFile& table) { table.transaction_.CommitJournal(); }
  static void DiscardJournal(TDataFile& table) { table.transaction_.DiscardJournal(); }
  // A key filled from the records stops at the end of what the file holds;
  // a key removed sends the cursor back to the primary key.
  static Int64 RecordOffset(const TDataFile& table, Integer recordNumber) { return table.RecordOffset(recordNumber); }
  static void ChangeKey(TDataFile& table, Byte keyNo) { table.ChangeKey(keyNo); }
  // Recovery (tablerecovery.h) looks at the write mark, and at the mark the
  // header showed at open, and reads the caches again after it finished a
  // commit left part-way.
  static TWriteMark& WriteMark(TDataFile& table) { return table.writeMark_; }
  static Byte WriteMarkRead(const TDataFile& table) { return table.writeMarkRead_; }
  static void ReloadAfterFinishedCommit(TDataFile& table) { table.ReloadAfterFinishedCommit(); }
};

}  // namespace vdb
