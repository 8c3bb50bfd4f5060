// The engine on a table shaped as the planner's guest list (its 183 fields
// and its three secondary indexes, 2,000 guests by default), side by side
// with SQLite on the same rows: switching on a filter on the city and a
// compound filter and reading the guests they leave (the first filter after
// the inserts also on its own), walking each index, finding guests by their
// key, and closing and opening the table again with a read of its first
// record. SQLite runs the equivalent statement (WHERE, ORDER BY on the
// index's columns, a lookup by key, a close and an open with the first row
// read) and reads the same two columns, one of them outside
// every index.
//
// Processor times are printed for both with their ratio (engine / SQLite);
// the repeated filters and the walks run nine rounds each, alternating the
// two sides, and print the medians.
//
//   velmora_guest_table_bench [GUESTS] [--dir PATH]
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/cputime.h"
#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/guesttables.h"

#ifndef VELMORA_BENCH_DIR
#define VELMORA_BENCH_DIR "."
#endif

using namespace vdb;

namespace {

using benchsupport::CpuMs;
using benchsupport::Median;

const char* const kLast[] = {"Abbott", "Baker", "Carter", "Dawson", "Ellis", "Foster", "Garcia", "Hughes",
                             "Ingram", "Jensen", "Keller", "Lopez", "Morgan", "Nolan", "Owens", "Parker",
                             "Quinn", "Reyes", "Shaw", "Turner", "Underwood", "Vance", "Walsh", "Young"};
const char* const kFirst[] = {"Ann", "Ben", "Clara", "David", "Emma", "Frank", "Grace", "Henry", "Iris", "Jack"};
const char* const kGroups[] = {" No Group", "Bride's coworkers", "Groom's coworkers", "Family"};
const char* const kCities[] = {"Springfield", "Riverton", "Lakeside", "Fairview", "Maple Grove"};

struct Guest {
  std::string first, last, street, city, zip, addressee, group;
};

Guest MakeGuest(int i) {
  Guest g;
  g.first = kFirst[(i * 7) % 10];
  g.last = kLast[(i * 13) % 24];
  g.street = std::to_string(1 + (i * 37) % 900) + " Elm Street";
  g.city = kCities[(i * 3) % 5];
  g.zip = std::to_string(10000 + (i * 53) % 400);
  g.addressee = "Mr. and Mrs. " + g.first + " " + g.last;
  g.group = kGroups[(i * 11) % 4];
  return g;
}

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite: %s\n", error ? error : "?");
    std::exit(1);
  }
}

// Steps a statement to its end reading its two columns; the rows.
int SqliteRows(sqlite3_stmt* st) {
  int rows = 0;
  volatile size_t sink = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    sink = sink + static_cast<size_t>(sqlite3_column_int(st, 0)) + static_cast<size_t>(sqlite3_column_bytes(st, 1));
    ++rows;
  }
  sqlite3_reset(st);
  return rows;
}

int SqliteRows(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
  const int rows = SqliteRows(st);
  sqlite3_finalize(st);
  return rows;
}

// Reads the two columns of every record the table shows, first to last.
int EngineRows(TVDBTable& t) {
  int rows = 0;
  volatile size_t sink = 0;
  TField* id = t.FieldByName("RecordID");
  TField* city = t.FieldByName("City");
  for (t.First(); !t.Eof(); t.Next()) {
    sink = sink + static_cast<size_t>(id->AsInteger()) + city->AsString().size();
    ++rows;
  }
  return rows;
}

std::string SqliteType(TFieldType type) {
  switch (type) {
    case ftString:
    case ftMemo: return "TEXT";
    case ftFloat: return "REAL";
    default: return "INTEGER";
  }
}

void Create(TVDBTable& t, sqlite3* db, int guests) {
  const auto& defs = planner::GuestFieldDefs();
  t.FieldDefs().Clear();
  for (const auto& f : defs) t.FieldDefs().Add(f.name, f.type, f.size);
  t.IndexDefs().Clear();
  t.IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
  t.IndexDefs().Add("GUESTINDEX", "LastN;AddLine1;Addressee", {});
  t.IndexDefs().Add("GUESTZIP", "ZipCode;LastN;AddLine1", {});
  t.IndexDefs().Add("GUESTGROUP", "Group;LastN;AddLine1", {});
  t.CreateTable();
  t.Open();

  std::string columns;
  for (const auto& f : defs)
    columns += (columns.empty() ? "\"" : ", \"") + f.name + "\" " +
               (f.name == "RecordID" ? std::string("INTEGER PRIMARY KEY") : SqliteType(f.type));
  Exec(db, "CREATE TABLE guests (" + columns + ")");
  Exec(db, "CREATE INDEX GUESTINDEX ON guests (LastN, AddLine1, Addressee)");
  Exec(db, "CREATE INDEX GUESTZIP ON guests (ZipCode, LastN, AddLine1)");
  Exec(db, "CREATE INDEX GUESTGROUP ON guests (\"Group\", LastN, AddLine1)");
  Exec(db, "BEGIN");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO guests (RecordID, FirstN, LastN, AddLine1, City, ZipCode, Addressee, \"Group\") "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                     -1, &ins, nullptr);
  for (int i = 1; i <= guests; ++i) {
    const Guest g = MakeGuest(i);
    t.Append();
    t.FieldByName("FirstN")->SetAsString(g.first);
    t.FieldByName("LastN")->SetAsString(g.last);
    t.FieldByName("AddLine1")->SetAsString(g.street);
    t.FieldByName("City")->SetAsString(g.city);
    t.FieldByName("ZipCode")->SetAsString(g.zip);
    t.FieldByName("Addressee")->SetAsString(g.addressee);
    t.FieldByName("Group")->SetAsString(g.group);
    t.Post();
    const std::string* texts[] = {&g.first, &g.last, &g.street, &g.city, &g.zip, &g.addressee, &g.group};
    sqlite3_bind_int(ins, 1, t.FieldByName("RecordID")->AsInteger());
    for (int k = 0; k < 7; ++k) sqlite3_bind_text(ins, k + 2, texts[k]->c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  Exec(db, "COMMIT");
}

}  // namespace

int main(int argc, char** argv) {
  int guests = 2000;
  std::string base = VELMORA_BENCH_DIR;
  benchsupport::ParseSizeAndDir(argc, argv, guests, base);
  const std::string dir = base + "/guesttable-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  InitDatasetLayer();
  const std::string peerFile = dir + "/peer.sqlite";
  sqlite3* db = nullptr;
  sqlite3_open(peerFile.c_str(), &db);
  auto table = std::make_unique<TVDBTable>();
  TVDBTable& t = *table;
  t.SetDatabaseName(dir);
  t.SetTableName("GuestLst.dat");
  Create(t, db, guests);
  std::printf("Guest table (%zu fields, 3 secondary indexes) against SQLite %s: %d guests, files in %s\n",
              planner::GuestFieldDefs().size(), sqlite3_libversion(), guests, dir.c_str());
  std::printf("\n%-40s %6s %6s %11s %10s %7s\n", "operation", "rows", "peer", "Velmora ms", "SQLite ms", "ratio");

  auto report = [](const char* what, int rows, int peerRows, double engine, double peer) {
    std::printf("%-40s %6d %6d %11.2f %10.2f %7.2f\n", what, rows, peerRows, engine, peer, engine / peer);
  };
  constexpr int Repeat = 20;
  // A repeated filter or a walk takes a few milliseconds, where one
  // measurement moves with the machine's other work: each row runs the
  // engine and SQLite alternately this many times and prints the median
  // times and the median of the rounds' ratios.
  constexpr int Rounds = 9;
  auto reportRounds = [](const char* what, const int& rows, const int& peerRows,
                         const std::function<void()>& engineWork, const std::function<void()>& peerWork) {
    std::vector<double> engine, peer, ratio;
    for (int r = 0; r < Rounds; ++r) {
      engine.push_back(CpuMs(engineWork));
      peer.push_back(CpuMs(peerWork));
      ratio.push_back(engine.back() / peer.back());
    }
    const double e = Median(engine), p = Median(peer);
    std::printf("%-40s %6d %6d %11.2f %10.2f %7.2f\n", what, rows, peerRows, e, p, Median(ratio));
  };

  struct FilterCase {
    const char* what;
    const char* filter;
    const char* where;
  };
  const FilterCase filters[] = {
      {"filter City = 'Riverton' (x20)", "City = 'Riverton'", "City = 'Riverton'"},
      {"compound filter (x20)", "City = 'Riverton' and Group = 'Family'",
       "City = 'Riverton' AND \"Group\" = 'Family'"},
  };
  {
    // The first pass over the table's records after they were written. The
    // engine reads them from the system's file cache, where records written
    // one at a time lie in 4 KB pieces that are slow to reach the first time
    // on some machines; SQLite reads them from its own cache, filled by the
    // inserts. The repeated filters below start after this pass.
    const FilterCase& f = filters[0];
    int rows = 0;
    const double engine = CpuMs([&] {
      t.SetFilterText(f.filter);
      t.SetFiltered(true);
      rows = EngineRows(t);
    });
    t.SetFiltered(false);
    int peerRows = 0;
    const double peer = CpuMs([&] { peerRows = SqliteRows(db, std::string("SELECT RecordID, City FROM guests WHERE ") + f.where); });
    report("first filter after the inserts (x1)", rows, peerRows, engine, peer);
  }
  for (const FilterCase& f : filters) {
    int rows = 0, peerRows = 0;
    reportRounds(
        f.what, rows, peerRows,
        [&] {
          for (int i = 0; i < Repeat; ++i) {
            t.SetFiltered(false);
            t.SetFilterText(f.filter);
            t.SetFiltered(true);
            rows = EngineRows(t);
          }
          t.SetFiltered(false);
        },
        [&] {
          for (int i = 0; i < Repeat; ++i)
            peerRows = SqliteRows(db, std::string("SELECT RecordID, City FROM guests WHERE ") + f.where);
        });
  }

  struct WalkCase {
    const char* what;
    const char* index;
    const char* order;
  };
  const WalkCase walks[] = {
      {"walk the primary index (x20)", "", "RecordID"},
      {"walk GUESTINDEX (x20)", "GUESTINDEX", "LastN, AddLine1, Addressee"},
      {"walk GUESTZIP (x20)", "GUESTZIP", "ZipCode, LastN, AddLine1"},
      {"walk GUESTGROUP (x20)", "GUESTGROUP", "\"Group\", LastN, AddLine1"},
  };
  for (const WalkCase& w : walks) {
    int rows = 0, peerRows = 0;
    t.SetIndexName(w.index);
    reportRounds(
        w.what, rows, peerRows,
        [&] {
          for (int i = 0; i < Repeat; ++i) rows = EngineRows(t);
        },
        [&] {
          for (int i = 0; i < Repeat; ++i)
            peerRows = SqliteRows(db, std::string("SELECT RecordID, City FROM guests ORDER BY ") + w.order);
        });
  }

  {
    t.SetIndexName("");
    int found = 0, peerFound = 0;
    const double engine = CpuMs([&] {
      found = 0;
      for (int i = 1; i <= guests; ++i) {
        const int id = 1 + (i * 7919) % guests;
        if (t.FindKey({TVarRec(id)}) && !t.FieldByName("LastN")->AsString().empty()) ++found;
      }
    });
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT RecordID, City FROM guests WHERE RecordID = ?", -1, &st, nullptr);
    const double peer = CpuMs([&] {
      for (int i = 1; i <= guests; ++i) {
        sqlite3_bind_int(st, 1, 1 + (i * 7919) % guests);
        peerFound += SqliteRows(st);
      }
    });
    sqlite3_finalize(st);
    report("find each guest by key", found, peerFound, engine, peer);
  }

  {
    constexpr int Reopens = 50;
    int rows = 0, peerRows = 0;
    const double engine = CpuMs([&] {
      for (int i = 0; i < Reopens; ++i) {
        t.Close();
        t.Open();
        t.First();
        if (!t.FieldByName("LastN")->AsString().empty()) ++rows;
      }
    });
    const double peer = CpuMs([&] {
      for (int i = 0; i < Reopens; ++i) {
        sqlite3_close(db);
        sqlite3_open(peerFile.c_str(), &db);
        peerRows += SqliteRows(db, "SELECT RecordID, City FROM guests LIMIT 1");
      }
    });
    report("close, reopen, read the first (x50)", rows, peerRows, engine, peer);
  }

  std::printf("\nratio = Velmora processor time / SQLite's (below 1: Velmora is faster); the (x20) rows give the\n"
              "medians of %d rounds (times and the rounds' ratios).\n", Rounds);
  t.Close();
  table.reset();
  sqlite3_close(db);
  ShutdownDatasetLayer();
  std::filesystem::remove_all(dir);
  return 0;
}
