// The table component driven by a seeded stream of the operations a planner
// window performs (appends, edits, cancels, deletes, index switches, ranges,
// filters, searches, bookmarks, memos, transactions, close and reopen),
// checked after every step against a plain in-memory model of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "engine/storage/vdberrors.h"
#include "tests/support/tempdir.h"

namespace {

using namespace vdb;

// The part of a record that the model keeps beside its key: the name is the key of Model, so it is
// not repeated here. The initial values matter little, because RandomRow sets all three fields.
struct Row {
  int group = 0;
  int seats = 0;
  std::string notes;
  bool operator==(const Row&) const = default;
};

using Model = std::map<std::string, Row>;

// SwitchOrder casts a random number from 0 to 3 to this type, so the values must stay four in
// number and run on from zero. The first two are chosen by index name, the Fields ones by a list
// of field names; both ways of asking for Group and Name must give the same sequence.
enum class Order { Primary, ByGroupName, FieldsGroupName, FieldsName };

// Each operation below draws its random choices, acts on the table and makes the same change to
// the model; Verify then compares the two. Order, range, filterGroup and inTransaction mirror the
// settings of the table component, so an operation that changes one side must change the other
// before it returns.
class TableRandom : public ::testing::Test {
 protected:
  // The table must exist on disk before the reader opens it. The reader is a second component on
  // the same file that keeps the primary order and gets no range or filter, so it can be compared
  // with the whole model.
  void SetUp() override {
    InitDatasetLayer();
    table = std::make_unique<TVDBTable>();
    table->SetDatabaseName(dir.path());
    table->SetTableName("Seating.dat");
    table->FieldDefs().Clear();
    table->FieldDefs().Add("Name", ftString, 12);
    table->FieldDefs().Add("Group", ftInteger);
    table->FieldDefs().Add("Seats", ftSmallint);
    table->FieldDefs().Add("Notes", ftMemo);
    table->IndexDefs().Clear();
    table->IndexDefs().Add("", "Name", {ixPrimary, ixUnique});
    table->IndexDefs().Add("ByGroup", "Group;Name", {});
    table->CreateTable();
    table->Open();
    reader = std::make_unique<TVDBTable>();
    reader->SetDatabaseName(dir.path());
    reader->SetTableName("Seating.dat");
    reader->Open();
  }
  // Both components go before the dataset layer they run on is shut down. The folder is a member
  // of the fixture, so it outlives them.
  void TearDown() override {
    reader.reset();
    table.reset();
    ShutdownDatasetLayer();
  }

  // ---- the model's view --------------------------------------------------------------------------

  bool Visible(const std::string& name, const Row& row) const {
    // Both ends of a range belong to it: with 1..3, groups 1 and 3 are visible and 0 and 4 are
    // not. A range and a filter can be on together, and a row must then pass both.
    if (range && (row.group < range->first || row.group > range->second)) return false;
    if (filterGroup && row.group != *filterGroup) return false;
    (void)name;
    return true;
  }

  // The map yields names in ascending order, which is already the primary order. For the group
  // orders a stable sort by group alone is enough, since names within a group keep their sequence:
  // G101 in group 3, G105 in group 2 and G110 in group 2 come out as G105, G110, G101.
  std::vector<std::string> ExpectedOrder() const {
    std::vector<std::string> names;
    for (const auto& [name, row] : model)
      if (Visible(name, row)) names.push_back(name);
    if (order == Order::ByGroupName || order == Order::FieldsGroupName)
      std::stable_sort(names.begin(), names.end(),
                       [&](const std::string& a, const std::string& b) { return model.at(a).group < model.at(b).group; });
    return names;
  }

  std::string Describe() const {
    std::ostringstream s;
    s << "step " << step << " op " << lastOp << " order " << static_cast<int>(order);
    if (range) s << " range " << range->first << ".." << range->second;
    if (filterGroup) s << " filter " << *filterGroup;
    if (inTransaction) s << " in transaction";
    return s.str();
  }

  // Walks the table forwards and backwards and compares both walks with the model. It needs the
  // table in browse state and leaves the cursor wherever the last walk ended, so no operation may
  // count on the position from the step before.
  void Verify() {
    SCOPED_TRACE(Describe());
    ASSERT_EQ(table->State(), dsBrowse);
    const std::vector<std::string> expected = ExpectedOrder();
    std::vector<std::string> seen;
    table->First();
    while (!table->Eof()) {
      const std::string name = table->FieldByName("Name")->AsString();
      seen.push_back(name);
      auto it = model.find(name);
      // A name the model does not know has no row to compare with; the comparison of the whole
      // sequence after the loop reports it.
      if (it != model.end()) {
        Row row{table->FieldByName("Group")->AsInteger(), table->FieldByName("Seats")->AsInteger(),
                table->FieldByName("Notes")->AsString()};
        EXPECT_EQ(row.group, it->second.group) << name;
        EXPECT_EQ(row.seats, it->second.seats) << name;
        EXPECT_EQ(row.notes, it->second.notes) << name;
      }
      table->Next();
      // Ends a walk that would go round in circles. One record too many is let through, so that a
      // single surplus row shows up by name in the comparison below.
      ASSERT_LE(seen.size(), model.size() + 1);
    }
    ASSERT_EQ(seen, expected);
    std::vector<std::string> back;
    table->Last();
    while (!table->Bof()) {
      back.push_back(table->FieldByName("Name")->AsString());
      table->Prior();
      ASSERT_LE(back.size(), model.size() + 1);
    }
    std::reverse(back.begin(), back.end());
    ASSERT_EQ(back, expected);
    // With a filter on, neither the count nor the record numbers are compared. With a range they
    // are, and both must then cover the range alone.
    if (!filterGroup) {
      EXPECT_EQ(table->RecordCount(), static_cast<Integer>(expected.size()));
      // Record numbers count the positions of the order.
      Integer position = 0;
      for (table->First(); !table->Eof(); table->Next()) EXPECT_EQ(table->RecNo(), ++position);
    }
    // A second cursor on the table sees every committed change once it
    // refreshes.
    if (reader && !inTransaction) {
      // During a transaction the model already holds uncommitted changes, so the reader is
      // compared only outside one. In the exclusive test there is no reader and this part is
      // skipped.
      reader->Refresh();
      std::vector<std::string> all;
      for (reader->First(); !reader->Eof(); reader->Next()) {
        all.push_back(reader->FieldByName("Name")->AsString());
        auto it = model.find(all.back());
        if (it != model.end()) {
          EXPECT_EQ(reader->FieldByName("Notes")->AsString(), it->second.notes) << all.back();
        }
        ASSERT_LE(all.size(), model.size() + 1);
      }
      std::vector<std::string> names;
      for (const auto& entry : model) names.push_back(entry.first);
      ASSERT_EQ(all, names) << "second cursor";
    }
  }

  // ---- operations --------------------------------------------------------------------------------

  std::string RandomName() { return "G" + std::to_string(rng() % 60 + 100); }
  // Covers an empty memo, a short one, one of arbitrary bytes up to 700 long and a text of up to
  // 2500, so that edits keep changing a memo's size in both directions.
  std::string RandomNotes() {
    switch (rng() % 4) {
      case 0:
        return "";
      case 1:
        return "short " + std::to_string(rng() % 1000);
      case 2: {
        // Bytes of every value but zero, which ends a memo read as text.
        std::string s(rng() % 700 + 1, ' ');
        for (char& c : s) c = static_cast<char>(1 + rng() % 255);
        return s;
      }
      default: {
        std::string s(rng() % 2500 + 1, ' ');
        for (char& c : s) c = static_cast<char>('a' + rng() % 26);
        return s;
      }
    }
  }
  // Picks from the whole model, rows hidden by a range or filter included; GoTo turns those down.
  // The pointer refers to a key inside the map and dies with its row, so callers copy the name
  // before they erase anything. Null means the model is empty.
  const std::string* RandomExisting() {
    if (model.empty()) return nullptr;
    auto it = model.begin();
    std::advance(it, rng() % model.size());
    return &it->first;
  }
  // Puts the table on name, which is visible.
  bool GoTo(const std::string& name) {
    // Locate is not expected to reach a hidden row, so the caller gets false and skips its
    // operation. The name must be in the model, or at() throws.
    if (!Visible(name, model.at(name))) return false;
    EXPECT_TRUE(table->Locate("Name", Variant(name), {})) << Describe() << " " << name;
    EXPECT_EQ(table->FieldByName("Name")->AsString(), name) << Describe();
    return true;
  }
  void Fill(const std::string& name, const Row& row) {
    table->FieldByName("Name")->SetAsString(name);
    table->FieldByName("Group")->SetAsInteger(row.group);
    table->FieldByName("Seats")->SetAsInteger(row.seats);
    table->FieldByName("Notes")->SetAsString(row.notes);
  }
  // Braces evaluate their values from left to right, so the random draws happen in a fixed order
  // and a seed repeats the same session. Groups run from 0 to 4, seats from 0 to 8.
  Row RandomRow() { return Row{static_cast<int>(rng() % 5), static_cast<int>(rng() % 9), RandomNotes()}; }

  void Append() {
    const std::string name = RandomName();
    const Row row = RandomRow();
    if (rng() % 2) table->Append();
    else table->Insert();
    Fill(name, row);
    // The key is unique over the whole table, so the check asks the model and not just the visible
    // rows. With only sixty possible names such clashes come up often. Cancel drops the refused
    // record and brings back the browse state that Verify demands.
    if (model.count(name)) {
      EXPECT_THROW(table->Post(), EDatabaseError) << Describe() << " duplicate " << name;
      table->Cancel();
      return;
    }
    table->Post();
    model[name] = row;
  }

  // Changes a random visible row, then either cancels and checks that name and memo are back, or
  // posts. About one edit in three draws a new name, which may turn out to be the old one or one
  // already taken.
  void Edit(bool cancel) {
    const std::string* found = RandomExisting();
    if (!found || !GoTo(*found)) return;
    const std::string name = *found;
    Row row = model.at(name);
    table->Edit();
    std::string newName = name;
    if (rng() % 3 == 0) newName = RandomName();
    Row newRow = RandomRow();
    if (rng() % 2) newRow.notes = row.notes;
    Fill(newName, newRow);
    if (cancel) {
      table->Cancel();
      EXPECT_EQ(table->FieldByName("Name")->AsString(), name) << Describe();
      EXPECT_EQ(table->FieldByName("Notes")->AsString(), row.notes) << Describe();
      return;
    }
    // Keeping its own name is no clash for a record, hence the first condition. After a refused
    // post the model stays as it was.
    if (newName != name && model.count(newName)) {
      EXPECT_THROW(table->Post(), EDatabaseError) << Describe() << " duplicate " << newName;
      table->Cancel();
      return;
    }
    table->Post();
    // Erasing first serves both cases: a renamed row leaves no entry under its old name, and an
    // unchanged name is simply entered again with the new values.
    model.erase(name);
    model[newName] = newRow;
  }

  void Delete() {
    const std::string* found = RandomExisting();
    if (!found || !GoTo(*found)) return;
    // The copy is needed because the name is used to erase the very entry that found points into.
    const std::string name = *found;
    table->Delete();
    model.erase(name);
  }

  // A filter stays on across the switch, so filterGroup is left alone.
  void SwitchOrder() {
    order = static_cast<Order>(rng() % 4);
    // Ranges belong to an index: a new index drops them.
    if (range) {
      table->CancelRange();
      range.reset();
    }
    switch (order) {
      case Order::Primary:
        table->SetIndexName("");
        break;
      case Order::ByGroupName:
        table->SetIndexName("ByGroup");
        break;
      case Order::FieldsGroupName:
        table->SetIndexFieldNames("Group;Name");
        break;
      case Order::FieldsName:
        table->SetIndexFieldNames("Name");
        break;
    }
  }

  void Range() {
    // The bounds are group numbers, so a range makes sense only where Group is the first key
    // field.
    if (order != Order::ByGroupName && order != Order::FieldsGroupName) return;
    if (range && rng() % 2) {
      table->CancelRange();
      range.reset();
      return;
    }
    int lo = static_cast<int>(rng() % 5), hi = static_cast<int>(rng() % 5);
    // Bounds drawn as 4 and 1 become 1..4; equal ones select a single group. A range that is
    // already on is replaced without being cancelled first.
    if (lo > hi) std::swap(lo, hi);
    table->SetRange({lo}, {hi});
    range = std::make_pair(lo, hi);
  }

  // Turns an active filter off half the time and otherwise sets a new one, also straight over the
  // old.
  void Filter() {
    if (filterGroup && rng() % 2) {
      table->SetFiltered(false);
      filterGroup.reset();
      return;
    }
    const int g = static_cast<int>(rng() % 5);
    table->SetFilter("Group = " + std::to_string(g));
    table->SetFiltered(true);
    filterGroup = g;
  }

  // Asks for a random name that may be absent or hidden, and expects each kind of search to
  // succeed exactly when the model shows a visible match.
  void Search() {
    const std::string name = RandomName();
    const auto it = model.find(name);
    const bool visible = it != model.end() && Visible(name, it->second);
    EXPECT_EQ(table->Locate("Name", Variant(name), {}), visible) << Describe() << " " << name;
    if (visible) {
      EXPECT_EQ(table->FieldByName("Group")->AsInteger(), it->second.group) << Describe();
    }
    // Ignoring case, a lower-case name finds the same record.
    std::string lower = name;
    lower[0] = 'g';
    EXPECT_EQ(table->Locate("Name", Variant(lower), {TLocateOption::loCaseInsensitive}), visible)
        << Describe() << " " << lower;
    if (visible) {
      EXPECT_EQ(table->FieldByName("Name")->AsString(), name) << Describe();
    }
    // A partial key finds a visible name that starts with it.
    const std::string prefix = name.substr(0, 3);
    bool anyPrefix = false;
    for (const std::string& n : ExpectedOrder()) anyPrefix = anyPrefix || n.rfind(prefix, 0) == 0;
    EXPECT_EQ(table->Locate("Name", Variant(prefix), {TLocateOption::loPartialKey}), anyPrefix)
        << Describe() << " " << prefix;
    if (anyPrefix) {
      EXPECT_EQ(table->FieldByName("Name")->AsString().rfind(prefix, 0), 0u) << Describe();
    }
    const Variant seats = table->Lookup("Name", Variant(name), "Seats");
    if (visible) {
      EXPECT_EQ(seats.AsInteger(), it->second.seats) << Describe() << " " << name;
    } else {
      EXPECT_TRUE(seats.IsNull()) << Describe() << " " << name;
    }
    // Key searches take a name as the first key value, which fits only the orders that begin with
    // Name. In those ExpectedOrder is sorted by name, as lower_bound below requires.
    if (order != Order::Primary && order != Order::FieldsName) return;
    EXPECT_EQ(table->FindKey({name}), visible) << Describe() << " " << name;
    table->FindNearest({name});
    // The first visible name at or after the one searched for; past the last
    // key the nearest record is the last one.
    const std::vector<std::string> names = ExpectedOrder();
    // With G105 and G120 visible, G110 leads to G120, and G150 lies past the end and leads to G120
    // as well.
    const auto at = std::lower_bound(names.begin(), names.end(), name);
    if (at != names.end()) {
      EXPECT_EQ(table->FieldByName("Name")->AsString(), *at) << Describe() << " " << name;
    } else if (!names.empty()) {
      EXPECT_EQ(table->FieldByName("Name")->AsString(), names.back()) << Describe() << " " << name;
    }
  }

  void Bookmark() {
    const std::string* found = RandomExisting();
    if (!found || !GoTo(*found)) return;
    const std::string name = *found;
    TBookmark mark = table->GetBookmark();
    table->First();
    // Moves off the marked record by up to four rows from the top, possibly past the end, so that
    // the return has to come from the bookmark.
    table->MoveBy(static_cast<int>(rng() % 5));
    table->GotoBookmark(mark);
    table->FreeBookmark(mark);
    EXPECT_EQ(table->FieldByName("Name")->AsString(), name) << Describe();
  }

  // One call starts a transaction and the next one ends it, with the other operations running in
  // between. The copy of the model taken at the start is what a rollback restores; order, range
  // and filter are not part of it.
  void Transaction() {
    TVDBDatabase* db = table->Database();
    if (!inTransaction) {
      db->StartTransaction();
      saved = model;
      inTransaction = true;
      return;
    }
    if (rng() % 2) {
      db->Commit();
    } else {
      db->Rollback();
      model = saved;
    }
    inTransaction = false;
  }

  void Reopen() {
    if (inTransaction) return;
    table->Close();
    table->Open();
    // The range is set anew after opening, while the order and the filter are not: Verify goes on
    // expecting them, so they have to survive the close.
    if (range) table->SetRange({range->first}, {range->second});
  }

  // Only the random numbers start afresh here. Rows, order, range and filter carry over from the
  // previous seed, so a failure under a later seed may depend on the seeds run before it.
  void Run(unsigned seed, int steps) {
    rng.seed(seed);
    for (step = 0; step < steps; ++step) {
      lastOp = static_cast<int>(rng() % 12);
      switch (lastOp) {
        case 0:
        case 1:
        case 2:
          Append();
          break;
        case 3:
          Edit(false);
          break;
        case 4:
          Edit(true);
          break;
        case 5:
          Delete();
          break;
        case 6:
          SwitchOrder();
          break;
        case 7:
          Range();
          break;
        case 8:
          Filter();
          break;
        case 9:
          Search();
          Bookmark();
          break;
        case 10:
          Transaction();
          break;
        case 11:
          Reopen();
          break;
      }
      Verify();
      // After the first mismatch table and model have parted, and later steps would only report
      // the consequences.
      if (HasFatalFailure() || HasFailure()) return;
    }
    // The model already contains the changes of the open transaction, so committing makes the
    // table agree and lets the next seed begin outside one.
    if (inTransaction) {
      table->Database()->Commit();
      inTransaction = false;
    }
  }

  testsupport::TempDir dir;
  std::unique_ptr<TVDBTable> table, reader;
  std::mt19937 rng;
  // The saved copy means something only while inTransaction is true.
  Model model, saved;
  Order order = Order::Primary;
  std::optional<std::pair<int, int>> range;
  std::optional<int> filterGroup;
  bool inTransaction = false;
  int step = 0, lastOp = -1;
};

// The seeds to run: these, or as many more as VELMORA_RANDOM_SEEDS asks for
// when hunting.
std::vector<unsigned> Seeds(std::vector<unsigned> seeds) {
  if (const char* many = std::getenv("VELMORA_RANDOM_SEEDS")) {
    // The seeds passed in are replaced, not extended: a value of 3 runs 1000, 1001 and 1002.
    seeds.clear();
    for (unsigned i = 0; i < static_cast<unsigned>(std::atoi(many)); ++i) seeds.push_back(1000 + i);
  }
  return seeds;
}

// Opened exclusively the table keeps its changes in its caches until they
// are flushed: the same session again, without the second cursor.
TEST_F(TableRandom, EveryStepOfASeededSessionOnAnExclusiveTableMatchesThePlainModel) {
  // The second cursor has to let go of the table before it can be opened exclusively, and the
  // table is closed while the mode changes. Verify sees the null reader and leaves out its
  // comparison.
  reader.reset();
  table->Close();
  table->SetExclusive(true);
  table->Open();
  for (unsigned seed : Seeds({11u, 12u})) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Run(seed, 250);
    if (HasFailure()) return;
  }
}

// Here the reader stays open throughout, so each step outside a transaction is also checked
// through a second cursor.
TEST_F(TableRandom, EveryStepOfASeededSessionMatchesThePlainModel) {
  for (unsigned seed : Seeds({1u, 2u, 3u})) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Run(seed, 250);
    if (HasFailure()) return;
  }
}

}  // namespace
