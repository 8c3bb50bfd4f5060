// The SQL engine side by side with SQLite on the same data: a guest table of
// 100,000 rows (id, group, seats, gift, name) with indexes on the id and on
// the group, and a table of 1,000 groups keyed by their id. Measured: a
// selective indexed WHERE, a two-table join on an indexed key, GROUP BY with
// COUNT, SUM and AVG, ORDER BY on a column without an index, and UPDATE and
// DELETE of a tenth of the rows.
//
// Each statement runs to its last row: the engine fills its result table,
// SQLite steps through every row reading each column. Every statement runs in
// several rounds (seven by default), the engine and SQLite taking turns to go
// first; a statement that changes rows starts each round from the same files,
// copied back before the round on both sides. Printed: the median processor
// time of each side, and the median of the rounds' ratios (engine time /
// SQLite time), against SQLite once with its default rollback journal and once
// in WAL mode on a copy of the same data. Then, for each statement, the bytes
// the engine's side allocated and zeroed (the median of the rounds; prepare,
// execute and the query's end), against its result table's size (data and
// index): a cost that, unlike the times, does not move with the machine's
// load.
//
//   velmora_sql_bench [ROWS] [--dir PATH] [--rounds N]
//
// VELMORA_SQL_BENCH_SAVE=DIR saves what each statement's first engine round
// gave, to be compared between builds: a SELECT's result table as the files
// DIR/sN (N counts the statements from 1), the table files a statement that
// changes rows left as DIR/sN/NAME.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/cputime.h"
#include "bench/freshbytes.h"
#include "engine/expr/filterhost.h"
#include "engine/sql/dbqury.h"
#include "engine/storage/datafile.h"
#include "engine/storage/sharedreads.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"

#ifndef VELMORA_BENCH_DIR
#define VELMORA_BENCH_DIR "."
#endif

using namespace vdb;

namespace {

constexpr int kGroups = 1000;

using benchsupport::CpuMs;

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite: %s\n", error ? error : "?");
    std::exit(1);
  }
}

// Every row and column of a SQLite statement.
Integer SqliteRows(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
  Integer rows = 0;
  volatile double sink = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      if (sqlite3_column_type(st, c) == SQLITE_TEXT)
        sink = sink + static_cast<double>(sqlite3_column_bytes(st, c));
      else
        sink = sink + sqlite3_column_double(st, c);
    }
    ++rows;
  }
  sqlite3_finalize(st);
  return rows;
}

// What one engine statement cost besides its time.
struct TEngineCost {
  double allocated = 0, zeroed = 0;  // bytes
  double resultBytes = 0;            // the result table's data and index, 0 without one
};

// Runs a statement on the engine; the result's rows for a SELECT, else the
// rows affected. The phases are timed only when asked: the clock readings
// are system calls, and SQLite's side reads none per statement.
Integer EngineRun(const std::string& dir, const std::string& sql, TEngineCost& cost,
                  const std::string& saveAs = std::string()) {
  static const bool phases = std::getenv("VELMORA_SQL_BENCH_PHASES") != nullptr;
  Integer n = 0;
  double prepare = 0, execute = 0;
  auto timed = [](const std::function<void()>& work) {
    if (!phases) {
      work();
      return 0.0;
    }
    return CpuMs(work);
  };
  double total = 0;
  std::optional<TDataQuery> q;
  TDataFile* result = nullptr;
  benchsupport::TFreshBytes fresh = benchsupport::CountFreshBytes([&] {
    total = timed([&] {
      q.emplace();
      q->SetDataPath(dir);
      q->SetLanguage(0, 0);
      prepare = timed([&] { q->PrepareQuery(sql); });
      execute = timed([&] { q->ExecuteQuery(result); });
    });
  });
  n = result ? result->GetRecordCount() : q->RowsAffected;
  cost.resultBytes = result ? static_cast<double>(result->GetSize()) + result->IndexFile().GetFileSize() : 0;
  if (result && !saveAs.empty()) q->SaveResultToDataFile(saveAs);
  const benchsupport::TFreshBytes end = benchsupport::CountFreshBytes([&] { total += timed([&] { q.reset(); }); });
  fresh.allocated += end.allocated;
  fresh.zeroed += end.zeroed;
  cost.allocated = static_cast<double>(fresh.allocated);
  cost.zeroed = static_cast<double>(fresh.zeroed);
  if (phases) std::printf("  prepare %.2f execute %.2f total %.2f ms\n", prepare, execute, total);
  return n;
}

void CreateTables(const std::string& dir, int rows, sqlite3* db) {
  auto field = [](Word n, const char* name, Byte type, Byte size = 0) {
    TFieldDefinition f;
    f.FieldNumber = n;
    f.Name = name;
    f.FieldType = type;
    f.DeclaredSize = size;
    return f;
  };
  auto key = [](const char* name, Word fieldNo) {
    TKeyDefinition k;
    k.Name = name;
    k.FieldNumbers[0] = fieldNo;
    k.Unique = name[0] == 0 ? 1 : 0;
    return k;
  };
  {
    std::vector<TFieldDefinition> fields = {field(1, "id", etInt32), field(2, "grp", etInt32),
                                            field(3, "seats", etInt16), field(4, "gift", etFloat),
                                            field(5, "name", etString, 20)};
    std::vector<TKeyDefinition> keys = {key("", 1), key("ByGroup", 2)};
    TDataFile t;
    t.SetFileName(dir + "/guests");
    t.SetExclusive(true);
    t.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false);
    t.OpenFile();
    std::vector<Byte> record(t.RecordBufferSize());
    Exec(db, "CREATE TABLE guests (id INTEGER PRIMARY KEY, grp INTEGER, seats INTEGER, gift REAL, name TEXT)");
    Exec(db, "CREATE INDEX ByGroup ON guests (grp)");
    Exec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO guests VALUES (?, ?, ?, ?, ?)", -1, &ins, nullptr);
    for (int i = 1; i <= rows; ++i) {
      const Integer id = i;
      const Integer grp = static_cast<Integer>((static_cast<unsigned>(i) * 2654435761u) % kGroups);
      const SmallInt seats = static_cast<SmallInt>(1 + i % 4);
      const double gift = static_cast<double>((static_cast<unsigned>(i) * 40503u) % 100000) / 4.0;
      char name[24];
      std::snprintf(name, sizeof name, "Guest %08u", (static_cast<unsigned>(i) * 2246822519u) % 100000000u);
      t.InitRecord(record.data());
      t.PutField(false, 1, record.data(), reinterpret_cast<const Byte*>(&id));
      t.PutField(false, 2, record.data(), reinterpret_cast<const Byte*>(&grp));
      t.PutField(false, 3, record.data(), reinterpret_cast<const Byte*>(&seats));
      t.PutField(false, 4, record.data(), reinterpret_cast<const Byte*>(&gift));
      Byte text[21] = {};
      std::memcpy(text, name, std::strlen(name));
      t.PutField(false, 5, record.data(), text);
      t.AppendRecord(record.data());
      sqlite3_bind_int(ins, 1, id);
      sqlite3_bind_int(ins, 2, grp);
      sqlite3_bind_int(ins, 3, seats);
      sqlite3_bind_double(ins, 4, gift);
      sqlite3_bind_text(ins, 5, name, -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec(db, "COMMIT");
    t.CloseFile();
  }
  {
    std::vector<TFieldDefinition> fields = {field(1, "gid", etInt32), field(2, "title", etString, 20)};
    std::vector<TKeyDefinition> keys = {key("", 1)};
    TDataFile t;
    t.SetFileName(dir + "/groups");
    t.SetExclusive(true);
    t.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false);
    t.OpenFile();
    std::vector<Byte> record(t.RecordBufferSize());
    Exec(db, "CREATE TABLE groups (gid INTEGER PRIMARY KEY, title TEXT)");
    Exec(db, "BEGIN");
    for (Integer g = 0; g < kGroups; ++g) {
      const std::string title = "Group " + std::to_string(g);
      t.InitRecord(record.data());
      t.PutField(false, 1, record.data(), reinterpret_cast<const Byte*>(&g));
      Byte text[21] = {};
      std::memcpy(text, title.data(), title.size());
      t.PutField(false, 2, record.data(), text);
      t.AppendRecord(record.data());
      Exec(db, "INSERT INTO groups VALUES (" + std::to_string(g) + ", '" + title + "')");
    }
    Exec(db, "COMMIT");
    t.CloseFile();
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 100000;
  int rounds = 7;
  std::string base = VELMORA_BENCH_DIR;
  std::vector<char*> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      args.push_back(argv[i]);
  }
  benchsupport::ParseSizeAndDir(static_cast<int>(args.size()), args.data(), rows, base);
  const std::string dir = base + "/sqlbench-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  InitializeVDB();
  InstallRecordFilters();
  SetPrivateDirectory(dir);
  sqlite3* db = nullptr;
  sqlite3_open((dir + "/peer.sqlite").c_str(), &db);
  std::printf("SQL engine against SQLite %s: %d guests, %d groups, %d rounds, files in %s\n",
              sqlite3_libversion(), rows, kGroups, rounds, dir.c_str());
  CreateTables(dir, rows, db);
  // The same rows for SQLite in WAL mode, copied before any statement runs.
  Exec(db, "VACUUM INTO '" + dir + "/peer-wal.sqlite'");
  sqlite3_close(db);
  // Every file as it is before the first statement, for the rounds of the
  // statements that change rows.
  namespace fs = std::filesystem;
  const std::string kept = dir + "/kept";
  fs::create_directories(kept);
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), kept / entry.path().filename());
  sqlite3* wal = nullptr;
  auto openPeers = [&] {
    sqlite3_open((dir + "/peer.sqlite").c_str(), &db);
    sqlite3_open((dir + "/peer-wal.sqlite").c_str(), &wal);
    Exec(wal, "PRAGMA journal_mode=WAL");
  };
  auto restoreFiles = [&] {
    sqlite3_close(wal);
    sqlite3_close(db);
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file()) fs::remove(entry.path());
    for (const auto& entry : fs::directory_iterator(kept))
      fs::copy_file(entry.path(), dir / entry.path().filename());
    TSharedReads::ForgetAll();
    openPeers();
  };
  openPeers();

  struct Case {
    const char* what;
    std::string sql;
    bool select;
  };
  const std::vector<Case> cases = {
      {"selective indexed WHERE (x20)", "SELECT id, name FROM guests WHERE grp = 17", true},
      {"join on an indexed key", "SELECT r.title, g.name FROM groups r JOIN guests g ON r.gid = g.grp", true},
      {"GROUP BY with COUNT, SUM, AVG",
       "SELECT grp, COUNT(*), SUM(seats), AVG(gift) FROM guests GROUP BY grp", true},
      {"ORDER BY an unindexed column", "SELECT id, gift FROM guests ORDER BY gift", true},
      {"UPDATE a tenth of the rows", "UPDATE guests SET seats = seats + 1 WHERE grp < 100", false},
      {"DELETE a tenth of the rows", "DELETE FROM guests WHERE grp >= 900", false},
  };
  std::printf("\n%-34s %8s %8s %11s %10s %10s %7s %7s\n", "statement", "rows", "peer", "Velmora ms", "SQLite ms",
              "WAL ms", "ratio", "WAL");
  const char* only = std::getenv("VELMORA_SQL_BENCH_ONLY");
  const char* saveDir = std::getenv("VELMORA_SQL_BENCH_SAVE");
  if (saveDir) fs::create_directories(saveDir);
  struct TCostLine {
    const char* what;
    double allocated, zeroed, result;
  };
  std::vector<TCostLine> costs;
  for (const Case& c : cases) {
    if (only && !std::strstr(c.what, only)) continue;
    const char* times = std::getenv("VELMORA_SQL_BENCH_REPEAT");
    const int repeat = times ? std::atoi(times) : std::strstr(c.what, "x20") ? 20 : 1;
    Integer engineRows = 0, peerRows = 0;
    auto peerRun = [&](sqlite3* handle) {
      return CpuMs([&] {
        for (int i = 0; i < repeat; ++i) {
          if (c.select) {
            peerRows = SqliteRows(handle, c.sql);
          } else {
            Exec(handle, c.sql);
            peerRows = sqlite3_changes(handle);
          }
        }
      });
    };
    std::vector<double> engine, peer, peerWal, ratio, ratioWal, allocated, zeroed;
    double resultBytes = 0;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
      if (!c.select) restoreFiles();
      double e = 0, p = 0, w = 0;
      auto engineSide = [&] {
        try {
          TEngineCost cost;
          double allocatedBytes = 0, zeroedBytes = 0;
          const std::string saveAs =
              saveDir && round == 0 ? std::string(saveDir) + "/s" + std::to_string(&c - cases.data() + 1) : "";
          e = CpuMs([&] {
            for (int i = 0; i < repeat; ++i) {
              engineRows = EngineRun(dir, c.sql, cost, c.select && i == 0 ? saveAs : std::string());
              allocatedBytes += cost.allocated;
              zeroedBytes += cost.zeroed;
            }
          });
          allocated.push_back(allocatedBytes / repeat);
          zeroed.push_back(zeroedBytes / repeat);
          resultBytes = cost.resultBytes;
          if (!c.select && !saveAs.empty()) {
            fs::create_directories(saveAs);
            for (const auto& entry : fs::directory_iterator(dir))
              if (entry.is_regular_file() && entry.path().filename().string().rfind("peer", 0) != 0)
                fs::copy_file(entry.path(), saveAs / entry.path().filename(), fs::copy_options::overwrite_existing);
          }
        } catch (const std::exception& error) {
          std::printf("%s: %s\n", c.what, error.what());
          failed = true;
        }
      };
      if (round % 2 == 0) engineSide();
      p = peerRun(db);
      w = peerRun(wal);
      if (round % 2 == 1) engineSide();
      engine.push_back(e);
      peer.push_back(p);
      peerWal.push_back(w);
      ratio.push_back(e / p);
      ratioWal.push_back(e / w);
    }
    if (failed) continue;
    std::printf("%-34s %8d %8d %11.2f %10.2f %10.2f %7.2f %7.2f\n", c.what, engineRows, peerRows,
                benchsupport::Median(engine), benchsupport::Median(peer), benchsupport::Median(peerWal),
                benchsupport::Median(ratio), benchsupport::Median(ratioWal));
    costs.push_back({c.what, benchsupport::Median(allocated), benchsupport::Median(zeroed), resultBytes});
  }
  std::printf("\nTimes are the medians of the rounds; ratio = the median of the rounds' Velmora processor time /\n"
              "SQLite's (below 1: Velmora is faster); WAL: the same against SQLite in WAL mode.\n");
  if (benchsupport::FreshBytesCounted()) {
    std::printf("\n%-34s %12s %10s %10s %8s\n", "statement", "allocated KB", "zeroed KB", "result KB", "ratio");
    for (const TCostLine& line : costs) {
      std::printf("%-34s %12.1f %10.1f", line.what, line.allocated / 1024, line.zeroed / 1024);
      if (line.result > 0)
        std::printf(" %10.1f %8.2f\n", line.result / 1024, (line.allocated + line.zeroed) / line.result);
      else
        std::printf(" %10s %8s\n", "-", "-");
    }
    std::printf("\nThe bytes the engine's statement (prepare, execute and the query's end) took from the heap and\n"
                "set to zero, the medians of the rounds; result: its result table's data and index; ratio =\n"
                "(allocated + zeroed) / result.\n");
  }
  sqlite3_close(wal);
  sqlite3_close(db);
  ExitVDB();
  // VELMORA_SQL_BENCH_KEEP=1 leaves the files as the last statement left them,
  // to be compared between builds.
  if (std::getenv("VELMORA_SQL_BENCH_KEEP")) std::printf("files kept in %s\n", dir.c_str());
  else std::filesystem::remove_all(dir);
  return 0;
}
