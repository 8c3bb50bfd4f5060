// The small arrow buttons that step a margin edit up or down.
#pragma once

#include <string>

#include "gui/buttons.h"
#include "gui/dbctrls.h"

namespace planner {

// A button with an arrow glyph and the hint "Change Value" that nudges
// `edit` by an eighth of an inch when clicked.
TBitBtn* MakeNudgeButton(TWinControl* parent, const std::string& name, bool up, Integer left, Integer top,
                         TDBEdit* edit);

}  // namespace planner
