// The table engine side by side with SQLite on the same work: a guest table
// of eight fields (two texts, two integers, a date, an amount of money, a
// yes/no and a memo) with a primary key and two secondary indexes; creating
// it; appending records inside one transaction and outside any; finding
// records by key; walking the table in each index order; deleting every
// tenth record by key.
//
// SQLite runs with its default journal and synchronous settings, its file in
// the same directory as the engine's tables; wherever the engine works inside
// a transaction SQLite works inside one transaction too. Each operation's
// time is printed for both, with their ratio (engine time / SQLite time).
//
//   velmora_bench [RECORDS] [--finds N] [--dir PATH]
//
// RECORDS defaults to 100,000 and --finds to 10,000. The tables go into a new
// directory under PATH (default: the benchmark's build directory, so on the
// same disk as the build rather than a memory-backed /tmp), which is removed
// when the program ends.
#include <sqlite3.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/datafile.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"

#ifndef VELMORA_BENCH_DIR
#define VELMORA_BENCH_DIR "."
#endif

using namespace vdb;

namespace {

struct Options {
  int records = 100000;
  int finds = 10000;
  std::string dir = VELMORA_BENCH_DIR;
};

// One guest; the same values go into both databases.
struct GuestValues {
  std::string name;
  std::string email;
  Integer group;
  SmallInt seats;
  Integer weddingDay;  // day number
  double gift;         // money, whole hundredths
  bool attending;
  std::string notes;
};

GuestValues MakeGuest(int i) {
  GuestValues g;
  char name[32];
  // Names arrive in no particular order and are all different.
  std::snprintf(name, sizeof name, "Guest %010u", static_cast<unsigned>(i) * 2654435761u);
  g.name = name;
  g.email = "guest" + std::to_string(i) + "@example.org";
  g.group = i % 50;
  g.seats = static_cast<SmallInt>(1 + i % 4);
  g.weddingDay = 739000 + i % 365;
  g.gift = (i % 1000) * 1.25;
  g.attending = i % 3 != 0;
  g.notes = "Table near the window; vegetarian menu; arrives the day before. Guest number " + std::to_string(i);
  return g;
}

double Milliseconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A new directory for the tables, removed with everything in it at the end,
// also when a step fails.
class WorkDirectory {
 public:
  explicit WorkDirectory(const std::string& parent) {
    std::filesystem::create_directories(parent);
    std::string pattern = parent + "/velmora-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory under " + parent);
    path_ = pattern;
  }
  ~WorkDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool InMemoryFileSystem(const std::string& path) {
  struct statfs fs {};
  constexpr long TmpfsMagic = 0x01021994, RamfsMagic = 0x858458f6;
  return statfs(path.c_str(), &fs) == 0 && (fs.f_type == TmpfsMagic || fs.f_type == RamfsMagic);
}

// --- the engine ---------------------------------------------------------------------

constexpr Word fName = 1, fEmail = 2, fGroup = 3, fSeats = 4, fWedding = 5, fGift = 6, fAttending = 7, fNotes = 8;
constexpr Byte MoneySubType = 21, MemoSubType = 22;

void CreateEngineTable(const std::string& base) {
  std::vector<TFieldDefinition> fields;
  auto add = [&](Word n, const char* name, Byte type, Byte size = 0, Byte subType = 0) {
    TFieldDefinition f;
    f.FieldNumber = n;
    f.Name = name;
    f.FieldType = type;
    f.SubType = subType;
    f.DeclaredSize = size;
    fields.push_back(f);
  };
  add(fName, "Name", etString, 30);
  add(fEmail, "Email", etString, 40);
  add(fGroup, "Group", etInt32);
  add(fSeats, "Seats", etInt16);
  add(fWedding, "Wedding", etDate);
  add(fGift, "Gift", etFloat, 0, MoneySubType);
  add(fAttending, "Attending", etBoolean);
  add(fNotes, "Notes", etBlob, 0, MemoSubType);
  std::vector<TKeyDefinition> keys(3);
  keys[0].FieldNumbers[0] = fName;
  keys[0].Unique = 1;
  keys[1].Name = "ByEmail";
  keys[1].Unique = 1;
  keys[1].FieldNumbers[0] = fEmail;
  keys[2].Name = "ByGroup";
  keys[2].FieldNumbers[0] = fGroup;
  TDataFile t;
  t.SetFileName(base);
  t.SetExclusive(true);
  t.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false);
}

std::unique_ptr<TDataFile> OpenEngineTable(const std::string& base) {
  auto t = std::make_unique<TDataFile>();
  t->SetFileName(base);
  t->OpenFile();
  return t;
}

void PutText(TDataFile& t, Word field, Byte* rec, const std::string& text) {
  t.PutField(false, field, rec, reinterpret_cast<const Byte*>(text.c_str()));
}

template <typename T>
void PutValue(TDataFile& t, Word field, Byte* rec, const T& value) {
  t.PutField(false, field, rec, reinterpret_cast<const Byte*>(&value));
}

void FillEngineRecord(TDataFile& t, const GuestValues& g, Byte* rec) {
  t.InitRecord(rec);
  PutText(t, fName, rec, g.name);
  PutText(t, fEmail, rec, g.email);
  PutValue(t, fGroup, rec, g.group);
  PutValue(t, fSeats, rec, g.seats);
  PutValue(t, fWedding, rec, g.weddingDay);
  PutValue(t, fGift, rec, g.gift);
  PutValue(t, fAttending, rec, static_cast<Word>(g.attending ? 0xFFFF : 0));
}

// A record buffer holding only the primary key, for finding by key.
void FillEngineKey(TDataFile& t, const std::string& name, Byte* rec) {
  t.InitRecord(rec);
  PutText(t, fName, rec, name);
}

void AppendEngine(TDataFile& t, int count) {
  std::vector<Byte> rec(t.RecordBufferSize());
  for (int i = 0; i < count; ++i) {
    GuestValues g = MakeGuest(i);
    FillEngineRecord(t, g, rec.data());
    if (t.OpenBlob(false, fNotes, rec.data(), 2) != 0) throw std::runtime_error("the memo could not be opened");
    if (t.PutBlob(false, fNotes, rec.data(), 0, reinterpret_cast<const Byte*>(g.notes.data()),
                  static_cast<Integer>(g.notes.size())) != 0)
      throw std::runtime_error("the memo could not be written");
    t.AppendRecord(rec.data());
    t.FreeBlobs();
  }
}

// Reads the seven plain fields of a record, as a program showing it would;
// returns something of them so that the reads are not optimised away.
long ReadEngineFields(TDataFile& t, const Byte* rec) {
  Byte value[64];
  bool isNull = true;
  long sum = 0;
  for (Word f : {fName, fEmail, fGroup, fSeats, fWedding, fGift, fAttending}) {
    t.GetField(false, f, rec, value, isNull);
    sum += value[0] + (isNull ? 1 : 0);
  }
  return sum;
}

// --- SQLite ----------------------------------------------------------------------------

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string text = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(std::string("SQLite: ") + text + " in " + sql);
  }
}

struct SqliteClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, SqliteClose>;

struct StatementFinalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

Statement Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db) + " in " + sql);
  return Statement(s);
}

int Step(sqlite3* db, sqlite3_stmt* s) {
  int rc = sqlite3_step(s);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
  return rc;
}

Database OpenSqlite(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open(path.c_str(), &db);
  Database owned(db);
  if (rc != SQLITE_OK) throw std::runtime_error("SQLite: cannot open " + path);
  return owned;
}

// Dates are day numbers and money is stored as whole ten-thousandths, the
// way the engine's money values are counted.
void CreateSqliteTable(sqlite3* db) {
  Exec(db, "BEGIN");
  Exec(db,
       "CREATE TABLE guests(name TEXT PRIMARY KEY, email TEXT NOT NULL, grp INTEGER, seats INTEGER, "
       "wedding INTEGER, gift INTEGER, attending INTEGER, notes TEXT)");
  Exec(db, "CREATE UNIQUE INDEX by_email ON guests(email)");
  Exec(db, "CREATE INDEX by_group ON guests(grp)");
  Exec(db, "COMMIT");
}

void AppendSqlite(sqlite3* db, int count) {
  Statement s = Prepare(db, "INSERT INTO guests VALUES(?,?,?,?,?,?,?,?)");
  for (int i = 0; i < count; ++i) {
    GuestValues g = MakeGuest(i);
    sqlite3_bind_text(s.get(), 1, g.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 2, g.email.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s.get(), 3, g.group);
    sqlite3_bind_int(s.get(), 4, g.seats);
    sqlite3_bind_int(s.get(), 5, g.weddingDay);
    sqlite3_bind_int64(s.get(), 6, std::llround(g.gift * 10000));
    sqlite3_bind_int(s.get(), 7, g.attending ? 1 : 0);
    sqlite3_bind_text(s.get(), 8, g.notes.c_str(), -1, SQLITE_TRANSIENT);
    Step(db, s.get());
    sqlite3_reset(s.get());
  }
}

constexpr const char* SqlitePlainColumns = "SELECT name, email, grp, seats, wedding, gift, attending FROM guests";

// Reads the seven plain columns of the current row.
long ReadSqliteColumns(sqlite3_stmt* s) {
  long sum = 0;
  for (int c = 0; c < 2; ++c) {
    const unsigned char* text = sqlite3_column_text(s, c);
    sum += text ? text[0] : 1;
  }
  for (int c = 2; c < 7; ++c) sum += static_cast<long>(sqlite3_column_int64(s, c) & 0xFF);
  return sum;
}

// --- the run --------------------------------------------------------------------------------

struct Result {
  std::string operation;
  double engine;
  double sqlite;
};

void Print(const std::vector<Result>& results) {
  std::printf("\n%-44s %12s %12s %10s\n", "operation", "Velmora ms", "SQLite ms", "ratio");
  for (const Result& r : results)
    std::printf("%-44s %12.1f %12.1f %10.3g\n", r.operation.c_str(), r.engine, r.sqlite,
                r.sqlite > 0 ? r.engine / r.sqlite : 0.0);
  std::printf("\nratio = Velmora time / SQLite time (below 1: Velmora is faster).\n");
}

const char* Usage = "usage: velmora_bench [RECORDS] [--finds N] [--dir PATH]";

int ParseCount(const std::string& text, const char* what) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty()) throw std::runtime_error(std::string("not a number for ") + what + ": " + text);
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  bool haveRecords = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + a + "\n" + Usage);
      return argv[++i];
    };
    if (a == "--finds") {
      o.finds = ParseCount(next(), "--finds");
    } else if (a == "--dir") {
      o.dir = next();
    } else if (a == "--help" || a == "-h") {
      std::printf("%s\n", Usage);
      std::exit(0);
    } else if (!haveRecords && !a.empty() && a[0] != '-') {
      o.records = ParseCount(a, "RECORDS");
      haveRecords = true;
    } else {
      throw std::runtime_error("unknown argument " + a + "\n" + Usage);
    }
  }
  if (o.records < 10 || o.finds < 1) throw std::runtime_error("RECORDS must be at least 10 and --finds at least 1");
  return o;
}

int Run(const Options& options) {
  WorkDirectory work(options.dir);
  const std::string dir = work.path();
  const int n = options.records;
  std::printf("Velmora tables against SQLite %s: %d records, %d finds, files in %s\n", sqlite3_libversion(), n,
              options.finds, dir.c_str());
  if (InMemoryFileSystem(dir))
    std::printf("warning: %s is a memory-backed file system; the times do not include the disk\n", dir.c_str());
  std::fflush(stdout);
  std::vector<Result> results;

  // Creating the table with its three indexes.
  std::unique_ptr<TDataFile> engine;
  Database db;
  double e = Milliseconds([&] {
    CreateEngineTable(dir + "/GuestsTx");
    engine = OpenEngineTable(dir + "/GuestsTx");
  });
  double s = Milliseconds([&] {
    db = OpenSqlite(dir + "/guests_tx.db");
    CreateSqliteTable(db.get());
  });
  results.push_back({"create the table", e, s});

  // Appending inside one transaction.
  e = Milliseconds([&] {
    engine->StartTransaction();
    AppendEngine(*engine, n);
    engine->CommitTransaction();
  });
  s = Milliseconds([&] {
    Exec(db.get(), "BEGIN");
    AppendSqlite(db.get(), n);
    Exec(db.get(), "COMMIT");
  });
  results.push_back({"append " + std::to_string(n) + " in a transaction", e, s});

  // Appending outside any transaction: each record is a change of its own.
  {
    CreateEngineTable(dir + "/GuestsAuto");
    auto single = OpenEngineTable(dir + "/GuestsAuto");
    Database autoDb = OpenSqlite(dir + "/guests_auto.db");
    CreateSqliteTable(autoDb.get());
    std::printf("appending %d records outside a transaction (SQLite writes each one through to the disk)...\n", n);
    std::fflush(stdout);
    e = Milliseconds([&] { AppendEngine(*single, n); });
    s = Milliseconds([&] { AppendSqlite(autoDb.get(), n); });
    results.push_back({"append " + std::to_string(n) + " outside a transaction", e, s});
    single->CloseFile();
  }

  // Finding records by their key, reading the plain fields of each.
  std::mt19937 rng(42);
  std::vector<std::string> wanted;
  wanted.reserve(static_cast<size_t>(options.finds));
  for (int i = 0; i < options.finds; ++i) wanted.push_back(MakeGuest(static_cast<int>(rng() % static_cast<unsigned>(n))).name);
  int engineFound = 0, sqliteFound = 0;
  long sink = 0;
  std::vector<Byte> key(engine->RecordBufferSize());
  std::vector<Byte> rec(engine->RecordBufferSize());
  engine->SetKeyIndex(0);
  e = Milliseconds([&] {
    for (const std::string& name : wanted) {
      FillEngineKey(*engine, name, key.data());
      if (!engine->Find(false, key.data(), 0, false, 0, rec.data())) continue;
      ++engineFound;
      sink += ReadEngineFields(*engine, rec.data());
    }
  });
  s = Milliseconds([&] {
    Statement q = Prepare(db.get(), std::string(SqlitePlainColumns) + " WHERE name = ?");
    for (const std::string& name : wanted) {
      sqlite3_bind_text(q.get(), 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
      if (Step(db.get(), q.get()) == SQLITE_ROW) {
        ++sqliteFound;
        sink += ReadSqliteColumns(q.get());
      }
      sqlite3_reset(q.get());
    }
  });
  if (engineFound != options.finds || sqliteFound != options.finds)
    throw std::runtime_error("finds missed records: " + std::to_string(engineFound) + " / " +
                             std::to_string(sqliteFound));
  results.push_back({"find " + std::to_string(options.finds) + " by key", e, s});

  // Walking the whole table in each index order.
  struct Order {
    Byte key;
    const char* name;
    const char* column;
  };
  for (const Order& o : {Order{0, "primary key (Name)", "name"}, Order{1, "ByEmail", "email"},
                         Order{2, "ByGroup", "grp"}}) {
    int engineRows = 0, sqliteRows = 0;
    e = Milliseconds([&] {
      engine->SetKeyIndex(o.key);
      engine->SetToBegin();
      while (engine->GetNextRecord(rec.data()) == 0) {
        ++engineRows;
        sink += ReadEngineFields(*engine, rec.data());
      }
    });
    s = Milliseconds([&] {
      Statement q = Prepare(db.get(), std::string(SqlitePlainColumns) + " ORDER BY " + o.column);
      while (Step(db.get(), q.get()) == SQLITE_ROW) {
        ++sqliteRows;
        sink += ReadSqliteColumns(q.get());
      }
    });
    if (engineRows != n || sqliteRows != n)
      throw std::runtime_error("a walk missed records: " + std::to_string(engineRows) + " / " +
                               std::to_string(sqliteRows));
    results.push_back({std::string("walk in ") + o.name + " order", e, s});
  }

  // Deleting every tenth record by its key, in one transaction on both sides.
  int engineDeleted = 0, sqliteDeleted = 0;
  engine->SetKeyIndex(0);
  e = Milliseconds([&] {
    engine->StartTransaction();
    for (int i = 9; i < n; i += 10) {
      FillEngineKey(*engine, MakeGuest(i).name, key.data());
      if (!engine->Find(false, key.data(), 0, false, 0, nullptr)) continue;
      engine->DeleteRecord(true);
      ++engineDeleted;
    }
    engine->CommitTransaction();
  });
  s = Milliseconds([&] {
    Exec(db.get(), "BEGIN");
    Statement d = Prepare(db.get(), "DELETE FROM guests WHERE name = ?");
    for (int i = 9; i < n; i += 10) {
      std::string name = MakeGuest(i).name;
      sqlite3_bind_text(d.get(), 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
      Step(db.get(), d.get());
      sqliteDeleted += sqlite3_changes(db.get());
      sqlite3_reset(d.get());
    }
    d.reset();
    Exec(db.get(), "COMMIT");
  });
  if (engineDeleted != n / 10 || sqliteDeleted != n / 10)
    throw std::runtime_error("deletes missed records: " + std::to_string(engineDeleted) + " / " +
                             std::to_string(sqliteDeleted));
  results.push_back({"delete every tenth record by key", e, s});
  if (engine->GetActualRecordCount() != n - n / 10) throw std::runtime_error("the engine's record count is wrong");

  engine->CloseFile();
  engine.reset();
  db.reset();
  Print(results);
  if (sink == 42) std::printf(" \n");  // keeps the reads
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options = ParseOptions(argc, argv);
    InitializeVDB();
    int rc = Run(options);
    ExitVDB();
    return rc;
  } catch (const EVDBEngineError& error) {
    std::fprintf(stderr, "engine error: %s\n", error.what());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
  return 1;
}
