// Datasets bound to databases and sessions: the database a table holds while
// open, named and temporary databases, and transactions over two tables.
#include "engine/dataset/vdbconsts.h"
#include "platform/rtl/format.h"
#include "tests/engine/dataset/dataset_fixture.h"

namespace dstest {
namespace {

// Fixture with two tables, Groups and Guests, open in one database and holding one committed
// record each: group 1 "Family" and guest Ann with one seat. The tests change both inside a
// transaction and then count records through a separate cursor, so what the open datasets show is
// checked against the files.
class Transactions : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    CreateTable(dir.file("Groups"), {{"GroupNo", etInt32}, {"Title", etString, 20}}, {{"", {1}, true}});
    CreateGuests(dir.file("Guests"));
    groups = Table("Groups");
    guests = Table("Guests");
    // The opening order matters: it makes Groups the first dataset of the database, and a commit
    // works through the datasets in that order.
    groups->Open();
    guests->Open();
    AddGroup(1, "Family");
    AddGuest("Ann", 1);
  }
  void AddGroup(int no, const std::string& title) {
    groups->Append();
    groups->FieldByName("GroupNo")->SetAsInteger(no);
    groups->FieldByName("Title")->SetAsString(title);
    groups->Post();
  }
  void AddGuest(const std::string& name, int group) {
    guests->Append();
    guests->FieldByName("Name")->SetAsString(name);
    guests->FieldByName("Seats")->SetAsInteger(1);
    guests->FieldByName("Email")->SetAsString(name + "@mail");
    guests->FieldByName("Group")->SetAsInteger(group);
    guests->Post();
  }
  // Counts as another cursor reads them from the files.
  int CountOnDisk(const std::string& table) {
    // The extra table opens a handle of its own and stays in tables until TearDown. The tests call
    // this after the transaction has ended, since CreateHandle would otherwise start one on the
    // new handle as well.
    TTestTable* t = Table(table);
    t->Open();
    int n = t->RecordCount();
    t->Close();
    return n;
  }

  TTestTable* groups = nullptr;
  TTestTable* guests = nullptr;
};

TEST_F(Transactions, RollbackCancelsThePendingInsertAndUndoesBothTables) {
  TVDBDatabase* db = guests->Database();
  ASSERT_EQ(groups->Database(), db);
  EXPECT_EQ(db->DataSetCount(), 2);
  db->StartTransaction();
  EXPECT_TRUE(db->InTransaction());
  AddGroup(2, "Friends");
  AddGuest("Bob", 2);
  guests->First();
  guests->Edit();
  guests->FieldByName("Seats")->SetAsInteger(4);
  guests->Post();
  // This insert is left pending on purpose. Rollback has to cancel it and return Groups to browse
  // state, besides undoing the posted changes in both tables.
  groups->Insert();
  groups->FieldByName("GroupNo")->SetAsInteger(3);
  db->Rollback();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(groups->State(), dsBrowse);
  EXPECT_EQ(groups->RecordCount(), 1);
  EXPECT_EQ(guests->RecordCount(), 1);
  guests->First();
  // The edit to 4 seats was already posted, so the old value 1 can come back only through the
  // rollback.
  EXPECT_EQ(guests->FieldByName("Seats")->AsInteger(), 1);
  EXPECT_EQ(CountOnDisk("Groups"), 1);
  EXPECT_EQ(CountOnDisk("Guests"), 1);
}

TEST_F(Transactions, CommitPostsThePendingEditAndKeepsBothTables) {
  TVDBDatabase* db = guests->Database();
  db->StartTransaction();
  AddGroup(2, "Friends");
  AddGuest("Bob", 2);
  guests->Append();
  guests->FieldByName("Name")->SetAsString("Cleo");
  guests->FieldByName("Seats")->SetAsInteger(2);
  guests->FieldByName("Email")->SetAsString("cleo@mail");
  // Cleo was never posted. Commit posts the pending record first, which gives Ann, Bob and Cleo, 3
  // guests on disk.
  db->Commit();
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(guests->State(), dsBrowse);
  EXPECT_EQ(CountOnDisk("Groups"), 2);
  EXPECT_EQ(CountOnDisk("Guests"), 3);
}

TEST_F(Transactions, MisuseRaisesTheTransactionMessages) {
  TVDBDatabase* db = guests->Database();
  const std::string name = db->DatabaseName();
  EXPECT_EQ(MessageOf([&] { db->Commit(); }), Format(SEndTransError, {name}));
  EXPECT_EQ(MessageOf([&] { db->Rollback(); }), Format(SEndTransError, {name}));
  db->StartTransaction();
  EXPECT_EQ(MessageOf([&] { db->StartTransaction(); }), Format(SBeginTransError, {name}));
  db->Rollback();
  guests->Close();
  groups->Close();
  // Closing a table gives up its hold on the database, so the database is looked up again by name
  // and checked before use.
  db = Session->FindDatabase(name);
  ASSERT_NE(db, nullptr);
  db->Close();
  EXPECT_EQ(MessageOf([&] { db->StartTransaction(); }), SDatabaseClosed);
}

TEST_F(Transactions, ACommitFailingPartWayRollsBackTheRestAndEndsTheTransaction) {
  TVDBDatabase* db = guests->Database();
  // Groups commit first, then the guests, whose pending record is refused.
  ASSERT_EQ(db->DataSets(0), groups);
  db->StartTransaction();
  AddGroup(2, "Friends");
  AddGuest("Bob", 2);
  guests->Append();
  // "Ann" is already a primary key while the e-mail is new, so the key violation comes from the
  // name alone.
  guests->FieldByName("Name")->SetAsString("Ann");
  guests->FieldByName("Seats")->SetAsInteger(2);
  guests->FieldByName("Email")->SetAsString("other@mail");
  EXPECT_EQ(EngineCodeOf([&] { db->Commit(); }), erKeyViolation);
  EXPECT_FALSE(db->InTransaction());
  EXPECT_EQ(guests->State(), dsBrowse);
  // Groups had been committed when Guests failed, so its new record stays and the count is 2. In
  // Guests the posted Bob is undone along with the refused record, leaving Ann.
  EXPECT_EQ(CountOnDisk("Groups"), 2);
  EXPECT_EQ(CountOnDisk("Guests"), 1);
  EXPECT_EQ(guests->RecordCount(), 1);
  // Nothing is left of the transaction: the next one starts cleanly.
  EXPECT_EQ(MessageOf([&] { db->Commit(); }), Format(SEndTransError, {db->DatabaseName()}));
  db->StartTransaction();
  AddGuest("Bob", 2);
  db->Commit();
  EXPECT_EQ(CountOnDisk("Guests"), 2);
}

TEST_F(DataSetTest, ATableHoldsATemporaryDatabaseWhileOpen) {
  CreateGuests(dir.file("Guests"));
  // With connections not kept, the temporary database goes away with the last table that uses it.
  // The count of 0 at the end of this test depends on this setting.
  Session->SetKeepConnections(false);
  TTestTable* t = Table("Guests");
  EXPECT_EQ(t->DBHandle(), nullptr);
  EXPECT_EQ(t->DBSession(), Session);
  t->Open();
  // The flag is 1 while the table holds its database and back to 0 after the close.
  EXPECT_EQ(t->DBFlags(), 1);
  ASSERT_NE(t->Database(), nullptr);
  EXPECT_NE(t->DBHandle(), nullptr);
  EXPECT_EQ(t->Database()->RefCount(), 1);
  EXPECT_EQ(Session->DatabaseCount(), 1);
  EXPECT_EQ(MessageOf([&] { t->SetDatabaseName("/elsewhere"); }), "Cannot perform this operation on an open dataset");
  t->Close();
  EXPECT_EQ(t->Database(), nullptr);
  EXPECT_EQ(t->DBFlags(), 0);
  EXPECT_EQ(Session->DatabaseCount(), 0);
}

TEST_F(DataSetTest, ClosingATemporaryDatabaseClosesItsTablesAndKeepsItUntilDropped) {
  CreateGuests(dir.file("Guests"));
  Session->SetKeepConnections(false);
  TTestTable* a = Table("Guests");
  TTestTable* b = Table("Guests");
  a->Open();
  b->Open();
  TVDBDatabase* db = a->Database();
  ASSERT_EQ(Session->DatabaseCount(), 1);
  // Unlike closing the last table, closing the database itself closes its tables but leaves the
  // object in the session. It goes with DropConnections, after which db must not be used;
  // reopening a table gets a database anew.
  db->Close();
  EXPECT_FALSE(a->Active());
  EXPECT_FALSE(b->Active());
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(db->RefCount(), 0);
  ASSERT_EQ(Session->DatabaseCount(), 1);
  Session->DropConnections();
  EXPECT_EQ(Session->DatabaseCount(), 0);
  a->Open();
  EXPECT_TRUE(a->Active());
}

TEST_F(DataSetTest, ANamedDatabaseServesItsTablesAndDisconnectsThemWhenItCloses) {
  CreateGuests(dir.file("Guests"));
  // Created without an owner, so the test has to free it at the end. The tables reach it by name,
  // replacing the directory that Table() had set as their database name.
  auto* db = new TVDBDatabase(nullptr);
  db->SetDatabaseName("Planner");
  db->SetDirectory(dir.path());
  TTestTable* a = Table("Guests");
  TTestTable* b = Table("Guests");
  a->SetDatabaseName("Planner");
  b->SetDatabaseName("Planner");
  a->Open();
  b->Open();
  EXPECT_EQ(a->Database(), db);
  EXPECT_EQ(db->RefCount(), 2);
  EXPECT_EQ(db->DataSetCount(), 2);
  db->Close();
  EXPECT_FALSE(a->Active());
  EXPECT_FALSE(b->Active());
  EXPECT_EQ(db->DataSetCount(), 0);
  EXPECT_EQ(a->Database(), nullptr);
  TComponent::Free(db);
}

TEST_F(DataSetTest, SessionNamesReachTheDatasetsOfTheirOwner) {
  TComponent owner(nullptr);
  // One dataset is created before the session and one after it, because the automatic name must
  // reach those already there as well as those added later. The owner frees all three.
  auto* early = new TTestTable(&owner);
  auto* session = new TVDBSession(&owner);
  session->SetName("S1");
  session->SetAutoSessionName(true);
  auto* late = new TTestTable(&owner);
  EXPECT_EQ(session->SessionName(), "S1_1");
  EXPECT_EQ(early->SessionName(), "S1_1");
  EXPECT_EQ(late->SessionName(), "S1_1");
  EXPECT_EQ(late->DBSession(), session);

  // A session name change tells the dataset's links that its definitions
  // are out of date.
  TTestTable plain;
  // Set by hand so that the name change has something to clear; without it the check below would
  // prove nothing.
  plain.FieldDefs().SetUpdated(true);
  plain.SetSessionName("Other");
  EXPECT_FALSE(plain.FieldDefs().Updated());
  EXPECT_EQ(plain.DBSession(), Session);  // no such session yet
}

}  // namespace
}  // namespace dstest
