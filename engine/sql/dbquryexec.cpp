// SELECT execution: the WHERE conditions become filters on the source tables
// (where an index serves them) or the scan expression checked on each
// combined row; the rows are read through the join links and copied,
// de-duplicated, grouped and aggregated into the result table.
//
// Each run works on a copy of the planned WHERE tree, so a prepared
// statement runs again with new parameter values.
#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "engine/expr/expreval.h"
#include "engine/expr/exprverify.h"
#include "engine/expr/recordfilter.h"
#include "engine/sql/dbqury.h"
#include "engine/storage/bulkappend.h"
#include "engine/storage/language.h"
#include "engine/storage/memoryfile.h"
#include "engine/storage/valueconv.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"

namespace vdb {

namespace {

constexpr Byte kBlobOpenRead = 0;
constexpr Byte kBlobOpenReadWrite = 2;

bool IsComparison(const TFilterToken* t) {
  return t && t->NodeClass == fnBINARY && t->Operator >= foEQ && t->Operator <= foLE;
}

bool IsConstantSide(const TFilterToken* t) {
  return t && (t->NodeClass == fnCONST ||
               (t->NodeClass == fnUNARY && (t->Operator == foMINUS || t->Operator == foPLUS) && t->Left &&
                t->Left->NodeClass == fnCONST));
}

using TKeyBuffer = std::array<Byte, MaxKeyLength>;

// The key of `file` a filter on `field = constant` walks (its first
// field is the field, in a direction the key form of a constant can be
// walked in), as the filters choose it; false when none fits.
bool KeyForField(TIndexFile& ix, Word fieldNumber, Byte& key) {
  if (ix.GetNoPrimaryKey()) return false;
  for (int k = 0; k <= ix.GetKeyCount(); ++k) {
    TKeyDefinition def;
    ix.GetKeyDefinition(static_cast<Byte>(k), def);
    if (def.KeyLength == 0 || def.FieldCount == 0 || def.FieldNumbers[0] != fieldNumber) continue;
    if (def.FieldDescending[0] != 0 && def.Descending == 0) continue;
    key = static_cast<Byte>(k);
    return true;
  }
  return false;
}

// A filter tree that compares a whole-number field with a constant of its
// type for equality, where an index serves the field: the filter would
// mark exactly the records of that key (whole numbers have one key form).
bool IndexedEquality(const TFilterToken* t, TDataFile& file) {
  if (!t || t->NodeClass != fnBINARY || t->Operator != foEQ) return false;
  const TFilterToken* field = t->Left;
  const TFilterToken* constant = t->Right;
  if (!field || field->NodeClass != fnFIELD || !constant || constant->NodeClass != fnCONST || constant->IsNull)
    return false;
  const TFieldDefinition* def = file.FindPhysicalField(field->FieldNumber);
  if (!def || (def->FieldType != etInt16 && def->FieldType != etInt32 && def->FieldType != etUInt16)) return false;
  if (constant->DataType != def->FieldType) return false;
  Byte key = 0;
  return KeyForField(file.IndexFile(), field->FieldNumber, key);
}

// The key and the two keys between which a filter on the equality walks.
bool EqualityKeyRange(const TFilterToken* t, TDataFile& file, Byte& key, TKeyBuffer& low, TKeyBuffer& high) {
  if (!IndexedEquality(t, file)) return false;
  const TFieldDefinition* def = file.FindPhysicalField(t->Left->FieldNumber);
  TIndexFile& ix = file.IndexFile();
  if (!KeyForField(ix, t->Left->FieldNumber, key)) return false;
  TKeyDefinition definition;
  ix.GetKeyDefinition(key, definition);
  const Byte saved = ix.KeyIndex();
  ix.SetKeyIndex(key);
  const Word keyLength = ix.CurrentKeyLength();
  const bool descending = ix.CurrentKeyDescending();
  ix.SetKeyIndex(saved);
  Byte value[kValueBufferSize];
  std::memcpy(value, t->Right->Value, sizeof value);
  file.PrepareDataForIndex(*def, value, low.data(), definition.CaseInsensitive != 0, false);
  return TRecordFilters::BuildRangeFromConstant(foEQ, def->FieldType, def->StorageSize, 0, descending, low.data(),
                                                high.data(), keyLength);
}

const TFieldValueCallback& SourceFieldCallback() {
  static const TFieldValueCallback callback = [](void*, const Byte*, TFilterToken* v) {
    TDataQuery::ReadFieldValue(v);
    return true;
  };
  return callback;
}

// The scaled integer of a BCD stored form at `decimals` decimals.
__int128 BcdScaled(Comp stored, int decimals) {
  const bool negative = stored < 0;
  unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(stored)
                                          : static_cast<unsigned long long>(stored);
  const int d = static_cast<int>(magnitude % 10);
  __int128 v = magnitude / 10;
  for (int i = d; i < decimals; ++i) v *= 10;
  for (int i = decimals; i < d; ++i) v /= 10;
  return negative ? -v : v;
}

bool BcdEncode(__int128 scaled, int decimals, Comp& stored) {
  const bool negative = scaled < 0;
  __int128 magnitude = negative ? -scaled : scaled;
  magnitude = magnitude * 10 + decimals;
  if (magnitude > static_cast<__int128>(LLONG_MAX)) return false;
  stored = static_cast<Comp>(negative ? -magnitude : magnitude);
  return true;
}

double ToDouble(const TFilterToken& v) {
  switch (v.DataType) {
    case fldSmallInt: return v.Get<SmallInt>();
    case fldWord: return v.Get<Word>();
    case fldDate:
    case fldInteger:
    case fldTime: return v.Get<Integer>();
    case fldBCD: return CompToFloat(v.Get<Comp>());
    case fldFloat:
    case fldTimeStamp: return v.Get<double>();
    default: return 0;
  }
}

[[noreturn]] void Overflow(const std::string& column) {
  RaiseError(erSQL, "", "", "", "Sum of column '" + column + "' exceeds the range of its type");
}

// Adds one value into an accumulator of the column's type. A NULL value
// changes nothing; a first value starts the accumulator.
void Accumulate(TResultCalculation calc, Byte type, Byte decimals, const TFilterToken& v, Byte* acc, bool& accNull,
                const std::string& column) {
  if (v.IsNull) return;
  auto get = [acc]<typename T>(T) {
    T x;
    std::memcpy(&x, acc, sizeof x);
    return x;
  };
  auto put = [acc](auto x) { std::memcpy(acc, &x, sizeof x); };
  if (calc == rcCount) {
    put(static_cast<Integer>((accNull ? 0 : get(Integer{})) + 1));
    accNull = false;
    return;
  }
  if (calc == rcAvg) {
    put((accNull ? 0.0 : get(double{})) + ToDouble(v));
    accNull = false;
    return;
  }
  const bool first = accNull;
  switch (type) {
    case fldSmallInt:
    case fldWord: {
      const long value = type == fldWord ? long(v.Get<Word>()) : long(v.Get<SmallInt>());
      const long old = type == fldWord ? long(get(Word{})) : long(get(SmallInt{}));
      long r = value;
      if (!first) {
        if (calc == rcSum) r = old + value;
        else if (calc == rcMin) r = std::min(old, value);
        else r = std::max(old, value);
      }
      if (type == fldWord) {
        if (r < 0 || r > 65535) Overflow(column);
        put(static_cast<Word>(r));
      } else {
        if (r < SHRT_MIN || r > SHRT_MAX) Overflow(column);
        put(static_cast<SmallInt>(r));
      }
      break;
    }
    case fldDate:
    case fldInteger:
    case fldTime: {
      const long long value = v.Get<Integer>();
      const long long old = get(Integer{});
      long long r = value;
      if (!first) {
        if (calc == rcSum) r = old + value;
        else if (calc == rcMin) r = std::min(old, value);
        else r = std::max(old, value);
      }
      if (r < INT_MIN || r > INT_MAX) Overflow(column);
      put(static_cast<Integer>(r));
      break;
    }
    case fldFloat:
    case fldTimeStamp: {
      const double value = ToDouble(v);
      const double old = get(double{});
      double r = value;
      if (!first) {
        if (calc == rcSum) r = old + value;
        else if (calc == rcMin) r = std::min(old, value);
        else r = std::max(old, value);
      }
      put(r);
      break;
    }
    case fldBCD: {
      const __int128 value = v.DataType == fldBCD ? BcdScaled(v.Get<Comp>(), decimals)
                                                  : BcdScaled(FloatToComp(ToDouble(v), decimals), decimals);
      const __int128 old = BcdScaled(get(Comp{}), decimals);
      __int128 r = value;
      if (!first) {
        if (calc == rcSum) r = old + value;
        else if (calc == rcMin) r = std::min(old, value);
        else r = std::max(old, value);
      }
      Comp stored = 0;
      if (!BcdEncode(r, decimals, stored)) Overflow(column);
      put(stored);
      break;
    }
    default:
      return;  // other types keep the accumulator
  }
  accNull = false;
}

}  // namespace

void TScratchBytes::reserve(size_t n) {
  if (n <= capacity_) return;
  size_t capacity = 0;
  Byte* fresh = TakeSpareBuffer(n, capacity);
  if (!fresh) {
    fresh = static_cast<Byte*>(std::malloc(n));
    if (!fresh) throw std::bad_alloc();
    capacity = n;
    MakePagesPresent(fresh, n);
  }
  if (size_ > 0) std::memcpy(fresh, bytes_, size_);
  GiveSpareBuffer(bytes_, capacity_);
  bytes_ = fresh;
  capacity_ = capacity;
}

void TScratchBytes::Release() noexcept {
  GiveSpareBuffer(bytes_, capacity_);
  bytes_ = nullptr;
  size_ = capacity_ = 0;
}

bool TDataQuery::DoQueryProgress(Integer count, Word percent) {
  if (progress_) progress_(count, percent, abort_);
  return abort_;
}

bool TDataQuery::EvaluateScanExpression() {
  for (const TScanCondition& c : ScanExpression) {
    TFilterToken result;
    EvaluateExpressionToken(c.Tree, nullptr, this, SourceFieldCallback(), &result, c.LanguageId, c.SortId);
    if (result.AsWord() == 0) return false;
  }
  return true;
}

void TDataQuery::StartExecution() {
  if (!Parameters.empty() && !parametersSet_)
    Fail("The number of parameter values (0) must match the number of parameters in the statement (" +
         std::to_string(Parameters.size()) + ")");
  ResetAllSourceFilters();
  for (auto& s : Sources) s->EndKeyRange();
  for (size_t i = plannedScan_; i < ScanExpression.size(); ++i) FreeExpressionTokens(ScanExpression[i].Tree);
  ScanExpression.resize(plannedScan_);
  ScanFlag = !ScanExpression.empty();
  abort_ = false;
  constantFalse_ = false;
  // The checks below run under the default settings (each check puts them
  // in place): installed once for all where there are several.
  size_t checks = (WhereTree ? 1 : 0) + ScanExpression.size();
  for (auto& s : Sources)
    for (auto& link : s->Links)
      if (link->LinkType != ltNone && link->Condition) ++checks;
  std::optional<TLanguageSettingsScope> defaults;
  if (checks > 1) defaults.emplace(0, 0);
  VerifyCondition(WhereTree);
  for (const TScanCondition& c : ScanExpression) VerifyCondition(c.Tree);
  for (auto& s : Sources) s->VerifyLinks();
}

// A copy of a condition for a table filter: constants evaluated now and
// converted to their column's type, and prefix comparisons where the text
// asks for one ('Sm*', LIKE 'Sm%'), which an index can serve.
TFilterToken* TDataQuery::BuildNextFilterExpression(const TFilterToken* t) {
  if (!t) return nullptr;
  TokenPtr node = NewFilterToken();
  *node = *t;
  node->Left = node->Right = nullptr;
  if (IsComparison(t) && IsConstantSide(t->Right)) {
    node->Left = BuildNextFilterExpression(t->Left);
    node->Right = EvaluateConstant(t->Left, t->Right);
    TFilterToken* c = node->Right;
    if ((t->Operator == foEQ || t->Operator == foNE) && c->DataType == fldString && !c->IsNull &&
        t->Left->DataType == fldString) {
      const std::string text = c->AsString();
      if (text.size() >= 1 && text.back() == '*') {
        node->NodeClass = fnCOMPARE;
        node->PartialLength = static_cast<Byte>(text.size() - 1);
        c->Size = static_cast<Byte>(text.size());
      }
    }
    return node.release();
  }
  if (t->NodeClass == fnEXTBINARY && (t->Operator == foLIKE || t->Operator == foNOTLIKE) && t->Right &&
      t->Right->NodeClass == fnCONST && t->Right->DataType == fldString && !t->Right->IsNull) {
    const std::string pattern = t->Right->AsString();
    node->Left = BuildNextFilterExpression(t->Left);
    TokenPtr value = NewFilterToken();
    *value = *t->Right;
    value->Left = value->Right = nullptr;
    if (pattern.size() >= 2 && pattern.back() == '%' && pattern.find('%') == pattern.size() - 1 &&
        pattern.find('_') == std::string::npos) {
      node->NodeClass = fnCOMPARE;
      node->Operator = t->Operator == foLIKE ? foEQ : foNE;
      node->PartialLength = static_cast<Byte>(pattern.size() - 1);
    }
    node->Right = value.release();
    return node.release();
  }
  node->Left = BuildNextFilterExpression(t->Left);
  const bool list = t->NodeClass == fnEXTBINARY && (t->Operator == foIN || t->Operator == foNOTIN ||
                                                    t->Operator == foBETWEEN || t->Operator == foNOTBETWEEN);
  const bool chain = list || (t->NodeClass == fnFUNC && t->Operator == foSUBSTRING);
  if (chain) {
    TFilterToken* tail = node.get();
    for (const TFilterToken* v = t->Right; v; v = v->Right) {
      TFilterToken* element;
      if (list) {
        TFilterToken single = *v;
        single.Right = nullptr;
        element = EvaluateConstant(t->Left, &single);
      } else {
        TokenPtr e = NewFilterToken();
        *e = *v;
        e->Left = e->Right = nullptr;
        e->Left = BuildNextFilterExpression(v->Left);
        element = e.release();
      }
      tail->Right = element;
      tail = element;
    }
  } else {
    node->Right = BuildNextFilterExpression(t->Right);
  }
  return node.release();
}

void TDataQuery::BuildFilter(TFilterToken* tree, TSourceDataFile* table) {
  TokenPtr filter(BuildNextFilterExpression(tree));
  FreeExpressionTokens(tree);
  if (keyRangeAllowed_ && !pendingRange_ && table == DrivingTable() &&
      IndexedEquality(filter.get(), *table->DataFile)) {
    pendingRange_ = std::move(filter);
    return;
  }
  InstallFilter(std::move(filter), table);
}

void TDataQuery::InstallFilter(TokenPtr filter, TSourceDataFile* table) {
  TDataFile& file = *table->DataFile;
  TFilter* handle = nullptr;
  Word result = file.AddFilter(nullptr, nullptr, 0, filter.get(), false, {}, false, handle);
  if (result != 0) RaiseError(result, file.FileName());
  if (!LiveResult && !AllAggregates && handle->OptimizeLevel == olNone) {
    // No index serves it: checked on each row instead of a pass of its own.
    file.DropFilter(handle);
    AddScanTokens(filter.release());
    return;
  }
  handle->OwnsTokens = true;
  filter.release();
  if (table == DrivingTable()) drivingFiltered_ = true;
  result = file.ActivateFilter(handle);
  if (result != 0) RaiseError(result, file.FileName());
  if (LiveResult) liveFilters_.push_back({table, handle});
}

void TDataQuery::StartPendingKeyRange() {
  if (!pendingRange_) return;
  TokenPtr filter = std::move(pendingRange_);
  TSourceDataFile* table = DrivingTable();
  TDataFile& file = *table->DataFile;
  // Other conditions became filters: the equality joins them.
  if (drivingFiltered_ || file.GetRangeInEffect() || !file.ReadLocked()) {
    InstallFilter(std::move(filter), table);
    return;
  }
  Byte key = 0;
  TKeyBuffer low{}, high{};
  if (!EqualityKeyRange(filter.get(), file, key, low, high)) {
    InstallFilter(std::move(filter), table);
    return;
  }
  table->StartKeyRange(key, low.data(), high.data());
}

void TDataQuery::EvaluateWhereExpression(TFilterToken* tree) {
  if (!tree) return;
  if (tree->NodeClass == fnBINARY && tree->Operator == foAND) {
    TFilterToken* left = tree->Left;
    TFilterToken* right = tree->Right;
    tree->Left = tree->Right = nullptr;
    FreeExpressionTokens(tree);
    EvaluateWhereExpression(left);
    EvaluateWhereExpression(right);
    return;
  }
  TSourceDataFile* table = nullptr;
  const bool multiple = ContainsMultipleDataSources(tree, table);
  if (!table) {
    // No column at all: decided once, before any row is read.
    TFilterToken result;
    EvaluateExpressionToken(tree, nullptr, this, SourceFieldCallback(), &result, LanguageId, SortId);
    FreeExpressionTokens(tree);
    if (result.AsWord() == 0) constantFalse_ = true;
    return;
  }
  if ((multiple || table->OuterTarget) && !LiveResult) {
    AddScanTokens(tree);
    return;
  }
  BuildFilter(tree, table);
}

void TDataQuery::ReadFrom(TSourceDataFile* source) {
  // Writers of other processes wait at most one run.
  constexpr int RunReads = 256;
  // An UPDATE writes each row as it reads it: its writes take the locks.
  if (StatementKind == skUpdate) return;
  if (source == runSource_ && ++runReads_ < RunReads) return;
  EndReadRun();
  TDataFile& file = *source->DataFile;
  if (!file.IsOpen() || file.ReadLocked()) return;
  const bool changed = file.ReadLockDataFile();
  if (file.ReadLocked()) runSource_ = source;
  if (changed) source->NoteTableChanged();
}

void TDataQuery::EndReadRun() {
  TSourceDataFile* source = runSource_;
  runSource_ = nullptr;
  runReads_ = 0;
  if (source && source->DataFile->ReadLocked()) source->DataFile->ReadUnlockDataFile();
}

void TDataQuery::ReadRows(const std::function<void()>& onRow) {
  TSourceDataFile* driving = DrivingTable();
  if (constantFalse_ || !driving || !FirstRecordRead()) return;
  // No lock is held when the statement returns, however it ends.
  struct RunEnd {
    TDataQuery& query;
    ~RunEnd() {
      for (auto& s : query.Sources)
        for (auto& link : s->Links) link->ResetKeyed();
      try {
        query.EndReadRun();
      } catch (...) {
        // A failed unlock must not hide the statement's own error.
      }
    }
  } runEnd{*this};
  const Integer total = driving->RowCount();
  Integer counter = 0;
  Integer noted = -1;
  while (!abort_ && NextRecordRead()) {
    const Integer current = driving->CurrentRecordNumber();
    if (current != noted) {
      noted = current;
      ++counter;
      const Word percent = ProgressPercent(counter, total);
      // The caller's handler may take its time: no writer waits on it.
      if (progress_) EndReadRun();
      DoQueryProgress(counter, percent);
    }
    if (ScanFlag && !EvaluateScanExpression()) continue;
    onRow();
  }
}

void TDataQuery::ReadColumnValue(const TResultDataField& column, TFilterToken& value) {
  std::memset(value.Value, 0, sizeof value.Value);
  value.IsNull = true;
  const TFilterToken* tree = column.Expression.get();
  if (column.Calculation != rcNone) tree = tree ? tree->Left : nullptr;
  if (!tree || (tree->NodeClass == fnFIELD && tree->FieldName == "*") ||
      (column.Calculation == rcNone && !column.IsExpression)) {
    // A plain column, or the first field for COUNT(*).
    TFilterToken field;
    field.SourceTable = column.Source;
    field.FieldNumber = column.SourceField;
    ReadFieldValue(&field);
    std::memcpy(value.Value, field.Value, sizeof value.Value);
    value.IsNull = field.IsNull;
    if (column.Source) {
      const TFieldDefinition& d = column.Source->DataFile->PhysicalFields()[column.SourceField - 1];
      value.DataType = d.FieldType;
      value.Size = d.StorageSize;
      value.Decimals = d.StorageDecimals;
    }
    return;
  }
  if (tree->NodeClass == fnFIELD) {
    // An aggregate of a plain column (SUM(seats)): the field's value as the
    // evaluator would give it, without copying the field's token per row.
    value.SourceTable = tree->SourceTable;
    value.FieldNumber = tree->FieldNumber;
    ReadFieldValue(&value);
  } else {
    EvaluateExpressionToken(tree, nullptr, this, SourceFieldCallback(), &value, LanguageId, SortId);
  }
  value.DataType = tree->DataType;
  value.Size = tree->Size;
  value.Decimals = tree->Decimals;
}

void TDataQuery::PlanColumnCopies() {
  TDataFile& result = *ResultDataFile;
  columnCopies_.assign(ResultFields.size(), TColumnCopy{});
  rowGaps_.clear();
  gapsOnly_ = false;
  if (result.NoNewRecordIDs()) return;
  for (size_t k = 0; k < ResultFields.size(); ++k) {
    const TResultDataField& c = *ResultFields[k];
    if (c.Calculation != rcNone || c.IsExpression || !c.Source) continue;
    TDataFile& from = *c.Source->DataFile;
    if (from.NoNewRecordIDs()) continue;
    const TFieldDefinition* source = from.PhysicalField(c.SourceField);
    const TFieldDefinition* def = result.LogicalField(static_cast<Word>(k + 1));
    if (!source || !def || source->FieldType != def->FieldType || source->StorageSize != def->StorageSize ||
        !source->IsStored() || !def->IsStored() || def->StorageSize == 0 || def->StorageSize > kValueBufferSize)
      continue;
    switch (def->FieldType) {
      case etBlob:
      case etBoolean:
        continue;  // their null bytes and values are read through the table
      default:
        break;
    }
    if (static_cast<Cardinal>(source->Offset) + 1 + source->StorageSize > from.RecordBufferSize() ||
        static_cast<Cardinal>(def->Offset) + 1 + def->StorageSize > result.RecordBufferSize())
      continue;
    columnCopies_[k] = {source->Offset, def->Offset, def->StorageSize, def->FieldType == etString};
  }
  // Where the blank row is all zeros, a row is built by zeroing only the
  // bytes no copy writes: each copy writes all of its column.
  gapsOnly_ = !result.HasDefaults();
  if (!gapsOnly_) return;
  std::vector<TRowSpan> written;
  for (const TColumnCopy& c : columnCopies_)
    if (c.Size != 0) written.push_back({c.To, size_t{1} + c.Size});
  std::sort(written.begin(), written.end(), [](const TRowSpan& a, const TRowSpan& b) { return a.Offset < b.Offset; });
  const size_t blank = result.LogicalRecordSize();
  size_t at = 0;
  for (const TRowSpan& span : written) {
    if (span.Offset > at) rowGaps_.push_back({at, std::min(span.Offset, blank) - at});
    at = std::max(at, span.Offset + span.Length);
    if (at >= blank) break;
  }
  if (at < blank) rowGaps_.push_back({at, blank - at});
}

// A plain column's stored value into the result row, as GetField from the
// source and PutField into the result give it, every byte of the column
// written: a NULL as the blank row has it (zeros); a text ends at its
// terminator or the field's last byte, loses its trailing blanks and is NULL
// when nothing is left.
void TDataQuery::CopyColumn(const TColumnCopy& copy, const Byte* from, Byte* row) {
  if (from[copy.From] == 0) {
    std::memset(row + copy.To, 0, size_t{1} + copy.Size);
    return;
  }
  const Byte* value = from + copy.From + 1;
  Byte* to = row + copy.To + 1;
  if (!copy.Text) {
    row[copy.To] = 1;
    std::memcpy(to, value, copy.Size);
    return;
  }
  size_t length = strnlen(reinterpret_cast<const char*>(value), copy.Size - 1u);
  while (length > 0 && value[length - 1] == ' ') --length;
  std::memcpy(to, value, length);
  std::memset(to + length, 0, copy.Size - length);
  row[copy.To] = length > 0 ? 1 : 0;
}

void TDataQuery::BuildResultRow(Byte* row, bool withBlobs) {
  TDataFile& result = *ResultDataFile;
  if (gapsOnly_) {
    for (const TRowSpan& gap : rowGaps_) std::memset(row + gap.Offset, 0, gap.Length);
  } else {
    result.InitRecord(row);
  }
  for (size_t k = 0; k < ResultFields.size(); ++k) {
    const TResultDataField& c = *ResultFields[k];
    if (c.Calculation != rcNone) continue;
    const Word fieldNo = static_cast<Word>(k + 1);
    const TFieldDefinition* def = result.LogicalField(fieldNo);
    if (def->FieldType == etBlob) {
      if (!withBlobs || !c.Source) continue;
      Byte* source = c.Source->GetRecordBufferPtr();
      TDataFile& from = *c.Source->DataFile;
      bool isNull = true;
      Byte reference[8] = {};
      from.GetField(false, c.SourceField, source, reference, isNull);
      if (isNull) continue;
      if (from.OpenBlob(false, c.SourceField, source, kBlobOpenRead) != 0)
        RaiseError(erUnknownOSError, from.FileName());
      Integer size = 0;
      from.GetBlobSize(false, c.SourceField, source, size);
      std::vector<Byte> bytes(static_cast<size_t>(std::max<Integer>(size, 0)));
      Integer read = 0;
      if (size > 0) from.GetBlob(false, c.SourceField, source, 0, bytes.data(), size, read);
      from.FreeBlob(false, c.SourceField, source);
      Check(result.OpenBlob(true, fieldNo, row, kBlobOpenReadWrite));
      if (size > 0) Check(result.PutBlob(true, fieldNo, row, 0, bytes.data(), size));
      continue;
    }
    if (!c.IsExpression && c.Source) {
      // A plain column: its stored value as the source holds it.
      const TSourceDataFile& source = *c.Source;
      const bool copied = k < columnCopies_.size() && columnCopies_[k].Size != 0;
      if (source.RecordBuffer.empty()) {
        // As the blank row has it.
        if (copied) std::memset(row + columnCopies_[k].To, 0, size_t{1} + columnCopies_[k].Size);
        continue;
      }
      if (copied) {
        CopyColumn(columnCopies_[k], source.RecordBuffer.data(), row);
        continue;
      }
      Byte value[kValueBufferSize] = {};
      bool isNull = true;
      source.DataFile->GetField(false, c.SourceField, source.RecordBuffer.data(), value, isNull);
      if (isNull) continue;
      if (def->FieldType == etString) value[def->StorageSize - 1] = 0;
      result.PutField(true, fieldNo, row, value);
      continue;
    }
    TFilterToken value;
    ReadColumnValue(c, value);
    if (value.IsNull) continue;
    if (def->FieldType == etString) value.Value[def->StorageSize - 1] = 0;
    result.PutField(true, fieldNo, row, value.Value);
  }
}

namespace {

// Types whose stored form is the value's bytes behind a null byte, at most
// eight of them, which the accumulators read and write as they are.
bool PlainNumber(const TFieldDefinition& f) {
  if (f.IsExpression || f.IsAutoIncrement() || f.StorageSize == 0 || f.StorageSize > 8) return false;
  switch (f.FieldType) {
    case etInt16:
    case etUInt16:
    case etInt32:
    case etDate:
    case etTime:
    case etFloat:
    case etTimeStamp:
    case etBCD:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TDataQuery::PlanAggregateSteps() {
  TDataFile& result = *ResultDataFile;
  aggregateSteps_.clear();
  aggregateSteps_.resize(ResultFields.size());
  if (result.NoNewRecordIDs()) return;
  // Writing a field computes the expression fields: there must be none.
  for (int n = 1; n <= result.LogicalFieldCount(); ++n) {
    const TFieldDefinition* f = result.LogicalField(n);
    if (!f || f->IsExpression) return;
  }
  for (size_t k = 0; k < ResultFields.size(); ++k) {
    const TResultDataField& c = *ResultFields[k];
    if (c.Calculation == rcNone) continue;
    const TFieldDefinition* def = result.LogicalField(static_cast<Word>(k + 1));
    if (!def || !PlainNumber(*def) || static_cast<Cardinal>(def->Offset) + 1 + def->StorageSize > result.RecordBufferSize())
      continue;
    // The field ReadColumnValue reads, and the type it gives the value.
    const TFilterToken* tree = c.Expression ? c.Expression->Left : nullptr;
    const TSourceDataFile* source = nullptr;
    Word fieldNo = 0;
    auto value = std::make_unique<TFilterToken>();
    if (!tree || (tree->NodeClass == fnFIELD && tree->FieldName == "*")) {
      source = c.Source;
      fieldNo = c.SourceField;
      if (!source) continue;
      const TFieldDefinition& d = source->DataFile->PhysicalFields()[fieldNo - 1];
      value->DataType = d.FieldType;
      value->Size = static_cast<Byte>(d.StorageSize);
      value->Decimals = d.StorageDecimals;
    } else if (tree->NodeClass == fnFIELD) {
      source = static_cast<const TSourceDataFile*>(tree->SourceTable);
      fieldNo = tree->FieldNumber;
      value->DataType = tree->DataType;
      value->Size = tree->Size;
      value->Decimals = tree->Decimals;
    } else {
      continue;
    }
    if (!source || !source->DataFile) continue;
    TDataFile& from = *source->DataFile;
    if (from.NoNewRecordIDs()) continue;
    const TFieldDefinition* f = from.PhysicalField(fieldNo);
    if (!f || !PlainNumber(*f) || static_cast<Cardinal>(f->Offset) + 1 + f->StorageSize > from.RecordBufferSize())
      continue;
    aggregateSteps_[k] = {source, f->Offset, f->StorageSize, def->Offset, def->StorageSize, std::move(value)};
  }
}

void TDataQuery::AccumulateColumns(Byte* group, bool fresh) {
  TDataFile& result = *ResultDataFile;
  for (size_t k = 0; k < ResultFields.size(); ++k) {
    const TResultDataField& c = *ResultFields[k];
    if (c.Calculation == rcNone) continue;
    const Word fieldNo = static_cast<Word>(k + 1);
    const TFieldDefinition* def = result.LogicalField(fieldNo);
    if (k < aggregateSteps_.size() && aggregateSteps_[k].Source) {
      const TAggregateStep& step = aggregateSteps_[k];
      TFilterToken& value = *step.Value;
      std::memset(value.Value, 0, 8);
      if (step.Source->RecordBuffer.empty()) {
        value.IsNull = true;
      } else {
        const Byte* from = step.Source->RecordBuffer.data();
        value.IsNull = from[step.From] == 0;
        std::memcpy(value.Value, from + step.From + 1, step.FromSize);
      }
      Byte acc[16] = {};
      bool accNull = true;
      if (!fresh) {
        accNull = group[step.To] == 0;
        std::memcpy(acc, group + step.To + 1, step.ToSize);
      }
      Accumulate(c.Calculation, def->FieldType, def->StorageDecimals, value, acc, accNull, c.ResultName);
      group[step.To] = accNull ? 0 : 1;
      if (accNull) std::memset(group + step.To + 1, 0, step.ToSize);
      else std::memcpy(group + step.To + 1, acc, step.ToSize);
      continue;
    }
    TFilterToken value;
    ReadColumnValue(c, value);
    Byte acc[kValueBufferSize] = {};
    bool accNull = true;
    if (!fresh) result.GetField(true, fieldNo, group, acc, accNull);
    Accumulate(c.Calculation, def->FieldType, def->StorageDecimals, value, acc, accNull, c.ResultName);
    result.PutField(true, fieldNo, group, accNull ? nullptr : acc);
  }
}

void TDataQuery::FinishRowAverages(Byte* row, Integer count) {
  TDataFile& result = *ResultDataFile;
  for (size_t k = 0; k < ResultFields.size(); ++k) {
    if (ResultFields[k]->Calculation != rcAvg) continue;
    const Word fieldNo = static_cast<Word>(k + 1);
    double sum = 0;
    bool isNull = true;
    result.GetField(true, fieldNo, row, reinterpret_cast<Byte*>(&sum), isNull);
    if (isNull) continue;
    const double average = count == 0 ? 0.0 : sum / count;
    result.PutField(true, fieldNo, row, reinterpret_cast<const Byte*>(&average));
  }
}

void TDataQuery::FinishAverages() {
  TDataFile& result = *ResultDataFile;
  result.SetKeyIndex(255);
  result.SetToBegin();
  while (result.GetNextRecord(rowBuffer_.data()) == 0) {
    const auto it = avgCounts_.find(TDataFile::GetRecordID(rowBuffer_.data()));
    FinishRowAverages(rowBuffer_.data(), it == avgCounts_.end() ? 0 : it->second);
    result.ModifyRecord(rowBuffer_.data(), false, false);
  }
}

Word TDataQuery::ExecuteQuery(TDataFile*& result) {
  result = nullptr;
  switch (StatementKind) {
    case skSelect:
      ExecuteSelect(result);
      break;
    case skDelete:
      ExecuteDelete();
      break;
    case skUpdate:
      ExecuteUpdate();
      break;
    case skInsert:
      ExecuteInsert();
      break;
    default:
      Fail("No statement has been prepared");
  }
  return 0;
}

void TDataQuery::ExecuteSelect(TDataFile*& out) {
  StartExecution();
  if (LiveResult) {
    ExecuteLiveSelect(out);
    return;
  }

  TDataFile& result = *ResultDataFile;
  std::vector<TSourceDataFile*> locked;
  try {
    if (WithLocks) ReadLockSources(locked);
    PrepareResultTable();
    DistributeSelectWhere();
    bool averagesDone = false;
    if (AllAggregates)
      SelectAggregatesOnly();
    else if (HasGroupBy && !result.HasBlobFields())
      averagesDone = SelectGroupsInMemory();
    else if (HasGroupBy)
      SelectGroupsInResult();
    else if (HasOrderBy && !Distinct && !result.HasBlobFields())
      SelectSortedRows();
    else if (!Distinct && !result.HasBlobFields())
      SelectAppendedRows();
    else
      SelectRowsOneByOne();
    if (HasAvg && !averagesDone) FinishAverages();
    ReleaseReadLocks(locked);
  } catch (...) {
    ReleaseReadLocks(locked);
    rowBuffer_.clear();
    groupBuffer_.clear();
    throw;
  }
  rowBuffer_.clear();
  groupBuffer_.clear();
  result.SetKeyIndex(0);
  result.SetToBegin();
  out = &result;
  Executed = true;
}

void TDataQuery::ExecuteLiveSelect(TDataFile*& out) {
  TSourceDataFile& source = *Sources.front();
  source.DataFile->QueryResult = true;
  source.DataFile->SetKeyIndex(OrderByIndexFlag ? OrderByIndex : 0);
  EvaluateWhereExpression(CopyConditionTree(WhereTree));
  if (constantFalse_) {
    TFilter* handle = nullptr;
    source.DataFile->AddFilter(nullptr, nullptr, 0, nullptr, false,
                               [](void*, const Byte*, Integer) -> Word { return 0; }, false, handle);
    source.DataFile->ActivateFilter(handle);
    liveFilters_.push_back({&source, handle});
  }
  source.DataFile->SetToBegin();
  out = source.DataFile.get();
  Executed = true;
}

void TDataQuery::ReadLockSources(std::vector<TSourceDataFile*>& locked) {
  for (auto& s : Sources) {
    s->DataFile->UserReadLockDataFile();
    locked.push_back(s.get());
  }
}

void TDataQuery::ReleaseReadLocks(std::vector<TSourceDataFile*>& locked) noexcept {
  try {
    EndReadRun();
  } catch (...) {
    // A failed unlock must not hide the statement's own error.
  }
  for (TSourceDataFile* s : locked) {
    try {
      s->DataFile->UserReadUnlockDataFile();
    } catch (...) {
      // Letting go of a read lock writes nothing; the statement's result or error stands.
    }
  }
  locked.clear();
}

void TDataQuery::PrepareResultTable() {
  TDataFile& result = *ResultDataFile;
  rowBuffer_.assign(result.RecordBufferSize(), 0);
  groupBuffer_.assign(result.RecordBufferSize(), 0);
  PlanColumnCopies();
  PlanAggregateSteps();
  avgCounts_.clear();
  // A result in memory just created is empty already.
  if (!resultUntouched_) result.EmptyDataFile();
  resultUntouched_ = false;
  const bool groupKeyNamed = namedGroupKey_;
  if (Distinct) {
    if (groupKeyNamed) result.SetKeyName("Distinct"); else result.SetKeyIndex(0);
  } else if (!HasGroupBy) {
    // The result has read nothing yet: only the key changes.
    result.SetKeyIndexBeforeReading(255);
  } else if (groupKeyNamed && !AllAggregates) {
    result.SetKeyName("GroupBy");
  } else {
    result.SetKeyIndex(0);
  }
}

void TDataQuery::DistributeSelectWhere() {
  // A single table's filter is built under the read lock of the run that
  // then reads its rows: one lock cycle and change detection for both.
  if (Sources.size() == 1 && WhereTree) ReadFrom(DrivingTable());
  // An equality on an indexed field of a single table (read under that
  // lock) is read as the index's key range instead of through a filter.
  TSourceDataFile* driving = DrivingTable();
  keyRangeAllowed_ = Sources.size() == 1 && !AllAggregates && driving->Links.empty() && !driving->OuterTarget &&
                     runSource_ == driving && driving->DataFile->ReadLocked();
  drivingFiltered_ = false;
  try {
    EvaluateWhereExpression(CopyConditionTree(WhereTree));
    keyRangeAllowed_ = false;
    StartPendingKeyRange();
  } catch (...) {
    keyRangeAllowed_ = false;
    pendingRange_.reset();
    throw;
  }
}

void TDataQuery::ReleaseRowBlobs() {
  TDataFile& result = *ResultDataFile;
  if (!result.HasBlobFields()) return;
  result.FreeBlobs();
  for (auto& s : Sources)
    if (s->DataFile->HasBlobFields()) s->DataFile->FreeBlobs();
}

void TDataQuery::SelectAggregatesOnly() {
  TDataFile& result = *ResultDataFile;
  Integer rows = 0;
  TSourceDataFile* driving = DrivingTable();
  if (Sources.size() == 1 && ResultFields.size() == 1 && ResultFields[0]->Calculation == rcCount && !ScanFlag) {
    const Integer count = constantFalse_ ? 0 : driving->DataFile->GetRecordCount();
    result.InitRecord(groupBuffer_.data());
    result.PutField(true, 1, groupBuffer_.data(), reinterpret_cast<const Byte*>(&count));
    DoQueryProgress(count, 100);
  } else {
    result.InitRecord(groupBuffer_.data());
    for (size_t k = 0; k < ResultFields.size(); ++k)
      result.PutField(true, static_cast<Word>(k + 1), groupBuffer_.data(), nullptr);
    bool first = true;
    ReadRows([&] {
      AccumulateColumns(groupBuffer_.data(), first);
      first = false;
      ++rows;
    });
  }
  result.AppendRecord(groupBuffer_.data());
  if (HasAvg) avgCounts_[TDataFile::GetRecordID(groupBuffer_.data())] = rows;
}

bool TDataQuery::SelectGroupsInMemory() {
  // The groups are gathered in memory by their key and written once
  // each at the end, in the order their first rows came.
  TDataFile& result = *ResultDataFile;
  std::unordered_map<std::string, size_t> index;
  std::vector<std::vector<Byte>> groups;
  std::vector<Integer> counts;
  std::vector<Byte> key(MaxKeyLength + 4);
  const size_t keySize = result.GetKeySize();
  ReadRows([&] {
    BuildResultRow(rowBuffer_.data(), false);
    result.GetKeyValues(rowBuffer_.data(), key.data());
    auto [it, added] =
        index.try_emplace(std::string(reinterpret_cast<const char*>(key.data()), keySize), groups.size());
    if (added) {
      AccumulateColumns(rowBuffer_.data(), true);
      groups.push_back(rowBuffer_);
      counts.push_back(1);
    } else {
      AccumulateColumns(groups[it->second].data(), false);
      ++counts[it->second];
    }
  });
  // Without an ORDER BY key no key holds an average (the GROUP BY key
  // holds no aggregate): the groups take their averages before they are
  // written, rather than each being rewritten after.
  const bool averagesFirst = HasAvg && !HasOrderBy;
  if (averagesFirst)
    for (size_t i = 0; i < groups.size(); ++i) FinishRowAverages(groups[i].data(), counts[i]);
  TBulkAppend append(result, groups.size());
  for (std::vector<Byte>& group : groups) append.Add(group.data());
  append.Finish();
  if (HasAvg && !averagesFirst)
    for (size_t i = 0; i < groups.size(); ++i) avgCounts_[TDataFile::GetRecordID(groups[i].data())] = counts[i];
  return averagesFirst;
}

void TDataQuery::SelectGroupsInResult() {
  TDataFile& result = *ResultDataFile;
  ReadRows([&] {
    BuildResultRow(rowBuffer_.data(), true);
    if (result.ExactFind(rowBuffer_.data(), groupBuffer_.data())) {
      AccumulateColumns(groupBuffer_.data(), false);
      if (HasAvg) ++avgCounts_[TDataFile::GetRecordID(groupBuffer_.data())];
      result.ModifyRecord(groupBuffer_.data(), false, true);
    } else {
      AccumulateColumns(rowBuffer_.data(), true);
      result.AppendRecord(rowBuffer_.data());
      if (HasAvg) avgCounts_[TDataFile::GetRecordID(rowBuffer_.data())] = 1;
    }
    ReleaseRowBlobs();
  });
}

void TDataQuery::SelectSortedRows() {
  // Rows added in the order of their key go to the end of the index;
  // the sort is stable, so equal rows keep their reading order.
  // Keys and rows are kept back to back; the keys compare as bytes.
  TDataFile& result = *ResultDataFile;
  TKeyDefinition order;
  result.GetKeyDefinition(0, order);
  const size_t keySize = std::min<size_t>(order.KeyLength, MaxKeyLength);
  const size_t rowSize = rowBuffer_.size();
  // Rows and keys are built in place at the end of their stores, whose
  // bytes are written before they are read.
  TScratchBytes keys, rows;
  // Room for the rows the driving table suggests, taken once: a growing
  // store would touch its bytes twice.
  if (TSourceDataFile* driving = DrivingTable()) {
    const size_t sourceRows = static_cast<size_t>(std::max<Integer>(driving->RowCount(), 0));
    const size_t expected = std::min(sourceRows, MemoryResultLimit / std::max<size_t>(rowSize, 1));
    rows.reserve(expected * rowSize);
    keys.reserve(expected * keySize);
  }
  ReadRows([&] {
    Byte* row = rows.grow(rowSize);
    BuildResultRow(row, false);
    // The key's whole length is written.
    result.GetKeyValues(row, keys.grow(keySize), &order);
  });
  const size_t count = rowSize == 0 ? 0 : rows.size() / rowSize;
  // The rows' places in key order; the keys stay where they were
  // gathered, and the result's primary key is built from them. Each
  // key's first eight bytes, read as a big-endian word, decide most
  // comparisons; the rest compares as bytes, and equal keys keep their
  // reading order.
  struct TSortEntry {
    std::uint64_t head;
    std::uint32_t row;
  };
  TScratchBytes entries;
  entries.reserve(count * sizeof(TSortEntry));
  const std::span<TSortEntry> sorted(reinterpret_cast<TSortEntry*>(entries.data()), count);
  const Byte* keyBytes = keys.data();
  const size_t headSize = std::min<size_t>(keySize, 8);
  for (size_t i = 0; i < count; ++i) {
    Byte head[8] = {};
    std::memcpy(head, keyBytes + i * keySize, headSize);
    std::uint64_t word;
    std::memcpy(&word, head, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    sorted[i] = {word, static_cast<std::uint32_t>(i)};
  }
  std::sort(sorted.begin(), sorted.end(), [&](const TSortEntry& a, const TSortEntry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (keySize > 8) {
      const int c = std::memcmp(keyBytes + size_t{a.row} * keySize + 8, keyBytes + size_t{b.row} * keySize + 8,
                                keySize - 8);
      if (c != 0) return c < 0;
    }
    return a.row < b.row;
  });
  TBulkAppend append(result, count);
  // Each row's sort key serves as the result's key, its record ID
  // parts put in as the row gets its ID.
  append.UseKeysIn(0, keySize, [&](size_t i) { return keys.data() + size_t{sorted[i].row} * keySize; });
  for (const TSortEntry& e : sorted) append.Add(rows.data() + size_t{e.row} * rowSize);
  append.Finish();
}

void TDataQuery::SelectAppendedRows() {
  TBulkAppend append(*ResultDataFile);
  ReadRows([&] {
    BuildResultRow(rowBuffer_.data(), false);
    append.Add(rowBuffer_.data());
  });
  append.Finish();
}

void TDataQuery::SelectRowsOneByOne() {
  TDataFile& result = *ResultDataFile;
  ReadRows([&] {
    BuildResultRow(rowBuffer_.data(), true);
    if (!Distinct || !result.ExactFind(rowBuffer_.data(), groupBuffer_.data())) result.AppendRecord(rowBuffer_.data());
    ReleaseRowBlobs();
  });
}

void TDataQuery::SaveResultToDataFile(const std::string& name) {
  if (LiveResult && !Sources.empty())
    Sources.front()->DataFile->CopyDataFile(name);
  else if (ResultDataFile)
    ResultDataFile->CopyDataFile(name, !IntoMemory);
}

}  // namespace vdb
