// Rating a condition against a table's indexes: how far an index can select
// the records a condition tree accepts, so that filters and queries choose
// between walking an index and testing record by record. The index file is
// reached through TIndexProbe, which the table's index file implements.
#pragma once

#include "engine/expr/exprtoken.h"

namespace vdb {

// What the rating asks of a table's index file.
class TIndexProbe {
 public:
  virtual ~TIndexProbe() = default;
  // The index in use, to be put back afterwards.
  virtual Byte CurrentIndex() = 0;
  virtual void RestoreIndex(Byte index) = 0;
  // Selects an index whose first field is fieldNumber (case-insensitive or
  // not; either when anyCase) and answers whether there is one.
  virtual bool ChangeToIndexForField(Word fieldNumber, bool caseInsensitive, bool anyCase) = 0;
  // The number of records the condition selects through the current index.
  // A boolean constant arrives in its stored form (true is 1).
  virtual Integer GetOptimizationCount(TFilterOperator op, const TFilterToken* field, const TFilterToken* constant,
                                       Byte partialLength) = 0;
  // Records under the current range and filters.
  virtual Integer GetRecordCount() = 0;
};

// Rates token (and stores each rated node's OptimizeLevel). Callers pass
// foNOTDEFINED as parentOperator; weigh asks whether conditions inside AND,
// OR and NOT that would select nearly every record still count as served.
// The probe's current index is the same afterwards, also when a probe raises.
TOptimizeLevel GetOptimizeLevel(TIndexProbe& indexFile, TFilterOperator parentOperator, TFilterToken* token,
                                bool weigh);

}  // namespace vdb
