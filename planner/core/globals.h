// The planner's run-wide state: the data directory and the flags that its
// windows and data modules read and write, all on the one window thread.
#pragma once

#include <array>
#include <string>

namespace planner {

// The data directory: the absolute current directory at start-up.
extern std::string DataDir;
// The data directory cannot be written: the data is shown read-only.
extern bool DataReadOnly;
// The program itself is changing data; data handlers do nothing while set.
extern bool DataBusy;
// The user asked to stop the running print job.
extern bool PrintAbort;
// The guest table's cursor is moving between records.
extern bool GuestScrolling;
// The Guest page is the active main page.
extern bool GuestSheetActive;
// The first main-page change has checked the common controls.
extern bool CommonControlsChecked;
// Entering the to-do page with no to-do table open goes back to the cover.
extern bool ReturnToCover;
// The to-do event slot (0..9) shown by the to-do page.
extern int CurrentEventSlot;
// Names of the guest fields the report page hid, empty for a free slot.
// Names, not positions: a grid that orders the fields its own way moves them.
extern std::array<std::string, 40> HiddenGuestFields;
// The short date format as it was at start-up.
extern std::string SavedShortDateFormat;
// The size of every window hosted in a main page.
extern int HostedWidth;
extern int HostedHeight;

// Dir + "/" + Name (no doubled separator at a root).
std::string DataPath(const std::string& Dir, const std::string& Name);
// DataPath(DataDir, Name).
std::string DataFile(const std::string& Name);

// The short date format with a four-digit year: lower-cased, and a "y" added
// after the first "y" until the text holds "yyyy". A format without "y" is
// returned unchanged.
std::string WidenShortDateFormat(const std::string& Format);

// The whole-number factor a window designed at 96 pixels per inch is scaled
// by on a screen of PixelsPerInch; never below 1.
int WindowScaleFactor(int PixelsPerInch);

// Back to the values of a fresh start.
void ResetRunState();

}  // namespace planner
