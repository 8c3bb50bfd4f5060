// A detail table following its master through the master link: the rows it
// shows after every master move, which master changes reach it, and a
// pending detail edit posted before the master moves.
#include "engine/dataset/dbmasterlink.h"
#include "tests/engine/dataset/dataset_fixture.h"

namespace dstest {
namespace {

// Builds a master of four groups and a detail of twelve guests, then ties them with a master link
// whose handlers do the work of a table component. A master change first settles the detail's edit
// state, then sets a range from the link's fields and applies it; a disabled master cancels that
// range. Each test names the link fields itself, so no range follows the master before that. The
// two counters let a test tell an event that was raised from one that was held back.
class MasterDetail : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    CreateTable(dir.file("Groups"), {{"GroupNo", etInt32}, {"Title", etString, 20}}, {{"", {1}, true}});
    CreateGuests(dir.file("Guests"));
    master = Table("Groups");
    master->Open();
    for (int g = 1; g <= 4; ++g) {
      master->Append();
      master->FieldByName("GroupNo")->SetAsInteger(g);
      master->FieldByName("Title")->SetAsString("Table " + std::to_string(g));
      master->Post();
    }
    detail = Table("Guests", "ByGroupSeats");
    detail->Open();
    // Group 3 has nobody.
    for (int i = 0; i < 12; ++i) {
      // Remainder 2 goes to group 4 instead of 3, so i = 0, 4, 8 land in group 1, i = 1, 5, 9 in
      // group 2, and the other six in group 4.
      int group = i % 4 == 2 ? 4 : i % 4 + 1;
      detail->Append();
      detail->FieldByName("Name")->SetAsString("Guest" + std::to_string(i));
      detail->FieldByName("Seats")->SetAsInteger(i % 3);
      detail->FieldByName("Email")->SetAsString("g" + std::to_string(i) + "@mail");
      detail->FieldByName("Group")->SetAsInteger(group);
      detail->Post();
    }
    source.SetDataSet(master);
    link = std::make_unique<TVDBMasterDataLink>(detail);
    // What the table component does with the two events.
    link->OnMasterChange = [this](TObject*) {
      ++changes;
      // Has to run before the range moves: it posts a pending detail edit while the cursor still
      // stands on the edited record.
      detail->CheckBrowseMode();
      detail->SetLinkRanges(link->Fields());
      detail->ApplyRange();
    };
    link->OnMasterDisable = [this](TObject*) {
      ++disables;
      detail->CancelRange();
    };
    link->SetDataSource(&source);
  }
  void TearDown() override {
    // The link goes first, so that detaching the source and closing the tables can't call handlers
    // that use the detail.
    link.reset();
    source.SetDataSet(nullptr);
    DataSetTest::TearDown();
  }

  std::vector<int> DetailGroups() {
    std::vector<int> groups;
    for (detail->First(); !detail->Eof(); detail->Next()) groups.push_back(detail->FieldByName("Group")->AsInteger());
    return groups;
  }

  TTestTable* master = nullptr;
  TTestTable* detail = nullptr;
  TDataSource source{nullptr};
  std::unique_ptr<TVDBMasterDataLink> link;
  int changes = 0;
  int disables = 0;
};

TEST_F(MasterDetail, TheDetailShowsTheRecordsOfTheMastersCurrentRecord) {
  link->SetFieldNames("GroupNo");
  ASSERT_EQ(link->Fields().size(), 1u);
  const std::vector<size_t> expectedCounts = {3, 3, 0, 6};
  master->First();
  for (size_t g = 1; g <= 4; ++g) {
    SCOPED_TRACE("group " + std::to_string(g));
    EXPECT_EQ(master->FieldByName("GroupNo")->AsInteger(), static_cast<int>(g));
    std::vector<int> groups = DetailGroups();
    EXPECT_EQ(groups, std::vector<int>(expectedCounts[g - 1], static_cast<int>(g)));
    EXPECT_EQ(detail->RecordCount(), static_cast<int>(expectedCounts[g - 1]));
    master->Next();
  }
  // Earlier steps may have raised this event already, so only the difference counts.
  const int before = disables;
  master->Close();
  EXPECT_EQ(disables, before + 1);
  // With the range cancelled, the guests of all groups show again.
  EXPECT_EQ(detail->RecordCount(), 12);
}

TEST_F(MasterDetail, OnlyLinkFieldChangesOutsideTheKeyStateReachTheDetail) {
  link->SetFieldNames("GroupNo");
  EXPECT_EQ(changes, 1);
  // Naming the same field again raises no second event.
  link->SetFieldNames("GroupNo");
  EXPECT_EQ(changes, 1);

  // Editing shows the master record anew; a change of another field does not.
  master->Edit();
  // Read after Edit, because entering the edit state raises a change of its own.
  const int editing = changes;
  master->FieldByName("Title")->SetAsString("Head table");
  EXPECT_EQ(changes, editing);
  master->FieldByName("GroupNo")->SetAsInteger(4);
  EXPECT_EQ(changes, editing + 1);
  EXPECT_EQ(DetailGroups(), std::vector<int>(6, 4));
  master->Cancel();

  const int browsing = changes;
  master->SetKeyBuffer(kiLookup, true);
  // In the key state this fills the search key and not the record, so the detail must stay where
  // it is.
  master->FieldByName("GroupNo")->SetAsInteger(2);
  EXPECT_EQ(changes, browsing);
  master->Cancel();
  EXPECT_EQ(changes, browsing + 1);  // back in browse mode the record shows again

  // With the detail closed the link takes new fields without an event.
  detail->Close();
  const int changesBefore = changes, disablesBefore = disables;
  link->SetFieldNames("groupno");
  EXPECT_EQ(link->Fields().size(), 1u);
  EXPECT_EQ(changes, changesBefore);
  EXPECT_EQ(disables, disablesBefore);

  // A failed lookup leaves the list empty instead of keeping the earlier field.
  EXPECT_THROW(link->SetFieldNames("Nope"), EDatabaseError);
  EXPECT_TRUE(link->Fields().empty());
}

TEST_F(MasterDetail, APendingDetailEditIsPostedBeforeTheMasterMoves) {
  link->SetFieldNames("GroupNo");
  master->First();
  detail->First();
  // The name identifies the guest later, since the cursor moves and the mail address changes.
  const std::string name = detail->FieldByName("Name")->AsString();
  detail->Edit();
  detail->FieldByName("Email")->SetAsString("changed@mail");
  master->Next();
  // The master's move ran the change handler, whose CheckBrowseMode call ended the edit.
  EXPECT_EQ(detail->State(), dsBrowse);
  master->First();
  bool found = false;
  for (detail->First(); !detail->Eof(); detail->Next())
    if (detail->FieldByName("Name")->AsString() == name) {
      found = true;
      EXPECT_EQ(detail->FieldByName("Email")->AsString(), "changed@mail");
    }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace dstest
