// The planner started for real in a directory of the test's: the settings
// table it creates or opens, the windows it makes, and every way out of it.
#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "gui/images.h"
#include "platform/os/files.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/main/mainform.h"
#include "planner/core/settings.h"
#include "planner/printcentre/settingsfile.h"
#include "planner/core/smallforms.h"
#include "tests/planner/planner_run.h"
#include "tests/support/tempdir.h"

#include <dirent.h>
#include <signal.h>

namespace {

using plannertest::RunPlanner;
using testing::HasSubstr;

// A recorded message is the box's caption, a bar and its text, so this is the whole entry a run
// leaves when it has just made its settings table. A run that finds the table already there is
// expected to leave no entry at all.
const std::string kWelcome = std::string("Velmora|") + planner::kWelcomeMessage;

// Ends a run the way a user closes the window.
void CloseWindow(std::vector<std::string>&) { planner::Form1->Close(); }

// Reads the settings table back through the engine, in this process.
class SettingsFile {
 public:
  // The dataset layer has to be up before the table object is made. Construct this only after the
  // planner run has ended, because a run that creates the table can hold it exclusively.
  explicit SettingsFile(const std::string& dir) {
    vdb::InitDatasetLayer();
    table_ = std::make_unique<vdb::TVDBTable>();
    table_->SetDatabaseName(dir);
    table_->SetTableName("WedDat2.dat");
    table_->Open();
  }
  // Teardown runs in the reverse order of the constructor: the table is closed and destroyed while
  // the dataset layer still exists, and only then is the layer shut down.
  ~SettingsFile() {
    table_->Close();
    table_.reset();
    vdb::ShutdownDatasetLayer();
  }
  vdb::TVDBTable& operator*() { return *table_; }
  vdb::TVDBTable* operator->() { return table_.get(); }

 private:
  // Held by pointer so that the destructor can destroy it before the layer goes down. A plain
  // member would outlive the destructor's body and so the layer too.
  std::unique_ptr<vdb::TVDBTable> table_;
};

// Joins the table's data, index and blob files in a fixed order, so two snapshots compare equal
// only if the joined contents match byte for byte. Take the first one after a run has ended and
// before the next begins.
std::string Bytes(const testsupport::TempDir& dir) {
  std::string all;
  for (const char* ext : {".DAT", ".IDX", ".BLB"}) all += testsupport::ReadFileBytes(dir.file(std::string("WedDat2") + ext));
  return all;
}

TEST(Startup, FirstStartCreatesTheSettingsTableWithItsDefaultRecord) {
  testsupport::TempDir dir;
  const std::string invitation = "{\\rtf1 Together with their families}";
  // Written before the run so that start-up finds it. The InvMemo case below expects exactly this
  // text, while ReceptMemo is compared with the installed sample2.rtf.
  testsupport::WriteFileBytes(dir.file("sample.rtf"), invitation);
  // The data directory's own sample.rtf is kept; the missing sample2.rtf comes
  // from the installation.
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    using namespace planner;
    // The body runs in a child process, where a failed EXPECT would not count in this one.
    // Findings therefore go into the list of strings, which comes back as r.failures.
    if (!DataForm->vcTable22->Active()) failures.push_back("settings table closed");
    if (DataForm->vcTable22->Exclusive()) failures.push_back("a created settings table is used shared once made");
    for (TvcVDBTable* t : {DataForm->EventvcTable, DataForm->vcTable4, DataForm->vcGroupTable1})
      if (t->Active()) failures.push_back(t->Name() + " is open at start-up");
    if (DataForm->vcTable4->TableName() != "GuestLst.dat" || DataForm->vcGroupTable1->TableName() != "Group.dat")
      failures.push_back("guest or group table misnamed");
    // The list's text ends each entry with a line break, so the single entry for the BY field
    // carries a trailing \r\n.
    if (DataForm->EventvcTable->ControlType()->Text() != "BY;CheckBox;Yes;No\r\n")
      failures.push_back("to-do control type: " + DataForm->EventvcTable->ControlType()->Text());
    if (planner::SplashForm) failures.push_back("splash window still there");
    if (Form1->BridesLabel->Caption() != "Bride's Name" || Form1->GroomsLabel->Caption() != "Groom's Name")
      failures.push_back("cover captions");
    if (Form1->BridesLabel->Font()->Size() != 14 || Form1->BridesLabel->Font()->Name() != "MS Sans Serif")
      failures.push_back("cover font");
    Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  // Comparing the whole vector also fixes the count: one welcome and no other box.
  EXPECT_EQ(r.messages, std::vector<std::string>{kWelcome});

  for (const char* ext : {".DAT", ".IDX", ".BLB"})
    EXPECT_TRUE(os::FileExists(dir.file(std::string("WedDat2") + ext))) << ext;
  SettingsFile t(dir.path());
  // The field reads below need a current record, so the test stops here if there is none.
  ASSERT_EQ(t->RecordCount(), 1);
  // Stops the test on a different count, which keeps the index in the loop over 122 fields within
  // the table's field list.
  ASSERT_EQ(t->FieldCount(), 122);
  using V = std::variant<std::string, int, double, bool>;
  // The alternative held by the value chooses how the field is read: text, integer, float or
  // boolean.
  struct Case {
    const char* field;
    V value;
  };
  // The type of each literal matters. Writing 8 in place of 8.0 would check a float field through
  // AsInteger, and the std::string wrappers keep a bare literal from being taken as a bool through
  // pointer conversion under older variant rules. An unset field can appear here as well: AddEd8
  // reads as 0 and GuestOf6 as an empty string, and the null check further down tells them from
  // stored values.
  const Case cases[] = {
      {"RecordID", 1}, {"BridesName", std::string("Bride's Name")}, {"GroomsName", std::string("Groom's Name")},
      {"Title", std::string("Mr. and Mrs.")}, {"FontName", std::string("MS Sans Serif")}, {"FontSize", 14},
      {"CoverFontName", std::string("Arial")}, {"CoverFontSize", 14}, {"BackupPath", std::string("")},
      {"SeatingCounter", 0}, {"Event0", std::string("Miscellaneous")}, {"Event1", std::string("Ceremony/Reception")},
      {"Event2", std::string("Rehearsal")}, {"Event3", std::string("Engagement Party")},
      {"Event4", std::string("Bridal Shower")}, {"Event5", std::string("Bachelorette Party")},
      {"Event6", std::string("Bachelor Party")}, {"Event7", std::string("Bridesmaids' Luncheon")},
      {"Event8", std::string("")}, {"Event9", std::string("")}, {"GuestOf3", std::string("Bride's Family")},
      {"GuestOf4", std::string("Groom's Family")}, {"GuestOf5", std::string("B-List")}, {"GuestOf6", std::string("")},
      {"MenuItem1", std::string("Main Menu")}, {"MenuItem2", std::string("Vegetarian Menu")},
      {"MenuItem3", std::string("Childs Menu")}, {"MenuItem8", std::string("")},
      {"EventToDoDate1", std::string("")}, {"InviteLandEnvl", false}, {"ReceptLandEnvl", false}, {"LandEnvl", true},
      {"LandRSVP", true}, {"InvMemo", invitation},
      {"ReceptMemo", testsupport::ReadFileBytes(ResourceDir() + "/texts/sample2.rtf")}, {"InvCkLock", false},
      {"InvEd1", std::string("MS Sans Serif")}, {"InvEd2", 8.0}, {"InvEd4", std::string("1.5")},
      {"InvEd5", std::string("2")}, {"ReceptCkLock", false}, {"ReceptEd1", std::string("MS Sans Serif")},
      {"ReceptEd2", 8.0}, {"ReceptEd4", std::string("1.5")}, {"ReceptEd5", std::string("2")},
      {"RSVPMemo", std::string("Press the arrows in lower left for samples")},
      {"RSVPEd1", std::string("MS Sans Serif")}, {"RSVPEd2", 8.0}, {"RSVPEd4", std::string("1.0")},
      {"RSVPEd5", std::string("-0.5")}, {"RSVPLock", false}, {"RSVPLand", true}, {"RSVPLineFeed", true},
      {"AddMemo2", std::string("Use this space for\nyour Return Address")}, {"AddEd2", std::string("MS Sans Serif")},
      {"AddEd3", 8.0}, {"AddEd5", std::string("2.0")}, {"AddEd6", std::string("-2.0")},
      {"AddEdR2", std::string("MS Sans Serif")}, {"AddEdR3", 8.0}, {"AddEdR5", std::string("0.0")},
      {"AddEdR6", std::string("0.0")}, {"AddEd8", 0}, {"AddEd14", 1},
      {"ReturnMemo2", std::string("Your Name Goes Here\nYour Address Goes Here\nCity, State, Zip Goes Here")},
      {"LabelLandscape", true}, {"LabelTopMargin", std::string("0")}, {"LabelLeftMargin", std::string("0")},
      {"InvEnvCols", 3}, {"InvEnvRows", 2}, {"InvEnvHeight", std::string("3.125")},
      {"InvEnvWidth", std::string("3.625")}, {"LabelFont", std::string("MS Sans Serif")}, {"LabelFontSize", 8.0},
      {"LabelFontColor", static_cast<int>(clWindowText)}, {"LabelFontBold", false}, {"LabelFontItalic", false},
      {"ReturnEd2", std::string("MS Sans Serif")}, {"ReturnEd3", 8.0}, {"ReturnEd5", std::string("0.0")},
      {"ReturnEd6", std::string(".25")}, {"ReturnEdR2", std::string("MS Sans Serif")}, {"ReturnEdR3", 8.0},
      {"ReturnEdR5", std::string("1.0")}, {"ReturnEdR6", std::string("-3.0")}, {"ReturnEd8", 0},
      {"ReturnEd14", 1}, {"InvFontColor", 0}, {"InvFontBold", false}, {"RSVPFontItalic", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    TField* f = t->FieldByName(c.field);
    // get_if gives null for every alternative but the one held, so exactly one of these four
    // blocks runs for a case.
    if (auto* s = std::get_if<std::string>(&c.value)) {
      EXPECT_EQ(f->AsString(), *s);
    }
    if (auto* i = std::get_if<int>(&c.value)) {
      EXPECT_EQ(f->AsInteger(), *i);
    }
    if (auto* d = std::get_if<double>(&c.value)) {
      EXPECT_DOUBLE_EQ(f->AsFloat(), *d);
    }
    if (auto* b = std::get_if<bool>(&c.value)) {
      EXPECT_EQ(f->AsBoolean(), *b);
    }
  }
  // Fields the default record leaves unset stay empty.
  for (const char* unset : {"WedDay", "GuestOf6", "MenuItem4", "EventToDoDate0", "AddEd8", "ReturnFontBoldA"})
    EXPECT_TRUE(t->FieldByName(unset)->IsNull()) << unset;
  // The table's field types and sizes, in order, are those the planner defines.
  const auto& defs = planner::SettingsFields();
  // Names and types are compared position by position, so a field inserted or moved shows up at
  // the first index where the two lists part.
  for (int i = 0; i < 122; ++i) {
    TField* f = t->Fields()[i];
    EXPECT_EQ(f->FieldName(), defs[static_cast<std::size_t>(i)].name);
    EXPECT_EQ(f->DataType(), defs[static_cast<std::size_t>(i)].type) << f->FieldName();
  }
}

TEST(Startup, ASecondStartOpensTheSettingsTableAndChangesNothing) {
  testsupport::TempDir dir;
  // This first run only creates the table and is closed at once. The second run is the one under
  // test.
  ASSERT_EQ(RunPlanner(dir.path(), CloseWindow).status, 0);
  const std::string before = Bytes(dir);
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) {
    if (planner::DataForm->vcTable22->Exclusive()) failures.push_back("an opened settings table is shared");
    // The windows of the run, in the order they are made.
    const std::vector<std::string> order = {
        "Form1",          "MailForm",       "InvitationForm",   "DataForm",  "EventDateForm",
        "ToDoShowOnlyForm", "Com32Form",    "CreatingForm",     "AbortPrinting", "Form3",
        "BudgetSetupForm", "BudgetDataModule", "SuggestBudgetForm", "AboutBox", "NamesForm",
        "MapForm",        "CalligrapherForm"};
    // The whole list is compared, so a window added, dropped or moved in start-up fails here and
    // the list above has to change with it.
    if (planner::CreationLog() != order) failures.push_back("creation order");
    planner::Form1->Close();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  // The table already exists, so no welcome is shown.
  EXPECT_THAT(r.messages, testing::IsEmpty());
  EXPECT_EQ(Bytes(dir), before);
}

TEST(Startup, AScreenOf640By480GetsTheResolutionNotice) {
  // The run is a child of this process: once an earlier test of the same
  // process has started the toolkit, the child keeps that screen.
  if (QCoreApplication::instance()) GTEST_SKIP() << "the toolkit already runs in this process";
  testsupport::TempDir dir;
  // Qt's offscreen platform reads its screens from this file. One screen of 640 by 480 is below
  // the 800 by 600 that the notice asks for.
  const std::string config = dir.file("screen.json");
  testsupport::WriteFileBytes(
      config, R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 640, "height": 480, "logicalDpi": 96}]})");
  auto r = RunPlanner(dir.path(), CloseWindow,
                      [&config] { setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1); });
  EXPECT_EQ(r.status, 0);
  // The notice must come before the welcome. Only its beginning is matched, so the wording after
  // the measured size is left open.
  EXPECT_THAT(r.messages,
              testing::ElementsAre(testing::StartsWith("Velmora|Notice: Your Screen Resolution should be at least "
                                                       "800x600.\n\nYour PC is set to 640x480"),
                                   kWelcome));
}

// The program itself, built beside the tests; empty when it is not there.
std::string ProgramPath() {
  char self[4096];
  // readlink does not end its result with a null byte, so the length it returns is used to build
  // the string. A result of zero or less gives the empty path, on which the callers skip their
  // tests.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, static_cast<std::size_t>(n));
  // Swaps the test binary's name for a path relative to its directory: /b/tests/startup_test
  // becomes /b/tests/../app/velmora.
  path = path.substr(0, path.rfind('/')) + "/../app/velmora";
  return os::FileExists(path) ? path : std::string();
}

// Whether the process holds a file of `dir` whose name starts with `prefix` open.
bool HoldsOpen(pid_t pid, const std::string& prefix) {
  // Each entry here is a link to a file the process has open. The links show resolved absolute
  // paths, so the prefix must be one too. A prefix ending in WedDat2 matches any of the table's
  // three files.
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  // The directory cannot be opened once the process is gone, which counts as holding nothing.
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    char target[4096];
    const ssize_t n = readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1);
    // The entries "." and ".." are not links, so readlink fails on them and they are passed over.
    // rfind with position 0 tests only the start of the string.
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)).rfind(prefix, 0) == 0) found = true;
  }
  closedir(d);
  return found;
}

TEST(Startup, TheProgramEndsOnATerminationSignalWithItsTablesClosed) {
  const std::string program = ProgramPath();
  if (program.empty()) GTEST_SKIP() << "the program is not built";
  testsupport::TempDir dir;
  // Creating the table beforehand keeps the welcome box, which waits for a user, out of the
  // program's own start.
  ASSERT_EQ(RunPlanner(dir.path(), CloseWindow).status, 0);
  const std::string before = Bytes(dir);
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (chdir(dir.path().c_str()) != 0) _exit(98);
    // execl returns only on failure. The codes 98 and 97 then tell a failed chdir from a failed
    // exec, and _exit leaves without running the exit handlers or flushing the buffers copied from
    // the test process.
    execl(program.c_str(), "velmora", static_cast<char*>(nullptr));
    _exit(97);
  }
  // Up once it holds the settings table; the signal then reaches its handler.
  bool up = false;
  // Polls up to 2000 times with 5 ms between tries, about 10 seconds in all, and stops at the
  // first sighting.
  for (int i = 0; i < 2000 && !up; ++i) {
    up = HoldsOpen(pid, dir.file("WedDat2"));
    if (!up) usleep(5000);
  }
  // An EXPECT and not an ASSERT, so that the signal and the wait below still happen and no child
  // is left running.
  EXPECT_TRUE(up) << "the program never opened its settings table";
  kill(pid, SIGTERM);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A process killed by SIGTERM's default action has not exited in this sense. Passing here means
  // the program caught the signal and ended on its own path.
  ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by the signal itself";
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  EXPECT_EQ(Bytes(dir), before);
  SettingsFile t(dir.path());
  EXPECT_EQ(t->RecordCount(), 1);
}

// With the start-up probe set (the start-up benchmark's way in), a second
// start ends by itself once its main window has been painted, saying when
// that was, and leaves the data as it found it.
TEST(Startup, TheStartUpProbeEndsTheRunOnceTheMainWindowIsPainted) {
  const std::string program = ProgramPath();
  if (program.empty()) GTEST_SKIP() << "the program is not built";
  testsupport::TempDir dir;
  ASSERT_EQ(RunPlanner(dir.path(), CloseWindow).status, 0);
  const std::string before = Bytes(dir);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // The monotonic clock is shared by all processes on the machine, so the time the child reports
  // can be placed between the start and end taken here.
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid == 0) {
    // Standard output becomes the pipe's write end, and both original descriptors are closed so
    // that the child keeps no spare copy of either end.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("VELMORA_STARTUP_PROBE", "1", 1);
    // A pending alarm survives exec. A program that never ends by itself is killed by it, and the
    // WIFEXITED check then fails instead of the test hanging.
    alarm(plannertest::kRunSeconds);
    if (chdir(dir.path().c_str()) != 0) _exit(98);
    execl(program.c_str(), "velmora", static_cast<char*>(nullptr));
    _exit(97);
  }
  // The parent's copy of the write end must go first: while it is open, read never reports the end
  // of the output.
  close(out[1]);
  std::string said;
  char buf[256];
  // Reads until the child's end of the pipe closes, and only then waits for the child. Waiting
  // first could block both sides if the output filled the pipe.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  ASSERT_TRUE(WIFEXITED(wstatus)) << "the run did not end by itself";
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  long long shown = 0, cpu = 0;
  int width = 0, height = 0;
  // All four numbers have to be read: when the window was shown, the processor time, and the
  // window's width and height.
  ASSERT_EQ(std::sscanf(said.c_str(), "shown %lld %lld %d %d", &shown, &cpu, &width, &height), 4) << said;
  // Puts both parts of a timespec into nanoseconds, the unit of the reported time: 5 s and 20 ns
  // give 5000000020.
  auto ns = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
  EXPECT_GT(shown, ns(start));
  EXPECT_LT(shown, ns(end));
  EXPECT_GT(cpu, 0);
  EXPECT_GE(width, 792);
  EXPECT_GE(height, 472);
  EXPECT_EQ(Bytes(dir), before);
}

// The welcome box waits for the user while the new settings table is held
// exclusively: a stop request there ends the start-up, and the default record
// is on the disk.
TEST(Startup, AStopRequestInTheFirstStartsWelcomeBoxEndsTheRunWithTheRecordKept) {
  testsupport::TempDir dir;
  auto r = RunPlanner(
      dir.path(), [](std::vector<std::string>& failures) { failures.push_back("the main window ran"); },
      [] { static plannertest::TStopInDialog stop("Welcome:"); });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  SettingsFile t(dir.path());
  EXPECT_EQ(t->RecordCount(), 1);
  t->First();
  // One of the default record's values, which shows that the stored record was filled in and is
  // not just a blank row.
  EXPECT_EQ(t->FieldByName("InvEnvCols")->AsInteger(), 3);
}

TEST(Startup, AnUnreadableDataDirectoryEndsTheProgramAfterItsMessage) {
  testsupport::TempDir dir;
  std::string gone = dir.file("gone");
  ASSERT_TRUE(os::CreateDirectory(gone));
  auto r = RunPlanner(
      gone, [](std::vector<std::string>& failures) { failures.push_back("the message loop ran"); },
      [&gone] { os::RemoveDirectory(gone); });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  EXPECT_EQ(r.messages,
            std::vector<std::string>{"Problem|Problem Reading Current Directory. Cannot Use Data Files."});
  // With an empty directory name the table's path would fall in the root directory, so this checks
  // that no table was made there.
  EXPECT_FALSE(os::FileExists("/WedDat2.DAT"));
}

TEST(Startup, ADamagedSettingsTableEndsTheProgramAfterOneMessage) {
  testsupport::TempDir dir;
  // 600 bytes of the same letter stand where the table's data file belongs, so the file exists but
  // does not hold a table.
  testsupport::WriteFileBytes(dir.file("WedDat2.DAT"), std::string(600, 'x'));
  const std::string damaged = testsupport::ReadFileBytes(dir.file("WedDat2.DAT"));
  auto r = RunPlanner(dir.path(), [](std::vector<std::string>& failures) { failures.push_back("the main window ran"); });
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.failures, testing::IsEmpty());
  // The count is asserted first because the next line reads element 0.
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_THAT(r.messages[0], testing::StartsWith("Velmora|"));
  // The damaged file is reported, not replaced by a new table.
  EXPECT_EQ(testsupport::ReadFileBytes(dir.file("WedDat2.DAT")), damaged);
}

}  // namespace
