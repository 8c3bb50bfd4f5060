// TVDBTable: opening a table, choosing its index, keys, ranges, the master
// link, locks and the table's header facts. Creation and file maintenance
// are in dbtablemaint.cpp.
#include "engine/dataset/dbtable.h"

#include <algorithm>
#include <cstring>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/vdbconsts.h"
#include "engine/storage/tableclone.h"
#include "engine/storage/tablefilters.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "platform/classes/typinfo.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

// Turns the component's settings into an open data file and moves the dataset over it. Settings
// live in plain fields, and MakeDataFile copies them onto a new TDataFile whenever the files are
// needed. GetHandle makes such a file the table's cursor, while WithDataFile opens one for a
// single piece of work and closes it again. Searches, ranges and index changes act on the cursor
// first and then refresh the dataset's buffers from its new place. The master link drives the
// range code through its two events, and a separate lookup cursor is kept for searches on other
// indexes.
VELMORA_PUBLISH(
    TVDBTable,
    PublishedString<TVDBTable>(
        "EngineVersion", [](TVDBTable* t) { return t->EngineVersion(); },
        [](TVDBTable* t, const std::string& v) { t->SetEngineVersion(v); }),
    PublishedBoolean<TVDBTable>("Exclusive", &TVDBTable::Exclusive, &TVDBTable::SetExclusive),
    PublishedString<TVDBTable>(
        "IndexFieldNames", [](TVDBTable* t) { return t->IndexFieldNames(); },
        [](TVDBTable* t, const std::string& v) { t->SetIndexFieldNames(v); }),
    PublishedString<TVDBTable>(
        "IndexName", [](TVDBTable* t) { return t->IndexName(); },
        [](TVDBTable* t, const std::string& v) { t->SetIndexName(v); }),
    PublishedBoolean<TVDBTable>("InMemory", &TVDBTable::InMemory, &TVDBTable::SetInMemory),
    PublishedBoolean<TVDBTable>("StrictChangeDetection", &TVDBTable::StrictChangeDetection,
                                &TVDBTable::SetStrictChangeDetection),
    PublishedString<TVDBTable>(
        "MasterFields", [](TVDBTable* t) { return t->MasterFields(); },
        [](TVDBTable* t, const std::string& v) { t->SetMasterFields(v); }),
    PublishedObject<TVDBTable, TDataSource>(
        "MasterSource", [](TVDBTable* t) { return t->MasterSource(); },
        [](TVDBTable* t, TDataSource* v) { t->SetMasterSource(v); }),
    PublishedBoolean<TVDBTable>("ReadOnly", &TVDBTable::ReadOnly, &TVDBTable::SetReadOnly),
    PublishedString<TVDBTable>(
        "TableName", [](TVDBTable* t) { return t->TableName(); },
        [](TVDBTable* t, const std::string& v) { t->SetTableName(v); }),
    PublishedInteger<TVDBTable>("LockRetryCount", &TVDBTable::LockRetryCount, &TVDBTable::SetLockRetryCount),
    PublishedInteger<TVDBTable>("LockWaitTime", &TVDBTable::LockWaitTime, &TVDBTable::SetLockWaitTime),
    PublishedBoolean<TVDBTable>("ForceBufferFlush", &TVDBTable::ForceBufferFlush, &TVDBTable::SetForceBufferFlush),
    PublishedEvent<TVDBTable, TProgressEvent>(
        "OnRepairProgress", [](TVDBTable* t) { return t->OnRepairProgress; },
        [](TVDBTable* t, const TProgressEvent& e) { t->OnRepairProgress = e; }),
    PublishedEvent<TVDBTable, TProgressEvent>(
        "OnIndexProgress", [](TVDBTable* t) { return t->OnIndexProgress; },
        [](TVDBTable* t, const TProgressEvent& e) { t->OnIndexProgress = e; }),
    PublishedEvent<TVDBTable, TProgressEvent>(
        "OnRestructureProgress", [](TVDBTable* t) { return t->OnRestructureProgress; },
        [](TVDBTable* t, const TProgressEvent& e) { t->OnRestructureProgress = e; }),
    PublishedEvent<TVDBTable, TDataLostEvent>(
        "OnDataLost", [](TVDBTable* t) { return t->OnDataLost; },
        [](TVDBTable* t, const TDataLostEvent& e) { t->OnDataLost = e; }),
    PublishedEvent<TVDBTable, TLogEvent>(
        "OnRepairLog", [](TVDBTable* t) { return t->OnRepairLog; },
        [](TVDBTable* t, const TLogEvent& e) { t->OnRepairLog = e; }));

TVDBTable::TVDBTable(TComponent* AOwner) : TVDBDBDataSet(AOwner) {
  // The link's events capture this table's pointer, so the link must not outlive the table; the
  // table owns it and releases it in the destructor.
  masterLink_ = std::make_unique<TVDBMasterDataLink>(this);
  masterLink_->OnMasterChange = [this](TObject* Sender) { MasterChanged(Sender); };
  masterLink_->OnMasterDisable = [this](TObject* Sender) { MasterDisabled(Sender); };
}

TVDBTable::~TVDBTable() {
  // Closed while this class's handle operations still stand.
  try {
    Close();
  } catch (...) {
    // A destructor cannot raise; an owner that needs the writes closes first and hears.
  }
  // DestroyHandle drops this cursor too. The call here covers a Close that threw before getting
  // that far, and does nothing when the pointer is already null.
  DestroyLookupCursor();
  masterLink_.reset();
}

// ---- settings ------------------------------------------------------------------------------

void TVDBTable::SetExclusive(bool Value) {
  // The mode is copied to a data file when MakeDataFile builds it. Changing it on an open table
  // would leave the property and the cursor disagreeing, so an open table is refused.
  CheckInactive();
  exclusive_ = Value;
}

// An empty field list is stored with the by-fields flag off. Clearing either index property
// therefore leaves the same state, the primary order, and SetIndex sees a second clearing as no
// change.
void TVDBTable::SetIndexFieldNames(const std::string& Value) { SetIndex(Value, !Value.empty()); }

// Both index properties share one string, so setting a name also discards a field list set
// earlier, and IndexFieldNames then reads as empty.
void TVDBTable::SetIndexName(const std::string& Value) { SetIndex(Value, false); }

void TVDBTable::SetInMemory(bool Value) {
  CheckInactive();
  inMemory_ = Value;
}

void TVDBTable::SetStrictChangeDetection(bool Value) {
  CheckInactive();
  strictChangeDetection_ = Value;
}

void TVDBTable::SetReadOnly(bool Value) {
  CheckInactive();
  readOnly_ = Value;
}

void TVDBTable::SetTableName(const std::string& Value) {
  // While the component is being loaded from a stream the name is stored as it comes, without the
  // closed check and without telling anyone of a change.
  if (ComponentState().Contains(csReading)) {
    tableName_ = Value;
    return;
  }
  CheckInactive();
  tableName_ = Value;
  // The event passes through this class's DataEvent, which marks the index definitions as out of
  // date because they described the table named before.
  DataEvent(dePropertyChange, 0);
}

void TVDBTable::SetLockRetryCount(Byte Value) {
  if (Value == lockRetryCount_) return;
  lockRetryCount_ = Value;
  // An open cursor takes the new value at once; a closed table hands it over in MakeDataFile at
  // the next open.
  if (Handle() != nullptr) Handle()->LockRetryCount = Value;
}

void TVDBTable::SetLockWaitTime(Word Value) {
  if (Value == lockWaitTime_) return;
  lockWaitTime_ = Value;
  if (Handle() != nullptr) Handle()->LockWaitTime = Value;
}

void TVDBTable::SetForceBufferFlush(bool Value) {
  CheckInactive();
  if (Value != forceBufferFlush_) forceBufferFlush_ = Value;
}

// The field counts here as the last open left it: GetHandle overwrites it with what the file
// granted, so a file that is read-only by attribute blocks edits even when the property was never
// set.
bool TVDBTable::GetCanModify() const { return TVDBDBDataSet::GetCanModify() && !readOnly_; }

void TVDBTable::DataEvent(TDataEvent Event, std::intptr_t Info) {
  // The definitions are marked out of date before the base class passes the event on, so whoever
  // reacts to it by asking for them gets a new reading.
  if (Event == dePropertyChange) IndexDefs().SetUpdated(false);
  TVDBDBDataSet::DataEvent(Event, Info);
}

// ---- table file setup ------------------------------------------------------------------------

std::unique_ptr<TDataFile> TVDBTable::MakeDataFile(bool Exclusive, bool ReadOnly) {
  // The file is only configured here, not opened. Exists and ReadVersion use it in that state; the
  // other callers pass it to OpenDataFile.
  auto file = std::make_unique<TDataFile>();
  std::string directory = Database() != nullptr ? Database()->Directory() : std::string();
  // Without a database, or with an empty directory, the table name is used as the whole file name.
  file->SetFileName(directory.empty() ? tableName_ : AddBS(directory) + tableName_);
  file->SetInMemory(inMemory_);
  file->SetStrictChangeDetection(strictChangeDetection_);
  file->SetForceBufferFlush(forceBufferFlush_);
  file->LockRetryCount = lockRetryCount_;
  file->LockWaitTime = lockWaitTime_;
  file->SetExclusive(Exclusive);
  file->SetReadOnly(ReadOnly);
  return file;
}

void TVDBTable::InstallPasswordCallback(TDataFile& File) {
  TVDBSession* session = DBSession();
  // The session is looked up once, when the callback is installed. Without a session the callback
  // answers false, meaning that no password was supplied.
  File.SetPasswordCallback(this, [session](TObject*) { return session != nullptr && session->GetPassword(); });
}

void TVDBTable::OpenDataFile(TDataFile& File) {
  InstallPasswordCallback(File);
  // The callback is taken off again when the scope ends, also when OpenFile throws, so the file
  // does not keep a session pointer beyond the opening.
  TScopeExit forget([&] { File.SetPasswordCallback(nullptr, nullptr); });
  File.OpenFile();
}

void TVDBTable::WithDataFile(bool Exclusive, bool ReadOnly, const std::function<void(TDataFile&)>& Work) {
  std::unique_ptr<TDataFile> file = MakeDataFile(Exclusive, ReadOnly);
  OpenDataFile(*file);
  try {
    Work(*file);
  } catch (...) {
    try {
      file->Close();
    } catch (...) {
      // The work's failure is the one raised: the caller hears that the work did not finish.
    }
    throw;
  }
  // This close stands outside the try block on purpose: after successful work a failing close is
  // an error of its own and must reach the caller.
  file->Close();
}

// ---- opening and field information -------------------------------------------------------------

TDataFile* TVDBTable::CreateHandle() {
  if (tableName_.empty()) DatabaseError(SNoTableName, this);
  // The files may have changed while the table was closed, so the definitions are read again.
  // There is no handle yet, so when an index is chosen UpdateIndexDefs reads them through a
  // temporary file that is closed before GetHandle opens the real one.
  IndexDefs().SetUpdated(false);
  return GetHandle(GetIndexParams(indexString_, indexByFields_));
}

TDataFile* TVDBTable::GetHandle(const std::string& IndexName) {
  std::unique_ptr<TDataFile> file = MakeDataFile(exclusive_, readOnly_);
  OpenDataFile(*file);
  try {
    // A table opened while its database is in a transaction joins it here, before the cursor is
    // handed out, so its later changes belong to that transaction.
    if (Database() != nullptr && Database()->InTransaction()) file->StartTransaction();
    readOnly_ = file->ReadOnly() || file->ReadOnlyByAttribute();
    file->SetKeyName(IndexName);
  } catch (...) {
    try {
      file->Close();
    } catch (...) {
      // The failure that led here is the one raised; this new cursor holds no change.
    }
    throw;
  }
  // Up to this point the unique pointer frees the file on any failure. From here the caller owns
  // the raw pointer.
  return file.release();
}

void TVDBTable::PrepareCursor() {
  // Called for its effect, not its result: when an index is chosen it brings the index definitions
  // up to date. The cursor was already put on that index by GetHandle.
  GetIndexParams(indexString_, indexByFields_);
  CheckMasterRange();
}

void TVDBTable::DestroyHandle() {
  // The lookup cursor is a clone of the main one, so it goes before the cursor it was made from.
  DestroyLookupCursor();
  TVDBDBDataSet::DestroyHandle();
}

void TVDBTable::InitFieldDefs() {
  // Keeps the database in use for the length of this call. If the flag was held already, the scope
  // leaves it set on the way out.
  TDBFlagScope connected(*this, 4);
  if (tableName_.empty()) DatabaseError(SNoTableName, this);
  FieldDefs().Clear();
  auto read = [this](TDataFile& file) {
    const Word count = file.GetLogicalFieldCount();
    // Logical field numbers start at 1, so the count itself is the last valid number.
    for (Word n = 1; n <= count; ++n) {
      TFieldDefinition definition;
      file.GetFieldDefinition(true, n, definition);
      AddFieldDefinition(definition, definition.Required != 0, n);
    }
  };
  if (Handle() != nullptr) {
    read(*Handle());
    return;
  }
  // A closed table is opened shared, whatever the Exclusive setting says, because only its
  // definitions are read.
  WithDataFile(false, readOnly_, read);
}

void TVDBTable::UpdateIndexDefs() {
  if (IndexDefs().Updated()) return;
  TDBFlagScope connected(*this, 5);
  // Field definitions come first because DecodeKeyDefinition takes the field names of a key from
  // them.
  FieldDefs().Update();
  auto read = [this](TDataFile& file) {
    IndexDefs().Clear();
    const bool primary = !file.IndexFile().GetNoPrimaryKey();
    // Key 0 is the primary index and the count covers only the secondary ones, hence the inclusive
    // end. With a count of 2 the loop visits 0, 1 and 2, or lists just 1 and 2 when there is no
    // primary key.
    for (int k = 0; k <= file.GetKeyCount(); ++k) {
      // A table without a primary key has no primary index to list.
      if (k == 0 && !primary) continue;
      TKeyDefinition definition;
      file.GetKeyDefinition(static_cast<Byte>(k), definition);
      std::string name, fields;
      TIndexOptions options;
      DecodeKeyDefinition(definition, static_cast<Byte>(k), name, fields, options);
      IndexDefs().Add(name, fields, options);
    }
  };
  if (Handle() != nullptr) {
    read(*Handle());
  } else {
    WithDataFile(false, readOnly_, read);
  }
  // Set only after the reading succeeded. If it throws, the definitions stay marked as out of date
  // and the next call tries again.
  IndexDefs().SetUpdated(true);
}

void TVDBTable::GetIndexNames(TStrings* List) {
  IndexDefs().Update();
  TUpdating updating(List);
  List->Clear();
  for (int i = 0; i < IndexDefs().Count(); ++i)
    if (!IndexDefs()[i]->Name().empty()) List->Add(IndexDefs()[i]->Name());
  updating.Close();
}

bool TVDBTable::Exists() {
  // An open table answers without looking at the disk, and a missing name gives false where
  // opening would raise an error.
  if (Active()) return true;
  if (tableName_.empty()) return false;
  TDBFlagScope connected(*this, 3);
  std::unique_ptr<TDataFile> file = MakeDataFile(false, false);
  return file->Exists();
}

// ---- index selection ---------------------------------------------------------------------------

std::string TVDBTable::GetIndexParams(const std::string& IndexString, bool ByFields) {
  if (IndexString.empty()) return std::string();
  IndexDefs().Update();
  // A field list is turned into the name of the index on those fields. If that is the primary
  // index the result is empty, which again selects the primary order.
  if (ByFields) return IndexDefs().FindIndexForFields(IndexString)->Name();
  return IndexString;
}

void TVDBTable::SetIndex(const std::string& Value, bool ByFields) {
  if (Active()) CheckBrowseMode();
  if (Value == indexString_ && ByFields == indexByFields_) return;
  if (Active()) {
    // The cursor is switched before the properties are stored, so a failed lookup or switch leaves
    // them naming the old index. On a closed table the value is just stored and is resolved at the
    // next open.
    const std::string name = GetIndexParams(Value, ByFields);
    SwitchToIndex(name);
    // Range keys belong to one index, so a master link's range has to be built again for the new
    // one.
    CheckMasterRange();
  }
  indexString_ = Value;
  indexByFields_ = ByFields;
  if (Active()) Resync({});
}

// ---- keys and ranges ---------------------------------------------------------------------------

void TVDBTable::SetKey() { SetKeyBuffer(kiLookup, true); }
// The second argument tells whether the key buffer starts empty, as in the Set methods, or keeps
// the values entered before, as in the Edit methods, so that single fields can be changed.
void TVDBTable::EditKey() { SetKeyBuffer(kiLookup, false); }
void TVDBTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TVDBTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
void TVDBTable::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
void TVDBTable::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

bool TVDBTable::FindKey(const std::vector<TVarRec>& KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  return GotoKey();
}

void TVDBTable::FindNearest(const std::vector<TVarRec>& KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  GotoNearest();
}

bool TVDBTable::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  // Tells the dataset that the cursor is about to leave the active record, so the next
  // UpdateCursorPos puts it back instead of assuming it is still there.
  CursorPosChanged();
  TKeyBuffer* key = GetKeyBuffer(kiLookup);
  // The buffer holds at least MaxKeyLength bytes, even when the current index has shorter keys.
  std::vector<Byte> work(std::max<size_t>(KeySize(), MaxKeyLength), 0);
  Handle()->GetKeyValues(KeyRecord(key), work.data());
  // Only the first FieldCount fields are compared. On an index of three fields, FindKey with one
  // value finds a record by the first field alone.
  const bool found = Handle()->Find(true, work.data(), key->FieldCount, false, 0, nullptr);
  // On a miss the buffers are not refreshed, so the dataset still shows the record it was on.
  // BeforeScroll has run by then, but AfterScroll runs only after a hit.
  if (found) {
    Resync({rmExact, rmCenter});
    DoAfterScroll();
  }
  return found;
}

void TVDBTable::GotoNearest() {
  CheckBrowseMode();
  CursorPosChanged();
  TKeyBuffer* key = GetKeyBuffer(kiLookup);
  std::vector<Byte> work(std::max<size_t>(KeySize(), MaxKeyLength), 0);
  Handle()->GetKeyValues(KeyRecord(key), work.data());
  // The fourth argument asks for the nearest key, where GotoKey asks for an exact one. The result
  // is ignored because any landing place is accepted, and the Resync below leaves out rmExact for
  // the same reason.
  Handle()->Find(true, work.data(), key->FieldCount, true, 0, nullptr);
  Resync({rmCenter});
}

void TVDBTable::ApplyRange() {
  CheckBrowseMode();
  // The jump to the first record happens only when SetCursorRange reports true; otherwise the
  // current record stays.
  if (SetCursorRange()) First();
}

void TVDBTable::CancelRange() {
  CheckBrowseMode();
  // The cursor may stand away from the active record after filling buffers. It is put back before
  // the range is lifted, so that Resync keeps the same record current in the wider set.
  UpdateCursorPos();
  if (ResetCursorRange()) Resync({});
}

void TVDBTable::SetRange(const std::vector<TVarRec>& StartValues, const std::vector<TVarRec>& EndValues) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, StartValues);
  SetKeyFields(kiRangeEnd, EndValues);
  ApplyRange();
}

void TVDBTable::GotoCurrent(TVDBTable* Table) {
  CheckActive();
  CheckBrowseMode();
  Table->CheckBrowseMode();
  if (!AnsiSameText(DatabaseName(), Table->DatabaseName()) || !AnsiSameText(tableName_, Table->TableName()))
    DatabaseError(STableMismatch, this);
  // The other table's cursor is first brought to its active record, since it is the cursor's
  // place, not the buffer, that is copied below.
  Table->UpdateCursorPos();
  CursorPosChanged();
  const Word status = Handle()->SetToRecordBuffer(*Table->Handle());
  if (status != 0) RaiseError(status, Handle()->FileName());
  Resync({rmExact, rmCenter});
}

// ---- master/detail -------------------------------------------------------------------------------

TDataSource* TVDBTable::GetDataSource() const { return masterLink_ ? masterLink_->DataSource() : nullptr; }

void TVDBTable::SetMasterSource(TDataSource* Value) {
  // The test must precede the assignment, because in a circle of links each table's move would
  // drive the next one without end. Null skips the test and detaches the link.
  if (Value != nullptr && IsLinkedTo(Value)) DatabaseError(dbconsts::SCircularDataLink, this);
  masterLink_->SetDataSource(Value);
}

void TVDBTable::SetMasterFields(const std::string& Value) { masterLink_->SetFieldNames(Value); }

// Sets the range on the cursor without moving to its first record, unlike ApplyRange. SetIndex
// does its own Resync afterwards.
void TVDBTable::CheckMasterRange() {
  if (masterLink_->Active() && !masterLink_->Fields().empty()) {
    SetLinkRanges(masterLink_->Fields());
    SetCursorRange();
  }
}

void TVDBTable::MasterChanged(TObject* /*Sender*/) {
  // A pending edit of the detail record is settled before the range moves away from it.
  CheckBrowseMode();
  SetLinkRanges(masterLink_->Fields());
  ApplyRange();
}

// Without a master to follow the range is lifted, so the detail table shows records of all masters
// again.
void TVDBTable::MasterDisabled(TObject* /*Sender*/) { CancelRange(); }

void TVDBTable::DoOnNewRecord() {
  if (masterLink_->Active() && !masterLink_->Fields().empty()) {
    const std::vector<TField*>& fields = masterLink_->Fields();
    // Master fields pair with index fields by position. With an index on CustNo;OrderNo and the
    // single master field CustNo, only CustNo is filled in. This runs before the base call so that
    // an OnNewRecord handler sees the values and can change them.
    for (size_t i = 0; i < fields.size(); ++i) SetIndexField(static_cast<int>(i), fields[i]);
  }
  TVDBDBDataSet::DoOnNewRecord();
}

// ---- the lookup cursor ----------------------------------------------------------------------------

TDataFile* TVDBTable::GetLookupCursor(const std::string& KeyFields, bool CaseInsensitive) {
  // A clone of this cursor, on the other index, carries this cursor's
  // filters and reads the files. It sees what this one sees only while this
  // one has no range (its keys belong to this index) and has changed nothing
  // in a transaction (those changes live in this cursor's buffers until the
  // commit, under a lock the clone would wait on), and it cannot open beside
  // an exclusive one; otherwise searches go through a filter on this cursor.
  // That is checked before every search, so a cursor kept from an earlier
  // search goes once this one has changed something in a transaction.
  TDataFile* own = Handle();
  if (own == nullptr || own->GetRangeInEffect() || own->Exclusive() || own->TransactionChanged() ||
      own->TransactionLocked()) {
    DestroyLookupCursor();
    return nullptr;
  }
  // The remembered answer can be null, meaning that no index serves these fields; repeating the
  // request then does not search the definitions again.
  if (KeyFields == lookupKeyFields_ && CaseInsensitive == lookupCaseIns_) return lookupCursor_;
  DestroyLookupCursor();
  TIndexDef* index = IndexDefs().GetIndexForFields(KeyFields, CaseInsensitive);
  if (index != nullptr) {
    std::unique_ptr<TDataFile> cursor = CloneTable(*own);
    try {
      cursor->SetKeyName(index->Name());
    } catch (...) {
      try {
        cursor->Close();
      } catch (...) {
        // The failure that led here is the one raised; a lookup cursor only reads.
      }
      throw;
    }
    lookupCursor_ = cursor.release();
  }
  lookupKeyFields_ = KeyFields;
  lookupCaseIns_ = CaseInsensitive;
  return lookupCursor_;
}

void TVDBTable::DestroyLookupCursor() {
  if (lookupCursor_ == nullptr) return;
  std::unique_ptr<TDataFile> cursor(lookupCursor_);
  // The member is cleared before the close, so nothing can reach a cursor that is going away.
  // Emptying the remembered fields makes the next request for them build a new cursor.
  lookupCursor_ = nullptr;
  lookupKeyFields_.clear();
  try {
    cursor->Close();
  } catch (...) {
    // A lookup cursor only reads: closing it writes nothing.
  }
}

// ---- locks and facts -------------------------------------------------------------------------------

void TVDBTable::SetTableLock(bool Lock) {
  CheckActive();
  if (Lock)
    Handle()->UserWriteLockDataFile();
  else
    Handle()->UserWriteUnlockDataFile();
}

void TVDBTable::LockTable() { SetTableLock(true); }
void TVDBTable::UnlockTable() { SetTableLock(false); }

bool TVDBTable::LockSemaphore(Integer Number) {
  CheckActive();
  return Handle()->UserLockSemaphore(Number);
}

bool TVDBTable::UnlockSemaphore(Integer Number) {
  CheckActive();
  return Handle()->UserUnlockSemaphore(Number);
}

bool TVDBTable::TableIsLocked() {
  CheckActive();
  return Handle()->DataFileIsLocked();
}

bool TVDBTable::RecordIsLocked() {
  CheckActive();
  // The question is about the record under the cursor, so the cursor is first moved to the active
  // record.
  UpdateCursorPos();
  return Handle()->RecordIsLocked();
}

Integer TVDBTable::PhysicalRecordCount() {
  CheckActive();
  return Handle()->GetActualRecordCount();
}

Word TVDBTable::LanguageID() {
  CheckActive();
  return Handle()->GetLanguageID();
}

Word TVDBTable::SortID() {
  CheckActive();
  return Handle()->GetSortID();
}

Cardinal TVDBTable::BLOBBlockSize() {
  CheckActive();
  return Handle()->GetBlobBlockSize();
}

bool TVDBTable::Encrypted() {
  CheckActive();
  return Handle()->GetIsEncrypted();
}

std::string TVDBTable::Password() {
  CheckActive();
  return Handle()->GetPassword();
}

std::string TVDBTable::Description() {
  CheckActive();
  return Handle()->GetDescription();
}

TDateTime TVDBTable::LastUpdated() {
  CheckActive();
  return Handle()->GetLastUpdated();
}

TFilterOptimizeLevel TVDBTable::FilterOptimizeLevel() {
  CheckActive();
  // The engine's levels run opposite to the enum: 0 means full and maps to foFull, whose own value
  // is 2. A plain cast would turn full into none.
  switch (Handle()->GetFilterOptimizeLevel()) {
    case 0: return foFull;
    case 1: return foPartial;
    default: return foNone;
  }
}

std::string TVDBTable::ReadVersion(TDataFile::TVersionType Type) {
  if (Handle() != nullptr) return Handle()->ReadVersionNum(Type);
  TDBFlagScope connected(*this, 3);
  // For a closed table the file object is configured but never opened, so no password callback is
  // installed.
  std::unique_ptr<TDataFile> file = MakeDataFile(false, false);
  return file->ReadVersionNum(Type);
}

std::string TVDBTable::VersionNum() { return ReadVersion(TDataFile::vtFormat); }
std::string TVDBTable::UserMajorVersion() { return ReadVersion(TDataFile::vtUserMajor); }
std::string TVDBTable::UserMinorVersion() { return ReadVersion(TDataFile::vtUserMinor); }

}  // namespace vdb
