// The shared data module's handlers on tables of the test's: the defaults of
// a new guest, the days left of a to-do item, the protected first group, and
// save-all leaving a table without records as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/main/mainform.h"
#include "platform/rtl/datetime.h"
#include "tests/planner/planner_run.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::RunPlanner;

struct Column {
  std::string name;
  TFieldType type;
  int size;
};

// Creates a table with an auto-increment RecordID key and the columns, and one
// row per entry of `rows` giving its first column.
void MakeTable(const std::string& dir, const std::string& name, const std::vector<Column>& columns,
               const std::vector<std::string>& rows = {}) {
  // The layer is started and shut down inside this helper, and the inner block destroys the table
  // while the layer is still up. The planner run that follows then opens the finished file afresh.
  vdb::InitDatasetLayer();
  {
    vdb::TVDBTable t;
    t.SetDatabaseName(dir);
    t.SetTableName(name);
    t.FieldDefs().Add("RecordID", ftAutoInc);
    for (const Column& c : columns) t.FieldDefs().Add(c.name, c.type, c.size);
    t.IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    t.CreateTable();
    t.Open();
    for (const std::string& row : rows) {
      t.Append();
      // Reached only when there are rows, so columns may be empty only when rows is empty too.
      // RecordID is left to the auto-increment.
      t.FieldByName(columns.front().name)->SetAsString(row);
      t.Post();
    }
    t.Close();
  }
  vdb::ShutdownDatasetLayer();
}

// Opens the table again after the planner run is over, so the result counts the records stored in
// the file, not what a dataset held in memory.
int RecordCount(const std::string& dir, const std::string& name) {
  vdb::InitDatasetLayer();
  int n = 0;
  {
    vdb::TVDBTable t;
    t.SetDatabaseName(dir);
    t.SetTableName(name);
    t.Open();
    n = t.RecordCount();
    t.Close();
  }
  vdb::ShutdownDatasetLayer();
  return n;
}

// The guest fields the new-guest defaults set.
std::vector<Column> GuestColumns() {
  std::vector<Column> c = {{"LastN", ftString, 20}, {"IsAKid", ftBoolean, 0}, {"SeatFirst", ftInteger, 0},
                           {"SeatGuest", ftInteger, 0}, {"Group", ftString, 30}, {"newaddress", ftBoolean, 0},
                           {"FirstNMenu", ftInteger, 0}, {"GuestMenu", ftInteger, 0}};
  // Nine prefixes times nine numbers give 81 flags. With the eight columns above, the 16 menu
  // flags and the six GuestOf flags, the table has 111 columns besides its key.
  for (int n = 1; n <= 9; ++n)
    for (const char* p : {"Event_CkF", "GuestEvent_CkF", "ThankYou", "Register", "Return", "RSVP_CkF", "RSVP_CkNoF",
                          "GuestRSVP_CkF", "GuestRSVP_CkNoF"})
      c.push_back({p + std::to_string(n), ftBoolean, 0});
  for (int n = 1; n <= 8; ++n) {
    c.push_back({"Menu" + std::to_string(n), ftBoolean, 0});
    c.push_back({"GuestMenu" + std::to_string(n), ftBoolean, 0});
  }
  for (const char* g : {"GuestOfBri", "GuestOfGro", "GuestOfCk3", "GuestOfCk4", "GuestOfCk5", "GuestOfCk6"})
    c.push_back({g, ftBoolean, 0});
  return c;
}

TEST(DataModule, ANewGuestGetsItsDefaultsAndABulkInsertStaysBusy) {
  testsupport::TempDir dir;
  MakeTable(dir.path(), "GuestLst.dat", GuestColumns());
  // Checks made while the planner runs are collected as text in failures and only asserted after
  // the run has returned, so one wrong default does not stop the later checks.
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    TvcVDBTable* g = DataForm->vcTable4;
    g->SetDatabaseName(DataDir);
    g->Open();
    // The same defaults are expected whether or not a bulk insert is going on, and Append must
    // leave the flag as it found it in both passes.
    for (bool busy : {false, true}) {
      DataBusy = busy;
      g->Append();
      if (DataBusy != busy) failures.push_back("the data-busy flag changed by inserting a guest");
      const std::string group = g->FieldByName("Group")->AsString();
      if (group != " No Group") failures.push_back("group '" + group + "'");
      if (!g->FieldByName("newaddress")->AsBoolean() || !g->FieldByName("Menu1")->AsBoolean() ||
          g->FieldByName("FirstNMenu")->AsInteger() != 1 || g->FieldByName("GuestMenu")->AsInteger() != 0)
        failures.push_back("address or menu defaults");
      // A sample with both ends of the numbered ranges; Menu2 is the first menu flag that is not
      // set, next to Menu1, which is. The null check catches a field nobody set, even if it would
      // read as false.
      for (const char* f : {"Event_CkF1", "RSVP_CkNoF9", "Menu2", "GuestMenu8", "GuestOfCk6", "IsAKid"})
        if (g->FieldByName(f)->IsNull() || g->FieldByName(f)->AsBoolean()) failures.push_back(std::string(f) + " not false");
      g->Post();
    }
    DataBusy = false;
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  // One Post per pass of the loop, two passes.
  EXPECT_EQ(RecordCount(dir.path(), "GuestLst.dat"), 2);
}

TEST(DataModule, SaveAllStoresNoBlankRecordInAnEmptyTable) {
  testsupport::TempDir dir;
  MakeTable(dir.path(), "Event1.DAT", {{"ITEM", ftString, 60}, {"BY", ftString, 3}, {"BYDATE", ftDate, 0},
                                       {"DAYS", ftFloat, 0}});
  // The leading space belongs to the stored caption, as in a new guest's default group. Appended
  // first, this row gets the lowest RecordID and is the first record when the table opens.
  MakeTable(dir.path(), "Group.dat", {{"Group", ftString, 30}}, {" No Group", "Cousins"});
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    DataForm->EventvcTable->SetDatabaseName(DataDir);
    DataForm->EventvcTable->Open();
    // The table is open and empty at this moment. The count of 0 after the run shows that saving
    // did not post a blank record to it.
    Form1->SaveAllFiles1->Click();
    // The first group is not to be renamed; the others are.
    TvcVDBTable* groups = DataForm->vcGroupTable1;
    groups->SetDatabaseName(DataDir);
    groups->Open();
    groups->Edit();
    // Edit is refused without an exception, so the state is what tells: the dataset must still be
    // browsing.
    if (groups->State() != dsBrowse) failures.push_back("the first group went into edit mode");
    groups->Next();
    groups->Edit();
    groups->FieldByName("Group")->SetAsString("Neighbours");
    groups->Post();
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  EXPECT_EQ(RecordCount(dir.path(), "Event1.DAT"), 0);
  // An assertion rather than an expectation, because the next line reads the third message and
  // would run past the end of a shorter list.
  ASSERT_EQ(r.messages.size(), 3u);
  EXPECT_EQ(r.messages[2], "Velmora|Group Caption \"No Group\" Cannot Be Edited\n\nOther Group Captions May Be Edited");
}

TEST(DataModule, AToDoItemGetsItsDefaultAndItsDaysLeftWhenWritten) {
  testsupport::TempDir dir;
  MakeTable(dir.path(), "Event1.DAT", {{"ITEM", ftString, 60}, {"BY", ftString, 3}, {"BYDATE", ftDate, 0},
                                       {"DAYS", ftFloat, 0}});
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    TvcVDBTable* t = DataForm->EventvcTable;
    t->SetDatabaseName(DataDir);
    t->Open();
    // Yesterday gives -1 and three days ahead gives 3, while an item without a date gives 0. The
    // last case has yesterday's date again but is written with the busy flag set, so it gets
    // neither the "No" nor the -1.
    const struct {
      bool busy;
      double offset;  // days from today; NaN for no date
      const char* by;
      double days;
    } cases[] = {{false, -1, "No", -1}, {false, 3, "No", 3}, {false, NAN, "No", 0}, {true, -1, "", 0}};
    for (const auto& c : cases) {
      DataBusy = c.busy;
      t->Append();
      t->FieldByName("ITEM")->SetAsString("Order the flowers");
      // NaN is unequal even to itself, so it has to be found with isnan. BYDATE is then left
      // unset.
      if (!std::isnan(c.offset)) t->FieldByName("BYDATE")->SetAsDateTime(Date() + c.offset);
      t->Post();
      DataBusy = false;
      const std::string by = t->FieldByName("BY")->AsString();
      // Read after Post, as the days are worked out when the record is written. Whole days are
      // exact in a double, so comparing with != is enough.
      const double days = t->FieldByName("DAYS")->AsFloat();
      if (by != c.by || days != c.days)
        failures.push_back("busy " + std::to_string(c.busy) + " offset " + std::to_string(c.offset) + ": BY '" + by +
                           "' DAYS " + std::to_string(days));
    }
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

}  // namespace
