// The restructure definition lists: read from their table, edited by the
// application (the table encodes them for RestructureTable,
// dbtablerestructure.cpp).
#include "engine/dataset/dbrestructure.h"

#include <algorithm>

#include "engine/storage/vdberrors.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

using namespace dbconsts;

namespace {

// Drops the pointer from the list without freeing what it points to; a pointer the list does not
// hold changes nothing.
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
  // The size is checked before the definition joins a list, so a refused one raises with the
  // owner's list untouched. A BCD size of 8 passes and 9 raises; an ftInteger passes only with 0.
  if (!sizeOk) DatabaseError(SInvalidFieldSize, nullptr);
  this->Owner = Owner;
  if (Owner != nullptr) {
    auto& items = Owner->items_;
    // An index outside the list is moved to its nearest end: with 4 definitions, -3 inserts at 0
    // and 99 inserts at 4, behind the last.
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
  // The lists' Delete and Clear rely on this: they only free the definition, and the unlinking
  // here shortens the list.
  if (Owner != nullptr) Unlink(Owner->items_, this);
}

TRestructureFieldDefs::~TRestructureFieldDefs() { Clear(); }

// Names are compared ignoring case, so "CITY" is refused when "City" is there. Add and Insert call
// this before they build a definition; AddFieldDefinition does not.
void TRestructureFieldDefs::CheckName(const std::string& Name) const {
  if (Name.empty()) DatabaseError(SFieldNameMissing, nullptr);
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateFieldName, {Name});
}

void TRestructureFieldDefs::Add(const std::string& Name, TFieldType DataType, Word Size, bool Required,
                                const std::string& DefaultValue, const std::string& MinimumValue,
                                const std::string& MaximumValue, const std::string& Description, int FieldNo) {
  CheckName(Name);
  // The pointer is not kept here because the constructor puts the new object into items_, and the
  // list owns it from then on.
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

// GetItem checks the range: a negative or too large index throws std::out_of_range before anything
// is freed.
void TRestructureFieldDefs::Delete(int Index) { delete GetItem(Index); }

// Each delete makes the definition remove itself from items_, which is what ends the loop.
// Iterating over items_ instead would break, as the vector changes under the iterator.
void TRestructureFieldDefs::Clear() {
  while (!items_.empty()) delete items_.back();
}

void TRestructureFieldDefs::Assign(const TRestructureFieldDefs& Source) {
  // Without this test, assigning a list to itself would clear it and then copy nothing.
  if (&Source == this) return;
  Clear();
  for (const TRestructureFieldDef* d : Source.items_)
    Add(d->Name, d->DataType, d->Size, d->Required, d->DefaultValue, d->MinimumValue, d->MaximumValue, d->Description,
        d->FieldNo);
}

// Maps the engine type to a framework type and leaves the size 0 unless the type carries one,
// since the constructor refuses a size elsewhere. A string declared with 30 becomes ftString with
// size 30; a BCD field with 4 decimals becomes ftBCD with size 4, the decimals standing in for the
// size.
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
        // Blob subtypes other than the four above all become a plain ftBlob.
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
    // Shares ftInteger with etInt32, so the definition no longer tells the two engine types apart.
    case etUInt32: type = ftInteger; break;
    case etVarBytes: type = ftVarBytes; size = FieldDef.DeclaredSize; break;
    // Leaves before a definition is made, so the list can end up shorter than the engine's field
    // list; match fields by FieldNo or name, not by position.
    default: return;
  }
  new TRestructureFieldDef(this, FieldDef.Name, type, size, Required, DefaultValue, MinimumValue, MaximumValue,
                           Description, FieldNo, false, 0);
}

// Does not return null: a missing name raises. IndexOf is the call for a name that may be absent.
TRestructureFieldDef* TRestructureFieldDefs::Find(const std::string& Name) const {
  int i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(std::string("%s: ") + SFieldNotFound, {dataSet_ ? dataSet_->RestructureTableName() : std::string(), Name});
  return GetItem(i);
}

int TRestructureFieldDefs::IndexOf(const std::string& Name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (AnsiSameText(items_[i]->Name, Name)) return static_cast<int>(i);
  return -1;
}

// A list built without a source has nothing to read from and stays as it is.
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
    // Adding or removing a definition clears the flag, so code that fills the list must set
    // Updated after its last Add, not before.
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
  // An empty name is not refused as it is for fields, but it counts as a name: a second index
  // named "" raises as a duplicate.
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
  // Copies fields_ itself, because GetFields gives "" for an expression index and the expression
  // would be lost.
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

// Searches twice: first for an index on exactly these fields, then for one whose field list starts
// with them. Returns null when neither exists. The order of the fields counts: "Name;City" does
// not match "City;Name".
TRestructureIndexDef* TRestructureIndexDefs::GetIndexForFields(const std::string& Fields, bool CaseInsensitive) {
  Update();
  // Descending and expression indexes are never chosen. A case-insensitive request needs a
  // case-insensitive index, while a request without it accepts either kind.
  auto usable = [&](const TRestructureIndexDef* d) {
    return !d->Options.Contains(ixDescending) && !d->Options.Contains(ixExpression) &&
           (!CaseInsensitive || d->Options.Contains(ixCaseInsensitive));
  };
  // The exact pass runs over the whole list first, so for "City" an index on "City" wins even when
  // one on "City;Name" stands before it.
  for (TRestructureIndexDef* d : items_)
    if (usable(d) && AnsiSameText(d->GetFields(), Fields)) return d;
  const size_t length = Fields.size();
  for (TRestructureIndexDef* d : items_) {
    if (!usable(d)) continue;
    const std::string fields = d->GetFields();
    if (fields.size() < length || !AnsiSameText(fields.substr(0, length), Fields)) continue;
    // The match must end at a field boundary. For "City" (length 4), "City;Name" has ';' at
    // position 4 and fits, while "CityCode" has 'C' there and does not. The size test comes first
    // because equal lengths leave no character to look at.
    if (fields.size() == length || fields[length] == ';') return d;
  }
  return nullptr;
}

// The raising form of GetIndexForFields, for callers that cannot go on without an index; it asks
// with CaseInsensitive false.
TRestructureIndexDef* TRestructureIndexDefs::FindIndexForFields(const std::string& Fields) {
  TRestructureIndexDef* d = GetIndexForFields(Fields, false);
  if (d == nullptr) DatabaseErrorFmt(SNoIndexForFields, {dataSet_ ? dataSet_->RestructureTableName() : std::string(), Fields});
  return d;
}

}  // namespace vdb
