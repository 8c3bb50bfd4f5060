// SELECT preparation: resolving and typing the result columns, naming them,
// planning the joins, and choosing between a live result (the source table
// itself seen through a field mapping) and a result table, which is created
// here with its keys.
//
// A result table's first field is the hidden auto-increment Row___No, which
// numbers the rows in the order they are added; the result columns follow.
// Its primary key is the ORDER BY key (Row___No appended to keep equal rows
// in reading order), else the GROUP BY or DISTINCT key, else Row___No.
#include <algorithm>
#include <cstring>
#include <span>

#include "engine/expr/expreval.h"
#include "engine/expr/exprverify.h"
#include "engine/sql/dbqury.h"
#include "engine/storage/language.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbhelpers.h"
#include "engine/storage/vdbsession.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

constexpr size_t kMaxResultName = 30;
constexpr int kMaxColumnSize = 250;

std::string Rightmost(const std::string& s, size_t n) { return s.size() > n ? s.substr(s.size() - n) : s; }

const char* CalculationPrefix(TResultCalculation c) {
  switch (c) {
    case rcSum: return "Sum Of ";
    case rcMin: return "Min Of ";
    case rcMax: return "Max Of ";
    case rcAvg: return "Average Of ";
    case rcCount: return "Count Of ";
    default: return "";
  }
}

// Live results compute their expression columns per record from the
// expression tree kept in the field definition.
void InstallExpressionFieldEvaluator() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  TTableLayout::SetExpressionFieldEvaluator(
      [](TDataFile& table, const TFieldDefinition& field, const Byte* record, Byte* value) {
        TFilterToken result;
        EvaluateExpressionToken(
            static_cast<const TFilterToken*>(field.Expression), record, &table,
            [](void* data, const Byte* rec, TFilterToken* v) {
              std::memset(v->Value, 0, sizeof v->Value);
              bool isNull = true;
              static_cast<TDataFile*>(data)->GetField(false, v->FieldNumber, rec, v->Value, isNull);
              v->IsNull = isNull;
              return true;
            },
            &result, table.GetLanguageID(), table.GetSortID());
        if (result.IsNull) return false;
        std::memcpy(value, result.Value, std::min<size_t>(field.StorageSize, 251));
        return true;
      });
}

}  // namespace

std::string TDataQuery::GetUniqueResultName(const TResultDataField& field, size_t self) const {
  std::string base;
  if (!field.ResultName.empty())
    base = Rightmost(field.ResultName, kMaxResultName);
  else if (field.IsExpression)
    base = field.Calculation == rcNone ? "Expression" : std::string(CalculationPrefix(field.Calculation)) + "Expr";
  else
    base = CalculationPrefix(field.Calculation) + (field.Calculation == rcCount && field.Expression &&
                                                           field.Expression->Left &&
                                                           field.Expression->Left->FieldName == "*"
                                                       ? std::string("*")
                                                       : field.FieldName);
  base = Rightmost(base, kMaxResultName);
  std::string name = base;
  int counter = 0;
  for (size_t i = 0; i < ResultFields.size(); ++i) {
    if (i == self || !SameName(ResultFields[i]->ResultName, name)) continue;
    const std::string suffix = "_" + std::to_string(++counter);
    name = base.size() + suffix.size() > kMaxResultName
               ? Rightmost(base, kMaxResultName - suffix.size()) + suffix
               : base + suffix;
    i = static_cast<size_t>(-1);  // compare with every column again
  }
  return name;
}

// Under the default settings the preparation put in place.
void TDataQuery::VerifyResultDataFields() {
  for (auto& column : ResultFields) {
    TResultDataField& f = *column;
    TFilterToken* t = f.Expression.get();
    if (!t || (t->NodeClass == fnFIELD && t->FieldName == "*")) continue;
    VerifyExpressionToken(erSQL, "source columns", t, this,
                          [](void* self, TFilterToken* x) { return static_cast<TDataQuery*>(self)->ResolveField(x); });
    if (t->NodeClass == fnFIELD && f.IsExpression) {
      // A quoted text that names a column is that column.
      f.IsExpression = false;
      f.SetFieldName(t->FieldName);
      f.TableName = t->TableName;
    }
    f.DataType = t->DataType;
    f.SubType = t->SubType;
    f.Size = t->Size;
    f.Decimals = t->Decimals;
    const int size = f.DataType == fldString ? f.Size - 1 : f.Size;
    if (size > kMaxColumnSize)
      Fail("Column expression '" + f.ExpressionText + "'" + " exceeds the maximum allowable field size");
  }
}

void TDataQuery::AddAllResultFields(size_t at, TSourceDataFile* table) {
  std::vector<TSourceDataFile*> tables;
  if (table) {
    tables.push_back(table);
  } else {
    for (auto& s : Sources) tables.push_back(s.get());
    std::stable_sort(tables.begin(), tables.end(), [](auto* a, auto* b) {
      return TSourceDataFile::CompareOutputOrders(a, b) < 0;
    });
  }
  ResultFields.erase(ResultFields.begin() + static_cast<std::ptrdiff_t>(at));
  size_t position = at;
  for (TSourceDataFile* s : tables) {
    const auto& fields = s->DataFile->PhysicalFields();
    for (size_t i = 0; i < fields.size(); ++i) {
      const TFieldDefinition& d = fields[i];
      if (SameName(d.Name, kRowNoFieldName)) continue;
      auto column = std::make_unique<TResultDataField>();
      column->FieldName = d.Name;
      column->TableName = s->CorrelationName;
      column->Source = s;
      column->SourceField = static_cast<Word>(i + 1);
      column->DataType = d.FieldType;
      column->SubType = d.SubType;
      column->Size = d.StorageSize;
      column->Decimals = d.StorageDecimals;
      column->ExpressionText = d.Name;
      TokenPtr token = NewFilterToken();
      token->NodeClass = fnFIELD;
      token->Text = d.Name;
      token->FieldName = d.Name;
      ResolveField(token.get());
      token->SourceTable = s;
      token->TableName = s->CorrelationName;
      token->FieldNumber = static_cast<Word>(i + 1);
      column->Expression = std::move(token);
      ResultFields.insert(ResultFields.begin() + static_cast<std::ptrdiff_t>(position), std::move(column));
      ++position;
    }
  }
  for (size_t i = at; i < position; ++i) {
    ResultFields[i]->ResultName = GetUniqueResultName(*ResultFields[i], i);
    ResultFields[i]->Position = static_cast<Word>(i + 1);
  }
}

Integer TDataQuery::ResolveKeyColumn(const std::string& name, const std::string& table, Integer number,
                                     bool aggregates, const char* clause) const {
  const Integer count = static_cast<Integer>(ResultFields.size());
  if (name.empty()) {
    if (number < 1 || number > count)
      Fail("Invalid column number '" + std::to_string(number) + "'" + " specified in " + clause + " clause");
    return number;
  }
  Integer position = 0;
  if (!FindResultDataField(aggregates, name, table, position))
    Fail("Invalid column name '" + name + "'" + " or table correlation name " + "'" + table + "'" +
         " specified in " + clause + " clause");
  return position;
}

void TDataQuery::FindOrderByIndex() {
  TSourceDataFile* source = Sources.front().get();
  TKeyDefinition key;
  key.CaseInsensitive = OrderByNoCase ? 1 : 0;
  key.FieldCount = static_cast<Byte>(std::min<size_t>(OrderBy.size(), MaxKeyFields));
  if (OrderBy.size() > MaxKeyFields) return;
  bool allDescending = true;
  for (const auto& item : OrderBy) allDescending = allDescending && item.Descending;
  for (size_t i = 0; i < OrderBy.size(); ++i) {
    const auto& item = OrderBy[i];
    const Integer n = ResolveKeyColumn(item.FieldName, item.TableName, item.ColumnNumber, true, "ORDER BY");
    const TResultDataField& column = *ResultFields[static_cast<size_t>(n - 1)];
    if (column.IsExpression || column.Calculation != rcNone || column.SourceField == 0) return;
    key.FieldNumbers[i] = source->DataFile->PhysicalFields()[column.SourceField - 1].FieldNumber;
    key.FieldDescending[i] = allDescending ? 0 : (item.Descending ? 1 : 0);
  }
  key.Descending = allDescending ? 1 : 0;
  TDataFile& table = *source->DataFile;
  // Key 0 is an index only when the table has a primary key.
  const bool hasPrimary = !table.IndexFile().GetNoPrimaryKey();
  for (int k = hasPrimary ? 0 : 1; k <= MaxSecondaryKeys; ++k) {
    TKeyDefinition existing;
    table.GetKeyDefinition(static_cast<Byte>(k), existing);
    if (existing.KeyLength == 0 || existing.FieldCount == 0) continue;
    if (CompareKeyDefinitions(key, existing)) {
      OrderByIndexFlag = true;
      OrderByIndex = static_cast<Byte>(k);
      return;
    }
  }
}

void TDataQuery::SetupLiveMapping() {
  TSourceDataFile* source = Sources.front().get();
  std::vector<TFieldDefinition> definitions;
  for (auto& column : ResultFields) {
    TResultDataField& c = *column;
    TFieldDefinition d;
    if (!c.IsExpression) {
      d = source->DataFile->PhysicalFields()[c.SourceField - 1];
    } else {
      InstallExpressionFieldEvaluator();
      d.FieldType = c.DataType;
      d.SubType = c.SubType;
      d.DeclaredSize = c.DataType == fldString ? static_cast<Byte>(c.Size - 1) : 0;
      d.DeclaredDecimals = c.DataType == fldBCD ? c.Decimals : 0;
      d.StorageSize = c.DataType == fldString ? c.Size : FieldStorageSize(c.DataType, d.DeclaredSize);
      d.StorageDecimals = c.Decimals;
      d.IsExpression = 1;
      d.ExpressionText = c.ExpressionText.substr(0, 255);
      d.Expression = c.Expression.get();
    }
    d.FieldNumber = c.Position;
    d.Name = c.ResultName.substr(0, kMaxResultName);
    definitions.push_back(d);
  }
  source->DataFile->SetLogicalFieldMapping(static_cast<Word>(definitions.size()), definitions);
}

void TDataQuery::PrepareSelect() {
  if (Distinct && HasGroupBy) Distinct = false;
  for (size_t i = 0; i < Sources.size(); ++i) {
    Sources[i]->JoinOrder = static_cast<Word>(i + 1);
    Sources[i]->Open(passwordObject_, passwordCallback_, LockRetryCount, LockWaitTime, RequestLive,
                     StrictChangeDetection);
  }
  VerifyResultDataFields();
  AllAggregates = std::all_of(ResultFields.begin(), ResultFields.end(),
                              [](const auto& f) { return f->Calculation != rcNone; });
  if (AllAggregates) HasGroupBy = true;

  for (size_t i = 0; i < ResultFields.size(); ++i) {
    TResultDataField& f = *ResultFields[i];
    if (SameName(f.FieldName, kRowNoFieldName))
      Fail("Invalid use of reserved field name '" + f.FieldName + "'" + "in source columns");
    if (f.Calculation != rcNone && !HasGroupBy)
      Fail("Invalid use of aggregate function for column '" + (f.IsExpression ? f.ExpressionText : f.FieldName) +
           "'" + ", the necessary GROUP BY clause is missing");
    if (f.FieldName == "*" && f.Calculation == rcCount) {
      Word n = 0;
      TSourceDataFile* s = FindSourceDataFileForField(f.TableName, "*", n);
      if (!s)
        Fail("Invalid column name '*' or table correlation name '" + f.TableName + "'" +
             " specified in source columns");
      std::string first;
      s->FindFirstFieldName(first);
      f.FieldName = first;
      f.TableName = s->CorrelationName;
      f.Source = s;
      f.SourceField = 1;
      f.Position = static_cast<Word>(i + 1);
      f.ResultName = GetUniqueResultName(f, i);
      continue;
    }
    if (f.FieldName == "*" && !f.IsExpression) {
      if (!f.ResultName.empty())
        Fail("Invalid use of column correlation name '" + f.ResultName + "'" + " for " + "'" + "*" + "'" +
             " specified in source columns");
      TSourceDataFile* table = nullptr;
      if (!f.TableName.empty() && !(table = FindSourceDataFile(f.TableName)))
        Fail("Invalid column name '*' or table correlation name '" + f.TableName + "'" +
             " specified in source columns");
      const size_t before = ResultFields.size();
      AddAllResultFields(i, table);
      // Continue after the inserted columns (the loop's ++ steps past the
      // last; with none inserted, unsigned wrap-around brings it back to i).
      i = i + (ResultFields.size() + 1 - before) - 1;
      continue;
    }
    if (!f.IsExpression) {
      Word n = 0;
      TSourceDataFile* s = FindSourceDataFileForField(f.TableName, f.FieldName, n);
      if (!s || n == 0)
        Fail("Invalid column name '" + f.FieldName + "'" + " or table correlation name " + "'" + f.TableName + "'" +
             " specified in source columns");
      f.TableName = s->CorrelationName;
      f.Source = s;
      f.SourceField = n;
    }
    f.Position = static_cast<Word>(i + 1);
    f.ResultName = GetUniqueResultName(f, i);
  }
  for (size_t i = 0; i < ResultFields.size(); ++i) ResultFields[i]->Position = static_cast<Word>(i + 1);

  if (HasOrderBy && !Distinct && Sources.size() == 1 && !HasGroupBy && IntoName.empty()) FindOrderByIndex();

  for (auto& s : Sources) s->InitializeRecordBuffer();
  if (RequestLive && !Distinct && Sources.size() == 1 && !HasGroupBy && IntoName.empty() &&
      (!HasOrderBy || OrderByIndexFlag)) {
    LiveResult = LiveMapping = true;
    SetupLiveMapping();
    Sources.front()->InitializeRecordBuffer();
    ReduceWhereExpression();
    SortJoinOrders();
    plannedScan_ = ScanExpression.size();
    return;
  }
  SetupDefaultDataLinks();
  SetupOuterJoinLinks();
  ReduceWhereExpression();
  SortJoinOrders();
  ReduceDefaultDataLinks();
  plannedScan_ = ScanExpression.size();
  CreateResultTable();
}

void TDataQuery::CreateResultTable() {
  const size_t columns = ResultFields.size();
  if (columns + 1 > static_cast<size_t>(MaxFieldCount)) Fail("Too many columns in the result of the SELECT statement");
  std::vector<TFieldDefinition> fields;
  fields.reserve(columns + 1);
  TFieldDefinition rowNo;
  rowNo.FieldNumber = 1;
  rowNo.Name = kRowNoFieldName;
  rowNo.FieldType = etInt32;
  rowNo.SubType = stAutoInc;
  fields.push_back(std::move(rowNo));
  for (size_t k = 0; k < columns; ++k) {
    const TResultDataField& c = *ResultFields[k];
    TFieldDefinition d;
    if (!c.IsExpression && c.Calculation == rcNone && c.Source) {
      d = c.Source->DataFile->PhysicalFields()[c.SourceField - 1];
      if (d.IsAutoIncrement()) d.SubType = 0;
    } else {
      const Byte type = c.Calculation == rcAvg ? Byte(fldFloat) : c.DataType;
      d.FieldType = type;
      d.SubType = c.Calculation == rcAvg ? 0 : c.SubType;
      d.DeclaredSize = type == fldString ? static_cast<Byte>(c.Size - 1) : 0;
      d.DeclaredDecimals = type == fldBCD ? c.Decimals : 0;
    }
    d.FieldNumber = static_cast<Word>(k + 2);
    d.Name = ResultFields[k]->ResultName.substr(0, kMaxResultName);
    d.Required = 0;
    d.MinValue.clear();
    d.MaxValue.clear();
    d.DefaultValue.clear();
    d.IsExpression = 0;
    d.ExpressionText.clear();
    d.Expression = nullptr;
    d.Description.clear();
    fields.push_back(std::move(d));
  }

  auto newKey = [](const std::string& name) {
    TKeyDefinition k;
    k.Name = name;
    k.Compression = icFull;
    k.Unique = 1;
    return k;
  };
  std::vector<TKeyDefinition> keys(1);
  bool orderKey = false;
  TKeyDefinition order = newKey("");
  if (HasOrderBy) {
    if (OrderBy.size() >= MaxKeyFields) Fail("Too many columns in ORDER BY clause");
    order.CaseInsensitive = OrderByNoCase ? 1 : 0;
    // Descending per field, so that Row___No, appended below, keeps equal
    // rows in reading order whatever the direction.
    for (size_t i = 0; i < OrderBy.size(); ++i) {
      const auto& item = OrderBy[i];
      const Integer n = ResolveKeyColumn(item.FieldName, item.TableName, item.ColumnNumber, true, "ORDER BY");
      order.FieldNumbers[i] = static_cast<Word>(n + 1);
      order.FieldDescending[i] = item.Descending ? 1 : 0;
    }
    order.FieldCount = static_cast<Byte>(OrderBy.size());
    orderKey = true;
  }
  bool groupKey = false;
  TKeyDefinition group = newKey(orderKey ? (Distinct ? "Distinct" : "GroupBy") : "");
  if (HasGroupBy && !AllAggregates) {
    if (GroupBy.size() > MaxKeyFields) Fail("Too many columns in GROUP BY clause");
    for (size_t i = 0; i < GroupBy.size(); ++i) {
      const auto& item = GroupBy[i];
      const Integer n = ResolveKeyColumn(item.FieldName, item.TableName, item.ColumnNumber, false, "GROUP BY");
      group.FieldNumbers[i] = static_cast<Word>(n + 1);
    }
    group.FieldCount = static_cast<Byte>(GroupBy.size());
    groupKey = true;
  } else if (Distinct) {
    if (columns > MaxKeyFields)
      Fail("Maximum number of columns (" + std::string("16") + ") in DISTINCT clause " + "exceeded");
    for (size_t i = 0; i < columns; ++i) group.FieldNumbers[i] = static_cast<Word>(i + 2);
    group.FieldCount = static_cast<Byte>(columns);
    groupKey = true;
  }
  // BLOB columns cannot be key fields; grouping on one is refused.
  for (const TKeyDefinition* k : {&order, &group})
    for (int i = 0; i < k->FieldCount; ++i)
      if (fields[k->FieldNumbers[i] - 1].FieldType == etBlob)
        Fail("Invalid use of BLOB column '" + fields[k->FieldNumbers[i] - 1].Name +
             "' in ORDER BY, GROUP BY or DISTINCT clause");
  auto appendRowNo = [](TKeyDefinition& k) {
    k.FieldNumbers[k.FieldCount] = 1;
    ++k.FieldCount;
  };
  if (orderKey && groupKey) {
    if (CompareKeyDefinitions(order, group)) {
      OrderingServesGrouping = true;
      groupKey = false;
    } else {
      appendRowNo(order);
    }
  } else if (orderKey) {
    appendRowNo(order);
  }
  if (orderKey) {
    keys[0] = order;
    if (groupKey) keys.push_back(group);
    namedGroupKey_ = groupKey;
  } else if (groupKey) {
    keys[0] = group;
  } else {
    TKeyDefinition k = newKey("");
    k.FieldCount = 1;
    k.FieldNumbers[0] = 1;
    keys[0] = k;
  }

  // A result without a name that cannot outgrow MemoryResultLimit (its rows
  // are at most those of its sources combined, as they are now) is kept in
  // memory: nobody else can open it, and it leaves no files behind either way.
  bool inMemory = IntoMemory;
  if (IntoName.empty()) {
    double rowBytes = 32;
    for (const TFieldDefinition& d : fields)
      rowBytes += std::max<double>({double(d.StorageSize), double(d.DeclaredSize) + 1, 8.0}) + 1;
    inMemory = CombinedRowsBound() * rowBytes <= static_cast<double>(MemoryResultLimit);
  }
  TFileSession* session = GetCurrentFileSession();
  std::string name;
  if (IntoName.empty()) {
    name = session->TempFile(inMemory);
  } else if (IntoName.find_first_of("/\\") != std::string::npos) {
    name = IntoName;
  } else if (!DataPath.empty()) {
    name = RemoveFS(DataPath) + "/" + IntoName;
  } else {
    name = IntoName;
  }
  ResultDataFile = std::make_unique<TDataFile>(this);
  TDataFile& result = *ResultDataFile;
  result.SetFileName(name);
  result.SetExclusive(true);
  result.SetInMemory(inMemory);
  // An INTO table that is one of this statement's sources would be emptied
  // while it is read.
  for (auto& s : Sources)
    if (s->DataFile->InMemory() == inMemory && SameFileName(s->DataFile->FileName(), result.FileName()))
      Fail("The result table '" + IntoName + "' cannot be one of the source tables");
  // A result in memory is used as creation leaves it open: closing it only
  // to open it again would write and read back its headers for nothing. One
  // on disk is closed whole first, so that its files are complete whatever
  // happens next.
  // Creation keeps the files of a temporary table until it is closed.
  if (IntoName.empty()) result.SetTemporary(true);
  result.CreateDataFile(LanguageId, SortId, 0, 0, Encrypted, EncryptedPassword, "Query Result Set", 512, fields,
                        keys, true, inMemory);
  result.NoKeyViolationCheck = true;
  result.QueryResult = true;
  // One in memory stays as creation leaves it (one on disk was closed and
  // opened again) until the first execution adds rows.
  resultUntouched_ = inMemory;
  // The password is in the session's list for the open only, unless the
  // user had given it already.
  const bool addPassword = Encrypted && !EncryptedPassword.empty() && !session->CheckForPassword(EncryptedPassword);
  if (addPassword) session->AddPassword(EncryptedPassword);
  TCleanup forget([&] {
    if (addPassword) session->DeletePassword(EncryptedPassword);
  });
  result.OpenFile();
  forget.Close();

  // The result columns are the logical fields; Row___No stays hidden. The
  // row counts of AVG groups are kept beside the table, not in an unstored
  // field, which would not survive the record cache.
  const std::span<const TFieldDefinition> logical = std::span(result.PhysicalFields()).subspan(1);
  result.SetLogicalFieldMapping(static_cast<Word>(logical.size()), logical);
}

}  // namespace vdb
