// Building the seating plan from the guest list: Create Tree and Find New
// Guests, with the helpers that compose a guest's node and its icon.
#include "planner/seating_budget/seating.h"

namespace planner {

void TSeatingForm::CreateButtonClick() {}
void TSeatingForm::FindNewGuestsBitBtnClick() {}
void TSeatingForm::PrintBitBtnClick() {}

}  // namespace planner
