// TVDBTable: creating a table from the framework's field and index
// definitions, adding and removing indexes, and deleting, emptying, renaming
// and copying a table. Each operation builds a data file for the table's
// files, calls one engine operation and turns the engine's progress
// callbacks into the component's events.
#include <algorithm>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "engine/dataset/vdbconsts.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

constexpr int MaxKeyNameLength = 30;
constexpr int MaxFieldNameLength = 30;
// The definitions CreateTable gathers: fields, and the primary key with at
// most 32 secondary keys.
constexpr int MaxCreateFields = 1024;
constexpr int MaxCreateKeys = 33;

struct TTypeMapping {
  Byte type;
  Byte subType;
};

TTypeMapping MapFrameworkType(TFieldType type) {
  switch (type) {
    case ftString: return {etString, 0};
    case ftSmallint: return {etInt16, 0};
    case ftInteger: return {etInt32, 0};
    case ftWord: return {etUInt16, 0};
    case ftBoolean: return {etBoolean, 0};
    case ftFloat: return {etFloat, 0};
    case ftCurrency: return {etFloat, 21};
    case ftBCD: return {etBCD, 0};
    case ftDate: return {etDate, 0};
    case ftTime: return {etTime, 0};
    case ftDateTime: return {etTimeStamp, 0};
    case ftBytes: return {etBytes, 0};
    case ftVarBytes: return {etVarBytes, 0};
    case ftAutoInc: return {etInt32, stAutoInc};
    case ftBlob: return {etBlob, 23};
    case ftMemo: return {etBlob, 22};
    case ftGraphic: return {etBlob, 26};
    case ftFmtMemo: return {etBlob, 24};
    case ftParadoxOle: return {etBlob, 0};
    case ftDBaseOle: return {etBlob, 0};
    case ftTypedBinary: return {etBlob, 28};
    default: return {0, 0};
  }
}

// A table name without a directory lies in the database's directory.
bool HasDirectory(const std::string& name) {
  return name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
         name.find(':') != std::string::npos;
}

std::string LastComponent(const std::string& path) {
  size_t at = path.find_last_of("/\\:");
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

// ---- definitions ---------------------------------------------------------------------------------

void TVDBTable::EncodeFieldDefinition(TFieldDefinition& FieldDef, const std::string& Name, TFieldType DataType,
                                      int Size) {
  FieldDef = TFieldDefinition{};
  FieldDef.Name = Name.substr(0, MaxFieldNameLength);
  const TTypeMapping mapping = MapFrameworkType(DataType);
  FieldDef.FieldType = mapping.type;
  FieldDef.SubType = mapping.subType;
  const bool sized = DataType == ftString || DataType == ftBytes || DataType == ftVarBytes;
  if ((sized || DataType == ftBCD) && (Size < 0 || Size > 255))
    RaiseError(erInvalidFieldDefinition, tableName_, Name);
  if (sized) FieldDef.DeclaredSize = static_cast<Byte>(Size);
  if (DataType == ftBCD) FieldDef.DeclaredDecimals = static_cast<Byte>(Size);
}

void TVDBTable::EncodeKeyDefinition(TKeyDefinition& KeyDef, const std::string& Name, const std::string& Fields,
                                    TIndexOptions Options) {
  KeyDef = TKeyDefinition{};
  KeyDef.Name = Name.substr(0, MaxKeyNameLength);
  const bool descending = Options.Contains(ixDescending);
  KeyDef.Descending = descending ? 1 : 0;
  KeyDef.FieldDescending.fill(descending ? 1 : 0);
  KeyDef.CaseInsensitive = Options.Contains(ixCaseInsensitive) ? 1 : 0;
  KeyDef.Unique = Options.Contains(ixUnique) ? 1 : 0;
  int pos = 1;
  Byte count = 0;
  while (pos <= static_cast<int>(Fields.size())) {
    std::string field = ExtractFieldName(Fields, pos);
    if (count >= MaxKeyFields) break;
    if (field.empty()) continue;
    KeyDef.FieldNumbers[count] = static_cast<Word>(FieldDefs().Find(field)->FieldNo());
    ++count;
  }
  KeyDef.FieldCount = count;
}

void TVDBTable::DecodeKeyDefinition(const TKeyDefinition& KeyDef, Byte KeyNumber, std::string& Name,
                                    std::string& Fields, TIndexOptions& Options) {
  Name = KeyDef.Name;
  Options = TIndexOptions{};
  if (KeyNumber == 0) Options.Include(ixPrimary);
  if (KeyDef.Descending) Options.Include(ixDescending);
  if (KeyDef.CaseInsensitive) Options.Include(ixCaseInsensitive);
  if (KeyDef.Unique) Options.Include(ixUnique);
  Fields.clear();
  for (int i = 0; i < MaxKeyFields && KeyDef.FieldNumbers[static_cast<size_t>(i)] != 0; ++i) {
    const int n = KeyDef.FieldNumbers[static_cast<size_t>(i)];
    if (!Fields.empty()) Fields += ';';
    if (n >= 1 && n <= FieldDefs().Count()) Fields += FieldDefs()[n - 1]->Name();
  }
}

// ---- callbacks -----------------------------------------------------------------------------------

void TVDBTable::InstallIndexProgress(TDataFile& File) {
  File.SetIndexProgressCallback(this, [this](TObject*, Integer current, Word percent) {
    if (OnIndexProgress) OnIndexProgress(this, current, percent);
  });
}

void TVDBTable::RemoveIndexProgress(TDataFile& File) { File.SetIndexProgressCallback(nullptr, nullptr); }

// ---- creation ------------------------------------------------------------------------------------

void TVDBTable::CreateTable() {
  CheckInactive();
  if (FieldDefs().Count() == 0) {
    for (int i = 0; i < Fields().Count(); ++i) {
      TField* field = Fields()[i];
      if (field->FieldKind() != fkData) continue;
      FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
    }
  }
  TDBFlagScope connected(*this, 3);
  std::unique_ptr<TDataFile> file = MakeDataFile(true, false);
  if (FieldDefs().Count() > MaxCreateFields) RaiseError(erFieldLimit, file->FileName());
  // No definitions at all leave the table without its primary key.
  if (IndexDefs().Count() == 0 || IndexDefs().Count() > MaxCreateKeys) RaiseError(erIndexLimit, file->FileName());

  std::vector<TFieldDefinition> fields(static_cast<size_t>(FieldDefs().Count()));
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    TFieldDef* def = FieldDefs()[i];
    TFieldDefinition& f = fields[static_cast<size_t>(i)];
    EncodeFieldDefinition(f, def->Name(), def->DataType(), def->Size());
    f.FieldNumber = static_cast<Word>(i + 1);
    f.Required = def->Required() ? 1 : 0;
  }
  std::vector<TKeyDefinition> keys(static_cast<size_t>(IndexDefs().Count()));
  for (int i = 0; i < IndexDefs().Count(); ++i) {
    TIndexDef* def = IndexDefs()[i];
    EncodeKeyDefinition(keys[static_cast<size_t>(i)], def->Name(), def->Fields(), def->Options());
  }

  // Checked before anything is removed, so that definitions the engine
  // refuses leave an existing table as it was.
  {
    std::vector<TFieldDefinition> checkFields = fields;
    std::vector<TKeyDefinition> checkKeys = keys;
    file->VerifyStructureInformation(0, 0, false, "", 512, checkFields, checkKeys, false);
  }
  // The files of a table of that name, under whatever letter case, make
  // way for the new ones; a table another process holds open is refused.
  {
    std::unique_ptr<TDataFile> old = MakeDataFile(true, false);
    TFileHandler& index = old->IndexFile();
    TFileHandler& blob = old->BlobFile();
    for (TFileHandler* f : {&index, &blob}) {
      f->SetFileName(old->FileName());
      f->SetInMemory(inMemory_);
    }
    for (TFileHandler* f : {static_cast<TFileHandler*>(old.get()), &index, &blob})
      if (f->Exists()) f->DeleteFile();
  }
  file->CreateDataFile(0, 0, 1, 0, false, "", "", 512, fields, keys, false);
}

// ---- indexes -------------------------------------------------------------------------------------

void TVDBTable::ReselectIndexAfterKeyChange() {
  IndexDefs().SetUpdated(false);
  IndexDefs().Update();
  std::string name;
  bool known = true;
  if (!indexString_.empty()) {
    if (indexByFields_) {
      TIndexDef* def = IndexDefs().GetIndexForFields(indexString_, false);
      known = def != nullptr;
      if (known) name = def->Name();
    } else {
      known = IndexDefs().IndexOf(indexString_) >= 0;
      name = indexString_;
    }
  }
  if (!known) {
    // The index in use is gone: the table goes on in its primary order.
    indexString_.clear();
    indexByFields_ = false;
    name.clear();
  }
  // The record buffers hold bookmarks of the key as it was; the table's keys
  // have changed under them, so they are not used to find the current record
  // again (the table starts from its first record).
  ClearBuffers();
  SwitchToIndex(name);
  CheckMasterRange();
  First();
}

void TVDBTable::ChangeKeys(const std::function<void(TDataFile&)>& Change) {
  auto run = [&](TDataFile& file) {
    InstallIndexProgress(file);
    TScopeExit remove([&] { RemoveIndexProgress(file); });
    Change(file);
  };
  if (Active()) {
    CheckBrowseMode();
    CursorPosChanged();
    try {
      run(*Handle());
    } catch (...) {
      IndexDefs().SetUpdated(false);
      ReselectIndexAfterKeyChange();
      throw;
    }
    ReselectIndexAfterKeyChange();
  } else {
    TDBFlagScope connected(*this, 3);
    try {
      WithDataFile(true, false, run);
    } catch (...) {
      IndexDefs().SetUpdated(false);
      throw;
    }
  }
  IndexDefs().SetUpdated(false);
}

void TVDBTable::AddIndex(const std::string& Name, const std::string& Fields, TIndexOptions Options) {
  FieldDefs().Update();
  TKeyDefinition key;
  EncodeKeyDefinition(key, Name, Fields, Options);
  ChangeKeys([&](TDataFile& file) {
    if (Options.Contains(ixPrimary))
      file.AddPrimaryKey(key);
    else
      file.AddSecondaryKey(key);
  });
}

void TVDBTable::DeleteIndex(const std::string& Name) {
  ChangeKeys([&](TDataFile& file) {
    if (Name.empty()) RaiseError(erCannotRemovePrimaryIndex, file.FileName(), {}, "Primary");
    file.DeletePrimarySecondaryKey(Name, true);
  });
}

// ---- file maintenance ----------------------------------------------------------------------------

void TVDBTable::DeleteTable() {
  CheckInactive();
  TDBFlagScope connected(*this, 3);
  std::unique_ptr<TDataFile> file = MakeDataFile(true, false);
  file->DeleteDataFile();
}

void TVDBTable::EmptyTable() {
  if (Active()) {
    CheckBrowseMode();
    Handle()->EmptyDataFile();
    ClearBuffers();
    // Shows the empty table: the controls repaint through the data-set-change
    // event First sends.
    First();
    return;
  }
  TDBFlagScope connected(*this, 3);
  WithDataFile(true, false, [](TDataFile& file) { file.EmptyDataFile(); });
}

void TVDBTable::RenameTable(const std::string& NewTableName) {
  CheckInactive();
  TDBFlagScope connected(*this, 3);
  std::unique_ptr<TDataFile> file = MakeDataFile(true, false);
  const std::string directory = Database() != nullptr ? Database()->Directory() : std::string();
  const bool inDatabase = !HasDirectory(NewTableName) && !directory.empty();
  file->RenameDataFile(inDatabase ? AddBS(directory) + NewTableName : NewTableName);
  SetTableName(inDatabase ? LastComponent(file->FileName()) : file->FileName());
}

void TVDBTable::CopyTable(const std::string& NewTableName) {
  const std::string directory = Database() != nullptr ? Database()->Directory() : std::string();
  auto target = [&](const std::string& dir) {
    return HasDirectory(NewTableName) || dir.empty() ? NewTableName : AddBS(dir) + NewTableName;
  };
  if (Active()) {
    Handle()->CopyDataFile(target(directory));
    return;
  }
  TDBFlagScope connected(*this, 3);
  // The flag opens the database, whose directory may only now be known.
  WithDataFile(false, true, [&](TDataFile& file) {
    file.CopyDataFile(target(Database() != nullptr ? Database()->Directory() : std::string()));
  });
}

}  // namespace vdb
