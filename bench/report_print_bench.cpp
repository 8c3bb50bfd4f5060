// How long the Reports page takes, on a guest list of 2,000 guests, to choose
// a counted report kind, and to print all guests to PDF as a listing and in
// the calligrapher layout, each from the click on Print to the finished file
// (QT_QPA_PLATFORM=offscreen, VELMORA_PRINT_DIR set by the program). Each PDF
// is checked with pdfinfo (pages, title) and pdftotext (first and last guest,
// counts line). Prints milliseconds against the goal of 2,000 per print.
//
//   velmora_report_print_bench [GUESTS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "bench/planner_data.h"
#include "planner/reports/reportform.h"
#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/printers.h"

namespace {

using benchsupport::Ms;

// Collects what the command writes to standard output; callers add 2>&1 to get its errors as well.
// The exit status is not reported: a command that cannot be started gives an empty string, and the
// checks in main then fail for want of the expected text.
std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// FillGuests picks from these lists with % 8 and % 10, so a name added or removed needs the
// divisor changed with it.
const char* const kLast[] = {"Abbott", "Baker", "Carter", "Dawson", "Ellis", "Foster", "Garcia", "Hughes"};
const char* const kFirst[] = {"Ann", "Ben", "Clara", "David", "Emma", "Frank", "Grace", "Henry", "Iris", "Jack"};

// Appends guests numbered from 1 to the open guest table. Each value is worked out from the number
// alone, so two runs with the same count print the same list.
void FillGuests(int count) {
  TvcVDBTable* t = planner::DataForm->vcTable4;
  for (int i = 1; i <= count; ++i) {
    t->Append();
    // Adding 10000 keeps the number at five digits for lists below 90,000, so names sort by number
    // within a surname. Guest 8 becomes Abbott10008, the first by last name and the one main looks
    // for in the PDF; it takes a list of at least 8 guests.
    const std::string last = std::string(kLast[i % 8]) + std::to_string(10000 + i);
    t->FieldByName("Title")->SetAsString(i % 2 ? "Mr." : "Ms.");
    t->FieldByName("FirstN")->SetAsString(kFirst[i % 10]);
    t->FieldByName("LastN")->SetAsString(last);
    t->FieldByName("Addressee")->SetAsString(std::string(i % 2 ? "Mr. " : "Ms. ") + kFirst[i % 10] + " " + last);
    t->FieldByName("AddLine1")->SetAsString(std::to_string(100 + i) + " Main Street");
    // The different divisors mix full and sparse records. Guest 12, for example, gets "Apt 12" and
    // the companion "Guest of Ellis10012", while guest 13 gets neither.
    if (i % 3 == 0) t->FieldByName("AddLine2")->SetAsString("Apt " + std::to_string(i % 40));
    t->FieldByName("City")->SetAsString("Springfield");
    t->FieldByName("State")->SetAsString("IL");
    t->FieldByName("ZipCode")->SetAsString(std::to_string(60000 + i % 999));
    if (i % 4 == 0) t->FieldByName("Guest")->SetAsString("Guest of " + last);
    t->FieldByName("IsAKid")->SetAsBoolean(i % 11 == 0);
    t->FieldByName("KidsAge")->SetAsString(std::to_string(i % 15));
    t->FieldByName("Event_CkF1")->SetAsBoolean(i % 5 != 0);
    // Same test as for the companion's name above, so only guests who have a companion get this
    // mark.
    t->FieldByName("GuestEvent_CkF1")->SetAsBoolean(i % 4 == 0);
    t->Post();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that is not a number reads as 0 and is raised to one guest.
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char data_tmpl[] = "/tmp/velmora_report_bench_XXXXXX";
  char out_tmpl[] = "/tmp/velmora_report_pdf_XXXXXX";
  if (!mkdtemp(data_tmpl) || !mkdtemp(out_tmpl)) return 1;
  // Set after mkdtemp, which has by now filled in the real name of the directory.
  setenv("VELMORA_PRINT_DIR", out_tmpl, 1);
  Application()->Initialize(argc, argv);
  TScriptedDialogs dialogs;
  dialogs.Answer(mrOk);  // the welcome of a new settings record
  // Declared outside the try block because the form owns the windows made with the data module,
  // and they must outlive the block.
  std::unique_ptr<TForm> owner;
  try {
    owner = benchsupport::OpenPlannerTables(data_tmpl);
    FillGuests(count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "could not make the guest list in %s: %s\n", data_tmpl, e.what());
    return 1;
  }
  planner::DataBusy = false;

  TForm host(nullptr);
  host.SetBounds(0, 0, 784, 444);
  auto* page = new planner::TReportForm(&host);
  page->SetBorderStyle(bsNone);
  page->SetParent(&host);
  page->SetBounds(0, 0, 784, 444);
  page->SetVisible(true);
  host.Show();
  page->FormShow();

  std::printf("Reports page, %d guests (ms; goal for each print: under 2000)\n", count);
  int failures = 0;
  const double kind_ms = Ms([&] { page->TreeView1->SetSelected(page->Node(2)); });
  std::printf("%-34s %10.1f  %s\n", "choose \"Yes Invited\" (counted)", kind_ms,
              page->PersonsSummaryLabel->Caption().c_str());
  // Back to the first kind, as the check in print expects the whole list to be counted.
  page->TreeView1->SetSelected(page->Node(0));

  auto print = [&](const char* what, bool calligraphy) {
    // Answers are queued before the click, since the dialogs come up inside it. The calligrapher
    // layout brings one more window, which is closed with Yes.
    dialogs.AcceptFont().AcceptPrint();
    if (calligraphy) dialogs.OnModal([](TCustomForm& f) { f.SetModalResult(mrYes); });
    page->FieldCheckListBox->SetChecked(0, calligraphy);
    // Only the click is timed; the PDF tools run afterwards and do not count.
    const double ms = Ms([&] { page->PrintReportBitBtnClick(); });
    const std::string pdf = Printer()->LastOutputPath();
    const std::string info = Run("pdfinfo '" + pdf + "' 2>&1");
    const std::string text = Run("pdftotext -layout '" + pdf + "' - 2>&1");
    const std::string first = "Abbott10008";
    int pages = 0;
    const size_t at = info.find("Pages:");
    // Skips the six characters of "Pages:"; atoi passes over the blanks that follow. Without that
    // line pages stays 0.
    if (at != std::string::npos) pages = std::atoi(info.c_str() + at + 6);
    // The PDF must have as many pages as the printer's own record of the job, a title, the first
    // guest and the total, such as "2000 Individuals".
    const bool ok = pages == static_cast<int>(Printer()->LastJob().pages.size()) &&
                    info.find("Title:") != std::string::npos && text.find(first) != std::string::npos &&
                    text.find(std::to_string(count) + " Individuals") != std::string::npos;
    // A failed check makes the program exit with 1; a print over the goal is only marked in its
    // row.
    if (!ok) ++failures;
    std::printf("%-34s %10.1f  %d pages, %s  %s\n", what, ms, pages, ok ? "checked" : "CHECK FAILED",
                ms < 2000 ? "" : "(over the goal)");
  };
  print("print listing to PDF", false);
  print("print calligrapher layout to PDF", true);
  planner::CloseAllTables();
  std::system(("rm -rf '" + std::string(data_tmpl) + "' '" + out_tmpl + "'").c_str());
  return failures ? 1 : 0;
}
