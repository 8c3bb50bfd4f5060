// Create Tree and Find New Guests over fixture guest lists: the tables, the
// seats, their icons and the seat flags compared with what the seating rules
// give, worked out here on their own from the fixture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/guesttables.h"
#include "planner/core/settings.h"
#include "planner/printcentre/settingsfile.h"
#include "planner/core/shells.h"
#include "planner/printcentre/invitation.h"
#include "planner/printcentre/labelpreview.h"
#include "planner/printcentre/printform.h"
#include "planner/seating_budget/seating.h"
#include "gui/dialogs.h"
#include "platform/os/files.h"
#include "tests/planner/qt_app.h"
#include "tests/planner/ui_steps.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;

// A reply becomes two check boxes in the guest record, one for yes and one for no. kUnknown leaves
// both unchecked, and under only_rsvp it keeps a party out just as kNo does.
enum Reply { kUnknown, kYes, kNo };

// One guest record of the fixture. The cases fill it by position, so a field moved or inserted
// here shifts the values of each braced list below. {"Mr.", "P0", "L0000"} sets title, first and
// last and leaves both replies at yes.
struct Party {
  std::string title, first, last, guest, group;
  Reply reply = kYes, guest_reply = kYes;
  bool kid = false;
  std::string attendant;
  // Indexes into kMenus, so 0 to 8. 0 means no menu was chosen and adds nothing to the caption.
  int menu = 0, guest_menu = 0;
};

// The settings of the page that a case varies, also filled by position: {3} changes max alone, and
// {2, true, true, true, false, true} turns the icons off and the groups on.
struct Options {
  // Counts parties, not seats: a guest with a companion uses up one of the 8 places.
  int max = 8;
  bool only_rsvp = true, titles = true, menus = true, icons = true, groups = false;
};

// Entry 0 is a filler that keeps the menu numbers equal to the indexes. Both caption functions
// test for a nonzero menu before they read the array.
const char* const kMenus[] = {"", "Main Menu", "Vegetarian Menu", "Childs Menu", "Menu 4",
                              "Menu 5", "Menu 6", "Menu 7", "Menu 8"};

// Builds the caption from title, first and last name, then the menu. John Smith with menu 2
// becomes "Mr. John Smith - Vegetarian Menu", or "John Smith" with titles and menus off.
std::string PersonCaption(const Party& p, const Options& o) {
  std::string s = o.titles && !p.title.empty() ? p.title + " " : "";
  s += p.first + " " + p.last;
  // Without a title, a record with no names leaves just the blank between them, length 1, and gets
  // no seat. The test comes before the menu is added, since a menu would make the blank caption
  // look like a person.
  if (s.size() <= 1) return "";
  if (o.menus && p.menu) s += std::string(" - ") + kMenus[p.menu];
  return s;
}

// The companion is one free text, so there is no title to add. Outer blanks are trimmed first, and
// what is left must be at least two characters long to count as somebody.
std::string CompanionCaption(const Party& p, const Options& o) {
  std::string s = p.guest;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  if (s.size() <= 1) return "";
  if (o.menus && p.guest_menu) s += std::string(" - ") + kMenus[p.guest_menu];
  return s;
}

// The seats of one party as "caption/state" lines.
std::vector<std::string> Seats(const Party& p, const Options& o, bool companion_allowed = true) {
  std::vector<std::string> out;
  const std::string person = PersonCaption(p, o);
  // Under only_rsvp the companion needs a yes of their own. The person's reply is not looked at
  // here; callers that care about it filter the party first.
  const std::string companion = companion_allowed && !CompanionCaption(p, o).empty() &&
                                        (!o.only_rsvp || p.guest_reply == kYes)
                                    ? CompanionCaption(p, o)
                                    : "";
  if (!person.empty()) {
    int state = -1;
    // One icon per person, the first match winning: attendant, then child, then having a companion
    // who is seated. Ivy Gray is a child and a flower girl, so she gets 6, not 2. Al Cole's
    // companion said no, so under only_rsvp he falls through to -1, no icon.
    if (o.icons) state = !p.attendant.empty() ? 6 : p.kid ? 2 : !companion.empty() ? 1 : -1;
    out.push_back(person + "/" + std::to_string(state));
  }
  // A companion's icon depends on the icon option alone, so Jo Gray gets 1 beside Ivy's 6.
  if (!companion.empty()) out.push_back(companion + "/" + std::to_string(o.icons ? 1 : -1));
  return out;
}

// " No Group", with its leading blank, is a stored value that means the same as an empty group.
// Such parties are seated among the loose ones.
bool Named(const std::string& g) { return !g.empty() && g != " No Group"; }

// What Create Tree must give: "L:" or "R:" and the table caption, then its seats.
std::vector<std::vector<std::string>> ExpectedCreate(std::vector<Party> parties, Options o) {
  // "Max Per Table" pressed through without leaving the box counts as 8.
  if (o.max < 1) o.max = 8;
  // The person's reply decides for the whole party here: Di Dunn said no, so her companion's yes
  // does not bring either of them in.
  std::vector<Party> in;
  for (const Party& p : parties)
    if (!o.only_rsvp || p.reply == kYes) in.push_back(p);
  // Stable, so that guests with the same last name stay in the order they were entered. With
  // groups on, the group is compared first, which puts its members side by side as the group loop
  // below requires.
  std::stable_sort(in.begin(), in.end(), [&](const Party& a, const Party& b) {
    if (o.groups && a.group != b.group) return a.group < b.group;
    return a.last < b.last;
  });
  std::vector<Party> loose, grouped;
  for (const Party& p : in) (o.groups && Named(p.group) ? grouped : loose).push_back(p);
  // A party without a caption must not use up a place, or later parties would move to the wrong
  // table. The blank record of Mixed() drops out here.
  std::vector<std::vector<std::string>> seated;  // the loose parties that take a seat
  for (const Party& p : loose)
    if (!Seats(p, o).empty()) seated.push_back(Seats(p, o));
  std::vector<std::vector<std::string>> tables;
  // Full tables alone open one more: 16 parties at 8 give 16 / 8 + 1 = 3 tables, the third empty,
  // and no parties give one empty table. With groups to follow, the division rounds up instead: 6
  // loose parties at 2 give (6 + 1) / 2 = 3.
  const size_t n = seated.size();
  // A table is opened as soon as the one before is full, unless groups follow.
  size_t count = grouped.empty() ? n / o.max + 1 : (n + o.max - 1) / o.max;
  for (size_t k = 0; k < count; ++k) {
    // Numbers start at 0 and the tables alternate between the trees, even ones on the left and odd
    // ones on the right.
    std::vector<std::string> t = {std::string(k % 2 ? "R:" : "L:") + "Table # " + std::to_string(k)};
    // The last table may be short: with 20 parties at 8, table 2 takes parties 16 to 19.
    for (size_t i = k * o.max; i < std::min(n, (k + 1) * o.max); ++i)
      t.insert(t.end(), seated[i].begin(), seated[i].end());
    tables.push_back(t);
  }
  // Group tables go on with the count of the loose ones, but not below 1. With groups alone,
  // "Alpha" is therefore table 1 in the right tree and "Beta" table 2 in the left.
  size_t k = std::max<size_t>(count, 1);
  // The step of this loop moves the table number on, while the inner loop moves i past one whole
  // group.
  for (size_t i = 0; i < grouped.size(); ++k) {
    const std::string g = grouped[i].group;
    std::vector<std::string> t = {std::string(k % 2 ? "R:" : "L:") + g};
    // A group is kept at one table whatever its size; max is not applied. The three Alpha parties
    // share a table although the case allows 2.
    for (; i < grouped.size() && grouped[i].group == g; ++i) {
      auto s = Seats(grouped[i], o);
      t.insert(t.end(), s.begin(), s.end());
    }
    tables.push_back(t);
  }
  return tables;
}

// The trees as the same lines: the left tree's tables, then the right's.
std::vector<std::vector<std::string>> Trees(TSeatingForm& page) {
  std::vector<std::vector<std::string>> out;
  TTreeView* views[2] = {page.TreeView1, page.TreeView2};
  for (int t = 0; t < 2; ++t)
    for (Integer i = 0; i < views[t]->Items()->Count(); ++i) {
      // Items are read as one flat list in which a table comes before its guests. A guest is added
      // to the table read last, so the first node of a tree has to be a table.
      TTreeNode* n = views[t]->Items()->Item(i);
      if (n->Level() == 0) {
        out.push_back({std::string(t ? "R:" : "L:") + n->Text()});
        // ExpectedCreate() writes no state for a table, so a nonzero one is put into the caption,
        // where it makes the comparison fail and shows its value.
        if (n->StateIndex() != 0) out.back()[0] += " (state " + std::to_string(n->StateIndex()) + ")";
      } else {
        out.back().push_back(n->Text() + "/" + std::to_string(n->StateIndex()));
      }
    }
  return out;
}

// Tables in number order, put into their trees' order.
std::vector<std::vector<std::string>> ByTree(std::vector<std::vector<std::string>> tables) {
  // Comparing the first letter puts "L:" before "R:", and the stable sort keeps number order
  // within each tree: tables 0, 1, 2 become 0, 2, 1.
  std::stable_sort(tables.begin(), tables.end(), [](const auto& a, const auto& b) { return a[0][0] < b[0][0]; });
  return tables;
}

// Holds a data layer, the forms and an empty guest list in a temporary directory. Tests that loop
// over cases call TearDown() and SetUp() themselves between rounds, so the pair must be
// repeatable. The directory belongs to the fixture object and keeps its files from one round to
// the next.
class SeatingBuild : public testing::Test {
 protected:
  void SetUp() override {
    plannertest::EnsureQtApplication();
    vdb::InitDatasetLayer();
    // Kept so that TearDown() can put the global back; the tests must not leave other code
    // pointing into a directory that is gone.
    saved_dir_ = DataDir;
    DataDir = dir_.path();
    SeatingFileCounter = 0;
    // The settings' defaults take the fonts of these windows.
    shells_ = std::make_unique<TForm>(nullptr);
    // Created with shells_ as owner and not deleted here. TearDown() drops the owner and then
    // clears the global form pointers.
    new TInvitationForm(shells_.get());
    new TPrintForm(shells_.get());
    new TMailForm(shells_.get());
    data_ = std::make_unique<TDataForm>(nullptr);
    // The helpers below and the tests reach the tables through this global, so it has to be set
    // before the tables are opened and filled.
    DataForm = data_.get();
    {
      TScriptedDialogs welcome;
      // Answers the message box that may come up while the settings are opened. The script lives
      // in its own block, so it is gone before a test creates one.
      welcome.Answer(mrOk);
      OpenSettingsTable(false);
    }
    OpenGuestTables(false);
    TvcVDBTable* g = DataForm->vcTable4;
    // Empties the guest table whatever it opened with. The expected tables and the counts are
    // worked out from the parties a test adds and nothing else.
    while (!g->IsEmpty()) {
      g->First();
      g->Delete();
    }
    page_ = std::make_unique<TSeatingForm>(nullptr);
    page_->FormShow();
  }
  // Takes things down in the opposite order: the page goes before the tables it works on are
  // closed, the tables before the form that holds them, and the data layer last.
  void TearDown() override {
    page_.reset();
    CloseAllTables();
    data_.reset();
    DataForm = nullptr;
    shells_.reset();
    InvitationForm = nullptr;
    PrintForm = nullptr;
    MailForm = nullptr;
    DataDir = saved_dir_;
    vdb::ShutdownDatasetLayer();
  }
  // Appends to whatever the table already holds, so a second call adds newcomers to a list that
  // has been seated. A kUnknown reply writes false into both of its boxes.
  void AddGuests(const std::vector<Party>& parties) {
    TvcVDBTable* g = DataForm->vcTable4;
    DataBusy = true;
    for (const Party& p : parties) {
      g->Append();
      // The defaults come first so that the values of the party overwrite them; the other way
      // round they could replace what the case asks for.
      DataForm->FillNewGuestDefaults();
      g->FieldByName("Title")->SetAsString(p.title);
      g->FieldByName("FirstN")->SetAsString(p.first);
      g->FieldByName("LastN")->SetAsString(p.last);
      g->FieldByName("Guest")->SetAsString(p.guest);
      g->FieldByName("Group")->SetAsString(p.group);
      g->FieldByName("RSVP_CkF1")->SetAsBoolean(p.reply == kYes);
      g->FieldByName("RSVP_CkNoF1")->SetAsBoolean(p.reply == kNo);
      g->FieldByName("GuestRSVP_CkF1")->SetAsBoolean(p.guest_reply == kYes);
      g->FieldByName("GuestRSVP_CkNoF1")->SetAsBoolean(p.guest_reply == kNo);
      g->FieldByName("IsAKid")->SetAsBoolean(p.kid);
      g->FieldByName("FirstAttendant")->SetAsString(p.attendant);
      g->FieldByName("FirstNMenu")->SetAsInteger(p.menu);
      g->FieldByName("GuestMenu")->SetAsInteger(p.guest_menu);
      g->Post();
    }
    DataBusy = false;
    g->First();
  }
  // Writes the options straight into the controls. A 0 for max is simply left in the box, which is
  // what the case with the unchecked 0 needs.
  void Apply(const Options& o) {
    page_->MaxEdit->SetTextValue(std::to_string(o.max));
    page_->OnlyRSVPCheckBox->SetChecked(o.only_rsvp);
    page_->TitlesCheckBox->SetChecked(o.titles);
    page_->ShowMenusCheckBox->SetChecked(o.menus);
    page_->UseIconCheckBox->SetChecked(o.icons);
    page_->GroupsTogetherCheckBox->SetChecked(o.groups);
  }
  // Seat flags by last name: "first companion", each 0 or 1.
  std::map<std::string, std::string> Flags() {
    // Keyed by "last,first", so two guests of the same name would share one entry; the fixtures
    // keep their names distinct. The blank record appears under ",".
    std::map<std::string, std::string> out;
    TvcVDBTable* g = DataForm->vcTable4;
    // Visits the records the table currently shows and leaves it at its end. Guests hidden by a
    // filter would be absent from the map.
    for (g->First(); !g->Eof(); g->Next())
      out[g->FieldByName("LastN")->AsString() + "," + g->FieldByName("FirstN")->AsString()] =
          std::to_string(g->FieldByName("SeatFirst")->AsInteger()) + " " +
          std::to_string(g->FieldByName("SeatGuest")->AsInteger());
    return out;
  }
  std::vector<std::string> Answered(TScriptedDialogs& d) {
    std::vector<std::string> out;
    // Keeps the first line of each message. Without a line break find() gives npos and substr()
    // takes the whole text. The list covers everything since the script was created, so tests look
    // at the last entry or cut off the earlier ones.
    for (const TMessageBoxRequest& m : d.Messages()) out.push_back(m.text.substr(0, m.text.find('\n')));
    return out;
  }

  testsupport::TempDir dir_;
  std::string saved_dir_;
  std::unique_ptr<TForm> shells_;
  std::unique_ptr<TDataForm> data_;
  std::unique_ptr<TSeatingForm> page_;
};

// Makes n parties of one seat each, such as "Mr. P7 L0007". A different prefix gives a second
// batch whose names do not collide with the first.
std::vector<Party> Numbered(int n, const std::string& prefix = "L") {
  std::vector<Party> out;
  for (int i = 0; i < n; ++i) {
    char last[16];
    // The zeros make text order equal number order up to 9999, so sorting by last name leaves the
    // parties as generated. Without them "L10" would come before "L2".
    std::snprintf(last, sizeof last, "%s%04d", prefix.c_str(), i);
    out.push_back({"Mr.", "P" + std::to_string(i), last});
  }
  return out;
}

// Replies, companions, children, attendants, menus, a blank record, groups.
std::vector<Party> Mixed() {
  // Thirteen records with distinct last names. Under only_rsvp ten have a yes and the blank one of
  // those gets no seat, so nine parties fill three tables of 3 and open an empty fourth.
  std::vector<Party> p = {
      {"Mr.", "John", "Smith", "Jane Smith", "", kYes, kYes, false, "", 2, 1},
      {"Ms.", "Ann", "Adams", "", " No Group", kYes},
      {"", "Kit", "Baker", "", "", kYes, kYes, true},
      {"Mr.", "Al", "Cole", "Bea Cole", "", kYes, kNo},
      {"Mrs.", "Di", "Dunn", "Ed Dunn", "", kNo, kYes},
      {"", "Flo", "Evans", "Gus Evans", "Band", kYes, kUnknown},
      {"", "Hal", "Ford", "", "Band", kUnknown},
      {"", "Ivy", "Gray", "Jo Gray", "Band", kYes, kYes, true, "Flower girl"},
      {"", "Kay", "Hill", "", "Work", kYes},
      {"", "", "", "", "", kYes},
      {"Dr.", "Lu", "Irwin", "Max Irwin", "", kYes, kYes, false, "Usher", 1, 3},
      {"", "Ned", "Jones", "", "", kYes},
      {"", "Oz", "Kerr", "", "Work", kNo},
  };
  return p;
}

TEST_F(SeatingBuild, CreateTreeSeatsPartiesByTheRulesOverATableOfCases) {
  const struct {
    const char* what;
    std::vector<Party> parties;
    Options options;
  } cases[] = {
      {"20 parties, 8 a table", Numbered(20), {}},
      {"16 parties leave an empty third table", Numbered(16), {}},
      {"one party a table", Numbered(5), {1}},
      {"a 0 never checked counts as 8", Numbered(20), {0}},
      {"mixed, only RSVP", Mixed(), {3}},
      {"mixed, everyone, no titles or menus", Mixed(), {3, false, false, false, true, false}},
      {"mixed, groups together, no icons", Mixed(), {2, true, true, true, false, true}},
      {"mixed, groups together, everyone", Mixed(), {4, false, true, true, true, true}},
      {"groups only", [] {
         auto p = Numbered(5);
         // Parties 0 to 2 go to Alpha, 3 and 4 to Beta, which leaves no loose party and puts one
         // more into Alpha than the case allows at a table.
         for (size_t i = 0; i < p.size(); ++i) p[i].group = i < 3 ? "Alpha" : "Beta";
         return p;
       }(),
       {2, true, true, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh page and an empty guest list for each case; otherwise the guests and seat flags of
    // the case before would be counted too.
    TearDown();
    SetUp();
    AddGuests(c.parties);
    Apply(c.options);
    TScriptedDialogs dialogs;
    for (int i = 0; i < 3; ++i) dialogs.Answer(mrOk);
    page_->CreateButtonClick();
    EXPECT_EQ(Trees(*page_), ByTree(ExpectedCreate(c.parties, c.options)));
    // The flags say who got a seat.
    std::map<std::string, std::string> want;
    for (const Party& p : c.parties) {
      const bool in = !c.options.only_rsvp || p.reply == kYes;
      const auto seats = Seats(p, c.options);
      const bool person = in && !PersonCaption(p, c.options).empty();
      // Two seats with a person, or one without, mean that the companion has a seat. The reply of
      // the person is checked apart, through in, because Seats() ignores it: Di Dunn's party has
      // to come out as "0 0" under only_rsvp.
      const bool companion = in && seats.size() == (person ? 2u : 1u) && !CompanionCaption(p, c.options).empty() &&
                             (!c.options.only_rsvp || p.guest_reply == kYes);
      want[p.last + "," + p.first] = std::string(person ? "1" : "0") + " " + (companion ? "1" : "0");
    }
    EXPECT_EQ(Flags(), want);
    // Saved as shown.
    EXPECT_EQ(DecodeSeatingFile(ReadSeatingBytes(dir_.file("Seating.dat"))), page_->CurrentPlan());
    const std::vector<std::string> msgs = Answered(dialogs);
    // Stops the test here when no message came, since back() on an empty vector is undefined.
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.back(), "Seating Tree Created and Saved Successfully");
  }
}

TEST_F(SeatingBuild, NothingToCreateAndNoRSVPLeaveThePlanAndTheFlags) {
  TScriptedDialogs dialogs;
  dialogs.Answer(mrOk);
  page_->CreateButtonClick();  // an empty guest list
  auto one = Numbered(1, "X");
  one[0].reply = kNo;
  // A list of a single guest is answered like an empty one, without a plan being made.
  AddGuests(one);
  dialogs.Answer(mrOk);
  page_->CreateButtonClick();  // one guest
  EXPECT_EQ(Answered(dialogs), (std::vector<std::string>{"Nothing To Create", "Nothing To Create"}));
  EXPECT_EQ(page_->TreeView1->Items()->Count(), 0);

  // Nobody said yes: the saved plan and the seat flags stay.
  auto parties = Numbered(3);
  for (Party& p : parties) p.reply = kNo;
  AddGuests(parties);
  Apply({});
  // Seats everybody once in spite of the noes, so that there is a real file and raised flags for
  // the second run to leave alone.
  page_->OnlyRSVPCheckBox->SetChecked(false);
  dialogs.Answer(mrOk).Answer(mrOk);
  page_->CreateButtonClick();
  const std::string saved = testsupport::ReadFileBytes(dir_.file("Seating.dat"));
  const auto flags = Flags();
  // With the box checked again no guest qualifies. The run has to find that out before it clears a
  // flag or writes the file.
  page_->OnlyRSVPCheckBox->SetChecked(true);
  dialogs.Answer(mrOk).Answer(mrOk).Answer(mrOk);
  page_->CreateButtonClick();
  EXPECT_EQ(Answered(dialogs).back(), "No RSVP Records Found");
  EXPECT_EQ(testsupport::ReadFileBytes(dir_.file("Seating.dat")), saved);
  EXPECT_EQ(Flags(), flags);
  // A filter left on the guest table would hide records from whatever reads it next.
  EXPECT_FALSE(DataForm->vcTable4->Filtered());
}

TEST_F(SeatingBuild, FindNewGuestsSeatsOnlyTheUnseatedAndNobodyTwice) {
  Options o;
  o.max = 2;
  AddGuests(Mixed());
  Apply(o);
  TScriptedDialogs dialogs;
  for (int i = 0; i < 3; ++i) dialogs.Answer(mrOk);
  page_->CreateButtonClick();
  // Found tables are added after the existing roots of the left tree, so an index at or above this
  // count marks a new one.
  const Integer roots_before = page_->TreeView1->Items()->RootCount();

  // New guests, and Di Dunn (said no; her companion yes) still out.
  std::vector<Party> added = {{"", "Pia", "Lowe", "Quinn Lowe", "", kYes, kYes},
                              {"", "Ray", "Moss", "", "", kYes},
                              {"", "Sue", "Nash", "", "", kYes},
                              {"", "Tom", "Owen", "", "", kNo, kYes}};
  AddGuests(added);
  for (int i = 0; i < 3; ++i) dialogs.Answer(mrOk);
  page_->FindNewGuestsBitBtnClick();
  // Found tables hold max + 1 parties; the one still filling has no state.
  std::vector<std::vector<std::string>> found;
  TTreeNodes* items = page_->TreeView1->Items();
  for (Integer i = 0; i < items->Count(); ++i) {
    TTreeNode* n = items->Item(i);
    if (n->Level() == 0 && n->Index() >= roots_before)
      found.push_back({n->Text() + " " + std::to_string(n->StateIndex())});
    else if (n->Level() == 1 && n->Parent()->Index() >= roots_before)
      found.back().push_back(n->Text() + "/" + std::to_string(n->StateIndex()));
  }
  // With max 2 a found table takes three parties: Dunn, Lowe with her companion, and Moss. Nash
  // starts the second. Ed Dunn sits without Di and has no icon, unlike Quinn Lowe beside Pia. Tom
  // Owen said no and names no companion, so his companion's yes seats nobody.
  EXPECT_EQ(found, (std::vector<std::vector<std::string>>{
                       {"Found Guest Table #1 0", "Ed Dunn/-1", "Pia Lowe/1", "Quinn Lowe/1", "Ray Moss/-1"},
                       {"Found Guest Table #2 -1", "Sue Nash/-1"}}))
      << "a person who said no is not seated, a companion who said yes is";
  EXPECT_EQ(Answered(dialogs).back(), "Seating Tree Updated and Saved");
  // 13 records from Mixed() and 4 added ones make 17; the blank record and those who stay out are
  // counted as well.
  EXPECT_EQ(DataForm->vcTable22->FieldByName("SeatingCounter")->AsInteger(), 17) << "the guests counted at the save";
  const std::string saved = testsupport::ReadFileBytes(dir_.file("Seating.dat"));
  EXPECT_EQ(DecodeSeatingFile(saved), page_->CurrentPlan());

  // Run again: nobody is new, nothing changes.
  const std::string before = EncodeSeatingFile(page_->CurrentPlan());
  for (int i = 0; i < 2; ++i) dialogs.Answer(mrOk);
  page_->FindNewGuestsBitBtnClick();
  EXPECT_EQ(Answered(dialogs).back(), "No new guests found under selected conditions");
  EXPECT_EQ(EncodeSeatingFile(page_->CurrentPlan()), before);
  EXPECT_EQ(testsupport::ReadFileBytes(dir_.file("Seating.dat")), saved);
}

TEST_F(SeatingBuild, ASaveThatFailsSaysSoKeepsEditedTheOldFileAndTheFoundGuestsUnseated) {
  // One row for each button. They differ in when guests are marked as seated, which seats_wait
  // tells, and in how many boxes have to be answered.
  const struct {
    const char* button;
    bool find_new;        // Find New Guests, else Create Tree
    const char* success;  // what the button says when its save succeeds
    bool seats_wait;      // the guests it seats are marked only once saved
    int messages;         // the button's questions and messages, each answered OK
  } cases[] = {
      {"Create Tree", false, "Seating Tree Created and Saved Successfully", false, 3},
      {"Find New Guests", true, "Seating Tree Updated and Saved", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    TearDown();
    // The directory outlives TearDown(), so the plan saved in the first round would still be there
    // for the second. It is removed while no page is open.
    std::remove(dir_.file("Seating.dat").c_str());
    SetUp();
    // On screen, to be clicked.
    page_->SetBounds(0, 0, 784, 444);
    page_->Show();
    guitest::Flush();
    Options o;
    o.only_rsvp = false;
    o.icons = false;
    AddGuests(Numbered(6));
    Apply(o);
    TScriptedDialogs dialogs;
    dialogs.Answer(mrOk);
    plannertest::ClickControl(page_->CreateButton);
    ASSERT_TRUE(dialogs.AllUsed());
    const std::string path = dir_.file("Seating.dat");
    // Gives a fixed text when there is no file, so that the comparison after the failed save also
    // works if none existed before.
    auto on_disk = [&path] { return os::FileExists(path) ? testsupport::ReadFileBytes(path) : "(no file)"; };
    const std::string old_file = on_disk();
    ASSERT_FALSE(page_->EditedLabel->Visible());
    AddGuests(Numbered(3, "N"));
    // Taken after the three newcomers are added and before the click: the first six are marked by
    // now, the newcomers are not.
    const auto flags_before = Flags();

    // The disk is full while the button saves.
    os::SetReplaceFileFault([](const std::string&) { return ENOSPC; });
    for (int i = 0; i < c.messages; ++i) dialogs.Answer(mrOk);
    TControl* button = c.find_new ? static_cast<TControl*>(page_->FindNewGuestsBitBtn) : page_->CreateButton;
    // The script also holds the messages of the first Create Tree. Their number is noted so that
    // just those of this click are judged.
    const size_t asked = dialogs.Messages().size();
    plannertest::ClickControl(button);
    // Cleared right after the click. The fault is not tied to this page, and left in place it
    // would make the later save fail too.
    os::SetReplaceFileFault({});
    EXPECT_TRUE(dialogs.AllUsed());
    std::vector<std::string> said = Answered(dialogs);
    said.erase(said.begin(), said.begin() + static_cast<std::ptrdiff_t>(asked));
    EXPECT_THAT(said, testing::Contains("The seating tree was not saved."));
    EXPECT_THAT(said, testing::Not(testing::Contains(c.success)));
    EXPECT_EQ(on_disk(), old_file) << "the old plan stays until a new one replaces it";
    EXPECT_TRUE(page_->EditedLabel->Visible());
    // Create Tree is left out of this check, as its marks do not wait for the save.
    if (c.seats_wait) {
      EXPECT_EQ(Flags(), flags_before) << "nobody counts as seated by a plan not saved";
      // Yet they are on the page: looking again finds nobody new.
      const std::string shown = EncodeSeatingFile(page_->CurrentPlan());
      dialogs.Answer(mrOk);
      plannertest::ClickControl(page_->FindNewGuestsBitBtn);
      EXPECT_EQ(Answered(dialogs).back(), "No new guests found under selected conditions");
      EXPECT_EQ(EncodeSeatingFile(page_->CurrentPlan()), shown);
    }

    // Saved by the button once the disk has room: the plan on screen, every
    // guest it seats marked, and nobody found again.
    dialogs.Answer(mrYes).Answer(mrOk);
    // The yes answers the question of the Save button, the OK closes its message.
    plannertest::ClickControl(page_->SaveButton);
    EXPECT_EQ(Answered(dialogs).back(), "Seating Tree Saved");
    EXPECT_EQ(on_disk(), EncodeSeatingFile(page_->CurrentPlan()));
    EXPECT_FALSE(page_->EditedLabel->Visible());
    // Six first guests and three newcomers, none with a companion, so each flag pair reads "1 0".
    for (const auto& [guest, flag] : Flags()) EXPECT_EQ(flag, "1 0") << guest;
    dialogs.Answer(mrOk);
    plannertest::ClickControl(page_->FindNewGuestsBitBtn);
    EXPECT_EQ(Answered(dialogs).back(), "No new guests found under selected conditions");
  }
}

// Find New Guests fills the left tree without an update bracket; the tree
// must not make its rows again for each guest it seats, so the rows are made
// as often for 5 found guests as for 60, on a plan of any size.
TEST_F(SeatingBuild, FindNewGuestsMakesTheRowsOfTheTreeAsOftenWhateverItSeats) {
  Options o;
  o.only_rsvp = false;
  AddGuests(Numbered(30));
  Apply(o);
  TScriptedDialogs dialogs;
  for (int i = 0; i < 3; ++i) dialogs.Answer(mrOk);
  page_->CreateButtonClick();
  // Holds the rows made during each search, not running totals, so that the two batches can be
  // compared directly.
  std::vector<Integer> builds;
  const struct {
    int guests;
    const char* prefix;
  } batches[] = {{5, "M"}, {60, "N"}};
  for (const auto& b : batches) {
    AddGuests(Numbered(b.guests, b.prefix));
    page_->TreeView1->GetNodeAt(10, 10);  // the rows as they now are
    // Read after the lookup above has brought the rows up to date, so that work still due from
    // earlier steps is not charged to this search.
    const Integer before = page_->TreeView1->RowBuilds();
    for (int i = 0; i < 3; ++i) dialogs.Answer(mrOk);
    page_->FindNewGuestsBitBtnClick();
    EXPECT_EQ(Answered(dialogs).back(), "Seating Tree Updated and Saved");
    builds.push_back(page_->TreeView1->RowBuilds() - before);
  }
  EXPECT_EQ(builds[0], builds[1]) << "rows made for 5 and for 60 found guests";
}

TEST_F(SeatingBuild, TwoThousandGuestsAreAllSeated) {
  Options o;
  o.only_rsvp = false;
  auto parties = Numbered(2000);
  AddGuests(parties);
  Apply(o);
  TScriptedDialogs dialogs;
  for (int i = 0; i < 3; ++i) dialogs.Answer(mrOk);
  page_->CreateButtonClick();
  // 2000 parties at 8 give 250 full tables and an empty one, 251 in all, which stays below the 256
  // that a plan can hold.
  EXPECT_EQ(Trees(*page_), ByTree(ExpectedCreate(parties, o)));
}

}  // namespace

namespace {

TEST_F(SeatingBuild, PartiesBeyondTheLastTableNumberAreCountedNotDropped) {
  Options o;
  // One party a table makes the 300 guests ask for more tables than there are numbers.
  o.max = 1;
  o.only_rsvp = false;
  AddGuests(Numbered(300));
  Apply(o);
  TScriptedDialogs dialogs;
  for (int i = 0; i < 3; ++i) dialogs.Answer(mrOk);
  page_->CreateButtonClick();
  const Integer tables = page_->TreeView1->Items()->RootCount() + page_->TreeView2->Items()->RootCount();
  // Numbers run from 0 to 255. Table 255 is odd, so its guest is the last node of the right tree,
  // and 300 - 256 = 44 parties are left over.
  EXPECT_EQ(tables, 256);
  EXPECT_EQ(page_->TreeView2->Items()->Item(page_->TreeView2->Items()->Count() - 1)->Text(), "Mr. P255 L0255");
  // The whole text is searched, because Answered() would cut it at the first line break.
  const std::string done = dialogs.Messages().back().text;
  EXPECT_NE(done.find("44 parties were not seated"), std::string::npos) << done;
  // The border between seated and left out: P255 has the last table, and P256 stays unmarked so
  // that nobody counts as seated without a seat.
  EXPECT_EQ(Flags()["L0256,P256"], "0 0");
  EXPECT_EQ(Flags()["L0255,P255"], "1 0");
}

}  // namespace
