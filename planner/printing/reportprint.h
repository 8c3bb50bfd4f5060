// The printed guest report: the guests of the table in its current filter and
// order, either as a listing (one line per guest with the report grid's
// columns at their screen widths widened by a fifth, and optionally each
// guest's gift of one event under it) or in the calligrapher layout (one
// address block per guest, two blocks side by side, portrait). A title line
// opens the report and a counts line closes it. Polls the stop-printing
// window once per guest; a stop ends the document after the guest in hand.
#pragma once

#include <string>
#include <vector>

#include "platform/db/db.h"
#include "gui/graphics.h"

namespace planner {

struct TReportColumn {
  TField* field;
  Integer screen_width;  // pixels on screen
};

struct TGuestReport {
  TDataSet* guests = nullptr;
  std::vector<TReportColumn> columns;  // listing only
  Integer screen_ppi = 96;             // the screen the widths come from
  bool landscape = true;               // listing only; the calligrapher layout is portrait
  bool calligraphy = false;
  int gift_slot = 0;  // the event whose gifts the listing adds; 0 for none
  // A menu report's menu number: each guest's companion who replied with this
  // menu is named on a line of its own under the guest's line.
  std::string companion_menu;
  bool with_title = true;
  std::string title;
  std::string counts;
};

// The captions of the gift lines' headings, left to right.
extern const char* const kReportGiftHeadings[7];

// Prints `report` in `font` as one document titled "Velmora <date time>".
// Ends on the first guest unless stopped.
void PrintGuestReport(const TGuestReport& report, const TFont& font);

// The title line of a report from the caption naming its records: the text
// after the first "=" without the character following it, when there is one.
std::string ReportTitleLine(const std::string& hint);

}  // namespace planner
