// The guest and group tables as the planner creates and opens them in its data
// directory, read back through the engine in the test's own process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/guesttables.h"
#include "planner/main/mainform.h"
#include "tests/planner/planner_run.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::RunPlanner;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

struct FieldRow {
  std::string name;
  TFieldType type;
  int size;
};

// The guest list's layout, family by family as it is documented for users of
// the file: names, types and sizes in file order.
std::vector<FieldRow> ExpectedGuestFields() {
  std::vector<FieldRow> rows;
  auto one = [&rows](const char* n, TFieldType t, int s = 0) { rows.push_back({n, t, s}); };
  auto family = [&rows](const char* stem, int from, int to, TFieldType t, int s = 0) {
    for (int n = from; n <= to; ++n) rows.push_back({stem + std::to_string(n), t, s});
  };
  one("RecordID", ftAutoInc);
  one("Title", ftString, 36), one("FirstN", ftString, 36), one("LastN", ftString, 36);
  one("IsAKid", ftBoolean), one("KidsAge", ftString, 8);
  for (const char* n : {"AddLine1", "AddLine2", "City", "State", "ZipCode", "Country", "Home_Phone"})
    one(n, ftString, 36);
  one("Guest", ftString, 64), one("Addressee", ftString, 64), one("FirstAttendant", ftString, 36);
  one("newaddress", ftBoolean), one("Group", ftString, 34);
  for (const char* n : {"Acc_Stay", "Acc_Room", "Acc_Address", "Acc_Phone", "Acc_Arive", "Acc_ArrAt", "Acc_LTrans",
                        "Acc_Depart", "Acc_DFrom", "Acc_DTrans", "Acc_ATrans", "Acc_Confrm"})
    one(n, ftString, 36);
  family("Event_CkF", 1, 9, ftBoolean), family("RSVP_CkF", 1, 9, ftBoolean), family("RSVP_CkNoF", 1, 9, ftBoolean);
  family("GuestEvent_CkF", 1, 9, ftBoolean), family("GuestRSVP_CkF", 1, 9, ftBoolean);
  family("GuestRSVP_CkNoF", 1, 9, ftBoolean);
  family("Menu", 1, 8, ftBoolean), family("GuestMenu", 1, 8, ftBoolean), family("ThankYou", 1, 9, ftBoolean);
  family("Gift", 1, 9, ftString, 36), family("Register", 1, 9, ftBoolean), family("Return", 1, 9, ftBoolean);
  family("GiftDate", 1, 9, ftDate), family("ThankDate", 1, 9, ftDate), family("GiftStore", 1, 9, ftString, 36);
  family("GiftNote", 1, 9, ftMemo);
  one("GuestOfBri", ftBoolean), one("GuestOfGro", ftBoolean), family("GuestOfCk", 3, 6, ftBoolean);
  one("SeatFirst", ftInteger), one("SeatGuest", ftInteger), one("FirstNMenu", ftInteger), one("GuestMenu", ftInteger);
  one("GuestMemo", ftMemo);
  return rows;
}

std::string Describe(const FieldRow& r) {
  return r.name + " " + std::to_string(static_cast<int>(r.type)) + " " + std::to_string(r.size);
}

// Opens a table of the directory through the engine for the length of `body`.
void WithTable(const std::string& dir, const std::string& name, const std::function<void(vdb::TVDBTable&)>& body) {
  vdb::InitDatasetLayer();
  {
    vdb::TVDBTable t;
    t.SetDatabaseName(dir);
    t.SetTableName(name);
    t.Open();
    body(t);
    t.Close();
  }
  vdb::ShutdownDatasetLayer();
}

std::vector<std::string> Column(const std::string& dir, const std::string& table, const std::string& field) {
  std::vector<std::string> values;
  WithTable(dir, table, [&](vdb::TVDBTable& t) {
    for (t.First(); !t.Eof(); t.Next()) values.push_back(t.FieldByName(field)->AsString());
  });
  return values;
}

// A planner run that opens the guest tables as the guest page does, checks
// the state they are left in and ends; `then` runs on the open tables.
plannertest::RunResult OpenInPlanner(const std::string& dir,
                                     std::function<void(std::vector<std::string>&)> then = nullptr) {
  return RunPlanner(dir, [then](std::vector<std::string>& failures) {
    using namespace planner;
    try {
      OpenGuestTables(false);
      TvcVDBTable* g = DataForm->vcTable4;
      if (!g->Active() || !DataForm->vcGroupTable1->Active()) failures.push_back("tables not open");
      if (g->IndexFieldNames() != "LastN") failures.push_back("order '" + g->IndexFieldNames() + "'");
      if (g->Filtered()) failures.push_back("left filtered");
      if (then) then(failures);
    } catch (const std::exception& e) {
      failures.push_back(std::string("raised: ") + e.what());
    }
    if (DataBusy) failures.push_back("DataBusy left set");
    Form1->Close();
  });
}

TEST(GuestTables, AnEmptyDirectoryGetsBothTablesWithTheirLayoutAndSeeds) {
  testsupport::TempDir dir;
  auto r = OpenInPlanner(dir.path());
  ASSERT_EQ(r.status, 0);
  ASSERT_THAT(r.failures, IsEmpty());

  WithTable(dir.path(), "GuestLst.dat", [](vdb::TVDBTable& t) {
    t.FieldDefs().Update();
    std::vector<std::string> got, want;
    for (int i = 0; i < t.FieldDefs().Count(); ++i) {
      const TFieldDef* d = t.FieldDefs()[i];
      got.push_back(Describe({d->Name(), d->DataType(), d->DataType() == ftString ? d->Size() : 0}));
    }
    for (const FieldRow& row : ExpectedGuestFields()) want.push_back(Describe(row));
    EXPECT_EQ(want.size(), 183u);
    EXPECT_THAT(got, ElementsAreArray(want));

    t.IndexDefs().Update();
    std::vector<std::string> indexes;
    for (int i = 0; i < t.IndexDefs().Count(); ++i) {
      const TIndexDef* d = t.IndexDefs()[i];
      std::string opts;
      if (d->Options().Contains(ixPrimary)) opts += "P";
      if (d->Options().Contains(ixUnique)) opts += "U";
      if (d->Options().Contains(ixDescending)) opts += "D";
      if (d->Options().Contains(ixCaseInsensitive)) opts += "I";
      indexes.push_back(d->Name() + "|" + d->Fields() + "|" + opts);
    }
    EXPECT_THAT(indexes, ElementsAre("|RecordID|PU", "GUESTINDEX|LastN;AddLine1;Addressee|",
                                     "GUESTZIP|ZipCode;LastN;AddLine1|", "GUESTGROUP|Group;LastN;AddLine1|"));

    // No guest nobody typed.
    EXPECT_EQ(t.RecordCount(), 0);
  });

  WithTable(dir.path(), "Group.dat", [](vdb::TVDBTable& t) {
    t.FieldDefs().Update();
    ASSERT_EQ(t.FieldDefs().Count(), 2);
    EXPECT_EQ(t.FieldDefs()[0]->Name(), "RecordID");
    EXPECT_EQ(t.FieldDefs()[0]->DataType(), ftAutoInc);
    EXPECT_EQ(t.FieldDefs()[1]->Name(), "Group");
    EXPECT_EQ(t.FieldDefs()[1]->DataType(), ftString);
    EXPECT_EQ(t.FieldDefs()[1]->Size(), 24);
  });
  EXPECT_THAT(Column(dir.path(), "Group.dat", "Group"),
              ElementsAre(" No Group", "Bride's coworkers", "Groom's coworkers"));
}

// A second start finds the files the engine wrote (with its own extension
// case) and keeps them; the three orders the windows ask for each hold.
TEST(GuestTables, ASecondStartKeepsTheGuestsAndSortsEachWay) {
  testsupport::TempDir dir;
  auto r = OpenInPlanner(dir.path(), [](std::vector<std::string>&) {
    using namespace planner;
    TvcVDBTable* g = DataForm->vcTable4;
    const struct {
      const char *last, *zip, *group;
    } guests[] = {{"Cole", "30100", "Bride's coworkers"}, {"Abel", "90210", "Groom's coworkers"},
                  {"Baker", "10001", "Cousins"}};
    for (const auto& c : guests) {
      g->Append();
      g->FieldByName("LastN")->SetAsString(c.last);
      g->FieldByName("ZipCode")->SetAsString(c.zip);
      g->FieldByName("Group")->SetAsString(c.group);
      g->Post();
    }
  });
  ASSERT_EQ(r.status, 0);
  ASSERT_THAT(r.failures, IsEmpty());

  r = OpenInPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    TvcVDBTable* g = DataForm->vcTable4;
    const struct {
      const char* order;
      const char* want;
    } orders[] = {{"LastN", "Abel,Baker,Cole"}, {"ZipCode", "Baker,Cole,Abel"}, {"Group", "Cole,Baker,Abel"}};
    for (const auto& o : orders) {
      g->SetIndexFieldNames(o.order);
      std::string got;
      for (g->First(); !g->Eof(); g->Next()) got += (g->Bof() ? "" : ",") + g->FieldByName("LastN")->AsString();
      if (got != o.want) failures.push_back(std::string(o.order) + ": " + got);
    }
  });
  ASSERT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, IsEmpty());
  EXPECT_EQ(Column(dir.path(), "GuestLst.dat", "LastN").size(), 3u);
  EXPECT_EQ(Column(dir.path(), "Group.dat", "Group").size(), 3u);
}

// What is missing is made; what is damaged is reported and left alone, and
// the program is not left busy either way.
TEST(GuestTables, MissingOrDamagedFilesAreMadeOrReportedWithoutLosingGuests) {
  namespace fs = std::filesystem;
  auto file_named = [](const std::string& dir, const std::string& lower) {
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string n = e.path().filename().string();
      std::string l = n;
      for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (l == lower) return e.path();
    }
    return fs::path();
  };
  testsupport::TempDir dir;
  auto r = OpenInPlanner(dir.path(), [](std::vector<std::string>&) {
    using namespace planner;
    DataForm->vcTable4->Append();
    DataForm->vcTable4->FieldByName("LastN")->SetAsString("Abel");
    DataForm->vcTable4->Post();
  });
  ASSERT_THAT(r.failures, IsEmpty());

  // Group.dat gone: it is made and seeded again, the guests stay.
  for (const char* f : {"group.dat", "group.idx", "group.blb"})
    if (fs::path p = file_named(dir.path(), f); !p.empty()) fs::remove(p);
  r = OpenInPlanner(dir.path());
  EXPECT_THAT(r.failures, IsEmpty());
  EXPECT_THAT(Column(dir.path(), "Group.dat", "Group"),
              ElementsAre(" No Group", "Bride's coworkers", "Groom's coworkers"));
  EXPECT_THAT(Column(dir.path(), "GuestLst.dat", "LastN"), ElementsAre("Abel"));

  // A damaged group file: the engine's error reaches the caller, DataBusy is clear.
  fs::path group = file_named(dir.path(), "group.dat");
  { std::ofstream(group, std::ios::binary | std::ios::trunc) << "not a table"; }
  r = OpenInPlanner(dir.path());
  ASSERT_EQ(r.failures.size(), 1u) << testing::PrintToString(r.failures);
  EXPECT_THAT(r.failures[0], testing::StartsWith("raised: "));
  EXPECT_EQ(fs::file_size(group), 11u);  // left as it was found, not re-created

  // The guest data file gone while its index and blob files remain: nothing
  // is created over them.
  fs::path guests = file_named(dir.path(), "guestlst.dat");
  fs::remove(guests);
  r = OpenInPlanner(dir.path());
  ASSERT_EQ(r.failures.size(), 1u) << testing::PrintToString(r.failures);
  EXPECT_THAT(r.failures[0], testing::HasSubstr("GuestLst.DAT is missing"));
  EXPECT_TRUE(file_named(dir.path(), "guestlst.dat").empty());
}

}  // namespace
