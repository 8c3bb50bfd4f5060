// The shell scripts of the file utilities: backup, restore, program backup
// and the two merge scripts. Their names are the interface to the world
// outside the program; they live in the data directory, copied there from
// the program's resources when missing, and run as `/bin/sh NAME PARAM` with
// the data directory as working directory (see resources/scripts/FileUtil.sh
// for what they do and what they are told).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/shell.h"

namespace planner {

// The scripts' names.
extern const char* const kBackAllScript;    // "BackAll.bat"
extern const char* const kRstrAllScript;    // "RstrAll.bat"
extern const char* const kRstrUtilScript;   // "RstrUtil.bat"
extern const char* const kRstrGstScript;    // "RstrGst.bat"
extern const char* const kRstrBudgScript;   // "RstrBudg.bat"
extern const char* const kRstrToDoScript;   // "RstrToDo.bat"
extern const char* const kRstrSeatScript;   // "RstrSeat.bat"
extern const char* const kBackPrgmScript;   // "backprgm.bat"
extern const char* const kBkMergeScript;    // "BkMerge.bat"
extern const char* const kUnmergeScript;    // "UNMERGE.BAT"
// The helpers every script sources.
extern const char* const kScriptLibrary;    // "FileUtil.sh"
// Where a script that gave up leaves its reason for the next start.
extern const char* const kScriptErrorFile;  // "FileUtil.err"
// Where a backup or restore that finished leaves what it did, for the next start.
extern const char* const kScriptNoteFile;   // "FileUtil.ok"
// The captions the next start shows them under.
extern const char* const kScriptProblemCaption;  // "Backup/Restore Problem"
extern const char* const kScriptNoteCaption;     // "Backup/Restore Data Files"

// Every file above, the library first.
const std::vector<std::string>& FileScripts();

// Copies each script missing from the data directory from the resources'
// "scripts" folder. A script that is there (in any letter case) is kept: the
// user may have adapted it. Returns the names that could not be installed.
std::vector<std::string> InstallFileScripts();

// The names (files, and the folder "maps") a restore script brings back; a
// backup folder holding none of them has nothing to restore.
std::vector<std::string> RestoredNames(const std::string& Script);

// Says what the scripts left for the program (why one gave up, what one
// did), each once: the files are removed once shown. A backup or restore
// ends the run and its script starts the program again, so the start calls
// this; the File Utilities window does too, for the merge's script, which
// runs beside the program.
void ShowFileScriptReports();
bool FileScriptReportsWaiting();

// Starts a script of the data directory (installing it and the library when
// missing) with Param as its one argument. Without Wait it runs on by itself;
// with Wait its exit code is returned. A script that cannot be started comes
// back with started false and the reason.
TScriptResult StartFileScript(const std::string& Script, const std::string& Param, bool Wait);

// Replaces the starter of scripts (tests): it gets the data directory, the
// script, the parameter and the wait flag. An empty function restores it.
using TScriptStarter =
    std::function<TScriptResult(const std::string&, const std::string&, const std::string&, bool)>;
void SetScriptStarter(TScriptStarter Starter);

}  // namespace planner
