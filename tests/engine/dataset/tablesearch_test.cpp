// Filters, searches, BLOB fields and table images through the table
// component, the way the planner's tables use them.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "engine/storage/vdberrors.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "tests/engine/dataset/dataset_fixture.h"
#include "tests/support/tempdir.h"

namespace {

using dstest::Column;

using namespace vdb;

// Exercises a table's filters, key searches, ranges, master links, calculated fields and stream
// images on small tables whose answers can be worked out by hand. Tests get their tables from
// NewTable or Guests, which keep ownership in the fixture and hand out plain pointers. Searches
// are judged both by the record the table ends on and by whether a failed search or a Lookup
// leaves it where it was. The dataset layer must be up before the first table is made and goes
// down after the last one is destroyed.
class TableSearch : public ::testing::Test {
 protected:
  void SetUp() override { InitDatasetLayer(); }
  void TearDown() override {
    // Data sources refer to tables, so they go first, then the tables, and the layer is shut down
    // once neither is left. The directory holding the files is a member and outlives all of this.
    sources.clear();
    tables.clear();
    ShutdownDatasetLayer();
  }

  TVDBTable* NewTable(const std::string& name) {
    // Growth of the vector moves the unique_ptrs and not the tables, so pointers handed out
    // earlier stay valid until TearDown.
    tables.push_back(std::make_unique<TVDBTable>());
    TVDBTable* t = tables.back().get();
    t->SetDatabaseName(dir.path());
    t->SetTableName(name);
    return t;
  }
  TDataSource* SourceOf(TDataSet* dataSet) {
    // The null owner leaves the unique_ptr as the one that deletes the data source.
    sources.push_back(std::make_unique<TDataSource>(nullptr));
    sources.back()->SetDataSet(dataSet);
    return sources.back().get();
  }

  struct Guest {
    const char* last;
    const char* first;
    int event;  // 1 true, 0 false, -1 never written
    int rsvp;
    const char* gift;
    int menu;
    int day;  // of June 2027, 0 for none
  };
  // The order here gives the record IDs, Anne 1 to Finn 6. The lower-case smythe is there for the
  // searches that depend on case.
  const std::vector<Guest> guests = {
      {"Moreau", "Anne", 1, 1, "Vase", 2, 14},  {"Adler", "Ben", 1, 0, "", 1, 15},
      {"Smith", "Cara", 0, -1, "Clock", 2, 14}, {"Keller", "Dan", -1, 1, "", 3, 0},
      {"Baker", "Eve", 1, -1, "", 2, 20},       {"smythe", "Finn", 0, 0, "Bowl", 1, 14},
  };

  // The guest list's shape as the planner creates it.
  TVDBTable* Guests(bool inMemory = false) {
    TVDBTable* t = NewTable("GuestLst.dat");
    t->SetInMemory(inMemory);
    t->FieldDefs().Add("RecordID", ftAutoInc);
    t->FieldDefs().Add("LastN", ftString, 30);
    t->FieldDefs().Add("FirstN", ftString, 20);
    t->FieldDefs().Add("Event_CkF1", ftBoolean);
    t->FieldDefs().Add("RSVP_CKF1", ftBoolean);
    t->FieldDefs().Add("Gift3", ftString, 30);
    t->FieldDefs().Add("FirstNMenu", ftInteger);
    t->FieldDefs().Add("BYDATE", ftDate);
    t->FieldDefs().Add("Notes", ftMemo);
    t->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
    t->IndexDefs().Add("LastN", "LastN", {});
    t->IndexDefs().Add("BYDATE", "BYDATE", {});
    t->CreateTable();
    t->SetLockRetryCount(15);
    t->SetLockWaitTime(100);
    t->Open();
    for (const Guest& g : guests) {
      t->Append();
      t->FieldByName("LastN")->SetAsString(g.last);
      t->FieldByName("FirstN")->SetAsString(g.first);
      // A negative value skips the write, so the flag stays blank instead of becoming false; the
      // filter tests depend on the difference.
      if (g.event >= 0) t->FieldByName("Event_CkF1")->SetAsBoolean(g.event == 1);
      if (g.rsvp >= 0) t->FieldByName("RSVP_CKF1")->SetAsBoolean(g.rsvp == 1);
      t->FieldByName("Gift3")->SetAsString(g.gift);
      t->FieldByName("FirstNMenu")->SetAsInteger(g.menu);
      if (g.day > 0) t->FieldByName("BYDATE")->SetAsDateTime(EncodeDate(2027, 6, static_cast<Word>(g.day)));
      t->FieldByName("Notes")->SetAsString(std::string("Notes on ") + g.first);
      t->Post();
    }
    t->First();
    return t;
  }

  testsupport::TempDir dir;
  std::vector<std::unique_ptr<TDataSource>> sources;
  std::vector<std::unique_ptr<TVDBTable>> tables;
};

TEST_F(TableSearch, ThePlannersFilterTextsSelectTheirGuests) {
  TVDBTable* t = Guests();
  struct Case {
    const char* text;
    TFilterOptions options;
    std::vector<std::string> firstNames;
  };
  const TFilterOptions none;
  // No index is selected, so the expected names stand in the order the guests were entered.
  const std::vector<Case> cases = {
      {"Event_CkF1 = 'true'", none, {"Anne", "Ben", "Eve"}},
      {"Event_CkF1 = 'false'", none, {"Cara", "Finn"}},
      // A flag never written is blank, and blank differs from false.
      {"RSVP_CKF1 <> 'false'", none, {"Anne", "Cara", "Dan", "Eve"}},
      {"RSVP_CKF1 = 'false'", none, {"Ben", "Finn"}},
      {"Gift3 <> ''", none, {"Anne", "Cara", "Finn"}},
      {"FirstNMenu = '2'", none, {"Anne", "Cara", "Eve"}},
      {"BYDATE = '6/14/2027'", none, {"Anne", "Cara", "Finn"}},
      {"(Event_CkF1 = 'true' and FirstNMenu = '2') or Gift3 = 'Bowl'", none, {"Anne", "Eve", "Finn"}},
      {"LastN = 'smythe'", none, {"Finn"}},
      // Field names are matched without regard to case.
      {"event_ckf1 = 'true' and FIRSTNMENU = '2'", none, {"Anne", "Eve"}},
      {"LastN = 'SMITH' or LastN = 'SMYTHE'", {TFilterOption::foCaseInsensitive}, {"Cara", "Finn"}},
  };
  // The date in the BYDATE filter is text, and 6/14/2027 reads as a date only with the month
  // first.
  TFormatSettingsScope us(UsEnglishFormatSettings());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Filtering is off while options and text are replaced, so a new text is not applied together
    // with the options of the case before.
    t->SetFiltered(false);
    t->SetFilterOptions(c.options);
    t->SetFilter(c.text);
    t->SetFiltered(true);
    EXPECT_EQ(Column(t, "FirstN"), c.firstNames);
    EXPECT_EQ(t->RecordCount(), static_cast<Integer>(c.firstNames.size()));
  }
  t->SetFiltered(false);
  EXPECT_EQ(t->RecordCount(), 6);
  // A text stored while closed that does not read fails the open and leaves
  // the table closed, its files free for an exclusive open.
  t->Close();
  t->SetFilter("Nowhere = 'x'");
  // Filtered is off at this point, yet the open still reads the stored text and fails on the
  // unknown field.
  EXPECT_THROW(t->Open(), EDatabaseError);
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(t->Database(), nullptr);
  t->SetFilter("");
  t->SetExclusive(true);
  // An exclusive open would be refused if the failed open above had kept hold of the files.
  t->Open();
  t->SetFiltered(false);
  EXPECT_EQ(t->RecordCount(), 6);
  // A flag never written reads as false.
  ASSERT_TRUE(t->Locate("FirstN", "Dan", {}));
  EXPECT_FALSE(t->FieldByName("Event_CkF1")->AsBoolean());
  EXPECT_EQ(t->FieldByName("Event_CkF1")->AsString(), "");
}

TEST_F(TableSearch, IndexFieldNamesChangesOrderUnderAFilterAndAMasterRange) {
  TVDBTable* categories = NewTable("Budget1.DAT");
  categories->FieldDefs().Add("RecordID", ftAutoInc);
  categories->FieldDefs().Add("Category", ftString, 30);
  categories->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
  categories->CreateTable();
  categories->Open();
  for (const char* name : {"Flowers", "Music"}) {
    categories->Append();
    categories->FieldByName("Category")->SetAsString(name);
    categories->Post();
  }
  TVDBTable* items = NewTable("Budget2.DAT");
  items->FieldDefs().Add("RecordID", ftAutoInc);
  items->FieldDefs().Add("Counter", ftInteger);
  items->FieldDefs().Add("Item", ftString, 30);
  items->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
  items->IndexDefs().Add("Counter", "Counter", {});
  items->IndexDefs().Add("CounterItem", "Counter;Item", {});
  items->CreateTable();
  items->Open();
  const std::vector<std::pair<int, const char*>> rows = {
      {1, "Roses"}, {2, "Band"}, {1, "Lilies"}, {1, "Bouquet"}, {2, "DJ"}, {1, "Aster"}};
  // Counter holds the RecordID of a category: 1 is Flowers and 2 is Music, by the order in which
  // they were appended.
  for (auto [counter, item] : rows) {
    items->Append();
    items->FieldByName("Counter")->SetAsInteger(counter);
    items->FieldByName("Item")->SetAsString(item);
    items->Post();
  }
  items->Close();
  items->SetIndexFieldNames("Counter");
  items->SetMasterSource(SourceOf(categories));
  items->SetMasterFields("RecordID");
  items->SetFilter("Item <> 'Lilies'");
  items->SetFiltered(true);
  items->Open();
  // The master still stands on Music after its last Post, so this moves it to Flowers and the open
  // detail table must follow. Four items have Counter 1, the filter drops Lilies, and the other
  // three come in entry order because their keys are equal.
  categories->First();
  EXPECT_EQ(Column(items, "Item"), (std::vector<std::string>{"Roses", "Bouquet", "Aster"}));
  // The order changes while the table is open; the master's range and the filter must both carry
  // over to the new index, which sorts the same three items by name.
  items->SetIndexFieldNames("Counter;Item");
  EXPECT_EQ(Column(items, "Item"), (std::vector<std::string>{"Aster", "Bouquet", "Roses"}));
  EXPECT_EQ(items->RecordCount(), 3);
  categories->Next();
  EXPECT_EQ(Column(items, "Item"), (std::vector<std::string>{"Band", "DJ"}));
  items->SetFilter("Item <> 'Band'");
  // Filtered is still on, so the new text takes effect at once, without a reopen.
  EXPECT_EQ(Column(items, "Item"), (std::vector<std::string>{"DJ"}));
  items->SetIndexFieldNames("Counter");
  EXPECT_EQ(Column(items, "Item"), (std::vector<std::string>{"DJ"}));
  EXPECT_EQ(items->RecordCount(), 1);
}

TEST_F(TableSearch, LocateFindFirstAndCountsUnderARangeAndAFilter) {
  TVDBTable* t = Guests();
  t->SetIndexFieldNames("LastN");
  // Case-insensitive and partial on the current index's field (the index
  // compares with case, so the search runs through a filter).
  EXPECT_TRUE(t->Locate("LastN", "sm", {TLocateOption::loCaseInsensitive, TLocateOption::loPartialKey}));
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Cara");
  EXPECT_TRUE(t->Locate("LastN", "Smi", {TLocateOption::loPartialKey}));
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Cara");
  EXPECT_TRUE(t->Locate("FirstN", "FINN", {TLocateOption::loCaseInsensitive}));
  EXPECT_EQ(t->FieldByName("LastN")->AsString(), "smythe");
  EXPECT_FALSE(t->Locate("FirstN", "FINN", {}));
  // A failed Locate leaves the table on the record of the last successful one.
  EXPECT_EQ(t->FieldByName("LastN")->AsString(), "smythe");
  EXPECT_EQ(VarToStr(t->Lookup("FirstN", "Eve", "LastN")), "Baker");

  // A range on the date index and a filter count together.
  t->SetIndexFieldNames("BYDATE");
  // Both ends belong to the range: Anne, Cara and Finn on the 14th and Ben on the 15th make 4.
  // Eve's 20th lies outside, and Dan has no date.
  t->SetRange({TVarRec(EncodeDate(2027, 6, 14))}, {TVarRec(EncodeDate(2027, 6, 15))});
  EXPECT_EQ(t->RecordCount(), 4);
  t->SetFilter("Gift3 <> ''");
  t->SetFiltered(true);
  // Of the four in the range, Ben has an empty gift, which leaves 3.
  EXPECT_EQ(t->RecordCount(), 3);
  EXPECT_EQ(Column(t, "FirstN"), (std::vector<std::string>{"Anne", "Cara", "Finn"}));
  t->SetFiltered(false);
  // The text is set while Filtered stays off. FindFirst and FindNext use it all the same, while
  // RecordCount goes on counting the whole range.
  t->SetFilter("FirstNMenu = '1'");
  // A search first posts the record being edited.
  t->First();
  t->Edit();
  t->FieldByName("Notes")->SetAsString("Seated early");
  EXPECT_TRUE(t->FindFirst());
  EXPECT_EQ(t->State(), dsBrowse);
  EXPECT_EQ(VarToStr(t->Lookup("FirstN", "Anne", "Notes")), "Seated early");
  // Ben and Finn have menu 1, and the date index puts Finn's 14th before Ben's 15th. The Lookup of
  // Anne just above has not moved the table off the record FindFirst found.
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Finn");
  EXPECT_TRUE(t->FindNext());
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Ben");
  EXPECT_FALSE(t->FindNext());
  EXPECT_EQ(t->RecordCount(), 4);
  t->CancelRange();
  EXPECT_EQ(t->RecordCount(), 6);
}

TEST_F(TableSearch, LocateOnAnotherIndexPutsTheTableOnTheRecordFound) {
  TVDBTable* t = Guests();
  ASSERT_EQ(t->IndexFieldNames(), "");
  EXPECT_TRUE(t->Locate("LastN", "Keller", {}));
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Dan");
  // Next shows which order the table is in after the search: record ID order leads from Dan to
  // Eve, while LastN order would lead from Keller to Moreau.
  t->Next();
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Eve");
  EXPECT_TRUE(t->Locate("LastN", "Sm", {TLocateOption::loPartialKey}));
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Cara");
  // Likewise, Ben comes before Cara by record ID, whereas Moreau would come before Smith by name.
  t->Prior();
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Ben");
  EXPECT_FALSE(t->Locate("LastN", "Zed", {}));
  // No last name begins with Sx, so a neighbouring key in the index must not be taken for a match.
  EXPECT_FALSE(t->Locate("LastN", "Sx", {TLocateOption::loPartialKey}));
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Ben");
  EXPECT_EQ(VarToStr(t->Lookup("LastN", "Baker", "FirstN")), "Eve");
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Ben");
  // The same searches under a filter run through it.
  t->SetFilter("FirstNMenu = '2'");
  t->SetFiltered(true);
  // Keller has menu 3 and is hidden by the filter, so the search fails although the record is in
  // the table.
  EXPECT_FALSE(t->Locate("LastN", "Keller", {}));
  EXPECT_TRUE(t->Locate("LastN", "Baker", {}));
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Eve");
  EXPECT_EQ(t->RecordCount(), 3);
}

TEST_F(TableSearch, LookupComputesTheCalculatedFieldsOfTheRecordFound) {
  TVDBTable* t = Guests();
  t->Close();
  // The stored columns get explicit fields as well, so that FirstN and LastN, which the
  // calculation reads, exist beside Label.
  for (int i = 0; i < t->FieldDefs().Count(); ++i) t->FieldDefs()[i]->CreateField(t);
  auto* label = new TStringField(t);
  label->SetFieldName("Label");
  // Room for the longest result: 20 characters of FirstN, a space and 30 of LastN make 51.
  label->SetSize(60);
  label->SetFieldKind(fkCalculated);
  label->SetDataSet(t);
  // The handler reads through the dataset it is given, so during a Lookup it must see the values
  // of the record found and not those of the current one.
  t->OnCalcFields = [](TDataSet* d) {
    d->FieldByName("Label")->SetAsString(d->FieldByName("FirstN")->AsString() + " " +
                                         d->FieldByName("LastN")->AsString());
  };
  t->Open();
  ASSERT_TRUE(t->Locate("FirstN", "Anne", {}));
  EXPECT_EQ(VarToStr(t->Lookup("FirstN", "Eve", "Label")), "Eve Baker");
  // The key values are matched to the field names by position. Menu 1 alone would fit both Ben and
  // Finn; the last name decides.
  EXPECT_EQ(VarToStr(t->Lookup("FirstNMenu;LastN", VarArrayOf({Variant(Integer(1)), Variant("smythe")}), "Label")),
            "Finn smythe");
  // The table is still on Anne, and the calculations made for Eve and Finn have not overwritten
  // her label.
  EXPECT_EQ(t->FieldByName("Label")->AsString(), "Anne Moreau");
}

TEST_F(TableSearch, MemoFieldsAndTheTableImageRoundTripThroughStreams) {
  TVDBTable* t = Guests(true);
  ASSERT_TRUE(t->Locate("FirstN", "Cara", {}));
  EXPECT_EQ(t->FieldByName("Notes")->AsString(), "Notes on Cara");
  // Taken before the changes below, as the state that loading the image must bring back.
  const std::vector<std::string> notes = Column(t, "Notes");
  TMemoryStream image;
  t->SaveToStream(&image);
  t->First();
  t->Edit();
  // The change covers both kinds of loss: a memo that grows far beyond its old length and, further
  // down, a record that is deleted.
  t->FieldByName("Notes")->SetAsString(std::string(3000, 'x'));
  t->Post();
  t->Last();
  t->Delete();
  ASSERT_NE(Column(t, "Notes"), notes);
  // The stream is not rewound here between saving and loading, so the round trip must work without
  // the caller doing so.
  t->LoadFromStream(&image);
  EXPECT_EQ(Column(t, "Notes"), notes);
  EXPECT_EQ(t->RecordCount(), 6);
  // The auto-increment goes on from the image's last record ID.
  t->Append();
  t->FieldByName("LastN")->SetAsString("Late");
  t->Post();
  // The image holds IDs 1 to 6, including the record deleted after it was saved, so the next one
  // is 7.
  EXPECT_EQ(t->FieldByName("RecordID")->AsInteger(), 7);
}

}  // namespace

// A key value that no date can hold (a damaged record's day number read back,
// an overflow, not a number) is the field's value error, and the table stays
// where it was.
TEST_F(TableSearch, AKeyValueNoDateHoldsIsTheFieldsValueError) {
  TVDBTable* t = Guests();
  t->SetIndexName("BYDATE");
  t->First();
  // The name is read from the table instead of being written out, so the test does not depend on
  // where the index puts Dan's blank date.
  const std::string before = t->FieldByName("FirstN")->AsString();
  // With the runtime library's DateDelta of 693594 this comes to -2148131984, below the
  // -2147483648 that a 32-bit integer can hold, so the value cannot simply be converted to a day
  // number of that size.
  const double damagedDay = -2147438390.0 - DateDelta;
  // The NaN needs a case of its own because it compares false with everything, so a check written
  // as "too small or too large" would let it through.
  for (double value : {damagedDay, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(dstest::MessageOf([&] { t->FindKey({value}); }), "Invalid value for field 'BYDATE'");
    // A nearest search normally settles for a neighbouring key; a value that is no date must raise
    // instead of landing on one end of the index.
    EXPECT_EQ(dstest::MessageOf([&] { t->FindNearest({value}); }), "Invalid value for field 'BYDATE'");
    EXPECT_EQ(t->FieldByName("FirstN")->AsString(), before);
  }
  // The refused keys must not spoil later searches. Eve is the one guest on the 20th, so the
  // record found is certain.
  EXPECT_TRUE(t->FindKey({EncodeDate(2027, 6, 20)}));
  EXPECT_EQ(t->FieldByName("FirstN")->AsString(), "Eve");
}
