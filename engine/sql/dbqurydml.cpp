// INSERT, UPDATE and DELETE: one table, the statement's only source, changed
// under its write lock. Rows are chosen through the WHERE condition as a
// SELECT chooses them; the rows affected are the rows actually changed.
#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/expr/expreval.h"
#include "engine/expr/exprruntime.h"
#include "engine/expr/exprverify.h"
#include "engine/sql/dbqury.h"
#include "engine/storage/language.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/valueconv.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/strings.h"

namespace vdb {

namespace {

constexpr int kValueSize = 251;

bool HasColumn(const TFilterToken* t, std::string& name) {
  for (; t; t = t->Right) {
    if (t->NodeClass == fnFIELD) {
      name = t->Text;
      return true;
    }
    if (HasColumn(t->Left, name)) return true;
  }
  return false;
}

// The changes of one UPDATE or DELETE reach the table in one commit: another
// handle sees the table as it was before the statement or after it. A
// statement that fails part-way commits the rows it changed before the
// failure, as a row-by-row statement would have left them. Inside a
// transaction the application began, the changes are left to that
// transaction.
// Close() commits and reports a failure; a statement that fails has its
// rows committed quietly, its own error being the one to report.
struct TCommitStatement {
  TDataFile* file;  // null: the application's transaction holds the changes
  void operator()() const {
    if (file) file->CommitTransaction();
  }
};
class StatementCommit : public TCleanup<TCommitStatement> {
 public:
  explicit StatementCommit(TDataFile& file) : TCleanup(Start(file)) {}

 private:
  static TCommitStatement Start(TDataFile& file) {
    if (file.TransactionActive()) return {nullptr};
    file.StartTransaction();
    return {&file};
  }
};

}  // namespace

void TDataQuery::PrepareDataChange() {
  TSourceDataFile& source = *Sources.front();
  source.JoinOrder = 1;
  source.Open(passwordObject_, passwordCallback_, LockRetryCount, LockWaitTime, true, StrictChangeDetection);
  source.InitializeRecordBuffer();
  if (StatementKind == skDelete) {
    ReduceWhereExpression();
    plannedScan_ = ScanExpression.size();
    return;
  }
  // INSERT without a column list: every stored field in order.
  if (UpdateFields.size() == 1 && UpdateFields.front()->FieldName == "*") {
    UpdateFields.clear();
    for (const TFieldDefinition& d : source.DataFile->PhysicalFields()) {
      auto column = std::make_unique<TUpdateDataField>();
      column->SetFieldName(d.Name);
      UpdateFields.push_back(std::move(column));
    }
  }
  for (auto& column : UpdateFields) {
    Word n = 0;
    TSourceDataFile* s = FindSourceDataFileForField(column->TableName, column->FieldName, n);
    if (!s || n == 0)
      Fail("Invalid column name '" + column->FieldName + "'" + " or table correlation name " + "'" +
           column->TableName + "'" + " specified in table columns");
    TFieldDefinition d;
    s->DataFile->Layout().GetFieldDefinitionByName(false, column->FieldName, d);
    column->Source = s;
    column->FieldNumber = n;
    column->DataType = d.FieldType;
    column->SubType = d.SubType;
    column->Size = d.StorageSize;
    column->Decimals = d.StorageDecimals;
    column->TableFieldName = d.Name;
  }
  if (UpdateFields.size() != UpdateValues.size()) Fail("The number of values must match the number of table columns");

  TLanguageSettingsScope defaults(0, 0);
  for (size_t i = 0; i < UpdateValues.size(); ++i) {
    TUpdateDataField& column = *UpdateFields[i];
    TFilterToken* value = UpdateValues[i]->Expression.get();
    std::string name;
    if (StatementKind == skInsert && HasColumn(value, name))
      Fail("Column '" + name + "'" + " cannot be used in the values of an INSERT statement");
    // INSERT values read no columns, so a quoted text stays a text.
    if (StatementKind == skInsert)
      VerifyExpressionToken(erSQL, "update values", value, this, {});
    else
      VerifyExpressionToken(erSQL, "update values", value, this,
                            [](void* self, TFilterToken* t) { return static_cast<TDataQuery*>(self)->ResolveField(t); });
    if (value->DataType == column.DataType || value->NodeClass != fnCONST || value->IsParameter || value->IsNull)
      continue;
    if (value->DataType == fldString &&
        (column.DataType == fldDate || column.DataType == fldTime || column.DataType == fldTimeStamp)) {
      Byte out[8] = {};
      bool ok = false;
      try {
        ok = exprrt::ConvertStringToDateTime(value->AsString(), column.DataType, out);
      } catch (const std::exception&) {
        ok = false;
      }
      if (!ok)
        Fail("Date, time, or timestamp expression expected, instead found '" + value->Text + "'" +
             " in update values");
      std::memset(value->Value, 0, sizeof value->Value);
      std::memcpy(value->Value, out, sizeof out);
      value->DataType = column.DataType;
      value->Size = column.Size;
      value->Decimals = column.Decimals;
      continue;
    }
    if (!CheckBinaryTypes(foEQ, column.DataType, value->DataType))
      Fail(std::string("Type mismatch between ") + "column" + " " + "'" + column.TableFieldName + "'" + " and " +
           "constant" + " " + "'" + value->Text + "'" + " in update values");
  }
  if (StatementKind == skUpdate) {
    ReduceWhereExpression();
    plannedScan_ = ScanExpression.size();
  }
}

// Evaluates one value and writes it into the column of `record`: NULL as
// NULL, another type converted to the column's.
void TDataQuery::WriteValue(TUpdateDataField& column, const TUpdateDataValue& value, Byte* record, bool withFields,
                            const char* statement) {
  TDataFile& file = *column.Source->DataFile;
  const TFilterToken* tree = value.Expression.get();
  TFilterToken result;
  if (withFields)
    EvaluateExpressionToken(tree, nullptr, this, [](void*, const Byte*, TFilterToken* v) {
      ReadFieldValue(v);
      return true;
    }, &result, LanguageId, SortId);
  else
    EvaluateExpressionToken(tree, nullptr, this, {}, &result, LanguageId, SortId);
  if (result.IsNull) {
    file.PutField(false, column.FieldNumber, record, nullptr);
    return;
  }
  Byte buffer[kValueBufferSize] = {};
  std::memcpy(buffer, result.Value, kValueSize);
  const Byte type = tree->DataType;
  if (type != column.DataType) {
    if (!ConvertExpr(type, tree->Size, tree->Decimals, column.DataType, column.Size, column.Decimals, buffer))
      Fail("Type mismatch between column " + column.TableFieldName + " and constant value " + value.ExpressionText +
           " in " + statement + " statement");
  }
  if (column.DataType == fldString && column.Size > 0) buffer[column.Size - 1] = 0;
  file.PutField(false, column.FieldNumber, record, buffer);
}

void TDataQuery::ExecuteDelete() {
  StartExecution();
  TSourceDataFile& source = *Sources.front();
  TDataFile& file = *source.DataFile;
  RowsAffected = 0;
  // The statement's own result or error is the one to report: nothing calls Close().
  TTableLockScope lock(file.Locks(), tlTable);
  EvaluateWhereExpression(CopyConditionTree(WhereTree));
  StatementCommit commit(file);
  // The rows are chosen first and deleted afterwards, so that deleting does
  // not move the reading past the row after each one deleted.
  // Their bookmarks lie end to end in one buffer, not one allocation each.
  const size_t bookmarkSize = std::max<size_t>(file.GetBookmarkSize(), 4);
  std::vector<Byte> chosen;
  std::vector<Cardinal> numbers;
  TIndexFile& index = file.IndexFile();
  if (!ScanFlag && !constantFalse_ && index.FiltersInEffect && index.IsPhysicalOrder()) {
    // The filters' bitmap holds exactly the rows a read in physical order
    // visits, in that order: they are taken from it without reading a
    // record, and reported as the read would report them.
    const Integer total = source.RowCount();
    const Cardinal used = static_cast<Cardinal>(std::max<Integer>(file.GetPhysicalRecordsUsed(), 0));
    const std::vector<Byte>& bits = index.FilterBitmap;
    numbers.reserve(static_cast<size_t>(std::max<Integer>(total, 0)));
    chosen.reserve(numbers.capacity() * bookmarkSize);
    const size_t bytes = std::min(bits.size(), (static_cast<size_t>(used) + 7) / 8);
    Integer counter = 0;
    for (size_t b = 0; b < bytes && !abort_; ++b) {
      for (unsigned mask = bits[b]; mask != 0 && !abort_; mask &= mask - 1) {
        const Cardinal n = static_cast<Cardinal>(b * 8 + static_cast<size_t>(std::countr_zero(mask)) + 1);
        if (n > used) break;
        ++counter;
        DoQueryProgress(counter, ProgressPercent(counter, total));
        const size_t at = chosen.size();
        chosen.resize(at + bookmarkSize);
        le::PutU32(chosen.data() + at, n);  // in physical order a bookmark is the record number
        numbers.push_back(n);
      }
    }
  } else {
    ReadRows([&] {
      const size_t at = chosen.size();
      chosen.resize(at + bookmarkSize);
      file.GetBookmark(chosen.data() + at);
      numbers.push_back(static_cast<Cardinal>(file.GetPhysicalRecordNumber()));
    });
  }
  // Rows chosen near each other in the file are read back with one request
  // before they are deleted, not one request each.
  // Rows the scan left in the record cache (all of them, where the statement's
  // transaction let the cache grow) are not read again.
  const size_t spanRecords = std::max<size_t>((size_t{32} << 10) / std::max<size_t>(file.PhysicalRecordSize(), 1), 1);
  size_t readUpTo = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i >= readUpTo) {
      size_t j = i + 1;
      while (j < numbers.size() && j - i < 256 && numbers[j] > numbers[j - 1] && numbers[j] - numbers[i] < spanRecords)
        ++j;
      bool cached = true;
      for (size_t k = i; k < j && cached; ++k) cached = file.RecordCached(numbers[k]);
      if (j - i > 1 && numbers[i] > 0 && !cached)
        file.ReadRecordBuffers(static_cast<Integer>(numbers[i]), static_cast<Integer>(numbers[j - 1] - numbers[i] + 1),
                               ReadForward, numbers.data() + i, j - i);
      readUpTo = j;
    }
    file.SetToBookmark(chosen.data() + i * bookmarkSize, false);
    if (file.GetCurrentRecord(nullptr, false) != 0) continue;
    file.DeleteRecord(false);
    ++RowsAffected;
  }
  commit.Close();
}

void TDataQuery::ExecuteUpdate() {
  StartExecution();
  TSourceDataFile& source = *Sources.front();
  TDataFile& file = *source.DataFile;
  RowsAffected = 0;
  // The statement's own result or error is the one to report: nothing calls Close().
  TTableLockScope lock(file.Locks(), tlTable);
  EvaluateWhereExpression(CopyConditionTree(WhereTree));
  StatementCommit commit(file);
  ReadRows([&] {
    // A record another user holds ends the statement with the lock error.
    const Word status = file.GetCurrentRecord(source.RecordBuffer.data(), true);
    if (status != 0) RaiseError(status, file.FileName());
    try {
      for (size_t i = 0; i < UpdateFields.size(); ++i)
        WriteValue(*UpdateFields[i], *UpdateValues[i], source.RecordBuffer.data(), true, "UPDATE");
      file.ModifyRecord(source.RecordBuffer.data(), true, false);
    } catch (...) {
      file.UserWriteUnlockAllRecords();
      throw;
    }
    ++RowsAffected;
  });
  commit.Close();
}

void TDataQuery::ExecuteInsert() {
  StartExecution();
  TSourceDataFile& source = *Sources.front();
  TDataFile& file = *source.DataFile;
  RowsAffected = 0;
  // The statement's own result or error is the one to report: nothing calls Close().
  TTableLockScope lock(file.Locks(), tlTable);
  file.InitRecord(source.RecordBuffer.data());
  for (size_t i = 0; i < UpdateFields.size(); ++i)
    WriteValue(*UpdateFields[i], *UpdateValues[i], source.RecordBuffer.data(), false, "INSERT");
  file.AppendRecord(source.RecordBuffer.data());
  RowsAffected = 1;
}

}  // namespace vdb
