// The printed to-do list of the current slot and the one-page legal changes
// worksheet.
#pragma once

#include <string>

#include "platform/db/db.h"
#include "gui/dialogs.h"
#include "gui/graphics.h"

namespace planner {

// Prints the visible records of `table` in `font`: a title line (the event
// caption first, when there is one: the main event has none), then per record the done flag, days
// left, date, assignee and the word-wrapped item, broken into pages by the
// page frame. Polls the stop-printing window before each record; leaves the
// table on the record that was current.
void PrintToDoList(TDataSet* table, const TFont& font, const std::string& event_caption);

// Prints the worksheet when `dialog` is confirmed; the layout follows the
// resolution of the printer chosen there. False when cancelled.
bool PrintChangesWorksheet(TPrintDialog& dialog);

}  // namespace planner
