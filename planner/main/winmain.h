// The planner's start-up: the splash, the application's title, every window
// and data module of the run created in one fixed order with the settings
// table opened in the middle, then the message loop. Every way out closes the
// open tables first.
#pragma once

#include <string>
#include <vector>

#include "planner/core/datamod.h"
#include "gui/forms.h"

namespace planner {

// Runs the planner in the current directory; returns the exit status (0).
int WinMain(int argc, char** argv);

// What the start says, once, of a data folder it may not write (DataReadOnly):
// the data is shown read-only; a folder without the planner's data yet
// cannot be used at all.
std::string ReadOnlyFolderMessage(const std::string& Dir);
std::string UnwritableNewFolderMessage(const std::string& Dir);

// The names of the windows and data modules created so far, in order.
const std::vector<std::string>& CreationLog();

// A request from outside to stop (a signal), from any loop, a modal one
// included: the save-all of closing the window runs and every edit is
// posted, every loop waiting for the user ends as cancelled, and the tables
// are closed when the run unwinds; the program ends with status 0.
void RequestStop();

}  // namespace planner
