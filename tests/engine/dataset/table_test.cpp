// The table component as the planner and the controls use it: tables created
// from field and index definitions, opened by database and table name,
// indexed by name or fields, searched by key, limited by ranges and by a
// master, locked, and maintained (emptied, deleted, renamed, copied, indexes
// added and removed).
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "engine/storage/filehandler.h"
#include "engine/storage/vdberrors.h"
#include "engine/storage/writejournal.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/scope.h"
#include "platform/rtl/stringlist.h"
#include "tests/engine/dataset/dataset_fixture.h"
#include "tests/support/tempdir.h"

namespace {

using dstest::Column;

using namespace vdb;

// Runs f and hands back the text of the database error it raises. A call that returns normally
// gives a marker text instead of an empty string, so a comparison with the expected message fails
// readably. An exception of another type is not caught here and fails the test by itself.
template <class F>
std::string MessageOf(F f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// Turns an engine error into a number the tests can compare: the code of the first entry, or -1
// when the error carries no entries. Zero means that the call returned, so a check for "not 0"
// proves that the engine refused but leaves open which refusal it was.
template <class F>
int EngineCodeOf(F f) {
  try {
    f();
  } catch (const EVDBEngineError& e) {
    return e.ErrorCount() >= 1 ? static_cast<int>(e.Errors(0).ErrorCode()) : -1;
  }
  return 0;
}

// Gives the bare names with their case kept. As a set they compare regardless of the order in
// which the directory is listed, and a file too many fails the comparison just as a missing one
// does.
std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { InitDatasetLayer(); }
  // The order matters: data sources point at tables, and both belong to the dataset layer, so the
  // sources go first, then the tables, then the layer. The directory is a member of the fixture
  // and outlives this call, so tables that are still open can close their files.
  void TearDown() override {
    sources.clear();
    tables.clear();
    ShutdownDatasetLayer();
  }

  // Each call makes a separate component, also for a name used before, which is how a test gets a
  // second user of the same files. The fixture owns it; the plain pointer stays good until
  // TearDown, because the vector holds pointers and its growth does not move the table itself.
  TVDBTable* NewTable(const std::string& name) {
    tables.push_back(std::make_unique<TVDBTable>());
    TVDBTable* t = tables.back().get();
    t->SetDatabaseName(dir.path());
    t->SetTableName(name);
    return t;
  }

  // Wraps a dataset for a link or a master. The source is held by the fixture like the tables are,
  // so a local link that attaches to it has to detach before the test body ends.
  TDataSource* SourceOf(TDataSet* dataSet) {
    sources.push_back(std::make_unique<TDataSource>(nullptr));
    sources.back()->SetDataSet(dataSet);
    return sources.back().get();
  }

  // The guest list's shape: an auto-increment key, text, numbers, a flag, money,
  // a date, a memo and a float, with an unnamed primary index on RecordID and secondary
  // indexes without options.
  static void DefineGuests(TVDBTable* t) {
    // Clearing first lets a test call this on a component that already has definitions, for
    // instance one that was open before. The order of the fields counts as well: RecordID becomes
    // field 1 and LastN field 2, the number that the lookup cursor test passes to the engine.
    t->FieldDefs().Clear();
    t->FieldDefs().Add("RecordID", ftAutoInc);
    t->FieldDefs().Add("LastN", ftString, 30);
    t->FieldDefs().Add("FirstN", ftString, 20);
    t->FieldDefs().Add("Group", ftInteger);
    t->FieldDefs().Add("Attend", ftBoolean);
    t->FieldDefs().Add("Gift", ftCurrency);
    t->FieldDefs().Add("PartyDate", ftDate);
    t->FieldDefs().Add("Notes", ftMemo);
    t->FieldDefs().Add("Budget", ftFloat);
    t->IndexDefs().Clear();
    // The primary index stands first, and tests read it back at position 0. Having no name, it is
    // counted by IndexDefs but left out by GetIndexNames: the three definitions here give two
    // names.
    t->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    t->IndexDefs().Add("LastN", "LastN", {});
    t->IndexDefs().Add("Group", "Group", {});
  }

  // RecordID is left to the table, which numbers the guests from 1 in the order of the calls. The
  // fields not set here stay null, and the new record remains the current one after the post.
  static void AddGuest(TVDBTable* t, const std::string& last, const std::string& first, int group) {
    t->Append();
    t->FieldByName("LastN")->SetAsString(last);
    t->FieldByName("FirstN")->SetAsString(first);
    t->FieldByName("Group")->SetAsInteger(group);
    t->Post();
  }

  // GuestLst.dat with six guests, open on its primary index.
  TVDBTable* Guests(const std::string& name = "GuestLst.dat") {
    // The guests are added in no alphabetical order so that the indexes give visibly different
    // sequences. With their record IDs, LastN order is Adler 2, Baker 5, Keller 4, Moreau 1, Smith
    // 3, Smythe 6; Group order is 2 and 5, then 1, 3 and 6, then 4. The table comes back standing
    // on Smythe. Calling this again for the same name replaces the files, provided that no
    // component has them open.
    TVDBTable* t = NewTable(name);
    DefineGuests(t);
    t->CreateTable();
    t->Open();
    AddGuest(t, "Moreau", "Anne", 2);
    AddGuest(t, "Adler", "Ben", 1);
    AddGuest(t, "Smith", "Cara", 2);
    AddGuest(t, "Keller", "Dan", 3);
    AddGuest(t, "Baker", "Eve", 1);
    AddGuest(t, "Smythe", "Finn", 2);
    return t;
  }

  testsupport::TempDir dir;
  std::vector<std::unique_ptr<TVDBTable>> tables;
  std::vector<std::unique_ptr<TDataSource>> sources;
};

// ---- construction, creation and opening ----------------------------------------------------------

TEST_F(TableTest, ANewTableHasTheSettingsEveryPlannerTableReliesOn) {
  TVDBTable t;
  EXPECT_EQ(t.LockRetryCount(), 15);
  EXPECT_EQ(t.LockWaitTime(), 100);
  EXPECT_FALSE(t.Exclusive());
  EXPECT_FALSE(t.InMemory());
  EXPECT_FALSE(t.StrictChangeDetection());
  EXPECT_FALSE(t.ForceBufferFlush());
  EXPECT_EQ(t.EngineVersion(), "1.18");
  // Assigning the engine version is accepted without an error and has no effect: the property goes
  // on reporting the built-in value.
  t.SetEngineVersion("9.99");
  EXPECT_EQ(t.EngineVersion(), "1.18");
  EXPECT_EQ(t.IndexDefs().Count(), 0);
  EXPECT_EQ(t.MasterSource(), nullptr);
}

// The files take their base name as it was typed and an upper-case extension each, whatever
// extension the table name had. Definitions are then read back through a second component, since
// the first would still hold the ones it was given.
TEST_F(TableTest, CreateTableMakesTheThreeFilesThatTheTableNameFindsIgnoringCase) {
  TVDBTable* t = NewTable("GuestLst.dat");
  EXPECT_FALSE(t->Exists());
  DefineGuests(t);
  t->CreateTable();
  // Creating leaves the component closed; a caller has to open it as a separate step.
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"GuestLst.DAT", "GuestLst.IDX", "GuestLst.BLB"}));
  EXPECT_TRUE(t->Exists());

  // Another spelling of the name finds the same files.
  TVDBTable* other = NewTable("GUESTLST.dat");
  EXPECT_TRUE(other->Exists());
  other->Open();
  EXPECT_EQ(other->RecordCount(), 0);

  // A size is expected for the text fields only. The other types, the memo included, report 0
  // because their size is not part of the definition.
  struct Expect {
    const char* name;
    TFieldType type;
    int size;
  };
  const std::vector<Expect> expected = {{"RecordID", ftAutoInc, 0}, {"LastN", ftString, 30}, {"FirstN", ftString, 20},
                                        {"Group", ftInteger, 0},    {"Attend", ftBoolean, 0}, {"Gift", ftCurrency, 0},
                                        {"PartyDate", ftDate, 0},   {"Notes", ftMemo, 0},
                                        {"Budget", ftFloat, 0}};
  ASSERT_EQ(other->FieldDefs().Count(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(other->FieldDefs()[static_cast<int>(i)]->Name(), expected[i].name);
    EXPECT_EQ(other->FieldDefs()[static_cast<int>(i)]->DataType(), expected[i].type);
    EXPECT_EQ(other->FieldDefs()[static_cast<int>(i)]->Size(), expected[i].size);
  }
  // Opening has already filled the field definitions, but the index definitions are asked for
  // explicitly before they are looked at.
  other->IndexDefs().Update();
  ASSERT_EQ(other->IndexDefs().Count(), 3);
  EXPECT_EQ(other->IndexDefs()[0]->Name(), "");
  EXPECT_EQ(other->IndexDefs()[0]->Fields(), "RecordID");
  EXPECT_EQ(other->IndexDefs()[0]->Options(), (TIndexOptions{ixPrimary, ixUnique}));
  EXPECT_EQ(other->IndexDefs()[1]->Name(), "LastN");
  EXPECT_EQ(other->IndexDefs()[1]->Options(), TIndexOptions{});
  EXPECT_EQ(other->IndexDefs()[2]->Fields(), "Group");
  EXPECT_EQ(other->UserMajorVersion(), "1");

  TStringList names;
  other->GetIndexNames(&names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], "LastN");
  EXPECT_EQ(names[1], "Group");
}

// The first table is written in capitals and the second in mixed case. On a file system that tells
// case apart, both sets could lie side by side, so the directory listing proves that the old set
// was found by its name regardless of case and removed.
TEST_F(TableTest, CreateTableReplacesTheFilesOfAnExistingTableUnderAnyCase) {
  TVDBTable* t = Guests("GUESTLST.DAT");
  DefineGuests(t);
  // The component that has the table open may not create it again. The count that follows shows
  // that this refusal came before the files were touched.
  EXPECT_NE(MessageOf([&] { t->CreateTable(); }).find("Cannot perform this operation on an open dataset"),
            std::string::npos);
  EXPECT_EQ(t->RecordCount(), 6);
  t->Close();
  // A stale BLOB file of an older layout is taken away as well.
  TVDBTable* again = NewTable("GuestLst.dat");
  again->FieldDefs().Add("RecordID", ftAutoInc);
  again->FieldDefs().Add("LastN", ftString, 30);
  again->IndexDefs().Clear();
  again->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
  again->CreateTable();
  // The new definitions have no memo field, so the table needs no BLOB file. Two names in the
  // listing therefore mean that the old GUESTLST files are gone, their .BLB among them.
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"GuestLst.DAT", "GuestLst.IDX"}));
  again->Open();
  EXPECT_EQ(again->RecordCount(), 0);
  EXPECT_EQ(again->FieldCount(), 2);
}

TEST_F(TableTest, CreateTableRefusesDefinitionsTheEngineCannotKeepAndLeavesAnExistingTableAlone) {
  // Each case starts from the valid guest definitions and spoils one thing, so the error can come
  // from that change alone. Where the engine finds the fault, the code is compared; where the
  // field lookup does, the message is.
  struct Case {
    const char* what;
    std::function<void(TVDBTable*)> change;
    int code;            // engine error, or 0 for the message below
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no index definitions", [](TVDBTable* t) { t->IndexDefs().Clear(); }, erIndexLimit, ""},
      {"a first index without fields",
       [](TVDBTable* t) {
         t->IndexDefs().Clear();
         t->IndexDefs().Add("", "", {ixPrimary});
       },
       erInvalidKeySize, ""},
      {"a text of 300 characters", [](TVDBTable* t) { t->FieldDefs().Add("Long", ftString, 300); },
       erInvalidFieldDefinition, ""},
      {"an index on a field the table lacks", [](TVDBTable* t) { t->IndexDefs().Add("ByCity", "City", {}); }, 0,
       "Field 'City' not found"},
      // More definitions than a table can hold are refused before any is encoded.
      {"1025 fields",
       [](TVDBTable* t) {
         while (t->FieldDefs().Count() < 1025) t->FieldDefs().Add("X" + std::to_string(t->FieldDefs().Count()), ftInteger);
       },
       erFieldLimit, ""},
      {"a primary and 33 secondary indexes",
       [](TVDBTable* t) {
         while (t->IndexDefs().Count() < 34) t->IndexDefs().Add("I" + std::to_string(t->IndexDefs().Count()), "Group", {});
       },
       erIndexLimit, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory of its own for each case keeps the later check honest: a file found there could
    // only come from this refused creation.
    testsupport::TempDir fresh;
    TVDBTable t;
    // The component's name appears in front of the message, so the expected text below begins with
    // "Guests: ".
    t.SetName("Guests");
    t.SetDatabaseName(fresh.path());
    t.SetTableName("GuestLst.dat");
    DefineGuests(&t);
    // The changes count on from the nine fields and three indexes already defined. The field case
    // adds X9 to X1024 and ends at 1025; the index case adds I3 to I33 and ends at 34, which is
    // the primary and 33 others.
    c.change(&t);
    if (c.code != 0) {
      EXPECT_EQ(EngineCodeOf([&] { t.CreateTable(); }), c.code);
    } else {
      EXPECT_EQ(MessageOf([&] { t.CreateTable(); }), std::string("Guests: ") + c.message);
    }
    EXPECT_TRUE(FilesIn(fresh.path()).empty());
  }

  // Refused definitions do not take an existing table's files away.
  TVDBTable* t = Guests();
  t->Close();
  TVDBTable* bad = NewTable("GuestLst.dat");
  DefineGuests(bad);
  bad->IndexDefs().Add("9Bad", "FirstN", {});
  // The name that starts with a digit is refused while a good table of that name exists. The
  // definitions must be checked before the old files are removed, or the six guests would be lost
  // to a mistake in a definition.
  EXPECT_EQ(EngineCodeOf([&] { bad->CreateTable(); }), erInvalidIndexName);
  t->Open();
  EXPECT_EQ(t->RecordCount(), 6);
}

TEST_F(TableTest, CreateTableWithoutFieldDefinitionsTakesThePersistentDataFieldsOnly) {
  TVDBTable* t = NewTable("Who.DAT");
  // No field definitions are added in this test. The table's layout has to come from the field
  // objects attached to the component, which get their name and size before they are handed to the
  // dataset.
  auto* id = CreateFieldOfType(ftAutoInc, t);
  id->SetFieldName("RecordID");
  id->SetDataSet(t);
  auto* name = CreateFieldOfType(ftString, t);
  name->SetFieldName("Payer");
  name->SetSize(25);
  name->SetDataSet(t);
  auto* total = CreateFieldOfType(ftCurrency, t);
  total->SetFieldName("Total");
  // A calculated field has its value worked out and takes no place in a record. Creation has to
  // leave it out, so the table opened below has two fields where the component has three.
  total->SetCalculated(true);
  total->SetDataSet(t);
  t->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
  t->CreateTable();

  TVDBTable* check = NewTable("Who.DAT");
  check->Open();
  ASSERT_EQ(check->FieldDefs().Count(), 2);
  EXPECT_EQ(check->FieldDefs()[1]->Name(), "Payer");
  EXPECT_EQ(check->FieldDefs()[1]->Size(), 25);
}

TEST_F(TableTest, OpeningNeedsATableNameAndAnExistingTable) {
  TVDBTable* t = NewTable("");
  EXPECT_EQ(MessageOf([&] { t->Open(); }), "Missing table name.");
  EXPECT_FALSE(t->Active());
  // A failed open must let go of the database again. A component that kept it would look connected
  // although it is closed.
  EXPECT_EQ(t->Database(), nullptr);

  TVDBTable* missing = NewTable("Nowhere.dat");
  EXPECT_NE(EngineCodeOf([&] { missing->Open(); }), 0);
  EXPECT_FALSE(missing->Active());
  EXPECT_EQ(missing->Database(), nullptr);
  EXPECT_FALSE(missing->Exists());
}

TEST_F(TableTest, AnEncryptedTableOpensWhenItsDatabasesSessionSuppliesThePassword) {
  Session->Open();
  {
    // The file is made through the engine directly, which takes the password as an argument. The
    // enclosing block matters: the exclusive handle has to be gone before the table below tries to
    // open the same file.
    TDataFile file;
    file.SetFileName(dir.file("Secret"));
    file.SetExclusive(true);
    std::vector<TFieldDefinition> fields(1);
    fields[0].FieldNumber = 1;
    fields[0].Name = "Name";
    fields[0].FieldType = etString;
    fields[0].DeclaredSize = 10;
    std::vector<TKeyDefinition> keys(1);
    keys[0].FieldNumbers[0] = 1;
    keys[0].Unique = 1;
    file.CreateDataFile(0, 0, 0, 0, true, "swordfish", "", 512, fields, keys, false);
  }
  TVDBTable* t = NewTable("Secret.dat");
  int asked = 0;
  // This handler supplies nothing and declines to continue, so the open gives up after asking once
  // and reports that a password is required.
  Session->OnPassword = [&](TObject*, bool& Continue) {
    ++asked;
    Continue = false;
  };
  EXPECT_EQ(EngineCodeOf([&] { t->Open(); }), erPasswordRequired);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(t->Active());
  // Here the password is added to the session and Continue asks for another try, so the same Open
  // call succeeds. The count reaches 2: one question from the refused open and one from this one,
  // since the second try finds the password in the session.
  Session->OnPassword = [&](TObject*, bool& Continue) {
    ++asked;
    Session->AddPassword("swordfish");
    Continue = true;
  };
  t->Open();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(t->Encrypted());
  // The handler refers to a local variable of this test, while the session lives on after the body
  // returns, so it is taken off again.
  Session->OnPassword = nullptr;
}

// Two kinds of settings are told apart. Those that decide which files are opened and how must not
// change under an open handle, so they are refused and keep their old value. The lock settings are
// passed on to the open handle at once.
TEST_F(TableTest, SettingsOfTheFilesAreRefusedWhileOpenAndLockSettingsReachTheOpenTable) {
  TVDBTable* t = Guests();
  const std::string open = "Cannot perform this operation on an open dataset";
  EXPECT_NE(MessageOf([&] { t->SetTableName("Other.dat"); }).find(open), std::string::npos);
  EXPECT_NE(MessageOf([&] { t->SetExclusive(true); }).find(open), std::string::npos);
  EXPECT_NE(MessageOf([&] { t->SetReadOnly(true); }).find(open), std::string::npos);
  EXPECT_NE(MessageOf([&] { t->SetInMemory(true); }).find(open), std::string::npos);
  EXPECT_NE(MessageOf([&] { t->SetDatabaseName("/tmp"); }).find(open), std::string::npos);
  EXPECT_EQ(t->TableName(), "GuestLst.dat");
  t->SetLockRetryCount(3);
  t->SetLockWaitTime(7);
  EXPECT_EQ(t->Handle()->LockRetryCount, 3);
  EXPECT_EQ(t->Handle()->LockWaitTime, 7);
}

TEST_F(TableTest, AnExclusiveOpenKeepsOthersOutAndATableInUseIsNotReplaced) {
  TVDBTable* t = Guests();
  // Exclusive is one of the settings refused on an open table, hence the close before each change
  // of it in this test.
  t->Close();
  t->SetExclusive(true);
  t->Open();
  TVDBTable* other = NewTable("GuestLst.dat");
  EXPECT_NE(EngineCodeOf([&] { other->Open(); }), 0);
  EXPECT_FALSE(other->Active());
  t->Close();
  t->SetExclusive(false);
  t->Open();
  // Opening and closing the second component first shows that the table can be shared again. The
  // refusal below then comes from the first component's open table and not from a leftover
  // exclusive setting.
  other->Open();
  other->Close();

  // Creating the table again while it is open elsewhere is refused, and the
  // open table keeps its records.
  DefineGuests(other);
  EXPECT_NE(EngineCodeOf([&] { other->CreateTable(); }), 0);
  // The refresh makes the open table look at its files again, and the names are read as well as
  // counted, so an emptied or replaced table would not go unnoticed.
  t->Refresh();
  EXPECT_EQ(t->RecordCount(), 6);
  EXPECT_EQ(Column(t, "LastN").size(), 6u);
}

// The format and user versions can be asked for with the table closed, and the value must be the
// same as the one given after opening. The physical record count needs an open table and raises
// otherwise.
TEST_F(TableTest, TheHeaderFactsComeFromTheOpenTableAndTheVersionsAlsoFromAClosedOne) {
  TVDBTable* t = Guests();
  t->Close();
  const std::string format = t->VersionNum();
  EXPECT_FALSE(format.empty());
  EXPECT_EQ(t->UserMajorVersion(), "1");
  EXPECT_EQ(t->UserMinorVersion(), "0");
  EXPECT_NE(MessageOf([&] { t->PhysicalRecordCount(); }).find("closed dataset"), std::string::npos);
  t->Open();
  EXPECT_EQ(t->VersionNum(), format);
  EXPECT_EQ(t->PhysicalRecordCount(), 6);
  EXPECT_EQ(t->LanguageID(), 0);
  EXPECT_EQ(t->SortID(), 0);
  EXPECT_EQ(t->BLOBBlockSize(), 512u);
  EXPECT_FALSE(t->Encrypted());
  EXPECT_EQ(t->Password(), "");
  EXPECT_EQ(t->Description(), "");
  EXPECT_GT(t->LastUpdated(), 0.0);
  EXPECT_EQ(t->FilterOptimizeLevel(), foNone);
}

TEST_F(TableTest, AReadOnlyTableCannotBeModified) {
  Guests()->Close();
  TVDBTable* t = NewTable("GuestLst.dat");
  t->SetReadOnly(true);
  t->Open();
  EXPECT_TRUE(t->ReadOnly());
  EXPECT_FALSE(t->CanModify());
  EXPECT_THROW(t->Edit(), EDatabaseError);
  EXPECT_EQ(t->RecordCount(), 6);
  t->Close();

  // Files nobody may write open read-only without being asked, and say so.
  TVDBTable* plain = NewTable("GuestLst.dat");
  // The write permission is taken from the three files together, since the table is made of all of
  // them. This component never had ReadOnly set; it must find out while opening and then refuse an
  // insert just as the one above refused an edit.
  for (const char* ext : {".DAT", ".IDX", ".BLB"})
    ASSERT_EQ(chmod((dir.path() + "/GuestLst" + ext).c_str(), 0444), 0);
  plain->Open();
  EXPECT_TRUE(plain->ReadOnly());
  EXPECT_FALSE(plain->CanModify());
  EXPECT_THROW(plain->Insert(), EDatabaseError);
  EXPECT_EQ(plain->RecordCount(), 6);
  plain->Close();
  for (const char* ext : {".DAT", ".IDX", ".BLB"})
    ASSERT_EQ(chmod((dir.path() + "/GuestLst" + ext).c_str(), 0644), 0);
}

// A change posted while writes fail (a full disk) is reported as a write
// error. When its commit had not begun, the record stays in edit or insert
// mode with what was typed: posting it again says the same while there is
// still no room and stores it once there is, and a cancel drops it. When its
// commit had begun to reach the files, the change stands (it is finished once
// there is room) and the record leaves edit mode, so that nothing is posted
// twice. No call blames another file or a record gone missing, and the
// change lands once, on the record it was made to.
TEST_F(TableTest, APostThatFoundNoRoomIsReportedAndPostedAgainOnceThereIsRoom) {
  // One way for the disk to be full. What a test run expects afterwards hangs on begun: false
  // means that the typed record is kept for another post, true means that the change already
  // stands.
  struct Failure {
    const char* name;
    const char* ext;  // the file whose writes fail, from its nth write on
    int nth;
    bool begun;  // the commit reached the files before the failure
  };
  // The data file appears twice because its first write is the dividing line. If that one fails,
  // nothing of the commit is in the table's files; if it succeeds and the second fails, the commit
  // is under way and has to be completed.
  const Failure failures[] = {{"spill file", ".TXJ", 1, false},
                              {"data file's first write", ".DAT", 1, false},
                              {"data file's second write", ".DAT", 2, true}};
  // The order of these enumerators shows up in the failure texts, which print them as numbers:
  // change 1 is the edit of the indexed name, change 2 the appended record.
  enum class Change { Plain, KeyOfTheCursorsIndex, NewRecord };
  enum class Then { PostWithRoom, PostFullThenWithRoom, Cancel };
  // Installs a hook that makes writes fail from the nth on. With nth 2 the first matching write
  // passes and the second and later ones fail, so the disk stays full until unarm is called. The
  // spill file is written by the journal and needs the journal's own hook; other files are matched
  // by the end of their name.
  auto arm = [](const std::string& ext, int nth) {
    // The counter is shared through a pointer because the hook is kept after this function
    // returns. A plain local captured by reference would be gone by the first write.
    auto seen = std::make_shared<int>(0);
    if (ext == ".TXJ") {
      TWriteJournal::SetWriteFailureForTesting([nth, seen](Int64, size_t) { return ++*seen >= nth; });
      return;
    }
    TFileHandler::SetWriteFailureForTesting([ext, nth, seen](const TFileHandler& f, Int64, Integer) {
      const std::string name = f.FileName();
      // The name is tested before the counter goes up, so writes to other files neither fail nor
      // use up a count.
      return name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0 &&
             ++*seen >= nth;
    });
  };
  // Clears both hooks, whichever one was set, so callers need not remember which file they made
  // fail.
  auto unarm = [] {
    TFileHandler::SetWriteFailureForTesting(nullptr);
    TWriteJournal::SetWriteFailureForTesting(nullptr);
  };
  // The error has to name one of the table's own files. The spill file is an inner matter of the
  // journal, and its name must not reach the user even when it was the file that could not be
  // written.
  auto expectWriteError = [](const std::string& what, const std::function<void()>& post) {
    try {
      post();
      ADD_FAILURE() << what << ": the post returned on a full disk";
    } catch (const EVDBEngineError& e) {
      EXPECT_EQ(e.Errors(0).ErrorCode(), erWriteError) << what << ": " << e.Message();
      EXPECT_NE(e.Message().find("/GuestLst."), std::string::npos) << what << ": " << e.Message();
      EXPECT_EQ(e.Message().find(".TXJ"), std::string::npos) << what << ": " << e.Message();
    }
  };
  // Another process edits the record the change was made to (found by its
  // last name): nothing of the failed post holds it.
  auto anotherProcessEdits = [this](const std::string& lastName) {
    // A real process is used so that the record lock is tried from outside this one. The child is
    // a copy of this process, hooks included, so it may be started only after unarm; otherwise its
    // writes would be set to fail as well.
    const pid_t child = fork();
    if (child == 0) {
      // The exit code tells how far the child came: 1 when the table did not open, 2 when the
      // record was not found, 3 when it could not be edited, 0 when all went through. The caller
      // gets -1 if the child did not exit normally.
      int status = 1;
      try {
        TVDBTable other;
        other.SetDatabaseName(dir.path());
        other.SetTableName("GuestLst.dat");
        other.Open();
        status = 2;
        if (other.Locate("LastN", Variant(lastName), {})) {
          status = 3;
          other.Edit();
          other.Cancel();
          other.Close();
          status = 0;
        }
      } catch (...) {
      }
      // Leaves without running the destructors and the test framework's ending that the child
      // inherited from the parent; those are the parent's to run.
      _exit(status);
    }
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  };
  for (const Failure& failure : failures) {
    for (const Change change : {Change::Plain, Change::KeyOfTheCursorsIndex, Change::NewRecord}) {
      // Of the 27 combinations 21 are run: nine for each of the two failures before the commit
      // began, and three for the one after it, where there is nothing left to post or cancel.
      for (const Then then : {Then::PostWithRoom, Then::PostFullThenWithRoom, Then::Cancel}) {
        // A change that stands is not posted again.
        if (failure.begun && then != Then::PostWithRoom) continue;
        const std::string what = std::string(failure.name) + ", change " + std::to_string(int(change)) +
                                 ", then " + std::to_string(int(then));
        SCOPED_TRACE(what);
        // Makes the six guests afresh in the same directory on each round. This works because the
        // round before ended by closing its table, which creating the files again requires.
        TVDBTable* t = Guests();
        // On the LastN index Keller (the third of six) becomes Zorn, the
        // last: the change moves the record within the cursor's order.
        if (change == Change::KeyOfTheCursorsIndex) t->SetIndexName("LastN");
        // For a new record both names become Zorn, the last name here as the record is started and
        // the first name below. That gives the row "Zorn,Zorn" expected at the end.
        const char* field = change == Change::KeyOfTheCursorsIndex ? "LastN" : "FirstN";
        if (change == Change::NewRecord) {
          t->Append();
          t->FieldByName("LastN")->SetAsString("Zorn");
        } else {
          ASSERT_TRUE(t->Locate("LastN", Variant("Keller"), {}));
          t->Edit();
        }
        t->FieldByName(field)->SetAsString("Zorn");
        arm(failure.ext, failure.nth);
        // The hooks are static and would outlive this test. The guard takes them away also when an
        // exception leaves the loop, so that later tests do not run on a full disk.
        TCleanup roomAgain(unarm);
        expectWriteError("first post", [&] { t->Post(); });
        // After a commit that had begun, the record must be out of edit mode, since another post
        // would store it twice. In the other cases the state before the post is kept, insert or
        // edit according to the change.
        EXPECT_EQ(t->State(), failure.begun ? dsBrowse : change == Change::NewRecord ? dsInsert : dsEdit);
        EXPECT_EQ(t->FieldByName(field)->AsString(), "Zorn");
        bool stored = true;
        switch (then) {
          // The second post runs while the hook is still set and has to fail in the same way
          // without losing the typed text. The case then goes on into the next one, where the
          // third post finds room.
          case Then::PostFullThenWithRoom:
            expectWriteError("second post", [&] { t->Post(); });
            EXPECT_EQ(t->FieldByName(field)->AsString(), "Zorn");
            [[fallthrough]];
          case Then::PostWithRoom:
            unarm();
            // The other process looks for the record by the last name it should have by now: still
            // Keller when the first name was changed, Zorn when the last name was. Finding and
            // editing it shows that the change can be seen from outside and that no lock was left
            // behind.
            if (failure.begun && change != Change::NewRecord)
              EXPECT_EQ(anotherProcessEdits(change == Change::Plain ? "Keller" : "Zorn"), 0);
            try {
              // The record is posted again only where it is still in edit or insert mode. After a
              // begun commit the table is already browsing, and a post would be refused for that
              // reason.
              if (!failure.begun) t->Post();
            } catch (const Exception& e) {
              ADD_FAILURE() << "the post with room again failed: " << e.Message();
            }
            EXPECT_EQ(t->State(), dsBrowse);
            EXPECT_EQ(t->FieldByName(field)->AsString(), "Zorn");
            break;
          case Then::Cancel:
            unarm();
            t->Cancel();
            stored = false;
            break;
        }
        roomAgain.Close();
        EXPECT_NO_THROW(t->Close());
        // The spill file belongs to a commit in progress. Once there is room and the table is
        // closed, nothing may be left of it.
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/GuestLst.TXJ"));
        // The files hold the change once, on the record it was made to, or
        // not at all.
        t->SetIndexName("");
        // Reading after a close and a reopen shows what the files hold and not what the
        // component's buffers remember.
        t->Open();
        EXPECT_EQ(t->RecordCount(), change == Change::NewRecord && stored ? 7 : 6);
        std::string rows;
        for (t->First(); !t->Eof(); t->Next())
          rows += t->FieldByName("LastN")->AsString() + "," + t->FieldByName("FirstN")->AsString() + ";";
        // The rows are expected in primary order, which is the order they were added in. A changed
        // key therefore leaves the record in fourth place, and a new record comes last. The
        // replaced piece "Keller,Dan" is ten characters long.
        std::string expected = "Moreau,Anne;Adler,Ben;Smith,Cara;Keller,Dan;Baker,Eve;Smythe,Finn;";
        if (stored && change == Change::Plain) expected.replace(expected.find("Keller,Dan"), 10, "Keller,Zorn");
        if (stored && change == Change::KeyOfTheCursorsIndex) expected.replace(expected.find("Keller,Dan"), 10, "Zorn,Dan");
        if (stored && change == Change::NewRecord) expected += "Zorn,Zorn;";
        EXPECT_EQ(rows, expected);
        t->Close();
      }
    }
  }
}

TEST_F(TableTest, AFieldNeverWrittenReadsAsEmptyFalseAndZero) {
  TVDBTable* t = NewTable("GuestLst.dat");
  DefineGuests(t);
  t->CreateTable();
  t->Open();
  t->Append();
  t->FieldByName("LastN")->SetAsString("Only");
  t->Post();
  // Closing and opening again makes the checks read the stored record and not the buffer it was
  // typed into.
  t->Close();
  t->Open();
  t->First();
  EXPECT_EQ(t->FieldByName("LastN")->AsString(), "Only");
  EXPECT_EQ(t->FieldByName("RecordID")->AsInteger(), 1);
  // Null and the converted value are checked separately. A field nobody wrote is null, and asking
  // it for text, a number or a flag gives an empty value without raising.
  for (const char* name : {"FirstN", "Group", "Attend", "Gift", "PartyDate", "Notes", "Budget"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(t->FieldByName(name)->IsNull());
  }
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "");
  EXPECT_EQ(t->FieldByName("Group")->AsInteger(), 0);
  EXPECT_FALSE(t->FieldByName("Attend")->AsBoolean());
  EXPECT_EQ(t->FieldByName("Gift")->AsFloat(), 0.0);
  EXPECT_EQ(t->FieldByName("Budget")->AsFloat(), 0.0);
}

// The framework's edit cycle on the table: Post and Cancel act by the state
// they are called in, and the engine's refusals arrive as its error with the
// record kept for the user to mend.
TEST_F(TableTest, PostAndCancelActByStateAndTheEnginesRefusalsKeepTheRecord) {
  // Payer is set up to be refused in two ways: it is a required field, and it has a unique index.
  // The first leads to a missing value, the second to a key violation.
  TVDBTable* t = NewTable("Who.DAT");
  t->FieldDefs().Add("RecordID", ftAutoInc);
  t->FieldDefs().Add("Payer", ftString, 25, true);
  t->FieldDefs().Add("Share", ftFloat);
  t->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
  t->IndexDefs().Add("Payer", "Payer", {ixUnique});
  t->CreateTable();
  t->Open();
  // Without an edit under way the two calls differ: Post raises, while Cancel quietly does
  // nothing.
  EXPECT_EQ(MessageOf([&] { t->Post(); }), "Dataset not in edit or insert mode");
  t->Cancel();
  EXPECT_EQ(t->State(), dsBrowse);

  t->Append();
  t->FieldByName("Share")->SetAsFloat(0.25);
  // The refused post leaves the new record open with its share still in place, so that filling in
  // the payer and posting once more is enough.
  EXPECT_EQ(EngineCodeOf([&] { t->Post(); }), erValueRequired);
  EXPECT_EQ(t->State(), dsInsert);
  EXPECT_EQ(t->FieldByName("Share")->AsFloat(), 0.25);
  t->FieldByName("Payer")->SetAsString("Bride");
  t->Post();
  t->Append();
  t->FieldByName("Payer")->SetAsString("Bride");
  try {
    t->Post();
    ADD_FAILURE() << "a second payer of one name was posted";
  } catch (const EVDBEngineError& e) {
    ASSERT_EQ(e.ErrorCount(), 1);
    EXPECT_EQ(e.Errors(0).ErrorCode(), erKeyViolation);
    // The message is the fixed prefix with the error number, followed by the text of the first
    // entry. An exact comparison is used, so a change of the wording has to be made here too.
    EXPECT_EQ(e.Message(), "VDB Engine Error # 9729 " + e.Errors(0).Message());
  }
  EXPECT_EQ(t->State(), dsInsert);
  EXPECT_EQ(t->FieldByName("Payer")->AsString(), "Bride");
  t->Cancel();
  EXPECT_EQ(t->RecordCount(), 1);
  // Cancelling the second insert goes back to the stored record, recognised by its share of 0.25.
  EXPECT_EQ(t->FieldByName("Share")->AsFloat(), 0.25);

  // The key state: Post keeps the key typed, Cancel gives back the one before.
  t->SetIndexFieldNames("Payer");
  t->SetKey();
  t->FieldByName("Payer")->SetAsString("Bride");
  t->Post();
  EXPECT_EQ(t->State(), dsBrowse);
  t->SetKey();
  t->FieldByName("Payer")->SetAsString("Groom");
  t->Cancel();
  EXPECT_EQ(t->State(), dsBrowse);
  // EditKey takes up the key as it was last kept. It shows Bride, since Groom was cancelled, and
  // GotoKey below still finds the record by that key.
  t->EditKey();
  EXPECT_EQ(t->FieldByName("Payer")->AsString(), "Bride");
  t->Cancel();
  EXPECT_TRUE(t->GotoKey());

  // Choosing an index leaves a new record nobody touched without posting it.
  t->Insert();
  t->SetIndexFieldNames("");
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(t->RecordCount(), 1);
}

// What the grid asks of the table: record numbers in index order, whether
// they can be trusted, bookmark order and whether a bookmark still stands.
TEST_F(TableTest, RecordNumbersFollowTheIndexAndBookmarksTellADeletedRecord) {
  TVDBTable* t = Guests();
  // The last guest added stays current and is numbered in the new order.
  EXPECT_EQ(t->FieldByName("LastN")->AsString(), "Smythe");
  EXPECT_EQ(t->RecNo(), 6);
  t->SetIndexFieldNames("LastN");
  EXPECT_EQ(t->FieldByName("LastN")->AsString(), "Smythe");
  EXPECT_EQ(t->RecNo(), 6);
  t->First();
  EXPECT_EQ(t->RecNo(), 1);
  EXPECT_TRUE(t->IsSequenced());
  // In last name order the guests are Adler, Baker, Keller, Moreau, Smith, Smythe, so Smith is
  // number 5 and, below, number 3 is Keller.
  ASSERT_TRUE(t->FindKey({"Smith"}));
  EXPECT_EQ(t->RecNo(), 5);
  t->SetRecNo(3);
  EXPECT_EQ(t->FieldByName("LastN")->AsString(), "Keller");
  TBookmark keller = t->GetBookmark();
  t->Next();
  TBookmark moreau = t->GetBookmark();
  // The result follows the index order: Keller is third and Moreau fourth, so the first comes
  // before the second. The next checks put a null bookmark after a real one.
  EXPECT_EQ(t->CompareBookmarks(keller, moreau), -1);
  EXPECT_EQ(t->CompareBookmarks(moreau, keller), 1);
  EXPECT_EQ(t->CompareBookmarks(keller, keller), 0);
  EXPECT_EQ(t->CompareBookmarks(nullptr, keller), 1);
  EXPECT_EQ(t->CompareBookmarks(keller, nullptr), -1);
  t->Last();
  t->GotoBookmark(keller);
  EXPECT_EQ(t->RecNo(), 3);
  EXPECT_TRUE(t->BookmarkValid(keller));
  t->Delete();
  // A bookmark to a deleted record becomes invalid while one to its neighbour stays good. Deleting
  // Keller, the one guest of group 3, leaves five records, three of them in group 2 for the filter
  // below.
  EXPECT_FALSE(t->BookmarkValid(keller));
  EXPECT_TRUE(t->BookmarkValid(moreau));
  EXPECT_EQ(t->RecordCount(), 5);

  // A filter makes the numbers skip hidden records: not sequenced.
  t->SetFilter("Group = 2");
  t->SetFiltered(true);
  EXPECT_FALSE(t->IsSequenced());
  EXPECT_EQ(t->RecordCount(), 3);
  t->SetFiltered(false);
  EXPECT_TRUE(t->IsSequenced());

  // Without an open table nothing is compared and nothing is valid.
  TVDBTable* closed = NewTable("GuestLst.dat");
  EXPECT_EQ(closed->CompareBookmarks(keller, moreau), 0);
  EXPECT_EQ(closed->CompareBookmarks(nullptr, nullptr), 0);
  EXPECT_FALSE(closed->BookmarkValid(moreau));
  // Bookmarks are given back by whoever asked for them, also the one whose record no longer
  // exists.
  t->FreeBookmark(keller);
  t->FreeBookmark(moreau);
}

// A new table name or directory is announced: the definitions are read
// again from the table now named.
TEST_F(TableTest, NamingAnotherTableReadsItsDefinitionsAgain) {
  Guests()->Close();
  testsupport::TempDir elsewhere;
  TVDBTable* groups = NewTable("Group.dat");
  // The two tables are placed in different directories so that a change of the directory alone
  // already points the component at other files.
  groups->SetDatabaseName(elsewhere.path());
  groups->FieldDefs().Add("RecordID", ftAutoInc);
  groups->FieldDefs().Add("GroupName", ftString, 20);
  groups->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
  groups->CreateTable();

  TVDBTable* t = NewTable("GuestLst.dat");
  t->FieldDefs().Update();
  t->IndexDefs().Update();
  EXPECT_EQ(t->FieldDefs().Count(), 9);
  EXPECT_EQ(t->IndexDefs().Count(), 3);
  t->SetDatabaseName(elsewhere.path());
  // Changing the directory is enough to make both lists out of date, although the table name is
  // still the same.
  EXPECT_FALSE(t->FieldDefs().Updated());
  EXPECT_FALSE(t->IndexDefs().Updated());
  t->SetTableName("group.dat");
  // The name is kept as typed, while the files are found as Group regardless of case.
  EXPECT_EQ(t->TableName(), "group.dat");
  t->FieldDefs().Update();
  t->IndexDefs().Update();
  ASSERT_EQ(t->FieldDefs().Count(), 2);
  EXPECT_EQ(t->FieldDefs()[1]->Name(), "GroupName");
  EXPECT_EQ(t->IndexDefs().Count(), 1);
  t->SetTableName("GuestLst.dat");
  // Going back to the guest table's name leaves the component in the other directory, where no
  // such table exists. The old definitions are marked out of date, and reading them raises; they
  // are not silently kept.
  EXPECT_FALSE(t->FieldDefs().Updated());
  EXPECT_NE(EngineCodeOf([&] { t->FieldDefs().Update(); }), 0);
}

// A table made again under the same name between two opens, each time
// with one field changed: the reopened component takes the new definition
// and its field follows it.
TEST_F(TableTest, AReopenedTableTakesTheDefinitionsItHasNow) {
  struct Case {
    const char* what;
    const char* name;
    TFieldType type;
    int size;
    bool required;
  };
  const Case cases[] = {
      {"a longer text", "LastN", ftString, 40, false},
      {"another type", "LastN", ftInteger, 0, false},
      {"a required field", "LastN", ftString, 30, true},
      {"the name in other capitals", "LASTN", ftString, 30, false},
      {"as it was", "LastN", ftString, 30, false},
  };
  // The same component is reopened in all the cases, so each definition is met by the fields left
  // from the one before. At the start it has the nine guest fields, later the two of the previous
  // case; the last case therefore checks the way back from capitals to the plain name.
  TVDBTable* t = Guests();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The files can be replaced only while nobody has them open, so the component under test
    // closes before the maker creates the table again.
    t->Close();
    TVDBTable* maker = NewTable("GuestLst.dat");
    maker->FieldDefs().Clear();
    maker->FieldDefs().Add("RecordID", ftAutoInc);
    maker->FieldDefs().Add(c.name, c.type, c.size, c.required);
    maker->IndexDefs().Clear();
    maker->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    maker->CreateTable();
    t->Open();
    ASSERT_EQ(t->FieldDefs().Count(), 2);
    const TFieldDef* def = t->FieldDefs()[1];
    EXPECT_EQ(def->Name(), c.name);
    EXPECT_EQ(def->DataType(), c.type);
    EXPECT_EQ(def->Size(), c.size);
    EXPECT_EQ(def->Required(), c.required);
    // The field is looked up in lower case, which suits both spellings in the cases. Its own name
    // must then be the new spelling, which shows that the field was renewed together with the
    // definition.
    TField* field = t->FieldByName("lastn");
    EXPECT_EQ(field->FieldName(), c.name);
    EXPECT_EQ(field->DataType(), c.type);
    EXPECT_EQ(field->Size(), c.size);
    EXPECT_EQ(t->FieldCount(), 2);
  }
}

// Tables of one directory share its database; one opened while the
// database's transaction runs takes part in it.
TEST_F(TableTest, ATableOpenedDuringATransactionTakesPartInIt) {
  TVDBTable* guests = Guests();
  TVDBTable* groups = NewTable("Group.dat");
  groups->FieldDefs().Add("RecordID", ftAutoInc);
  groups->FieldDefs().Add("GroupName", ftString, 20);
  groups->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
  groups->CreateTable();
  // The database is taken from the open table; a component that failed to open has none, as an
  // earlier test shows.
  TVDBDatabase* db = guests->Database();
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(guests->Locate("LastN", "Keller", {}));
  db->StartTransaction();
  // Opened after the transaction began, the table must find the same database through its
  // directory and join in. Otherwise the record posted below would survive the rollback.
  groups->Open();
  EXPECT_EQ(groups->Database(), db);
  EXPECT_TRUE(groups->Handle()->TransactionActive());
  groups->Append();
  groups->FieldByName("GroupName")->SetAsString("Family");
  groups->Post();
  AddGuest(guests, "Zola", "Zoe", 1);
  // Searches on another index see the records of the transaction.
  EXPECT_TRUE(guests->Locate("LastN", "Zola", {}));
  EXPECT_EQ(guests->FieldByName("FirstN")->AsString(), "Zoe");
  // One rollback undoes both tables, the one open before the start and the one opened during it.
  // Neither has to be reopened to show the old counts of 0 and 6.
  db->Rollback();
  EXPECT_EQ(groups->RecordCount(), 0);
  EXPECT_EQ(guests->RecordCount(), 6);
  EXPECT_FALSE(guests->Locate("LastN", "Zola", {}));

  db->StartTransaction();
  // The second round closes the table and opens it again inside the transaction, so joining is
  // checked for a component that was in use before. Its last record is left unposted on purpose
  // for the commit to deal with.
  groups->Close();
  groups->Open();
  groups->Append();
  groups->FieldByName("GroupName")->SetAsString("Friends");
  groups->Post();
  groups->Append();
  groups->FieldByName("GroupName")->SetAsString("Work");
  // A table changed in the transaction has its pending record posted first.
  db->Commit();
  EXPECT_EQ(groups->State(), dsBrowse);
  EXPECT_FALSE(groups->Handle()->TransactionActive());
  // A fresh component reads the table, so the two names found were really stored and are not just
  // buffered in the one that wrote them.
  TVDBTable* reader = NewTable("group.dat");
  reader->Open();
  EXPECT_EQ(Column(reader, "GroupName"), (std::vector<std::string>{"Friends", "Work"}));
}

// ---- indexes, keys and ranges ------------------------------------------------------------------------

TEST_F(TableTest, IndexFieldNamesSelectsTheIndexOnThoseFieldsIgnoringCase) {
  TVDBTable* t = Guests();
  EXPECT_EQ(Column(t, "LastN"), (std::vector<std::string>{"Moreau", "Adler", "Smith", "Keller", "Baker", "Smythe"}));
  t->SetIndexFieldNames("lastn");
  EXPECT_EQ(t->IndexFieldNames(), "lastn");
  // An index is chosen either by its fields or by its name. Setting one empties the other, so the
  // two can never contradict each other.
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(Column(t, "LastN"), (std::vector<std::string>{"Adler", "Baker", "Keller", "Moreau", "Smith", "Smythe"}));
  t->SetIndexFieldNames("RecordID");
  EXPECT_EQ(Column(t, "FirstN").front(), "Anne");
  t->SetIndexName("Group");
  EXPECT_EQ(t->IndexFieldNames(), "");
  // Records with the same group follow the order in which they were added: Ben 2 and Eve 5, then
  // Anne 1, Cara 3 and Finn 6, then Dan 4.
  EXPECT_EQ(Column(t, "FirstN"), (std::vector<std::string>{"Ben", "Eve", "Anne", "Cara", "Finn", "Dan"}));
  t->SetIndexFieldNames("");
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(Column(t, "FirstN").front(), "Anne");

  // A list no index serves names the table in the message, open or closed.
  EXPECT_EQ(MessageOf([&] { t->SetIndexFieldNames("FirstN"); }), "'GuestLst.dat' has no index for fields 'FirstN'");
  EXPECT_EQ(t->IndexFieldNames(), "");
  t->Close();
  // On a closed table the list is only remembered; whether an index serves it is decided by the
  // open, which then fails and leaves the table closed. Choosing a valid list afterwards is enough
  // to recover.
  t->SetIndexFieldNames("FirstN");
  EXPECT_EQ(MessageOf([&] { t->Open(); }), "'GuestLst.dat' has no index for fields 'FirstN'");
  EXPECT_FALSE(t->Active());
  t->SetIndexFieldNames("Group");
  t->Open();
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Ben");
}

// Counts the times the buffers were read again around the current record.
class TChangeCounter : public TDataLink {
 public:
  int changes = 0;

 protected:
  void DataSetChanged() override { ++changes; }
};

TEST_F(TableTest, ChoosingAnIndexPostsAPendingEditAndTheSameChoiceTwiceDoesNothing) {
  TVDBTable* t = Guests();
  TChangeCounter link;
  link.SetDataSource(SourceOf(t));
  t->First();
  t->Edit();
  t->FieldByName("FirstN")->SetAsString("Annie");
  // The switch moves to another order, so the edit cannot stay pending. It is posted, and the
  // changed first name is found through the new index.
  t->SetIndexName("LastN");
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_TRUE(t->FindKey({"Moreau"}));
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Annie");
  // The count starts again here, so that the reads caused by the first switch are not charged to
  // the repeated one.
  link.changes = 0;
  t->SetIndexName("LastN");
  EXPECT_EQ(link.changes, 0);
  t->SetIndexName("Group");
  EXPECT_GT(link.changes, 0);
  // The counter is a local variable, while the data source stays with the fixture until TearDown.
  // Detaching it keeps the source from holding a link that no longer exists.
  link.SetDataSource(nullptr);
}

TEST_F(TableTest, AnIndexKeepsAtMostSixteenFieldsAndAKeylessTableListsNoPrimaryIndex) {
  TVDBTable* t = NewTable("Wide.dat");
  std::string all;
  for (int i = 1; i <= 17; ++i) {
    std::string name = "F" + std::to_string(i);
    t->FieldDefs().Add(name, ftInteger);
    // Builds "F1;F2;...;F17", one field more than an index takes.
    all += (i > 1 ? ";" : "") + name;
  }
  t->IndexDefs().Add("", "F1", {ixPrimary, ixUnique});
  t->IndexDefs().Add("Wide", all, {ixCaseInsensitive, ixDescending});
  t->CreateTable();
  t->Open();
  t->IndexDefs().Update();
  ASSERT_EQ(t->IndexDefs().Count(), 2);
  // The seventeenth field is dropped without an error: cutting the list at its last semicolon
  // leaves F1 to F16, which is what the table must report.
  EXPECT_EQ(t->IndexDefs()[1]->Fields(), all.substr(0, all.rfind(';')));
  EXPECT_EQ(t->IndexDefs()[1]->Options(), (TIndexOptions{ixCaseInsensitive, ixDescending}));
  t->Close();

  // A table made by the engine without a primary key.
  {
    TDataFile file;
    file.SetFileName(dir.file("Keyless"));
    file.SetExclusive(true);
    std::vector<TFieldDefinition> fields(1);
    fields[0].FieldNumber = 1;
    fields[0].Name = "Name";
    fields[0].FieldType = etString;
    fields[0].DeclaredSize = 10;
    // The first key stands for the primary index and is left blank, which makes a table without
    // one. The named key comes second, yet it has to appear at position 0 of the definitions
    // because there is no primary index to list.
    std::vector<TKeyDefinition> keys(2);
    keys[1].Name = "ByName";
    keys[1].FieldNumbers[0] = 1;
    file.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, true);
  }
  TVDBTable* keyless = NewTable("keyless.dat");
  keyless->Open();
  keyless->IndexDefs().Update();
  ASSERT_EQ(keyless->IndexDefs().Count(), 1);
  EXPECT_EQ(keyless->IndexDefs()[0]->Name(), "ByName");
}

// Switching indexes, searching and setting a range must get by without a current record. The guest
// added at the end proves that none of this left the table in a state where a later record cannot
// be found.
TEST_F(TableTest, AnEmptyTableSwitchesIndexesAndFindsNothing) {
  TVDBTable* t = NewTable("Event1.dat");
  DefineGuests(t);
  t->CreateTable();
  t->SetIndexFieldNames("Group");
  t->Open();
  EXPECT_TRUE(t->IsEmpty());
  t->SetIndexFieldNames("LastN");
  EXPECT_TRUE(t->IsEmpty());
  EXPECT_FALSE(t->FindKey({"Adler"}));
  t->FindNearest({"Adler"});
  t->SetRange({"A"}, {"Z"});
  EXPECT_EQ(t->RecordCount(), 0);
  t->CancelRange();
  AddGuest(t, "Adler", "Ben", 1);
  EXPECT_TRUE(t->FindKey({"Adler"}));
}

TEST_F(TableTest, AnInMemoryTableIsCreatedOpenedAndKeptInTheSessionsMemory) {
  TVDBTable* t = NewTable("Scratch.dat");
  t->SetInMemory(true);
  DefineGuests(t);
  t->CreateTable();
  EXPECT_TRUE(t->Exists());
  // The table exists for the component although the directory stays empty, because it is held by
  // the session. Closing the component therefore does not lose the record, and only the explicit
  // delete ends it.
  EXPECT_TRUE(FilesIn(dir.path()).empty());
  t->Open();
  AddGuest(t, "Adler", "Ben", 1);
  t->Close();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 1);
  t->Close();
  t->DeleteTable();
  EXPECT_FALSE(t->Exists());
}

TEST_F(TableTest, FindKeyFindNearestAndGotoKeyMoveToTheRecordOfAKey) {
  TVDBTable* t = Guests();
  t->SetIndexFieldNames("LastN");
  int scrolls = 0;
  t->AfterScroll = [&](TDataSet*) { ++scrolls; };

  EXPECT_TRUE(t->FindKey({"Keller"}));
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Dan");
  EXPECT_EQ(scrolls, 1);
  // A failed exact search leaves the cursor where it was. The step to the next record proves this
  // beyond the field values: from Keller it leads to Moreau.
  EXPECT_FALSE(t->FindKey({"Nobody"}));
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Dan");
  t->Next();
  EXPECT_EQ(t->FieldByName("LastN")->AsString(), "Moreau");

  // An inexact search goes to the first record not below the key, so "Sm" stops at Smith. A key
  // beyond the end, like Zimmer, leaves the table on its last record, and in that case no scroll
  // is reported.
  t->FindNearest({"Sm"});
  EXPECT_EQ(t->FieldByName("LastN")->AsString(), "Smith");
  scrolls = 0;
  t->FindNearest({"Zimmer"});
  EXPECT_EQ(t->FieldByName("LastN")->AsString(), "Smythe");
  EXPECT_EQ(scrolls, 0);

  t->SetKey();
  t->FieldByName("LastN")->SetAsString("Baker");
  // The typed key is used straight from the key state, with no post in between, and EditKey
  // afterwards still shows it.
  EXPECT_TRUE(t->GotoKey());
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Eve");
  t->EditKey();
  EXPECT_EQ(t->FieldByName("LastN")->AsString(), "Baker");
  t->Cancel();

  // On the primary index the key is the record ID.
  t->SetIndexFieldNames("RecordID");
  EXPECT_TRUE(t->FindKey({4}));
  EXPECT_EQ(t->FieldByName("LastN")->AsString(), "Keller");
}

TEST_F(TableTest, ARangeLimitsTheRecordsAndTheirCountUntilItIsCancelled) {
  TVDBTable* t = Guests();
  t->SetIndexFieldNames("Group");
  // Both ends are the same, so this range holds the records of one group: Anne, Cara and Finn. The
  // physical count ignores it and stays at 6.
  t->SetRange({2}, {2});
  EXPECT_EQ(t->RecordCount(), 3);
  EXPECT_EQ(Column(t, "FirstN"), (std::vector<std::string>{"Anne", "Cara", "Finn"}));
  EXPECT_EQ(t->PhysicalRecordCount(), 6);

  // Only the upper end is edited, which turns the range from 2 to 2 into 2 to 3 and adds Dan. Post
  // keeps the new bound, and ApplyRange puts it to use.
  t->EditRangeEnd();
  t->FieldByName("Group")->SetAsInteger(3);
  t->Post();
  t->ApplyRange();
  EXPECT_EQ(t->RecordCount(), 4);

  // Posting the start with no field set leaves it open, so the range runs from the beginning up to
  // group 1.
  t->SetRangeStart();
  t->Post();
  t->SetRangeEnd();
  t->FieldByName("Group")->SetAsInteger(1);
  t->Post();
  t->ApplyRange();
  EXPECT_EQ(Column(t, "FirstN"), (std::vector<std::string>{"Ben", "Eve"}));

  t->CancelRange();
  EXPECT_EQ(t->RecordCount(), 6);
}

TEST_F(TableTest, GotoCurrentFollowsAnotherComponentOnTheSameTableOnly) {
  TVDBTable* t = Guests();
  TVDBTable* other = NewTable("GuestLst.dat");
  other->SetIndexFieldNames("LastN");
  other->Open();
  other->FindKey({"Keller"});
  // The record is taken over from the other table but its order is not. After Dan comes Eve, the
  // next record ID, where the other table's last name index would lead to Moreau.
  t->GotoCurrent(other);
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Dan");
  t->Next();
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Eve");

  // This table has exactly the same layout as the guest list. It is refused because it is a
  // different table, not because its fields do not fit.
  TVDBTable* stranger = NewTable("Group.dat");
  DefineGuests(stranger);
  stranger->CreateTable();
  stranger->Open();
  EXPECT_NE(MessageOf([&] { t->GotoCurrent(stranger); }).find("Source and destination tables are incompatible."),
            std::string::npos);
}

// Lets a test ask for the second cursor searches use.
class TLookupTable : public TVDBTable {
 public:
  using TVDBTable::DestroyLookupCursor;
  using TVDBTable::GetLookupCursor;
};

TEST_F(TableTest, SearchesOnAnotherIndexGetASecondCursorWhileNothingLimitsThisOne) {
  Guests()->Close();
  TLookupTable t;
  t.SetDatabaseName(dir.path());
  t.SetTableName("GuestLst.dat");
  t.Open();
  // The list is given in lower case and still finds the LastN index. What comes back is a handle
  // apart from the table's own, so a search on it does not disturb the current record or the
  // chosen index.
  TDataFile* cursor = t.GetLookupCursor("lastn", false);
  ASSERT_NE(cursor, nullptr);
  EXPECT_NE(cursor, t.Handle());
  EXPECT_EQ(cursor->GetKeyName(), "LastN");
  // Searches by the engine take their key from a whole record buffer. It is prepared by the same
  // cursor, and the key goes into field 2, LastN; the array has room for its 30 characters and the
  // terminator.
  std::vector<Byte> record(cursor->RecordBufferSize(), 0);
  cursor->InitRecord(record.data());
  char name[31] = "Keller";
  cursor->PutField(true, 2, record.data(), reinterpret_cast<const Byte*>(name));
  EXPECT_TRUE(cursor->Find(false, record.data(), 1, false, 0, nullptr));
  // Keller was the fourth guest added, which gives the physical number 4 whatever index found it.
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 4);
  EXPECT_EQ(t.Handle()->SetToRecordBuffer(*cursor), 0);
  // Asking again for the same fields returns the cursor already there instead of opening another.
  EXPECT_EQ(t.GetLookupCursor("lastn", false), cursor);
  // No index for the fields, or none that ignores case: no cursor.
  EXPECT_EQ(t.GetLookupCursor("FirstN", false), nullptr);
  EXPECT_EQ(t.GetLookupCursor("LastN", true), nullptr);
  EXPECT_EQ(t.GetLookupCursor("LastN", true), nullptr);
  EXPECT_NE(t.GetLookupCursor("Group", false), nullptr);
  // A range on this cursor drops the second one and allows no new one.
  t.SetIndexFieldNames("Group");
  t.SetRange({1}, {1});
  EXPECT_EQ(t.GetLookupCursor("LastN", false), nullptr);
  t.CancelRange();
  EXPECT_NE(t.GetLookupCursor("Group", false), nullptr);
  t.Close();

  // An exclusive table gets no second cursor even though no range is set. As the test of exclusive
  // opening shows, such an open keeps further opens of the files out.
  t.SetExclusive(true);
  t.Open();
  EXPECT_EQ(t.GetLookupCursor("LastN", false), nullptr);
}

// ---- master and detail -----------------------------------------------------------------------------

class TableMasterDetail : public TableTest {
 protected:
  void SetUp() override {
    // The base version starts the dataset layer and has to run before the first table is made.
    TableTest::SetUp();
    categories = NewTable("Budget1.DAT");
    categories->FieldDefs().Add("RecordID", ftAutoInc);
    categories->FieldDefs().Add("Category", ftString, 30);
    categories->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    categories->CreateTable();
    categories->Open();
    for (const char* c : {"Flowers", "Music", "Venue"}) {
      categories->Append();
      categories->FieldByName("Category")->SetAsString(c);
      categories->Post();
    }
    items = NewTable("Budget2.DAT");
    items->FieldDefs().Add("RecordID", ftAutoInc);
    items->FieldDefs().Add("Counter", ftInteger);
    items->FieldDefs().Add("Item", ftString, 30);
    items->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    // Both secondary indexes begin with Counter, the field that carries the link. That is what
    // lets a test switch between them without losing the master's range.
    items->IndexDefs().Add("Counter", "Counter", {});
    items->IndexDefs().Add("CounterItem", "Counter;Item", {});
    items->CreateTable();
    items->Open();
    // The numbers are record IDs of the categories: 1 is Flowers with three items, 2 is Music with
    // two, 3 is Venue with one. The items are mixed so that a correct list cannot come from their
    // plain order in the file.
    const std::vector<std::pair<int, const char*>> rows = {
        {1, "Roses"}, {2, "Band"}, {1, "Lilies"}, {3, "Hall"}, {2, "DJ"}, {1, "Bouquet"}};
    for (auto [counter, item] : rows) {
      items->Append();
      items->FieldByName("Counter")->SetAsInteger(counter);
      items->FieldByName("Item")->SetAsString(item);
      items->Post();
    }
    items->Close();
    items->SetIndexFieldNames("Counter");
    items->SetMasterSource(SourceOf(categories));
    // The master's RecordID is matched with the first field of the detail's index, Counter. Both
    // the index and the master field have to be set for the link to limit anything.
    items->SetMasterFields("RecordID");
    items->Open();
  }
  TVDBTable* categories = nullptr;
  TVDBTable* items = nullptr;
};

TEST_F(TableMasterDetail, TheDetailShowsTheItemsOfTheMastersCurrentRecord) {
  // Moving the master is all the test does; the detail must follow through the data source without
  // a call of its own.
  categories->First();
  EXPECT_EQ(Column(items, "Item"), (std::vector<std::string>{"Roses", "Lilies", "Bouquet"}));
  EXPECT_EQ(items->RecordCount(), 3);
  categories->Next();
  EXPECT_EQ(Column(items, "Item"), (std::vector<std::string>{"Band", "DJ"}));
  categories->Last();
  EXPECT_EQ(Column(items, "Item"), (std::vector<std::string>{"Hall"}));
}

TEST_F(TableMasterDetail, SwitchingTheDetailsIndexKeepsTheMasterRange) {
  categories->First();
  // The index has two fields and the link supplies one. Within the category the second field
  // decides the order, so the items come out alphabetically; going back to Counter restores the
  // order in which they were added.
  items->SetIndexFieldNames("Counter;Item");
  EXPECT_EQ(Column(items, "Item"), (std::vector<std::string>{"Bouquet", "Lilies", "Roses"}));
  EXPECT_EQ(items->RecordCount(), 3);
  items->SetIndexFieldNames("Counter");
  EXPECT_EQ(Column(items, "Item"), (std::vector<std::string>{"Roses", "Lilies", "Bouquet"}));
}

TEST_F(TableMasterDetail, ANewDetailRecordTakesTheMastersLinkValueBeforeItsOwnHandler) {
  categories->First();
  categories->Next();
  // Starting at -1 tells a handler that never ran apart from one that saw an empty counter.
  int seen = -1;
  items->OnNewRecord = [&](TDataSet* d) { seen = d->FieldByName("Counter")->AsInteger(); };
  items->Append();
  items->FieldByName("Item")->SetAsString("Piano");
  items->Post();
  // The handler already finds 2, the ID of Music, so the link value must be filled in before the
  // event is raised. The item was posted without setting Counter and still shows up under that
  // category.
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(Column(items, "Item"), (std::vector<std::string>{"Band", "DJ", "Piano"}));
}

TEST_F(TableMasterDetail, ClosingTheMasterDropsTheLinkRangeAndACircularLinkIsRefused) {
  categories->Close();
  EXPECT_EQ(items->RecordCount(), 6);
  // The items already follow the categories, so making them the master of the categories would
  // close a circle in which each waits for the other.
  EXPECT_NE(MessageOf([&] { categories->SetMasterSource(SourceOf(items)); }).find("Circular datalinks are not allowed"),
            std::string::npos);
}

// ---- locks -------------------------------------------------------------------------------------------

TEST_F(TableTest, ATableLockKeepsAnotherComponentFromEditingUntilItIsReleased) {
  TVDBTable* t = Guests();
  TVDBTable* other = NewTable("GuestLst.dat");
  // Two tries a millisecond apart make the expected refusals quick; the default settings would
  // wait much longer at each one.
  other->SetLockRetryCount(2);
  other->SetLockWaitTime(1);
  other->Open();
  EXPECT_FALSE(other->TableIsLocked());
  t->LockTable();
  EXPECT_TRUE(other->TableIsLocked());
  // To another component a table lock makes the single record count as locked too, and an edit
  // there fails and leaves it browsing.
  EXPECT_TRUE(other->RecordIsLocked());
  EXPECT_NE(EngineCodeOf([&] { other->Edit(); }), 0);
  EXPECT_EQ(other->State(), dsBrowse);
  t->UnlockTable();
  EXPECT_FALSE(other->TableIsLocked());
  // A record lock is asked about for the current record, so both components are put on the same
  // one before the edit.
  t->First();
  other->First();
  other->Edit();
  EXPECT_TRUE(t->RecordIsLocked());
  other->Cancel();
  EXPECT_FALSE(t->RecordIsLocked());

  // Semaphores are held by number: 5 is refused to the second component while the first has it, 6
  // is free at the same time, and 5 can be taken once it is released.
  EXPECT_TRUE(t->LockSemaphore(5));
  EXPECT_FALSE(other->LockSemaphore(5));
  EXPECT_TRUE(other->LockSemaphore(6));
  EXPECT_TRUE(t->UnlockSemaphore(5));
  EXPECT_TRUE(other->LockSemaphore(5));

  // The table's own lock does not keep its own searches out.
  t->LockTable();
  EXPECT_TRUE(t->Locate("LastN", "Keller", {}));
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Dan");
  EXPECT_EQ(VarToStr(t->Lookup("LastN", "Baker", "FirstN")), "Eve");
  t->Edit();
  t->FieldByName("FirstN")->SetAsString("Danny");
  t->Post();
  t->UnlockTable();

  t->Close();
  EXPECT_NE(MessageOf([&] { t->LockTable(); }).find("Cannot perform this operation on a closed dataset"),
            std::string::npos);
}

// A child process holds a record lock while this one tries the record with
// the planner's settings (15 tries, 100 ms apart) and gets the record-locked
// error; other records stay free, and the record is free again once the
// child lets go.
TEST_F(TableTest, TwoProcessesShareATableWithRecordLocks) {
  // The table is closed before the process splits, so the child inherits no open file or lock from
  // it, and each process opens the table for itself.
  Guests()->Close();
  // Two pipes keep the processes in step with one letter at a time: the child sends L when it
  // holds the record, the parent answers G when its checks are done, and the child sends P after
  // its post. No step relies on sleeping.
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Each side closes the ends it does not use. If the other process dies, the pipe then reports
    // its end at once and the wait fails without sitting out the 20 seconds.
    close(toChild[1]);
    close(toParent[0]);
    // The exit code names the step that failed: 2 for the L message, 3 for the wait for the
    // parent, 4 for the P message, 5 for an exception. The parent accepts 0 only.
    int status = 1;
    try {
      TVDBTable mine;
      mine.SetDatabaseName(dir.path());
      mine.SetTableName("guestlst.dat");
      mine.Open();
      mine.First();
      mine.Edit();
      mine.FieldByName("FirstN")->SetAsString("Anna");
      char c = 'L';
      if (write(toParent[1], &c, 1) != 1) _exit(2);
      pollfd p{toChild[0], POLLIN, 0};
      if (poll(&p, 1, 20000) != 1 || read(toChild[0], &c, 1) != 1) _exit(3);
      mine.Post();
      c = 'P';
      if (write(toParent[1], &c, 1) != 1) _exit(4);
      mine.Close();
      status = 0;
    } catch (...) {
      status = 5;
    }
    // The child must end here. Going on would run the rest of the test and the fixture's ending a
    // second time, on files the parent is still using.
    _exit(status);
  }
  close(toChild[0]);
  close(toParent[1]);
  // Succeeds only if the expected letter arrives within 20 seconds. A closed pipe, a timeout or a
  // different letter all count as failure, and the test stops instead of hanging.
  auto waitFor = [&](char expected) {
    pollfd p{toParent[0], POLLIN, 0};
    char c = 0;
    return poll(&p, 1, 20000) == 1 && read(toParent[0], &c, 1) == 1 && c == expected;
  };
  ASSERT_TRUE(waitFor('L'));

  TVDBTable* t = NewTable("GuestLst.dat");
  EXPECT_EQ(t->LockRetryCount(), 15);
  EXPECT_EQ(t->LockWaitTime(), 100);
  t->Open();
  t->First();
  EXPECT_TRUE(t->RecordIsLocked());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(EngineCodeOf([&] { t->Edit(); }), erRecordLocked);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Fifteen tries 100 ms apart come to roughly a second and a half. The lower limit shows that the
  // retries took place, and the wide upper one allows for a busy machine.
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_LT(waited, std::chrono::milliseconds(10000));
  EXPECT_EQ(t->State(), dsBrowse);

  // The child holds only the first record, so the second can be edited and posted meanwhile.
  t->Next();
  t->Edit();
  t->FieldByName("FirstN")->SetAsString("Benno");
  t->Post();

  char go = 'G';
  ASSERT_EQ(write(toChild[1], &go, 1), 1);
  ASSERT_TRUE(waitFor('P'));
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(toChild[1]);
  close(toParent[0]);

  t->First();
  // The table last saw the first record before the child's post. The edit has to bring in the
  // stored version, so Anna appears without a refresh, and the user does not work on the old name.
  t->Edit();
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Anna");
  t->Post();
  t->Next();
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Benno");
}

// ---- maintenance -------------------------------------------------------------------------------------

TEST_F(TableTest, EmptyTableEmptiesAnOpenExclusiveTableAndAClosedOne) {
  TVDBTable* t = NewTable("GuestLst.dat");
  DefineGuests(t);
  t->CreateTable();
  // Emptying an open table needs exclusive use, and that has to be chosen before the open. The
  // closed table further down is emptied with the setting switched off.
  t->SetExclusive(true);
  t->Open();
  AddGuest(t, "Adler", "Ben", 1);
  AddGuest(t, "Baker", "Eve", 1);
  t->EmptyTable();
  EXPECT_TRUE(t->Active());
  EXPECT_EQ(t->RecordCount(), 0);
  EXPECT_TRUE(t->IsEmpty());
  // Adding a guest after emptying shows that the table is still usable, and gives the second call
  // something to remove.
  AddGuest(t, "Keller", "Dan", 3);
  t->Close();
  t->SetExclusive(false);
  t->EmptyTable();
  t->Open();
  EXPECT_EQ(t->RecordCount(), 0);

  // A shared open table cannot be emptied.
  EXPECT_EQ(EngineCodeOf([&] { t->EmptyTable(); }), erNeedExclusive);
}

TEST_F(TableTest, RenameCopyAndDeleteWorkOnTheTablesFilesInTheDatabaseDirectory) {
  TVDBTable* t = Guests();
  // Copying is done here on an open table and further down on a closed one, while renaming is
  // refused on an open table.
  t->CopyTable("Backup");
  t->Close();
  t->RenameTable("NEWNAME");
  // The new name was given without an extension. The component takes it over with .DAT added, so
  // the open below goes to the renamed files.
  EXPECT_EQ(t->TableName(), "NEWNAME.DAT");
  EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"NEWNAME.DAT", "NEWNAME.IDX", "NEWNAME.BLB", "Backup.DAT",
                                                         "Backup.IDX", "Backup.BLB"}));
  t->Open();
  EXPECT_EQ(t->RecordCount(), 6);
  EXPECT_NE(MessageOf([&] { t->RenameTable("Other"); }).find("open dataset"), std::string::npos);
  t->Close();
  t->CopyTable("Second");

  // The copy is opened, counted and deleted by itself, and the other copy is read afterwards, so
  // the deletion is shown to stay with the one table named.
  TVDBTable* backup = NewTable("backup.dat");
  backup->Open();
  EXPECT_EQ(Column(backup, "LastN").size(), 6u);
  backup->Close();
  backup->DeleteTable();
  EXPECT_FALSE(backup->Exists());
  TVDBTable* second = NewTable("Second.DAT");
  second->Open();
  EXPECT_EQ(second->RecordCount(), 6);
  EXPECT_EQ(FilesIn(dir.path()).count("Backup.DAT"), 0u);
}

TEST_F(TableTest, IndexesAreAddedAndDeletedOnClosedAndOpenExclusiveTables) {
  TVDBTable* t = Guests();
  t->Close();
  std::vector<int> progress;
  t->OnIndexProgress = [&](TObject*, Integer, Word percent) { progress.push_back(percent); };
  t->AddIndex("ByFirst", "FirstN", {});
  // Six records give six reports, the last of them 100 percent.
  EXPECT_EQ(progress.size(), 6u);
  EXPECT_EQ(progress.back(), 100);
  t->SetIndexFieldNames("FirstN");
  t->Open();
  EXPECT_EQ(Column(t, "FirstN"), (std::vector<std::string>{"Anne", "Ben", "Cara", "Dan", "Eve", "Finn"}));
  t->Close();

  t->SetExclusive(true);
  t->SetIndexFieldNames("LastN");
  t->Open();
  t->AddIndex("ByGroupName", "Group;LastN", {ixUnique});
  // The table stays on the index it was using.
  EXPECT_EQ(Column(t, "LastN").front(), "Adler");
  t->SetIndexName("ByGroupName");
  // The index sorts by group first and by last name within it: Adler and Baker in group 1, Moreau,
  // Smith and Smythe in group 2, Keller in group 3.
  EXPECT_EQ(Column(t, "LastN"), (std::vector<std::string>{"Adler", "Baker", "Moreau", "Smith", "Smythe", "Keller"}));
  TStringList names;
  t->GetIndexNames(&names);
  // The four names are LastN, Group, ByFirst and ByGroupName. The same list object is passed each
  // time, and the smaller counts further down show that the call replaces its contents.
  EXPECT_EQ(names.Count(), 4);

  // The index in use goes: the table goes on in its primary order.
  t->DeleteIndex("ByGroupName");
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(Column(t, "LastN").front(), "Moreau");
  // The empty name stands for the primary index, which cannot be removed this way.
  EXPECT_EQ(EngineCodeOf([&] { t->DeleteIndex(""); }), erCannotRemovePrimaryIndex);
  t->GetIndexNames(&names);
  EXPECT_EQ(names.Count(), 3);
  EXPECT_EQ(t->RecordCount(), 6);

  // A unique index over values that repeat is refused; the table keeps its
  // indexes and records.
  EXPECT_EQ(EngineCodeOf([&] { t->AddIndex("OnePerGroup", "Group", {ixUnique}); }), erKeyViolation);
  t->GetIndexNames(&names);
  EXPECT_EQ(names.Count(), 3);
  EXPECT_EQ(t->PhysicalRecordCount(), 6);

  t->Close();
  // Deleting works on the closed table as adding did, and the names can be read without opening
  // it. LastN and Group, the two it was created with, are left.
  t->DeleteIndex("ByFirst");
  t->GetIndexNames(&names);
  EXPECT_EQ(names.Count(), 2);
  t->SetExclusive(false);
  t->Open();
  EXPECT_EQ(EngineCodeOf([&] { t->AddIndex("ByFirst", "FirstN", {}); }), erNeedExclusive);
}

}  // namespace
