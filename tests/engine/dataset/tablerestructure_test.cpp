// Restructuring through the table component: the definition lists, read
// from the table, edited and handed to RestructureTable.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/dataset/dbtable.h"
#include "tests/engine/dataset/tablefile_fixture.h"
#include "tests/support/tempdir.h"

namespace dstest {
namespace {

class TableRestructure : public TableFileTest {
 protected:

  // Guests.dat: RecordID, LastN, Seats, Notes; five guests.
  void MakeGuests() {
    NewGuests();
    table->FieldDefs().Add("RecordID", ftAutoInc);
    table->FieldDefs().Add("LastN", ftString, 30);
    table->FieldDefs().Add("Seats", ftSmallint);
    table->FieldDefs().Add("Notes", ftMemo);
    table->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    table->IndexDefs().Add("ByName", "LastN", {ixCaseInsensitive});
    table->CreateTable();
    table->Open();
    // Seats rises with the append order, as RecordID does, so a guest has the same number in both:
    // Moreau 1 and 1, Baker 5 and 5.
    int seats = 1;
    for (const char* name : {"Moreau", "Adler", "Smith", "Keller", "Baker"}) {
      table->Append();
      table->FieldByName("LastN")->SetAsString(name);
      table->FieldByName("Seats")->SetAsInteger(seats++);
      table->FieldByName("Notes")->SetAsString(std::string("notes of ") + name);
      table->Post();
    }
    table->Close();
  }
  // The name is taken relative to the test's temporary directory; stat returns 0 for a directory
  // too, not just for a file.
  bool Exists(const std::string& name) {
    struct stat st;
    return stat(dir.file(name).c_str(), &st) == 0;
  }
};

TEST_F(TableRestructure, DefinitionsRefuseSizesTheirTypeCannotHaveAndNamesTakenOrMissing) {
  TRestructureFieldDefs list(nullptr);
  struct Case {
    TFieldType type;
    Word size;
    bool ok;
  } cases[] = {{ftString, 0, false}, {ftString, 1, true},  {ftString, 250, true}, {ftString, 251, false},
               {ftBCD, 8, true},     {ftBCD, 9, false},    {ftInteger, 0, true},  {ftInteger, 1, false}};
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "F" + std::to_string(n++);
    // n has already been incremented when the lambda runs, so the names go from F0 to F7 while the
    // last argument goes from 1 to 8. The 99, 98 and 97 further down stay clear of these.
    std::string message = MessageOf([&] { list.Add(name, c.type, c.size, false, "", "", "", "", n); });
    EXPECT_EQ(message, c.ok ? "(nothing raised)" : "Invalid field size") << name;
  }
  // Four of the eight cases are acceptable: strings of 1 and 250, BCD of 8 and integer of 0. A
  // refused Add must therefore leave no entry behind.
  EXPECT_EQ(list.GetCount(), 4);
  list.Insert(0, "First", ftDate, 0, false, "", "", "", "", 99);
  EXPECT_EQ(list.GetItem(0)->Name, "First");
  // Names clash without regard to case, and the message quotes the name as it was passed, not as
  // it is stored.
  EXPECT_EQ(MessageOf([&] { list.Add("first", ftDate, 0, false, "", "", "", "", 98); }), "Duplicate field name 'first'");
  EXPECT_EQ(MessageOf([&] { list.Add("", ftDate, 0, false, "", "", "", "", 97); }), "Field name missing");
  TRestructureIndexDefs indexes(nullptr);
  indexes.Add("ByX", "X", {}, icNone);
  EXPECT_EQ(MessageOf([&] { indexes.Add("byx", "Y", {}, icNone); }), "Duplicate index name 'byx'");
}

TEST_F(TableRestructure, TheListsReadTheTableAndFindIndexesByTheirFields) {
  MakeGuests();
  TRestructureFieldDefs& fields = table->RestructureFieldDefs();
  fields.Update();
  ASSERT_EQ(fields.GetCount(), 4);
  EXPECT_EQ(fields.GetItem(0)->DataType, ftAutoInc);
  EXPECT_EQ(fields.GetItem(1)->Size, 30);
  EXPECT_EQ(fields.GetItem(3)->DataType, ftMemo);
  // FieldNo counts from 1 while GetItem counts from 0, so Seats at position 2 has number 3.
  EXPECT_EQ(fields.GetItem(2)->FieldNo, 3);
  TRestructureIndexDefs& indexes = table->RestructureIndexDefs();
  indexes.Update();
  ASSERT_EQ(indexes.GetCount(), 2);
  EXPECT_TRUE(indexes.GetItem(0)->Options.Contains(ixPrimary));
  EXPECT_EQ(indexes.GetItem(1)->GetFields(), "LastN");
  EXPECT_EQ(indexes.GetIndexForFields("lastn", true), indexes.GetItem(1));
  EXPECT_EQ(indexes.GetIndexForFields("Seats", false), nullptr);
  EXPECT_EQ(MessageOf([&] { indexes.FindIndexForFields("Seats"); }), "'Guests.dat' has no index for fields 'Seats'");
  // An edited list is read again by the next lookup.
  indexes.Add("BySeats", "Seats", {}, icNone);
  // BySeats is in the edited list but not in the table. Because the lookup reads the table again,
  // the added entry does not count, so edits meant for RestructureTable must not have an index
  // lookup between them and that call.
  EXPECT_EQ(indexes.GetIndexForFields("Seats", false), nullptr);
  EXPECT_EQ(MessageOf([&] { fields.Find("Table"); }), "Guests.dat: Field 'Table' not found");
}

TEST_F(TableRestructure, RestructureTableChangesTheTableWithItsRecordsAndReportsLosses) {
  MakeGuests();
  TRestructureFieldDefs& fields = table->RestructureFieldDefs();
  TRestructureIndexDefs& indexes = table->RestructureIndexDefs();
  indexes.Update();
  // Seats goes, a Table field comes, with an index of its own.
  fields.Delete(2);
  fields.Add("Table", ftInteger, 0, false, "", "", "", "table number", 10);
  indexes.Add("ByTable", "Table", {}, icNone);
  std::vector<std::pair<TDataLossCause, std::string>> losses;
  // The stop flag follows the number of losses so far: false on the first call, true on the
  // second. A third call would bring the list to 3 entries and fail the count below.
  table->OnDataLost = [&](TObject*, TDataLossCause cause, const std::string& context, bool&, bool& stop) {
    losses.push_back({cause, context});
    stop = losses.size() == 2;
  };
  int progress = 0;
  table->OnRestructureProgress = [&](TObject*, Integer, Word) { ++progress; };
  table->RestructureTable(0, 0, 1, 0, false, "", "", 512, false);
  EXPECT_EQ(losses.size(), 2u) << "no more questions once StopAsking";
  EXPECT_EQ(losses[0], (std::pair<TDataLossCause, std::string>{dlFieldDeletion, "Seats"}));
  // Progress comes once for each of the five records.
  EXPECT_EQ(progress, 5);
  EXPECT_TRUE(Exists("Guests.DBK"));
  EXPECT_TRUE(Exists("Guests.BBK"));
  table->SetIndexName("ByName");
  table->Open();
  EXPECT_EQ(Column(table.get(), "LastN"), (std::vector<std::string>{"Adler", "Baker", "Keller", "Moreau", "Smith"}));
  // Adler comes first by LastN but was entered second, so this shows that the memo still belongs
  // to its own record after the rewrite.
  EXPECT_EQ(Column(table.get(), "Notes").front(), "notes of Adler");
  EXPECT_EQ(table->FindField("Seats"), nullptr);
  EXPECT_TRUE(table->FieldByName("Table")->IsNull());
  table->Close();
  table->SetIndexName("ByTable");
  table->Open();
  // Table is blank in all five records, and opening on its new index must still count them.
  EXPECT_EQ(table->RecordCount(), 5);
}

// Field reads find each field where the open table keeps it: after a
// restructure moved every field, the same table component reads the new
// places, a number from its record ID, a memo and a missing value as such.
TEST_F(TableRestructure, FieldsReadTheirValuesWhereTheReopenedTableKeepsThem) {
  MakeGuests();
  table->Open();
  // Fields are looked up by name on each call instead of being kept as pointers, so the lambda can
  // be used again after the table is closed, restructured and reopened. A blank Seats prints as
  // nothing, which leaves two spaces in "1 Moreau  [] no seats".
  auto row = [&] {
    return table->FieldByName("RecordID")->AsString() + " " + table->FieldByName("LastN")->AsString() + " " +
           table->FieldByName("Seats")->AsString() + " [" + table->FieldByName("Notes")->AsString() + "]" +
           (table->FieldByName("Seats")->IsNull() ? " no seats" : "");
  };
  table->First();
  EXPECT_EQ(row(), "1 Moreau 1 [notes of Moreau]");
  table->Edit();
  table->FieldByName("Seats")->Clear();
  table->FieldByName("Notes")->Clear();
  table->Post();
  table->Close();
  // A longer text before LastN moves every field behind it.
  TRestructureFieldDefs& fields = table->RestructureFieldDefs();
  fields.Update();
  // Both lists are read from the table, though just the field list is edited afterwards.
  table->RestructureIndexDefs().Update();
  fields.Insert(1, "Title", ftString, 40, false, "", "", "", "", 5);
  table->RestructureTable(0, 0, 1, 0, false, "", "", 512, false);
  table->Open();
  table->First();
  EXPECT_EQ(row(), "1 Moreau  [] no seats");
  EXPECT_TRUE(table->FieldByName("Title")->IsNull());
  EXPECT_TRUE(table->FieldByName("Notes")->IsNull());
  EXPECT_FALSE(table->FieldByName("RecordID")->IsNull());
  table->Next();
  // This record was not edited, so its values show that the blanks above come from Clear and not
  // from fields read at a wrong place.
  EXPECT_EQ(row(), "2 Adler 2 [notes of Adler]");
  table->Last();
  EXPECT_EQ(row(), "5 Baker 5 [notes of Baker]");
}

}  // namespace
}  // namespace dstest
