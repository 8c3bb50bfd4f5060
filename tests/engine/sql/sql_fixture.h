// Tables for the SQL tests: made with the engine's creation call in a fresh
// directory, filled with rows of numbers, texts and NULLs, and read back as
// text ("1|Smith|NULL") so that a test states whole results at a glance.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "engine/sql/dbqury.h"
#include "engine/storage/datafile.h"
#include "engine/storage/valueconv.h"
#include "engine/storage/vdberrors.h"
#include "tests/engine/createtable.h"
#include "tests/support/tempdir.h"

namespace sqltest {

using namespace vdb;

struct Col {
  const char* name;
  Byte type;
  Byte size = 0;
  Byte decimals = 0;
  Byte subType = 0;
  bool required = false;
  const char* defaultValue = "";
};

// A field value: a number, a text or NULL.
struct V {
  std::optional<double> number;
  std::optional<std::string> text;
  V() = default;
  V(double n) : number(n) {}
  // Without this overload a literal 0 would be ambiguous between a double and a null pointer.
  V(int n) : number(n) {}
  V(const char* s) : text(s) {}
  V(std::string s) : text(std::move(s)) {}
  static V Null() { return V(); }
};

struct Index {
  std::string name;  // "" for the primary key
  // Field numbers count from 1, so {1} means the first column.
  std::vector<Word> fields;
  bool unique = false;
  bool caseInsensitive = false;
  bool descending = false;
};

// The column's type, not the kind of value given, decides the bytes that are stored. A null
// pointer in place of the buffer stores NULL.
inline void PutValue(TDataFile& t, Word fieldNo, Byte* record, const V& v) {
  const TFieldDefinition* d = t.PhysicalField(fieldNo);
  if (!v.number && !v.text) {
    t.PutField(false, fieldNo, record, nullptr);
    return;
  }
  Byte buffer[256] = {};
  const double n = v.number.value_or(0);
  switch (d->FieldType) {
    case etString: {
      std::string s = v.text.value_or(std::to_string(static_cast<long>(n)));
      // At most StorageSize - 1 bytes are copied, and the zeroed buffer supplies the terminator.
      // With a StorageSize of 11, a text of 12 letters keeps its first 10. A number given for a
      // text column is first cut to a whole number, so 2.9 becomes "2".
      std::memcpy(buffer, s.data(), std::min<size_t>(s.size(), d->StorageSize - 1));
      break;
    }
    case etInt16: { SmallInt x = static_cast<SmallInt>(n); std::memcpy(buffer, &x, 2); break; }
    case etUInt16: { Word x = static_cast<Word>(n); std::memcpy(buffer, &x, 2); break; }
    case etBoolean: { Word x = n != 0 ? 1 : 0; std::memcpy(buffer, &x, 2); break; }
    case etInt32:
    case etDate:
    case etTime: { Integer x = static_cast<Integer>(n); std::memcpy(buffer, &x, 4); break; }
    case etFloat:
    case etTimeStamp: std::memcpy(buffer, &n, 8); break;
    case etBCD: { Comp c = FloatToComp(n, d->StorageDecimals); std::memcpy(buffer, &c, 8); break; }
    default: break;
  }
  t.PutField(false, fieldNo, record, buffer);
}

inline std::string FormatNumber(double x) {
  // Whole numbers print without a decimal part: 40.0 gives "40" and 2.25 gives "2.25". The bound
  // of 1e15 keeps the cast within range, and the finite check sends NaN and infinity to the
  // general format.
  if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 1e15) return std::to_string(static_cast<long long>(x));
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", x);
  return text;
}

// One logical field of a record as text.
inline std::string FieldText(TDataFile& t, Word fieldNo, const Byte* record) {
  TFieldDefinition d;
  t.GetFieldDefinition(true, fieldNo, d);
  Byte buffer[256] = {};
  bool isNull = true;
  t.GetField(true, fieldNo, record, buffer, isNull);
  if (isNull) return "NULL";
  // The argument only selects the type to read. Copying the bytes avoids reading the buffer
  // through a pointer of another type.
  auto get = [&buffer]<typename T>(T) {
    T x;
    std::memcpy(&x, buffer, sizeof x);
    return x;
  };
  switch (d.FieldType) {
    case etString: return std::string(reinterpret_cast<const char*>(buffer));
    case etInt16: return std::to_string(get(SmallInt{}));
    case etUInt16: return std::to_string(get(Word{}));
    case etBoolean: return get(Word{}) ? "T" : "F";
    case etInt32:
    case etDate:
    case etTime: return std::to_string(get(Integer{}));
    case etFloat:
    case etTimeStamp: return FormatNumber(get(double{}));
    case etBCD: return FormatNumber(CompToFloat(get(Comp{})));
    case etBlob: return "BLOB";
    default: return "?";
  }
}

// Every row from the current position on, in the table's current order.
inline std::vector<std::string> Rows(TDataFile& t) {
  std::vector<std::string> rows;
  std::vector<Byte> record(t.RecordBufferSize());
  // The walk starts at the beginning, wherever the caller left the table. Any result other than 0
  // from GetNextRecord ends it.
  t.SetToBegin();
  while (t.GetNextRecord(record.data()) == 0) {
    std::string row;
    for (Word f = 1; f <= t.GetLogicalFieldCount(); ++f) {
      if (f > 1) row += "|";
      row += FieldText(t, f, record.data());
    }
    rows.push_back(row);
  }
  return rows;
}

inline std::vector<std::string> FieldNames(TDataFile& t) {
  std::vector<std::string> names;
  for (Word f = 1; f <= t.GetLogicalFieldCount(); ++f) names.push_back(t.LogicalField(f)->Name);
  return names;
}

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDatasetLayer();
    Session->Open();
  }
  // This runs before the fixture's members are destroyed, so the dataset layer is shut down while
  // the directory object still exists.
  void TearDown() override { ShutdownDatasetLayer(); }

  std::string Path(const std::string& table) const { return dir.file(table); }

  void Create(const std::string& table, const std::vector<Col>& cols, const std::vector<Index>& indexes,
              const std::vector<std::vector<V>>& rows, Word languageId = 0) {
    enginetest::CreateEngineTable(Path(table), cols, indexes, languageId);
    Insert(table, rows);
  }

  void Insert(const std::string& table, const std::vector<std::vector<V>>& rows) {
    TDataFile t;
    t.SetFileName(Path(table));
    t.SetExclusive(true);
    t.OpenFile();
    std::vector<Byte> record(t.RecordBufferSize());
    for (const auto& row : rows) {
      // One buffer serves every row, so it is reset first; otherwise values from the previous row
      // could carry over. A row with fewer values than columns leaves the remaining fields as
      // InitRecord set them.
      t.InitRecord(record.data());
      for (size_t i = 0; i < row.size(); ++i) PutValue(t, static_cast<Word>(i + 1), record.data(), row[i]);
      t.AppendRecord(record.data());
    }
    t.CloseFile();
  }

  // Every row of a table in primary key order.
  std::vector<std::string> TableRows(const std::string& table) {
    TDataFile t;
    t.SetFileName(Path(table));
    t.OpenFile();
    t.SetKeyIndex(0);
    auto rows = Rows(t);
    t.CloseFile();
    return rows;
  }

  std::unique_ptr<TDataQuery> Prepare(const std::string& sql, bool live = false) {
    auto q = std::make_unique<TDataQuery>();
    q->SetDataPath(dir.path());
    q->SetLanguage(0, 0);
    q->SetRequestLive(live);
    // The path, language and live request are set beforehand, so that they are in place when the
    // statement is prepared.
    q->PrepareQuery(sql);
    return q;
  }

  // The rows of a SELECT in the result's order.
  std::vector<std::string> Select(const std::string& sql, bool live = false) {
    auto q = Prepare(sql, live);
    TDataFile* result = nullptr;
    q->ExecuteQuery(result);
    // The rows are copied into strings while q is still alive, so the caller never holds the
    // result table itself.
    return Rows(*result);
  }

  // Runs a data-changing statement; the rows it affected.
  Integer Run(const std::string& sql) {
    auto q = Prepare(sql);
    TDataFile* result = nullptr;
    q->ExecuteQuery(result);
    return q->RowsAffected;
  }

  testsupport::TempDir dir;
};

// The SQL error's message, "" when the call does not raise one.
template <typename Fn>
std::string SqlError(Fn&& fn) {
  try {
    fn();
  } catch (const EVDBEngineError& e) {
    // An engine error of another kind comes back as "code" and its number, so a comparison with an
    // expected SQL message fails and shows which error it was. Exceptions of other types are not
    // caught.
    if (e.Errors(0).ErrorCode() != erSQL) return "code " + std::to_string(e.Errors(0).ErrorCode());
    return e.Errors(0).FreeTextContext();
  }
  return "";
}

}  // namespace sqltest
