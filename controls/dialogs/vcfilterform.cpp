#include "controls/dialogs/vcfilter.h"

bool TvcFilterDialog::ShowForm(bool& Apply) {
  Apply = false;
  return false;
}
