/*
 * Turns a position in the kinds tree into a report kind, then turns the filtered guests into the
 * texts of the counts line and age list. ReportKindOf builds filters and captions as plain strings
 * and touches no table, so the caller applies the filter first and then has CountReportPersons
 * walk what remains. The invited and reply states stored in the kind are what that walk uses to
 * decide who counts, so they must describe the same condition as the filter. The numbering of the
 * later nodes depends on how many guest-of children the settings added.
 */
#include "planner/reports/reportkinds.h"

#include "platform/rtl/numconv.h"
#include "platform/rtl/strings.h"

namespace planner {

namespace {

// The menu kinds are about the ceremony and reception, event 1, whatever
// event is chosen.
const char* const kMenuEventPart = "(Event_CkF1 = 'true' and RSVP_CkF1 = 'true')";

// A field the table lacks and a field without a value both read as false, so the walk runs on
// without an error. The negated tests further down therefore count an empty flag as "not set".
bool Flag(TDataSet* t, const std::string& name) {
  TField* f = t->FindField(name);
  return f && !f->IsNull() && f->AsBoolean();
}

}  // namespace

// The invited state is tested first, so a reply state matters just when it is 0. Each prefix ends
// in a space because the event's caption is put straight after it.
std::string ReportStatePrefix(int invited_state, int rsvp_state) {
  if (invited_state == 1) return "Invited To ";
  if (invited_state == -1) return "Not Invited To ";
  if (rsvp_state == 1) return "RSVP'ed Yes ";
  if (rsvp_state == -1) return "RSVP'ed No ";
  if (rsvp_state == -2) return "RSVP None ";
  return "";
}

TReportKind ReportKindOf(int idx, const std::string& node_text, int n, const std::string& event_text,
                         const TReportTreeExtras& extras) {
  TReportKind k;
  if (idx == 0) {
    k.show_all = true;
    return k;
  }
  const std::string num = std::to_string(n);
  const std::string e = "Event_CkF" + num;
  // With three added guest-of fields g is 5: the added nodes are 19 to 21, node 22 is the menus
  // heading and menus begin at 23. A change to the fixed nodes above must move the constants 16,
  // 17 and 19 below together.
  const int g = extras.GuestOfChildren();
  k.hint = "Records for " + node_text;
  // The two states are kept beside the filter because the walk cannot read them back from it. Node
  // 5 with slot 3 gives "(Event_CkF3 = 'true' and RSVP_CkF3 = 'true')" and states 0 and 1.
  auto state_kind = [&](const std::string& filter, int invited, int rsvp) {
    k.filter = filter;
    k.invited_state = invited;
    k.rsvp_state = rsvp;
    k.counting = TReportCounting::AdultsChildren;
    k.hint = ReportStatePrefix(invited, rsvp) + event_text;
  };
  // Guests without a gift text are left out first, so a "false" kind lists gifts still lacking the
  // mark, not guests who gave nothing. Node 10 with slot 2 gives "Gift2 <> '' and ThankYou2 =
  // 'false'".
  auto gift_kind = [&](const std::string& flag, const char* value) {
    k.filter = "Gift" + num + " <> ''" + " and " + flag + num + " = '" + value + "'";
    k.counting = TReportCounting::Individuals;
    k.hint = "Records for Gift " + node_text + " " + event_text;
    k.gift = true;
  };
  // The second filter narrows the first to records that name a companion. It is joined without
  // brackets, which holds as long as the filter passed in is a single comparison.
  auto guest_of_kind = [&](const std::string& filter) {
    k.filter = filter;
    k.companion_filter = "Guest <> '' and " + filter;
    k.counting = TReportCounting::WithCompanions;
  };
  switch (idx) {
    case 2: state_kind(e + " = 'true'", 1, 0); return k;
    case 3: state_kind(e + " = 'false'", -1, 0); return k;
    case 5: state_kind("(" + e + " = 'true' and RSVP_CkF" + num + " = 'true')", 0, 1); return k;
    case 6: state_kind("(" + e + " = 'true' and RSVP_CkNoF" + num + " = 'true')", 0, -1); return k;
    case 7:
      state_kind("(" + e + " = 'true' and RSVP_CkF" + num + " = 'false' and RSVP_CkNoF" + num + " = 'false')", 0, -2);
      return k;
    case 9: gift_kind("ThankYou", "true"); return k;
    case 10: gift_kind("ThankYou", "false"); return k;
    case 11: gift_kind("Register", "true"); return k;
    case 12: gift_kind("Register", "false"); return k;
    case 13: gift_kind("Return", "true"); return k;
    case 14:
      k.filter = "Acc_Stay <> '' or Acc_ArrAt <> ''";
      k.counting = TReportCounting::Individuals;
      return k;
    case 15:
      k.filter = "FirstAttendant <> ''";
      k.counting = TReportCounting::Individuals;
      return k;
    case 17:
      guest_of_kind("GuestOfBri = 'true'");
      k.hint = "Records for All Guest Of Bride";
      return k;
    case 18:
      guest_of_kind("GuestOfGro = 'true'");
      k.hint = "Records for All Guest Of Groom";
      return k;
    // The numbers left over are headings or nodes whose place depends on g, so they are settled by
    // range below.
    default: break;
  }
  if (idx >= 19 && idx <= 16 + g) {
    guest_of_kind(extras.guest_of_fields[idx - 19] + " = 'true'");
    k.hint = "Records for All Guest Of " + node_text;
    return k;
  }
  // The menus heading itself gives -1 here and fails the range test, so it falls through to the
  // heading result.
  const int menu = idx - (17 + g) - 1;
  if (menu >= 0 && menu < static_cast<int>(extras.menu_numbers.size())) {
    const std::string m = std::to_string(extras.menu_numbers[menu]);
    // The guests shown are every party of whom anyone is counted: the party
    // for its own menu, its companion for the companion's.
    const std::string own = "(FirstNMenu = '" + m + "')";
    const std::string companion = "(GuestMenu = '" + m + "'" + " and GuestRSVP_CkF1 = 'true')";
    k.filter = std::string(kMenuEventPart) + " and (" + own + " or " + companion + ")";
    // The list shows a party once even when both it and its companion chose this menu, so its
    // record count would be too low. Counting the two halves separately gives 2 for such a party.
    k.count_filter = std::string(kMenuEventPart) + " and " + own;
    k.companion_filter = std::string(kMenuEventPart) + " and " + companion;
    k.companion_menu = m;
    k.counting = TReportCounting::WithCompanionMenus;
    k.hint = "RSVP Ceremony/Reception - " + node_text;
    return k;
  }
  k.heading = true;
  return k;
}

TReportCounts CountReportPersons(TDataSet* guests, int invited_state, int rsvp_state, int n) {
  TReportCounts c;
  const std::string num = std::to_string(n);
  auto flag = [&](const char* prefix) { return Flag(guests, prefix + num); };
  TControlsDisabled held(guests);
  for (guests->First(); !guests->Eof(); guests->Next()) {
    ++c.records;
    const bool kid = Flag(guests, "IsAKid");
    const TField* companion_field = guests->FindField("Guest");
    // A companion name made of blanks is taken as no companion.
    const bool companion = companion_field && !Trim(companion_field->AsString()).empty();
    bool person = false, with_companion = false;
    // Party and companion are judged by separate flags, so one record can add two persons, one or
    // none. For a party that accepted and a companion that did not, the yes kind adds one. With
    // both states 0 no person is added, though records and ages are still gathered.
    if (invited_state == 1) {
      person = flag("Event_CkF");
      with_companion = companion && flag("GuestEvent_CkF");
    } else if (invited_state == -1) {
      person = !flag("Event_CkF");
      with_companion = companion && !flag("GuestEvent_CkF");
    } else if (rsvp_state == 1) {
      person = flag("Event_CkF") && flag("RSVP_CkF");
      with_companion = companion && flag("GuestRSVP_CkF");
    } else if (rsvp_state == -1) {
      person = flag("Event_CkF") && flag("RSVP_CkNoF");
      with_companion = companion && flag("GuestRSVP_CkNoF");
    } else if (rsvp_state == -2) {
      person = flag("Event_CkF") && !flag("RSVP_CkF") && !flag("RSVP_CkNoF");
      with_companion = companion && !flag("GuestRSVP_CkF") && !flag("GuestRSVP_CkNoF");
    }
    if (person) ++(kid ? c.children : c.adults);
    // A companion goes to the adults even when the record itself is a child's.
    if (with_companion) ++c.adults;
    if (kid) {
      // An age that is no whole number counts the child but lists no age.
      Integer age = 0;
      const TField* f = guests->FindField("KidsAge");
      // The limits 1 to 31 also keep the index inside the 32-element array; slot 0 stays unused.
      if (f && TryStrToInt(f->AsString(), age) && age >= 1 && age <= 31) ++c.children_of_age[age];
    }
  }
  guests->First();
  held.Close();
  return c;
}

std::string ReportCountsLine(TReportCounting counting, const TReportCounts& c) {
  switch (counting) {
    case TReportCounting::AdultsChildren:
      return std::to_string(c.adults) + " Adults and Guests  " + std::to_string(c.children) + " Children";
    case TReportCounting::Individuals: return std::to_string(c.records) + " Individuals";
    // Both sums need second_records, which the walk leaves at 0; the caller must fill it from the
    // companion filter. 40 records and 12 companions read "52 count (includes Guests)".
    case TReportCounting::WithCompanions:
      return std::to_string(c.records + c.second_records) + " count (includes Guests)";
    case TReportCounting::WithCompanionMenus:
      return std::to_string(c.records + c.second_records) + " count (includes Guest Menus)";
    case TReportCounting::None: break;
  }
  return "";
}

std::vector<std::string> ReportAgeEntries(const TReportCounts& c) {
  std::vector<std::string> out;
  // Ages without children are skipped, so two children aged 4 and none besides give the single
  // entry " Age 4 = 2".
  for (int age = 1; age <= 31; ++age)
    if (c.children_of_age[age] > 0)
      out.push_back(" Age " + std::to_string(age) + " = " + std::to_string(c.children_of_age[age]));
  return out;
}

}  // namespace planner
