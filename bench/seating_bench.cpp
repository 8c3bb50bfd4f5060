// How long the Seating page takes to build the plan from a guest list of
// 2,000 guests (Create Tree with its progress window, by last name and with
// groups together), to seat 50 guests added since (Find New Guests) and to
// read the saved plan back (Open Tree). Max Per Table seats every guest in
// the tables Create Tree numbers (8, or one 250th of a larger list), and what
// Create Tree leaves is found before the 50 guests are added, so that Find
// New Guests seats the 50 new guests alone at any size. Then, with
// "w/Only RSVP" on and a Max
// Per Table large enough that every guest who answered yes is seated, Create
// Tree again and Find New Guests seating everyone on a list with nobody
// seated: each posts every guest the filter shows. Prints milliseconds and
// the ratio to the goal of 1 second for Create Tree.
//
//   velmora_seating_bench [GUESTS] [--keep DIR]
//
// GUESTS defaults to 2000. With --keep, the guest list is made in DIR (which
// must not hold one yet) and left there without a plan, so the program can be
// started on it. QT_QPA_PLATFORM=offscreen needs no display.
// VELMORA_SEATING_BENCH_SNAPSHOTS=DIR copies the data directory (the plan and
// the guest tables) into DIR/1-by-name, DIR/2-groups, ... after each case, and
// into DIR/7-closed once the tables are closed, so that two builds can be
// compared file by file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/cputime.h"
#include "bench/plannerbench.h"
#include "engine/dataset/dbsessions.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/guesttables.h"
#include "planner/core/settings.h"
#include "planner/printcentre/settingsfile.h"
#include "planner/core/shells.h"
#include "planner/core/smallforms.h"
#include "planner/seating_budget/seating.h"
#include "gui/dialogs.h"
#include "gui/forms.h"

namespace {

// Wall milliseconds of `work`; its processor milliseconds go to `cpu`.
double Ms(const std::function<void()>& work, double& cpu) {
  double wall = 0;
  cpu = benchsupport::CpuMs([&] { wall = benchsupport::Ms(work); });
  return wall;
}

const char* const kLast[] = {"Adler", "Brandt", "Castro", "Doyle", "Engel", "Fischer", "Gallo", "Hart",
                             "Ito", "Jovanovic", "Kowalski", "Lindqvist", "Moreau", "Novak", "Okafor", "Petrov"};
const char* const kFirst[] = {"Alma", "Boris", "Chiara", "Dmitri", "Elif", "Felix", "Greta", "Hugo", "Ines", "Jonas"};
const char* const kGroups[] = {" No Group", " No Group", " No Group", "Bride's coworkers", "Groom's coworkers",
                               "College friends", "Band"};

void AddGuests(int from, int count) {
  TvcVDBTable* g = planner::DataForm->vcTable4;
  planner::DataBusy = true;
  for (int i = from; i < from + count; ++i) {
    g->Append();
    planner::DataForm->FillNewGuestDefaults();
    g->FieldByName("Title")->SetAsString(i % 2 ? "Mr." : "Ms.");
    g->FieldByName("FirstN")->SetAsString(kFirst[(i * 7) % 10]);
    g->FieldByName("LastN")->SetAsString(std::string(kLast[(i * 13) % 16]) + " " + std::to_string(i));
    if (i % 2) g->FieldByName("Guest")->SetAsString(std::string(kFirst[(i * 3) % 10]) + " " + kLast[i % 16]);
    g->FieldByName("Group")->SetAsString(kGroups[i % 7]);
    g->FieldByName("RSVP_CkF1")->SetAsBoolean(i % 5 != 0);
    g->FieldByName("GuestRSVP_CkF1")->SetAsBoolean(i % 4 != 0);
    g->FieldByName("IsAKid")->SetAsBoolean(i % 11 == 0);
    g->FieldByName("FirstNMenu")->SetAsInteger(1 + i % 3);
    g->Post();
  }
  planner::DataBusy = false;
}

// The data directory as it is now, under `into`/`name` (when `into` is set),
// with "trees.txt": every node of both trees as the page shows them (level,
// state, image, expanded, selected, caption) and each tree's top node.
void Snapshot(const char* into, const std::string& dir, const char* name, planner::TSeatingForm* page = nullptr) {
  if (!into) return;
  namespace fs = std::filesystem;
  const fs::path to = fs::path(into) / name;
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) fs::copy_file(e.path(), to / e.path().filename());
  if (!page) return;
  std::FILE* f = std::fopen((to / "trees.txt").c_str(), "w");
  if (!f) return;
  for (TTreeView* tree : {page->TreeView1, page->TreeView2}) {
    TTreeNodes* items = tree->Items();
    TTreeNode* top = tree->TopItem();
    std::fprintf(f, "tree: %d nodes, top %d\n", items->Count(), top ? top->AbsoluteIndex() : -1);
    for (int i = 0; i < items->Count(); ++i) {
      TTreeNode* n = items->Item(i);
      std::fprintf(f, "%d %d %d %d %d %s\n", n->Level(), n->StateIndex(), n->ImageIndex(), n->Expanded() ? 1 : 0,
                   n->Selected() ? 1 : 0, n->Text().c_str());
    }
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  benchsupport::TPlannerBench bench;
  if (!benchsupport::StartPlannerBench(argc, argv, "velmora_seating_bench", bench, 2)) return 1;
  const int count = bench.count;
  const std::string& dir = bench.dir;
  const char* snapshots = std::getenv("VELMORA_SEATING_BENCH_SNAPSHOTS");
  Application()->CreateForm<planner::TCreatingForm>();
  try {
    TScriptedDialogs welcome;
    welcome.Answer(mrOk);
    planner::OpenSettingsTable(false);
    planner::OpenGuestTables(false);
    TvcVDBTable* g = planner::DataForm->vcTable4;
    while (!g->IsEmpty()) {
      g->First();
      g->Delete();
    }
    AddGuests(0, count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "could not make the guest list in %s: %s\n", dir.c_str(), e.what());
    return 1;
  }
  if (!bench.keep.empty()) {
    planner::CloseAllTables();
    std::printf("%d guests in %s\n", count, dir.c_str());
    return 0;
  }

  planner::TSeatingForm page(nullptr);
  page.SetBounds(0, 0, 784, 444);
  page.Show();
  page.FormShow();
  // Every question and notice is answered OK.
  TScriptedDialogs dialogs;
  auto answer = [&](int n) {
    for (int i = 0; i < n; ++i) dialogs.Answer(mrOk);
  };
  // Every guest gets a seat from Create Tree: at most 250 numbered tables.
  page.MaxEdit->SetTextValue(std::to_string(std::max(8, (count + 249) / 250)));
  const std::string max_per_table = page.MaxEdit->Text();
  answer(3);
  double by_name_cpu = 0;
  const double by_name = Ms([&] { page.CreateButtonClick(); }, by_name_cpu);
  Snapshot(snapshots, dir, "1-by-name", &page);
  page.GroupsTogetherCheckBox->SetChecked(true);
  answer(3);
  double by_group_cpu = 0;
  const double by_group = Ms([&] { page.CreateButtonClick(); }, by_group_cpu);
  Snapshot(snapshots, dir, "2-groups", &page);
  // What Create Tree leaves (the companions of guests who have not answered
  // yes) is found first, untimed: the timed Find New Guests seats the 50
  // guests added since alone.
  answer(3);
  page.FindNewGuestsBitBtnClick();
  Snapshot(snapshots, dir, "2b-found-left", &page);
  AddGuests(count, 50);
  answer(3);
  double found_cpu = 0;
  const double found = Ms([&] { page.FindNewGuestsBitBtnClick(); }, found_cpu);
  Snapshot(snapshots, dir, "3-found", &page);
  answer(2);
  double open_cpu = 0;
  const double open = Ms([&] { page.LoadBitBtnClick(nullptr); }, open_cpu);
  Snapshot(snapshots, dir, "4-opened", &page);
  const int nodes = page.TreeView1->Items()->Count() + page.TreeView2->Items()->Count();

  // Every guest seated: 256 tables hold them all.
  page.OnlyRSVPCheckBox->SetChecked(true);
  page.GroupsTogetherCheckBox->SetChecked(false);
  page.MaxEdit->SetTextValue(std::to_string(std::max(8, (count + 50) / 200)));
  answer(3);
  double filtered_create_cpu = 0;
  const double filtered_create = Ms([&] { page.CreateButtonClick(); }, filtered_create_cpu);
  Snapshot(snapshots, dir, "5-rsvp-create", &page);
  const int filtered_nodes = page.TreeView1->Items()->Count() + page.TreeView2->Items()->Count();
  {
    TvcVDBTable* g = planner::DataForm->vcTable4;
    planner::DataBusy = true;
    for (g->First(); !g->Eof(); g->Next()) {
      g->Edit();
      g->FieldByName("SeatFirst")->SetAsInteger(0);
      g->FieldByName("SeatGuest")->SetAsInteger(0);
      g->Post();
    }
    planner::DataBusy = false;
  }
  answer(3);
  double filtered_found_cpu = 0;
  const double filtered_found = Ms([&] { page.FindNewGuestsBitBtnClick(); }, filtered_found_cpu);
  Snapshot(snapshots, dir, "6-rsvp-found", &page);
  const int found_nodes = page.TreeView1->Items()->Count();

  std::printf("guests: %d, plan nodes: %d, Max Per Table %s\n", count, nodes, max_per_table.c_str());
  std::printf("Create Tree by last name:    %8.1f ms  cpu %8.1f ms  (%.2f of the 1 s goal)\n", by_name, by_name_cpu,
              by_name / 1000.0);
  std::printf("Create Tree, groups together: %7.1f ms  cpu %8.1f ms  (%.2f of the 1 s goal)\n", by_group, by_group_cpu,
              by_group / 1000.0);
  std::printf("Find New Guests (50 new):    %8.1f ms  cpu %8.1f ms\n", found, found_cpu);
  std::printf("Open Tree:                   %8.1f ms  cpu %8.1f ms\n", open, open_cpu);
  std::printf("w/Only RSVP, Max Per Table %s, every guest seated:\n", page.MaxEdit->Text().c_str());
  std::printf("  Create Tree by last name:  %8.1f ms  cpu %8.1f ms  (%d plan nodes)\n", filtered_create,
              filtered_create_cpu, filtered_nodes);
  std::printf("  Find New Guests, all:      %8.1f ms  cpu %8.1f ms  (%d plan nodes)\n", filtered_found, filtered_found_cpu,
              found_nodes);
  planner::CloseAllTables();
  Snapshot(snapshots, dir, "7-closed");
  std::filesystem::remove_all(dir);
  return 0;
}
