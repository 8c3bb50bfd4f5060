// Locate on fields of another index than the table's own: the answer is the
// one the table shows under a filter, a range, a transaction and an
// exclusive open, and follows changes made since the last search.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "tests/engine/dataset/tablefile_fixture.h"
#include "tests/support/tempdir.h"

namespace dstest {
namespace {

class TableLocate : public TableFileTest {
 protected:

  // Guests.dat on its ByName index: six guests in three groups, Moreau and
  // Smith not attending.
  void Open(bool exclusive) {
    NewGuests();
    table->FieldDefs().Add("RecordID", ftAutoInc);
    table->FieldDefs().Add("LastN", ftString, 30);
    table->FieldDefs().Add("Group", ftInteger);
    table->FieldDefs().Add("Attend", ftBoolean);
    table->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    table->IndexDefs().Add("ByName", "LastN", {});
    table->IndexDefs().Add("ByGroup", "Group", {});
    table->CreateTable();
    table->SetExclusive(exclusive);
    table->SetIndexName("ByName");
    table->Open();
    struct G {
      const char* name;
      int group;
      bool attend;
    };
    for (const G& g : {G{"Moreau", 2, false}, G{"Adler", 1, true}, G{"Smith", 3, false}, G{"Keller", 3, true},
                       G{"Baker", 1, true}, G{"Smythe", 2, true}}) {
      table->Append();
      table->FieldByName("LastN")->SetAsString(g.name);
      table->FieldByName("Group")->SetAsInteger(g.group);
      table->FieldByName("Attend")->SetAsBoolean(g.attend);
      table->Post();
    }
    table->First();
  }
  std::string Current() { return table->FieldByName("LastN")->AsString(); }
  // For each group, the guest Locate stands on, "-" when none; where
  // `expected` offers "A|B", either is a first match in some order, and the
  // one found stands in its place.
  std::string Groups(const std::string& expected = "") {
    std::vector<std::string> choices;
    for (size_t at = 0; at <= expected.size() && !expected.empty();) {
      size_t end = std::min(expected.find(' ', at), expected.size());
      choices.push_back(expected.substr(at, end - at));
      at = end + 1;
    }
    std::string out;
    for (int group = 1; group <= 4; ++group) {
      std::string found = table->Locate("Group", Variant(Integer(group)), {}) ? Current() : "-";
      if (found != "-") {
        EXPECT_EQ(table->FieldByName("Group")->AsInteger(), group);
      }
      const std::string choice = static_cast<size_t>(group) <= choices.size() ? choices[group - 1] : "";
      if (("|" + choice + "|").find("|" + found + "|") != std::string::npos) found = choice;
      out += found + (group < 4 ? " " : "");
    }
    return out;
  }
};

TEST_F(TableLocate, LocateOnAnotherIndexFindsWhatTheTableShows) {
  struct Case {
    const char* what;
    bool exclusive;
    std::function<void(TableLocate&)> set;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"the whole table", false, [](TableLocate&) {}, "Adler|Baker Moreau|Smythe Smith|Keller -"},
      {"a filter", false,
       [](TableLocate& l) {
         l.table->SetFilter("Attend = TRUE");
         l.table->SetFiltered(true);
       },
       "Adler|Baker Smythe Keller -"},
      {"a range", false,
       [](TableLocate& l) { l.table->SetRange({TVarRec("L")}, {TVarRec("Sz")}); },
       "- Moreau|Smythe Smith -"},
      {"a transaction with a new guest", false,
       [](TableLocate& l) {
         l.table->Database()->StartTransaction();
         l.table->Append();
         l.table->FieldByName("LastN")->SetAsString("Abbott");
         l.table->FieldByName("Group")->SetAsInteger(4);
         l.table->Post();
       },
       "Adler|Baker Moreau|Smythe Smith|Keller Abbott"},
      {"an exclusive open", true, [](TableLocate&) {}, "Adler|Baker Moreau|Smythe Smith|Keller -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    table.reset();
    Open(c.exclusive);
    c.set(*this);
    EXPECT_EQ(Groups(c.expected), c.expected);
    if (table->Database()->InTransaction()) table->Database()->Rollback();
  }
}

TEST_F(TableLocate, ASearchAfterAChangeSeesTheChange) {
  Open(false);
  EXPECT_EQ(Groups("Adler|Baker Moreau|Smythe Smith|Keller -"), "Adler|Baker Moreau|Smythe Smith|Keller -");
  table->Append();
  table->FieldByName("LastN")->SetAsString("Abbott");
  table->FieldByName("Group")->SetAsInteger(4);
  table->Post();
  // Moreau moves to group 4 through a second component on the same table.
  TVDBTable other;
  other.SetDatabaseName(dir.path());
  other.SetTableName("Guests.dat");
  other.Open();
  ASSERT_TRUE(other.Locate("LastN", Variant("Moreau"), {}));
  other.Edit();
  other.FieldByName("Group")->SetAsInteger(1);
  other.Post();
  other.Close();
  EXPECT_EQ(Groups("Adler|Baker|Moreau Smythe Smith|Keller Abbott"), "Adler|Baker|Moreau Smythe Smith|Keller Abbott");
}


// Lets the test see whether a search went through the second cursor.
class TCloneProbe : public TVDBTable {
 public:
  using TVDBTable::GetLookupCursor;
};

// A generated table of 400 guests in 60 groups, searched by group from its
// name order: for every group, Locate finds a record exactly when a walk of
// the table shows one of that group, and the record found is one the walk
// shows. The second cursor serves the searches wherever it sees what the
// table sees, and the answers are the same either way.
TEST_F(TableLocate, LocateOnAnotherIndexAgreesWithAWalkOfAGeneratedTable) {
  auto make = [&](TCloneProbe& t, bool exclusive) {
    t.SetDatabaseName(dir.path());
    t.SetTableName("Crowd.dat");
    t.SetExclusive(exclusive);
    t.SetIndexName("ByName");
    t.Open();
  };
  {
    TVDBTable create;
    create.SetDatabaseName(dir.path());
    create.SetTableName("Crowd.dat");
    create.FieldDefs().Add("RecordID", ftAutoInc);
    create.FieldDefs().Add("LastN", ftString, 30);
    create.FieldDefs().Add("Group", ftInteger);
    create.FieldDefs().Add("Attend", ftBoolean);
    create.IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    create.IndexDefs().Add("ByName", "LastN", {});
    create.IndexDefs().Add("ByGroup", "Group", {});
    create.CreateTable();
    create.Open();
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < 400; ++i) {
      create.Append();
      create.FieldByName("LastN")->SetAsString("N" + std::to_string(next() % 100000));
      create.FieldByName("Group")->SetAsInteger(static_cast<Integer>(next() % 60));
      create.FieldByName("Attend")->SetAsBoolean(next() % 3 != 0);
      create.Post();
    }
  }
  // Changes inside a transaction: a new group 70 and group 5 emptied.
  auto change = [](TVDBTable& t) {
    t.Append();
    t.FieldByName("LastN")->SetAsString("Newcomer");
    t.FieldByName("Group")->SetAsInteger(70);
    t.Post();
    while (t.Locate("Group", Variant(Integer(5)), {})) t.Delete();
  };
  struct Case {
    const char* what;
    bool exclusive;
    std::function<void(TVDBTable&)> set;
    bool clone;  // the second cursor serves the searches
  };
  const std::vector<Case> cases = {
      {"the whole table", false, [](TVDBTable&) {}, true},
      {"a filter", false,
       [](TVDBTable& t) {
         t.SetFilter("Attend = TRUE");
         t.SetFiltered(true);
       },
       true},
      {"a range", false, [](TVDBTable& t) { t.SetRange({TVarRec("N3")}, {TVarRec("N6")}); }, false},
      {"a transaction before any change", false, [](TVDBTable& t) { t.Database()->StartTransaction(); }, true},
      {"a transaction with changes", false,
       [&](TVDBTable& t) {
         t.Database()->StartTransaction();
         change(t);
       },
       false},
      {"a filter and a transaction with changes", false,
       [&](TVDBTable& t) {
         t.SetFilter("Attend = TRUE");
         t.SetFiltered(true);
         t.Database()->StartTransaction();
         change(t);
       },
       false},
      {"a table lock", false, [](TVDBTable& t) { t.LockTable(); }, true},
      {"an exclusive open", true, [](TVDBTable&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TCloneProbe t;
    make(t, c.exclusive);
    c.set(t);
    std::map<int, std::set<std::string>> shown;
    for (t.First(); !t.Eof(); t.Next())
      shown[t.FieldByName("Group")->AsInteger()].insert(t.FieldByName("LastN")->AsString());
    for (int group = 0; group <= 70; ++group) {
      SCOPED_TRACE(group);
      const bool found = t.Locate("Group", Variant(Integer(group)), {});
      ASSERT_EQ(found, shown.count(group) == 1);
      if (!found) continue;
      EXPECT_EQ(t.FieldByName("Group")->AsInteger(), group);
      EXPECT_EQ(shown[group].count(t.FieldByName("LastN")->AsString()), 1u);
    }
    EXPECT_EQ(t.GetLookupCursor("Group", false) != nullptr, c.clone);
    if (t.Database()->InTransaction()) t.Database()->Rollback();
    // Once the transaction is over, the second cursor serves again.
    if (!c.exclusive && !t.Handle()->GetRangeInEffect()) {
      EXPECT_NE(t.GetLookupCursor("Group", false), nullptr);
    }
  }
}

}  // namespace
}  // namespace dstest
