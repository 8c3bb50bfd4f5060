// The engine dataset through the framework: fields from the table's
// definitions, navigation against the index orders, the edit cycle with the
// engine's checks, bookmarks, key buffers and ranges.
#include <algorithm>
#include <random>

#include "engine/dataset/vdbconsts.h"
#include "platform/rtl/datetime.h"
#include "tests/engine/dataset/dataset_fixture.h"

namespace dstest {
namespace {

// The plain values of one record. Its place in the list is the order of insertion, which decides
// the order of equal keys in a non-unique index.
struct Guest {
  std::string name;
  int seats;
  std::string email;
  int group;
};

// 100 guests in a fixed shuffled order of insertion.
std::vector<Guest> HundredGuests() {
  std::vector<Guest> guests;
  std::vector<int> emailOrder(100);
  for (int i = 0; i < 100; ++i) emailOrder[static_cast<size_t>(i)] = i;
  std::mt19937 rng(20261212);
  // Shuffling a permutation of 0 to 99 keeps the e-mails unique, as the ByEmail index demands. The
  // exact order may differ between standard libraries, so the tests derive what they expect from
  // this list and do not spell it out.
  std::shuffle(emailOrder.begin(), emailOrder.end(), rng);
  for (int i = 0; i < 100; ++i) {
    char name[16], email[24];
    // 37 and 100 share no factor, so the 100 names are distinct although they come out of order:
    // 000, 037, 074, 011 and so on.
    std::snprintf(name, sizeof name, "Guest%03d", (i * 37) % 100);
    std::snprintf(email, sizeof email, "e%03d@mail", emailOrder[static_cast<size_t>(i)]);
    // Group and seats together repeat every 35 guests: numbers 0, 35 and 70 all have group 0 and 0
    // seats. ByGroupSeats therefore gets equal keys, which its order checks need.
    guests.push_back({name, (i * 13) % 5, email, i % 7});
  }
  return guests;
}

void AddGuest(TTestTable* t, const Guest& g) {
  // Takes the whole cycle from Append to Post, so the table is back in browse state with the new
  // record current. An error from the engine passes through to the test.
  t->Append();
  t->FieldByName("Name")->SetAsString(g.name);
  t->FieldByName("Seats")->SetAsInteger(g.seats);
  t->FieldByName("Email")->SetAsString(g.email);
  t->FieldByName("Group")->SetAsInteger(g.group);
  t->Post();
}

std::vector<std::string> NamesForward(TTestTable* t) {
  std::vector<std::string> names;
  t->First();
  while (!t->Eof()) {
    names.push_back(t->FieldByName("Name")->AsString());
    t->Next();
  }
  return names;
}

std::vector<std::string> NamesBackward(TTestTable* t) {
  std::vector<std::string> names;
  // Walks from the last record with Prior, then turns the list round, so that it can be compared
  // with the same expected order as the forward walk.
  t->Last();
  while (!t->Bof()) {
    names.push_back(t->FieldByName("Name")->AsString());
    t->Prior();
  }
  std::reverse(names.begin(), names.end());
  return names;
}

class Cursor : public DataSetTest {
 protected:
  TTestTable* FilledGuests(const std::string& index = "") {
    CreateGuests(dir.file("Guests"));
    TTestTable* t = Table("Guests", index);
    // The table is opened on the requested index first and filled afterwards, so the index orders
    // are built up by single posts. The cursor ends on the last guest added, and tests position it
    // themselves.
    t->Open();
    for (const Guest& g : guests) AddGuest(t, g);
    return t;
  }
  std::vector<std::string> ExpectedOrder(const std::string& index) {
    std::vector<size_t> order(guests.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto by = [&](auto key) {
      // Sorts positions in guests instead of the guests. The sort must be stable: it starts from
      // insertion order and has to keep it among equal keys, as the index does.
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(guests[a]) < key(guests[b]); });
    };
    if (index.empty()) by([](const Guest& g) { return g.name; });
    if (index == "ByEmail") by([](const Guest& g) { return g.email; });
    // Equal keys of a non-unique index stand in the order the records were added.
    if (index == "ByGroupSeats") by([](const Guest& g) { return std::make_pair(g.group, g.seats); });
    std::vector<std::string> names;
    for (size_t i : order) names.push_back(guests[i].name);
    return names;
  }
  // Built anew for each test, and computed the same way, so FilledGuests and ExpectedOrder work
  // from one list.
  std::vector<Guest> guests = HundredGuests();
};

TEST_F(DataSetTest, ATableOpenedThroughItsDatabaseShowsItsFieldsWithTypesAndSizes) {
  // One field for each case of the type mapping. No key is given, so CreateEngineTable asks for a
  // table without a primary key.
  CreateTable(dir.file("Types"),
              {{"Name", etString, 20, 0, 0, true},
               {"Small", etInt16},
               {"Long", etInt32},
               {"Id", etInt32, 0, stAutoInc},
               {"Ratio", etFloat},
               {"Price", etFloat, 0, 21},
               {"Amount", etBCD, 0, 0, 2},
               {"Day", etDate},
               {"Hour", etTime},
               {"Stamp", etTimeStamp},
               {"Paid", etBoolean},
               {"Raw", etBytes, 6},
               {"Count", etUInt16},
               {"Big", etUInt32},
               {"Notes", etBlob, 0, 22},
               {"Picture", etBlob, 0, 26},
               {"Var", etVarBytes, 5}},
              {});
  TTestTable* t = Table("Types");
  t->Open();
  ASSERT_NE(t->Database(), nullptr);
  EXPECT_TRUE(t->Database()->Temporary());
  EXPECT_EQ(t->Database()->Directory(), dir.path());
  EXPECT_EQ(t->DBSession(), Session);
  EXPECT_TRUE(Session->Active());

  struct Expect {
    const char* name;
    TFieldType type;
    int size;
  };
  // The type depends on the subtype as well: etFloat with 21 becomes ftCurrency, and etBlob
  // becomes ftMemo with 22 and ftGraphic with 26. Strings and byte fields keep their declared
  // size, the BCD field reports its 2 decimals as size, and the others report 0.
  const std::vector<Expect> expected = {
      {"Name", ftString, 20}, {"Small", ftSmallint, 0}, {"Long", ftInteger, 0},  {"Id", ftAutoInc, 0},
      {"Ratio", ftFloat, 0},  {"Price", ftCurrency, 0}, {"Amount", ftBCD, 2},    {"Day", ftDate, 0},
      {"Hour", ftTime, 0},    {"Stamp", ftDateTime, 0}, {"Paid", ftBoolean, 0},  {"Raw", ftBytes, 6},
      {"Count", ftWord, 0},   {"Big", ftInteger, 0},    {"Notes", ftMemo, 0},    {"Picture", ftGraphic, 0},
      {"Var", ftBytes, 5}};
  ASSERT_EQ(t->FieldDefs().Count(), static_cast<int>(expected.size()));
  ASSERT_EQ(t->FieldCount(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    TFieldDef* def = t->FieldDefs()[static_cast<int>(i)];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(def->Name(), expected[i].name);
    EXPECT_EQ(def->DataType(), expected[i].type);
    EXPECT_EQ(def->Size(), expected[i].size);
    // Field numbers start at 1 while the definition list starts at 0.
    EXPECT_EQ(def->FieldNo(), static_cast<int>(i) + 1);
    EXPECT_EQ(t->Fields()[static_cast<int>(i)]->DataType(), expected[i].type);
  }
  EXPECT_TRUE(t->FieldDefs()[0]->Required());
  EXPECT_FALSE(t->FieldDefs()[1]->Required());
  EXPECT_EQ(t->FieldDefs()[6]->Precision(), 20);

  // Values go in and come back through the fields, the text bytes unchanged.
  t->Append();
  t->FieldByName("Name")->SetAsString("Zo\xEB M\xFCller");
  t->FieldByName("Small")->SetAsInteger(-12);
  t->FieldByName("Long")->SetAsInteger(123456);
  t->FieldByName("Ratio")->SetAsFloat(2.5);
  t->FieldByName("Price")->SetAsFloat(19.99);
  // Currency holds ten-thousandths, so this raw value is 123.45 and fits the two decimals of the
  // field without rounding.
  t->FieldByName("Amount")->SetAsCurrency(Currency::FromRaw(1234500));
  t->FieldByName("Day")->SetAsDateTime(EncodeDate(2026, 6, 20));
  t->FieldByName("Stamp")->SetAsDateTime(EncodeDate(2026, 6, 20) + EncodeTime(14, 30, 0, 0));
  t->FieldByName("Paid")->SetAsBoolean(true);
  // Above 32767, the limit of a signed 16-bit value, so a field read back as signed would come out
  // negative.
  t->FieldByName("Count")->SetAsInteger(65000);
  // The length is given because the second byte is a zero, which would otherwise end the string
  // after one byte.
  t->FieldByName("Var")->SetAsString(std::string("\x01\x00\xFE\x03\x04", 5));
  t->Post();
  t->Close();
  t->Open();
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Zo\xEB M\xFCller");
  EXPECT_EQ(t->FieldByName("Small")->AsInteger(), -12);
  EXPECT_EQ(t->FieldByName("Long")->AsInteger(), 123456);
  // Id was never assigned above; the 1 is given by the engine to the first record of an
  // auto-increment field.
  EXPECT_EQ(t->FieldByName("Id")->AsInteger(), 1);
  EXPECT_DOUBLE_EQ(t->FieldByName("Ratio")->AsFloat(), 2.5);
  EXPECT_DOUBLE_EQ(t->FieldByName("Price")->AsFloat(), 19.99);
  EXPECT_EQ(t->FieldByName("Amount")->AsCurrency().Raw(), 1234500);
  EXPECT_EQ(t->FieldByName("Day")->AsDateTime(), EncodeDate(2026, 6, 20));
  EXPECT_DOUBLE_EQ(t->FieldByName("Stamp")->AsDateTime(), EncodeDate(2026, 6, 20) + EncodeTime(14, 30, 0, 0));
  EXPECT_TRUE(t->FieldByName("Paid")->AsBoolean());
  EXPECT_EQ(t->FieldByName("Count")->AsInteger(), 65000);
  EXPECT_EQ(t->FieldByName("Var")->AsString(), std::string("\x01\x00\xFE\x03\x04", 5));
  EXPECT_TRUE(t->FieldByName("Hour")->IsNull());
  EXPECT_TRUE(t->FieldByName("Notes")->IsNull());
}

TEST_F(DataSetTest, TwoFieldsOfOneNameBecomeNameAndName_1) {
  CreateTable(dir.file("Twice"), {{"Name", etString, 10}, {"Other", etString, 10}}, {});
  {
    // The duplicate name is written straight into the table's field definitions. The block closes
    // this exclusive handle before the dataset opens the file.
    TDataFile table;
    table.SetFileName(dir.file("Twice"));
    table.SetExclusive(true);
    table.OpenFile();
    TFieldDefinition second;
    table.GetFieldDefinition(false, 2, second);
    second.Name = "Name";
    table.UpdateFieldDefinition(2, second);
    table.WriteFields();
    table.CloseFile();
  }
  TTestTable* t = Table("Twice");
  t->Open();
  ASSERT_EQ(t->FieldCount(), 2);
  EXPECT_EQ(t->Fields()[0]->FieldName(), "Name");
  EXPECT_EQ(t->Fields()[1]->FieldName(), "Name_1");
}

TEST_F(DataSetTest, AClosedTableReadsItsFieldDefinitionsAndLetsGoOfItsDatabase) {
  CreateGuests(dir.file("Guests"));
  Session->SetKeepConnections(false);
  TTestTable* t = Table("Guests");
  // Reading the definitions needs the file, so the table takes a database for the moment and gives
  // it up again. It stays inactive and has definitions but no field objects.
  t->FieldDefs().Update();
  ASSERT_EQ(t->FieldDefs().Count(), 4);
  EXPECT_EQ(t->FieldDefs()[2]->Name(), "Email");
  EXPECT_EQ(t->FieldDefs()[2]->Size(), 30);
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(t->FieldCount(), 0);
  EXPECT_EQ(t->Database(), nullptr);
  EXPECT_EQ(Session->DatabaseCount(), 0);
}

TEST_F(DataSetTest, AReadOnlyTableRefusesChangesAndAnExclusiveOneWritesWhenFlushed) {
  CreateGuests(dir.file("Guests"));
  TTestTable* t = Table("Guests");
  // CreateHandle reads Exclusive and ReadOnly when the table opens, so they have to be set while
  // it is closed. That is also why the table is closed before the switch to read-only below.
  t->Exclusive = true;
  EXPECT_EQ(MessageOf([&] { t->FlushBuffers(); }), "Cannot perform this operation on a closed dataset");
  t->Open();
  EXPECT_TRUE(t->CanModify());
  // The file size tells buffered from written: after the post in exclusive mode it is unchanged,
  // and it grows only with FlushBuffers.
  const size_t before = testsupport::ReadFileBytes(dir.file("Guests.DAT")).size();
  AddGuest(t, {"Ann", 2, "ann@mail", 1});
  EXPECT_EQ(testsupport::ReadFileBytes(dir.file("Guests.DAT")).size(), before);  // still buffered
  t->FlushBuffers();
  EXPECT_GT(testsupport::ReadFileBytes(dir.file("Guests.DAT")).size(), before);
  t->Close();

  t->Exclusive = false;
  t->ReadOnly = true;
  t->Open();
  EXPECT_FALSE(t->CanModify());
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(MessageOf([&] { t->Edit(); }), "Cannot modify a read-only dataset");
}

TEST_F(DataSetTest, ADatasetWithoutAHandleRaisesAndHoldsNoDatabase) {
  // TVDBDBDataSet without a CreateHandle of its own gets no table to work on. The failed open must
  // also give back the database it had taken, hence the checks on Database and DBFlags.
  TVDBDBDataSet plain;
  plain.SetDatabaseName(dir.path());
  EXPECT_EQ(MessageOf([&] { plain.Open(); }), SHandleError);
  EXPECT_FALSE(plain.Active());
  EXPECT_EQ(plain.Database(), nullptr);
  EXPECT_EQ(plain.DBFlags(), 0);
}

TEST_F(Cursor, NavigationWithTenBuffersFollowsEveryIndexOrder) {
  TTestTable* t = FilledGuests();
  TDataSource source(nullptr);
  source.SetDataSet(t);
  TDataLink link;
  link.SetDataSource(&source);
  // Ten buffers against 100 records make the walks scroll the window many times, in both
  // directions.
  link.SetBufferCount(10);
  EXPECT_EQ(t->BufferCount(), 10);
  EXPECT_EQ(t->RecordCount(), 100);

  for (const std::string index : {"", "ByEmail", "ByGroupSeats"}) {
    SCOPED_TRACE("index '" + index + "'");
    t->SwitchToIndex(index);
    t->First();
    const std::vector<std::string> expected = ExpectedOrder(index);
    EXPECT_EQ(NamesForward(t), expected);
    EXPECT_EQ(NamesBackward(t), expected);
    EXPECT_TRUE(t->IsSequenced());

    t->First();
    // Traced from record 0: 37 forward is index 37, record number 38; 20 back is index 17. From
    // there only 99 - 17 = 82 steps remain, so MoveBy(500) returns 82 and sets Eof.
    EXPECT_EQ(t->MoveBy(37), 37);
    EXPECT_EQ(t->FieldByName("Name")->AsString(), expected[37]);
    EXPECT_EQ(t->RecNo(), 38);
    EXPECT_EQ(t->MoveBy(-20), -20);
    EXPECT_EQ(t->FieldByName("Name")->AsString(), expected[17]);
    EXPECT_EQ(t->MoveBy(500), 82);
    EXPECT_TRUE(t->Eof());
    EXPECT_EQ(t->FieldByName("Name")->AsString(), expected[99]);

    // Record numbers take the cursor back where they were read.
    for (int n : {1, 55, 100, 10}) {
      t->SetRecNo(n);
      EXPECT_EQ(t->FieldByName("Name")->AsString(), expected[static_cast<size_t>(n - 1)]);
      EXPECT_EQ(t->RecNo(), n);
    }
  }
  // The source is local and the table lives on until TearDown, so the two are separated before the
  // source goes away.
  source.SetDataSet(nullptr);
}

TEST_F(Cursor, TheEngineRefusesAPostWithoutARequiredFieldOrWithADuplicateKey) {
  TTestTable* t = FilledGuests();
  t->Append();
  // Seats is left out, the one required field of Guests, and the e-mail is new, so the refusal can
  // only be about the missing value.
  t->FieldByName("Name")->SetAsString("Zelda");
  t->FieldByName("Email")->SetAsString("zelda@mail");
  // A record not yet posted has no place in the order, which RecNo reports as -1.
  EXPECT_EQ(t->RecNo(), -1);
  EXPECT_EQ(EngineCodeOf([&] { t->Post(); }), erValueRequired);
  // The new record stays as it was for the user to mend.
  EXPECT_EQ(t->State(), dsInsert);
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Zelda");

  t->FieldByName("Seats")->SetAsInteger(2);
  // The 100 guests use e000 to e099, so this address is taken whatever the shuffle gave.
  t->FieldByName("Email")->SetAsString("e005@mail");
  // Caught here and not through EngineCodeOf because the text is checked too: the dataset's
  // message puts the code in front of the engine's own message.
  try {
    t->Post();
    ADD_FAILURE() << "a duplicate e-mail was posted";
  } catch (const EVDBEngineError& e) {
    ASSERT_EQ(e.ErrorCount(), 1);
    EXPECT_EQ(e.Errors(0).ErrorCode(), erKeyViolation);
    EXPECT_EQ(e.Message(), "VDB Engine Error # 9729 " + e.Errors(0).Message());
  }
  EXPECT_EQ(t->State(), dsInsert);
  EXPECT_EQ(t->RecordCount(), 100);

  t->FieldByName("Email")->SetAsString("zelda@mail");
  // The same new record, kept through two refused posts, goes in once its values are mended.
  t->Post();
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(t->RecordCount(), 101);
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Zelda");
  EXPECT_GT(t->RecNo(), 0);
}

TEST_F(DataSetTest, InsertEditCancelAndDeleteGoThroughTheFrameworkProtocol) {
  CreateGuests(dir.file("Guests"));
  TTestTable* t = Table("Guests");
  t->Open();
  EXPECT_TRUE(t->IsEmpty());
  // Escape on a new row of an empty table.
  t->Insert();
  t->FieldByName("Name")->SetAsString("Ann");
  t->Cancel();
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_TRUE(t->IsEmpty());

  AddGuest(t, {"Ann", 2, "ann@mail", 1});
  AddGuest(t, {"Bob", 1, "bob@mail", 1});
  t->First();
  EXPECT_EQ(MessageOf([&] { t->FieldByName("Seats")->SetAsInteger(4); }), "Dataset not in edit or insert mode");

  // An edit holds the record's lock against another cursor until it ends.
  TTestTable* other = Table("Guests");
  other->Open();
  t->Edit();
  t->FieldByName("Seats")->SetAsInteger(5);
  // EngineCodeOf gives 0 when no engine error was raised, so this asks for some engine error
  // without fixing which. It comes quickly because CreateHandle sets the lock retries and wait to
  // 1.
  EXPECT_NE(EngineCodeOf([&] { other->Edit(); }), 0);
  EXPECT_EQ(other->State(), dsBrowse);
  t->Cancel();
  EXPECT_EQ(t->FieldByName("Seats")->AsInteger(), 2);
  other->Edit();
  other->FieldByName("Seats")->SetAsInteger(3);
  other->Post();

  // The buffer still holds the seats read before the other cursor posted. The refresh brings in
  // the 3, and the same is done for the other cursor later.
  t->Refresh();
  EXPECT_EQ(t->FieldByName("Seats")->AsInteger(), 3);
  t->Edit();
  t->FieldByName("Seats")->SetAsInteger(6);
  t->Post();
  other->Refresh();
  EXPECT_EQ(other->FieldByName("Seats")->AsInteger(), 6);

  t->Delete();
  EXPECT_EQ(t->RecordCount(), 1);
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Bob");
  other->Refresh();
  EXPECT_EQ(other->RecordCount(), 1);
}

TEST_F(Cursor, BookmarksReturnAndTellADeletedRecord) {
  TTestTable* t = FilledGuests();
  EXPECT_EQ(t->CompareBookmarks(nullptr, nullptr), 0);
  t->First();
  t->MoveBy(10);
  TBookmark tenth = t->GetBookmark();
  // An absent bookmark compares as greater than a present one, and two absent ones as equal.
  EXPECT_EQ(t->CompareBookmarks(nullptr, tenth), 1);
  EXPECT_EQ(t->CompareBookmarks(tenth, nullptr), -1);
  const std::string name = t->FieldByName("Name")->AsString();
  t->MoveBy(30);
  TBookmark fortieth = t->GetBookmark();
  // The bookmarks stand at positions 10 and 40 counted from 0, so the first is the lesser one.
  EXPECT_EQ(t->CompareBookmarks(tenth, fortieth), -1);
  EXPECT_EQ(t->CompareBookmarks(fortieth, tenth), 1);
  EXPECT_EQ(t->CompareBookmarks(tenth, tenth), 0);

  t->GotoBookmark(tenth);
  EXPECT_EQ(t->FieldByName("Name")->AsString(), name);
  EXPECT_TRUE(t->BookmarkValid(tenth));
  t->Delete();
  // The cursor lands on a neighbour, but the bookmarked record is gone.
  EXPECT_FALSE(t->BookmarkValid(tenth));
  EXPECT_TRUE(t->BookmarkValid(fortieth));
  t->FreeBookmark(tenth);
  t->FreeBookmark(fortieth);

  // A secondary index has bookmarks of its own size; the buffers follow.
  const int primarySize = t->BookmarkSize();
  // Bookmarks taken on the primary index are freed before the switch, because the new index uses
  // another bookmark size. They are not meant to be used across it.
  t->SwitchToIndex("ByGroupSeats");
  t->First();
  EXPECT_NE(t->BookmarkSize(), primarySize);
  t->MoveBy(5);
  TBookmark b = t->GetBookmark();
  const std::string there = t->FieldByName("Name")->AsString();
  t->Last();
  t->GotoBookmark(b);
  EXPECT_EQ(t->FieldByName("Name")->AsString(), there);
  t->FreeBookmark(b);
}

TEST_F(Cursor, KeyBuffersSetARangeOnALeadingFieldOfATwoFieldIndex) {
  TTestTable* t = FilledGuests("ByGroupSeats");
  t->First();
  EXPECT_EQ(t->IndexFieldCount(), 2);
  // Only Group gets a value and Seats is left open, so the range covers group 3 with any number of
  // seats: guests 3, 10, 17 up to 94, 14 in all.
  t->SetKeyFields(kiRangeStart, {3});
  t->SetKeyFields(kiRangeEnd, {3});
  t->ApplyRange();
  std::vector<std::string> expected;
  for (const Guest& g : guests)
    if (g.group == 3) expected.push_back(g.name);
  std::vector<std::string> got;
  for (t->First(); !t->Eof(); t->Next()) {
    EXPECT_EQ(t->FieldByName("Group")->AsInteger(), 3);
    got.push_back(t->FieldByName("Name")->AsString());
  }
  // Within the range the index orders by seats, while expected follows insertion. Sorting both
  // compares which guests are in it, not their order.
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(t->RecordCount(), static_cast<int>(expected.size()));
  // Record numbers count within the range.
  t->Last();
  EXPECT_EQ(t->RecNo(), static_cast<int>(expected.size()));
  t->SetRecNo(2);
  EXPECT_EQ(t->RecNo(), 2);
  EXPECT_EQ(t->FieldByName("Group")->AsInteger(), 3);
  // The same key buffers again: nothing to do.
  EXPECT_FALSE(t->SetCursorRange());

  // Returns whether there was a range to remove: true the first time, false the second.
  EXPECT_TRUE(t->ResetCursorRange());
  EXPECT_FALSE(t->ResetCursorRange());
  t->First();
  EXPECT_EQ(t->RecordCount(), 100);
}

TEST_F(Cursor, TheKeyStateAcceptsIndexFieldsOnlyAndCancelGivesTheBufferBack) {
  TTestTable* t = FilledGuests("ByGroupSeats");
  t->FieldByName("Group")->SetReadOnly(true);
  // The second argument asks for an empty buffer. The later calls pass false and find the value
  // that was posted before.
  t->SetKeyBuffer(kiRangeStart, true);
  EXPECT_EQ(t->State(), dsSetKey);
  // A read-only index field takes a key value.
  t->FieldByName("Group")->SetAsInteger(4);
  EXPECT_EQ(MessageOf([&] { t->FieldByName("Email")->SetAsString("x"); }),
            "Field 'Email' is not indexed and cannot be modified");
  // In this state Post keeps the key buffer and returns to browsing; no record is written.
  t->Post();
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_TRUE(t->GetKeyBuffer(kiRangeStart)->Modified);

  t->SetKeyBuffer(kiRangeStart, false);
  EXPECT_EQ(t->FieldByName("Group")->AsInteger(), 4);
  t->FieldByName("Group")->SetAsInteger(6);
  // Gives up the 6 but not the whole buffer: the next look finds the 4 from the last post.
  t->Cancel();
  t->SetKeyBuffer(kiRangeStart, false);
  EXPECT_EQ(t->FieldByName("Group")->AsInteger(), 4);
  t->Cancel();
  EXPECT_EQ(t->State(), dsBrowse);
}

TEST_F(DataSetTest, CalculatedFieldsLiveBesideTheRecordAndOldValuesComeFromTheFile) {
  CreateGuests(dir.file("Guests"));
  TTestTable* t = Table("Guests");
  // Builds a persistent field owned by the table. Attaching it to the dataset comes last, when its
  // name and size are set. Since fields exist before Open, none are generated, and Group, not
  // listed here, is missing from the four.
  auto field = [&](TField* f, const char* name, int size = 0) {
    if (size) f->SetSize(size);
    f->SetFieldName(name);
    f->SetDataSet(t);
    return f;
  };
  field(new TStringField(t), "Name", 20);
  field(new TSmallintField(t), "Seats");
  field(new TStringField(t), "Email", 30);
  TField* label = field(new TStringField(t), "Label", 40);
  label->SetFieldKind(fkCalculated);
  std::string calcError;
  t->OnCalcFields = [&](TDataSet* d) {
    d->FieldByName("Label")->SetAsString(d->FieldByName("Name")->AsString() + " x" +
                                         d->FieldByName("Seats")->AsString());
    // While calculating, an ordinary field must not be assigned. The error is caught inside the
    // handler so that the calculation goes through; calcError keeps the result of the latest call.
    calcError = MessageOf([&] { d->FieldByName("Seats")->SetAsInteger(9); });
  };
  t->Open();
  EXPECT_FALSE(t->DefaultFields());
  EXPECT_EQ(t->FieldCount(), 4);
  t->Append();
  t->FieldByName("Name")->SetAsString("Ann");
  t->FieldByName("Seats")->SetAsInteger(2);
  t->FieldByName("Email")->SetAsString("ann@mail");
  t->Post();
  EXPECT_EQ(label->AsString(), "Ann x2");
  EXPECT_EQ(calcError, "Dataset not in edit or insert mode");

  t->Edit();
  t->FieldByName("Seats")->SetAsInteger(5);
  // Assigning Seats during the edit recalculates the label at once, before any post.
  EXPECT_EQ(label->AsString(), "Ann x5");
  // The old value is read from the stored record, so it stays 2 during the edit and becomes 5 with
  // the post.
  EXPECT_EQ(t->FieldByName("Seats")->OldValue(), Variant(2));
  t->Post();
  EXPECT_EQ(t->FieldByName("Seats")->OldValue(), Variant(5));
  t->Close();
  EXPECT_EQ(t->FieldCount(), 4);  // persistent fields stay
}

TEST_F(Cursor, FiltersOrPhysicalOrderMakeTheDatasetUnsequenced) {
  TTestTable* t = FilledGuests();
  EXPECT_TRUE(t->IsSequenced());
  // Switching filtering on is enough: no filter text is set, and still the dataset no longer
  // counts as sequenced.
  t->SetFiltered(true);
  EXPECT_FALSE(t->IsSequenced());
  t->SetFiltered(false);
  EXPECT_TRUE(t->IsSequenced());

  // A table without a primary key runs in physical order, where record
  // numbers count deleted slots too.
  CreateTable(dir.file("Loose"), {{"Name", etString, 10}}, {});
  TTestTable* loose = Table("Loose");
  loose->Open();
  EXPECT_FALSE(loose->IsSequenced());
}

}  // namespace
}  // namespace dstest

namespace dstest {
namespace {

TEST(DataSetHooks, AnExceptionThatMustNotPassOnGoesToTheInstalledDisplay) {
  std::string shown;
  TObject* sender = nullptr;
  TObject me;
  SetHandleExceptionHook([&](TObject* s) {
    sender = s;
    try {
      // Rethrows the exception being handled, to get at its message. This works only because
      // HandleException is called from within a catch block.
      throw;
    } catch (const Exception& e) {
      shown = e.Message();
    }
  });
  try {
    throw EDatabaseError("Seats must be a number");
  } catch (...) {
    HandleException(&me);
  }
  // The hook refers to local variables of this test, so it has to be removed before they go out of
  // scope.
  SetHandleExceptionHook(nullptr);
  EXPECT_EQ(shown, "Seats must be a number");
  EXPECT_EQ(sender, &me);
}

}  // namespace
}  // namespace dstest
