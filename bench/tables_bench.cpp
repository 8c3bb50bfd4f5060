// The table engine side by side with SQLite on the same work: a guest table
// of eight fields (two texts, two integers, a date, an amount of money, a
// yes/no and a memo) with a primary key and two secondary indexes; creating
// it; appending records inside one transaction and outside any; finding
// records by key; walking the table in each index order (the median of
// nine walks each); counting the records of a range of an index; closing,
// opening again and reading the first record; deleting every tenth record by
// key in one transaction (the median of five rounds, each on a copy of the
// same table).
//
// Every table size is measured (10,000 and 100,000 records by default), so
// that growth shows: the ratio of the engine's time at the largest size to
// its time at the smallest is printed for every operation (near the ratio of
// the sizes means linear).
//
// Both sides run with the same durability, twice:
//   - "off":  SQLite with synchronous=OFF, the engine as it is (it leaves
//             writing to the disk to the system); every operation;
//   - "full": SQLite with synchronous=FULL, the engine forced to flush
//             (every write goes through to the disk); the operations that
//             write. Appending outside a transaction then syncs every
//             record; those appends are capped at --sync-records records on
//             both sides (default 1,000), as the output says.
// Wherever the engine works inside a transaction SQLite works inside one
// transaction too; SQLite keeps its default rollback journal. Each side runs
// in a process of its own, so that the maximum resident memory of each is
// measured apart. Each operation's time is printed for both, with their
// ratio (engine time / SQLite time).
//
//   velmora_bench [RECORDS...] [--finds N] [--counts N] [--sync-records N]
//                 [--durability off|full|both] [--append-only [--journal-budget-kb N]]
//                 [--dir PATH]
//
// --append-only measures nothing but the append in one transaction, each side
// in a process of its own: its time and the peak memory the transaction
// takes (1,000,000 records: the engine keeps what its journal's budget does
// not hold in the spill file beside the table).
//
// Both modes print what the engine's spill file took in the append in one
// transaction, per record appended: the bytes written to it and its length
// at the commit (counted, so the machine's load does not move them).
//
// RECORDS are the table sizes (default 10000 100000); --finds defaults to
// 10,000 finds by key and --counts to 1,000 range counts. The tables go into
// a new directory under PATH (default: the benchmark's build directory, so
// on the same disk as the build rather than a memory-backed /tmp), which is
// removed when the program ends.
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/cputime.h"
#include "engine/storage/datafile.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"

#ifndef VELMORA_BENCH_DIR
#define VELMORA_BENCH_DIR "."
#endif

using namespace vdb;

namespace {

struct Options {
  std::vector<int> sizes;
  int finds = 10000;
  int counts = 1000;
  int syncRecords = 1000;
  bool durabilityOff = true;
  bool durabilityFull = true;
  bool appendOnly = false;
  size_t journalBudget = 0;  // 0: the engine's default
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

// Wall time and processor time (user and system, of this process) of a
// piece of work, in milliseconds.
struct Elapsed {
  double wall;
  double cpu;
};

double ProcessCpuMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

Elapsed Measure(const std::function<void()>& work) {
  double cpu = ProcessCpuMilliseconds();
  auto start = std::chrono::steady_clock::now();
  work();
  double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return {wall, ProcessCpuMilliseconds() - cpu};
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

// Notes are under 100 bytes: one block of 128 holds a note with the block's
// own header.
constexpr Word BenchBlobBlockSize = 128;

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
  t.CreateDataFile(0, 0, 0, 0, false, "", "", BenchBlobBlockSize, fields, keys, false);
}

std::unique_ptr<TDataFile> OpenEngineTable(const std::string& base, bool forceFlush) {
  auto t = std::make_unique<TDataFile>();
  t->SetFileName(base);
  t->SetForceBufferFlush(forceFlush);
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

// SQLite's second mode: WAL with a page cache about the size of the
// engine's record, index page and BLOB block caches together.
constexpr const char* SqliteWalCache = "PRAGMA cache_size=-640";

Database OpenSqlite(const std::string& path, bool fullSync, bool wal = false) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open(path.c_str(), &db);
  Database owned(db);
  if (rc != SQLITE_OK) throw std::runtime_error("SQLite: cannot open " + path);
  if (wal) {
    Exec(db, "PRAGMA journal_mode=WAL");
    Exec(db, SqliteWalCache);
  }
  Exec(db, fullSync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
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

// --- the measured work ------------------------------------------------------------------------

enum class Durability { Off, Full };

const char* DurabilityName(Durability d) { return d == Durability::Off ? "off" : "full"; }

struct Timing {
  std::string operation;
  double ms;
  double cpuMs;
};

const char* const OpCreate = "create the table";
const char* const OpAppendTx = "append in a transaction";
const char* const OpAppendAuto = "append outside a transaction";
const char* const OpFind = "find by key";
const char* const OpRangeCount = "count a range of an index";
const char* const OpReopen = "reopen and read the first record";
const char* const OpDelete = "delete every tenth by key";

struct Order {
  Byte key;
  const char* name;
  const char* column;
};
const Order WalkOrders[] = {{0, "walk in primary key (Name) order", "name"},
                            {1, "walk in ByEmail order", "email"},
                            {2, "walk in ByGroup order", "grp"}};

// Appends outside a transaction: every one synced at durability full, so
// capped there.
int AutoCount(const Options& o, Durability d, int n) { return d == Durability::Full ? std::min(n, o.syncRecords) : n; }

// The same keys for both sides.
std::vector<std::string> WantedNames(const Options& o, int n) {
  std::mt19937 rng(42);
  std::vector<std::string> wanted;
  wanted.reserve(static_cast<size_t>(o.finds));
  for (int i = 0; i < o.finds; ++i) wanted.push_back(MakeGuest(static_cast<int>(rng() % static_cast<unsigned>(n))).name);
  return wanted;
}

// Range count c covers five of the fifty groups, about a tenth of the table.
int RangeLow(int c) { return c % 46; }
int RangeHigh(int c) { return c % 46 + 4; }
long ExpectedInGroups(int n, int low, int high) {
  long count = 0;
  for (int g = low; g <= high; ++g) count += n / 50 + (g < n % 50 ? 1 : 0);
  return count;
}

using Timer = std::function<void(const std::string&, const std::function<void()>&)>;

// Measures each piece of work it is given into `out`, under the operation's name.
Timer TimerInto(std::vector<Timing>& out) {
  return [&out](const std::string& op, const std::function<void()>& work) {
    Elapsed e = Measure(work);
    out.push_back({op, e.wall, e.cpu});
  };
}

// A walk takes a few milliseconds, where one measurement moves with the
// machine's other work: each is run this many times and its median kept.
constexpr int WalkRounds = 9;

// Measures `work` `rounds` times into `out` and keeps the median wall and
// processor times.
void TimeMedian(std::vector<Timing>& out, const std::string& op, int rounds, const std::function<void()>& work) {
  std::vector<double> wall, cpu;
  for (int r = 0; r < rounds; ++r) {
    Elapsed e = Measure(work);
    wall.push_back(e.wall);
    cpu.push_back(e.cpu);
  }
  out.push_back({op, benchsupport::Median(wall), benchsupport::Median(cpu)});
}

// Deleting changes the table, and at the smaller sizes it takes a few
// milliseconds, which the machine's other work moves: each round deletes
// from a copy of the same table, made before the first, and the median of
// the rounds is kept.
constexpr int DeleteRoundCount = 5;
const std::vector<std::string> EngineTableFiles = {"GuestsTx.DAT", "GuestsTx.IDX", "GuestsTx.BLB"};
const std::vector<std::string> SqliteTableFiles = {"guests_tx.db", "guests_tx.db-wal"};

// Copies the named files of folder `from` that exist into folder `to`, and
// removes from `to` those that do not.
void CopyTableFiles(const std::string& from, const std::string& to, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::filesystem::path source = std::filesystem::path(from) / name, target = std::filesystem::path(to) / name;
    if (std::filesystem::exists(source))
      std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    else
      std::filesystem::remove(target);
  }
}

// Runs `round` (which opens the closed table in `dir`, deletes and closes
// it, returning the time of the delete) DeleteRoundCount times, each on the
// table as it was first, and keeps the median.
void DeleteRounds(std::vector<Timing>& out, const std::string& dir, const std::vector<std::string>& files,
                  const std::function<Elapsed()>& round) {
  const std::string kept = dir + "/kept";
  std::filesystem::create_directories(kept);
  CopyTableFiles(dir, kept, files);
  std::vector<double> wall, cpu;
  for (int r = 0; r < DeleteRoundCount; ++r) {
    if (r > 0) CopyTableFiles(kept, dir, files);
    Elapsed e = round();
    wall.push_back(e.wall);
    cpu.push_back(e.cpu);
  }
  out.push_back({OpDelete, benchsupport::Median(wall), benchsupport::Median(cpu)});
}

// Figures that are no times go back from a measuring process as timings
// whose operation starts with this mark; ms holds the figure.
constexpr char FigureMark = '#';
const char* const FigureSpillWritten = "#spill bytes written per record";
const char* const FigureSpillFile = "#spill file bytes per record";

// The append in one transaction, with what its spill file took: the bytes
// written to it (a page evicted again and again counts each time it is
// written) and its length at the commit, each per record appended; figures
// that do not move with the machine's load.
void AppendInTransaction(const Timer& time, std::vector<Timing>& out, TDataFile& t, int n) {
  std::uint64_t writtenBefore = 0;
  Int64 fileBytes = 0;
  time(OpAppendTx, [&] {
    t.StartTransaction();
    writtenBefore = t.Journal().SpillBytesWritten();
    AppendEngine(t, n);
    fileBytes = t.Journal().SpilledBytes();
    t.CommitTransaction();
  });
  out.push_back({FigureSpillWritten, static_cast<double>(t.Journal().SpillBytesWritten() - writtenBefore) / n, 0});
  out.push_back({FigureSpillFile, static_cast<double>(fileBytes) / n, 0});
}

void EngineWork(std::vector<Timing>& out, const Options& o, Durability d, int n, const std::string& dir) {
  const bool full = d == Durability::Full;
  Timer time = TimerInto(out);
  const std::string base = dir + "/GuestsTx";
  std::unique_ptr<TDataFile> engine;
  time(OpCreate, [&] {
    CreateEngineTable(base);
    engine = OpenEngineTable(base, full);
  });
  AppendInTransaction(time, out, *engine, n);
  {
    CreateEngineTable(dir + "/GuestsAuto");
    auto single = OpenEngineTable(dir + "/GuestsAuto", full);
    time(OpAppendAuto, [&] { AppendEngine(*single, AutoCount(o, d, n)); });
    single->CloseFile();
  }
  std::vector<Byte> key(engine->RecordBufferSize());
  std::vector<Byte> rec(engine->RecordBufferSize());
  long sink = 0;
  if (!full) {
    std::vector<std::string> wanted = WantedNames(o, n);
    int found = 0;
    engine->SetKeyIndex(0);
    time(OpFind, [&] {
      for (const std::string& name : wanted) {
        FillEngineKey(*engine, name, key.data());
        if (!engine->Find(false, key.data(), 0, false, 0, rec.data())) continue;
        ++found;
        sink += ReadEngineFields(*engine, rec.data());
      }
    });
    if (found != o.finds) throw std::runtime_error("the engine's finds missed records");

    for (const Order& order : WalkOrders) {
      int rows = 0;
      TimeMedian(out, order.name, WalkRounds, [&] {
        rows = 0;
        engine->SetKeyIndex(order.key);
        engine->SetToBegin();
        while (engine->GetNextRecord(rec.data()) == 0) {
          ++rows;
          sink += ReadEngineFields(*engine, rec.data());
        }
      });
      if (rows != n) throw std::runtime_error(std::string("the engine's ") + order.name + " missed records");
    }

    long counted = 0, expected = 0;
    std::vector<Byte> low(engine->RecordBufferSize()), high(engine->RecordBufferSize());
    engine->SetKeyIndex(2);
    time(OpRangeCount, [&] {
      for (int c = 0; c < o.counts; ++c) {
        engine->InitRecord(low.data());
        engine->InitRecord(high.data());
        Integer lowGroup = RangeLow(c), highGroup = RangeHigh(c);
        PutValue(*engine, fGroup, low.data(), lowGroup);
        PutValue(*engine, fGroup, high.data(), highGroup);
        engine->SetRange(false, low.data(), 1, high.data(), 1);
        counted += engine->GetRecordCount();
      }
      engine->ResetRange();
    });
    for (int c = 0; c < o.counts; ++c) expected += ExpectedInGroups(n, RangeLow(c), RangeHigh(c));
    if (counted != expected) throw std::runtime_error("the engine's range counts are wrong");

    time(OpReopen, [&] {
      engine->CloseFile();
      engine = OpenEngineTable(base, full);
      engine->SetKeyIndex(0);
      engine->SetToBegin();
      if (engine->GetNextRecord(rec.data()) != 0) throw std::runtime_error("the engine found no first record");
      sink += ReadEngineFields(*engine, rec.data());
    });
  }

  engine->CloseFile();
  engine.reset();
  DeleteRounds(out, dir, EngineTableFiles, [&] {
    auto t = OpenEngineTable(base, full);
    t->SetKeyIndex(0);
    std::vector<Byte> target(t->RecordBufferSize());
    int deleted = 0;
    Elapsed e = Measure([&] {
      t->StartTransaction();
      for (int i = 9; i < n; i += 10) {
        FillEngineKey(*t, MakeGuest(i).name, target.data());
        if (!t->Find(false, target.data(), 0, false, 0, nullptr)) continue;
        t->DeleteRecord(true);
        ++deleted;
      }
      t->CommitTransaction();
    });
    if (deleted != n / 10 || t->GetActualRecordCount() != n - n / 10)
      throw std::runtime_error("the engine's deletes missed records");
    t->CloseFile();
    return e;
  });
  if (sink == 42) std::printf(" \n");  // keeps the reads
}

void SqliteWork(std::vector<Timing>& out, const Options& o, Durability d, int n, const std::string& dir,
                bool wal) {
  const bool full = d == Durability::Full;
  Timer time = TimerInto(out);
  const std::string path = dir + "/guests_tx.db";
  Database db;
  time(OpCreate, [&] {
    db = OpenSqlite(path, full, wal);
    CreateSqliteTable(db.get());
  });
  time(OpAppendTx, [&] {
    Exec(db.get(), "BEGIN");
    AppendSqlite(db.get(), n);
    Exec(db.get(), "COMMIT");
  });
  {
    Database autoDb = OpenSqlite(dir + "/guests_auto.db", full, wal);
    CreateSqliteTable(autoDb.get());
    time(OpAppendAuto, [&] { AppendSqlite(autoDb.get(), AutoCount(o, d, n)); });
  }
  long sink = 0;
  if (!full) {
    std::vector<std::string> wanted = WantedNames(o, n);
    int found = 0;
    time(OpFind, [&] {
      Statement q = Prepare(db.get(), std::string(SqlitePlainColumns) + " WHERE name = ?");
      for (const std::string& name : wanted) {
        sqlite3_bind_text(q.get(), 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
        if (Step(db.get(), q.get()) == SQLITE_ROW) {
          ++found;
          sink += ReadSqliteColumns(q.get());
        }
        sqlite3_reset(q.get());
      }
    });
    if (found != o.finds) throw std::runtime_error("SQLite's finds missed records");

    for (const Order& order : WalkOrders) {
      int rows = 0;
      TimeMedian(out, order.name, WalkRounds, [&] {
        rows = 0;
        Statement q = Prepare(db.get(), std::string(SqlitePlainColumns) + " ORDER BY " + order.column);
        while (Step(db.get(), q.get()) == SQLITE_ROW) {
          ++rows;
          sink += ReadSqliteColumns(q.get());
        }
      });
      if (rows != n) throw std::runtime_error(std::string("SQLite's ") + order.name + " missed records");
    }

    long counted = 0, expected = 0;
    time(OpRangeCount, [&] {
      Statement q = Prepare(db.get(), "SELECT count(*) FROM guests WHERE grp BETWEEN ? AND ?");
      for (int c = 0; c < o.counts; ++c) {
        sqlite3_bind_int(q.get(), 1, RangeLow(c));
        sqlite3_bind_int(q.get(), 2, RangeHigh(c));
        if (Step(db.get(), q.get()) == SQLITE_ROW) counted += sqlite3_column_int64(q.get(), 0);
        sqlite3_reset(q.get());
      }
    });
    for (int c = 0; c < o.counts; ++c) expected += ExpectedInGroups(n, RangeLow(c), RangeHigh(c));
    if (counted != expected) throw std::runtime_error("SQLite's range counts are wrong");

    time(OpReopen, [&] {
      db.reset();
      db = OpenSqlite(path, full, wal);
      Statement q = Prepare(db.get(), std::string(SqlitePlainColumns) + " ORDER BY name LIMIT 1");
      if (Step(db.get(), q.get()) != SQLITE_ROW) throw std::runtime_error("SQLite found no first record");
      sink += ReadSqliteColumns(q.get());
    });
  }

  db.reset();
  DeleteRounds(out, dir, SqliteTableFiles, [&] {
    Database d = OpenSqlite(path, full, wal);
    int deleted = 0;
    Elapsed e = Measure([&] {
      Exec(d.get(), "BEGIN");
      Statement del = Prepare(d.get(), "DELETE FROM guests WHERE name = ?");
      for (int i = 9; i < n; i += 10) {
        std::string name = MakeGuest(i).name;
        sqlite3_bind_text(del.get(), 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
        Step(d.get(), del.get());
        deleted += sqlite3_changes(d.get());
        sqlite3_reset(del.get());
      }
      del.reset();
      Exec(d.get(), "COMMIT");
    });
    if (deleted != n / 10) throw std::runtime_error("SQLite's deletes missed records");
    return e;
  });
  if (sink == 42) std::printf(" \n");  // keeps the reads
}

// --- one side in a process of its own ---------------------------------------------------------

struct Side {
  std::vector<Timing> timings;
  std::map<std::string, double> figures;
  long maxRssKb = 0;
  double Figure(const char* name) const {
    auto it = figures.find(name);
    return it == figures.end() ? -1 : it->second;
  }
};

// Runs `work` in a child process, which sends its timings back through a
// pipe; the child's peak resident memory comes from the system.
Side RunInChild(const std::function<void(std::vector<Timing>&)>& work) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("cannot make a pipe");
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start a measuring process");
  if (pid == 0) {
    close(fds[0]);
    std::string report;
    int code = 0;
    try {
      std::vector<Timing> timings;
      work(timings);
      for (const Timing& t : timings)
        report += t.operation + "\t" + std::to_string(t.ms) + "\t" + std::to_string(t.cpuMs) + "\n";
    } catch (const EVDBEngineError& error) {
      report = std::string("!engine error: ") + error.what() + "\n";
      code = 1;
    } catch (const std::exception& error) {
      report = std::string("!") + error.what() + "\n";
      code = 1;
    }
    const char* p = report.data();
    size_t left = report.size();
    while (left > 0) {
      ssize_t w = write(fds[1], p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      p += w;
      left -= static_cast<size_t>(w);
    }
    close(fds[1]);
    _exit(code);
  }
  close(fds[1]);
  std::string report;
  char buffer[4096];
  for (;;) {
    ssize_t r = read(fds[0], buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    report.append(buffer, static_cast<size_t>(r));
  }
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  Side side;
  side.maxRssKb = usage.ru_maxrss;
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (line[0] == '!') throw std::runtime_error(line.substr(1));
    size_t tab = line.find('\t');
    size_t tab2 = line.find('\t', tab + 1);
    Timing t{line.substr(0, tab), std::stod(line.substr(tab + 1, tab2 - tab - 1)), std::stod(line.substr(tab2 + 1))};
    if (t.operation[0] == FigureMark) side.figures[t.operation] = t.ms;
    else side.timings.push_back(t);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("a measuring process failed");
  return side;
}

// --- the run --------------------------------------------------------------------------------

struct Row {
  std::string operation;
  double engine;
  double sqlite;
  double engineCpu;
  double sqliteCpu;
  double wal;
  double walCpu;
};

struct Measured {
  Durability durability;
  int records;
  std::vector<Row> rows;
  long engineRssKb;
  long sqliteRssKb;
  long walRssKb;
  double spillWritten;  // bytes per record appended in the transaction
  double spillFile;
};

double Ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

void Print(const Options& options, const std::vector<Measured>& runs) {
  for (Durability d : {Durability::Off, Durability::Full}) {
    bool any = false;
    for (const Measured& m : runs) any = any || m.durability == d;
    if (!any) continue;
    std::printf("\nDurability %s: %s\n", DurabilityName(d),
                d == Durability::Off ? "SQLite synchronous=OFF; the engine as it is"
                                     : "SQLite synchronous=FULL; the engine forced to flush every write");
    std::printf("%-40s %9s %12s %12s %9s %9s %12s %9s\n", "operation", "records", "Velmora ms", "SQLite ms", "ratio",
                "cpu ratio", "WAL ms", "WAL cpu");
    for (const Measured& m : runs) {
      if (m.durability != d) continue;
      for (const Row& r : m.rows) {
        std::string name = r.operation;
        if (d == Durability::Full && name == OpAppendAuto && options.syncRecords < m.records)
          name += " *";
        std::printf("%-40s %9d %12.1f %12.1f %9.3g %9.3g %12.1f %9.3g\n", name.c_str(), m.records, r.engine,
                    r.sqlite, Ratio(r.engine, r.sqlite), Ratio(r.engineCpu, r.sqliteCpu), r.wal,
                    Ratio(r.engineCpu, r.walCpu));
      }
    }
    if (d == Durability::Full)
      std::printf("* capped at %d records on both sides (--sync-records): each one is synced to the disk\n",
                  options.syncRecords);
  }

  // Growth: the engine's time at the largest size against the smallest.
  int smallest = *std::min_element(options.sizes.begin(), options.sizes.end());
  int largest = *std::max_element(options.sizes.begin(), options.sizes.end());
  if (smallest != largest) {
    std::printf("\nGrowth of the engine's time from %d to %d records (%.3g would be linear)\n", smallest, largest,
                static_cast<double>(largest) / smallest);
    std::printf("%-40s %9s %9s %9s\n", "operation", "off", "off cpu", "full");
    auto find = [&](Durability d, int n) -> const Measured* {
      for (const Measured& m : runs)
        if (m.durability == d && m.records == n) return &m;
      return nullptr;
    };
    // The engine's time (or processor time) of an operation, -1 when not run.
    auto engineTime = [&](Durability d, int n, const std::string& operation, bool cpu) {
      const Measured* m = find(d, n);
      if (m)
        for (const Row& x : m->rows)
          if (x.operation == operation) return cpu ? x.engineCpu : x.engine;
      return -1.0;
    };
    const Measured* order = find(Durability::Off, largest);
    if (!order) order = find(Durability::Full, largest);
    for (const Row& r : order ? order->rows : std::vector<Row>{}) {
      std::printf("%-40s", r.operation.c_str());
      for (auto [d, cpu] : {std::pair{Durability::Off, false}, std::pair{Durability::Off, true},
                            std::pair{Durability::Full, false}}) {
        double a = engineTime(d, smallest, r.operation, cpu), b = engineTime(d, largest, r.operation, cpu);
        if (a > 0 && b >= 0) std::printf(" %9.3g", b / a);
        else std::printf(" %9s", "-");
      }
      std::printf("\n");
    }
    std::printf("(at durability full the appends outside a transaction are capped, so they hardly grow)\n");
  }

  std::printf("\nMaximum resident memory of each side's process (MB)\n");
  std::printf("%-10s %9s %12s %12s %9s %12s %9s\n", "durability", "records", "Velmora", "SQLite", "ratio", "WAL",
              "ratio");
  for (const Measured& m : runs)
    std::printf("%-10s %9d %12.1f %12.1f %9.3g %12.1f %9.3g\n", DurabilityName(m.durability), m.records,
                m.engineRssKb / 1024.0, m.sqliteRssKb / 1024.0,
                Ratio(static_cast<double>(m.engineRssKb), static_cast<double>(m.sqliteRssKb)), m.walRssKb / 1024.0,
                Ratio(static_cast<double>(m.engineRssKb), static_cast<double>(m.walRssKb)));
  std::printf("\nThe engine's spill file in the append in a transaction (bytes per record appended)\n");
  std::printf("%-10s %9s %12s %12s\n", "durability", "records", "written", "file");
  for (const Measured& m : runs)
    std::printf("%-10s %9d %12.0f %12.0f\n", DurabilityName(m.durability), m.records, m.spillWritten, m.spillFile);
  std::printf("\nratio = Velmora / SQLite (below 1: Velmora is faster or smaller). cpu ratio: the same with the\n"
              "processor time (user and system) each side spent, which other work on a shared machine disturbs\n"
              "less; it leaves out waiting for the disk. WAL: SQLite in WAL mode with a page cache of 640 KB\n"
              "(about the engine's caches together), its time and the engine's cpu ratio against it.\n");
}

const char* Usage =
    "usage: velmora_bench [RECORDS...] [--finds N] [--counts N] [--sync-records N] [--durability off|full|both] "
    "[--append-only [--journal-budget-kb N]] [--dir PATH]";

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
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + a + "\n" + Usage);
      return argv[++i];
    };
    if (a == "--finds") {
      o.finds = ParseCount(next(), "--finds");
    } else if (a == "--counts") {
      o.counts = ParseCount(next(), "--counts");
    } else if (a == "--sync-records") {
      o.syncRecords = ParseCount(next(), "--sync-records");
    } else if (a == "--durability") {
      std::string d = next();
      if (d != "off" && d != "full" && d != "both") throw std::runtime_error("--durability is off, full or both");
      o.durabilityOff = d != "full";
      o.durabilityFull = d != "off";
    } else if (a == "--append-only") {
      o.appendOnly = true;
    } else if (a == "--journal-budget-kb") {
      o.journalBudget = static_cast<size_t>(ParseCount(next(), "--journal-budget-kb")) * 1024;
    } else if (a == "--dir") {
      o.dir = next();
    } else if (a == "--help" || a == "-h") {
      std::printf("%s\n", Usage);
      std::exit(0);
    } else if (!a.empty() && a[0] != '-') {
      o.sizes.push_back(ParseCount(a, "RECORDS"));
    } else {
      throw std::runtime_error("unknown argument " + a + "\n" + Usage);
    }
  }
  if (o.sizes.empty()) o.sizes = {10000, 100000};
  for (int n : o.sizes)
    if (n < 10) throw std::runtime_error("RECORDS must be at least 10");
  if (o.finds < 1 || o.counts < 1 || o.syncRecords < 1)
    throw std::runtime_error("--finds, --counts and --sync-records must be at least 1");
  return o;
}

int Run(const Options& options) {
  WorkDirectory work(options.dir);
  std::string sizes;
  for (int n : options.sizes) sizes += (sizes.empty() ? "" : ", ") + std::to_string(n);
  std::printf("Velmora tables against SQLite %s: %s records, %d finds, %d range counts, files in %s\n",
              sqlite3_libversion(), sizes.c_str(), options.finds, options.counts, work.path().c_str());
  if (InMemoryFileSystem(work.path()))
    std::printf("warning: %s is a memory-backed file system; the times do not include the disk\n",
                work.path().c_str());
  if (options.appendOnly) {
    std::printf("\nAppend in one transaction, durability off: time and peak resident memory of each side\n");
    std::printf("%9s %12s %12s %9s %9s %12s %12s %9s %14s %14s\n", "records", "Velmora ms", "SQLite ms", "ratio",
                "cpu ratio", "Velmora MB", "SQLite MB", "ratio", "spill written", "spill file");
    for (int n : options.sizes) {
      const std::string dir = work.path() + "/" + std::to_string(n) + "-append";
      std::filesystem::create_directories(dir);
      Side engine = RunInChild([&](std::vector<Timing>& out) {
        Timer time = TimerInto(out);
        CreateEngineTable(dir + "/GuestsTx");
        auto t = OpenEngineTable(dir + "/GuestsTx", false);
        if (options.journalBudget > 0) t->SetJournalBudget(options.journalBudget);
        AppendInTransaction(time, out, *t, n);
        t->CloseFile();
      });
      Side sqlite = RunInChild([&](std::vector<Timing>& out) {
        Timer time = TimerInto(out);
        Database db = OpenSqlite(dir + "/guests_tx.db", false);
        CreateSqliteTable(db.get());
        time(OpAppendTx, [&] {
          Exec(db.get(), "BEGIN");
          AppendSqlite(db.get(), n);
          Exec(db.get(), "COMMIT");
        });
      });
      const Timing& e = engine.timings.at(0);
      const Timing& q = sqlite.timings.at(0);
      std::printf("%9d %12.1f %12.1f %9.3g %9.3g %12.1f %12.1f %9.3g %14.0f %14.0f\n", n, e.ms, q.ms, Ratio(e.ms, q.ms),
                  Ratio(e.cpuMs, q.cpuMs), engine.maxRssKb / 1024.0, sqlite.maxRssKb / 1024.0,
                  Ratio(static_cast<double>(engine.maxRssKb), static_cast<double>(sqlite.maxRssKb)),
                  engine.Figure(FigureSpillWritten), engine.Figure(FigureSpillFile));
      std::fflush(stdout);
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
    return 0;
  }
  std::vector<Measured> runs;
  std::vector<Durability> durabilities;
  if (options.durabilityOff) durabilities.push_back(Durability::Off);
  if (options.durabilityFull) durabilities.push_back(Durability::Full);
  for (int n : options.sizes) {
    for (Durability d : durabilities) {
      std::printf("measuring %d records at durability %s...\n", n, DurabilityName(d));
      std::fflush(stdout);
      const std::string dir = work.path() + "/" + std::to_string(n) + "-" + DurabilityName(d);
      std::filesystem::create_directories(dir);
      Side engine = RunInChild([&](std::vector<Timing>& t) { EngineWork(t, options, d, n, dir); });
      Side sqlite = RunInChild([&](std::vector<Timing>& t) { SqliteWork(t, options, d, n, dir, false); });
      const std::string walDir = dir + "/wal";
      std::filesystem::create_directories(walDir);
      Side wal = RunInChild([&](std::vector<Timing>& t) { SqliteWork(t, options, d, n, walDir, true); });
      if (engine.timings.size() != sqlite.timings.size() || engine.timings.size() != wal.timings.size())
        throw std::runtime_error("the sides measured different operations");
      Measured m{d, n, {}, engine.maxRssKb, sqlite.maxRssKb, wal.maxRssKb, engine.Figure(FigureSpillWritten),
                 engine.Figure(FigureSpillFile)};
      for (size_t i = 0; i < engine.timings.size(); ++i)
        m.rows.push_back({engine.timings[i].operation, engine.timings[i].ms, sqlite.timings[i].ms,
                          engine.timings[i].cpuMs, sqlite.timings[i].cpuMs, wal.timings[i].ms,
                          wal.timings[i].cpuMs});
      runs.push_back(std::move(m));
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }
  Print(options, runs);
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
