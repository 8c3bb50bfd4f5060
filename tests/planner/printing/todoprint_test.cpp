// The printed to-do list and the changes worksheet, checked on the PDF the
// printer writes (pdfinfo, pdftotext) and on the recorded canvas operations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/core/globals.h"
#include "planner/todo/todotables.h"
#include "planner/printing/abortprn.h"
#include "planner/printing/pageframe.h"
#include "planner/printing/todoprint.h"
#include "gui/dialogs.h"
#include "gui/printers.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/formatsettings.h"
#include "tests/planner/qt_app.h"
#include "tests/gui/gui_support.h"
#include "tests/support/tempdir.h"

namespace {

using namespace planner;

using testsupport::Shell;

// Returns -1 when pdfinfo prints no page count, as for a missing or unreadable PDF, so the
// comparison with the recorded job fails instead of throwing.
int PdfPages(const std::string& pdf) {
  std::smatch m;
  const std::string info = Shell("pdfinfo '" + pdf + "'");
  return std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)")) ? std::stoi(m[1]) : -1;
}

// pdftotext ends each page with a form feed, so splitting there gives one entry per page, blank
// pages included; anything after the last feed is dropped.
std::vector<std::string> PdfPageTexts(const std::string& pdf) {
  const std::string text = Shell("pdftotext -layout '" + pdf + "' -");
  std::vector<std::string> pages;
  size_t start = 0;
  for (size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1)
    pages.push_back(text.substr(start, ff - start));
  return pages;
}

// The number is padded to three digits so that a search for "Task 001" cannot hit "Task 010".
// Tests also compare the ITEM field with this text to tell which record is current.
std::string ItemText(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Task %03d", i);
  std::string s = buf;
  // Every tenth item is long enough to wrap onto several lines.
  if (i % 10 == 0)
    for (int k = 0; k < 30; ++k) s += " more words of a long item";
  return s;
}

// Pins the process-wide state that the printed text depends on: clock, date format, output folder
// and event slot. TearDown puts it back so that later suites in the same process don't inherit it.
class ToDoPrinting : public testing::Test {
 protected:
  void SetUp() override {
    plannertest::EnsureQtApplication();
    vdb::InitDatasetLayer();
    setenv("VELMORA_PRINT_DIR", dir_.path().c_str(), 1);
    Printer()->Reset();
    saved_ = FormatSettings();
    FormatSettings() = UsEnglishFormatSettings();
    FormatSettings().ShortDateFormat = "M/d/yyyy";
    // With the clock fixed, tests can expect the literal stamp "3/4/2026 2:05:06 PM" in titles and
    // page headers.
    SetNowFunction([] { return EncodeDate(2026, 3, 4) + EncodeTime(14, 5, 6, 0); });
    font_.SetName("Liberation Mono");
    font_.SetSize(10);
  }
  void TearDown() override {
    SetNowFunction(nullptr);
    FormatSettings() = saved_;
    unsetenv("VELMORA_PRINT_DIR");
    Printer()->Reset();
    CurrentEventSlot = 1;
  }
  // A to-do table of `n` items, item i due i days after 3/4/2026.
  void MakeList(vdb::TVDBTable& t, int n) {
    t.SetDatabaseName(data_.path());
    t.SetTableName(ToDoTableName(3));
    DefineToDoTable(&t);
    t.CreateTable();
    t.Open();
    // Item 3 becomes Yes, 3 days, 3/7/2026, Ann; item 2 becomes No, 2 days, 3/6/2026 with blank
    // initials. The column patterns in the first test rely on these values.
    for (int i = 1; i <= n; ++i) {
      t.Append();
      t.FieldByName("BYDATE")->SetAsDateTime(EncodeDate(2026, 3, 4) + i);
      t.FieldByName("BY")->SetAsString(i % 3 == 0 ? "Yes" : "No");
      t.FieldByName("DAYS")->SetAsFloat(i);
      t.FieldByName("INIT")->SetAsString(i % 2 ? "Ann" : "");
      t.FieldByName("ITEM")->SetAsString(ItemText(i));
      t.Post();
    }
    t.SetIndexFieldNames("RecordID");
  }
  // Print output and table files get separate folders. As fixture members, both outlive the tables
  // declared inside a test body.
  testsupport::TempDir dir_, data_;
  TFormatSettings saved_;
  TFont font_;
};

TEST_F(ToDoPrinting, AListOfManyItemsPrintsInOrderOnPagesWithHeadersAndNothingPastTheMargin) {
  TAbortPrinting window(nullptr);
  vdb::TVDBTable t;
  MakeList(t, 120);
  t.First();
  // Starting in the middle shows that printing returns to the caller's record, not merely to the
  // first or last one.
  for (int i = 0; i < 6; ++i) t.Next();  // on record 7
  CurrentEventSlot = 3;
  PrintToDoList(&t, font_, "Rehearsal Dinner");
  EXPECT_EQ(t.FieldByName("ITEM")->AsString(), ItemText(7)) << "the current record moved";
  EXPECT_FALSE(window.Visible());
  EXPECT_EQ(Printer()->LastJob().title, "Velmora Event List");

  const std::string pdf = Printer()->LastOutputPath();
  const TPrintJob& job = Printer()->LastJob();
  const int pages = PdfPages(pdf);
  EXPECT_EQ(pages, static_cast<int>(job.pages.size()));
  EXPECT_GE(pages, 5);
  const std::vector<std::string> texts = PdfPageTexts(pdf);
  ASSERT_EQ(static_cast<int>(texts.size()), pages);
  EXPECT_NE(texts[0].find("Rehearsal Dinner To-Do List"), std::string::npos);
  EXPECT_NE(texts[0].find("3/4/2026 2:05:06 PM"), std::string::npos);
  // Starts at page 2 because page 1 carries the title checked above. The word boundary keeps "page
  // 2" from matching "page 20".
  for (int p = 2; p <= pages; ++p)
    EXPECT_TRUE(std::regex_search(texts[p - 1], std::regex("Velmora 3/4/2026 2:05:06 PM +page " + std::to_string(p) +
                                                           "\\b")))
        << "page " << p;
  // Every item in order across the pages, with its columns on its line.
  std::string all;
  for (const std::string& s : texts) all += s;
  size_t at = 0;
  for (int i = 1; i <= 120; ++i) {
    char task[16];
    std::snprintf(task, sizeof task, "Task %03d", i);
    // Searching on from the previous hit makes order count: an item printed too early is not
    // found.
    const size_t found = all.find(task, at);
    ASSERT_NE(found, std::string::npos) << task << " missing or out of order";
    at = found;
  }
  EXPECT_TRUE(std::regex_search(all, std::regex("Yes +3 +3/7/2026 +Ann +Task 003")));
  EXPECT_TRUE(std::regex_search(all, std::regex("No +2 +3/6/2026 +Task 002")));
  EXPECT_TRUE(std::regex_search(all, std::regex("No +1 +3/5/2026 +Ann +Task 001")));
  // No text runs past the bottom margin, long wrapped items included.
  const Integer top = 600 / 2, bottom = Printer()->PageHeight() - top;
  // The height of one text line is worked out from item 1, which sits two lines below the top
  // margin. It stays 0 if that item was never drawn, which the assertion below catches.
  Integer line = 0;
  for (const TCanvasOp& op : job.pages[0])
    if (op.text == "Task 001" && !op.points.empty()) line = (op.points[0].Y - top) / 2;
  ASSERT_GT(line, 0);
  for (size_t p = 0; p < job.pages.size(); ++p) {
    for (const TCanvasOp& op : job.pages[p]) {
      if (op.kind != TCanvasOpKind::Text || op.points.empty()) continue;
      // A text's Y is its upper edge, so one line height is added to test where it ends.
      EXPECT_LE(op.points[0].Y + line, bottom) << "page " << p + 1 << ": " << op.text;
    }
  }
}

TEST_F(ToDoPrinting, AWrappedItemPushesTheNextDownAndTheMiscellaneousTitleHasNoCaption) {
  vdb::TVDBTable t;
  MakeList(t, 11);  // item 10 wraps
  CurrentEventSlot = 0;
  PrintToDoList(&t, font_, "");
  const TPrintJob& job = Printer()->LastJob();
  ASSERT_EQ(job.pages.size(), 1u);
  Integer title_y = -1, y9 = -1, y10 = -1, y11 = -1, lines10 = 0;
  for (const TCanvasOp& op : job.pages[0]) {
    if (op.points.empty()) continue;
    // rfind with position 0 tests for a prefix, so this matches only a title with nothing in front
    // of "To-Do List".
    if (op.text.rfind("To-Do List    3/4/2026", 0) == 0) title_y = op.points[0].Y;
    if (op.text.rfind("Task 009", 0) == 0) y9 = op.points[0].Y;
    if (op.text.rfind("Task 010", 0) == 0) y10 = op.points[0].Y;
    if (op.text.rfind("Task 011", 0) == 0) y11 = op.points[0].Y;
  }
  ASSERT_GE(title_y, 0) << "the bare title was not printed";
  ASSERT_GT(y9, 0);
  ASSERT_GT(y10, 0);
  ASSERT_GT(y11, 0);
  // Item 9 fits on one line, so the step to item 10 is that line plus an equal gap, and half of it
  // is one line.
  const Integer line = (y10 - y9) / 2;  // one line and the gap
  for (const TCanvasOp& op : job.pages[0])
    if (op.text.find("more words") != std::string::npos && !op.points.empty() && op.points[0].Y >= y10) ++lines10;
  EXPECT_GE(lines10, 2) << "item 10 did not wrap";
  // Items 1 to 8 each take a line and a gap, which makes the 16 lines; the other two separate the
  // title from item 1.
  EXPECT_EQ(y9 - title_y, 2 * line + 16 * line) << "the first item is not two lines under the title";
  // For example, an item wrapped onto four lines puts the next one five lines lower.
  EXPECT_EQ(y11 - y10, (lines10 + 1) * line) << "a wrapped item must push the next one by its lines plus one";
}

// The stop button, or a request to end the program (which ends the job as
// the button does, so the run can close its tables).
TEST_F(ToDoPrinting, StoppingEndsTheListWithThePagesSoFarAndReturnsToTheRecord) {
  for (bool by_button : {true, false}) {
    SCOPED_TRACE(by_button ? "stop button" : "stop request");
    TAbortPrinting window(nullptr);
    vdb::TVDBTable t;
    MakeList(t, 120);
    t.First();
    // Fires while the print loop moves through the table, so the stop arrives in mid-job, on
    // reaching item 41.
    t.AfterScroll = [&](TDataSet* d) {
      if (d->FieldByName("ITEM")->AsString() != ItemText(41)) return;
      if (!by_button) return Application()->Terminate();
      QWidget* b = window.AbortBtn->Widget();
      const QPointF at(20, 10), global = b->mapToGlobal(at);
      // The click is queued, not delivered here, so it takes effect only once the print loop
      // processes events. The queue takes ownership of the event, which must therefore be
      // allocated with new.
      QCoreApplication::postEvent(
          b, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
      QCoreApplication::postEvent(
          b, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    };
    PrintToDoList(&t, font_, "Shower");
    // The handler holds references to this pass's locals and must not fire on later moves.
    t.AfterScroll = nullptr;
    // The termination flag belongs to the application and would otherwise carry over into later
    // tests.
    Application()->ResetTerminated();
    // Only the button sets PrintAbort; a stop request ends the job and leaves it false.
    EXPECT_EQ(PrintAbort, by_button);
    EXPECT_FALSE(window.Visible());
    EXPECT_EQ(t.FieldByName("ITEM")->AsString(), ItemText(1));
    const std::string all = Shell("pdftotext '" + Printer()->LastOutputPath() + "' -");
    EXPECT_NE(all.find("Task 040"), std::string::npos);
    EXPECT_EQ(all.find("Task 041"), std::string::npos);
    EXPECT_EQ(PdfPages(Printer()->LastOutputPath()), static_cast<int>(Printer()->LastJob().pages.size()));
    // The next pass creates a table of the same name in the same folder.
    t.Close();
  }
}

TEST_F(ToDoPrinting, AnEmptyListPrintsItsTitleAndStaysEmpty) {
  vdb::TVDBTable t;
  MakeList(t, 0);
  PrintToDoList(&t, font_, "Shower");
  EXPECT_EQ(t.RecordCount(), 0) << "printing stored a blank record";
  EXPECT_EQ(Printer()->LastJob().pages.size(), 1u);
}

TEST_F(ToDoPrinting, TheWorksheetFollowsTheResolutionChosenInThePrintDialog) {
  TPrintDialog dialog(nullptr);
  {
    // The inner scope ends this script before the accepting one is set up. A cancelled dialog must
    // return false and leave no output file.
    TScriptedDialogs script;
    script.CancelPrint();
    EXPECT_FALSE(PrintChangesWorksheet(dialog));
    EXPECT_TRUE(Printer()->LastOutputPath().empty());
  }
  TScriptedDialogs script;
  // The callback stands in for the user changing the resolution inside the dialog, so the layout
  // must be computed after the dialog closes.
  script.AcceptPrint([](TPrintDialog&) { Printer()->SetResolution(300, 300); });
  ASSERT_TRUE(PrintChangesWorksheet(dialog));
  const TPrintJob& job = Printer()->LastJob();
  ASSERT_EQ(job.pages.size(), 1u);
  // Left edges in dots at 300 per inch: 750 is 2.5 inches. Columns are 150 apart, with a gap of
  // 300 between the two groups of four.
  const Integer columns[8] = {750, 900, 1050, 1200, 1500, 1650, 1800, 1950};
  int squares = 0;
  int per_column[8] = {};
  for (const TCanvasOp& op : job.pages[0]) {
    if (op.kind != TCanvasOpKind::Rectangle) continue;
    ++squares;
    for (int c = 0; c < 8; ++c)
      if (op.rect.Left == columns[c]) ++per_column[c];
    EXPECT_EQ(op.rect.Right - op.rect.Left, op.rect.Bottom - op.rect.Top);
  }
  // The column counts below also add up to 128, so together the checks leave no square outside the
  // eight columns.
  EXPECT_EQ(squares, 128);
  const int want[8] = {20, 20, 12, 12, 20, 20, 13, 11};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(per_column[c], want[c]) << "column " << c;
  const std::string text = Shell("pdftotext -layout '" + Printer()->LastOutputPath() + "' -");
  // [\s\S] is used because a dot does not match line breaks in this regex grammar.
  EXPECT_TRUE(std::regex_search(text, std::regex("Legal Changes Worksheet[\\s\\S]*BRIDE +GROOM")));
  const char* labels[] = {"Mail", "Magazines", "Driver's License", "Auto Registration", "Voter Registration",
                          "Social Security", "School", "Work Records", "Bank Accounts", "Stock Broker",
                          "I.R.A. Accounts", "Safe-Deposit Box", "Loan Accounts", "Credit Cards",
                          "Stocks and Bonds", "Wills", "Property Titles", "Insurance", "Passports",
                          "Lease Contracts"};
  size_t at = 0;
  for (const char* l : labels) {
    const size_t found = text.find(l, at);
    ASSERT_NE(found, std::string::npos) << l;
    at = found;
  }
}

}  // namespace
