// How long the Guest page takes to open on a guest list of 2,000 guests, to
// sort it by each of its three orders and to filter it by an event, each
// including the repaint of the page. Beside it, SQLite does the data part of
// the same work on the same guests (read the first screen in that order, or
// of the invited guests). Prints milliseconds for both and their ratio; the
// goal for the page is 200 ms for each step.
//
//   velmora_guest_page_bench [GUESTS] [--keep DIR]
//
// GUESTS defaults to 2000. With --keep, the guest list is made in DIR (which
// must not hold one yet) and left there, so the program can be started on it.
// Runs on any Qt platform; QT_QPA_PLATFORM=offscreen needs no display.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/planner_data.h"
#include "engine/dataset/dbsessions.h"
#include "planner/printcentre/invitation.h"
#include "planner/printcentre/printform.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/guests/guestpage.h"
#include "planner/core/guesttables.h"
#include "planner/core/settings.h"
#include "planner/printcentre/settingsfile.h"
#include "planner/core/shells.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/graphics.h"

namespace {

using Clock = std::chrono::steady_clock;

using benchsupport::Ms;

// The 24 surnames and 10 first names are indexed with the steps 13 and 7, which share no factor
// with 24 and 10, so each list is used in full before a name comes round again. Changing a list's
// length means changing the matching modulus in MakeGuest.
const char* const kLast[] = {"Abbott", "Baker", "Carter", "Dawson", "Ellis", "Foster", "Garcia", "Hughes",
                             "Ingram", "Jensen", "Keller", "Lopez", "Morgan", "Nolan", "Owens", "Parker",
                             "Quinn", "Reyes", "Shaw", "Turner", "Underwood", "Vance", "Walsh", "Young"};
const char* const kFirst[] = {"Ann", "Ben", "Clara", "David", "Emma", "Frank", "Grace", "Henry", "Iris", "Jack"};
// The leading space puts " No Group" ahead of the other two in SQLite's guestgroup index, which
// compares text byte by byte.
const char* const kGroups[] = {" No Group", "Bride's coworkers", "Groom's coworkers"};
const char* const kCities[] = {"Springfield", "Riverton", "Lakeside", "Fairview", "Maple Grove"};

struct Guest {
  std::string first, last, zip, group, city, street, companion;
  bool reception, rehearsal, kid;
};

// Depends on nothing but i, so FillGuests and Peer::Make get the same guest for the same number
// without sharing a list, and runs can be compared with each other.
Guest MakeGuest(int i) {
  Guest g;
  g.first = kFirst[(i * 7) % 10];
  // Every third guest gets a double surname: i = 3 takes entries 39 % 24 = 15 and 3, giving
  // "Parker-Dawson", while i = 4 is plain "Ellis".
  g.last = kLast[(i * 13) % 24] + std::string(i % 3 ? "" : "-") + (i % 3 ? "" : kLast[i % 24]);
  // Stays within five digits, 10000 to 99998. As 7919 and 89999 share no factor, the first 89,999
  // guests all get different codes, and neighbours in entry order lie far apart in ZIP order.
  g.zip = std::to_string(10000 + (i * 7919) % 89999);
  g.group = kGroups[i % 3];
  g.city = kCities[i % 5];
  g.street = std::to_string(100 + i) + " " + kLast[(i * 5) % 24] + " Street";
  // Every fourth guest brings a companion with the same surname: guest 4, Iris Ellis, brings Henry
  // Ellis. For the others the text is empty, which is how both sides tell that there is no
  // companion.
  g.companion = i % 4 == 0 ? std::string(kFirst[(i + 3) % 10]) + " " + g.last : "";
  // With 2,000 guests these rules give 1,600 invited to the reception, 500 to the rehearsal and
  // 181 children.
  g.reception = i % 5 != 0;
  g.rehearsal = i % 4 == 1;
  g.kid = i % 11 == 0;
  return g;
}

// Needs the guest table open already, and adds each record by an Append and Post pair through the
// data module's own table.
void FillGuests(int count) {
  TvcVDBTable* t = planner::DataForm->vcTable4;
  for (int i = 1; i <= count; ++i) {
    const Guest g = MakeGuest(i);
    t->Append();
    t->FieldByName("Title")->SetAsString(i % 2 ? "Mr." : "Ms.");
    t->FieldByName("FirstN")->SetAsString(g.first);
    t->FieldByName("LastN")->SetAsString(g.last);
    t->FieldByName("AddLine1")->SetAsString(g.street);
    t->FieldByName("City")->SetAsString(g.city);
    t->FieldByName("State")->SetAsString("IL");
    t->FieldByName("ZipCode")->SetAsString(g.zip);
    t->FieldByName("Country")->SetAsString("USA");
    // Adding 10 to a remainder below 90 keeps the last part at two digits, so the numbers run from
    // 555-0110 to 555-0199.
    t->FieldByName("Home_Phone")->SetAsString("555-01" + std::to_string(10 + i % 90));
    t->FieldByName("Group")->SetAsString(g.group);
    t->FieldByName("Guest")->SetAsString(g.companion);
    t->FieldByName("Addressee")
        ->SetAsString(std::string(i % 2 ? "Mr. " : "Ms. ") + g.first + " " + g.last + (g.companion.empty() ? "" : " and Guest"));
    t->FieldByName("IsAKid")->SetAsBoolean(g.kid);
    t->FieldByName("Event_CkF1")->SetAsBoolean(g.reception);
    // A reply is marked just for guests who are invited, so no record has an answer without an
    // invitation.
    t->FieldByName("RSVP_CkF1")->SetAsBoolean(g.reception && i % 3 == 0);
    t->FieldByName("Event_CkF2")->SetAsBoolean(g.rehearsal);
    t->FieldByName("GuestEvent_CkF1")->SetAsBoolean(!g.companion.empty());
    t->FieldByName("Gift1")->SetAsString(i % 6 == 0 ? "Crystal vase" : "");
    t->Post();
  }
}

// Edits the current settings record instead of adding one, so the record must exist. The name
// given to Event2 is looked up again in main to choose the filter, and the two texts must stay
// equal.
void FillSettings() {
  TvcVDBTable* s = planner::DataForm->vcTable22;
  s->Edit();
  s->FieldByName("Event1")->SetAsString("Wedding Reception");
  s->FieldByName("Event2")->SetAsString("Rehearsal Dinner");
  s->FieldByName("Event3")->SetAsString("Bridal Shower");
  s->Post();
}

// The data part of the page's work in SQLite: a file of the same guests with
// an index per order, the first screen read in each order and of the guests
// invited to the second event.
struct Peer {
  // Null except between an open and its close: Make leaves it closed, the "open the page" step
  // opens it again, and main closes it at the end.
  sqlite3* db = nullptr;
  std::string path;

  void Make(const std::string& dir, int count) {
    path = dir + "/peer.sqlite";
    sqlite3_open(path.c_str(), &db);
    Exec("CREATE TABLE guests(id INTEGER PRIMARY KEY, title TEXT, firstn TEXT, lastn TEXT, addline1 TEXT, "
         "city TEXT, zipcode TEXT, grp TEXT, guest TEXT, addressee TEXT, kid INT, ev1 INT, ev2 INT)");
    // Each index has the columns of one ORDER BY used in main, in the same sequence, so SQLite can
    // read the first rows straight from the index instead of sorting the whole table.
    Exec("CREATE INDEX guestindex ON guests(lastn, addline1, addressee)");
    Exec("CREATE INDEX guestzip ON guests(zipcode, lastn, addline1)");
    Exec("CREATE INDEX guestgroup ON guests(grp, lastn, addline1)");
    // One transaction around all inserts spares SQLite a commit to disk for every row.
    Exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO guests VALUES(NULL,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
    for (int i = 1; i <= count; ++i) {
      const Guest g = MakeGuest(i);
      const std::string title = i % 2 ? "Mr." : "Ms.";
      const std::string addressee = title + " " + g.first + " " + g.last;
      // Parameters count from 1: nine texts, then three numbers, fill the twelve question marks.
      // The id is given as NULL, so SQLite numbers the rows itself.
      int k = 1;
      // The list must follow the column order of the table. SQLITE_TRANSIENT makes SQLite copy
      // each text, since these strings end with the loop round.
      for (const std::string* s : {&title, &g.first, &g.last, &g.street, &g.city, &g.zip, &g.group, &g.companion,
                                   &addressee})
        sqlite3_bind_text(st, k++, s->c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, k++, g.kid);
      sqlite3_bind_int(st, k++, g.reception);
      sqlite3_bind_int(st, k++, g.rehearsal);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Exec("COMMIT");
    // Closed so that the timed open step pays for opening the file, too.
    sqlite3_close(db);
    db = nullptr;
  }
  void Exec(const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
  // The first screen of rows (20) of a query, every column read.
  void Screen(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    // The row limit is tested before the step, so a twenty-first row is not fetched; a shorter
    // result ends the loop sooner.
    for (int row = 0; row < 20 && sqlite3_step(st) == SQLITE_ROW; ++row)
      for (int c = 0; c < sqlite3_column_count(st); ++c) sqlite3_column_text(st, c);
    sqlite3_finalize(st);
  }
};

// Grabbing the form into a bitmap makes it paint at once, and pending messages are then handled,
// so both costs fall inside the caller's timing.
void Repaint(TForm* form) {
  TBitmap bmp;
  form->Canvas()->GrabInto(TRect{0, 0, form->Width(), form->Height()}, bmp.NativeImage());
  Application()->ProcessMessages();
}

}  // namespace

int main(int argc, char** argv) {
  int count = 2000;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) keep = argv[++i];
    else count = std::max(1, std::atoi(argv[i]));
  }
  // Must come before Initialize, as Qt picks its platform when the application starts. A value
  // already set is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string dir;
  if (keep.empty()) {
    char tmpl[] = "/tmp/velmora_guest_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    dir = tmpl;
  } else {
    std::filesystem::create_directories(keep);
    dir = std::filesystem::absolute(keep).string();
  }
  Application()->Initialize(argc, argv);
  // Messages (the welcome of a new settings record) are answered OK.
  TScriptedDialogs dialogs;
  for (int i = 0; i < 10; ++i) dialogs.Answer(mrOk);
  std::unique_ptr<TForm> owner;
  try {
    owner = benchsupport::OpenPlannerTables(dir);
    FillSettings();
    FillGuests(count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "could not make the guest list in %s: %s\n", dir.c_str(), e.what());
    return 1;
  }
  // Leaves before the SQLite file is made and before the directory is removed, so the kept
  // directory holds just the planner's tables.
  if (!keep.empty()) {
    planner::CloseAllTables();
    std::printf("%d guests in %s\n", count, dir.c_str());
    return 0;
  }
  // The filled tables are closed and just the settings table is reopened here, so the page does
  // not start on the tables as the filling left them.
  planner::CloseAllTables();
  planner::OpenSettingsTable(false);
  planner::DataBusy = false;

  Peer peer;
  peer.Make(dir, count);

  std::printf("Guest page, %d guests (ms; goal: each under 200)\n", count);
  std::printf("%-28s %10s %10s %8s\n", "step", "page", "SQLite", "ratio");
  auto row = [](const char* step, double page, double lite) {
    std::printf("%-28s %10.1f %10.2f %8.1f\n", step, page, lite, lite > 0 ? page / lite : 0.0);
  };

  TForm host(nullptr);
  host.SetBounds(0, 0, 784, 444);
  planner::TGuestListForm* page = nullptr;
  const double open_ms = Ms([&] {
    page = new planner::TGuestListForm(&host);
    page->SetBorderStyle(bsNone);
    page->SetParent(&host);
    page->SetBounds(0, 0, 784, 444);
    page->SetVisible(true);
    host.Show();
    page->FormShow();
    planner::GuestSheetActive = true;
    Repaint(&host);
  });
  const double open_peer = Ms([&] {
    sqlite3_open(peer.path.c_str(), &peer.db);
    peer.Screen("SELECT * FROM guests ORDER BY lastn, addline1, addressee");
  });
  row("open the page", open_ms, open_peer);

  const char* const orders[] = {"sort by last name", "sort by ZIP code", "sort by group"};
  const char* const peer_orders[] = {"lastn, addline1, addressee", "zipcode, lastn, addline1", "grp, lastn, addline1"};
  // The first pass warms up both sides and only the second is printed. Ending on item 0 leaves the
  // page in last name order, the order the filter queries below use.
  for (int pass = 0; pass < 2; ++pass)
    for (int o : {1, 2, 0}) {
      const double ms = Ms([&] {
        page->SortByComboBox->SetItemIndex(o);
        page->SortByComboBoxChange();
        Repaint(&host);
      });
      const double lite = Ms([&] { peer.Screen(std::string("SELECT * FROM guests ORDER BY ") + peer_orders[o]); });
      if (pass == 1) row(orders[o], ms, lite);
    }

  const int rehearsal = page->ComboBox1->Items()->IndexOf("Rehearsal Dinner");
  // Each pass filters and then shows all again, so the second, printed pass also starts from the
  // full list.
  for (int pass = 0; pass < 2; ++pass) {
    const double filter_ms = Ms([&] {
      page->ComboBox1->SetItemIndex(rehearsal);
      page->ComboBox1Change();
      Repaint(&host);
    });
    const double filter_peer = Ms([&] {
      // The first query stops after 20 rows; the count has to find every invited guest, 500 of
      // 2,000.
      peer.Screen("SELECT * FROM guests WHERE ev2 = 1 ORDER BY lastn, addline1, addressee");
      peer.Screen("SELECT count(*) FROM guests WHERE ev2 = 1");
    });
    const double all_ms = Ms([&] {
      page->ComboBox1->SetItemIndex(0);
      page->ComboBox1Change();
      Repaint(&host);
    });
    const double all_peer = Ms([&] { peer.Screen("SELECT * FROM guests ORDER BY lastn, addline1, addressee"); });
    if (pass == 1) {
      row("filter by an event", filter_ms, filter_peer);
      row("show all again", all_ms, all_peer);
    }
  }
  const double totals_ms = Ms([&] {
    page->QuickStatsBitBtnClick();
    Repaint(&host);
  });
  // A comparison yields 1 or 0 in SQLite, so summing guest <> '' counts the guests with a
  // companion.
  const double totals_peer =
      Ms([&] { peer.Screen("SELECT sum(kid), count(*), sum(guest <> ''), sum(ev1), sum(ev2) FROM guests"); });
  row("quick totals", totals_ms, totals_peer);

  // The connection, the page and the tables are closed before their directory is deleted.
  sqlite3_close(peer.db);
  host.Close();
  planner::CloseAllTables();
  std::filesystem::remove_all(dir);
  return 0;
}
