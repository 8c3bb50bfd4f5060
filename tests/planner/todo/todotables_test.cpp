// The to-do tables of the ten event slots: created in an empty folder with
// their layout, filled with the built-in list of the slot dated from the
// event date, read back record by record; and the days-left refresh.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/globals.h"
#include "planner/todo/todotables.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "tests/planner/qt_app.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;

// An entry's date comes out as the event date minus days_before, so 10 lands ten days ahead of the
// event and -14 two weeks after it. Both the fixed wedding items and the list of slot 0 use this
// shape.
struct TExpected {
  const char* text;
  int days_before;
};
// The item text is before + caption + after with nothing put in between, so the spaces belong to
// the pieces: "Decide " + "Engagement Party" + " Budget". An empty after means the caption ends
// the text.
struct TEventExpected {
  const char* before;
  const char* after;
  int days_before;
};

// These texts carry no dates because an item's position decides its day: item i falls i hundredths
// of the span after the start. The checks below rely on exactly 100 entries, in the divisor, in
// the loop bound and in the total of 127 rows. Texts are compared character for character, so
// spelling and punctuation must match what the table holds.
const char* const kSpread[] = {
    "Set a Date and Time",
    "Inform your Families and Close Friends",
    "Decide Size of Wedding and Reception",
    "Decide your Wedding Budget",
    "Decide if you want/need to use a Wedding Consultant",
    "Decide Type of Wedding and Reception (religious, non-denominational, etc.",
    "Buy some Wedding Magazines",
    "Consider using a Theme or Style for your Reception",
    "Start Looking for a Cermony Location",
    "Start Looking for a Reception Location",
    "If wanted, Hire Wedding Consultant and Reserve services",
    "Start your Guest List",
    "Select China, Crystal and Silver Patterns",
    "Start Making Music Arrangements",
    "Start looking for a a Stationer (invitations, envelopes, thank-yous)",
    "Start looking for a Calligrapher",
    "Send Engagement Announcements",
    "Decide on Wording for Invitations",
    "Interview and Hire Photographer",
    "Make Sure Backup Photographer Will Be Available (in case of illness)",
    "Interview and Hire Videographer",
    "Interview and Reserve Caterer",
    "Interview and Reserve Baker",
    "Interview and Reserve Florist",
    "Register Gift Preferences",
    "Reserve Reception Location",
    "Reserve Cermony Location",
    "Reserve Clergy or Officiant",
    "Have a Talk with Clergy about Procedures",
    "Decide if you want to include Menu Selections in your RSVP card",
    "Select a Stationer (invitations, envelopes, thank-yous)",
    "Order Invitations",
    "Select and Reserve a Calligrapher",
    "Decide if the Bride wants to Change Her Name",
    "Decide if you want a Color Scheme",
    "Select Ceremony Decorations",
    "Shop for Household and Personal Trousseau",
    "Shop for Wedding Dress",
    "Shop for Bridesmaid's Gowns",
    "Shop for Bride and Bridesmaid's Accessories",
    "Shop for Groom's and Groomsmen Attire",
    "Select Bridesmaid's Attire and Accessories",
    "Select and Reserve the Wedding Entertainment",
    "Select and Reserve a Party Rental Supplier",
    "Hire Limosines for Bridal Party for Transportation to Church and Reception",
    "If wanted, Get Something Old, New, Borrowed, and Blue",
    "Purchase Bride and Groom's Rings",
    "Decide what Alcohol you want to Serve at your Reception",
    "Choose and Reserve a Bartender",
    "Create List of Accommodations for Out-Of-Town Guests",
    "Arrange Transportation for Out-Of-Town Guests. Ask for Group Discounts.",
    "Start Addressing and Stuffing Invitations",
    "Order Wedding Cake",
    "Backup Your Velmora Data Files after each session",
    "Weigh Invitations (with inserts) at the Post Office",
    "Purchase Stamps for Outer and Inner Envelopes",
    "Send Out Invitations",
    "Decide if you want a Ceremony Program",
    "Choose your Attendants and ask them if they want to serve (Best Man, Ushers, ect).",
    "Choose your Flower Girl and Ring Bearer",
    "Reserve Equipment and any Speciality Items",
    "Check on Bridesmaid's Fittings and Accessories",
    "Take Formal Bridal Photographs",
    "Purchase Gifts for Attendants",
    "Reserve Hair Stylist and Decide on Hair Style",
    "Purchase a Weddng Guest Book",
    "Select your Flowers",
    "Discuss Music Selections with Entertainers",
    "Consider Wedding Insurance",
    "Start a List of Gifts and from Whom (with this software)",
    "Start Writing Gift Thank-you Notes",
    "Get Blood Tests",
    "Check on Blood Tests",
    "Get Marriage License",
    "Send Wedding Announcement to the Newspapers (include portrait)",
    "Decide on your Wedding Vows",
    "Give Reception Site a List of all your Vendors",
    "Assign someone to handle the Wedding Guest Book",
    "Start Making Seating Arrangements for the Reception",
    "Confirm Out-Of-Town Guest Accommodations",
    "Make sure all Accessories have been Purchased/Borrowed",
    "Schedule Last Attire Fittings",
    "Discuss Details with Caterer, Expected Number of Guests, Seating, Menu, etc.",
    "If Outdoors; Arrange Spraying of Ceremony/Reception Location(s) for Insects and Spraying Timetable.",
    "Confirm Guest Accommodations",
    "Check on Parking for Ceremony and Reception",
    "Consider Disposable Cameras at Each Table (you get the pictures)",
    "Purchase Candles if needed",
    "If wanted, Print your Ceremony Programs",
    "Have a Practice Session with Hairdresser",
    "Decide Wedding Day Timing and Draw Up a Schedule",
    "Keep Writing Gift Thank-you Notes",
    "Get Documents for Change of Address and/or Name, for Driver's License, Social Security Card, Credit Cards, and Bank Accounts etc.",
    "Confirm Wedding Entertainment",
    "Confirm Party Rental Supplier",
    "Advise Bride's Father, Groom, and Best Man to Prepare Reception Speech/Toast",
    "Decide your Wedding Car Procession",
    "Confirm All Professionals and Reservations",
    "If wanted, Prepare Marriage Announcements",
    "Arrange for someone to Mail the Marriage Announcements",
};
// Text, days before the wedding (negative: after).
const TExpected kWeddingFixed[] = {
    {"Contact Guests who have not RSVP", 10},
    {"Finalize Seating Plan", 9},
    {"One Last Check - Bridesmaids' and Groomsmen have Attire and have been Sized", 8},
    {"One Last Check on Wedding Cake", 8},
    {"One Last Check on Transportation", 8},
    {"One Last Check of Professionals and Reservations", 8},
    {"Check Studio's Backup Photographer Will Be Available (in case of illness)", 7},
    {"Give Attendants Their Gifts", 7},
    {"Make the Place Cards for the Reception", 6},
    {"Inform Caterer of Final Head Count (including # of Children)", 5},
    {"Practice Wedding Day Makeup", 5},
    {"Break-in your Wedding Shoes", 4},
    {"If wanted, Decide on Car Decorations", 3},
    {"Make sure you have the Marriage License", 3},
    {"Confirm Wedding Day Schedule and Responsibilities with all Participants", 3},
    {"Talk to Ushers about Special Seating and Pew Cards", 3},
    {"WEDDING DAY - Check that Food, Flowers, etc. Have been, or Will be Delivered On Time.", 0},
    {"WEDDING DAY - Bring the Marriage License and any other Legal Documents", 0},
    {"WEDDING DAY - Give Payment Envelopes to Best Man for Delivery", 0},
    {"WEDDING DAY - Give the Brides Wedding Ring to Best Man", 0},
    {"WEDDING DAY - Give the Grooms Wedding Ring to Maid of Honor", 0},
    {"Have Someone Move Gifts to After-Wedding Location", 0},
    {"If wanted, Have designated person Mail Marriage Announcements", -1},
    {"Send Wedding Announcement and Picture to Newspaper", -1},
    {"Check All Thank You Notes Sent", -14},
    {"Meet With Photographer to Arrange Album", -14},
    {"Decide which Gifts to Return", -14},
};
// Text before and after the caption, days before the event.
const TEventExpected kEvent[] = {
    {"Decide ", " Budget", 45},
    {"Decide Size of ", "", 45},
    {"Decide Type of ", "", 45},
    {"Reserve a Bartender for ", "", 37},
    {"Start your ", " Guest List", 35},
    {"Decide on Wording for Invitaions for the ", "", 33},
    {"Order or Make Invitations for ", "", 32},
    {"Reserve ", " Location", 31},
    {"Reserve ", " Catering", 31},
    {"Decide if you need Babysitters for the ", "", 30},
    {"Create Map and Directions to ", "", 30},
    {"Mail ", " Invitations", 30},
    {"If wanted, Hire Photographer for ", "", 30},
    {"If wanted, Hire Videographer for ", "", 30},
    {"If wanted, Purchase Flowers for ", "", 7},
};
// The list for slot 0, in record order rather than date order: the entry at 10 days stands before
// the one at 14. Sorting it would break the row-by-row comparison, and the checks on rows 0, 1 and
// 23 depend on these positions.
const TExpected kMisc[] = {
    {"Start Planning other Events", 75},
    {"Have Engagement Party", 60},
    {"Start Making Honeymoon Arrangements", 58},
    {"Book a Hotel for the Wedding Night", 45},
    {"Plan the Bridesmaid's Luncheon", 45},
    {"Plan the Bachelorette Party", 44},
    {"Have Bridesmaid's Luncheon", 31},
    {"If wanted, Decide on how to Store / Preserve Wedding Dress", 30},
    {"If wanted, Talk to Florist about Preserving the Wedding Bouquet", 30},
    {"Plan the Rehearsal and Rehearsal Dinner", 25},
    {"Plan the Bridal Shower", 23},
    {"Arrange Visas/Vaccinations and (New) Passport for Honeymoon", 21},
    {"Plan the Bachelor Party", 10},
    {"Have Bridal Shower", 14},
    {"Make sure you have Enough Luggage for the Honeymoon", 13},
    {"Confirm Honeymoon Reservations and Tickets", 9},
    {"Decide on what to Pack for the Honeymoon", 9},
    {"Have Rehearsal", 7},
    {"Get Honeymoon Traveler's Checks, Camera, Film, or Video", 5},
    {"Update Insurance Policies", 3},
    {"Have Bachelorette Party", 2},
    {"Have Bachelor Party", 2},
    {"Arrange to have Bride's and Groom's Attire Stored After Reception", 2},
    {"Arrange for Honeymoon Suitcases to be Taken To Reception", 1},
    {"Day Before Wedding - Finish Packing for Honeymoon", 1},
    {"Day After Wedding - Have Best Man Return Formalwear", -1},
    {"If wanted, Store / Preserve Wedding Dress", -14},
    {"If wanted, Store / Preserve Wedding Bouquet", -14},
    {"If wanted, Legally Change Brides Name", -15},
};

// One stored record copied out of the table, so the checks can go on after the table is closed.
struct TRow {
  TDateTime date;
  std::string text, by, init;
  bool days_null;
};

// Reads through a component of its own, so the rows come from the stored table and not from the
// state of the component that filled it. No index is selected, and callers rely on the rows
// arriving in the order in which the list was written. The table must already exist; an empty one
// gives an empty vector.
std::vector<TRow> ReadBack(const std::string& dir, int slot) {
  vdb::TVDBTable t;
  t.SetDatabaseName(dir);
  t.SetTableName(ToDoTableName(slot));
  t.Open();
  std::vector<TRow> rows;
  for (t.First(); !t.Eof(); t.Next())
    rows.push_back({t.FieldByName("BYDATE")->AsDateTime(), t.FieldByName("ITEM")->AsString(),
                    t.FieldByName("BY")->AsString(), t.FieldByName("INIT")->AsString(),
                    t.FieldByName("DAYS")->IsNull()});
  t.Close();
  return rows;
}

// The tests change process-wide state: the clock, the format settings and the current slot. SetUp
// pins the formats and TearDown puts all three back, so no test depends on which one ran before
// it.
class ToDoTables : public testing::Test {
 protected:
  void SetUp() override {
    plannertest::EnsureQtApplication();
    vdb::InitDatasetLayer();
    saved_ = FormatSettings();
    FormatSettings() = UsEnglishFormatSettings();
    // The expected dates are written as text such as "1/1/2028", which needs months and days
    // without leading zeros and a four-digit year.
    FormatSettings().ShortDateFormat = "M/d/yyyy";
  }
  void TearDown() override {
    SetNowFunction(nullptr);
    FormatSettings() = saved_;
    // The tests assign other slots to this global, so it goes back to 1 here even when an ASSERT
    // has left a test early.
    CurrentEventSlot = 1;
  }
  // The clock is set to half past nine in the morning, not midnight, so a calculation that forgot
  // to drop the time of day would show: tomorrow would be about 0.6 days away instead of 1. The
  // lambda holds its own copy of today, so it stays valid after this call returns.
  static void SetToday(TDateTime today) {
    SetNowFunction([today] { return today + EncodeTime(9, 30, 0, 0); });
  }
  // A copy of the settings found before the test, not a reference, so changing the global ones
  // leaves it intact.
  TFormatSettings saved_;
};

// A slot's table is found under another letter case only when that name is
// the only one of its kind, as the table itself would be opened; a folder of
// that name is no table.
TEST_F(ToDoTables, ASlotsTableIsFoundAsTheTableWouldBeOpened) {
  // Each case lists the files to create, an optional folder (null for none) and whether slot 3
  // then counts as having a table. The case with two spellings needs a file system that tells
  // letter case apart, as otherwise both names would be one file. "Event13.dat" and
  // "Event3.dat.bak" rule out a match on only part of the name.
  struct Case {
    const char* what;
    std::vector<const char*> files;
    const char* folder;
    bool found;
  } cases[] = {
      {"exact name", {"Event3.dat"}, nullptr, true},
      {"only other case", {"EVENT3.DAT"}, nullptr, true},
      {"two other cases", {"event3.dat", "EVENT3.DAT"}, nullptr, false},
      {"another slot", {"Event13.dat", "Event3.dat.bak"}, nullptr, false},
      {"a folder", {}, "event3.dat", false},
  };
  for (const Case& c : cases) {
    // A new folder for each case keeps the files of one from being found in the next.
    testsupport::TempDir dir;
    // The content is a single letter and no real table, so the answer expected here rests on the
    // name alone.
    for (const char* f : c.files) testsupport::WriteFileBytes(dir.file(f), "x");
    // If the folder could not be made, the lookup would report false for an empty directory and
    // the case would pass without testing anything, hence the ASSERT.
    if (c.folder) ASSERT_EQ(mkdir(dir.file(c.folder).c_str(), 0755), 0);
    EXPECT_EQ(ToDoTableExists(dir.path(), 3), c.found) << c.what;
  }
}

// Runs every slot from 0 to 9 against two event dates. For each, the table is created, its layout
// is checked through a second component, the expected list is worked out here independently, and
// the stored rows are compared with it one by one.
TEST_F(ToDoTables, EverySlotGetsItsTableAndBuiltInListDatedFromTheEventDate) {
  struct Case {
    const char* what;
    TDateTime today, event;
  } cases[] = {
      // 300 days away: the spread is capped at 210 days, 2.1 days apart.
      {"far", EncodeDate(2026, 12, 12), EncodeDate(2026, 12, 12) + 300},
      // 72 days away, crossing the new year and 29 February 2028.
      {"leap", EncodeDate(2027, 12, 20), EncodeDate(2028, 3, 1)},
  };
  // Shows up only in the texts of slots 2 to 9; the lists expected for slots 0 and 1 do not
  // contain it.
  const std::string caption = "Engagement Party";
  for (const Case& c : cases) {
    SetToday(c.today);
    for (int slot = 0; slot <= 9; ++slot) {
      SCOPED_TRACE(std::string(c.what) + " slot " + std::to_string(slot));
      testsupport::TempDir dir;
      EXPECT_FALSE(ToDoTableExists(dir.path(), slot));
      CurrentEventSlot = slot;
      {
        // The inner scope ends this component's life before the layout is examined, so nothing it
        // still held can influence the checks that follow.
        vdb::TVDBTable t;
        CreateEventTable(&t, dir.path(), slot, c.event, caption);
        // Filled, the list is used shared, as one opened in a later run.
        EXPECT_FALSE(t.Exclusive());
        t.Close();
      }
      EXPECT_TRUE(ToDoTableExists(dir.path(), slot));

      // The layout, as a fresh component finds it.
      vdb::TVDBTable check;
      check.SetDatabaseName(dir.path());
      check.SetTableName(ToDoTableName(slot));
      check.Open();
      const struct {
        const char* name;
        TFieldType type;
        int size;
      } fields[] = {{"RecordID", ftAutoInc, 0}, {"BYDATE", ftDate, 0},  {"BY", ftString, 4},
                    {"DAYS", ftFloat, 0},      {"INIT", ftString, 12}, {"ITEM", ftString, 250}};
      // An ASSERT, since the loop below indexes six fields and must not run on a table with fewer.
      ASSERT_EQ(check.FieldCount(), 6);
      for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(check.Fields()[i]->FieldName(), fields[i].name);
        EXPECT_EQ(check.Fields()[i]->DataType(), fields[i].type) << fields[i].name;
        // A size of 0 in the expected layout means that the size is not compared, which leaves it
        // checked for the three string fields only.
        if (fields[i].size) {
          EXPECT_EQ(check.Fields()[i]->Size(), fields[i].size) << fields[i].name;
        }
      }
      // The index definitions are refreshed from the table before they are counted: the primary
      // key on RecordID comes first, then the index on BYDATE.
      check.IndexDefs().Update();
      ASSERT_EQ(check.IndexDefs().Count(), 2);
      EXPECT_EQ(check.IndexDefs()[0]->Fields(), "RecordID");
      EXPECT_TRUE(check.IndexDefs()[0]->Options().Contains(ixPrimary));
      EXPECT_EQ(check.IndexDefs()[1]->Name(), "TODOINDEX1");
      EXPECT_EQ(check.IndexDefs()[1]->Fields(), "BYDATE");
      check.Close();

      // The expected list, in order.
      std::vector<std::pair<TDateTime, std::string>> want;
      // Slot 1 gets the 100 spread items followed by the 27 with fixed distances, slot 0 its own
      // list, and all other slots the list built around the caption.
      if (slot == 1) {
        const double span = std::min(c.event - c.today, 210.0);
        // Only a distance above 210 days starts the spread at the event minus 210. At exactly 210
        // it already starts at today + 2, so the two branches do not meet: the last item falls on
        // the event minus 3 at 211 days, but on the event minus 1 at 210.
        const TDateTime start = c.event - c.today > 210 ? c.event - 210 : c.today + 2;
        // The step is a fraction of a day, so floor takes each result down to the start of its
        // day. With 72 days to go the step is 0.72: item 0 is today + 2, item 1 is 2.72 and stays
        // on that day, item 2 is 3.44 and moves to today + 3.
        for (int i = 0; i < 100; ++i) want.emplace_back(std::floor(start + i * (span / 100)), kSpread[i]);
        for (const TExpected& e : kWeddingFixed) want.emplace_back(c.event - e.days_before, e.text);
      } else if (slot == 0) {
        for (const TExpected& e : kMisc) want.emplace_back(c.event - e.days_before, e.text);
      } else {
        for (const TEventExpected& e : kEvent)
          want.emplace_back(c.event - e.days_before, e.before + caption + e.after);
      }
      const std::vector<TRow> rows = ReadBack(dir.path(), slot);
      // Stops here on a different count, because the loop below uses one index for both lists.
      ASSERT_EQ(rows.size(), want.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].text, want[i].second) << i;
        // Comparing as text limits the check to the calendar day and makes a failure readable. The
        // exact values of some rows are compared as numbers further down.
        EXPECT_EQ(DateToStr(rows[i].date), DateToStr(want[i].first)) << rows[i].text;
        EXPECT_EQ(rows[i].by, "No");
        EXPECT_EQ(rows[i].init, "");
      }
      if (slot == 1 && std::string(c.what) == "far") {
        EXPECT_EQ(rows[0].date, c.event - 210);
        EXPECT_EQ(rows[99].date, c.event - 3);  // W - 2.1 falls in the day W - 3
      }
      if (slot == 1 && std::string(c.what) == "leap") {
        EXPECT_EQ(DateToStr(rows[0].date), "12/22/2027");   // today + 2
        // Item 99 lies 99 * 0.72 = 71.28 days after today + 2, which is today + 73.28. The wedding
        // is at today + 72, so the day is the one after it.
        EXPECT_EQ(DateToStr(rows[99].date), "3/2/2028");    // one day past the wedding
        EXPECT_EQ(DateToStr(rows[100].date), "2/20/2028");  // 10 days before, across 29 February
      }
      if (slot == 0 && std::string(c.what) == "leap") {
        // Worked by hand for 1 March 2028: 60 days back is 1 January, since January and the leap
        // February have 31 + 29 days, and 75 days back is 17 December. Row 23 lies one day before
        // the event and so hits 29 February itself.
        EXPECT_EQ(DateToStr(rows[0].date), "12/17/2027");
        EXPECT_EQ(DateToStr(rows[1].date), "1/1/2028");
        EXPECT_EQ(DateToStr(rows[23].date), "2/29/2028");
      }
    }
  }
}

// Covers the short and negative spans of the wedding list, where the start stays at today + 2 and
// the step is zero, negative or a fifth of a day. A last part checks that a caption made of one
// space is not trimmed.
TEST_F(ToDoTables, AWeddingTodayOrPastSpreadsFromTwoDaysAheadAndBlankCaptionsStayAsTyped) {
  const TDateTime today = EncodeDate(2026, 5, 10);
  SetToday(today);
  struct Case {
    TDateTime event;
    TDateTime first, last;  // of the 100 spread items
  } cases[] = {
      {today, today + 2, today + 2},             // span 0: all on today + 2
      {today - 50, today + 2, std::floor(today + 2 - 99 * 0.5)},  // runs backwards
      {today + 20, today + 2, today + 21},       // five a day, the last on W + 1
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    CurrentEventSlot = 1;
    vdb::TVDBTable t;
    CreateEventTable(&t, dir.path(), 1, c.event, "");
    t.Close();
    const std::vector<TRow> rows = ReadBack(dir.path(), 1);
    // 100 spread items plus 27 fixed ones. The ASSERT also guards the direct use of rows 99 and
    // 126.
    ASSERT_EQ(rows.size(), 127u);
    EXPECT_EQ(rows[0].date, c.first);
    EXPECT_EQ(rows[99].date, c.last);
    // The final fixed item is dated 14 days after the event whatever the span, so the fixed part
    // does not move with the spread.
    EXPECT_EQ(rows[126].date, c.event + 14);
  }
  testsupport::TempDir dir;
  CurrentEventSlot = 4;
  vdb::TVDBTable t;
  CreateEventTable(&t, dir.path(), 4, today + 60, " ");
  t.Close();
  // Three spaces: one ending the first piece, one from the caption and one starting " Budget".
  EXPECT_EQ(ReadBack(dir.path(), 4)[0].text, "Decide   Budget");
}

// Builds a table with the layout but without a built-in list, refreshes it once while empty and
// again with six records, and then compares the stored DAYS values.
TEST_F(ToDoTables, DaysLeftAreWholeDaysFromTodayAndAnEmptyListStaysEmpty) {
  const TDateTime today = EncodeDate(2026, 5, 10);
  SetToday(today);
  testsupport::TempDir dir;
  vdb::TVDBTable t;
  t.SetDatabaseName(dir.path());
  t.SetTableName(ToDoTableName(7));
  // The definition has to be in place before CreateTable, and the table must exist before Open.
  // CreateEventTable is not used because it would fill in the list.
  DefineToDoTable(&t);
  t.CreateTable();
  t.Open();
  RefreshDaysLeft(&t);
  EXPECT_EQ(t.RecordCount(), 0) << "the refresh added a record to an empty list";
  // The day count is signed, negative for a date already past, and a record with no date is
  // expected to read 0.
  const struct {
    double offset;  // from today; NaN: no date
    double days;
  } cases[] = {{0, 0}, {1, 1}, {-1, -1}, {40, 40}, {-400, -400}, {NAN, 0}};
  for (const auto& c : cases) {
    t.Append();
    // NaN stands for a missing date here, so BYDATE is left unset for that record instead of being
    // given a value.
    if (!std::isnan(c.offset)) t.FieldByName("BYDATE")->SetAsDateTime(today + c.offset);
    t.FieldByName("ITEM")->SetAsString("x");
    t.Post();
  }
  RefreshDaysLeft(&t);
  // Ordering by RecordID returns the records as they were appended, which pairs record i with
  // cases[i]. By date, the one at -400 would come before the one at 0.
  t.SetIndexFieldNames("RecordID");
  int i = 0;
  for (t.First(); !t.Eof(); t.Next(), ++i) EXPECT_EQ(t.FieldByName("DAYS")->AsFloat(), cases[i].days) << i;
  // Confirms that the loop saw all six records; without this, a table that came back empty would
  // pass with nothing compared.
  EXPECT_EQ(i, 6);
}

}  // namespace
