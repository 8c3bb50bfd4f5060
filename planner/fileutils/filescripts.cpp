/*
 * Copies the file utilities' scripts into the data directory when they are absent, runs one on
 * request and shows the text a script leaves behind. StartFileScript installs what it needs, then
 * hands over to a replacement starter if one is set, otherwise to RunScript. Results come back by
 * two routes: the returned TScriptResult, and the error and note files in the data directory,
 * which outlive the run and are read later by ShowFileScriptReports.
 */
#include "planner/fileutils/filescripts.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "gui/dialogs.h"
#include "gui/images.h"
#include "planner/core/globals.h"
#include "platform/os/files.h"
#include "platform/rtl/strings.h"

namespace planner {

const char* const kBackAllScript = "BackAll.bat";
const char* const kRstrAllScript = "RstrAll.bat";
const char* const kRstrUtilScript = "RstrUtil.bat";
const char* const kRstrGstScript = "RstrGst.bat";
const char* const kRstrBudgScript = "RstrBudg.bat";
const char* const kRstrToDoScript = "RstrToDo.bat";
const char* const kRstrSeatScript = "RstrSeat.bat";
const char* const kBackPrgmScript = "backprgm.bat";
const char* const kBkMergeScript = "BkMerge.bat";
const char* const kUnmergeScript = "UNMERGE.BAT";
const char* const kScriptLibrary = "FileUtil.sh";
const char* const kScriptErrorFile = "FileUtil.err";
const char* const kScriptNoteFile = "FileUtil.ok";
const char* const kScriptProblemCaption = "Backup/Restore Problem";
const char* const kScriptNoteCaption = "Backup/Restore Data Files";

namespace {

// Holds the one replacement starter, built on first use and shared by SetScriptStarter and
// StartFileScript. While it is empty it tests false, and scripts go to RunScript.
TScriptStarter& Starter() {
  static TScriptStarter starter;
  return starter;
}

// True means the script is in place, whether it was there already or was copied just now. False
// means the resources lack it or the copy failed.
bool InstallScript(const std::string& name) {
  if (os::FileExists(DataFile(name))) return true;
  std::string source = ResourceDir() + "/scripts/" + name;
  return os::FileExists(source) && os::CopyFile(source, DataFile(name), true);
}

// The table files of the tables named, each with its three extensions.
void AddTables(std::vector<std::string>& out, std::initializer_list<const char*> tables) {
  for (const char* t : tables)
    for (const char* ext : {".DAT", ".IDX", ".BLB"}) out.push_back(std::string(t) + ext);
}

}  // namespace

const std::vector<std::string>& FileScripts() {
  static const std::vector<std::string> names = {kScriptLibrary,  kBackAllScript,  kRstrAllScript,  kRstrUtilScript,
                                                 kRstrGstScript,  kRstrBudgScript, kRstrToDoScript, kRstrSeatScript,
                                                 kBackPrgmScript, kBkMergeScript,  kUnmergeScript};
  return names;
}

std::vector<std::string> InstallFileScripts() {
  std::vector<std::string> failed;
  // A failure does not end the loop, so the result names each script that is still absent.
  for (const std::string& name : FileScripts())
    if (!InstallScript(name)) failed.push_back(name);
  return failed;
}

// Mirrors the sets of FileUtil.sh.
std::vector<std::string> RestoredNames(const std::string& Script) {
  const std::string s = Script;
  // The tests below are independent ifs, so the full restore collects all the sets, while another
  // restore script matches one: kRstrGstScript gives two tables times three extensions, six names.
  // A name that matches none gives an empty list.
  const bool all = s == kRstrAllScript;
  std::vector<std::string> out;
  if (all || s == kRstrGstScript) AddTables(out, {"GuestLst", "Group"});
  if (all || s == kRstrBudgScript) AddTables(out, {"Budget1", "Budget2", "Who"});
  if (all || s == kRstrToDoScript)
    AddTables(out, {"Event0", "Event1", "Event2", "Event3", "Event4", "Event5", "Event6", "Event7", "Event8",
                    "Event9"});
  if (all || s == kRstrUtilScript) {
    AddTables(out, {"WedDat2"});
    for (const char* f : {"paper.txt", "invite.txt", "recept.txt", "respond.txt", "maps"}) out.push_back(f);
  }
  if (all || s == kRstrSeatScript) out.push_back("Seating.dat");
  return out;
}

// Looks only at whether the files exist, so an empty report counts as waiting although
// ShowFileScriptReports removes it without a message.
bool FileScriptReportsWaiting() {
  return os::FileExists(DataFile(kScriptErrorFile)) || os::FileExists(DataFile(kScriptNoteFile));
}

void ShowFileScriptReports() {
  for (auto [file, caption] :
       {std::pair{kScriptErrorFile, kScriptProblemCaption}, std::pair{kScriptNoteFile, kScriptNoteCaption}}) {
    const std::string path = DataFile(file);
    if (!os::FileExists(path)) continue;
    std::ifstream in(os::ResolvePath(path), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The text is already in memory, so the file goes before the box opens and the same report
    // cannot come up a second time.
    os::DeleteFile(path);
    text = Trim(TextFileBytesToAnsi(text));
    if (!text.empty()) Application()->MessageBox(text, caption, MB_OK);
  }
}

TScriptResult StartFileScript(const std::string& Script, const std::string& Param, bool Wait) {
  TScriptResult result;
  // The library comes first because the script sources it. If either cannot be installed, nothing
  // is run.
  for (const std::string& name : {std::string(kScriptLibrary), Script}) {
    if (!InstallScript(name)) {
      result.error = "The script \"" + name + "\" is missing from " + DataDir + " and could not be installed there.";
      return result;
    }
  }
  // The script as it is spelled in the data directory, which may differ in
  // letter case from its name.
  const std::string path = os::ResolvePath(DataFile(Script));
  // With no slash in the path, rfind gives npos, and adding 1 wraps to 0, which keeps the whole
  // string.
  const std::string name = path.substr(path.rfind('/') + 1);
  if (Starter()) return Starter()(DataDir, name, Param, Wait);
  return RunScript(DataDir, name, Param, Wait);
}

void SetScriptStarter(TScriptStarter Starter_) { Starter() = std::move(Starter_); }

}  // namespace planner
