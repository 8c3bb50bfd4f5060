// The restructure definition lists and RestructureTable: the lists are read
// from the table, edited by the application, encoded into engine field and
// key definitions and handed to the engine's restructure.
#include "engine/dataset/dbrestructure.h"

#include <algorithm>

#include "engine/dataset/dbtable.h"
#include "engine/storage/vdberrors.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

using namespace dbconsts;

namespace {

constexpr int MaxRestructureFields = 1024;
constexpr int MaxRestructureIndexes = 33;
constexpr size_t MaxTextLength = 50;

template <class T>
void Unlink(std::vector<T*>& items, T* item) {
  items.erase(std::remove(items.begin(), items.end(), item), items.end());
}

}  // namespace

// ---- field definitions ---------------------------------------------------------------------

TRestructureFieldDef::TRestructureFieldDef(TRestructureFieldDefs* Owner, const std::string& Name, TFieldType DataType,
                                           Word Size, bool Required, const std::string& DefaultValue,
                                           const std::string& MinimumValue, const std::string& MaximumValue,
                                           const std::string& Description, int FieldNo, bool Insert, int Index) {
  bool sizeOk;
  switch (DataType) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
      sizeOk = Size >= 1 && Size <= MaxDeclaredSize;
      break;
    case ftBCD:
      sizeOk = Size <= 8;
      break;
    default:
      sizeOk = Size == 0;
  }
  if (!sizeOk) DatabaseError(SInvalidFieldSize, nullptr);
  this->Owner = Owner;
  if (Owner != nullptr) {
    auto& items = Owner->items_;
    if (Insert) items.insert(items.begin() + std::clamp<int>(Index, 0, static_cast<int>(items.size())), this);
    else items.push_back(this);
  }
  this->Name = Name;
  this->DataType = DataType;
  this->Size = Size;
  this->Required = Required;
  this->DefaultValue = DefaultValue;
  this->MinimumValue = MinimumValue;
  this->MaximumValue = MaximumValue;
  this->Description = Description;
  this->FieldNo = FieldNo;
}

TRestructureFieldDef::~TRestructureFieldDef() {
  if (Owner != nullptr) Unlink(Owner->items_, this);
}

TRestructureFieldDefs::~TRestructureFieldDefs() { Clear(); }

void TRestructureFieldDefs::CheckName(const std::string& Name) const {
  if (Name.empty()) DatabaseError(SFieldNameMissing, nullptr);
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateFieldName, {Name});
}

void TRestructureFieldDefs::Add(const std::string& Name, TFieldType DataType, Word Size, bool Required,
                                const std::string& DefaultValue, const std::string& MinimumValue,
                                const std::string& MaximumValue, const std::string& Description, int FieldNo) {
  CheckName(Name);
  new TRestructureFieldDef(this, Name, DataType, Size, Required, DefaultValue, MinimumValue, MaximumValue,
                           Description, FieldNo, false, 0);
}

void TRestructureFieldDefs::Insert(int Index, const std::string& Name, TFieldType DataType, Word Size, bool Required,
                                   const std::string& DefaultValue, const std::string& MinimumValue,
                                   const std::string& MaximumValue, const std::string& Description, int FieldNo) {
  CheckName(Name);
  new TRestructureFieldDef(this, Name, DataType, Size, Required, DefaultValue, MinimumValue, MaximumValue,
                           Description, FieldNo, true, Index);
}

void TRestructureFieldDefs::Delete(int Index) { delete GetItem(Index); }

void TRestructureFieldDefs::Clear() {
  while (!items_.empty()) delete items_.back();
}

void TRestructureFieldDefs::Assign(const TRestructureFieldDefs& Source) {
  if (&Source == this) return;
  Clear();
  for (const TRestructureFieldDef* d : Source.items_)
    Add(d->Name, d->DataType, d->Size, d->Required, d->DefaultValue, d->MinimumValue, d->MaximumValue, d->Description,
        d->FieldNo);
}

void TRestructureFieldDefs::AddFieldDefinition(const TFieldDefinition& FieldDef, bool Required,
                                               const std::string& DefaultValue, const std::string& MinimumValue,
                                               const std::string& MaximumValue, const std::string& Description,
                                               int FieldNo) {
  TFieldType type = ftUnknown;
  Word size = 0;
  switch (FieldDef.FieldType) {
    case etString: type = ftString; size = FieldDef.DeclaredSize; break;
    case etDate: type = ftDate; break;
    case etBlob:
      switch (FieldDef.SubType) {
        case 22: type = ftMemo; break;
        case 24: type = ftFmtMemo; break;
        case 26: type = ftGraphic; break;
        case 28: type = ftTypedBinary; break;
        default: type = ftBlob;
      }
      break;
    case etBoolean: type = ftBoolean; break;
    case etInt16: type = ftSmallint; break;
    case etInt32: type = FieldDef.SubType == stAutoInc ? ftAutoInc : ftInteger; break;
    case etFloat: type = FieldDef.SubType == 21 ? ftCurrency : ftFloat; break;
    case etBCD: type = ftBCD; size = FieldDef.DeclaredDecimals; break;
    case etBytes: type = ftBytes; size = FieldDef.DeclaredSize; break;
    case etTime: type = ftTime; break;
    case etTimeStamp: type = ftDateTime; break;
    case etUInt16: type = ftWord; break;
    case etUInt32: type = ftInteger; break;
    case etVarBytes: type = ftVarBytes; size = FieldDef.DeclaredSize; break;
    default: return;
  }
  new TRestructureFieldDef(this, FieldDef.Name, type, size, Required, DefaultValue, MinimumValue, MaximumValue,
                           Description, FieldNo, false, 0);
}

TRestructureFieldDef* TRestructureFieldDefs::Find(const std::string& Name) const {
  int i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(std::string("%s: ") + SFieldNotFound, {dataSet_ ? dataSet_->TableName() : std::string(), Name});
  return GetItem(i);
}

int TRestructureFieldDefs::IndexOf(const std::string& Name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (AnsiSameText(items_[i]->Name, Name)) return static_cast<int>(i);
  return -1;
}

void TRestructureFieldDefs::Update() {
  if (dataSet_) dataSet_->UpdateRestructureFieldDefs();
}

// ---- index definitions -----------------------------------------------------------------------

TRestructureIndexDef::TRestructureIndexDef(TRestructureIndexDefs* Owner, const std::string& Name,
                                           const std::string& Fields, TIndexOptions Options,
                                           TIndexCompression Compression)
    : Owner(Owner), Name(Name), Options(Options), Compression(Compression), fields_(Fields) {
  if (Owner != nullptr) {
    Owner->items_.push_back(this);
    Owner->Updated = false;
  }
}

TRestructureIndexDef::~TRestructureIndexDef() {
  if (Owner != nullptr) {
    Unlink(Owner->items_, this);
    Owner->Updated = false;
  }
}

TRestructureIndexDefs::~TRestructureIndexDefs() { Clear(); }

void TRestructureIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                                TIndexCompression Compression) {
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateIndexName, {Name});
  new TRestructureIndexDef(this, Name, Fields, Options, Compression);
}

void TRestructureIndexDefs::Delete(int Index) { delete GetItem(Index); }

void TRestructureIndexDefs::Clear() {
  while (!items_.empty()) delete items_.back();
}

void TRestructureIndexDefs::Assign(const TRestructureIndexDefs& Source) {
  if (&Source == this) return;
  Clear();
  for (const TRestructureIndexDef* d : Source.items_) Add(d->Name, d->fields_, d->Options, d->Compression);
}

int TRestructureIndexDefs::IndexOf(const std::string& Name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (AnsiSameText(items_[i]->Name, Name)) return static_cast<int>(i);
  return -1;
}

void TRestructureIndexDefs::Update() {
  if (dataSet_) dataSet_->UpdateRestructureIndexDefs();
}

TRestructureIndexDef* TRestructureIndexDefs::GetIndexForFields(const std::string& Fields, bool CaseInsensitive) {
  Update();
  auto usable = [&](const TRestructureIndexDef* d) {
    return !d->Options.Contains(ixDescending) && !d->Options.Contains(ixExpression) &&
           (!CaseInsensitive || d->Options.Contains(ixCaseInsensitive));
  };
  for (TRestructureIndexDef* d : items_)
    if (usable(d) && AnsiSameText(d->GetFields(), Fields)) return d;
  const size_t length = Fields.size();
  for (TRestructureIndexDef* d : items_) {
    if (!usable(d)) continue;
    const std::string fields = d->GetFields();
    if (fields.size() < length || !AnsiSameText(fields.substr(0, length), Fields)) continue;
    if (fields.size() == length || fields[length] == ';') return d;
  }
  return nullptr;
}

TRestructureIndexDef* TRestructureIndexDefs::FindIndexForFields(const std::string& Fields) {
  TRestructureIndexDef* d = GetIndexForFields(Fields, false);
  if (d == nullptr) DatabaseErrorFmt(SNoIndexForFields, {dataSet_ ? dataSet_->TableName() : std::string(), Fields});
  return d;
}

// ---- the table's side --------------------------------------------------------------------------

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
  RestructureFieldDefs().Update();
  TRestructureFieldDefs& fields = RestructureFieldDefs();
  WithStructure(5, [&](TDataFile& file) {
    list.Clear();
    for (Byte k = 0; k <= file.GetKeyCount(); ++k) {
      TKeyDefinition key;
      file.GetKeyDefinition(k, key);
      std::string names;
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
  list.Updated = true;
}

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
  int pos = 1;
  Byte count = 0;
  while (pos <= static_cast<int>(fields.size()) && count < MaxKeyFields) {
    std::string field = ExtractFieldName(fields, pos);
    if (field.empty()) continue;
    KeyDef.FieldNumbers[count++] = static_cast<Word>(RestructureFieldDefs().Find(field)->FieldNo);
  }
  KeyDef.FieldCount = count;
}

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
  file->SetDataLostCallback(this, [this](TObject*, Byte cause, const AnsiString& context, bool& go, bool& stop) {
    if (OnDataLost) OnDataLost(this, static_cast<TDataLossCause>(cause), context, go, stop);
  });
  TScopeExit remove([&] {
    file->SetRestructureProgressCallback(nullptr, nullptr);
    file->SetDataLostCallback(nullptr, nullptr);
    file->SetPasswordCallback(nullptr, nullptr);
  });
  file->RestructureDataFile(LanguageID, SortID, UserMajorVersion, UserMinorVersion, Encrypted, Password, Description,
                            BlobBlockSize, fields, keys, false, DeleteOldFiles);
  FieldDefs().SetUpdated(false);
  IndexDefs().SetUpdated(false);
  indexList.Updated = false;
}

}  // namespace vdb
