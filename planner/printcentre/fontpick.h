// The layout font pickers: each print layout's font chosen in the print
// centre's font dialog, given to the control that holds it and written to its
// five settings fields (name, size, colour, italic, bold).
#pragma once

#include "planner/printcentre/settingsfile.h"

namespace planner {

// Does nothing while the data-busy flag is set or when the dialog is cancelled.
void PickLayoutFont(TLayoutFontKind Kind);

}  // namespace planner
