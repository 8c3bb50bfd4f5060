// Many processes on one table at once, as users' planner windows use it:
// each process appends, edits (with a memo) and deletes its own guests,
// raises shared counters under their record locks, and searches, a tenth of
// its steps inside transactions, with the default lock settings. Afterwards
// the table must hold exactly what every process was told it did: no lost
// update, no record lost or changed by another's step, every index holding
// every record once and in order.
//
//   velmora_conc_stress [--procs N] [--ops N] [--seed N] [--dir PATH]
//
// Prints the operations a second, the slowest step, the refusals (a record
// locked by another after the retries, which a user would see and retry)
// and every fault found; the exit status is 1 when there is a fault.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "engine/storage/datafileformat.h"
#include "engine/storage/vdberrors.h"

namespace {

using namespace vdb;
using Clock = std::chrono::steady_clock;

// The counters carry names starting with S and codes from 900000 up, while process p takes codes
// from p * 100000. The unique ByCode index relies on these ranges staying apart, so each process
// must append fewer than 100000 guests.
constexpr int SharedCounters = 16;

// What one record should hold. The memo is kept as a length and one repeated letter, so length 3
// with 'b' stands for "bbb", and the final check can compare whole memos without storing them.
struct Guest {
  int code = 0;
  int group = 0;
  int notesLength = 0;
  char notesChar = 'a';
  bool operator==(const Guest&) const = default;
};

// Adding 100 keeps the number at three digits, S100 to S115, and main gets the counter back by
// subtracting 100 from the digits. The leading S tells counters from guests, whose names start
// with P.
std::string SharedName(int i) { return "S" + std::to_string(100 + i); }

// Each process calls this after the fork, so no two share an open table; main opens its own again
// for the check.
std::unique_ptr<TVDBTable> OpenTable(const std::string& dir) {
  auto t = std::make_unique<TVDBTable>();
  t->SetDatabaseName(dir);
  t->SetTableName("Stress.dat");
  t->Open();
  return t;
}

// Must run once, before any process starts. The counters begin at 0, so at the end each one should
// equal the sum of the increments the processes report.
void CreateTable(const std::string& dir) {
  auto t = std::make_unique<TVDBTable>();
  t->SetDatabaseName(dir);
  t->SetTableName("Stress.dat");
  t->FieldDefs().Add("Name", ftString, 16);
  t->FieldDefs().Add("Code", ftInteger);
  t->FieldDefs().Add("Group", ftInteger);
  t->FieldDefs().Add("Count", ftInteger);
  t->FieldDefs().Add("Notes", ftMemo);
  t->IndexDefs().Add("", "Name", {ixPrimary, ixUnique});
  t->IndexDefs().Add("ByCode", "Code", {ixUnique});
  t->IndexDefs().Add("ByGroup", "Group", {});
  t->CreateTable();
  t->Open();
  for (int i = 0; i < SharedCounters; ++i) {
    t->Append();
    t->FieldByName("Name")->SetAsString(SharedName(i));
    t->FieldByName("Code")->SetAsInteger(900000 + i);
    t->FieldByName("Group")->SetAsInteger(i % 10);
    t->FieldByName("Count")->SetAsInteger(0);
    t->Post();
  }
  t->Close();
}

// Looks only at the first error the exception carries. Any other kind of exception, or an engine
// error with an empty list, gives false and is then treated as a fault by Work.
bool IsEngineError(const std::exception& e, Word code) {
  const auto* engine = dynamic_cast<const EVDBEngineError*>(&e);
  return engine && engine->ErrorCount() > 0 && engine->Errors(0).ErrorCode() == code;
}

// What one process did, as it writes it for the parent to check.
struct Outcome {
  // Guests by name, as they stand after the last step that succeeded.
  std::map<std::string, Guest> own;
  std::vector<int> increments = std::vector<int>(SharedCounters, 0);
  long steps = 0, refusals = 0, transactions = 0, rolledBack = 0;
  double slowest = 0;
  std::vector<std::string> faults;
};

// Runs one process's share of the work and keeps in `out` what the table should hold of it. Each
// pass of the outer loop is one change or a transaction of one to three, made on working copies
// that replace the outcome only on success. The seed and the process number give each process its
// own random sequence.
void Work(const std::string& dir, int proc, int ops, unsigned seed, Outcome& out) {
  std::mt19937 rng(seed * 7919 + static_cast<unsigned>(proc));
  auto t = OpenTable(dir);
  int next = 0;
  auto fault = [&](const std::string& what) {
    // At most 20 faults are kept, so a process that fails at every step still leaves a short
    // outcome.
    if (out.faults.size() < 20) out.faults.push_back("process " + std::to_string(proc) + ": " + what);
  };
  // The step count moves inside the body, once for each operation that ends without an exception.
  // A transaction is not cut short at the limit: with 2000 operations, one of three begun at step
  // 1999 ends at 2002.
  for (int step = 0; step < ops;) {
    const bool inTransaction = rng() % 10 == 0;
    const int count = inTransaction ? 1 + static_cast<int>(rng() % 3) : 1;
    // The changes of this step (or transaction), applied to the outcome
    // only once they are committed.
    std::map<std::string, Guest> own = out.own;
    std::vector<int> increments = out.increments;
    const auto started = Clock::now();
    try {
      if (inTransaction) t->Database()->StartTransaction();
      for (int i = 0; i < count; ++i, ++step) {
        // Out of ten draws, 0 to 2 append, 3 and 4 edit, 5 and 6 raise a counter, 7 deletes, and 8
        // and 9 search. Appends outnumber deletes, so the table tends to grow. With no guest left
        // the step appends whatever was drawn, so pickOwn has something to choose from in the
        // other branches.
        const int op = static_cast<int>(rng() % 10);
        // Picks from the working copy, so a guest appended earlier in the same transaction can be
        // chosen before it is committed.
        auto pickOwn = [&]() -> std::string {
          if (own.empty()) return {};
          auto it = own.begin();
          std::advance(it, static_cast<long>(rng() % own.size()));
          return it->first;
        };
        if (op < 3 || own.empty()) {
          // Append one of our own.
          const std::string name = "P" + std::to_string(proc) + "-" + std::to_string(next);
          Guest g{proc * 100000 + next, static_cast<int>(rng() % 10), static_cast<int>(rng() % 1200),
                  static_cast<char>('a' + rng() % 26)};
          // Counted up before the append is tried, and not turned back on failure, so a name or
          // code is never used twice. A deleted guest that came back would therefore show up as
          // stray.
          ++next;
          t->Append();
          t->FieldByName("Name")->SetAsString(name);
          t->FieldByName("Code")->SetAsInteger(g.code);
          t->FieldByName("Group")->SetAsInteger(g.group);
          t->FieldByName("Count")->SetAsInteger(0);
          t->FieldByName("Notes")->SetAsString(std::string(static_cast<size_t>(g.notesLength), g.notesChar));
          t->Post();
          own[name] = g;
        } else if (op < 5) {
          // Edit one of our own, memo included.
          const std::string name = pickOwn();
          // No other process touches this guest, so not finding it is a fault and not a matter of
          // timing. The search also places the cursor on the record that Edit and Post then work
          // on.
          if (!t->Locate("Name", Variant(name), {})) {
            fault("own record " + name + " not found");
            continue;
          }
          // This changes the working copy ahead of Post, which is harmless to the outcome because
          // an exception discards the copy.
          Guest& g = own[name];
          t->Edit();
          g.group = static_cast<int>(rng() % 10);
          g.notesLength = static_cast<int>(rng() % 1200);
          g.notesChar = static_cast<char>('a' + rng() % 26);
          t->FieldByName("Group")->SetAsInteger(g.group);
          t->FieldByName("Notes")->SetAsString(std::string(static_cast<size_t>(g.notesLength), g.notesChar));
          t->Post();
        } else if (op < 7) {
          // Raise a shared counter under its record lock.
          const int s = static_cast<int>(rng() % SharedCounters);
          if (!t->Locate("Name", Variant(SharedName(s)), {})) {
            fault("shared record " + SharedName(s) + " not found");
            continue;
          }
          t->Edit();
          // The count is read after Edit has taken the lock. Read earlier, it could be out of date
          // by the time it is written, and another process's increment would be lost.
          t->FieldByName("Count")->SetAsInteger(t->FieldByName("Count")->AsInteger() + 1);
          t->Post();
          ++increments[static_cast<size_t>(s)];
        } else if (op < 8) {
          // Delete one of our own.
          const std::string name = pickOwn();
          if (!t->Locate("Name", Variant(name), {})) {
            fault("own record " + name + " not found for delete");
            continue;
          }
          t->Delete();
          own.erase(name);
        } else {
          // Find one of our own by its unique code, through the table's
          // index or a filter.
          const std::string name = pickOwn();
          const Guest& g = own[name];
          // Draw 8 searches by code and draw 9 by name. Either way both fields are compared
          // afterwards, since a search may report success and still stand on the wrong record.
          const bool byCode = op == 8;
          const bool found = byCode ? t->Locate("Code", Variant(static_cast<Integer>(g.code)), {})
                                    : t->Locate("Name", Variant(name), {});
          if (!found) fault("own record " + name + " not found by search");
          else if (t->FieldByName("Name")->AsString() != name || t->FieldByName("Code")->AsInteger() != g.code)
            fault("search for " + name + " gave " + t->FieldByName("Name")->AsString());
        }
      }
      // The commit comes before the working copies are taken over: if it throws, the outcome still
      // describes the table as it was before the transaction.
      if (inTransaction) t->Database()->Commit();
      out.own = std::move(own);
      out.increments = std::move(increments);
      if (inTransaction) ++out.transactions;
    } catch (const std::exception& e) {
      // A pending append or edit is dropped before the rollback. An exception from Cancel is
      // swallowed so that the rollback still runs.
      if (t->State() != dsBrowse) {
        try {
          t->Cancel();
        } catch (...) {
        }
      }
      if (t->Database()->InTransaction()) {
        t->Database()->Rollback();
        ++out.rolledBack;
      }
      // Only a record locked by another process is an expected failure; any other error is
      // reported as a fault.
      if (IsEngineError(e, erRecordLocked)) {
        ++out.refusals;
      } else {
        fault(std::string("step failed: ") + e.what());
      }
      // A refused or failed step leaves the outcome as it was: a transaction
      // is rolled back, a single change did not happen.
      if (!inTransaction) ++step;
    }
    // Refused and failed steps are counted too, so the rate printed at the end is of operations
    // attempted.
    out.steps += count;
    out.slowest = std::max(out.slowest, std::chrono::duration<double>(Clock::now() - started).count());
  }
  t->Close();
}

// ReadOutcome must read the fields in exactly this order. Names contain no spaces, the letter is
// written as a number, and the faults come last because they are free text taken line by line.
void WriteOutcome(const std::string& path, const Outcome& o) {
  std::ofstream f(path);
  f << o.steps << ' ' << o.refusals << ' ' << o.transactions << ' ' << o.rolledBack << ' ' << o.slowest << '\n';
  for (int s = 0; s < SharedCounters; ++s) f << o.increments[static_cast<size_t>(s)] << ' ';
  f << '\n' << o.own.size() << '\n';
  for (const auto& [name, g] : o.own)
    f << name << ' ' << g.code << ' ' << g.group << ' ' << g.notesLength << ' ' << static_cast<int>(g.notesChar) << '\n';
  f << o.faults.size() << '\n';
  for (const auto& line : o.faults) f << line << '\n';
}

// Gives false when the opening figures cannot be read, as when the process died before writing its
// file.
bool ReadOutcome(const std::string& path, Outcome& o) {
  std::ifstream f(path);
  if (!(f >> o.steps >> o.refusals >> o.transactions >> o.rolledBack >> o.slowest)) return false;
  for (int s = 0; s < SharedCounters; ++s) f >> o.increments[static_cast<size_t>(s)];
  size_t n = 0;
  f >> n;
  for (size_t i = 0; i < n; ++i) {
    std::string name;
    Guest g;
    int c = 0;
    f >> name >> g.code >> g.group >> g.notesLength >> c;
    g.notesChar = static_cast<char>(c);
    o.own[name] = g;
  }
  f >> n;
  std::string line;
  // Takes the rest of the line holding the fault count; without it the first fault would be read
  // as an empty line.
  std::getline(f, line);
  for (size_t i = 0; i < n && std::getline(f, line); ++i) o.faults.push_back(line);
  return static_cast<bool>(f) || f.eof();
}

}  // namespace

int main(int argc, char** argv) {
  int procs = 8, ops = 2000;
  unsigned seed = 1;
  std::string dir = std::filesystem::temp_directory_path() / ("velmora-conc-" + std::to_string(getpid()));
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--procs") procs = std::atoi(argv[i + 1]);
    else if (arg == "--ops") ops = std::atoi(argv[i + 1]);
    else if (arg == "--seed") seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (arg == "--dir") dir = argv[i + 1];
  }
  // The folder is deleted with all its contents here and again at the end, so --dir must not name
  // one that holds anything to keep.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  InitDatasetLayer();
  // The table is closed again before the first fork, so no child inherits it open.
  CreateTable(dir);

  const auto started = Clock::now();
  std::vector<pid_t> children;
  for (int p = 0; p < procs; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      Outcome o;
      try {
        Work(dir, p, ops, seed, o);
      } catch (const std::exception& e) {
        o.faults.push_back("process " + std::to_string(p) + " stopped: " + e.what());
      }
      WriteOutcome(dir + "/outcome-" + std::to_string(p), o);
      // _exit skips the exit handlers and output buffers copied from the parent, which belong to
      // the parent alone.
      _exit(0);
    }
    children.push_back(pid);
  }
  int crashed = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child whose work threw still writes its outcome and exits with 0, so this counts those
    // that ended in another way, such as by a signal.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++crashed;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  // What the processes say they did.
  std::map<std::string, Guest> expected;
  std::vector<long> counters(SharedCounters, 0);
  std::vector<std::string> faults;
  long steps = 0, refusals = 0, transactions = 0, rolledBack = 0;
  double slowest = 0;
  for (int p = 0; p < procs; ++p) {
    Outcome o;
    if (!ReadOutcome(dir + "/outcome-" + std::to_string(p), o)) {
      // The guests such a process left in the table will then be counted as stray as well, since
      // nothing vouches for them.
      faults.push_back("process " + std::to_string(p) + " left no outcome");
      continue;
    }
    steps += o.steps;
    refusals += o.refusals;
    transactions += o.transactions;
    rolledBack += o.rolledBack;
    slowest = std::max(slowest, o.slowest);
    for (int s = 0; s < SharedCounters; ++s) counters[static_cast<size_t>(s)] += o.increments[static_cast<size_t>(s)];
    // Names include the process number, so entries from different processes do not overwrite each
    // other.
    for (auto& [name, g] : o.own) expected[name] = g;
    faults.insert(faults.end(), o.faults.begin(), o.faults.end());
  }

  // What the table holds, through every index.
  long lostUpdates = 0, lostRecords = 0, changedRecords = 0, strayRecords = 0, indexFaults = 0;
  auto t = OpenTable(dir);
  std::map<std::string, Guest> seen;
  for (const char* index : {"", "ByCode", "ByGroup"}) {
    t->SetIndexName(index);
    std::set<std::string> names;
    long previous = -1;
    for (t->First(); !t->Eof(); t->Next()) {
      const std::string name = t->FieldByName("Name")->AsString();
      if (!names.insert(name).second) ++indexFaults;
      const long order = std::string(index) == "ByCode"    ? t->FieldByName("Code")->AsInteger()
                         : std::string(index) == "ByGroup" ? t->FieldByName("Group")->AsInteger()
                                                           : 0;
      // Equal values are in order, since many records share a group: 3, 3, 4 passes, while 4
      // followed by 3 is a fault.
      if (order < previous) ++indexFaults;
      previous = order;
      // A named index is checked for duplicates and order only. The records and counters are
      // gathered in the pass without a name, so that no shortfall is added more than once.
      if (*index) continue;
      const std::string notes = t->FieldByName("Notes")->AsString();
      Guest g{t->FieldByName("Code")->AsInteger(), t->FieldByName("Group")->AsInteger(),
              static_cast<int>(notes.size()), notes.empty() ? 'a' : notes[0]};
      // Guests are written with letters from a to z only, so the '?' given to a mixed memo matches
      // no expected guest.
      if (!notes.empty() && notes.find_first_not_of(notes[0]) != std::string::npos) g.notesChar = '?';
      seen[name] = g;
      if (name[0] == 'S') {
        const int s = std::atoi(name.c_str() + 1) - 100;
        // A counter reported as raised 50 times that holds 48 adds 2.
        if (s >= 0 && s < SharedCounters) lostUpdates += counters[static_cast<size_t>(s)] - t->FieldByName("Count")->AsInteger();
      }
    }
    if (names.size() != static_cast<size_t>(t->RecordCount())) ++indexFaults;
  }
  t->Close();
  // The data file read on its own, without the engine's cursor: its live
  // records (deleted flag 0) are exactly the records the indexes hold.
  long liveInFile = 0;
  {
    std::ifstream data(dir + "/Stress.DAT", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
    TDataFileHeader header;
    if (bytes.size() >= static_cast<size_t>(DataHeaderSize)) header.Decode(reinterpret_cast<const Byte*>(bytes.data()));
    // Record numbers start at 1 and NextRecordNumber is the first one not yet used, so it is left
    // out.
    for (Cardinal n = 1; n < header.NextRecordNumber; ++n) {
      const auto at = static_cast<size_t>(RecordFileOffset(n, header.FieldCount, header.RecordSize));
      if (at < bytes.size() && bytes[at] == 0) ++liveInFile;
    }
  }
  if (liveInFile != static_cast<long>(seen.size())) ++indexFaults;
  // For a guest without notes the letter is ignored: one written with length 0 and 'q' is read
  // back with 'a'.
  for (const auto& [name, g] : expected) {
    auto it = seen.find(name);
    if (it == seen.end()) ++lostRecords;
    else if (g.notesLength == 0 ? it->second.notesLength != 0 || it->second.code != g.code || it->second.group != g.group
                                : !(it->second == g))
      ++changedRecords;
  }
  for (const auto& [name, g] : seen)
    if (name[0] != 'S' && !expected.count(name)) ++strayRecords;

  std::printf("processes %d x %d operations: %ld steps in %.2f s, %.0f operations a second\n", procs, ops, steps,
              seconds, steps / seconds);
  std::printf("slowest step %.3f s; %ld transactions committed, %ld rolled back; %ld refused (record locked)\n",
              slowest, transactions, rolledBack, refusals);
  std::printf("lost updates %ld, records lost %ld, changed by another %ld, stray %ld, index faults %ld, crashed %d\n",
              lostUpdates, lostRecords, changedRecords, strayRecords, indexFaults, crashed);
  std::printf("live records in the data file %ld, through the indexes %zu\n", liveInFile, seen.size());
  for (const auto& f : faults) std::printf("fault: %s\n", f.c_str());
  ShutdownDatasetLayer();
  std::filesystem::remove_all(dir);
  // Refusals and rollbacks are normal under contention and do not fail the run.
  const bool clean = faults.empty() && lostUpdates == 0 && lostRecords == 0 && changedRecords == 0 &&
                     strayRecords == 0 && indexFaults == 0 && crashed == 0;
  return clean ? 0 : 1;
}
