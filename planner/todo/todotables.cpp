/*
 * Names, creates, fills and refreshes the to-do tables, one file for each event slot.
 * CreateEventTable defines an empty table and has AddWeddingToDoDefaults fill it, which handles
 * slot 1 itself and hands the other slots to AddEventToDoDefaults. Item texts come from the
 * constant arrays, and their dates are worked out from the event date. The choice of items depends
 * on the global CurrentEventSlot and not on the slot argument, so the two must agree. New records
 * get no DAYS value, so RefreshDaysLeft has to run before the days left are used.
 */
#include "planner/todo/todotables.h"

#include <cmath>

#include "planner/core/globals.h"
#include "gui/forms.h"
#include "platform/os/files.h"
#include "platform/rtl/datetime.h"

namespace planner {

// The date the open list is based on. It is 0 until SelectEventSlot has found a valid date for a
// slot.
TDateTime CurrentEventDate = 0;

namespace {

// The order is the schedule: SpreadToDoItems dates each entry by its position, so moving one
// changes its date, and adding one narrows the gap between all of them. One long entry is written
// as two literals with no comma between, which the compiler joins into a single item.
const char* const kWeddingItems[] = {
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
    "Get Documents for Change of Address and/or Name, for Driver's License, Social Security Card, Credit Cards, "
    "and Bank Accounts etc.",
    "Confirm Wedding Entertainment",
    "Confirm Party Rental Supplier",
    "Advise Bride's Father, Groom, and Best Man to Prepare Reception Speech/Toast",
    "Decide your Wedding Car Procession",
    "Confirm All Professionals and Reservations",
    "If wanted, Prepare Marriage Announcements",
    "Arrange for someone to Mail the Marriage Announcements",
};

// An item at a fixed distance from the event. The number is subtracted from the event date, so 10
// with an event on the 25th gives the 15th.
struct TDatedItem {
  const char* text;
  int days_before;
};

// These offsets do not shrink when little time is left, unlike the spacing of kWeddingItems. With
// an event five days away, the entry at 10 is dated five days before today.
const TDatedItem kLastDays[] = {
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
};

const char* const kWeddingDay[] = {
    "WEDDING DAY - Check that Food, Flowers, etc. Have been, or Will be Delivered On Time.",
    "WEDDING DAY - Bring the Marriage License and any other Legal Documents",
    "WEDDING DAY - Give Payment Envelopes to Best Man for Delivery",
    "WEDDING DAY - Give the Brides Wedding Ring to Best Man",
    "WEDDING DAY - Give the Grooms Wedding Ring to Maid of Honor",
    "Have Someone Move Gifts to After-Wedding Location",
};

const char* const kDayAfter[] = {
    "If wanted, Have designated person Mail Marriage Announcements",
    "Send Wedding Announcement and Picture to Newspaper",
};

const char* const kTwoWeeksAfter[] = {
    "Check All Thank You Notes Sent",
    "Meet With Photographer to Arrange Album",
    "Decide which Gifts to Return",
};

// The event list: text before and after the caption, days before the event.
struct TEventItem {
  // The spaces around the caption are part of these two texts. With the caption Picnic, the first
  // entry becomes "Decide Picnic Budget", and an entry with an empty second text simply ends in
  // the caption.
  const char* before;
  const char* after;
  int days_before;
};

const TEventItem kEventItems[] = {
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

// Negative: days after the date.
const TDatedItem kMiscItems[] = {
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

// The array length is deduced by the compiler, so entries can be added to the item arrays without
// keeping a count anywhere.
template <std::size_t N>
std::vector<std::string> List(const char* const (&items)[N]) {
  return std::vector<std::string>(std::begin(items), std::end(items));
}

// Each Append posts the record before it, so after a run of additions just the last record is
// still pending. This posts it, and does nothing when no record is being edited.
void Finish(TDataSet* table) {
  Application()->ProcessMessages();
  if (table->State() == dsInsert || table->State() == dsEdit) table->Post();
}

}  // namespace

// Slot 3 gives Event3.dat. The page uses the same name to look for a list and to open it.
std::string ToDoTableName(int slot) { return "Event" + std::to_string(slot) + ".dat"; }

// Tests only that the file is there, not that it can be opened as a table.
bool ToDoTableExists(const std::string& dir, int slot) { return os::FileExists(DataPath(dir, ToDoTableName(slot))); }

// The old definitions are cleared first, so the function can be called repeatedly on one table
// without doubling its fields and indexes. CreateEventTable does so before and after creating the
// file.
void DefineToDoTable(vdb::TVDBTable* t) {
  t->FieldDefs().Clear();
  t->FieldDefs().Add("RecordID", ftAutoInc, 0);
  t->FieldDefs().Add("BYDATE", ftDate, 0);
  t->FieldDefs().Add("BY", ftString, 4);
  t->FieldDefs().Add("DAYS", ftFloat, 0);
  t->FieldDefs().Add("INIT", ftString, 12);
  t->FieldDefs().Add("ITEM", ftString, 250);
  t->IndexDefs().Clear();
  // The automatic number is the key because neither date nor text is unique: several items may
  // fall on one day.
  t->IndexDefs().Add("", "RecordID", {ixPrimary, ixUnique});
  // This index serves the ByDate order that the page asks for after opening a list. It is not
  // unique, so items may share a date.
  t->IndexDefs().Add("TODOINDEX1", "BYDATE", {});
}

// Leaves the new record unposted. The next Append or the closing Finish stores it, so a caller
// that stops after this must call Finish.
void AddToDoItem(TDataSet* table, TDateTime date, const std::string& text) {
  table->Append();
  // Only the day is kept: a date part-way through a day is that day.
  table->FieldByName("BYDATE")->SetAsDateTime(std::floor(date));
  table->FieldByName("ITEM")->SetAsString(text);
  table->FieldByName("BY")->SetAsString("No");
  Application()->ProcessMessages();
}

// Item i gets the start plus i times the step, cut down to a whole day. Working from the start
// each time keeps rounding from adding up: with start 100 and step 2.5 the days are 100, 102, 105
// and 107. A step of 0.5 puts two items on each day, and a step of 0 puts them all on the start
// day. The last record stays unposted, and an empty list adds nothing.
void SpreadToDoItems(TDataSet* table, TDateTime start, const std::vector<std::string>& items, double step) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    table->Append();
    table->FieldByName("BYDATE")->SetAsDateTime(std::floor(start + static_cast<double>(i) * step));
    table->FieldByName("ITEM")->SetAsString(items[i]);
    table->FieldByName("BY")->SetAsString("No");
  }
  Application()->ProcessMessages();
}

// Despite the name this is the entry point for every slot; those other than 1 are passed on with
// their caption. For slot 1 the caption is not used, since its texts are fixed.
void AddWeddingToDoDefaults(TDataSet* table, TDateTime event_date, const std::string& caption) {
  if (CurrentEventSlot != 1) {
    AddEventToDoDefaults(table, event_date, caption);
    return;
  }
  const TDateTime w = event_date;
  const TDateTime today = Date();
  std::vector<std::string> list = List(kWeddingItems);
  double span = w - today;
  TDateTime start;
  // The general items cover at most 210 days. With 300 days left they start 210 days before the
  // event; with 100 days left they start two days from today, and the step becomes 100 divided by
  // the number of items.
  if (span > 210) {
    span = 210;
    start = w - 210;
  } else {
    start = today + 2;
  }
  // The division is done in floating point, so the step may be a fraction of a day. The list comes
  // from a constant array with entries, so the divisor is not zero.
  SpreadToDoItems(table, start, list, span / static_cast<double>(list.size()));
  for (const TDatedItem& item : kLastDays) AddToDoItem(table, w - item.days_before, item.text);
  // A step of 0 puts each of these groups on a single day: the event day itself, the day after it
  // and the day two weeks after it.
  SpreadToDoItems(table, w, List(kWeddingDay), 0);
  SpreadToDoItems(table, w + 1, List(kDayAfter), 0);
  SpreadToDoItems(table, w + 14, List(kTwoWeeksAfter), 0);
  Finish(table);
}

void AddEventToDoDefaults(TDataSet* table, TDateTime event_date, const std::string& caption) {
  if (CurrentEventSlot == 0) {
    // Subtracting a negative offset moves the date forward, so -14 gives a day two weeks after the
    // event. The array need not be in date order, because the list is read through the date index.
    // The caption plays no part in slot 0.
    for (const TDatedItem& item : kMiscItems) AddToDoItem(table, event_date - item.days_before, item.text);
  } else {
    // The same list serves each of the other slots, with the event's caption set into the texts.
    // An item with 45 days for an event on 15 February is dated 1 January.
    for (const TEventItem& item : kEventItems)
      AddToDoItem(table, event_date - item.days_before, std::string(item.before) + caption + item.after);
  }
  Finish(table);
}

// Returns with the table open in shared mode, unfiltered and filled. SelectEventSlot also comes
// here to start a list over, when a file of that name may already exist.
void CreateEventTable(vdb::TVDBTable* t, const std::string& dir, int slot, TDateTime event_date,
                      const std::string& caption) {
  t->SetFiltered(false);
  t->SetFilterText("");
  // The table has to be closed before its database, name and exclusive mode are changed, which is
  // why this comes ahead of those settings.
  t->Close();
  t->SetDatabaseName(dir);
  t->SetTableName(ToDoTableName(slot));
  t->SetExclusive(true);
  DefineToDoTable(t);
  t->CreateTable();
  DefineToDoTable(t);
  t->Open();
  AddWeddingToDoDefaults(t, event_date, caption);
  // The new list is written out whole and then used shared, as a list made
  // in an earlier run is, so that every later change reaches its files at
  // once.
  t->Close();
  t->SetExclusive(false);
  t->Open();
}

// Needs an open table. DAYS becomes the whole number of days from today to the item's date: 3 for
// three days ahead, 0 for today, -1 for yesterday, and 0 for an item without a date. Running it
// again on the same day gives the same values.
void RefreshDaysLeft(TDataSet* t) {
  const TDateTime today = Date();
  t->First();
  while (!t->Eof()) {
    try {
      t->Edit();
      TField* by_date = t->FieldByName("BYDATE");
      double days = 0;
      if (!by_date->IsNull()) days = std::trunc(by_date->AsDateTime() - today);
      t->FieldByName("DAYS")->SetAsFloat(days);
      t->Post();
    } catch (const Exception&) {
      // A record that cannot be updated keeps its old values. Cancelling ends its edit, so that
      // the step to the next record does not try to post it again and the remaining items are
      // still refreshed.
      t->Cancel();
    }
    t->Next();
  }
  // The walk ends past the last record, so the position is put back to the first item for the
  // grid.
  t->First();
}

}  // namespace planner
