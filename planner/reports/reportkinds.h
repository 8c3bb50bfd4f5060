// The report kinds of the Reports page: for each node of the kinds tree, the
// filter it puts on the guest table, the caption naming the records shown and
// the way its persons are counted; and the walk over the filtered guests that
// counts adults, companions and children and collects the children's ages.
//
// Node numbers are absolute positions in the tree: 0 "Show All Records";
// headings 1, 4, 8, 16 and 17 + g; the invited and reply kinds 2, 3, 5, 6, 7;
// the gift kinds 9 to 13; lodgings 14; attendants 15; bride 17 and groom 18;
// the guest-of captions 19 to 16 + g (g = children of node 16); the menus from
// 18 + g on. The event-dependent kinds (up to 13) use the event slot n.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/db/db.h"

namespace planner {

// How a kind's counts line is made.
enum class TReportCounting {
  None,             // no filter: no counts line
  AdultsChildren,   // "a Adults and Guests  c Children"
  Individuals,      // "r Individuals"
  WithCompanions,   // "r1 + r2 count (includes Guests)"
  WithCompanionMenus,  // "r1 + r2 count (includes Guest Menus)"
};

// What the tree adds from the settings record, in the order it added it.
struct TReportTreeExtras {
  std::vector<std::string> guest_of_fields;  // "GuestOfCk3".. of the guest-of children
  std::vector<int> menu_numbers;             // menu numbers 1..8 of the menu children
  // Children of "All Guest Of": 2 plus the added ones.
  int GuestOfChildren() const { return 2 + static_cast<int>(guest_of_fields.size()); }
};

struct TReportKind {
  bool show_all = false;  // node 0: no filter at all
  bool heading = false;   // a heading: the filter in force stays
  std::string filter;
  std::string hint;  // the caption naming the records shown
  TReportCounting counting = TReportCounting::None;
  // For the two-count kinds, the filter whose record count is the second one.
  std::string companion_filter;
  // When set, the filter whose record count is the first one (the guests
  // shown are then those of either count).
  std::string count_filter;
  // The menu kinds: the menu number whose companions are counted.
  std::string companion_menu;
  int invited_state = 0;  // 1 "Yes Invited", -1 "Not Invited"
  int rsvp_state = 0;     // 1 yes, -1 no, -2 none
  bool gift = false;      // one of the gift kinds
};

// The kind of node `idx` (text `node_text`) for event slot `n` whose caption
// in the event choice is `event_text`. Unknown nodes are headings.
TReportKind ReportKindOf(int idx, const std::string& node_text, int n, const std::string& event_text,
                         const TReportTreeExtras& extras);

// Whether node `idx` takes an event (the event choice shows for it).
inline bool ReportKindUsesEvent(int idx) { return idx <= 13; }

struct TReportCounts {
  int adults = 0;    // adults and companions
  int children = 0;
  std::array<int, 32> children_of_age{};  // by age 1..31
  int records = 0;
  int second_records = 0;  // the companion filter's record count
};

// Walks `guests` (already filtered for the kind) from its first record and
// counts its persons as an invited or reply kind does; leaves the table on
// its first record.
TReportCounts CountReportPersons(TDataSet* guests, int invited_state, int rsvp_state, int n);

// The counts line of a kind.
std::string ReportCountsLine(TReportCounting counting, const TReportCounts& counts);

// " Age a = k" for every age 1..31 with children, youngest first.
std::vector<std::string> ReportAgeEntries(const TReportCounts& counts);

// The prefixes of the invited and reply kinds' captions.
std::string ReportStatePrefix(int invited_state, int rsvp_state);

}  // namespace planner
