// RestructureTable and the table's side of the restructure lists: the lists
// are read from the table's files, encoded into engine field and key
// definitions and handed to the engine's restructure.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/dbrestructure.h"
#include "engine/dataset/dbtable.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

constexpr int MaxRestructureFields = 1024;
constexpr int MaxRestructureIndexes = 33;
constexpr size_t MaxTextLength = 50;

}  // namespace

TRestructureFieldDefs& TVDBTable::RestructureFieldDefs() {
  if (!restructureFieldDefs_) restructureFieldDefs_ = std::make_unique<TRestructureFieldDefs>(this);
  return *restructureFieldDefs_;
}

TRestructureIndexDefs& TVDBTable::RestructureIndexDefs() {
  if (!restructureIndexDefs_) restructureIndexDefs_ = std::make_unique<TRestructureIndexDefs>(this);
  return *restructureIndexDefs_;
}

void TVDBTable::SetRestructureFieldDefs(const TRestructureFieldDefs& Value) { RestructureFieldDefs().Assign(Value); }
void TVDBTable::SetRestructureIndexDefs(const TRestructureIndexDefs& Value) { RestructureIndexDefs().Assign(Value); }

// The open cursor, or the table's files opened shared for the time of `work`.
void TVDBTable::WithStructure(int Flag, const std::function<void(TDataFile&)>& Work) {
  TDBFlagScope connected(*this, Flag);
  if (Active() && Handle() != nullptr) {
    Work(*Handle());
    return;
  }
  WithDataFile(false, true, Work);
}

// Rereads the list on each call. It is cleared before the files are opened, so a failed open
// leaves it empty, whereas UpdateRestructureIndexDefs then keeps its old entries.
void TVDBTable::UpdateRestructureFieldDefs() {
  TRestructureFieldDefs& list = RestructureFieldDefs();
  list.Clear();
  WithStructure(4, [&](TDataFile& file) {
    for (Word n = 1; n <= file.GetLogicalFieldCount(); ++n) {
      TFieldDefinition def;
      file.GetFieldDefinition(true, n, def);
      list.AddFieldDefinition(def, def.Required != 0, def.DefaultValue, def.MinValue, def.MaxValue, def.Description,
                              def.FieldNumber);
    }
  });
}

void TVDBTable::UpdateRestructureIndexDefs() {
  TRestructureIndexDefs& list = RestructureIndexDefs();
  if (list.Updated) return;
  // Keys hold field numbers and the names come from the field list, so that list must be filled
  // first. Doing it before WithStructure keeps the two file openings from nesting.
  RestructureFieldDefs().Update();
  TRestructureFieldDefs& fields = RestructureFieldDefs();
  WithStructure(5, [&](TDataFile& file) {
    list.Clear();
    // Key 0 is the primary key and GetKeyCount leaves it out, hence the <=: a count of 2 reads
    // keys 0, 1 and 2.
    for (Byte k = 0; k <= file.GetKeyCount(); ++k) {
      TKeyDefinition key;
      file.GetKeyDefinition(k, key);
      std::string names;
      // A zero ends the field numbers early. They count from 1 and the list from 0: numbers 3, 1,
      // 0 give the names of items 2 and 0, joined by a semicolon.
      for (int i = 0; i < MaxKeyFields && key.FieldNumbers[static_cast<size_t>(i)] != 0; ++i) {
        const int n = key.FieldNumbers[static_cast<size_t>(i)];
        if (!names.empty()) names += ';';
        if (n >= 1 && n <= fields.GetCount()) names += fields.GetItem(n - 1)->Name;
      }
      TIndexOptions options;
      if (k == 0) options.Include(ixPrimary);
      if (key.Descending) options.Include(ixDescending);
      if (key.CaseInsensitive) options.Include(ixCaseInsensitive);
      if (key.Unique) options.Include(ixUnique);
      new TRestructureIndexDef(&list, key.Name, names, options, static_cast<TIndexCompression>(key.Compression));
    }
  });
  // Set last, so an exception during the read leaves the flag off and the next call reads again.
  list.Updated = true;
}

// EncodeFieldDefinition blanks the record before filling it, so it has to run first. The field
// number is the definition's own FieldNo, not its place in the list as in CreateTable.
void TVDBTable::EncodeRestructureFieldDefinition(TFieldDefinition& FieldDef, const TRestructureFieldDef& Def) {
  EncodeFieldDefinition(FieldDef, Def.Name, Def.DataType, Def.Size);
  FieldDef.FieldNumber = static_cast<Word>(Def.FieldNo);
  FieldDef.Required = Def.Required ? 1 : 0;
  FieldDef.DefaultValue = Def.DefaultValue.substr(0, MaxTextLength);
  FieldDef.MinValue = Def.MinimumValue.substr(0, MaxTextLength);
  FieldDef.MaxValue = Def.MaximumValue.substr(0, MaxTextLength);
  FieldDef.Description = Def.Description.substr(0, MaxTextLength);
}

void TVDBTable::EncodeRestructureKeyDefinition(TKeyDefinition& KeyDef, const TRestructureIndexDef& Def) {
  // The options as the table's own indexes encode them; the fields are
  // numbered as the restructure list numbers them.
  EncodeKeyDefinition(KeyDef, Def.Name, std::string(), Def.Options);
  KeyDef.Compression = static_cast<Byte>(Def.Compression);
  const std::string fields = Def.GetFields();
  // ExtractFieldName moves pos, which counts from 1, past each name. Empty names take no slot, and
  // names beyond MaxKeyFields are dropped without an error.
  int pos = 1;
  Byte count = 0;
  while (pos <= static_cast<int>(fields.size()) && count < MaxKeyFields) {
    std::string field = ExtractFieldName(fields, pos);
    if (field.empty()) continue;
    KeyDef.FieldNumbers[count++] = static_cast<Word>(RestructureFieldDefs().Find(field)->FieldNo);
  }
  KeyDef.FieldCount = count;
}

// The lists are used as they stand, with no Update call here. All definitions are encoded before
// the engine is called, so one that is refused raises its error before the restructure begins.
void TVDBTable::RestructureTable(Word LanguageID, Word SortID, Word UserMajorVersion, Word UserMinorVersion,
                                 bool Encrypted, const std::string& Password, const std::string& Description,
                                 Word BlobBlockSize, bool DeleteOldFiles) {
  CheckInactive();
  TDBFlagScope connected(*this, 3);
  std::unique_ptr<TDataFile> file = MakeDataFile(true, false);
  TRestructureFieldDefs& fieldList = RestructureFieldDefs();
  TRestructureIndexDefs& indexList = RestructureIndexDefs();
  if (fieldList.GetCount() > MaxRestructureFields) RaiseError(erFieldLimit, file->FileName());
  if (indexList.GetCount() < 1 || indexList.GetCount() > MaxRestructureIndexes)
    RaiseError(erIndexLimit, file->FileName());
  std::vector<TFieldDefinition> fields(static_cast<size_t>(fieldList.GetCount()));
  for (int i = 0; i < fieldList.GetCount(); ++i)
    EncodeRestructureFieldDefinition(fields[static_cast<size_t>(i)], *fieldList.GetItem(i));
  std::vector<TKeyDefinition> keys(static_cast<size_t>(indexList.GetCount()));
  for (int i = 0; i < indexList.GetCount(); ++i)
    EncodeRestructureKeyDefinition(keys[static_cast<size_t>(i)], *indexList.GetItem(i));

  InstallPasswordCallback(*file);
  file->SetRestructureProgressCallback(this, [this](TObject*, Integer current, Word percent) {
    if (OnRestructureProgress) OnRestructureProgress(this, current, percent);
  });
  // The two flags are passed on by reference, so what the handler sets reaches the engine; with no
  // handler they keep the engine's values.
  file->SetDataLostCallback(this, [this](TObject*, Byte cause, const AnsiString& context, bool& go, bool& stop) {
    if (OnDataLost) OnDataLost(this, static_cast<TDataLossCause>(cause), context, go, stop);
  });
  // The callbacks capture this table and must not outlast the call. The guard is declared after
  // file, so it runs while file still exists, on success and on an exception alike.
  TScopeExit remove([&] {
    file->SetRestructureProgressCallback(nullptr, nullptr);
    file->SetDataLostCallback(nullptr, nullptr);
    file->SetPasswordCallback(nullptr, nullptr);
  });
  file->RestructureDataFile(LanguageID, SortID, UserMajorVersion, UserMinorVersion, Encrypted, Password, Description,
                            BlobBlockSize, fields, keys, false, DeleteOldFiles);
  // Reached only when the engine call returns normally. The cached definitions describe the old
  // structure, so they are marked for rereading.
  FieldDefs().SetUpdated(false);
  IndexDefs().SetUpdated(false);
  indexList.Updated = false;
}

}  // namespace vdb
