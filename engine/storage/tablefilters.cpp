/*
 * Keeps the one process-wide factory for table filters and builds a table's filters with it, or
 * none without it.
 */
#include "engine/storage/tablefilters.h"

namespace vdb {

namespace {
TTableFiltersFactory& Factory() {
  static TTableFiltersFactory factory;
  return factory;
}
}  // namespace

void SetTableFiltersFactory(TTableFiltersFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TTableFilters> NewTableFilters(TDataFile& table) {
  return Factory() ? Factory()(table) : nullptr;
}

}  // namespace vdb
