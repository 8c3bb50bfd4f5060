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

// Runs the planner in the current directory; returns the exit status: 0, or
// 1 after a stop request whose saves could not write everything.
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
// are closed when the run unwinds. Nothing modal opens meanwhile: what the
// saves would say is written to standard error, each failure after the page
// or table and with its reason, and the program then ends with status 1
// (else 0). A second request changes nothing.
void RequestStop();

}  // namespace planner
