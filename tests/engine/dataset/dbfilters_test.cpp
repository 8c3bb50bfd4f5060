// The engine dataset's filters and searches over a real table: the planner's
// filter texts, Filtered and OnFilterRecord, FindFirst and its companions,
// Locate through an index or a temporary filter, and Lookup.
#include <algorithm>
#include <functional>

#include "engine/expr/recordfilter.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "tests/engine/dataset/dataset_fixture.h"

namespace dstest {
namespace {

// One row of test data, used twice: Guests() posts it into the real table, and Where() runs a C++
// predicate over it to get the names a filter must show. Changing a value here therefore changes
// both sides, but not the names spelled out in the other tests.
struct Guest {
  const char* name;
  int seats;
  const char* city;
  int group;
  bool attending;
  int weddingDay;  // day of June 2027, 0 for none; 31 stands for 1 July
  const char* gift;
  const char* nick;
};

// In the primary key's (byte) order.
const std::vector<Guest> kGuests = {
    {"Ann", 2, "Boston", 1, true, 14, "Vase", "annie"},   {"Bob", 1, "Denver", 2, false, 15, "", "bobby"},
    {"Greta", 3, "boston", 1, true, 14, "Toaster", "GG"}, {"Grover", 0, "Austin", 3, false, 0, "", "gro"},
    {"Smith", 2, "Denver", 2, true, 31, "Clock", "smitty"}, {"Smythe", 1, "Boston", 3, false, 14, "", "Smy"},
    {"ann", 1, "Austin", 4, true, 20, "", "ann2"},
};

// June has no 31st, so 31 is free to mark the one date in another month. Day 0 must not get here;
// Guests() tests for it first.
TDateTime WeddingDate(int day) {
  return day == 31 ? EncodeDate(2027, 7, 1) : EncodeDate(2027, 6, static_cast<Word>(day));
}

// Guests: Name (primary key, compared with case), Seats, City (no index),
// Group ("ByGroup"), Attending, Wedding, Gift, Nick ("ByNick", without case).
void CreateGuestList(const std::string& base, bool inMemory) {
  // Creates an empty table with its keys; the rows are added later through a TGuestTable.
  Session->Open();
  struct FieldShape {
    const char* name;
    Byte type;
    Byte size;
  };
  const FieldShape shapes[] = {{"Name", etString, 20},   {"Seats", etInt16, 0},  {"City", etString, 20},
                        {"Group", etInt32, 0},    {"Attending", etBoolean, 0}, {"Wedding", etDate, 0},
                        {"Gift", etString, 20},   {"Nick", etString, 20}, {"Notes", etBlob, 0}};
  std::vector<TFieldDefinition> fields;
  Word n = 0;
  for (const FieldShape& s : shapes) {
    TFieldDefinition f;
    // Numbers start at 1 and follow the order of shapes. The key definitions below refer to fields
    // by these numbers, so inserting a shape before Nick means changing them too: 1 is Name, 4 is
    // Group, 8 is Nick.
    f.FieldNumber = ++n;
    f.Name = s.name;
    f.FieldType = s.type;
    f.DeclaredSize = s.size;
    if (s.type == etBlob) f.SubType = 22;
    fields.push_back(f);
  }
  std::vector<TKeyDefinition> keys(3);
  keys[0].FieldNumbers[0] = 1;
  keys[0].Unique = 1;
  keys[1].Name = "ByGroup";
  keys[1].FieldNumbers[0] = 4;
  keys[2].Name = "ByNick";
  keys[2].FieldNumbers[0] = 8;
  keys[2].CaseInsensitive = 1;
  TDataFile t;
  t.SetInMemory(inMemory);
  t.SetFileName(base);
  t.SetExclusive(true);
  t.CreateDataFile(0, 0, 0, 0, false, "", "", 512, fields, keys, false);
}

// A table dataset whose data file can be made to fail when it goes to its
// first record, and that opens in memory when asked.
class TFailingDataFile : public TDataFile {
 public:
  // Arms a single failure. SetToBegin clears it before raising the error, so the next call goes
  // through and a test can check what state the failure left behind.
  bool failNextSetToBegin = false;
  void SetToBegin() override {
    if (failNextSetToBegin) {
      failNextSetToBegin = false;
      DbiError(erReadError);
    }
    TDataFile::SetToBegin();
  }
};

// Opens its table on a TFailingDataFile, so that tests can reach the engine's file object, inject
// a failure and count the filters attached to it.
class TGuestTable : public TTestTable {
 public:
  bool inMemory = false;
  // The cast holds because CreateHandle builds a TFailingDataFile; call it on an open table.
  TFailingDataFile* file() { return static_cast<TFailingDataFile*>(Handle()); }
  // Filters() may be null, which counts as no filters.
  int filterCount() { return Handle()->Filters() ? Handle()->Filters()->GetFilterCount() : 0; }

 protected:
  // The unique_ptr keeps ownership until the end, so an exception from OpenFile or SetKeyName
  // frees the file object; release() then hands it to the caller.
  TDataFile* CreateHandle() override {
    auto table = std::make_unique<TFailingDataFile>();
    table->SetInMemory(inMemory);
    table->SetFileName(AddBS(Database()->Directory()) + TableName);
    // One retry and a wait of 1 keep a blocked lock from holding up a test for long.
    table->LockRetryCount = 1;
    table->LockWaitTime = 1;
    table->OpenFile();
    if (!IndexName.empty()) table->SetKeyName(IndexName);
    return table.release();
  }
};

class Filters : public DataSetTest {
 protected:
  // Creates the file afresh, opens it with the given index, posts all of kGuests and returns the
  // table on its first record. The pointer belongs to owned and is good until owned is cleared.
  TGuestTable* Guests(const std::string& index = "") {
    CreateGuestList(dir.file("Guests"), false);
    owned.push_back(std::make_unique<TGuestTable>());
    TGuestTable* t = owned.back().get();
    t->SetDatabaseName(dir.path());
    t->TableName = "Guests";
    // Must be set before Open, since CreateHandle reads it while opening.
    t->IndexName = index;
    t->Open();
    for (const Guest& g : kGuests) {
      t->Append();
      t->FieldByName("Name")->SetAsString(g.name);
      t->FieldByName("Seats")->SetAsInteger(g.seats);
      t->FieldByName("City")->SetAsString(g.city);
      t->FieldByName("Group")->SetAsInteger(g.group);
      t->FieldByName("Attending")->SetAsBoolean(g.attending);
      // Day 0 leaves the field unassigned, so Grover has no wedding date at all.
      if (g.weddingDay != 0) t->FieldByName("Wedding")->SetAsDateTime(WeddingDate(g.weddingDay));
      t->FieldByName("Gift")->SetAsString(g.gift);
      t->FieldByName("Nick")->SetAsString(g.nick);
      t->Post();
    }
    // The posts leave the table on the last guest added; tests rely on starting from the first.
    t->First();
    return t;
  }
  void TearDown() override {
    // The tables are destroyed before the base fixture takes down its own part.
    owned.clear();
    DataSetTest::TearDown();
  }

  // Walks the table from First to Eof, so the result is in the order of the index in use and holds
  // only the records the filter shows. It moves the cursor and fires scroll events; a test that
  // checks the current record has to do so before calling this.
  static std::vector<std::string> Names(TDataSet* t) {
    std::vector<std::string> names;
    t->First();
    while (!t->Eof()) {
      names.push_back(t->FieldByName("Name")->AsString());
      t->Next();
    }
    return names;
  }
  // Gives names in kGuests order, which is primary key order, so compare it with Names() only
  // while no other index is selected.
  static std::vector<std::string> Where(const std::function<bool(const Guest&)>& keep) {
    std::vector<std::string> names;
    for (const Guest& g : kGuests)
      if (keep(g)) names.push_back(g.name);
    return names;
  }
  static std::string Current(TDataSet* t) { return t->FieldByName("Name")->AsString(); }

  // Holding pointers keeps the addresses Guests() returned valid when a test adds a second table
  // and the vector grows.
  std::vector<std::unique_ptr<TGuestTable>> owned;
};

// ---- the planner's filter texts ------------------------------------------------------------------

TEST_F(Filters, ThePlannersFilterTextsShowExactlyTheRecordsTheyDescribeAndCountThem) {
  // The keep predicate says in C++ what the text says in the filter language.
  struct Case {
    const char* text;
    TFilterOptions options;
    std::function<bool(const Guest&)> keep;
  };
  const TFilterOptions none;
  const TFilterOptions noCase{TFilterOption::foCaseInsensitive};
  const TFilterOptions noPartial{TFilterOption::foNoPartialCompare};
  auto lower = [](std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values
    // other than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Literals are quoted even for booleans and integers, and must be converted to the field's type.
  // A trailing star compares a prefix: 'Gr*' shows Greta and Grover. With foNoPartialCompare the
  // star is an ordinary character, and no name equals "Gr*".
  const std::vector<Case> cases = {
      {"Attending = 'true'", none, [](const Guest& g) { return g.attending; }},
      {"attending <> 'false'", none, [](const Guest& g) { return g.attending; }},
      {"Attending = 'false'", none, [](const Guest& g) { return !g.attending; }},
      {"not Attending", none, [](const Guest& g) { return !g.attending; }},
      {"Gift <> ''", none, [](const Guest& g) { return *g.gift != 0; }},
      {"Gift = ''", none, [](const Guest& g) { return *g.gift == 0; }},
      {"Group = '2'", none, [](const Guest& g) { return g.group == 2; }},
      {"Seats > '1'", none, [](const Guest& g) { return g.seats > 1; }},
      {"Name = 'ann'", none, [](const Guest& g) { return std::string(g.name) == "ann"; }},
      {"Name = 'ann'", noCase, [&](const Guest& g) { return lower(g.name) == "ann"; }},
      {"City = 'boston'", noCase, [&](const Guest& g) { return lower(g.city) == "boston"; }},
      {"Name = 'Gr*'", none, [](const Guest& g) { return std::string(g.name).rfind("Gr", 0) == 0; }},
      {"Name = 'Gr*'", noPartial, [](const Guest&) { return false; }},
      {"(Group = 1 or Group = 3) and Attending = 'true'", none,
       [](const Guest& g) { return (g.group == 1 || g.group == 3) && g.attending; }},
      {"[Gift] = 'Vase' or SEATS = 0", none,
       [](const Guest& g) { return std::string(g.gift) == "Vase" || g.seats == 0; }},
  };
  TGuestTable* t = Guests();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Options go in before the text, and while the filter is off, so the text is first applied
    // under its own case's options.
    t->SetFilterOptions(c.options);
    t->SetFilter(c.text);
    t->SetFiltered(true);
    const std::vector<std::string> expected = Where(c.keep);
    EXPECT_EQ(Names(t), expected);
    // The count has to respect the filter too, not just the navigation that Names() uses.
    EXPECT_EQ(t->RecordCount(), static_cast<Integer>(expected.size()));
    t->SetFiltered(false);
    EXPECT_EQ(t->RecordCount(), static_cast<Integer>(kGuests.size()));
  }
}

TEST_F(Filters, DatesAreReadInTheShortDateFormatInForceWhenTheFilterIsSet) {
  TGuestTable* t = Guests();
  // Switched on with no text yet, so each SetFilter below takes effect at once.
  t->SetFiltered(true);
  const std::vector<std::string> on14th = {"Ann", "Greta", "Smythe"};
  {
    TFormatSettings us = UsEnglishFormatSettings();
    us.ShortDateFormat = "MM/dd/yyyy";
    TFormatSettingsScope scope(us);
    t->SetFilter("Wedding = '06/14/2027'");
  }
  // The format scope has already ended here, so the right names show that the literal was turned
  // into a date in SetFilter and not while records are tested.
  EXPECT_EQ(Names(t), on14th);
  {
    TFormatSettings german = UsEnglishFormatSettings();
    german.ShortDateFormat = "dd.MM.yyyy";
    german.DateSeparator = '.';
    TFormatSettingsScope scope(german);
    // Smith's date is 1 July. As text "01.07.2027" would sort before "15.06.2027" and she would be
    // missed; as a date it is later. Grover, who has no date, does not pass.
    t->SetFilter("Wedding >= '15.06.2027'");
  }
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Bob", "Smith", "ann"}));
}

TEST_F(Filters, AFilterSetOnAClosedTableWaitsForTheOpenAndFilteredDecides) {
  TGuestTable* t = Guests();
  t->Close();
  t->SetFilter("Group = 2");
  EXPECT_EQ(t->Filter(), "Group = 2");
  t->Open();
  // The text alone hides nothing: all seven guests count until Filtered is set.
  EXPECT_EQ(t->RecordCount(), 7);
  t->Close();
  t->SetFiltered(true);
  t->Open();
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Bob", "Smith"}));
  EXPECT_EQ(t->filterCount(), 1);
}

TEST_F(Filters, ANewTextOrOptionTakesEffectAtOnceAndAnUnreadableTextChangesNothing) {
  TGuestTable* t = Guests();
  t->SetFilter("City = 'boston'");
  t->SetFiltered(true);
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Greta"}));
  // No new text is given, so the option change itself must apply the existing text again. Ann and
  // Smythe have "Boston", Greta has "boston".
  t->SetFilterOptions({TFilterOption::foCaseInsensitive});
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Ann", "Greta", "Smythe"}));
  // A parse error is a database error and leaves the filter as it was.
  EXPECT_THROW(t->SetFilter("City = 'Boston"), EDatabaseError);
  // This text is well formed but names a field the table lacks; it must fail in the same way.
  EXPECT_THROW(t->SetFilter("Nowhere = 1"), EDatabaseError);
  EXPECT_EQ(t->Filter(), "City = 'boston'");
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Ann", "Greta", "Smythe"}));
  // The option change replaced the filter instead of adding a second, and the two refused texts
  // left nothing attached.
  EXPECT_EQ(t->filterCount(), 1);
  // Clearing the text drops the table's filter.
  t->SetFilter("");
  // Filtered is still true here; with no text there is nothing to hide records by.
  EXPECT_EQ(t->RecordCount(), 7);
  EXPECT_EQ(t->filterCount(), 0);
}

TEST_F(Filters, SettingFilteredAgainStillGoesToTheFirstRecordAndPostsAnEditFirst) {
  TGuestTable* t = Guests();
  t->SetFilter("Attending = 'true'");
  t->SetFiltered(true);
  t->Last();
  EXPECT_EQ(Current(t), "ann");
  // The counter is attached after Last, so it sees only the scrolls of the repeated SetFiltered.
  int scrolls = 0;
  t->AfterScroll = [&](TDataSet*) { ++scrolls; };
  t->SetFiltered(true);
  EXPECT_EQ(Current(t), "Ann");
  EXPECT_EQ(scrolls, 1);
  // An edit in progress is posted before the filter changes.
  t->Edit();
  // The edit is made on Ann, the current record. Were it cancelled instead of posted, she would
  // still be in the list at the end.
  t->FieldByName("Attending")->SetAsBoolean(false);
  t->SetFiltered(false);
  EXPECT_EQ(t->State(), dsBrowse);
  t->SetFiltered(true);
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Greta", "Smith", "ann"}));
}

// Switching the filter on or off reads the first record as the table now
// is, after another table object changed it (while this one still had the
// record cached), and leaves no lock behind: the other object's next change
// gets its write lock at once. An event of the switch's First sees no lock,
// and a failure on the way to the first record is First's to meet.
TEST_F(Filters, SwitchingTheFilterShowsTheFirstRecordAsChangedElsewhereAndHoldsNoLock) {
  TGuestTable* t = Guests();
  // A second table object on the same data file, with its own handle, plays the other user.
  owned.push_back(std::make_unique<TGuestTable>());
  TGuestTable* other = owned.back().get();
  other->SetDatabaseName(dir.path());
  other->TableName = "Guests";
  other->Open();
  t->SetFilter("City = 'Denver'");
  bool lockedInEvent = false;
  // The flag sticks once set, so one event that sees a lock is enough to fail the check after the
  // loop.
  t->AfterScroll = [&](TDataSet*) { lockedInEvent = lockedInEvent || t->file()->ReadLocked(); };
  // Each step has the other object write both city and seats, then switches this table's filter
  // and compares its first record with first and firstSeats.
  struct Step {
    const char* what;
    const char* guest;  // changed by the other object first
    const char* city;
    int seats;
    bool filtered;
    const char* first;
    int firstSeats;
  };
  // Each step is chosen so that a stale copy gives a different answer. In the first, an old Ann
  // still in Boston would make Bob the first record; in the second, an old Ann would show 2 seats,
  // not 5.
  const Step steps[] = {
      {"on, the first guest moved in", "Ann", "Denver", 2, true, "Ann", 2},
      {"off, the first guest's seats changed", "Ann", "Denver", 5, false, "Ann", 5},
      {"on, the first guest moved out", "Ann", "Boston", 5, true, "Bob", 1},
      {"off, the first guest's city back", "Ann", "Boston", 2, false, "Ann", 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // This object's cache holds the first guest as it was.
    t->First();
    ASSERT_TRUE(other->Locate("Name", s.guest, {}));
    other->Edit();
    other->FieldByName("City")->SetAsString(s.city);
    other->FieldByName("Seats")->SetAsInteger(s.seats);
    // Posting needs the write lock, so from the second step on this also shows that the previous
    // SetFiltered kept no read lock.
    other->Post();
    t->SetFiltered(s.filtered);
    EXPECT_FALSE(t->file()->ReadLocked());
    EXPECT_EQ(Current(t), s.first);
    EXPECT_EQ(t->FieldByName("Seats")->AsInteger(), s.firstSeats);
  }
  EXPECT_FALSE(lockedInEvent);
  // A first read that fails once is read again by First.
  t->file()->failNextSetToBegin = true;
  // The armed failure is used up by the first attempt, so no error reaches the test. Ann is back
  // in Boston after the last step, which makes Bob the first guest in Denver.
  t->SetFiltered(true);
  EXPECT_FALSE(t->file()->ReadLocked());
  EXPECT_EQ(Current(t), "Bob");
}

TEST_F(Filters, OnFilterRecordReadsTheTestedRecordAndJoinsTheFilterText) {
  TGuestTable* t = Guests();
  t->SetFiltered(true);
  // While the callback runs, the dataset is in state dsFilter and its fields read the record under
  // test, not the current one.
  t->SetOnFilterRecord([&](TDataSet* d, bool& accept) {
    EXPECT_EQ(d->State(), dsFilter);
    accept = d->FieldByName("Seats")->AsInteger() >= 2;
  });
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Ann", "Greta", "Smith"}));
  EXPECT_EQ(t->filterCount(), 1);
  t->SetFilter("City = 'Denver'");
  // Text and event must both accept a record: Bob is in Denver but has one seat, so Smith alone is
  // left.
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Smith"}));
  EXPECT_EQ(t->filterCount(), 2);
  // Clearing the event drops its filter and goes to the first record.
  t->Last();
  t->SetOnFilterRecord(nullptr);
  // Last had put the table on Smith, so being on Bob shows that clearing the event moved to the
  // first record.
  EXPECT_EQ(Current(t), "Bob");
  EXPECT_EQ(t->filterCount(), 1);
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Bob", "Smith"}));
  // Switched off, both go; on again, both come back.
  t->SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("Group")->AsInteger() == 2; });
  t->SetFiltered(false);
  EXPECT_EQ(t->RecordCount(), 7);
  t->SetFiltered(true);
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Bob", "Smith"}));
}

TEST_F(Filters, AnExceptionInOnFilterRecordIsShownOnceAndLetsTheRecordPass) {
  int shown = 0;
  SetHandleExceptionHook([&](TObject*) { ++shown; });
  // The hook refers to the local variable shown, so it must be removed however the test ends,
  // including when an exception leaves it. Being declared after shown, this is destroyed before
  // it.
  struct HookReset {
    ~HookReset() { SetHandleExceptionHook({}); }
  } reset;
  TGuestTable* t = Guests();
  t->SetOnFilterRecord([](TDataSet* d, bool& accept) {
    // Throws before accept is assigned, so what happens to the record is up to the dataset. Bob,
    // Smythe and ann have one seat.
    if (d->FieldByName("Seats")->AsInteger() == 1) throw Exception("no seats");
    accept = d->FieldByName("Seats")->AsInteger() >= 2;
  });
  EXPECT_NO_THROW(t->SetFiltered(true));
  EXPECT_EQ(shown, 1);
  // The guests whose callback threw are shown along with those it accepted; only Grover, rejected
  // normally with no seats, is missing.
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Ann", "Bob", "Greta", "Smith", "Smythe", "ann"}));
}

// Reading a BLOB field writes its handle into the record read: the callback
// must get a record of its own, not the table's bytes, which come from the
// file's read-only mapping once the file is mapped.
TEST_F(Filters, OnFilterRecordReadsAMemoOfRecordsReadFromTheFilesMapping) {
  TGuestTable* t = Guests();
  for (const char* name : {"Bob", "Smith"}) {
    ASSERT_TRUE(t->Locate("Name", name, {}));
    t->Edit();
    t->FieldByName("Notes")->SetAsString(std::string("sits with ") + name);
    t->Post();
  }
  // Clearing the buffers makes each First read from the file again instead of from the cache. The
  // loop runs MappedAfterReads + 1 times to get past the number of reads after which the file is
  // mapped.
  for (int i = 0; i <= MappedAfterReads; ++i) {
    t->Handle()->ClearRecordBuffers();
    t->First();
  }
  // The first pass tests records read from the file, the second those the first pass left in the
  // buffers.
  for (bool cached : {false, true}) {
    if (!cached) t->Handle()->ClearRecordBuffers();
    t->SetOnFilterRecord(
        [](TDataSet* d, bool& accept) { accept = d->FieldByName("Notes")->AsString().starts_with("sits"); });
    t->SetFiltered(true);
    EXPECT_EQ(Names(t), (std::vector<std::string>{"Bob", "Smith"})) << cached;
    t->SetFiltered(false);
    t->SetOnFilterRecord(nullptr);
    // The table is back on Ann, who was given no memo. An empty text shows that the callback's
    // reads left nothing in her record.
    EXPECT_EQ(t->FieldByName("Notes")->AsString(), "") << "Ann's record is unchanged";
  }
}

TEST_F(Filters, AFilterStaysInForceWhileTheIndexChanges) {
  TGuestTable* t = Guests();
  t->SetFilter("Attending = 'true'");
  t->SetFiltered(true);
  t->SwitchToIndex("ByGroup");
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Ann", "Greta", "Smith", "ann"}));
  t->SwitchToIndex("ByNick");
  // Nicks compare without case: ann2, annie, GG, smitty. The digit 2 sorts before i, which puts
  // ann ahead of Ann; in byte order GG would come first.
  EXPECT_EQ(Names(t), (std::vector<std::string>{"ann", "Ann", "Greta", "Smith"}));
  EXPECT_EQ(t->RecordCount(), 4);
  t->SwitchToIndex("");
  EXPECT_EQ(Names(t), (std::vector<std::string>{"Ann", "Greta", "Smith", "ann"}));
}

// ---- FindFirst, FindNext, FindPrior, FindLast ------------------------------------------------------

TEST_F(Filters, FindNextHonoursTheFilterTextOnlyForTheSearch) {
  TGuestTable* t = Guests();
  t->SetFilter("Group = 2");
  // The searches below must use the text although the table itself is unfiltered.
  ASSERT_FALSE(t->Filtered());
  EXPECT_TRUE(t->FindFirst());
  EXPECT_EQ(Current(t), "Bob");
  EXPECT_TRUE(t->FindNext());
  EXPECT_EQ(Current(t), "Smith");
  // Smith is the last guest in group 2. A failed search sets Found to false and stays where it
  // was.
  EXPECT_FALSE(t->FindNext());
  EXPECT_FALSE(t->Found());
  EXPECT_EQ(Current(t), "Smith");
  EXPECT_TRUE(t->FindPrior());
  EXPECT_EQ(Current(t), "Bob");
  EXPECT_TRUE(t->FindLast());
  EXPECT_EQ(Current(t), "Smith");
  // The table is not filtered after the searches.
  EXPECT_EQ(t->RecordCount(), 7);
  EXPECT_EQ(Names(t).size(), 7u);
}

TEST_F(Filters, FindNextFromARecordTheFilterHidesGoesToTheNextRecordItShows) {
  TGuestTable* t = Guests();
  t->SetFilter("Group = 2");
  t->First();  // Ann, group 1
  EXPECT_TRUE(t->FindNext());
  EXPECT_EQ(Current(t), "Bob");
  // The table is not filtered, so Locate can reach a guest whom the text would hide. Grover lies
  // between Bob and Smith, which gives both directions a match.
  ASSERT_TRUE(t->Locate("Name", "Grover", {}));  // group 3
  EXPECT_TRUE(t->FindNext());
  EXPECT_EQ(Current(t), "Smith");
  ASSERT_TRUE(t->Locate("Name", "Grover", {}));
  EXPECT_TRUE(t->FindPrior());
  EXPECT_EQ(Current(t), "Bob");
  // A filtered table searches the records it shows.
  t->SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("Name")->AsString() != "Bob"; });
  // Now the event counts as well as the text: group 2 without Bob leaves Smith as the first match.
  t->SetFiltered(true);
  EXPECT_TRUE(t->FindFirst());
  EXPECT_EQ(Current(t), "Smith");
}

TEST_F(Filters, ASearchThatFailsPartWayLeavesNoFilterSwitchedOn) {
  TGuestTable* t = Guests();
  t->SetFilter("Group = 2");
  t->file()->failNextSetToBegin = true;
  // The error comes while the search has the text's filter in force, so the checks below show that
  // it was switched off again on the way out.
  EXPECT_THROW(t->FindFirst(), EVDBEngineError);
  EXPECT_FALSE(t->Filtered());
  EXPECT_EQ(t->RecordCount(), 7);
  EXPECT_EQ(Names(t).size(), 7u);
  // The text's filter stays attached to the table even while it is not in force.
  EXPECT_EQ(t->filterCount(), 1);
  // A Locate by a field no index serves adds its filter only for the search.
  t->file()->failNextSetToBegin = true;
  EXPECT_THROW(t->Locate("City", "Denver", {}), EVDBEngineError);
  // The count is still 1, the text's own filter, so the temporary one was dropped although the
  // search threw.
  EXPECT_EQ(t->filterCount(), 1);
  EXPECT_EQ(t->RecordCount(), 7);
  EXPECT_TRUE(t->Locate("City", "Denver", {}));
  EXPECT_EQ(Current(t), "Bob");
}

TEST_F(Filters, ATableWithAllItsFiltersRefusesOneMoreAndStaysAsItWas) {
  TGuestTable* t = Guests();
  t->SetFilter("Group = 2");
  std::vector<TFilter*> extra;
  // The text's filter is already one of the 128, so the loop adds 127. The assertion ends the test
  // if AddFilter refuses early; otherwise the loop would never finish.
  while (t->filterCount() < 128) {
    TFilter* f = nullptr;
    ASSERT_EQ(t->Handle()->AddFilter(nullptr, nullptr, 0, nullptr, false,
                                     [](void*, const Byte*, Integer) -> Word { return 1; }, false, f),
              0);
    extra.push_back(f);
  }
  // City has no index, so this Locate needs a temporary filter, and there is no room for one.
  EXPECT_EQ(EngineCodeOf([&] { t->Locate("City", "Denver", {}); }), erTooManyFilters);
  EXPECT_EQ(EngineCodeOf([&] { t->SetOnFilterRecord([](TDataSet*, bool&) {}); }), erTooManyFilters);
  // The refused event must not stay assigned, or the dataset would report a callback that no
  // filter runs.
  EXPECT_FALSE(t->OnFilterRecord());
  EXPECT_EQ(t->filterCount(), 128);
  // Searches that need no new filter go on.
  EXPECT_TRUE(t->FindFirst());
  EXPECT_EQ(Current(t), "Bob");
  // Name is served by the primary key, and FindFirst above uses the text's existing filter, so
  // neither needs a free place.
  EXPECT_TRUE(t->Locate("Name", "Smith", {}));
  // With room again, the same Locate succeeds and its temporary filter is gone afterwards, leaving
  // just the text's.
  for (TFilter* f : extra) t->Handle()->DropFilter(f);
  EXPECT_TRUE(t->Locate("City", "Denver", {}));
  EXPECT_EQ(t->filterCount(), 1);
}

// ---- Locate and Lookup --------------------------------------------------------------------------------

TEST_F(Filters, LocateFindsTheFirstMatchingRecordByIndexOrByFilterAndLeavesNoFilterBehind) {
  struct Case {
    const char* index;
    const char* fields;
    // A single value for one field, or an array with one value for each field named in fields.
    Variant values;
    TLocateOptions options;
    const char* found;  // nullptr: none
  };
  const TLocateOptions none;
  const TLocateOptions partial{TLocateOption::loPartialKey};
  const TLocateOptions noCase{TLocateOption::loCaseInsensitive};
  const TLocateOptions both{TLocateOption::loCaseInsensitive, TLocateOption::loPartialKey};
  // Where several guests match, the first in index order is wanted: "Sm" gives Smith before
  // Smythe, and "bos" without case gives Ann. With case it gives Greta, the one guest whose city
  // is in lower case. The prefixes at the end guard against taking the nearest key: "Bz" would
  // land on Greta, "Sx" on ann and "ANX" on Bob.
  const std::vector<Case> cases = {
      {"", "Name", Variant("Smythe"), none, "Smythe"},
      {"", "Name", Variant("Sm"), partial, "Smith"},
      {"", "name", Variant("ANN"), noCase, "Ann"},
      {"", "Name", Variant("ANN"), none, nullptr},
      {"", "Name", Variant("Sm"), none, nullptr},
      {"", "City", Variant("Denver"), none, "Bob"},
      {"", "City", Variant("bos"), both, "Ann"},
      {"", "City", Variant("bos"), partial, "Greta"},
      {"", "Group;Seats", VarArrayOf({Variant(Integer(3)), Variant(Integer(1))}), none, "Smythe"},
      {"", "Attending;Group", VarArrayOf({Variant(false), Variant(Integer(3))}), none, "Grover"},
      {"", "Wedding", Variant::FromDate(EncodeDate(2027, 7, 1)), none, "Smith"},
      {"ByGroup", "Group", Variant(Integer(2)), none, "Bob"},
      {"ByNick", "Nick", Variant("gg"), noCase, "Greta"},
      {"ByNick", "Nick", Variant("SMI"), both, "Smith"},
      {"", "Name", Variant("Zed"), none, nullptr},
      // A prefix no value begins with finds nothing, wherever it would sort.
      {"", "Name", Variant("Sx"), partial, nullptr},
      {"", "Name", Variant("Bz"), partial, nullptr},
      {"ByNick", "Nick", Variant("ANX"), both, nullptr},
      {"", "City", Variant("Bx"), partial, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + " " + c.fields + " " + VarToStr(c.values.IsArray() ? c.values[0] : c.values));
    // The previous case's table has to be closed before Guests() creates a file of the same name,
    // which it opens exclusively.
    owned.clear();
    TGuestTable* t = Guests(c.index);
    // No case expects the last guest of its index, so a hit has to move the cursor and a miss has
    // to leave it in place.
    t->Last();
    const std::string before = Current(t);
    int after = 0;
    t->AfterScroll = [&](TDataSet*) { ++after; };
    const bool found = t->Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.found != nullptr);
    EXPECT_EQ(Current(t), c.found ? c.found : before);
    // A hit scrolls exactly once; a miss fires no event, so any internal movement stays hidden.
    EXPECT_EQ(after, found ? 1 : 0);
    EXPECT_EQ(t->filterCount(), 0);
    EXPECT_EQ(t->RecordCount(), 7);
  }
}

TEST_F(Filters, LocateOnAFilteredTableFindsOnlyTheRecordsItShows) {
  TGuestTable* t = Guests();
  t->SetFilter("Attending = 'true'");
  t->SetFiltered(true);
  EXPECT_TRUE(t->Locate("City", "Denver", {}));
  // Bob comes first in Denver but is not attending, so the search passes over him; in Austin,
  // Grover is passed over in the same way.
  EXPECT_EQ(Current(t), "Smith");
  EXPECT_TRUE(t->Locate("City", "Austin", {}));
  EXPECT_EQ(Current(t), "ann");
  // A search the primary key can serve must respect the filter too, even though Bob's key exists.
  EXPECT_FALSE(t->Locate("Name", "Bob", {}));
  EXPECT_EQ(t->filterCount(), 1);
  EXPECT_EQ(t->RecordCount(), 4);
}

TEST_F(Filters, LookupGivesTheResultFieldsAndLeavesTheCurrentRecordAlone) {
  TGuestTable* t = Guests();
  ASSERT_TRUE(t->Locate("Name", "Greta", {}));
  int scrolls = 0;
  t->BeforeScroll = [&](TDataSet*) { ++scrolls; };
  t->AfterScroll = [&](TDataSet*) { ++scrolls; };
  // Grover and ann are both in Austin; the first in key order is used.
  Variant one = t->Lookup("City", "Austin", "Name");
  EXPECT_EQ(VarToStr(one), "Grover");
  Variant two = t->Lookup("Group;Attending", VarArrayOf({Variant(Integer(3)), Variant(false)}), "Name;Seats");
  // Several result fields come back as an array in the order they were named, a single one as a
  // plain value.
  ASSERT_TRUE(two.IsArray());
  EXPECT_EQ(VarToStr(two[0]), "Grover");
  EXPECT_EQ(two[1].AsInteger(), 0);
  EXPECT_EQ(VarToStr(t->Lookup("Name", "Smith", "Gift")), "Clock");
  // No match gives Null, both for a search by key and for one by filter.
  EXPECT_TRUE(VarIsNull(t->Lookup("Name", "Zed", "Seats")));
  EXPECT_TRUE(VarIsNull(t->Lookup("City", "Paris", "Seats")));
  EXPECT_EQ(Current(t), "Greta");
  EXPECT_EQ(scrolls, 0);
  // Reaching Grover shows that the position in the index is still at Greta, not merely her field
  // values. The scroll count is checked before this, as Next fires both events.
  t->Next();
  EXPECT_EQ(Current(t), "Grover");
  EXPECT_EQ(t->filterCount(), 0);
  EXPECT_THROW(t->Lookup("Nowhere", "x", "Name"), EDatabaseError);
}

}  // namespace
}  // namespace dstest
