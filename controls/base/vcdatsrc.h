// The library's data source: the platform's data source under the library's
// own class name, so that forms bind their data-aware controls to it.
#pragma once

#include "platform/db/db.h"

class TvcDataSource : public TDataSource {
  VELMORA_CLASS(TvcDataSource, TDataSource)
 public:
  using TDataSource::TDataSource;
};
