// Writers killed at random moments: one round forks a process that appends,
// modifies (with notes in a BLOB), deletes and commits transactions on a
// shared guest table, and kills it with SIGKILL after a random delay. The
// parent then opens the table as the next user does, which finishes or
// undoes a commit the writer left: the table must open with every invariant
// holding (indexes, system key, record count, free chain, BLOB references
// and chains), every change whose call returned must be there, and the one
// under way shows whole as before or whole as after: a transaction all or
// nothing, a record never part new and part old. A table refused as damaged
// is repaired and held to the same rules.
//
// A round may give the writer a small journal budget, so that its
// transactions spill to the spill file and the kill lands while it spills,
// and larger transactions, so that it lands inside their commit more often.
//
// The writer reports each change to a log file before it starts ("B" and the
// records as they will be) and when its call returned ("E"); a transaction is
// one change. The parent reads the log after the kill.
//
// Used by the kill test (a few rounds) and by the kill-stress program (many).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/datafile.h"
#include "engine/storage/lebytes.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/vdbsession.h"

namespace killstress {

using namespace vdb;

// A guest as the writer left it.
struct Guest {
  SmallInt seats = 0;
  std::string email;
  Integer group = 0;
  char notesChar = 'a';
  Integer notesLength = 0;
  bool mixedNotes = false;  // read back as more than one letter
  bool operator==(const Guest&) const = default;
};
using Model = std::map<std::string, std::optional<Guest>>;  // empty: deleted

// How a round's writer works: its journal budget (0: the default) and how
// many changes its transactions hold at most.
struct WriterShape {
  size_t journalBudget = 0;
  int largestTransaction = 4;
};

struct Figures {
  int rounds = 0;
  int openedSound = 0;       // opened without repair, indexes agreeing
  int flaggedAndRepaired = 0;
  int openedDamaged = 0;     // opened silently with indexes out of step: must stay 0
  int lostOrChanged = 0;     // acknowledged changes missing, or part new and part old: must stay 0
  int unrepairable = 0;      // repair failed: must stay 0
  int acknowledged = 0;      // changes that returned before a kill
  int journalLeft = 0;       // kills that left a spill file for the next open
  int underWayFinished = 0;  // kills whose change under way the open finished
  std::vector<std::string> problems;
};

// Name (string 20, primary key), Seats (int16), Email (string 30, unique
// "ByEmail"), Group (int32, "ByGroup"), Notes (BLOB).
inline void CreateTable(const std::string& base) {
  std::vector<TFieldDefinition> fields(5);
  const char* names[] = {"Name", "Seats", "Email", "Group", "Notes"};
  const Byte types[] = {etString, etInt16, etString, etInt32, etBlob};
  const Byte sizes[] = {20, 0, 30, 0, 0};
  for (int i = 0; i < 5; ++i) {
    fields[i].FieldNumber = static_cast<Word>(i + 1);
    fields[i].Name = names[i];
    fields[i].FieldType = types[i];
    fields[i].DeclaredSize = sizes[i];
  }
  std::vector<TKeyDefinition> keys(3);
  keys[0].FieldNumbers[0] = 1;
  keys[0].Unique = 1;
  keys[1].Name = "ByEmail";
  keys[1].Unique = 1;
  keys[1].FieldNumbers[0] = 3;
  keys[2].Name = "ByGroup";
  keys[2].FieldNumbers[0] = 4;
  TDataFile t;
  t.SetFileName(base);
  t.SetExclusive(true);
  t.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false);
}

inline std::vector<Byte> Record(TDataFile& t, const std::string& name, const Guest& g) {
  std::vector<Byte> rec(t.RecordBufferSize(), 0);
  t.InitRecord(rec.data());
  t.PutField(false, 1, rec.data(), reinterpret_cast<const Byte*>(name.c_str()));
  t.PutField(false, 2, rec.data(), reinterpret_cast<const Byte*>(&g.seats));
  t.PutField(false, 3, rec.data(), reinterpret_cast<const Byte*>(g.email.c_str()));
  t.PutField(false, 4, rec.data(), reinterpret_cast<const Byte*>(&g.group));
  return rec;
}

inline std::string Line(const std::string& name, const std::optional<Guest>& g) {
  if (!g) return name + " -";
  return name + " + " + std::to_string(g->seats) + " " + g->email + " " + std::to_string(g->group) + " " +
         g->notesChar + " " + std::to_string(g->notesLength) + (g->mixedNotes ? " mixed" : "");
}

// --- the writer ----------------------------------------------------------------------

class Writer {
 public:
  Writer(const std::string& base, const std::string& logPath, Model model, unsigned seed, int round,
         WriterShape shape = {})
      : base_(base), model_(std::move(model)), random_(seed), round_(round), shape_(shape) {
    log_ = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "w");
    if (log_) setvbuf(log_, nullptr, _IONBF, 0);
  }

  // Runs until killed.
  [[noreturn]] void Run() {
    TDataFile t;
    t.SetFileName(base_);
    if (shape_.journalBudget > 0) t.SetJournalBudget(shape_.journalBudget);
    t.OpenFile();
    for (int i = 0;; ++i) Change(t, i);
  }

  // One change, or one transaction of a few: 0 when its call returned,
  // else the engine error that refused it. Changes that returned are in
  // State(); the last one stays in Planned().
  Word Change(TDataFile& t, int i) {
    planned_changes_.clear();
    const bool transaction = random_() % 10 == 0;
    const int count =
        transaction ? 2 + static_cast<int>(random_() % static_cast<unsigned>(std::max(1, shape_.largestTransaction - 1))) : 1;
    for (int c = 0; c < count; ++c) planned_changes_.push_back(Plan(i, c));
    std::string begin = "B " + std::to_string(planned_changes_.size()) + "\n";
    for (auto& [name, g] : planned_changes_) begin += Line(name, g) + "\n";
    Put(begin);
    try {
      if (transaction) t.StartTransaction();
      for (auto& [name, g] : planned_changes_) Apply(t, name, g);
      if (transaction) t.CommitTransaction();
      Put("E\n");
      for (auto& [name, g] : planned_changes_) model_[name] = g;
      return 0;
    } catch (const EVDBEngineError& e) {
      // A refused change (a lock not granted) changes nothing.
      if (transaction) {
        try {
          t.RollbackTransaction();
        } catch (...) {
        }
      }
      planned_.clear();
      Put("X " + std::to_string(e.Errors(0).ErrorCode()) + "\n");
      return e.Errors(0).ErrorCode();
    }
  }
  const Model& State() const { return model_; }
  void SetState(const Model& model) { model_ = model; }
  const std::vector<std::pair<std::string, std::optional<Guest>>>& Planned() const { return planned_changes_; }

 private:
  void Put(const std::string& s) {
    if (log_) (void)!write(fileno(log_), s.data(), s.size());
  }

  std::pair<std::string, std::optional<Guest>> Plan(int i, int c) {
    std::vector<std::string> present;
    for (auto& [name, g] : model_)
      if (g && !planned_.count(name)) present.push_back(name);
    const unsigned kind = random_() % 10;
    std::string name;
    std::optional<Guest> g;
    if (present.size() < 5 || kind < 5) {
      name = "r" + std::to_string(round_) + "n" + std::to_string(i) + "c" + std::to_string(c);
      g = Guest{};
    } else {
      name = present[random_() % present.size()];
      if (kind < 8) g = *model_[name];
    }
    if (g) {
      g->seats = static_cast<SmallInt>(random_() % 1000);
      g->email = name + "@" + std::to_string(random_() % 100000);
      g->group = static_cast<Integer>(random_() % 7);
      g->notesChar = static_cast<char>('a' + random_() % 26);
      g->notesLength = static_cast<Integer>(random_() % 4) == 0 ? 0 : static_cast<Integer>(random_() % 3000);
      g->mixedNotes = false;
    }
    planned_.insert(name);
    return {name, g};
  }

  void Apply(TDataFile& t, const std::string& name, const std::optional<Guest>& g) {
    planned_.erase(name);
    const bool exists = model_.count(name) && model_[name].has_value();
    if (!exists) {
      std::vector<Byte> rec = Record(t, name, *g);
      PutNotes(t, rec, *g);
      t.AppendRecord(rec.data());
      t.FreeBlobs();
      return;
    }
    std::vector<Byte> probe = Record(t, name, Guest{});
    t.SetKeyIndex(0);
    if (!t.Find(false, probe.data(), 1, false, 0, nullptr)) RaiseError(erRecordNotFound, t.FileName());
    if (!g) {
      t.DeleteRecord(true);
      return;
    }
    t.UserWriteLockRecord(0);
    std::vector<Byte> rec = Record(t, name, *g);
    // The record's number and its own BLOB reference, so that the notes
    // replace its notes.
    const Byte* current = t.CurrentRecord()->GetRecordBufferPtr();
    const TFieldDefinition* notes = t.PhysicalField(5);
    std::memcpy(rec.data() + 1, current + 1, 4);
    std::memcpy(rec.data() + notes->Offset, current + notes->Offset, 5);
    try {
      PutNotes(t, rec, *g, true);
      t.ModifyRecord(rec.data(), true, true);
    } catch (...) {
      t.FreeBlobs();
      t.UserWriteUnlockRecord(0);
      throw;
    }
    t.FreeBlobs();
  }

  static void PutNotes(TDataFile& t, std::vector<Byte>& rec, const Guest& g, bool replace = false) {
    Word r = t.OpenBlob(false, 5, rec.data(), 2);
    if (r != 0) RaiseError(r, t.FileName());
    if (replace) {
      r = t.TruncateBlob(false, 5, rec.data(), 0);
      if (r != 0) RaiseError(r, t.FileName());
    }
    if (g.notesLength > 0) {
      std::string text(static_cast<size_t>(g.notesLength), g.notesChar);
      r = t.PutBlob(false, 5, rec.data(), 0, reinterpret_cast<const Byte*>(text.data()), g.notesLength);
      if (r != 0) RaiseError(r, t.FileName());
    }
  }

  std::string base_;
  Model model_;
  std::mt19937 random_;
  int round_;
  WriterShape shape_;
  FILE* log_ = nullptr;
  std::set<std::string> planned_;
  std::vector<std::pair<std::string, std::optional<Guest>>> planned_changes_;
};

// --- the check ------------------------------------------------------------------------

// Every (key, record number) entry of one tree, leaves left to right.
inline std::set<std::pair<std::vector<Byte>, Cardinal>> TreeEntries(TIndexFile& index, Byte key) {
  index.SetKeyIndex(key);
  std::set<std::pair<std::vector<Byte>, Cardinal>> entries;
  Cardinal offset = index.GetRootPtr();
  std::set<Cardinal> seen;
  for (int depth = 0; offset != 0 && depth < 64; ++depth) {
    TPage* page = index.FetchPage(offset);
    bool leaf = page->IsLeaf();
    Cardinal child = page->NumberOfKeyEntries() > 0 ? page->RecordAt(1) : 0;
    index.PutPage(page);
    if (leaf) break;
    offset = child;
  }
  while (offset != 0 && seen.insert(offset).second) {
    TPage* page = index.FetchPage(offset);
    for (Word i = 1; i <= page->NumberOfKeyEntries(); ++i)
      entries.insert({std::vector<Byte>(page->KeyAt(i), page->KeyAt(i) + index.CurrentKeyLength()), page->RecordAt(i)});
    offset = page->RightPageOffset();
    index.PutPage(page);
  }
  return entries;
}

// The table as its records say, with every index, the system key, the record
// count and the free chain checked against them. Problems are added to
// `problems`; the records come back by name.
inline std::map<std::string, Guest> ReadAndCheck(const std::string& base, std::vector<std::string>& problems) {
  std::map<std::string, Guest> table;
  TDataFile t;
  t.SetFileName(base);
  t.SetExclusive(true);
  t.OpenFile();
  TIndexFile& index = t.IndexFile();
  const Cardinal last = t.Header().NextRecordNumber - 1;
  std::map<Byte, std::set<std::pair<std::vector<Byte>, Cardinal>>> expected;
  std::set<Cardinal> deleted;
  Cardinal live = 0;
  for (Cardinal n = 1; n <= last; ++n) {
    TRecord* r = nullptr;
    t.GetRecord(static_cast<Integer>(n), true, false, ReadForward, r);
    std::vector<Byte> rec(r->GetRecordBufferPtr(), r->GetRecordBufferPtr() + t.RecordBufferSize());
    t.PutRecord(r);
    index.SetKeyIndex(SystemKeyNumber);
    std::vector<Byte> key(MaxKeyLength, 0);
    t.GetDeletedKeyValues(rec.data(), key.data());
    key.resize(SystemKeyLength);
    expected[SystemKeyNumber].insert({key, n});
    if (rec[0] != 0) {
      deleted.insert(n);
      continue;
    }
    ++live;
    for (Byte k = 0; k <= index.GetKeyCount(); ++k) {
      index.SetKeyIndex(k);
      std::vector<Byte> entry(MaxKeyLength, 0);
      t.GetKeyValues(rec.data(), entry.data());
      entry.resize(index.CurrentKeyLength());
      expected[k].insert({entry, n});
    }
    Guest g;
    bool isNull = false;
    Byte value[256] = {};
    t.GetField(false, 1, rec.data(), value, isNull);
    std::string name(reinterpret_cast<char*>(value));
    std::memset(value, 0, sizeof value);
    t.GetField(false, 2, rec.data(), value, isNull);
    std::memcpy(&g.seats, value, 2);
    std::memset(value, 0, sizeof value);
    t.GetField(false, 3, rec.data(), value, isNull);
    g.email = reinterpret_cast<char*>(value);
    std::memset(value, 0, sizeof value);
    t.GetField(false, 4, rec.data(), value, isNull);
    std::memcpy(&g.group, value, 4);
    // A reader of the files takes a field marked as holding a value at its
    // word: a BLOB so marked has a first block.
    const TFieldDefinition* notes = t.PhysicalField(5);
    if (rec[notes->Offset] != 0 && le::GetU32(rec.data() + notes->Offset + 1) == 0)
      problems.push_back("notes of " + name + " marked non-null with reference 0");
    Integer size = 0;
    // Opened for writing: a chain that is not this record's is refused.
    if (t.OpenBlob(false, 5, rec.data(), 2) != 0 || t.GetBlobSize(false, 5, rec.data(), size) != 0) {
      problems.push_back("notes of " + name + " unreadable");
    } else if (size > 0) {
      std::string text(static_cast<size_t>(size), '\0');
      Integer got = 0;
      t.GetBlob(false, 5, rec.data(), 0, reinterpret_cast<Byte*>(text.data()), size, got);
      g.notesChar = text[0];
      g.notesLength = size;
      if (got != size) problems.push_back("notes of " + name + " damaged");
      // Told apart from a sound record by the comparison with the model.
      g.mixedNotes = text != std::string(static_cast<size_t>(size), text[0]);
    }
    t.FreeBlobs();
    table[name] = g;
  }
  std::vector<Byte> keys;
  for (Byte k = 0; k <= index.GetKeyCount(); ++k) keys.push_back(k);
  keys.push_back(SystemKeyNumber);
  for (Byte k : keys)
    if (TreeEntries(index, k) != expected[k]) problems.push_back("index " + std::to_string(k) + " differs from the records");
  if (index.GetHeaderRecordCount() != live) problems.push_back("record count differs from the live records");
  std::set<Cardinal> chain;
  for (Cardinal n = t.Header().FreeRecordHead; n != 0 && n <= last && chain.insert(n).second;) {
    TRecord* r = nullptr;
    t.GetRecord(static_cast<Integer>(n), false, false, ReadForward, r);
    n = r->GetNextFreeRecord();
    t.PutRecord(r);
  }
  if (chain != deleted) problems.push_back("free chain differs from the deleted slots");
  t.CloseFile();
  return table;
}

// What the writer's log says: the changes that returned, and the one under
// way at the kill.
struct Log {
  std::vector<std::vector<std::pair<std::string, std::optional<Guest>>>> done;
  std::vector<std::pair<std::string, std::optional<Guest>>> open;
};

inline Log ReadLog(const std::string& path) {
  Log log;
  std::ifstream in(path);
  std::string line;
  std::vector<std::pair<std::string, std::optional<Guest>>> pending;
  bool underWay = false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == 'B') {
      pending.clear();
      underWay = true;
      int count = std::stoi(line.substr(2));
      for (int i = 0; i < count && std::getline(in, line); ++i) {
        std::istringstream s(line);
        std::string name, sign;
        s >> name >> sign;
        if (sign == "-") {
          pending.push_back({name, std::nullopt});
          continue;
        }
        Guest g;
        int seats = 0;
        s >> seats >> g.email >> g.group >> g.notesChar >> g.notesLength;
        g.seats = static_cast<SmallInt>(seats);
        if (g.notesLength == 0) g.notesChar = 'a';
        pending.push_back({name, g});
      }
    } else if (line[0] == 'E' && underWay) {
      log.done.push_back(pending);
      underWay = false;
    } else if (line[0] == 'X') {
      underWay = false;
    }
  }
  if (underWay) log.open = pending;
  return log;
}

// Changes the writer's log reports as returned so far.
inline int CountReturned(const std::string& logPath) {
  std::ifstream in(logPath);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) count += line == "E";
  return count;
}

// One round: fork a writer on the model, kill it `delayMicroseconds` after
// it returned from `changes` changes, then open, repair where flagged, check,
// and bring the model up to date.
inline void Round(const std::string& base, const std::string& logPath, Model& model, unsigned seed, int round,
                  int changes, unsigned delayMicroseconds, Figures& figures, WriterShape shape = {}) {
  ++figures.rounds;
  // A writer killed before it opened its log must not leave the last
  // round's log to be read again.
  std::remove(logPath.c_str());
  pid_t pid = fork();
  if (pid == 0) {
    try {
      InitializeVDB();
      Writer(base, logPath, model, seed, round, shape).Run();
    } catch (...) {
    }
    _exit(3);
  }
  // The writer gets through `changes` changes (a slow machine waits for
  // them, up to two seconds), then the kill comes after the delay: at a
  // random point of the changes that follow.
  for (int waited = 0; waited < 10000 && CountReturned(logPath) < changes; ++waited) usleep(200);
  usleep(delayMicroseconds);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFSIGNALED(status)) figures.problems.push_back("round " + std::to_string(round) + ": writer ended by itself");

  Log log = ReadLog(logPath);
  for (auto& change : log.done) {
    for (auto& [name, g] : change) model[name] = g;
    ++figures.acknowledged;
  }

  if (FILE* spill = std::fopen(TDataFile::JournalFileName(base).c_str(), "rb")) {
    std::fclose(spill);
    ++figures.journalLeft;
  }
  auto note = [&](const std::string& what) { figures.problems.push_back("round " + std::to_string(round) + ": " + what); };
  // A shared open, as the next user of the table makes it.
  bool flagged = false;
  try {
    TDataFile t;
    t.SetFileName(base);
    t.OpenFile();
    t.CloseFile();
  } catch (const EVDBEngineError& e) {
    if (e.Errors(0).ErrorCode() != erTableDamaged) note("open failed with " + std::to_string(e.Errors(0).ErrorCode()));
    flagged = true;
  }
  if (flagged) {
    try {
      TDataFile t;
      t.SetFileName(base);
      t.SetExclusive(true);
      t.RepairDataFile(false);
    } catch (const EVDBEngineError& e) {
      ++figures.unrepairable;
      note("repair failed with " + std::to_string(e.Errors(0).ErrorCode()));
      return;
    }
  }
  std::vector<std::string> problems;
  std::map<std::string, Guest> table;
  try {
    table = ReadAndCheck(base, problems);
  } catch (const EVDBEngineError& e) {
    problems.push_back("reading failed with " + std::to_string(e.Errors(0).ErrorCode()));
  }
  if (!problems.empty()) {
    if (flagged) ++figures.unrepairable;
    else ++figures.openedDamaged;
    for (auto& p : problems) note(p);
    return;
  }
  if (flagged) ++figures.flaggedAndRepaired;
  else ++figures.openedSound;

  // Names under way show as before or as after, all of them the same way;
  // every other name as the acknowledged changes left it.
  std::map<std::string, std::optional<Guest>> after;
  for (auto& [name, g] : log.open) after[name] = g;
  bool lost = false;
  bool someBefore = false, someAfter = false;
  std::set<std::string> names;
  for (auto& [name, g] : model) names.insert(name);
  for (auto& [name, g] : table) names.insert(name);
  for (const std::string& name : names) {
    std::optional<Guest> actual;
    if (table.count(name)) actual = table[name];
    std::optional<Guest> before = model.count(name) ? model[name] : std::nullopt;
    const bool isBefore = actual == before;
    const bool isAfter = after.count(name) && actual == after[name];
    if (after.count(name) && !(isBefore && isAfter)) {
      someBefore |= isBefore;
      someAfter |= isAfter;
    }
    if (!isBefore && !isAfter) {
      lost = true;
      note(name + " is " + Line(name, actual) + ", expected " + Line(name, before) +
           (after.count(name) ? " or " + Line(name, after[name]) : std::string()) +
           (flagged ? " (repaired)" : ""));
    }
    model[name] = actual;
  }
  if (someAfter && !someBefore) ++figures.underWayFinished;
  if (someBefore && someAfter) {
    lost = true;
    note("the change under way is part done");
  }
  if (lost) ++figures.lostOrChanged;
}

}  // namespace killstress
