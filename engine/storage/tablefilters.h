// The record filters of an open table, as the table reaches them. The
// filters evaluate expressions, so they live in the expression layer
// (engine/expr/recordfilter.h); that layer installs the factory that gives
// each table its filters. Results are engine codes (0 = success).
#pragma once

#include <functional>
#include <memory>

#include "platform/rtl/types.h"

namespace vdb {

class TDataFile;
class TFilter;
struct TFilterToken;

// Called for each record a callback filter tests; the record passes when
// the low byte of the answer is not 0.
using TFilterCallback = std::function<Word(void* clientData, const Byte* recordBuffer, Integer recordNumber)>;

class TTableFilters {
 public:
  virtual ~TTableFilters() = default;
  virtual Word AddFilter(void* clientData, const Byte* buffer, size_t bufferSize, TFilterToken* tokens,
                         bool ownsTokens, TFilterCallback callback, bool restrictToEarlier, TFilter*& handle) = 0;
  virtual Word ResetFilter(const Byte* buffer, size_t bufferSize, TFilterToken* tokens, TFilter* handle) = 0;
  virtual Word DropFilter(TFilter* handle) = 0;
  virtual Word ActivateFilter(TFilter* handle) = 0;
  virtual Word DeactivateFilter(TFilter* handle) = 0;
  virtual Word UpdateFilter(TFilter* handle) = 0;
  virtual void CheckForActiveFilters() = 0;
  virtual void UpdateAllFilters() = 0;
  virtual void RebuildFilterBitmap() = 0;
  virtual void UpdateRecordInBitmap(Integer recordNumber, const Byte* recordBuffer) = 0;
  virtual void DeleteRecordInBitmap(Integer recordNumber) = 0;
  virtual int GetFilterCount() const = 0;
  // olFull 0, olPartial 1, olNone 2.
  virtual Byte GetFilterOptimizeLevel() const = 0;
  // Drops every filter and frees the bitmaps.
  virtual void Close() = 0;
};

using TTableFiltersFactory = std::function<std::unique_ptr<TTableFilters>(TDataFile& table)>;
// Installed by the expression layer; an empty factory removes it.
void SetTableFiltersFactory(TTableFiltersFactory factory);
// The filters for a table; none while no factory is installed.
std::unique_ptr<TTableFilters> NewTableFilters(TDataFile& table);

}  // namespace vdb
