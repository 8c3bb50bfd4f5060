// SQLite database files for tests of the engine behind the library's table
// and query datasets: a fixture that writes one from SQL text, plain SQLite
// reads to compare a dataset's records with, and a walk over a dataset.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/pde/pde.h"
#include "tests/support/tempdir.h"

namespace testsupport {

// Runs sql on the file, calling fn on each row.
inline void ForEachSqlRow(const std::string& path, const std::string& sql, const std::function<void(sqlite3_stmt*)>& fn) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db) << "\n" << sql;
    sqlite3_close(db);
    return;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) fn(stmt);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

// The first column of every row of sql, "<null>" for a null.
inline std::vector<std::string> SqlColumn(const std::string& path, const std::string& sql) {
  std::vector<std::string> out;
  ForEachSqlRow(path, sql, [&](sqlite3_stmt* stmt) {
    const unsigned char* t = sqlite3_column_text(stmt, 0);
    out.push_back(t != nullptr ? reinterpret_cast<const char*>(t) : "<null>");
  });
  return out;
}

// The field's value in every record from the first, "<null>" for a null.
inline std::vector<std::string> Walk(TDataSet& ds, const std::string& field) {
  std::vector<std::string> out;
  ds.First();
  while (!ds.Eof()) {
    out.push_back(ds.FieldByName(field)->IsNull() ? "<null>" : ds.FieldByName(field)->AsString());
    ds.Next();
  }
  return out;
}

// A database file, path, in a fresh directory; the engine's databases are
// closed after each test.
class PdeDbTest : public ::testing::Test {
 protected:
  void CreateDatabase(const char* sql) {
    path = dir.file("guests.db");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_close(db);
  }
  void TearDown() override { Session()->CloseDatabases(); }

  TempDir dir;
  std::string path;
};

}  // namespace testsupport
