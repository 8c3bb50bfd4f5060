// The import page driven through its controls in a planner run: a file
// picked, rows clicked and linked, records browsed, the import done, and the
// guest file read back through a handle of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "planner/core/datamod.h"
#include "planner/main/mainform.h"
#include "planner/fileutils/fileutil.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/planner_run.h"
#include "tests/planner/fileutils/dbf_fixture.h"
#include "tests/planner/fileutils/fileutil_support.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::Expecter;
using plannertest::RunPlanner;
using plannertest::RunResult;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

using fileutiltest::ClickControl;
using fileutiltest::FileGuests;

planner::TFileForm* OpenFileUtilities() { return fileutiltest::OpenFileUtilities(); }

void ClickRow(TStringGrid* grid, int row) {
  TRect r = grid->CellRect(1, row);
  guitest::Click(grid->Widget(), QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
}

// The grid's values, "|" between rows.
std::string Shown(TStringGrid* grid) {
  std::string out;
  for (Integer r = 0; r < grid->RowCount(); ++r) out += (r ? "|" : "") + grid->Cells(1, r);
  return out;
}

// Picks `path` in the open dialog of the Select button, after the format.
void Choose(planner::TFileForm* form, TRadioButton* format, const std::string& path) {
  ClickControl(format);
  TScriptedDialogs pick;
  pick.PickFile(path);
  ClickControl(form->SelectDataBaseBitBtn);
}

// Links slot buttons to rows: {slot, row} pairs.
void Link(planner::TFileForm* form, std::initializer_list<std::pair<int, int>> links) {
  for (auto [slot, row] : links) {
    ClickRow(form->StringGrid1, row);
    ClickControl(form->LinkButtons[static_cast<std::size_t>(slot)]);
  }
}

void Done(planner::TFileForm* form, std::vector<std::string>& failures, const std::string& want = "Import Complete") {
  TScriptedDialogs answers;
  answers.Answer(mrOk);
  ClickControl(form->DoneBitBtn);
  std::string got = answers.Messages().empty() ? "" : answers.Messages()[0].text;
  if (got != want) failures.push_back("import message: got '" + got + "', want '" + want + "'");
}

// The three formats imported one after the other with their own links: a
// comma file in UTF-8, a quote file in Windows-1252 and a dBase table with a
// deleted record. Links show on their buttons and undo on a second click;
// browsing past the last line stays on it; an apostrophe in a last name
// is kept; unlinked fields keep the new-guest defaults; a guest
// with only a first name, first by last name after the import, stays; a
// deleted dBase record and records with nothing in their linked fields
// import nothing.
TEST(FileImport, ImportsTextAndDbaseFilesThroughLinkedFields) {
  TempDir dir;
  WriteFileBytes(dir.file("guests.csv"),
                 "Bob,Smith,1 Elm St,Dayton\r\n\"Ann\",\"O'Brien\",\"2 Oak, Apt 3\",\"Qu\xC3\xA9" "bec\"\r\n");
  WriteFileBytes(dir.file("guests.txt"), "1. \"Zo\xEB\",\"Zamora\",\"\",\"45402\"\n");
  WriteFileBytes(dir.file("guests.dbf"),
                 dbffixture::MakeDbf(0x03, {{"FIRST", 'C', 10}, {"AGE", 'N', 3}, {"LAST", 'C', 12}, {"PHONE", 'C', 8}},
                                     {{"Cy", "40", "Lee", "555-0100"}, {"*", "Del", "1", "Gone", "0"},
                                      {"Di", "", "Ng", ""}, {"Ed", "", "", ""}, {"", "", "", ""},
                                      {"", "", "", ""}}));
  RunResult r = RunPlanner(dir.path(), [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TFileForm* form = OpenFileUtilities();
    expect("link buttons before a file", std::to_string(form->LinkButtons[1]->Enabled()), "0");
    expect("browse buttons before a file", std::to_string(form->NextBitBtn->Visible()), "0");

    Choose(form, form->ASCIIRadioButton, dir.file("guests.csv"));
    expect("first line", Shown(form->StringGrid1), "Bob|Smith|1 Elm St|Dayton");
    {
      TScriptedDialogs answers;
      answers.Answer(mrOk);
      ClickControl(form->DoneBitBtn);
      expect("no links", answers.Messages().empty() ? "" : answers.Messages()[0].text, "Nothing To Link");
    }
    Link(form, {{1, 0}, {2, 1}, {4, 3}});
    expect("linked caption", form->LinkButtons[2]->Caption(), "Last: Field #2  Click - Undo");
    expect("linked colour", std::to_string(form->LinkButtons[2]->Font()->Color()), "65535");
    ClickControl(form->LinkButtons[4]);
    expect("undone caption", form->LinkButtons[4]->Caption(), "Address: Link To Selected Field");
    expect("undone colour", std::to_string(form->LinkButtons[4]->Font()->Color()), std::to_string(clBlack));
    Link(form, {{3, 2}, {5, 3}});
    ClickControl(form->NextBitBtn);
    expect("second line (UTF-8 read as Windows-1252)", Shown(form->StringGrid1), "Ann|O'Brien|2 Oak, Apt 3|Qu\xE9" "bec");
    ClickControl(form->NextBitBtn);
    expect("past the end", Shown(form->StringGrid1) + " at " + std::to_string(form->ImportRecordIndex()),
           "Ann|O'Brien|2 Oak, Apt 3|Qu\xE9" "bec at 1");
    ClickControl(form->PreviousBitBtn);
    expect("back", Shown(form->StringGrid1), "Bob|Smith|1 Elm St|Dayton");
    Done(form, failures);

    Choose(form, form->ASCIIRadioButton, dir.file("guests.txt"));
    expect("links reset by a new file", form->LinkButtons[1]->Caption(), "First: Link To Selected Field");
    expect("quote line", Shown(form->StringGrid1), "Zo\xEB|Zamora||45402");
    Link(form, {{1, 0}, {2, 1}, {7, 3}});
    Done(form, failures);

    Choose(form, form->DBaseRadioButton, dir.file("guests.dbf"));
    expect("dBase record", Shown(form->StringGrid1), "Cy|Lee|555-0100");
    Link(form, {{1, 0}, {2, 1}, {8, 2}});
    ClickControl(form->NextBitBtn);
    expect("deleted record keeps the rows", Shown(form->StringGrid1), "Cy|Lee|555-0100");
    ClickControl(form->NextBitBtn);
    expect("third record", Shown(form->StringGrid1), "Di|Ng|");
    Done(form, failures);
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  EXPECT_THAT(FileGuests(dir.path(), {"FirstN", "LastN", "AddLine1", "City", "ZipCode", "Home_Phone", "Event_CkF1",
                                      "Addressee", "FirstNMenu", "newaddress", "Group"}),
              testing::ElementsAre("Bob|Smith|1 Elm St|Dayton|||True|Bob Smith|1|True| No Group",
                                   "Ann|O'Brien|2 Oak, Apt 3|Qu\xE9" "bec|||True|Ann O'Brien|1|True| No Group",
                                   "Zo\xEB|Zamora|||45402||True|Zo\xEB Zamora|1|True| No Group",
                                   "Cy|Lee||||555-0100|True|Cy Lee|1|True| No Group",
                                   "Di|Ng|||||True|Di Ng|1|True| No Group",
                                   "Ed||||||True|Ed|1|True| No Group"));
}

// Files the import cannot read are refused with the reason, and the guest
// list stays as it was.
// A record of many fields scrolls down its list of fields, never across.
TEST(FileImport, ARecordOfManyFieldsScrollsDownOnly) {
  TempDir dir;
  std::string line;
  for (int i = 1; i <= 30; ++i) line += (i > 1 ? "," : "") + std::string("Field ") + std::to_string(i);
  WriteFileBytes(dir.file("wide.csv"), line + "\r\n");
  RunResult r = RunPlanner(dir.path(), [&](std::vector<std::string>& failures) {
    using namespace planner;
    TFileForm* form = OpenFileUtilities();
    Choose(form, form->ASCIIRadioButton, dir.file("wide.csv"));
    guitest::Flush();
    if (!form->StringGrid1->ScrollBarVisible(SB_VERT)) failures.push_back("thirty fields fit without scrolling");
    if (form->StringGrid1->ScrollBarVisible(SB_HORZ)) failures.push_back("the field list scrolls across");
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

TEST(FileImport, RefusesUnreadableFilesAndKeepsTheGuestList) {
  TempDir dir;
  std::string dbase7 = dbffixture::MakeDbf(0x03, {{"LAST", 'C', 8}}, {{"Lee"}});
  dbase7[0] = 0x04;
  WriteFileBytes(dir.file("seven.dbf"), dbase7);
  WriteFileBytes(dir.file("two.csv"), "Smith\nJones\n");
  WriteFileBytes(dir.file("junk.dbf"), std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0", 24) +
                                           std::string(200, '\xAB'));
  RunResult r = RunPlanner(dir.path(), [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TFileForm* form = OpenFileUtilities();
    struct Case {
      TRadioButton* format;
      std::string file;
      std::string message;
    };
    const Case cases[] = {
        {form->DBaseRadioButton, dir.file("seven.dbf"), "This is a dBase 7 table"},
        {form->FoxProRadioButton, dir.file("junk.dbf"), "The file is not a dBase or FoxPro table."},
        {form->ASCIIRadioButton, dir.file("missing.txt"), "Cannot open file"},
        {form->ASCIIRadioButton, dir.file("seven.dbf"), "The file \"" + dir.file("seven.dbf") + "\" is not a text file."},
    };
    for (const Case& c : cases) {
      ClickControl(c.format);
      TScriptedDialogs answers;
      answers.PickFile(c.file).Answer(mrOk);
      ClickControl(form->SelectDataBaseBitBtn);
      const auto& m = answers.Messages();
      expect(c.file, m.empty() ? "" : m[0].text.substr(0, c.message.size()), c.message);
      expect(c.file + " links", std::to_string(form->LinkButtons[1]->Enabled()), "0");
    }
    // A guest list another program holds locked takes no guest, and the
    // import says how far it came.
    Choose(form, form->ASCIIRadioButton, dir.file("two.csv"));
    Link(form, {{2, 0}});
    vdb::TVDBTable other;
    other.SetDatabaseName(dir.path());
    other.SetTableName("GuestLst.dat");
    other.Open();
    other.LockTable();
    Done(form, failures,
         "The import stopped at record 1 of the file: VDB Engine Error # 10258 Record in data file " + dir.path() +
             "/GuestLst.DAT is in use by another user\n\nThe 0 guests of the records before it were added; the "
             "rest were not.");
    other.UnlockTable();
    other.Close();
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  EXPECT_THAT(FileGuests(dir.path(), {"LastN"}), testing::IsEmpty());
}

}  // namespace
