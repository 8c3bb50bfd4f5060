// Field and index definitions: what a dataset's table holds, as opposed to the
// field objects that read it.
#include <algorithm>
#include <array>

#include "platform/db/db.h"
#include "platform/db/dbconsts.h"
#include "platform/rtl/strings.h"

using namespace dbconsts;

// ---- Names looked up without regard to case ------------------------------------------------

std::uint32_t FoldedNameHash(std::string_view Name) {
  // The capitals of the fixed 8-bit character set, looked up without a call for each letter.
  static const std::array<unsigned char, 256> upper = [] {
    // Built once, on the first call, and shared by later calls; the language makes the
    // initialisation of a local static thread-safe.
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(AnsiUpperChar(static_cast<char>(i)));
    return table;
  }();
  // This is the 32-bit FNV-1a hash, taken over capitals; the unsigned product wraps by design.
  // Names that AnsiSameText treats as equal must hash alike, or TFieldDefs::IndexOf would miss
  // them.
  std::uint32_t hash = 2166136261u;
  // The cast to unsigned char matters where plain char is signed: a letter above 127 would
  // otherwise give a negative table index.
  for (char c : Name) hash = (hash ^ upper[static_cast<unsigned char>(c)]) * 16777619u;
  return hash;
}

// ---- TFieldDef / TFieldDefs ----------------------------------------------------------------

TFieldDef::TFieldDef(TFieldDefs* Owner, const std::string& Name, TFieldType DataType, int Size, bool Required,
                     int FieldNo)
    : owner_(Owner), name_(Name), data_type_(DataType), size_(Size), required_(Required), field_no_(FieldNo) {
  // A starting value for BCD only; TFieldDefs::Assign later overwrites it with the source's
  // precision.
  if (DataType == ftBCD) precision_ = 20;
}

// Returns null when CreateFieldOfType yields no field for the type, so callers must test the
// result.
TField* TFieldDef::CreateField(TComponent* Owner) {
  TField* field = CreateFieldOfType(data_type_, Owner);
  if (field == nullptr) return nullptr;
  try {
    field->SetSize(size_);
    field->SetFieldName(name_);
    field->SetRequired(required_);
    if (data_type_ == ftBCD && precision_ > 0)
      if (auto* bcd = dynamic_cast<TBCDField*>(field); bcd != nullptr) bcd->SetPrecision(precision_);
    // Attached last, so the dataset receives a field whose size, name and required flag are
    // already set. A definition without an owner or dataset yields a detached field.
    if (owner_ != nullptr && owner_->DataSet() != nullptr) field->SetDataSet(owner_->DataSet());
  } catch (...) {
    // Any setter may throw, and until the return nobody else has been handed the new field, so it
    // is freed here before the error goes on.
    TComponent::Free(field);
    throw;
  }
  return field;
}

TFieldDefs::TFieldDefs(TDataSet* DataSet) : dataset_(DataSet) {}
TFieldDefs::~TFieldDefs() = default;

namespace {

// Sizes a definition may carry for its type.
bool ValidFieldSize(TFieldType type, int size) {
  // Types not listed take no size at all, so even a correct byte width is refused for them.
  // Strings and byte fields need 1 to 8192, while BCD and the blob kinds may have 0.
  switch (type) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
      return size >= 1 && size <= 8192;
    case ftBCD:
      return size >= 0 && size <= 32;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
      return size >= 0;
    default:
      return size == 0;
  }
}

}  // namespace

// All three checks run before anything is stored, so a refused definition leaves the list and the
// name index as they were. The returned pointer stays valid as the list grows, because each
// definition is a separate heap object, but not after Clear.
TFieldDef* TFieldDefs::Add(const std::string& Name, TFieldType DataType, int Size, bool Required) {
  if (Name.empty()) DatabaseError(SFieldNameMissing, dataset_);
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateFieldName, {Name}, dataset_);
  if (!ValidFieldSize(DataType, Size)) DatabaseError(SInvalidFieldSize, dataset_);
  items_.push_back(std::make_unique<TFieldDef>(this, Name, DataType, Size, Required, Count() + 1));
  // Count() already includes the new item here, so entries are one-based: the first definition is
  // stored as 1 and IndexOf turns it back into position 0.
  byName_.Add(FoldedNameHash(Name), Count());
  return items_.back().get();
}

void TFieldDefs::Clear() {
  items_.clear();
  // Both containers must be emptied together; a leftover entry would send IndexOf to a position
  // that no longer exists.
  byName_.Clear();
}

TFieldDef* TFieldDefs::Items(int Index) const {
  if (Index < 0 || Index >= Count()) DatabaseError(SFieldIndexError, dataset_);
  return items_[static_cast<size_t>(Index)].get();
}

int TFieldDefs::IndexOf(const std::string& Name) const {
  // Names that differ only in case share a hash; the earliest such
  // definition wins, as a pass over the list would find it.
  int found = -1;
  // Different names can also share a hash, so each candidate is confirmed with AnsiSameText.
  // Keeping the lowest position makes the result independent of the order of the visits.
  byName_.ForEach(FoldedNameHash(Name), [&](int entry) {
    const int i = entry - 1;
    if ((found < 0 || i < found) && AnsiSameText(items_[static_cast<size_t>(i)]->Name(), Name)) found = i;
  });
  return found;
}

TFieldDef* TFieldDefs::Find(const std::string& Name) const {
  int index = IndexOf(Name);
  if (index < 0) DatabaseErrorFmt(SFieldNotFound, {Name}, dataset_);
  return items_[static_cast<size_t>(index)].get();
}

void TFieldDefs::Update() {
  if (updated_ || dataset_ == nullptr) return;
  dataset_->InitFieldDefs();
  // Set only after InitFieldDefs returns, so if it throws, the next call tries again.
  updated_ = true;
}

void TFieldDefs::Assign(const TFieldDefs& Source) {
  // Without this test, assigning a list to itself would clear the source before it was copied.
  if (&Source == this) return;
  Clear();
  for (const auto& def : Source.items_) {
    // Going through Add repeats its checks and numbers the copies from 1; precision and the
    // internal-calc mark are not among its parameters, so they follow separately.
    TFieldDef* copy = Add(def->Name(), def->DataType(), def->Size(), def->Required());
    copy->SetPrecision(def->Precision());
    copy->SetInternalCalcField(def->InternalCalcField());
  }
}

// ---- TIndexDef / TIndexDefs ------------------------------------------------------------------

TIndexDef::TIndexDef(TIndexDefs* Owner, const std::string& Name, const std::string& Fields, TIndexOptions Options)
    : owner_(Owner), name_(Name), fields_(Fields), options_(Options) {}

TIndexDefs::TIndexDefs(TDataSet* DataSet) : dataset_(DataSet) {}
TIndexDefs::~TIndexDefs() = default;

TIndexDef* TIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options) {
  // Several definitions may have an empty name; only real names must be unique, regardless of
  // case.
  if (!Name.empty() && IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateIndexName, {Name}, dataset_);
  items_.push_back(std::make_unique<TIndexDef>(this, Name, Fields, Options));
  // Changing the list drops the flag, so the next Update asks the dataset for its indexes again.
  updated_ = false;
  return items_.back().get();
}

void TIndexDefs::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  // Destroys the definition and moves later ones down by one, so positions and pointers held for
  // them need care.
  items_.erase(items_.begin() + Index);
  updated_ = false;
}

void TIndexDefs::Clear() {
  items_.clear();
  updated_ = false;
}

TIndexDef* TIndexDefs::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  return items_[static_cast<size_t>(Index)].get();
}

int TIndexDefs::IndexOf(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i) {
    if (AnsiSameText(items_[static_cast<size_t>(i)]->Name(), Name)) return i;
  }
  return -1;
}

TIndexDef* TIndexDefs::Find(const std::string& Name) const {
  int index = IndexOf(Name);
  if (index < 0) DatabaseErrorFmt(SIndexNotFound, {Name}, dataset_);
  return items_[static_cast<size_t>(index)].get();
}

void TIndexDefs::Update() {
  if (updated_ || dataset_ == nullptr) return;
  dataset_->UpdateIndexDefs();
  // Must come after the call: Add and Clear reset the flag, so a dataset filling the list through
  // them would undo an earlier setting.
  updated_ = true;
}

TIndexDef* TIndexDefs::GetIndexForFields(const std::string& Fields, bool CaseInsensitive) {
  Update();
  // Descending and expression indexes never qualify. Asking for case insensitivity demands that
  // option, but not asking for it still accepts an index that has it.
  auto usable = [CaseInsensitive](const TIndexDef& def) {
    if (def.Options().Contains(ixDescending) || def.Options().Contains(ixExpression)) return false;
    return !CaseInsensitive || def.Options().Contains(ixCaseInsensitive);
  };
  // Exact matches get a full pass first, so a longer index earlier in the list cannot win over one
  // with just these fields.
  for (const auto& def : items_) {
    if (usable(*def) && AnsiSameText(def->Fields(), Fields)) return def.get();
  }
  // A longer index whose leading fields are the ones asked for.
  size_t length = Fields.size();
  for (const auto& def : items_) {
    if (!usable(*def)) continue;
    const std::string& fields = def->Fields();
    if (fields.size() < length) continue;
    if (!AnsiSameText(fields.substr(0, length), Fields)) continue;
    // The match must end at a field boundary. For "CustNo", length 6, "CustNo;Date" has ';' at
    // position 6 and qualifies, while "CustNoOld" has 'O' there and does not.
    if (fields.size() == length || fields[length] == ';') return def.get();
  }
  return nullptr;
}

// The raising counterpart of GetIndexForFields: it never returns null, and it does not insist on a
// case-insensitive index.
TIndexDef* TIndexDefs::FindIndexForFields(const std::string& Fields) {
  TIndexDef* def = GetIndexForFields(Fields, false);
  if (def == nullptr) {
    std::string table = dataset_ != nullptr ? dataset_->GetTableName() : std::string();
    DatabaseErrorFmt(SNoIndexForFields, {table, Fields});
  }
  return def;
}

void TIndexDefs::Assign(const TIndexDefs& Source) {
  if (&Source == this) return;
  items_.clear();
  for (const auto& def : Source.items_) {
    // Built directly rather than through Add, so names are not checked for duplicates again; the
    // expression is not a constructor argument and is set afterwards.
    items_.push_back(std::make_unique<TIndexDef>(this, def->Name(), def->Fields(), def->Options()));
    items_.back()->SetExpression(def->Expression());
  }
  updated_ = false;
}
