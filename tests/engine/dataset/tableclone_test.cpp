// Locate on fields of another index than the table's own: the answer is the
// one the table shows under a filter, a range, a transaction and an
// exclusive open, and follows changes made since the last search.
#include <gtest/gtest.h>

#include "engine/dataset/dbdatabase.h"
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

}  // namespace
}  // namespace dstest
