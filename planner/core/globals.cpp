/*
 * Defines the run-wide state shared by the windows, with helpers for data paths, date formats and
 * screen scaling. DataFile reads DataDir at each call, so its result follows the current value.
 */
#include "planner/core/globals.h"

#include <cctype>

namespace planner {

std::string DataDir;
bool DataBusy = false;
bool PrintAbort = false;
bool GuestScrolling = false;
bool GuestSheetActive = false;
bool CommonControlsChecked = false;
bool ReturnToCover = false;
bool DataReadOnly = false;
int CurrentEventSlot = 0;
std::array<std::string, 40> HiddenGuestFields{};
std::string SavedShortDateFormat;
int HostedWidth = 0;
int HostedHeight = 0;

std::string DataPath(const std::string& Dir, const std::string& Name) {
  if (Dir.empty()) return Name;
  if (Dir.back() == '/') return Dir + Name;
  return Dir + "/" + Name;
}

std::string DataFile(const std::string& Name) { return DataPath(DataDir, Name); }

std::string WidenShortDateFormat(const std::string& Format) {
  std::string lower = Format;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // With "M/d/yy" the first "y" is at index 4 and two more go in after it, giving "m/d/yyyy".
  std::size_t first = lower.find('y');
  if (first == std::string::npos) return Format;
  while (lower.find("yyyy") == std::string::npos) lower.insert(first + 1, 1, 'y');
  return lower;
}

int WindowScaleFactor(int PixelsPerInch) {
  // Integer division drops the fraction: 144 gives 1, 192 gives 2, and 72 gives 0, which is raised
  // to 1.
  int q = PixelsPerInch / 96;
  return q < 1 ? 1 : q;
}

// A variable added above needs its line here too, with its initial value.
void ResetRunState() {
  DataDir.clear();
  DataBusy = false;
  PrintAbort = false;
  GuestScrolling = false;
  GuestSheetActive = false;
  CommonControlsChecked = false;
  ReturnToCover = false;
  DataReadOnly = false;
  CurrentEventSlot = 0;
  HiddenGuestFields.fill("");
  SavedShortDateFormat.clear();
  HostedWidth = 0;
  HostedHeight = 0;
}

}  // namespace planner
