// The table engine side by side with SQLite on the same work: a guest table
// of eight fields (texts, integers, a date, an amount of money, a yes/no and
// a memo) with a primary key and two secondary indexes; appending records
// inside one transaction and outside any; finding records by key; walking
// the table in each index order; deleting every tenth record.
//
// SQLite runs with its default journal and synchronous settings on a file in
// the same directory as the engine's tables. Each operation's time is printed
// for both, with their ratio (engine time / SQLite time).
//
//   velmora_bench_tables [--records N] [--finds N] [--dir PATH]
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/datafile.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"

using namespace vdb;

namespace {

struct Options {
  int records = 100000;
  int finds = 10000;
  std::string dir;
};

// One guest; the same values go into both databases.
struct GuestValues {
  std::string name;
  std::string email;
  Integer group;
  SmallInt seats;
  Integer weddingDay;  // days
  double gift;         // money
  bool attending;
  std::string notes;
};

GuestValues MakeGuest(int i) {
  GuestValues g;
  char name[32];
  // Names arrive in no particular order.
  std::snprintf(name, sizeof name, "Guest %08u", static_cast<unsigned>((i * 2654435761u) % 1000000007u));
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

double Seconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --- the engine ---------------------------------------------------------------------

constexpr Word fName = 1, fEmail = 2, fGroup = 3, fSeats = 4, fWedding = 5, fGift = 6, fAttending = 7, fNotes = 8;

void CreateEngineTable(const std::string& base) {
  std::vector<TFieldDefinition> fields;
  auto add = [&](Word n, const char* name, Byte type, Byte size = 0) {
    TFieldDefinition f;
    f.FieldNumber = n;
    f.Name = name;
    f.FieldType = type;
    f.DeclaredSize = size;
    fields.push_back(f);
  };
  add(fName, "Name", etString, 30);
  add(fEmail, "Email", etString, 40);
  add(fGroup, "Group", etInt32);
  add(fSeats, "Seats", etInt16);
  add(fWedding, "Wedding", etDate);
  add(fGift, "Gift", etFloat);
  add(fAttending, "Attending", etBoolean);
  add(fNotes, "Notes", etBlob);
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

void FillEngineRecord(TDataFile& t, const GuestValues& g, std::vector<Byte>& rec) {
  t.InitRecord(rec.data());
  t.PutField(false, fName, rec.data(), reinterpret_cast<const Byte*>(g.name.c_str()));
  t.PutField(false, fEmail, rec.data(), reinterpret_cast<const Byte*>(g.email.c_str()));
  t.PutField(false, fGroup, rec.data(), reinterpret_cast<const Byte*>(&g.group));
  t.PutField(false, fSeats, rec.data(), reinterpret_cast<const Byte*>(&g.seats));
  t.PutField(false, fWedding, rec.data(), reinterpret_cast<const Byte*>(&g.weddingDay));
  t.PutField(false, fGift, rec.data(), reinterpret_cast<const Byte*>(&g.gift));
  Word yes = g.attending ? 0xFFFF : 0;
  t.PutField(false, fAttending, rec.data(), reinterpret_cast<const Byte*>(&yes));
}

void AppendEngine(TDataFile& t, int count) {
  std::vector<Byte> rec(t.RecordBufferSize());
  for (int i = 0; i < count; ++i) {
    GuestValues g = MakeGuest(i);
    FillEngineRecord(t, g, rec);
    if (t.OpenBlob(false, fNotes, rec.data(), 2) != 0) throw std::runtime_error("memo could not be opened");
    if (t.PutBlob(false, fNotes, rec.data(), 0, reinterpret_cast<const Byte*>(g.notes.data()),
                  static_cast<Integer>(g.notes.size())) != 0)
      throw std::runtime_error("memo could not be written");
    t.AppendRecord(rec.data());
    t.FreeBlobs();
  }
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

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
  return s;
}

void Step(sqlite3* db, sqlite3_stmt* s) {
  int rc = sqlite3_step(s);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
}

sqlite3* OpenSqlite(const std::string& path, bool create) {
  if (create) unlink(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("SQLite: cannot open " + path);
  if (create) {
    Exec(db,
         "CREATE TABLE guests(name TEXT PRIMARY KEY, email TEXT, grp INTEGER, seats INTEGER, wedding DATE, "
         "gift NUMERIC, attending BOOLEAN, notes TEXT)");
    Exec(db, "CREATE UNIQUE INDEX by_email ON guests(email)");
    Exec(db, "CREATE INDEX by_group ON guests(grp)");
  }
  return db;
}

void AppendSqlite(sqlite3* db, int count) {
  sqlite3_stmt* s = Prepare(db, "INSERT INTO guests VALUES(?,?,?,?,?,?,?,?)");
  for (int i = 0; i < count; ++i) {
    GuestValues g = MakeGuest(i);
    sqlite3_bind_text(s, 1, g.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, g.email.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 3, g.group);
    sqlite3_bind_int(s, 4, g.seats);
    sqlite3_bind_int(s, 5, g.weddingDay);
    sqlite3_bind_double(s, 6, g.gift);
    sqlite3_bind_int(s, 7, g.attending ? 1 : 0);
    sqlite3_bind_text(s, 8, g.notes.c_str(), -1, SQLITE_TRANSIENT);
    Step(db, s);
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
}

// --- the run --------------------------------------------------------------------------------

struct Result {
  std::string operation;
  double engine;
  double sqlite;
};

void Print(const std::vector<Result>& results) {
  std::printf("\n%-44s %12s %12s %10s\n", "operation", "Velmora s", "SQLite s", "ratio");
  for (const Result& r : results)
    std::printf("%-44s %12.3f %12.3f %10.2f\n", r.operation.c_str(), r.engine, r.sqlite,
                r.sqlite > 0 ? r.engine / r.sqlite : 0.0);
  std::printf("\nratio = Velmora time / SQLite time (below 1: Velmora is faster).\n");
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
      return argv[++i];
    };
    if (a == "--records") o.records = std::stoi(next());
    else if (a == "--finds") o.finds = std::stoi(next());
    else if (a == "--dir") o.dir = next();
    else throw std::runtime_error("unknown option " + a + " (--records N, --finds N, --dir PATH)");
  }
  if (o.records < 10 || o.finds < 1) throw std::runtime_error("--records must be at least 10 and --finds at least 1");
  return o;
}

int Run(const Options& options) {
  std::string dir = options.dir;
  if (dir.empty()) {
    char pattern[] = "/var/tmp/velmora-bench-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a directory for the tables");
    dir = pattern;
  }
  const int n = options.records;
  std::printf("Velmora tables against SQLite %s: %d records, %d finds, files in %s\n", sqlite3_libversion(), n,
              options.finds, dir.c_str());
  std::vector<Result> results;

  // Appending inside one transaction.
  CreateEngineTable(dir + "/GuestsTx");
  auto engine = OpenEngineTable(dir + "/GuestsTx");
  sqlite3* db = OpenSqlite(dir + "/guests_tx.db", true);
  double e = Seconds([&] {
    engine->StartTransaction();
    AppendEngine(*engine, n);
    engine->CommitTransaction();
  });
  double s = Seconds([&] {
    Exec(db, "BEGIN");
    AppendSqlite(db, n);
    Exec(db, "COMMIT");
  });
  results.push_back({"append " + std::to_string(n) + " in a transaction", e, s});

  // Appending outside any transaction: each record is a change of its own.
  {
    CreateEngineTable(dir + "/GuestsAuto");
    auto single = OpenEngineTable(dir + "/GuestsAuto");
    sqlite3* auto_db = OpenSqlite(dir + "/guests_auto.db", true);
    double e2 = Seconds([&] { AppendEngine(*single, n); });
    double s2 = Seconds([&] { AppendSqlite(auto_db, n); });
    results.push_back({"append " + std::to_string(n) + " outside a transaction", e2, s2});
    single->CloseFile();
    sqlite3_close(auto_db);
  }

  // Finding records by their key.
  std::mt19937 rng(42);
  std::vector<int> wanted(static_cast<size_t>(options.finds));
  for (int& w : wanted) w = static_cast<int>(rng() % static_cast<unsigned>(n));
  int engineFound = 0, sqliteFound = 0;
  engine->SetKeyIndex(0);
  std::vector<Byte> rec(engine->RecordBufferSize());
  e = Seconds([&] {
    for (int w : wanted) {
      FillEngineRecord(*engine, MakeGuest(w), rec);
      if (engine->Find(false, rec.data(), 0, false, 0, nullptr)) ++engineFound;
    }
  });
  s = Seconds([&] {
    sqlite3_stmt* q = Prepare(db, "SELECT name, email, grp, seats, wedding, gift, attending FROM guests WHERE name = ?");
    for (int w : wanted) {
      std::string name = MakeGuest(w).name;
      sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(q) == SQLITE_ROW) ++sqliteFound;
      sqlite3_reset(q);
    }
    sqlite3_finalize(q);
  });
  if (engineFound != options.finds || sqliteFound != options.finds)
    throw std::runtime_error("finds missed records: " + std::to_string(engineFound) + " / " + std::to_string(sqliteFound));
  results.push_back({"find " + std::to_string(options.finds) + " by key", e, s});

  // Walking the whole table in each index order.
  struct Order {
    Byte key;
    const char* name;
    const char* column;
  };
  for (const Order& o : {Order{0, "primary key", "name"}, Order{1, "ByEmail", "email"}, Order{2, "ByGroup", "grp"}}) {
    int engineRows = 0, sqliteRows = 0;
    e = Seconds([&] {
      engine->SetKeyIndex(o.key);
      engine->SetToBegin();
      while (engine->GetNextRecord(rec.data()) == 0) ++engineRows;
    });
    std::string sql = std::string("SELECT name, email, grp, seats, wedding, gift, attending FROM guests ORDER BY ") + o.column;
    s = Seconds([&] {
      sqlite3_stmt* q = Prepare(db, sql.c_str());
      while (sqlite3_step(q) == SQLITE_ROW) ++sqliteRows;
      sqlite3_finalize(q);
    });
    if (engineRows != n || sqliteRows != n)
      throw std::runtime_error("a walk missed records: " + std::to_string(engineRows) + " / " + std::to_string(sqliteRows));
    results.push_back({std::string("walk in ") + o.name + " order", e, s});
  }

  // Deleting every tenth record (by its place in the file), in one
  // transaction on both sides.
  int engineDeleted = 0;
  e = Seconds([&] {
    engine->SetKeyIndex(PhysicalOrderKey);
    engine->StartTransaction();
    for (int r = 10; r <= n; r += 10) {
      Byte mark[4] = {static_cast<Byte>(r), static_cast<Byte>(r >> 8), static_cast<Byte>(r >> 16),
                      static_cast<Byte>(r >> 24)};
      engine->SetToBookmark(mark, false);
      if (engine->GetPhysicalRecordNumber() != r) continue;
      engine->DeleteRecord(true);
      ++engineDeleted;
    }
    engine->CommitTransaction();
  });
  int sqliteDeleted = 0;
  s = Seconds([&] {
    Exec(db, "BEGIN");
    sqlite3_stmt* d = Prepare(db, "DELETE FROM guests WHERE rowid = ?");
    for (int r = 10; r <= n; r += 10) {
      sqlite3_bind_int(d, 1, r);
      Step(db, d);
      sqliteDeleted += sqlite3_changes(db);
      sqlite3_reset(d);
    }
    sqlite3_finalize(d);
    Exec(db, "COMMIT");
  });
  if (engineDeleted != n / 10 || sqliteDeleted != n / 10)
    throw std::runtime_error("deletes missed records: " + std::to_string(engineDeleted) + " / " +
                             std::to_string(sqliteDeleted));
  results.push_back({"delete every tenth record", e, s});
  if (engine->GetActualRecordCount() != n - n / 10) throw std::runtime_error("the engine's record count is wrong");

  engine->CloseFile();
  sqlite3_close(db);
  Print(results);
  if (options.dir.empty()) {
    for (const char* f : {"GuestsTx.DAT", "GuestsTx.IDX", "GuestsTx.BLB", "GuestsAuto.DAT", "GuestsAuto.IDX",
                          "GuestsAuto.BLB", "guests_tx.db", "guests_auto.db"})
      unlink((dir + "/" + f).c_str());
    rmdir(dir.c_str());
  }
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
