#include "planner/main/winmain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include "planner/printcentre/mapform.h"
#include "planner/seating_budget/seatprint.h"

#include "engine/dataset/dbsessions.h"
#include "planner/core/datamod.h"
#include "planner/core/globals.h"
#include "planner/main/mainform.h"
#include "planner/core/settings.h"
#include "planner/printcentre/settingsfile.h"
#include "planner/core/shells.h"
#include "planner/core/smallforms.h"
#include "planner/fileutils/filescripts.h"
#include "planner/todo/tododlgs.h"
#include "planner/printcentre/invitation.h"
#include "planner/printcentre/sampletexts.h"
#include "planner/printing/abortprn.h"
#include "planner/seating_budget/budgdata.h"
#include "planner/seating_budget/budgetsg.h"
#include "planner/seating_budget/budsetup.h"
#include "planner/reports/calligrapher.h"
#include "gui/dialogs.h"
#include "platform/os/files.h"

namespace planner {

namespace {

std::vector<std::string> creation_log;
// A stop request is being handled; a second one changes nothing.
bool stop_requested = false;
// A stop request has run the save-all: the run's last close leaves the pages'
// saves out rather than run them a second time.
bool saved_for_stop = false;
// What the saves of a stop could not write, each said once on standard
// error; any makes the exit status 1.
std::vector<std::string> stop_failures;

void ReportStopFailures(const std::string& failures) {
  std::size_t from = 0;
  while (from < failures.size()) {
    std::size_t end = failures.find('\n', from);
    if (end == std::string::npos) end = failures.size();
    const std::string line = failures.substr(from, end - from);
    from = end + 1;
    if (line.empty() || std::find(stop_failures.begin(), stop_failures.end(), line) != stop_failures.end()) continue;
    stop_failures.push_back(line);
    std::fprintf(stderr, "%s: not saved on stopping: %s\n", Application()->Title().c_str(), line.c_str());
  }
  std::fflush(stderr);
}

template <class F, class... Args>
F* Create(Args&&... args) {
  F* made = Application()->CreateForm<F>(std::forward<Args>(args)...);
  creation_log.push_back(made->Name());
  return made;
}

// With VELMORA_STARTUP_PROBE set, the run ends as soon as the main window has
// been painted for the first time, printing when that was: "shown", the
// monotonic clock and the process's processor time (nanoseconds each), and
// the window's width and height. The start-up benchmark reads the line.
void ProbeFirstPaint(TApplication* app) {
  const char* probe = std::getenv("VELMORA_STARTUP_PROBE");
  if (!probe || !*probe || !Form1) return;
  static bool painted = false;
  painted = false;
  Form1->OnPaint = [](TObject*) { painted = true; };
  // The loop comes back idle once the whole window, its controls after the
  // form itself, has been painted and sent to the display.
  app->OnIdle = [](TObject*) {
    if (!painted || !Form1) return;
    auto ns = [](clockid_t clock) {
      timespec t{};
      clock_gettime(clock, &t);
      return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
    };
    std::printf("shown %lld %lld %d %d\n", ns(CLOCK_MONOTONIC), ns(CLOCK_PROCESS_CPUTIME_ID),
                static_cast<int>(Form1->Width()), static_cast<int>(Form1->Height()));
    std::fflush(stdout);
    Application()->OnIdle = nullptr;
    Application()->Terminate();
  };
}

}  // namespace

const std::vector<std::string>& CreationLog() { return creation_log; }

std::string ReadOnlyFolderMessage(const std::string& Dir) {
  return "The data folder \"" + Dir + "\" cannot be written.\n\n"
         "Your data is shown read-only: nothing can be changed or saved there.";
}

std::string UnwritableNewFolderMessage(const std::string& Dir) {
  return "The data folder \"" + Dir + "\" cannot be written, and it holds no planner data yet.\n\n"
         "Start the planner in a folder it may write.";
}

void RequestStop() {
  if (stop_requested) return;
  stop_requested = true;
  // Nothing waits for the user from here on: what the saves would say goes
  // to standard error.
  Application()->BeginStop();
  // Posted now, while the windows editing them still stand; closed once every
  // loop waiting for the user has ended and the stack has come back here.
  ReportStopFailures(SaveAllData());
  saved_for_stop = true;
  Application()->Terminate();
}

int WinMain(int argc, char** argv) {
  TApplication* app = Application();
  stop_requested = saved_for_stop = false;
  stop_failures.clear();
  try {
    app->Initialize(argc, argv);
    app->CatchStopSignals();
    app->OnStopRequest = [](TObject*) { RequestStop(); };
    Screen()->SetCursor(crAppStart);
    vdb::InitDatasetLayer();
    new TSplashForm(nullptr);
    SplashForm->Show();
    SplashForm->Repaint();
    app->SetTitle("Velmora");
    app->SetHelpFile("kestran.hlp");
    Create<TForm1>();
    // A folder (or settings file) the program may not write opens read-only:
    // said here once, rather than by the first change refused.
    DataReadOnly = Form1->DataDirOk() && (os::IsReadOnlyFile(DataDir) || os::IsReadOnlyFile(DataFile("WedDat2.dat")));
    if (DataReadOnly && !os::FileExists(DataFile("WedDat2.dat"))) {
      ShowMessage(UnwritableNewFolderMessage(DataDir));
    } else if (Form1->DataDirOk()) {
      if (DataReadOnly) ShowMessage(ReadOnlyFolderMessage(DataDir));
      Create<TMailForm>();
      Create<TInvitationForm>();
      DataForm = Create<TDataForm>();
      InstallSampleTexts();
      OpenSettingsTable(false);
      EventDateForm = Create<TEventDateForm>();
      ToDoShowOnlyForm = Create<TToDoShowOnlyForm>();
      Create<TCom32Form>();
      Create<TCreatingForm>();
      AbortPrinting = Create<TAbortPrinting>();
      Form3 = Create<TForm3>();
      Create<TBudgetSetupForm>();
      Create<TBudgetDataModule>();
      Create<TSuggestBudgetForm>();
      Create<TAboutBox>();
      Create<TNamesForm>();
      MapForm = Create<TMapForm>();
      CalligrapherForm = Create<TCalligrapherForm>();
      // A backup or restore ended the last run and its script started this
      // one: what the script did is said at once, over the main window.
      if (FileScriptReportsWaiting() && !app->Terminated()) {
        Form1->Show();
        ShowFileScriptReports();
      }
      ProbeFirstPaint(app);
      if (!app->Terminated()) app->Run();
    }
  } catch (const Exception& e) {
    app->ShowException(e);
  } catch (const std::exception& e) {
    app->ShowException(Exception(e.what()));
  }
  if (saved_for_stop) ReportStopFailures(CloseTables());
  else CloseAllTables();
  return stop_failures.empty() ? 0 : 1;
}

}  // namespace planner
