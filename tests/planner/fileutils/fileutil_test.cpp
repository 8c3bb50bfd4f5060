// The backup page of the File Utilities window driven through its controls
// in a planner run of its own: the backup and restore scripts (the real ones,
// in child processes), their refusals, and the guest export.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "gui/images.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/main/mainform.h"
#include "planner/fileutils/filescripts.h"
#include "planner/fileutils/fileutil.h"
#include "tests/gui/gui_support.h"
#include "tests/planner/planner_run.h"
#include "tests/planner/fileutils/fileutil_support.h"
#include "tests/planner/ui_steps.h"
#include "tests/support/tempdir.h"

namespace {

using plannertest::Expecter;
using plannertest::RunPlanner;
using plannertest::RunResult;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

using fileutiltest::ClickControl;
using fileutiltest::Exists;

// Clicks into an edit, clears it and types.
void TypeInto(TWinControl* c, const std::string& text) {
  ClickControl(c);
  guitest::TypeKey(c->Widget(), Qt::Key_End);
  for (std::size_t i = 0; i < 80; ++i) guitest::TypeKey(c->Widget(), Qt::Key_Backspace, Qt::NoModifier, "\b");
  guitest::TypeText(c, text);
}

planner::TFileForm* OpenBackupPage() {
  return fileutiltest::OpenFileUtilities([](planner::TFileForm* f) { return f->Backup; });
}

void AddGuest(const std::string& first, const std::string& last, bool post) {
  TvcVDBTable* g = planner::DataForm->vcTable4;
  g->Append();
  g->FieldByName("FirstN")->SetAsString(first);
  g->FieldByName("LastN")->SetAsString(last);
  if (post) g->Post();
}

// "First Last" of each guest of the table in folder `dir`, in record order.
std::string Guests(const std::string& dir) {
  std::string out;
  for (const std::string& g : fileutiltest::FileGuests(dir, {"FirstN", "LastN"})) {
    std::string name = g;
    name[name.find('|')] = ' ';
    out += (out.empty() ? "" : ",") + name;
  }
  return out;
}

std::string Setting(const std::string& dir, const std::string& field) {
  vdb::InitDatasetLayer();
  vdb::TVDBTable t;
  t.SetDatabaseName(dir);
  t.SetTableName("WedDat2.dat");
  t.Open();
  std::string v = t.FieldByName(field)->AsString();
  t.Close();
  return v;
}

// Waits for the line a detached script writes to a file (the file appears
// before its line is in it); false after a generous while.
bool AwaitFile(const std::string& path) {
  auto written = [&] { return Exists(path) && ReadFileBytes(path).ends_with('\n'); };
  for (int i = 0; i < 1500 && !written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return written();
}

// A planner data folder and a backup folder whose name has blanks, and a
// stand-in for the program that the scripts start again, which leaves a mark.
struct Folders {
  TempDir root;
  std::string data = root.path() + "/data";
  std::string backup = root.path() + "/Wedding Backup";
  std::string restarted = root.path() + "/restarted";
  std::string exe = root.path() + "/velmora";
  Folders() {
    mkdir(data.c_str(), 0755);
    mkdir(backup.c_str(), 0755);
    WriteFileBytes(exe, "#!/bin/sh\npwd > '" + restarted + "'\n");
    chmod(exe.c_str(), 0755);
  }
  std::function<void()> Before() const {
    return [exe = exe] { setenv("VELMORA_EXE", exe.c_str(), 1); };
  }
};

// A backup with an unposted guest and a typed, unposted folder: every table
// is written and closed before the script starts (a copy taken the moment it
// starts holds both), the program ends with status 0, and the real script
// copies every table and starts the program again. A restore of the guest
// list then asks first: No leaves the program running with the new guest
// saved; Yes ends it, and the script brings back the guests of the backup.
TEST(FileUtilities, BacksUpAndRestoresThroughTheScriptsAndEndsTheRun) {
  Folders f;
  const std::string snapshot = f.root.path() + "/at start";
  mkdir(snapshot.c_str(), 0755);
  RunResult backup = RunPlanner(f.data, [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TFileForm* form = OpenBackupPage();
    AddGuest("Ann", "Abel", true);
    AddGuest("Bob", "Baker", false);
    TypeInto(form->BackupPathDBEdit, f.backup);
    SetScriptStarter([&](const std::string& dir, const std::string& script, const std::string& param, bool wait) {
      expect("script", script, "BackAll.bat");
      expect("folder", param, f.backup);
      expect("guests open", std::to_string(DataForm->vcTable4->Active()), "0");
      expect("settings open", std::to_string(DataForm->vcTable22->Active()), "0");
      testsupport::Shell("cp '" + dir + "'/GuestLst.* '" + dir + "'/WedDat2.* '" + snapshot + "'");
      return ::RunScript(dir, script, param, wait);
    });
    ClickControl(form->BackupNowBitBtn);
    SetScriptStarter({});
  }, f.Before());
  EXPECT_EQ(backup.status, 0);
  EXPECT_THAT(backup.failures, testing::IsEmpty());
  EXPECT_EQ(Guests(snapshot), "Ann Abel,Bob Baker");
  EXPECT_EQ(Setting(snapshot, "BackupPath"), f.backup);
  ASSERT_TRUE(AwaitFile(f.restarted));
  EXPECT_EQ(ReadFileBytes(f.restarted), f.data + "\n");
  for (const char* name : {"GuestLst.DAT", "GuestLst.IDX", "GuestLst.BLB", "Group.DAT", "WedDat2.DAT"})
    EXPECT_EQ(ReadFileBytes(f.backup + "/" + name), ReadFileBytes(f.data + "/" + name)) << name;
  const std::string backed_up = ReadFileBytes(f.backup + "/GuestLst.DAT");
  unlink(f.restarted.c_str());

  RunResult restore = RunPlanner(f.data, [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TFileForm* form = OpenBackupPage();
    expect("folder kept", form->BackupPathDBEdit->Text(), f.backup);
    AddGuest("Cy", "Late", false);
    ClickControl(form->RestoreGuestRadioButton);
    {
      TScriptedDialogs no;
      no.Answer(mrNo);
      ClickControl(form->BackupNowBitBtn);
      expect("question", no.Messages().empty() ? "" : no.Messages()[0].caption + "|" + no.Messages()[0].text,
             "Overwrite Existing File(s)|Notice: You are about to overwrite existing data file(s)\n\nDo you want "
             "to continue?");
    }
    expect("saved before the question", Guests(DataDir), "Ann Abel,Bob Baker,Cy Late");
    TScriptedDialogs yes;
    yes.Answer(mrYes);
    ClickControl(form->BackupNowBitBtn);
  }, f.Before());
  EXPECT_EQ(restore.status, 0);
  EXPECT_THAT(restore.failures, testing::IsEmpty());
  // The backup said, once the program was back, where it wrote what.
  EXPECT_THAT(restore.messages, testing::Contains("Backup/Restore Data Files|Every data file (guest list, groups, budget, to-do lists, "
                                                  "seating, maps and settings) was backed up to \"" +
                                                  f.backup + "\"."));
  ASSERT_TRUE(AwaitFile(f.restarted));
  EXPECT_EQ(ReadFileBytes(f.data + "/GuestLst.DAT"), backed_up);
  EXPECT_EQ(Guests(f.data), "Ann Abel,Bob Baker");
}

// Each radio button starts its own script with the typed folder as one
// argument; folders that cannot be used and scripts that cannot start are
// reported, and the program keeps running with its tables open. Why the
// script of the last run gave up is shown when the window opens.
TEST(FileUtilities, ChoosesTheScriptAndRefusesWhatCannotWork) {
  Folders f;
  mkdir((f.root.path() + "/empty").c_str(), 0755);
  mkdir((f.data + "/backprgm.bat").c_str(), 0755);  // in the way of the script
  WriteFileBytes(f.backup + "/Seating.dat", "Table 1");
  // What the script of the last run said when it gave up.
  WriteFileBytes(f.data + "/FileUtil.err", "The folder \"/media/usb\" does not exist.\n");
  RunResult r = RunPlanner(f.data, [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TFileForm* form = OpenBackupPage();
    std::vector<std::string> started;
    SetScriptStarter([&](const std::string&, const std::string& script, const std::string& param, bool) {
      started.push_back(script + " " + param);
      TScriptResult failed;
      failed.error = "no shell today";
      return failed;
    });
    struct Case {
      TRadioButton* button;
      std::string folder;
      std::string message;  // the start of what the user is told
    };
    const std::string empty = f.root.path() + "/empty";
    const Case cases[] = {
        {form->BackupAllRadioButton, f.backup, "no shell today\n\nNothing was backed up or restored"},
        {form->RestoreAllRadioButton, f.backup, "no shell today"},
        {form->RestoreUtilityRadioButton, empty, "The folder \"" + empty + "\" holds none of the files to restore."},
        {form->RestoreGuestRadioButton, "", "Please type the folder"},
        {form->RestoreBudgetRadioButton, f.root.path() + "/missing", "The folder \"" + f.root.path() + "/missing\" does not exist."},
        {form->RestoreToDoRadioButton, f.data, "The folder \"" + f.data + "\" is the data folder itself."},
        {form->RestoreSeatingRadioButton, f.backup, "no shell today"},
        {form->BackupAllRadioButton, "A:", "The folder \"A:\" does not exist."},
    };
    for (const Case& c : cases) {
      TypeInto(form->BackupPathDBEdit, c.folder);
      ClickControl(c.button);
      TScriptedDialogs answers;
      if (c.button != form->BackupAllRadioButton) answers.Answer(mrYes);
      answers.Answer(mrOk);
      ClickControl(form->BackupNowBitBtn);
      const auto& m = answers.Messages();
      expect(c.button->Name() + " message",
             m.empty() ? "" : m.back().caption + "|" + m.back().text.substr(0, c.message.size()),
             "Backup/Restore Problem|" + c.message);
      expect(c.button->Name() + " guests open", std::to_string(DataForm->vcTable4->Active()), "1");
      expect(c.button->Name() + " settings open", std::to_string(DataForm->vcTable22->Active()), "1");
    }
    TypeInto(form->BackupPathDBEdit, f.backup);
    {
      TScriptedDialogs answers;
      answers.Answer(mrOk);
      ClickControl(form->BitBtn1);
      expect("program backup",
             answers.Messages().empty() ? "" : answers.Messages()[0].text.substr(0, 25), "The script \"backprgm.bat\"");
    }
    SetScriptStarter({});
    std::string all;
    for (const std::string& s : started) all += s + ";";
    expect("started", all,
           "BackAll.bat " + f.backup + ";RstrAll.bat " + f.backup + ";RstrSeat.bat " + f.backup + ";");
    Form1->Close();
  }, f.Before());
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  EXPECT_THAT(r.messages, testing::Contains("Backup/Restore Problem|The folder \"/media/usb\" does not exist."));
  EXPECT_FALSE(Exists(f.data + "/FileUtil.err"));
  EXPECT_FALSE(Exists(f.restarted));
}

// A backup, and the packing of the guest list for a merge, copy files only
// once all of them are saved: after a save that failed (a seating plan with
// no room to be written) each says what was not saved and starts no script;
// with room again the same click goes on to its script.
TEST(FileUtilities, CopiesNothingAfterASaveThatFailed) {
  Folders f;
  RunResult r = RunPlanner(f.data, [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    std::vector<std::string> started;
    SetScriptStarter([&](const std::string&, const std::string& script, const std::string&, bool) {
      started.push_back(script);
      TScriptResult failed;
      failed.error = "no shell today";
      return failed;
    });
    TypeInto(OpenBackupPage()->BackupPathDBEdit, f.backup);
    const struct {
      TTabSheet* (*page)(TFileForm*);
      TControl* (*button)(TFileForm*);
      std::string caption;
      std::string script;
    } cases[] = {
        {[](TFileForm* form) { return form->Backup; },
         [](TFileForm* form) -> TControl* { return form->BackupNowBitBtn; }, "Backup/Restore Problem", "BackAll.bat"},
        {[](TFileForm* form) { return form->MergeData; },
         [](TFileForm* form) -> TControl* { return form->MergeBackupBitBtn; }, "Save Merge Data", "BkMerge.bat"},
    };
    for (const auto& c : cases) {
      started.clear();
      plannertest::EditSeatingPlan(false);
      TFileForm* form = fileutiltest::OpenFileUtilities(c.page);
      {
        TScriptedDialogs answers;
        answers.Answer(mrOk).Answer(mrOk);
        ClickControl(c.button(form));
        const std::string want = c.caption +
                                 "|Data Files Not Saved.\n\nWhat could not be written:\n\nSeating: the seating "
                                 "tree was not saved.";
        const auto& m = answers.Messages();
        expect(c.script + " refused", m.empty() ? "" : (m.back().caption + "|" + m.back().text).substr(0, want.size()),
               want);
        expect(c.script + " started after the failed save", std::to_string(started.size()), "0");
      }
      os::SetReplaceFileFault({});
      TScriptedDialogs answers;
      answers.Answer(mrOk).Answer(mrOk);
      ClickControl(c.button(form));
      expect(c.script + " started once saved", started.empty() ? "" : started[0], c.script);
    }
    SetScriptStarter({});
    Form1->Close();
  }, f.Before());
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  EXPECT_FALSE(Exists(f.restarted));
}

// A backup or restore ends the run and its script starts the program again:
// that start says at once what the script did, or why it gave up, before
// anything else and without File Utilities being opened; the start after it
// says nothing more. The scripts are the real ones, run as the program runs
// them.
TEST(FileUtilities, TheNextStartSaysWhatTheLastBackupOrRestoreDid) {
  Folders f;
  ASSERT_EQ(RunPlanner(f.data, [](std::vector<std::string>&) { planner::Form1->Close(); }).status, 0);
  for (const std::string& name : planner::FileScripts())
    WriteFileBytes(f.data + "/" + name, ReadFileBytes(ResourceDir() + "/scripts/" + name));
  const struct {
    const char* script;
    std::string folder;
    std::string said;
  } cases[] = {
      {"BackAll.bat", f.backup,
       "Backup/Restore Data Files|Every data file (guest list, groups, budget, to-do lists, seating, maps and "
       "settings) was backed up to \"" + f.backup + "\"."},
      {"RstrAll.bat", f.backup,
       "Backup/Restore Data Files|Every data file (guest list, groups, budget, to-do lists, seating, maps and "
       "settings) was restored from \"" + f.backup + "\"."},
      {"RstrUtil.bat", f.backup,
       "Backup/Restore Data Files|The utility data (settings, paper notes, sample wordings and maps) was restored "
       "from \"" + f.backup + "\"."},
      {"RstrSeat.bat", f.backup,
       "Backup/Restore Problem|The folder \"" + f.backup + "\" holds none of the files to restore. Nothing was "
       "restored."},
      {"RstrGst.bat", f.root.path() + "/gone",
       "Backup/Restore Problem|The folder \"" + f.root.path() + "/gone\" does not exist."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_EQ(testsupport::Shell("cd '" + f.data + "' && /bin/sh " + c.script + " '" + c.folder +
                                 "' >/dev/null 2>&1; echo $?"),
              c.said.starts_with("Backup/Restore Problem") ? "1\n" : "0\n");
    for (bool again : {false, true}) {
      RunResult next = RunPlanner(f.data, [](std::vector<std::string>& failures) {
        if (!planner::Form1->Visible()) failures.push_back("the main window is not shown");
        planner::Form1->Close();
      });
      EXPECT_EQ(next.status, 0);
      EXPECT_THAT(next.failures, testing::IsEmpty());
      if (again) EXPECT_THAT(next.messages, testing::IsEmpty());
      else EXPECT_THAT(next.messages, testing::ElementsAre(c.said));
    }
  }
}

// A restore ends the run, so what a save before it could not write is lost:
// the user is told what, and asked, before the overwrite question. No leaves
// the program running and starts nothing; Yes goes on to the question.
TEST(FileUtilities, ARestoreAfterASaveThatFailedNamesWhatWillBeLostAndAsks) {
  Folders f;
  WriteFileBytes(f.backup + "/Budget1.DAT", "a budget");
  RunResult r = RunPlanner(f.data, [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    std::vector<std::string> started;
    SetScriptStarter([&](const std::string&, const std::string& script, const std::string&, bool) {
      started.push_back(script);
      TScriptResult failed;
      failed.error = "no shell today";
      return failed;
    });
    TFileForm* form = OpenBackupPage();
    TypeInto(form->BackupPathDBEdit, f.backup);
    plannertest::EditSeatingPlan(false);
    form = OpenBackupPage();
    ClickControl(form->RestoreBudgetRadioButton);
    const std::string lost =
        "Backup/Restore Problem|Data Files Not Saved.\n\nWhat could not be written:\n\nSeating: the seating tree "
        "was not saved.";
    {
      TScriptedDialogs no;
      no.Answer(mrOk).Answer(mrNo);  // the seating page's own message, then the question
      ClickControl(form->BackupNowBitBtn);
      const auto& m = no.Messages();
      const std::string asked = m.size() < 2 ? "" : m[1].caption + "|" + m[1].text;
      expect("asked", asked.substr(0, lost.size()), lost);
      expect("lost", std::to_string(asked.find("will be lost.\n\nDo you want to continue?") != std::string::npos),
             "1");
      expect("buttons", m.size() < 2 ? "" : std::to_string(m[1].buttons.size()) + " default " +
                                                std::to_string(m[1].default_button == mbNo), "2 default 1");
      expect("questions after No", std::to_string(m.size()), "2");
      expect("started after No", std::to_string(started.size()), "0");
    }
    {
      TScriptedDialogs yes;
      // The seating page's message, the question, the overwrite question; the
      // seating page's message again as the tables close for the script, and
      // the script that did not start.
      yes.Answer(mrOk).Answer(mrYes).Answer(mrYes).Answer(mrOk).Answer(mrOk);
      ClickControl(form->BackupNowBitBtn);
      const auto& m = yes.Messages();
      expect("then the overwrite question", m.size() < 3 ? "" : m[2].caption, "Overwrite Existing File(s)");
      expect("started after Yes", started.empty() ? "" : started[0], "RstrBudg.bat");
    }
    SetScriptStarter({});
    os::SetReplaceFileFault({});
    Form1->Close();
  }, f.Before());
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
}

// The export: ten quoted values per guest in last-name order, CR LF, a
// double quote doubled, Windows-1252 bytes; Python's csv module reads the
// same values back. Declining to overwrite keeps the old file; a file that
// cannot be written is reported and "Export Complete" is not shown.
TEST(FileUtilities, ExportsTheGuestListAsQuoteCommaLines) {
  Folders f;
  RunResult r = RunPlanner(f.data, [&](std::vector<std::string>& failures) {
    using namespace planner;
    auto expect = Expecter(failures);
    TFileForm* form = OpenBackupPage();
    TvcVDBTable* g = DataForm->vcTable4;
    struct Guest {
      const char* values[10];
    };
    const Guest guests[] = {
        {{"Mr.", "Jos\xE9", "Zamora", "1 Rue de l'\xC9glise", "", "Qu\xE9" "bec", "QC", "G1R 4S9", "Canada", ""}},
        {{"", "Ann", "Smith, Jr.", "12 \"Oak\" Lane", "Apt 3", "Dayton", "OH", "45402", "", "555-0100"}},
        {{"", "", "", "", "", "", "", "", "", ""}},
    };
    static const char* const kFields[] = {"Title", "FirstN",  "LastN",   "AddLine1", "AddLine2",
                                          "City",  "State",   "ZipCode", "Country",  "Home_Phone"};
    for (const Guest& guest : guests) {
      g->Append();
      for (int i = 0; i < 10; ++i) g->FieldByName(kFields[i])->SetAsString(guest.values[i]);
      g->Post();
    }
    TypeInto(form->ExportEdit, "guests.csv");
    {
      TScriptedDialogs answers;
      answers.Answer(mrOk);
      ClickControl(form->ExportBitBtn);
      expect("done", answers.Messages().empty() ? "" : answers.Messages()[0].text, "Export Complete");
    }
    expect("left on the first guest", std::to_string(g->RecNo()), "1");
    WriteFileBytes(f.root.path() + "/old.csv", "keep me");
    TypeInto(form->ExportEdit, f.root.path() + "/old.csv");
    {
      TScriptedDialogs answers;
      answers.Answer(mrNo);
      ClickControl(form->ExportBitBtn);
      expect("overwrite question",
             answers.Messages().empty() ? "" : answers.Messages()[0].caption + "|" + answers.Messages()[0].text,
             "Export Guest List|Overwrite Existing File?");
    }
    TypeInto(form->ExportEdit, f.root.path() + "/no such folder/x.csv");
    {
      TScriptedDialogs answers;
      answers.Answer(mrOk);
      ClickControl(form->ExportBitBtn);
      expect("unwritable", answers.Messages().empty() ? "" : answers.Messages()[0].text,
             "Cannot create file \"" + f.root.path() + "/no such folder/x.csv\".");
    }
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  const std::string want =
      "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
      "\"\",\"Ann\",\"Smith, Jr.\",\"12 \"\"Oak\"\" Lane\",\"Apt 3\",\"Dayton\",\"OH\",\"45402\",\"\",\"555-0100\"\r\n"
      "\"Mr.\",\"Jos\xE9\",\"Zamora\",\"1 Rue de l'\xC9glise\",\"\",\"Qu\xE9" "bec\",\"QC\",\"G1R 4S9\",\"Canada\",\"\"\r\n";
  EXPECT_EQ(ReadFileBytes(f.data + "/guests.csv"), want);
  EXPECT_EQ(ReadFileBytes(f.root.path() + "/old.csv"), "keep me");
  const std::string python = testsupport::Shell(
      "python3 -c \"import csv,sys; [print('|'.join(r)) for r in csv.reader(open(sys.argv[1], "
      "encoding='cp1252', newline=''))]\" '" + f.data + "/guests.csv' 2>&1");
  EXPECT_EQ(python,
            "|||||||||\n"
            "|Ann|Smith, Jr.|12 \"Oak\" Lane|Apt 3|Dayton|OH|45402||555-0100\n"
            "Mr.|Jos\xC3\xA9|Zamora|1 Rue de l'\xC3\x89glise||Qu\xC3\xA9" "bec|QC|G1R 4S9|Canada|\n");
}

}  // namespace
