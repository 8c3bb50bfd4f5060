// The base of the library's dialog components (lookup, search, filter,
// locate, record view): each builds its form when Execute runs and frees it
// when the form closes.
#pragma once

#include "platform/classes/classes.h"
#include "platform/rtl/exceptions.h"

class TDataSet;

VELMORA_DECLARE_EXCEPTION(EAbstractError, Exception);

class TvcCustomDialog : public TComponent {
  VELMORA_CLASS(TvcCustomDialog, TComponent)
 public:
  using TComponent::TComponent;
  // Shows the dialog; true when the user confirmed. The base raises EAbstractError.
  virtual bool Execute();
  // The dataset the dialog works on. The base raises EAbstractError.
  virtual TDataSet* GetPrimaryDataSet();
};
