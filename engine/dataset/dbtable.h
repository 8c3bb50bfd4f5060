// The table component: the dataset through which an application opens one
// table of a database directory. It names the table, chooses the index (by
// name or by field list), finds by key, sets ranges, follows a master table,
// locks the table, reads the table's header facts, and creates, empties,
// deletes, renames and copies tables and adds and removes their indexes.
//
// Every operation that needs the table's files builds a TDataFile from the
// database's directory and TableName (found ignoring case, as the file layer
// does) with the component's modes; while a table opens, the session of its
// database answers password requests.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/dbdataset.h"
#include "engine/dataset/dbmasterlink.h"
#include "engine/dataset/dbrestructure.h"
#include "engine/storage/datafile.h"

class TStrings;

namespace vdb {

// How much of a filter the indexes serve.
enum TFilterOptimizeLevel : Byte { foNone, foPartial, foFull };

using TProgressEvent = TEvent<void(TObject* Sender, Integer CurrentRecord, Word PercentDone)>;
using TDataLostEvent = TEvent<void(TObject* Sender, TDataLossCause Cause, const std::string& ContextInfo,
                                   bool& ContinueRestructure, bool& StopAsking)>;
using TLogEvent = TEvent<void(TObject* Sender, const std::string& LogMessage)>;

class TVDBTable : public TVDBDBDataSet, public TRestructureSource {
  VELMORA_CLASS(TVDBTable, TVDBDBDataSet)
 public:
  explicit TVDBTable(TComponent* AOwner = nullptr);
  ~TVDBTable() override;

  // ---- settings ----
  std::string EngineVersion() const { return "1.18"; }
  void SetEngineVersion(const std::string&) {}
  // The next open is for this process alone. Only while closed.
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool Value);
  // Field names separated by semicolons (matched ignoring case) that select
  // the index on those fields; "" is the primary order.
  std::string IndexFieldNames() const { return indexByFields_ ? indexString_ : std::string(); }
  void SetIndexFieldNames(const std::string& Value);
  // The index of that name; "" is the primary order.
  std::string IndexName() const { return indexByFields_ ? std::string() : indexString_; }
  void SetIndexName(const std::string& Value);
  bool InMemory() const { return inMemory_; }
  void SetInMemory(bool Value);
  bool StrictChangeDetection() const { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool Value);
  // Open read-only; after an open it holds what the engine granted.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool Value);
  // Relative to the database's directory; the data file's extension is ".DAT".
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& Value);
  // Record-lock tries and the milliseconds between them; they apply to the
  // next record lock, also of an open table.
  Byte LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(Byte Value);
  Word LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(Word Value);
  bool ForceBufferFlush() const { return forceBufferFlush_; }
  void SetForceBufferFlush(bool Value);

  // ---- master/detail ----
  TDataSource* MasterSource() const { return GetDataSource(); }
  // Refuses a source that depends on this table ("Circular datalinks are not
  // allowed").
  void SetMasterSource(TDataSource* Value);
  const std::string& MasterFields() const { return masterLink_->FieldNames(); }
  void SetMasterFields(const std::string& Value);
  TVDBMasterDataLink* MasterLink() const { return masterLink_.get(); }

  // ---- events ----
  TProgressEvent OnRepairProgress;
  TProgressEvent OnIndexProgress;
  TProgressEvent OnRestructureProgress;
  TDataLostEvent OnDataLost;
  TLogEvent OnRepairLog;

  // ---- table and index information ----
  // TableName: the name messages about the table's indexes give.
  std::string GetTableName() const override { return tableName_; }
  // The names of the secondary indexes (the primary index has no name).
  void GetIndexNames(TStrings* List);
  // True when the table is open or its files exist.
  bool Exists();

  // ---- keys and ranges (open table) ----
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  bool FindKey(std::initializer_list<TVarRec> KeyValues) { return FindKey(std::vector<TVarRec>(KeyValues)); }
  bool FindKey(const std::vector<TVarRec>& KeyValues);
  void FindNearest(std::initializer_list<TVarRec> KeyValues) { FindNearest(std::vector<TVarRec>(KeyValues)); }
  void FindNearest(const std::vector<TVarRec>& KeyValues);
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<TVarRec>& StartValues, const std::vector<TVarRec>& EndValues);
  // Puts this table on the record Table is on; both must name the same table
  // of the same database.
  void GotoCurrent(TVDBTable* Table);

  // ---- locks (open table) ----
  void LockTable();
  void UnlockTable();
  bool LockSemaphore(Integer Number);
  bool UnlockSemaphore(Integer Number);
  bool TableIsLocked();
  bool RecordIsLocked();

  // ---- header facts ----
  // Records in the table, whatever ranges and filters are in effect.
  Integer PhysicalRecordCount();
  Word LanguageID();
  Word SortID();
  Cardinal BLOBBlockSize();
  bool Encrypted();
  std::string Password();
  std::string Description();
  TDateTime LastUpdated();
  // How much of the active filters the indexes serve.
  TFilterOptimizeLevel FilterOptimizeLevel();
  // Read from the open table, or from the files of a closed one.
  std::string VersionNum();
  std::string UserMajorVersion();
  std::string UserMinorVersion();

  // ---- creation and maintenance ----
  // Creates the table's files from FieldDefs (or, when empty, the persistent
  // data fields) and IndexDefs, whose first entry is the primary key;
  // existing files of the table are replaced. Only while closed.
  void CreateTable();
  void DeleteTable();
  void EmptyTable();
  // A NewTableName without a directory names a table of the database's
  // directory; TableName then becomes the new name with its ".DAT".
  void RenameTable(const std::string& NewTableName);
  void CopyTable(const std::string& NewTableName);
  void AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options);
  // "" (the primary index) is refused with the engine's error.
  void DeleteIndex(const std::string& Name);
  // Rebuilds the closed table's header counts, record IDs, BLOB chains and
  // indexes from its records; OnRepairProgress and OnRepairLog follow it.
  void RepairTable();

  // ---- restructure (dbtablerestructure.cpp) ----
  // The lists RestructureTable encodes; they keep their contents across open
  // and close, and are filled only by their Update (and the index list's
  // lookups, when it was edited).
  TRestructureFieldDefs& RestructureFieldDefs();
  TRestructureIndexDefs& RestructureIndexDefs();
  void SetRestructureFieldDefs(const TRestructureFieldDefs& Value);
  void SetRestructureIndexDefs(const TRestructureIndexDefs& Value);
  void UpdateRestructureFieldDefs() override;
  void UpdateRestructureIndexDefs() override;
  std::string RestructureTableName() const override { return tableName_; }
  void EncodeRestructureFieldDefinition(TFieldDefinition& FieldDef, const TRestructureFieldDef& Def);
  void EncodeRestructureKeyDefinition(TKeyDefinition& KeyDef, const TRestructureIndexDef& Def);
  // Gives the closed table the structure of the two lists (the first index
  // is the primary one) with the records kept; OnRestructureProgress and
  // OnDataLost follow it. DeleteOldFiles false keeps the old files as
  // ".DBK", ".IBK" and ".BBK".
  void RestructureTable(Word LanguageID, Word SortID, Word UserMajorVersion, Word UserMinorVersion, bool Encrypted,
                        const std::string& Password, const std::string& Description, Word BlobBlockSize,
                        bool DeleteOldFiles);

  // Between the framework's index options and a key definition. Field names
  // come from FieldDefs; a key holds at most 16 fields.
  void EncodeKeyDefinition(TKeyDefinition& KeyDef, const std::string& Name, const std::string& Fields,
                           TIndexOptions Options);
  void DecodeKeyDefinition(const TKeyDefinition& KeyDef, Byte KeyNumber, std::string& Name, std::string& Fields,
                           TIndexOptions& Options);
  // A framework field definition as an engine one. A size above 255, which
  // the definition cannot hold, is refused.
  void EncodeFieldDefinition(TFieldDefinition& FieldDef, const std::string& Name, TFieldType DataType, int Size);

 protected:
  void DataEvent(TDataEvent Event, std::intptr_t Info) override;
  void DoOnNewRecord() override;
  bool GetCanModify() const override;
  TDataSource* GetDataSource() const override;
  void InitFieldDefs() override;
  void UpdateIndexDefs() override;
  TDataFile* CreateHandle() override;
  void DestroyHandle() override;
  void DestroyLookupCursor() override;
  TDataFile* GetLookupCursor(const std::string& KeyFields, bool CaseInsensitive) override;
  void PrepareCursor() override;

  // A new open table on IndexName; nothing is left behind on failure.
  TDataFile* GetHandle(const std::string& IndexName);
  // The index name an index string stands for.
  std::string GetIndexParams(const std::string& IndexString, bool ByFields);
  void SetIndex(const std::string& Value, bool ByFields);
  void CheckMasterRange();
  void MasterChanged(TObject* Sender);
  void MasterDisabled(TObject* Sender);
  void SetTableLock(bool Lock);

  // A data file for the table's files with the component's modes; the
  // caller holds a database flag.
  std::unique_ptr<TDataFile> MakeDataFile(bool Exclusive, bool ReadOnly);
  // The session of the database answers the file's password requests.
  void InstallPasswordCallback(TDataFile& File);
  // Opens it with the session of the database answering password requests.
  void OpenDataFile(TDataFile& File);
  // Opens the table's files on their own for one piece of work and closes them
  // again; a failing close never hides the work's own error.
  void WithDataFile(bool Exclusive, bool ReadOnly, const std::function<void(TDataFile&)>& Work);
  void WithStructure(int Flag, const std::function<void(TDataFile&)>& Work);
  // Runs a change of the table's keys with the progress events installed: on the
  // open cursor, which then takes up the component's index again, or on the
  // closed table's files. The index definitions are read again afterwards.
  void ChangeKeys(const std::function<void(TDataFile&)>& Change);
  // Installs the progress and log events on a data file, and removes them.
  void InstallIndexProgress(TDataFile& File);
  void RemoveIndexProgress(TDataFile& File);
  // Re-selects the component's index on the open cursor after the cursor's
  // keys changed underneath it.
  void ReselectIndexAfterKeyChange();

 protected:
  struct TReleaseDBFlag {
    TVDBTable* table;  // null: the flag was held already and stays
    int flag;
    void operator()() const {
      if (table) table->SetDBFlag(flag, false);
    }
  };
  // Holds one database flag for the length of a scope, unless it is held
  // already. Letting go of the database writes nothing: the maintenance's
  // result stands whatever the release meets, so nothing calls Close().
  class TDBFlagScope : public TCleanup<TReleaseDBFlag> {
   public:
    TDBFlagScope(TVDBTable& table, int flag) : TCleanup(Hold(table, flag)) {}

   private:
    static TReleaseDBFlag Hold(TVDBTable& table, int flag) {
      if (table.DBFlags() & (1u << flag)) return {nullptr, flag};
      table.SetDBFlag(flag, true);
      return {&table, flag};
    }
  };

 private:
  std::string ReadVersion(TDataFile::TVersionType Type);

  std::unique_ptr<TVDBMasterDataLink> masterLink_;
  std::unique_ptr<TRestructureFieldDefs> restructureFieldDefs_;
  std::unique_ptr<TRestructureIndexDefs> restructureIndexDefs_;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool inMemory_ = false;
  bool strictChangeDetection_ = false;
  bool indexByFields_ = false;
  std::string tableName_;
  std::string indexString_;
  TDataFile* lookupCursor_ = nullptr;
  std::string lookupKeyFields_;
  bool lookupCaseIns_ = false;
  bool forceBufferFlush_ = false;
  Byte lockRetryCount_ = 15;
  Word lockWaitTime_ = 100;
};

}  // namespace vdb
