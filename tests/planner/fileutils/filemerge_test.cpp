// The merge page in two planner runs: one copy packs its guest list with
// the real merge script, the master copy merges it, a test run first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "planner/core/datamod.h"
#include "planner/main/mainform.h"
#include "planner/fileutils/fileutil.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/planner_run.h"
#include "tests/planner/fileutils/fileutil_support.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::Expecter;
using plannertest::RunPlanner;
using plannertest::RunResult;
using testsupport::TempDir;

using fileutiltest::ClickControl;
using fileutiltest::FileGuests;

planner::TFileForm* OpenMergePage() {
  return fileutiltest::OpenFileUtilities([](planner::TFileForm* f) { return f->MergeData; });
}

// Fills the new (empty) guest list with these guests: each a list of
// field=value settings.
void SetGuests(const std::vector<std::vector<std::pair<const char*, std::string>>>& guests) {
  TvcVDBTable* g = planner::DataForm->vcTable4;
  for (const auto& values : guests) {
    g->Append();
    for (const auto& [field, value] : values) g->FieldByName(field)->SetAsString(value);
    g->Post();
  }
}

std::string Lines(TListBox* box) {
  std::string out;
  for (const std::string& s : box->Items()->ToVector()) out += s + ";";
  return out;
}

// Clicks a merge button and returns what the run said.
std::string Press(TBitBtn* button) {
  TScriptedDialogs answers;
  answers.Answer(mrOk);
  ClickControl(button);
  return answers.Messages().empty() ? "" : answers.Messages()[0].text;
}

// A guest is known when its last name matches ignoring case and its first
// name and first address line match exactly; a guest twice in the merge file
// is added once. The test run lists what the merge then adds and changes
// nothing; the merge copies every field but the seat.
TEST(FileMerge, MergesAnotherCopysGuestsAfterATestRun) {
  TempDir root;
  const std::string copy = root.file("copy"), master = root.file("master"), folder = root.file("for the keeper");
  for (const std::string& d : {copy, master, folder}) mkdir(d.c_str(), 0755);

  RunResult packed = RunPlanner(copy, [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TFileForm* form = OpenMergePage();
    SetGuests({{{"FirstN", "Ann"}, {"LastN", "SMITH"}, {"AddLine1", "1 Elm St"}},
               {{"FirstN", "Bob"}, {"LastN", "Smith"}, {"AddLine1", "1 elm st"}},
               {{"FirstN", "Cy"}, {"LastN", "O'Hara"}, {"AddLine1", "3 Pine"}, {"Group", "Work"},
                {"RSVP_CkF1", "True"}, {"Gift1", "Vase"}, {"SeatFirst", "4"}, {"GuestMemo", "Blue, from the shop"}},
               {{"FirstN", "Cy"}, {"LastN", "o'hara"}, {"AddLine1", "3 Pine"}}});
    DataForm->vcTable4->Append();  // saved by the packing
    DataForm->vcTable4->FieldByName("FirstN")->SetAsString("Di");
    DataForm->vcTable4->FieldByName("LastN")->SetAsString("Ng");
    guitest::TypeText(form->MergevcDBEdit, folder);
    expect("packing", Press(form->MergeBackupBitBtn),
           "The guest list was saved for merging as \"" + folder + "/Merge.zip\".");
    Form1->Close();
  });
  ASSERT_EQ(packed.status, 0);
  ASSERT_THAT(packed.failures, testing::IsEmpty());

  RunResult merged = RunPlanner(master, [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TFileForm* form = OpenMergePage();
    SetGuests({{{"FirstN", "Ann"}, {"LastN", "Smith"}, {"AddLine1", "1 Elm St"}},
               {{"FirstN", "Bob"}, {"LastN", "Smith"}, {"AddLine1", "1 Elm St"}}});
    expect("merge buttons at first", std::to_string(form->MergeDataBitBtn->Enabled()), "0");
    {
      TScriptedDialogs pick;
      pick.PickFile(folder + "/Merge.zip");
      ClickControl(form->MergeSelectBitBtn);
    }
    expect("path", form->MergePathLabel->Caption(), "Merge Path: " + folder + "/Merge.zip");
    expect("test run", Press(form->MergeTestBitBtn), "Test Merge Complete");
    const std::string new_lines = "Smith - 1 elm st;O'Hara - 3 Pine;Ng - ;", old_lines = "SMITH - 1 Elm St;o'hara - 3 Pine;";
    expect("new in the test run", Lines(form->NewListBox), new_lines);
    expect("known in the test run", Lines(form->OldListBox), old_lines);
    expect("guests after the test run", std::to_string(DataForm->vcTable4->RecordCount()), "2");
    expect("merge", Press(form->MergeDataBitBtn), "Merge Complete");
    expect("new in the merge", Lines(form->NewListBox), new_lines);
    expect("known in the merge", Lines(form->OldListBox), old_lines);
    Form1->Close();
  });
  EXPECT_EQ(merged.status, 0);
  EXPECT_THAT(merged.failures, testing::IsEmpty());
  EXPECT_THAT(FileGuests(master, {"Title", "FirstN", "LastN", "AddLine1", "Group", "RSVP_CkF1", "Gift1", "SeatFirst",
                                  "GuestMemo"}),
              testing::UnorderedElementsAre("|Ann|Smith|1 Elm St| No Group|False||0|",
                                            "|Bob|Smith|1 Elm St| No Group|False||0|",
                                            "|Bob|Smith|1 elm st| No Group|False||0|", "|Di|Ng|| No Group|False||0|",
                                            "|Cy|O'Hara|3 Pine|Work|True|Vase|0|Blue, from the shop"));
}

// Archives that hold no guest list, or one of another layout, are refused
// before anything is read, and a MergeG left by an earlier merge is never
// merged again. Packing into a folder that is not there says so.
TEST(FileMerge, RefusesArchivesWithoutACompatibleGuestList) {
  TempDir root;
  const std::string master = root.file("master");
  mkdir(master.c_str(), 0755);
  RunResult r = RunPlanner(master, [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TFileForm* form = OpenMergePage();
    SetGuests({{{"FirstN", "Ann"}, {"LastN", "Smith"}}});
    // A guest list of this copy packed as a merge file, then a stale MergeG
    // beside an archive that holds none.
    testsupport::Shell("cd '" + master + "' && cp GuestLst.DAT MergeG.DAT && cp GuestLst.IDX MergeG.IDX && "
                       "cp GuestLst.BLB MergeG.BLB 2>/dev/null; echo x > '" + root.file("readme.txt") + "' && "
                       "cd '" + root.path() + "' && zip -q empty.zip readme.txt");
    // The group table under the merge name: a table of another layout.
    testsupport::Shell("mkdir '" + root.file("other") + "' && cd '" + master + "' && for x in DAT IDX BLB; do "
                       "[ -f Group.$x ] && cp Group.$x '" + root.file("other") + "'/MergeG.$x; done; cd '" +
                       root.file("other") + "' && zip -q ../other.zip MergeG.*");
    struct Case {
      std::string zip;
      std::string message;
    };
    const Case cases[] = {
        {root.file("empty.zip"), "The merge file could not be unpacked: \"" + root.file("empty.zip") +
                                     "\" is not a merge file: it holds no MergeG.DAT.\n\nNothing was merged."},
        {root.file("none.zip"), "The merge file could not be unpacked: The merge file \"" + root.file("none.zip") +
                                    "\" does not exist.\n\nNothing was merged."},
        {root.file("other.zip"), "Problem: This is not a compatible Guest List file. Cannot Continue."},
    };
    guitest::TypeText(form->MergevcDBEdit, root.file("missing"));
    expect("packing into a missing folder", Press(form->MergeBackupBitBtn),
           "The folder \"" + root.file("missing") + "\" does not exist.");
    for (const Case& c : cases) {
      {
        TScriptedDialogs pick;
        pick.PickFile(c.zip);
        ClickControl(form->MergeSelectBitBtn);
      }
      expect(c.zip, Press(form->MergeDataBitBtn), c.message);
      expect(c.zip + " added", Lines(form->NewListBox), "");
    }
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  EXPECT_THAT(FileGuests(master, {"FirstN", "LastN"}), testing::ElementsAre("Ann|Smith"));
}

}  // namespace
