// The print centre opened, filtered and sorted on 2,000 guests. The guest list
// is the one velmora_guest_page_bench makes (run beside this program with
// --keep), or a data directory given as the argument.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/planner_data.h"
#include "engine/dataset/dbsessions.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/images.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/core/guesttables.h"
#include "planner/core/settings.h"
#include "planner/printcentre/settingsfile.h"
#include "planner/printcentre/invitation.h"
#include "planner/printcentre/printform.h"
#include "controls/base/vcvdbtb.h"

namespace {

using benchsupport::Ms;

// Draws the whole form into a bitmap that is thrown away, then handles the pending messages, so a
// step timed with this at its end includes the painting and not just the change of data.
void Repaint(TForm* form) {
  TBitmap bmp;
  form->Canvas()->GrabInto(TRect{0, 0, form->Width(), form->Height()}, bmp.NativeImage());
  Application()->ProcessMessages();
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before Initialize, and keeps a platform the caller has already named.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string dir;
  bool made = false;
  if (argc > 1) {
    dir = std::filesystem::absolute(argv[1]).string();
  } else {
    // A writable array, because mkdtemp puts the real name over the X's in place.
    char tmpl[] = "/tmp/velmora_printcentre_bench_XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    dir = tmpl;
    made = true;
    // Taken from the path this program was started by: started as build/x, it looks for
    // build/velmora_guest_page_bench. The single quotes below keep paths with spaces whole in the
    // shell.
    const std::string maker =
        (std::filesystem::path(argv[0]).parent_path() / "velmora_guest_page_bench").string();
    if (std::system(("'" + maker + "' 2000 --keep '" + dir + "' > /dev/null").c_str()) != 0) {
      std::fprintf(stderr, "could not make the guest list with %s\n", maker.c_str());
      return 1;
    }
  }
  Application()->Initialize(argc, argv);
  TScriptedDialogs dialogs;
  // Queued before the tables are opened, so that a notice raised from there on finds an answer
  // instead of waiting for a user.
  for (int i = 0; i < 10; ++i) dialogs.Answer(mrOk);
  vdb::InitDatasetLayer();
  planner::DataDir = dir;
  planner::DataForm = new planner::TDataForm(nullptr);
  TForm host(nullptr);
  host.SetBounds(0, 0, 784, 444);
  // These two windows and the print form must exist before OpenSettingsTable, because a new
  // settings record takes its fonts from them. The host owns all three.
  new planner::TMailForm(&host);
  new planner::TInvitationForm(&host);
  planner::TPrintForm* form = nullptr;
  try {
    form = new planner::TPrintForm(&host);
    planner::OpenSettingsTable(false);
    planner::OpenGuestTables(false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "could not open the tables in %s: %s\n", dir.c_str(), e.what());
    return 1;
  }
  planner::DataBusy = false;
  const int count = planner::DataForm->vcTable4->RecordCount();
  std::printf("Print centre, %d guests (ms; goal: each under 200)\n", count);
  std::printf("%-28s %10s %8s\n", "step", "ms", "of goal");
  // The goal is 200 ms, so half the milliseconds is the percentage: 150 ms prints as 75%.
  auto row = [](const char* step, double ms) { std::printf("%-28s %10.1f %7.0f%%\n", step, ms, ms / 2.0); };

  row("open the window", Ms([&] {
        form->SetBorderStyle(bsNone);
        form->SetParent(&host);
        form->SetBounds(0, 0, 784, 444);
        form->SetVisible(true);
        host.Show();
        form->FormShow();
        form->ExtPageControl1->SetActivePage(form->Addresses);
        form->ExtPageControl1Change();
        Repaint(&host);
      }));
  const char* const orders[] = {"sort by last name", "sort by ZIP code", "sort by group"};
  double sorts[3] = {0, 0, 0};
  // The second pass overwrites the first, so the figures printed are those of a warm run. Going 1,
  // 2, 0 makes each step of that pass a real change of order, since the first pass ends on 0.
  for (int pass = 0; pass < 2; ++pass)
    for (int o : {1, 2, 0})
      sorts[o] = Ms([&] {
        form->SortByComboBox->SetItemIndex(o);
        form->SortByComboBoxChange();
        Repaint(&host);
      });
  for (int o : {1, 2, 0}) row(orders[o], sorts[o]);
  const int rehearsal = form->ComboBox1->Items()->IndexOf("Rehearsal Dinner");
  double filter = 0, all = 0, households = 0, back = 0;
  // Here too only the second pass is kept. Each pair of steps undoes itself, so both passes end
  // with all guests shown and the box cleared. The combo box steps call the change handler
  // themselves, while the check box steps rely on SetChecked alone.
  for (int pass = 0; pass < 2; ++pass) {
    filter = Ms([&] {
      form->ComboBox1->SetItemIndex(rehearsal);
      form->ComboBox1Change();
      Repaint(&host);
    });
    all = Ms([&] {
      form->ComboBox1->SetItemIndex(0);
      form->ComboBox1Change();
      Repaint(&host);
    });
    households = Ms([&] {
      form->AddresseeCheckBox1->SetChecked(true);
      Repaint(&host);
    });
    back = Ms([&] {
      form->AddresseeCheckBox1->SetChecked(false);
      Repaint(&host);
    });
  }
  row("filter by an event", filter);
  row("show all again", all);
  row("one per household", households);
  row("every guest again", back);

  // Every guest on labels: sheets of 30 filled and printed to PDF files.
  const std::string pdfs = dir + "/labels";
  std::filesystem::create_directories(pdfs);
  setenv("VELMORA_PRINT_DIR", pdfs.c_str(), 1);
  TvcVDBTable* s = planner::DataForm->vcTable22;
  // 3 columns by 10 rows give the 30 labels of a sheet. The values are posted to the tables in
  // dir, so a directory given as the argument keeps them.
  s->Edit();
  s->FieldByName("InvEnvCols")->SetAsInteger(3);
  s->FieldByName("InvEnvRows")->SetAsInteger(10);
  s->FieldByName("InvEnvHeight")->SetAsString("1.0");
  s->FieldByName("InvEnvWidth")->SetAsString("2.625");
  s->FieldByName("LabelLandscape")->SetAsBoolean(false);
  s->Post();
  form->ExtPageControl1->SetActivePage(form->Labels);
  form->ExtPageControl1Change();
  // The steps above may leave any guest current; the labels are to start from the top of the list.
  planner::DataForm->vcTable4->First();
  int sheets = 0;
  double fill_ms = 0, print_ms = 0;
  TvcVDBTable* guests = planner::DataForm->vcTable4;
  // The end is tested after printing, so a last, partly filled sheet is printed and counted too:
  // 2,000 guests make 66 full sheets and one of 20, 67 in all.
  for (;;) {
    fill_ms += Ms([&] { form->FillNextBitBtnClick(); });
    print_ms += Ms([&] { form->LabelPrintBitBtnClick(); });
    ++sheets;
    // Fill Next leaves the last guest it filled current.
    if (guests->RecNo() >= guests->RecordCount()) break;
  }
  std::printf("%-28s %10.1f %7.0f%%  (%d sheets of 30: filling %.0f ms, printing %.0f ms; goal 3000 ms)\n",
              "every guest on labels", fill_ms + print_ms, (fill_ms + print_ms) / 30.0, sheets, fill_ms, print_ms);
  host.Close();
  // The tables are closed before their directory is removed. Only a directory made here is
  // deleted; one given as the argument stays, with the label PDFs in it.
  planner::CloseAllTables();
  if (made) std::filesystem::remove_all(dir);
  return 0;
}
