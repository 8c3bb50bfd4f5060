// Runs the planner in a child process, in a directory of the test's, with a
// scripted dialog service, and reports what it asked and how it ended. The
// test process itself never starts the GUI, so every run is a fresh start.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/dataset/dbsessions.h"
#include "engine/dataset/dbtable.h"
#include "planner/main/mainform.h"
#include "planner/main/winmain.h"
#include "gui/dialogs.h"
#include "gui/forms.h"

namespace plannertest {

struct RunResult {
  int status = -1;                    // the exit status, -1 when it did not exit normally
  std::vector<std::string> messages;  // "caption|text" of each message box, in order
  std::vector<std::string> failures;  // what the script found wrong
  std::string err;                    // what it wrote to standard error, when asked for
};

// Called once the message loop runs and the main window is shown; it ends the
// run itself (closing the window, File > Exit or a stop request) and adds to
// `failures` what it finds wrong.
using Script = std::function<void(std::vector<std::string>& failures)>;

// The longest a planner run may take before it counts as hung.
constexpr unsigned kRunSeconds = 120;

namespace detail {

// Lines of the child's report; a line break inside a message is kept as "\n".
inline std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

inline std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

[[noreturn]] inline void Child(const std::string& dir, const Script& script, const std::string& report,
                               const std::function<void()>& before,
                               const std::function<void(TScriptedDialogs&)>& answers) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A run that waits on something (a modal loop nobody answers) is killed
  // rather than holding up the suite; the test then sees no exit status.
  alarm(kRunSeconds);
  std::vector<std::string> failures;
  int status = 99;
  {
    TScriptedDialogs dialogs;
    if (answers) answers(dialogs);
    for (int i = 0; i < 20; ++i) dialogs.Answer(mrOk);
    bool ran = false;
    Application()->OnIdle = [&](TObject*) {
      if (ran) return;
      ran = true;
      try {
        script(failures);
      } catch (const std::exception& e) {
        // The script never reached its own ending: end the run here, or the
        // planner would wait for the user forever.
        failures.push_back(std::string("script raised: ") + e.what());
        Application()->Terminate();
      }
    };
    if (chdir(dir.c_str()) != 0) _exit(98);
    if (before) before();
    static char name[] = "velmora";
    static char* argv[] = {name, nullptr};
    status = planner::WinMain(1, argv);
    // The report is written whatever limit on file sizes the script left.
    rlimit files{};
    getrlimit(RLIMIT_FSIZE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_FSIZE, &files);
    std::ofstream out(report);
    for (const TMessageBoxRequest& m : dialogs.Messages()) out << "M" << Escape(m.caption + "|" + m.text) << "\n";
    for (const std::string& f : failures) out << "F" << Escape(f) << "\n";
  }
  _exit(status);
}

}  // namespace detail

// Starts the planner in `dir` (after `before`, run in the child in that
// directory); `answers` scripts the first dialogs, and every message box
// after them is answered OK. With `capture_stderr` what the run writes to
// standard error comes back in `err` (the run must then leave no process
// behind that keeps it open).
inline RunResult RunPlanner(const std::string& dir, const Script& script,
                            const std::function<void()>& before = {},
                            const std::function<void(TScriptedDialogs&)>& answers = {},
                            bool capture_stderr = false) {
  char report_template[] = "/tmp/planner-run-XXXXXX";
  int fd = mkstemp(report_template);
  if (fd >= 0) close(fd);
  std::string report = report_template;
  RunResult result;
  int err_pipe[2] = {-1, -1};
  if (capture_stderr && pipe(err_pipe) != 0) err_pipe[0] = err_pipe[1] = -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (err_pipe[1] >= 0) {
      dup2(err_pipe[1], STDERR_FILENO);
      close(err_pipe[0]);
      close(err_pipe[1]);
    }
    detail::Child(dir, script, report, before, answers);
  }
  if (err_pipe[0] >= 0) {
    close(err_pipe[1]);
    char buf[4096];
    for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) result.err.append(buf, static_cast<std::size_t>(n));
    close(err_pipe[0]);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  std::ifstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    (line[0] == 'M' ? result.messages : result.failures).push_back(detail::Unescape(line.substr(1)));
  }
  unlink(report.c_str());
  return result;
}

// Runs `script` in a child process with the toolkit started (offscreen) but
// not the planner: for windows a test builds itself.
inline RunResult RunWindows(const Script& script) {
  char report_template[] = "/tmp/planner-win-XXXXXX";
  int fd = mkstemp(report_template);
  if (fd >= 0) close(fd);
  std::string report = report_template;
  RunResult result;
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    alarm(kRunSeconds);
    std::vector<std::string> failures;
    {
      static char name[] = "velmora-test";
      static char* argv[] = {name, nullptr};
      static int argc = 1;
      Application()->Initialize(argc, argv);
      try {
        script(failures);
      } catch (const std::exception& e) {
        failures.push_back(std::string("script raised: ") + e.what());
      }
      std::ofstream out(report);
      for (const std::string& f : failures) out << "F" << detail::Escape(f) << "\n";
    }
    _exit(0);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  std::ifstream in(report);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) result.failures.push_back(detail::Unescape(line.substr(1)));
  unlink(report.c_str());
  return result;
}

// The desktop's own dialogs, with a stop request (the signal itself, as a
// user's `kill` sends it) raised as the message box whose text holds
// `trigger` or the modal form so captioned comes up: the request then
// arrives inside that dialog's own loop. Installed by a run's `before`.
class TStopInDialog : public TDialogService {
 public:
  explicit TStopInDialog(std::string trigger) : trigger_(std::move(trigger)) {
    SetDialogService(nullptr);
    desktop_ = DialogService();
    SetDialogService(this);
  }
  ~TStopInDialog() override { SetDialogService(nullptr); }
  int MessageBox(const TMessageBoxRequest& r) override {
    if (r.text.find(trigger_) != std::string::npos) raise(SIGTERM);
    return desktop_->MessageBox(r);
  }
  bool ExecuteFileDialog(TOpenDialog& d) override { return desktop_->ExecuteFileDialog(d); }
  bool ExecuteFontDialog(TFontDialog& d) override { return desktop_->ExecuteFontDialog(d); }
  bool ExecutePrintDialog(TPrintDialog& d) override { return desktop_->ExecutePrintDialog(d); }
  bool ExecutePrinterSetupDialog(TPrinterSetupDialog& d) override { return desktop_->ExecutePrinterSetupDialog(d); }
  bool InputQuery(const std::string& c, const std::string& p, std::string& v) override {
    return desktop_->InputQuery(c, p, v);
  }
  void ShowFindDialog(TFindDialog& d) override { desktop_->ShowFindDialog(d); }
  void ModalFormShown(TCustomForm& f) override {
    if (f.Caption() == trigger_) raise(SIGTERM);
    desktop_->ModalFormShown(f);
  }

 private:
  std::string trigger_;
  TDialogService* desktop_;
};

// The values of `fields` in the first record of `table` in `dir` (joined by
// "|") as another process finds them on disk: a child of this process reads
// them through a table handle of its own while this one keeps its tables
// open. An open the other process is refused reads "<refused: why>".
inline std::string ReadInOtherProcess(const std::string& dir, const std::string& table,
                                      const std::vector<std::string>& fields) {
  int out[2];
  if (pipe(out) != 0) return "<no pipe>";
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return "<no process>";
  }
  if (pid == 0) {
    close(out[0]);
    alarm(30);
    std::string text;
    try {
      vdb::InitDatasetLayer();
      vdb::TVDBTable t;
      t.SetDatabaseName(dir);
      t.SetTableName(table);
      t.Open();
      t.First();
      for (std::size_t i = 0; i < fields.size(); ++i)
        text += (i ? "|" : "") + (t.Eof() ? std::string("<no record>") : t.FieldByName(fields[i])->AsString());
      t.Close();
    } catch (const std::exception& e) {
      text = std::string("<refused: ") + e.what() + ">";
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      ssize_t n = write(out[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(out[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return got;
}

// A check for a script: a value that is not the one wanted becomes a failure
// of the run, named by what was checked.
inline auto Expecter(std::vector<std::string>& failures) {
  return [&failures](const std::string& what, const std::string& got, const std::string& want) {
    if (got != want) failures.push_back(what + ": got '" + got + "', want '" + want + "'");
  };
}

// The ways a user ends a run: closing the main window, File > Exit, and a
// stop request from outside (a signal).
struct WayOut {
  const char* name;
  void (*end)();
};
inline const std::vector<WayOut>& WaysOut() {
  static const std::vector<WayOut> ways = {{"close", [] { planner::Form1->Close(); }},
                                           {"File > Exit", [] { planner::Form1->Exit1->Click(); }},
                                           {"a stop request", [] { planner::RequestStop(); }}};
  return ways;
}

}  // namespace plannertest
