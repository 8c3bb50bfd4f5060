/*
 * A derived dialog must override both methods before they can be called.
 */
#include "controls/base/vcdialog.h"

bool TvcCustomDialog::Execute() { throw EAbstractError("Abstract Error"); }
TDataSet* TvcCustomDialog::GetPrimaryDataSet() { throw EAbstractError("Abstract Error"); }
